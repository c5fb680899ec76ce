// The member transaction list of one record of a dimension build: nodes
// placed at the end (position 0), at the end with the previous tail as the
// insertion point (position 4), or right after the insertion point, at the
// head when there is none (position 3).
#pragma once

#include <cstdint>

#include "file_ops.hpp"
#include "cvn/status.hpp"
#include "cvnshare.h"

namespace cvn::share {

enum TransPosition : std::uint16_t { kAppend = 0, kInsertAfterPoint = 3, kAppendMarkPoint = 4 };

struct TransList {
    CvnShrMbrTrans* head = nullptr;
    CvnShrMbrTrans* tail = nullptr;
    CvnShrMbrTrans* insertion = nullptr;  // level builds insert after it
};

// Links a made node at the position.
void place_trans(TransList& list, CvnShrMbrTrans* node, std::uint16_t position) noexcept;

// Frees every node after `keep` (all when it is NULL) and makes `keep` the
// tail. The insertion point is cleared: it may have been one of the freed
// nodes, and the next record's first position-3 node goes to the head.
Status cut_trans(CvnSessionBlock& session, TransList& list, CvnShrMbrTrans* keep) noexcept;

// A new node of the kind holding copies of the texts: kind 1 (name,
// parent, dimension, flags) and kind 10 (name, new parent, dimension).
// 0 or the allocator's status (nothing left allocated).
Status make_add(CvnSessionBlock& session, const char* name, const char* parent, std::uint32_t dimension,
                std::uint32_t flags, CvnShrMbrTrans** out);
Status make_move(CvnSessionBlock& session, const char* name, const char* parent, std::uint32_t dimension,
                 CvnShrMbrTrans** out);

// Links a made node right after `after` (the tail follows when `after`
// was the tail); the insertion point is left as it is.
void place_trans_after(TransList& list, CvnShrMbrTrans* after, CvnShrMbrTrans* node) noexcept;

// Nodes of the other kinds, holding copies of their texts: kind 3 (alias
// of name under parent, parent may be NULL), kind 5 (properties) and kinds
// 6 to 9 (a text for name under parent). 0 or the allocator's status.
Status make_alias(CvnSessionBlock& session, const char* alias, const char* name, const char* parent,
                  std::uint32_t dimension, CvnShrMbrTrans** out);
Status make_properties(CvnSessionBlock& session, const char* name, const char* parent,
                       std::uint32_t properties, CvnShrMbrTrans** out);
Status make_text(CvnSessionBlock& session, std::uint16_t kind, const char* name, const char* parent,
                 const char* text, CvnShrMbrTrans** out);

// A copy of text through the session (NULL for NULL).
Status copy_string(CvnSessionBlock& session, const char* text, char** out);

}  // namespace cvn::share
