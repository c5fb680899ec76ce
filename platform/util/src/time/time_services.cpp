// The utility layer's time services: the process start time, elapsed
// seconds, calendar and local time, date text and time parts.
#include <atomic>
#include <cstring>

#include "cvnutil_time.h"

namespace {

// Seconds since the OS started at nxSetStartTimeProc; 0 until then.
std::atomic<uint32_t> g_start_time{0};

// A failed read answers 0, so the callers get no separate error.
uint32_t os_seconds() {
    uint32_t s = 0;
    if (CvnSdTimeElapsedOS(nullptr, &s) != 0) return 0;
    return s;
}

}  // namespace

// Until this has run the stored start is 0, and nxGetElapsedTimeProc then gives the whole OS
// uptime.
CVNUTIL_API void nxSetStartTimeProc(void) {
    g_start_time.store(os_seconds());
}

CVNUTIL_API void nxGetElapsedTimeProc(uint32_t* out) {
    if (out != nullptr) *out = os_seconds() - g_start_time.load();
}

CVNUTIL_API void nxGetStartTime(uint32_t* out) {
    if (out != nullptr) *out = os_seconds();
}

CVNUTIL_API void nxGetElapsedTime(uint32_t start, uint32_t* out) {
    // Unsigned subtraction stays right across one wrap of the counter: start 4294967290 and now 5
    // give 11.
    if (out != nullptr) *out = os_seconds() - start;
}

CVNUTIL_API void nxGetTime(uint32_t* out) {
    if (out == nullptr) return;
    uint32_t t = 0;
    if (CvnSdTime(nullptr, &t) != 0) t = 0;
    *out = t;
}

CVNUTIL_API void nxGetLocalTimeRec(uint32_t time, CvnSdLocalTime* out) {
    if (out == nullptr) return;
    std::memset(out, 0, sizeof *out);
    CvnSdLocalTime local{};
    if (CvnSdLocalTimeGet(nullptr, time, &local) == 0) *out = local;
    // Set after the copy, so the record carries the caller's time even when the conversion failed
    // and the other fields are zero.
    out->time = time;
}

CVNUTIL_API void nxGetTimeElapsedOS(uint32_t* out) {
    if (out != nullptr) *out = os_seconds();
}

// The answer is 0 on every path; a failed conversion shows only as an empty string.
CVNUTIL_API int32_t nxGetTimeStr(const CvnSdLocalTime* local, uint32_t size, char* buffer) {
    if (local == nullptr || buffer == nullptr || size == 0) return 0;
    if (CvnSdTimeStrGet(nullptr, local, size, buffer) != 0) {
        buffer[0] = '\0';
        return 0;
    }
    // The scan is bounded by size, and text made only of blanks is trimmed to an empty string.
    std::size_t n = strnlen(buffer, size);
    while (n > 0 &&
           (buffer[n - 1] == ' ' || buffer[n - 1] == '\n' || buffer[n - 1] == '\t' || buffer[n - 1] == '\r'))
        buffer[--n] = '\0';
    return 0;
}

// For example, 93784 seconds gives 1 day, 2 hours, 3 minutes and 4 seconds: 7384 remain after the
// day, 184 after the hours.
CVNUTIL_API int32_t nxGetTimeParts(uint32_t seconds, CvnUtilTimeParts* out) {
    if (out == nullptr) return 0;
    out->days = seconds / 86400;
    out->hours = (seconds % 86400) / 3600;
    out->minutes = (seconds % 3600) / 60;
    out->seconds = seconds % 60;
    return 0;
}

CVNUTIL_API int32_t nxClock(void) {
    int32_t ticks = -1;
    if (CvnSdClock(nullptr, &ticks) != 0) return -1;
    return ticks;
}
