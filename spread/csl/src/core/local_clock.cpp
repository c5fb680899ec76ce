// The layer's clock and the fixed form of a time.
#include "local_clock.hpp"

#include <cstdio>
#include <mutex>

namespace cvn::sheet {

namespace {

std::mutex& pin_mutex() {
    static std::mutex m;
    return m;
}
// Read and written only with pin_mutex held, since a test may pin the time while another thread
// asks for it.
std::optional<std::tm>& pinned() {
    static std::optional<std::tm> t;
    return t;
}

}  // namespace

std::tm local_time_now() {
    {
        std::lock_guard guard(pin_mutex());
        if (pinned()) return *pinned();
    }
    const std::time_t now = std::time(nullptr);
    std::tm out{};
    // A failed conversion gives an all-zero time, which fixed_time_text turns into "Sun Jan  0
    // 00:00:00 1900".
    if (::localtime_r(&now, &out) == nullptr) out = std::tm{};
    return out;
}

std::string fixed_time_text(const std::tm& t) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* day = t.tm_wday >= 0 && t.tm_wday < 7 ? kDays[t.tm_wday] : "???";
    const char* month = t.tm_mon >= 0 && t.tm_mon < 12 ? kMonths[t.tm_mon] : "???";
    char buf[64];
    // %3d supplies the blank before the day: "Dec" and 14 give "Dec 14", "Dec" and 5 give "Dec
    // 5".
    std::snprintf(buf, sizeof buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", day, month, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec, 1900 + t.tm_year);
    return buf;
}

void testing::pin_local_time(std::optional<std::tm> time) {
    std::lock_guard guard(pin_mutex());
    pinned() = time;
}

}  // namespace cvn::sheet
