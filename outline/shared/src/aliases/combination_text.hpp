// Alias combination texts: splitting into items and the member check.
#pragma once

#include <cstdint>
#include <functional>

#include "cvnoutshr.h"

namespace cvn::outline {

// Bytes an item of a combination text keeps.
constexpr std::size_t kCombinationItemBytes = 100;

// Calls each(item) for every non-empty item of text in order, until it
// answers false.
void split_combination(std::uint32_t locale, const char* text,
                       const std::function<bool(const char* item)>& each) noexcept;

// 0 when every item finds a member by name or by an alias of any table, 1
// at the first that does not.
int check_combination(const CvnOtlData& outline, const char* text) noexcept;

}  // namespace cvn::outline
