// The machine's physical memory in bytes, at full width: the records of the
// system layer carry 32-bit figures, which cannot hold more than 4 GB.
#pragma once

#include <cstdint>

#include "cvnsys_base.h"

namespace cvn::sys {

// Total and free physical memory in bytes (free as the machine reports what
// programs can still have). False when the query fails (both figures are
// then 0).
CVNSYS_EXPORT bool physical_memory(std::uint64_t& total_bytes, std::uint64_t& free_bytes);

}  // namespace cvn::sys
