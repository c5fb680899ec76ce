// The statistics' clock and the calls its tests drive. Internal to the
// tree: the installed C header cvnutil_stats.h declares only the records
// and the C interface.
#pragma once

#include <cstdint>

#include "cvnutil_stats.h"

namespace cvn::util {

// The clock and sleep of the statistics (tests drive them).
struct StatsClock {
    uint32_t (*calendar_now)();               // calendar seconds
    uint32_t (*process_seconds)();            // seconds since the process start
    void (*sleep_ms)(uint32_t milliseconds);  // the statistics thread's wait
};
// Installs a clock (a NULL member keeps the system's) and returns the one before.
StatsClock set_stats_clock(StatsClock clock);
// One minute's update of the per-minute figures, as the statistics thread
// runs it after each wait.
void stats_update();
// The statistics block as it stands.
CvnReqStats stats_block();
// Statistics threads started in this process (0 or 1).
unsigned stats_threads_started();

}  // namespace cvn::util
