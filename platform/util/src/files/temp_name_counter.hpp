// The process's counter of nxGetTmpName (0 to 99998): the number the next
// name is tried with.
#pragma once

#include <cstdint>

namespace cvn::util {

std::uint32_t temp_name_counter();
// Sets the counter (tests start from a known value).
void set_temp_name_counter(std::uint32_t value);

}  // namespace cvn::util
