// Time: process clock, calendar time, time since the machine started, the
// local-time record, the 24-character date texts and the UTC time stamp.
#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "cvn/time_text.hpp"
#include "cvnsys_proc.h"
#include "guard.hpp"
#include "status_pair.hpp"

using namespace cvn::sys;

namespace {

// Copies at most size - 1 characters of text into a cleared buffer.
void copy_cut(char* buffer, std::uint32_t size, const std::string& text) {
    // Callers must refuse a size of 0 first, since size - 1 would wrap. Clearing the whole buffer
    // also supplies the terminator: with size 5, four characters are copied and byte 4 stays zero.
    std::memset(buffer, 0, size);
    std::memcpy(buffer, text.data(), std::min<std::size_t>(text.size(), size - 1));
}

}  // namespace

// Counts CPU time used by all threads of the process, not wall time, so sleeping hardly advances
// it. 2 s and 345678901 ns give 2345 ticks; past 2147483647 the signed result turns negative.
CVNSYS_API int32_t CvnSdClock(CvnSdStatus* st, int32_t* out_ticks) {
    if (out_ticks == nullptr) return set_status(st, CVNSD_BAD_ARG);
    timespec ts;
    if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return set_errno_status(st, CVNSD_CLOCK);
    // 1000 ticks a second; the 32-bit count wraps like the tick counter it stands for.
    const std::uint64_t ms =
        static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    *out_ticks = static_cast<int32_t>(static_cast<std::uint32_t>(ms));
    return set_status(st, CVNSD_OK);
}

CVNSYS_API int32_t CvnSdTime(CvnSdStatus* st, uint32_t* out_time) {
    if (out_time == nullptr) return set_status(st, CVNSD_BAD_ARG);
    *out_time = static_cast<uint32_t>(std::time(nullptr));
    return set_status(st, CVNSD_OK);
}

// CLOCK_BOOTTIME also counts time spent suspended, which CLOCK_MONOTONIC leaves out on Linux.
CVNSYS_API int32_t CvnSdTimeElapsedOS(CvnSdStatus* st, uint32_t* out_seconds) {
    if (out_seconds == nullptr) return set_status(st, CVNSD_BAD_ARG);
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    // Whole seconds from a 64-bit clock: no wrap after 49.7 days.
    *out_seconds = static_cast<uint32_t>(ts.tv_sec);
    return set_status(st, CVNSD_OK);
}

// The fields keep struct tm's conventions, so March 2024 is stored as mon 2 and year 124.
// CvnSdTimeStrGet copies them back unconverted and relies on this.
CVNSYS_API int32_t CvnSdLocalTimeGet(CvnSdStatus* st, uint32_t time, CvnSdLocalTime* out) {
    if (out == nullptr) return set_status(st, CVNSD_BAD_ARG);
    std::memset(out, 0, sizeof *out);
    // Kept beside the split fields because CvnSdTimeStrGet takes a zero here as an empty record.
    out->time = time;
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm tm{};
    if (::localtime_r(&t, &tm) == nullptr) return set_errno_status(st, CVNSD_LOCALTIME);
    out->sec = static_cast<uint16_t>(tm.tm_sec);
    out->min = static_cast<uint16_t>(tm.tm_min);
    out->hour = static_cast<uint16_t>(tm.tm_hour);
    out->mday = static_cast<uint16_t>(tm.tm_mday);
    out->mon = static_cast<uint16_t>(tm.tm_mon);
    out->year = static_cast<uint16_t>(tm.tm_year);
    out->wday = static_cast<uint16_t>(tm.tm_wday);
    return set_status(st, CVNSD_OK);
}

CVNSYS_API int32_t CvnSdTimeStrGet(CvnSdStatus* st, const CvnSdLocalTime* local, uint32_t buffer_size,
                                   char* buffer) {
    if (local == nullptr || buffer == nullptr || buffer_size == 0) return set_status(st, CVNSD_BAD_ARG);
    // Cleared before the remaining checks, so each later failure leaves an empty string rather
    // than old contents.
    std::memset(buffer, 0, buffer_size);
    // Time 0 succeeds with an empty text, whatever the other fields hold.
    if (local->time == 0) return set_status(st, CVNSD_OK);
    // A month or weekday outside its names cannot be printed.
    if (local->mon > 11 || local->wday > 6) return set_status(st, CVNSD_TIMESTR, EINVAL);
    std::tm tm{};
    tm.tm_sec = local->sec;
    tm.tm_min = local->min;
    tm.tm_hour = local->hour;
    tm.tm_mday = local->mday;
    tm.tm_mon = local->mon;
    tm.tm_year = local->year;
    tm.tm_wday = local->wday;
    // date_text returns a std::string, whose allocation can throw; the guard turns that into a
    // status for the caller.
    return guarded(st, CVNSD_TIMESTR, [&] {
        std::string text = date_text(tm);
        // The cut comes before the trim because it can expose a blank: buffer_size 5 leaves "Fri
        // ", which then becomes "Fri".
        if (text.size() > buffer_size - 1) text.resize(buffer_size - 1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t'))
            text.pop_back();
        copy_cut(buffer, buffer_size, text);
        return set_status(st, CVNSD_OK);
    });
}

CVNSYS_API int32_t CvnSdCTime(CvnSdStatus* st, uint32_t time, uint32_t buffer_size, char* buffer) {
    if (buffer == nullptr || buffer_size == 0) return set_status(st, CVNSD_BAD_ARG);
    std::memset(buffer, 0, buffer_size);
    return guarded(st, CVNSD_CTIME, [&] {
        const std::string text = local_date_text(static_cast<std::time_t>(time));
        // date_text never returns an empty string, so empty here means that localtime_r failed.
        if (text.empty()) return set_status(st, CVNSD_CTIME, EOVERFLOW);
        // The newline makes 25 characters for a four-digit year, so 26 bytes are needed; a shorter
        // buffer loses the end without an error.
        copy_cut(buffer, buffer_size, text + "\n");
        return set_status(st, CVNSD_OK);
    });
}

// A null out is accepted and still answers OK; the unnamed argument has no effect.
CVNSYS_API int32_t CvnSdGetUtcTimestamp(CvnSdStatus* st, uint32_t, CvnSdTimestamp* out) {
    if (out != nullptr) {
        timeval tv{};
        ::gettimeofday(&tv, nullptr);
        out->seconds = static_cast<uint32_t>(tv.tv_sec);
        // Integer division drops the lower digits: 123456 becomes 123, then 123000.
        out->microseconds = static_cast<uint32_t>(tv.tv_usec / 1000) * 1000u;  // millisecond resolution
    }
    return set_status(st, CVNSD_OK);
}
