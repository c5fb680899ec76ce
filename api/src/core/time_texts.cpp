// The local time texts of the client API: the date text of a local-time
// record (CvnGetTimeStr) and an elapsed time split into days, hours,
// minutes and seconds (CvnGetTimeElapsed). Neither needs a context.
#include <cstdio>
#include <cstring>

#include "cvnapi_srvinfo.h"

namespace {

constexpr std::uint32_t kSecondsPerDay = 86400;
constexpr std::uint32_t kSecondsPerHour = 3600;
constexpr std::uint32_t kSecondsPerMinute = 60;

bool is_white(char c) noexcept {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The C runtime's standard date text, "Thu Oct  5 19:06:10 2000\n": the
// day of the month space-padded to two places. Written here rather than
// through asctime, whose buffer is shared between threads and which has no
// answer for a month or weekday without a name; such a record gives 0
// characters.
int date_text(const CvnSdLocalTime& t, char (&out)[64]) noexcept {
    static const char kDays[] = "SunMonTueWedThuFriSat";
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    if (t.wday > 6 || t.mon > 11) return 0;
    const int n = std::snprintf(out, sizeof out, "%.3s %.3s%3u %.2u:%.2u:%.2u %u\n", kDays + 3 * t.wday,
                                kMonths + 3 * t.mon, static_cast<unsigned>(t.mday),
                                static_cast<unsigned>(t.hour), static_cast<unsigned>(t.min),
                                static_cast<unsigned>(t.sec), 1900u + static_cast<unsigned>(t.year));
    return n > 0 ? n : 0;
}

}  // namespace

CVNAPI_API int32_t CvnGetTimeStr(const CvnSdLocalTime* local, uint32_t size, char* buffer) {
    if (local == nullptr || buffer == nullptr || size == 0) return 0;
    std::memset(buffer, 0, size);
    if (local->time == 0) return 0;
    char text[64];
    const std::size_t length = static_cast<std::size_t>(date_text(*local, text));
    std::size_t n = length < size - 1 ? length : size - 1;
    std::memcpy(buffer, text, n);
    // Trailing white space goes (the newline, or a blank where the text was
    // cut); the first character stays whatever it is.
    while (n > 1 && is_white(buffer[n - 1])) buffer[--n] = '\0';
    return 0;
}

CVNAPI_API int32_t CvnGetTimeElapsed(uint32_t seconds, CvnUtilTimeParts* elapsed) {
    if (elapsed == nullptr) return 0;
    elapsed->days = seconds / kSecondsPerDay;
    elapsed->hours = (seconds % kSecondsPerDay) / kSecondsPerHour;
    elapsed->minutes = (seconds % kSecondsPerHour) / kSecondsPerMinute;
    elapsed->seconds = seconds % kSecondsPerMinute;
    return 0;
}
