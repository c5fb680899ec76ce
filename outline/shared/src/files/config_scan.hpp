// The dense/sparse configuration scan that the outline writer runs on an
// outline whose automatic dense/sparse flag is set.
#pragma once

#include <cstdint>

#include "cvn/status.hpp"
#include "cvnoutshr.h"

namespace cvn::outline {

// Scores every assignment of the outline's dimensions to dense or sparse
// and stores the best one in each dimension's dense/sparse field (0 dense,
// 1 sparse). 0 (also for an outline without dimensions), 1060052 for more
// than 25 dimensions, 1 when the candidate sort runs out of pending ranges,
// or the allocator's status; the fields change only on success.
Status configuration_scan(const CvnSessionBlock& session, CvnOtlData& outline) noexcept;

// The scan's two numbers of a dimension: the stored items of it and below
// it, and the delimiter runs of their formulas.
std::uint32_t stored_count(const CvnOtlItem* dimension) noexcept;
std::uint32_t formula_tokens(const char* formula) noexcept;

}  // namespace cvn::outline
