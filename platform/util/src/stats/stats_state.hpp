// What the request activity record takes from the statistics block.
#pragma once

#include <cstdint>

namespace cvn::util {

// Calendar seconds from the statistics clock.
std::uint32_t stats_calendar_now();

}  // namespace cvn::util
