// The layer's clock: the current local time, read in one place so that
// tests can pin it, and the C library's fixed 24-character form of a time
// ("Mon Dec 14 21:01:06 2026").
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "cvnsheet.h"

namespace cvn::sheet {

// The current local time, or the pinned one.
CVNSHEET_EXPORT std::tm local_time_now();

// The 24-character form: weekday, month, day (blank-padded to two), time
// and year, with English names whatever the locale.
CVNSHEET_EXPORT std::string fixed_time_text(const std::tm& time);

namespace testing {
// Pins the time local_time_now answers (nullopt: the system's again).
CVNSHEET_EXPORT void pin_local_time(std::optional<std::tm> time);
}  // namespace testing

}  // namespace cvn::sheet
