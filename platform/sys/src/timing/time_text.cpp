// The standard 24-character date text.
#include "cvn/time_text.hpp"

#include <cstdio>

namespace cvn::sys {

std::string date_text(const std::tm& t) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* day = (t.tm_wday >= 0 && t.tm_wday < 7) ? kDays[t.tm_wday] : "???";
    const char* mon = (t.tm_mon >= 0 && t.tm_mon < 12) ? kMonths[t.tm_mon] : "???";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %s %02d %02d:%02d:%02d %d", day, mon, t.tm_mday, t.tm_hour, t.tm_min,
                  t.tm_sec, t.tm_year + 1900);
    return buf;
}

std::string local_date_text(std::time_t t) {
    std::tm tm{};
    // The empty string is the failure signal that CvnSdCTime tests for; localtime_r fails when the
    // year does not fit an int.
    if (::localtime_r(&t, &tm) == nullptr) return {};
    return date_text(tm);
}

}  // namespace cvn::sys
