// Items of query outlines and member queries: an outline item built from
// a member entry of the server's member query, the release of member
// handles, and the text and block helpers both query files use. Every
// block comes from the outline's session and goes back through it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cvn/status.hpp"
#include "cvnoutline.h"

namespace cvn::otlapi {

// A copy of at most `limit` bytes of text (NULL or empty: NULL, status 0).
Status copy_text(const CvnSessionBlock& session, const char* text, char** copy,
                 std::size_t limit = SIZE_MAX) noexcept;

// Appends an alias combination node (copies of both texts) to the item's
// list of table k without a name hash entry: a member handle lives outside
// the outline's tree, and a hash entry would point at texts its release
// frees. A node without both texts is skipped.
Status append_unhashed_combination(const CvnSessionBlock& session, CvnOtlItem& item, std::uint16_t k,
                                   const char* alias, const char* combination) noexcept;

// How an item built from a member entry is placed.
enum class Placement : std::uint8_t {
    Dimension,  // linked into the query outline: its combinations enter the name hash
    Handle,     // a member handle: no hash entries
};

// A new item from a member entry: its member information, note, child
// count, formulas, the aliases and combinations of the outline's tables,
// user attributes and generation and level names. Not linked. *item is
// NULL after a failure, with everything built freed.
Status build_member_item(CvnOtlData& outline, const CvnSrvMember& entry, Placement placement,
                         CvnOtlItem** item) noexcept;

// Releases a member handle with the outline's alias table count (NULL
// accepted).
Status release_member(CvnOtlData& outline, CvnOtlItem* member) noexcept;

// The alias tables a member of the outline keeps (at most ten).
std::uint16_t outline_tables(const CvnOtlData& outline) noexcept;

}  // namespace cvn::otlapi
