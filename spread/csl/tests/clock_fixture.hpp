// The local time the cascade tests pin the layer's clock to: Monday,
// 14 December 2026, 21:01:06.
#pragma once

#include <ctime>

namespace cvn::sheet::test {

inline std::tm pinned_time() {
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 14;
    t.tm_wday = 1;
    t.tm_hour = 21;
    t.tm_min = 1;
    t.tm_sec = 6;
    return t;
}

}  // namespace cvn::sheet::test
