// The executor steps beyond one layer call: the regrid step after the
// conditional operations and reports, the lock step of a send with lock,
// and the data point.
#pragma once

#include <cstdint>

#include "cvn/status.hpp"
#include "grid_records.hpp"

namespace cvn::grid {

// Retrieves the layer's answer again as a grid and merges the fresh cells'
// styles and member marks into it. 0; 1100021 (reported) when the copy or
// the retrieve fails; 1100027 when the fresh result is larger than the
// saved one (the fresh one is kept).
Status regrid(Grid& grid, const char* name);

// Locks the send rows' blocks (a lock-only retrieve of a copy of them) and
// puts the rows back for the send. 0; 1100013 or 1100021 (reported) when
// the copy fails; 1100027 when the lock is refused.
Status lock_send_rows(Grid& grid, const char* name);

// The members of the data point inside the rows sent. 0; 1100013
// (reported, text 3021) for a point outside them; 1100027 when the layer
// fails.
Status data_point(Grid& grid, const char* name);

// Turns counted texts (a length byte, the characters, a NUL) into
// NUL-terminated ones in place.
void uncount_texts(std::uint32_t count, unsigned char** texts) noexcept;

}  // namespace cvn::grid
