// Verification internals shared with the outline information change.
#pragma once

#include <cstdint>
#include <functional>

#include "cvnoutshr.h"

namespace cvn::outline {

// The duplicate scan: within each run of hash entries equal without case,
// every pair equal under the case rule that belongs to two different
// non-shared members adds 0x2 (two names) or 0x100 (an alias and a name,
// or two aliases of one table) to both members' stored flags. Whether any
// bit was set.
bool duplicate_scan(CvnOtlData& outline) noexcept;

// The pairs of the duplicate scan, under the rule given (with_case: texts
// equal byte for byte; else equal without case), each with its bit. The
// hash must be built (hash_ready) first.
void duplicate_pairs(
    const CvnOtlData& outline, bool with_case,
    const std::function<void(CvnOtlItem* a, CvnOtlItem* b, std::uint32_t bit)>& each) noexcept;

}  // namespace cvn::outline
