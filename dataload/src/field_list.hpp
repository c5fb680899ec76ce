// Field list nodes: creation, lookup by position, insertion and removal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cvn/status.hpp"
#include "cvnshare_apply.h"

namespace cvn::share {

// A node holding a copy of n bytes of text; 0 or the allocation status.
cvn::Status new_field(CvnSessionBlock& session, const char* text, std::size_t n, CvnShrField** out) noexcept;
// Frees a node and its text (the node must be unlinked).
cvn::Status free_field(CvnSessionBlock& session, CvnShrField* field) noexcept;
// The field at a 1-based position (0 and below: the first); NULL beyond.
CvnShrField* field_at(CvnShrField* head, std::int32_t position) noexcept;
// Links node in before `at` (at the end when at is NULL).
void insert_before(CvnShrField*& head, CvnShrField* at, CvnShrField* node) noexcept;
void insert_after(CvnShrField* at, CvnShrField* node) noexcept;
void unlink(CvnShrField*& head, CvnShrField* node) noexcept;
// Replaces the node's text with a copy of n bytes (a new allocation of n + 1
// bytes; the old text is freed).
cvn::Status set_text(CvnSessionBlock& session, CvnShrField* field, const char* text, std::size_t n) noexcept;

}  // namespace cvn::share
