// Dates as locale text and decimal numbers from text.
#pragma once

#include <locale.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cvn::mbtext {

// True when every field strftime reads names a real date and time (years
// 0 to 9999).
bool time_fields_valid(const struct tm& t) noexcept;

// The format with "%#" turned into the C library's forms: "%-" before the
// numeric conversions, dropped before the others.
std::string translate_time_format(std::string_view format);

// Formats t into out; GC_OK, or GC_E_BUFFER when the text passes max_bytes.
std::int32_t format_time(const struct tm& t, std::string_view format, locale_t loc, std::size_t max_bytes,
                         std::string& out);

// Parses the decimal number that text is (see GCStringToDouble); status
// GC_OK or GC_E_INPUT.
double parse_number(std::string_view text, std::string_view decimal_point, std::int32_t& status);

}  // namespace cvn::mbtext
