// The process's temporary-name counter of nxGetTmpName (0 to 99998).
#pragma once

#include <cstdint>

#include "cvnutil_base.h"

namespace cvn::util {

CVNUTIL_EXPORT std::uint32_t temp_name_counter();
// Sets the counter (tests start from a known value).
CVNUTIL_EXPORT void set_temp_name_counter(std::uint32_t value);

}  // namespace cvn::util
