// The standard 24-character date text ("Thu Oct 05 19:06:10 2000"), written
// by hand with a zero-padded day rather than through asctime, whose day is
// space-padded and whose buffer is shared.
#pragma once

#include <ctime>
#include <string>

#include "cvnsys_base.h"

namespace cvn::sys {

// The date text of a broken-down time, 24 characters, no newline. Fields out
// of range (a month past 11, a weekday past 6) print as "???".
std::string date_text(const std::tm& t);

// The date text of a calendar time in local time; empty when it cannot be
// converted.
CVNSYS_EXPORT std::string local_date_text(std::time_t t);

}  // namespace cvn::sys
