// Alias internals shared by the alias files and the other families: the
// table lookup by name, clearing one table, the unchecked combination
// append, the alias copy of a duplicated member and the combination count.
#pragma once

#include <cstdint>

#include "cvn/status.hpp"
#include "cvnoutshr.h"

namespace cvn::outline {

// The position of the table named name (ignore case); an absent or empty
// name is table 0. 1060035 when no table has that name.
Status table_lookup(const CvnOtlData& outline, const char* name, std::uint16_t& position) noexcept;

// Removes every member's alias and alias combinations of the table, from
// the members and the name hash.
void clear_table(CvnOtlData& outline, std::uint16_t table) noexcept;

// Appends a combination node (copies of alias and text) to the item's list
// of the table and enters the alias in the hash under table + 1. 1 for an
// absent item or an empty alias or text; else 0 or the allocator's status
// with nothing changed. *node (when given) receives the new node.
Status append_combination(const CvnSessionBlock& session, CvnOtlData& outline, CvnOtlItem* item,
                          std::uint16_t table, const char* alias, const char* text,
                          CvnMemberPair** node) noexcept;
// The same, entering the alias in the hash only with enter_in_hash (the
// file reader builds the hash once all items are read).
Status append_combination(const CvnSessionBlock& session, CvnOtlData& outline, CvnOtlItem* item,
                          std::uint16_t table, const char* alias, const char* text, CvnMemberPair** node,
                          bool enter_in_hash) noexcept;

// Gives target a copy of every table's alias and alias combinations of
// source, each entered in the name hash. On a failure target has none of
// them again (nothing of it left in the hash) and the allocator's status is
// returned.
Status copy_member_aliases(const CvnSessionBlock& session, CvnOtlData& outline, CvnOtlItem* target,
                           const CvnOtlItem* source) noexcept;

// The number of the item's alias combinations in the table (0 for a NULL
// item or a table out of range).
std::uint32_t combination_count(const CvnOtlItem* item, std::uint16_t table) noexcept;

}  // namespace cvn::outline
