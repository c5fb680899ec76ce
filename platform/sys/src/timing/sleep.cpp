// CvnSdSleep: a millisecond sleep that survives signals.
#include <time.h>

#include <cerrno>

#include "cvnsys_mem.h"
#include "status_pair.hpp"

CVNSYS_API int32_t CvnSdSleep(CvnSdStatus* st, uint32_t milliseconds) {
    timespec left{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal cuts nanosleep short; sleep on for what is left.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return cvn::sys::set_status(st, 0);
}
