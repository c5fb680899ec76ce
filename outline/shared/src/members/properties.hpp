// Member property internals shared with member editing and the writer:
// applying a member information record, the dimension lookup by name, the
// time dimension, and the counters of an item's attributes and names.
#pragma once

#include <cstdint>

#include "cvn/status.hpp"
#include "cvnoutshr.h"

namespace cvn::outline {

// Applies the record to the item (see nxShrOtlSetMemberInfo). The record
// is read as the short form below API 0x50000, else as the long form: its
// currency field up to 80 bytes, its note up to 255 bytes of whole
// characters. 1060014 for the root; else 0 or the allocator's status with
// nothing changed. From API 0x50000 on the item's note is replaced: when
// old_note is given the previous note is handed back there instead of being
// freed (the caller frees or restores it).
Status apply_member_info(const CvnOtlData& outline, CvnOtlItem& item, const CvnMemberInfo& record,
                         char** old_note) noexcept;

// The member named name (member names, not shared; the case rule), or NULL.
CvnOtlItem* member_by_name(const CvnOtlData& outline, const char* name) noexcept;

// Whether the item is a dimension (its parent is the root).
bool is_dimension_item(const CvnOtlItem* item) noexcept;

// The first dimension of type 2 (time), or NULL.
CvnOtlItem* time_dimension(const CvnOtlData& outline) noexcept;

// Counters for the writer.
std::uint32_t count_attributes(const CvnOtlItem* item) noexcept;
std::uint32_t count_names(const CvnOtlItem* item, std::uint8_t kind) noexcept;

}  // namespace cvn::outline
