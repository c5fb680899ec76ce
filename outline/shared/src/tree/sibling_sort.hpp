// The built-in member name order and the sort of an item array by it.
#pragma once

#include <cstdint>

#include "cvnoutshr.h"

namespace cvn::outline {

// compareMemberNames with the direction given (0 ascending, 1 descending)
// instead of the outline's stored one.
int compare_member_names(const CvnOtlData& outline, const CvnOtlItem* a, const CvnOtlItem* b,
                         std::uint16_t direction) noexcept;

// Sorts items[0..count) by compare_member_names in that direction; 0, or
// 1 when the sort's range stack overflows.
int sort_items(const CvnOtlData& outline, CvnOtlItem** items, std::uint32_t count,
               std::uint16_t direction) noexcept;

}  // namespace cvn::outline
