// The text of a number as the stand-in hosts show it in General format, one
// rule for the spreadsheet and the 1-2-3 stand-in alike: at most 15
// significant digits, as a double's decimal digits are good for, fitted to
// the characters its column holds.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace cvn::ole {

// The characters of a number in General format a column of the default
// width holds.
inline constexpr int kGeneralCharacters = 11;

// A whole number below 10^15 in all its digits ("-930281", "100000");
// any other in at most 15 significant digits, trailing zeros dropped
// ("-930281.100000009" for -930281.1000000089, "1.23456789012346e+17").
// Zero of either sign is "0".
inline std::string general_number_text(double d) {
    if (d == 0) return "0";
    char buf[40];
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", d);
    } else {
        std::snprintf(buf, sizeof buf, "%.15g", d);
    }
    return buf;
}

namespace general_detail {

// Drops the trailing zeros of a decimal fraction, and its point when none
// is left, before any exponent ("10.500" -> "10.5", "1.000E+05" -> "1E+05").
inline std::string drop_trailing_zeros(std::string s) {
    const std::size_t point = s.find('.');
    const std::size_t end = std::min(s.find('E'), s.size());
    if (point == std::string::npos || point > end) return s;
    std::size_t last = end;
    while (last > point + 1 && s[last - 1] == '0') --last;
    if (last == point + 1) last = point;
    return s.erase(last, end - last);
}

inline bool has_nonzero_digit(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char ch) { return ch >= '1' && ch <= '9'; });
}

}  // namespace general_detail

// A number as General format shows it in `width` characters: the text of
// at most 15 significant digits when it fits, else its decimals rounded
// until it fits (trailing zeros dropped, "9.99" may become "10"), else
// scientific notation with as many digits as fit ("1.23457E+14"), else a
// row of "#". The sign always shows; a nonzero number never shows as 0.
inline std::string general_number_text(double d, int width) {
    using general_detail::drop_trailing_zeros;
    using general_detail::has_nonzero_digit;
    if (width <= 0) return "";
    const auto fits = [&](const std::string& t) { return t.size() <= static_cast<std::size_t>(width); };
    if (d == 0) return "0";  // negative zero too
    if (!std::isfinite(d)) {
        const std::string t = general_number_text(d);
        return fits(t) ? t : std::string(static_cast<std::size_t>(width), '#');
    }
    const std::string full = general_number_text(d);
    if (full.find('e') == std::string::npos) {
        if (fits(full)) return full;
        // Decimals rounded to fit; a carry may lengthen the integer part
        // ("9.99" to 2 characters is "10"), so fewer decimals are tried
        // until the text fits. A number that rounds to 0 goes on to
        // scientific notation.
        const std::size_t point = full.find('.');
        const int integer = static_cast<int>(point == std::string::npos ? full.size() : point);
        for (int decimals = std::max(width - integer - 1, 0); decimals >= 0; --decimals) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.*f", decimals, d);
            const std::string t = drop_trailing_zeros(buf);
            if (fits(t) && has_nonzero_digit(t)) return t;
        }
    }
    for (int digits = 14; digits >= 0; --digits) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.*E", digits, d);
        const std::string t = drop_trailing_zeros(buf);
        if (fits(t)) return t;
    }
    return std::string(static_cast<std::size_t>(width), '#');
}

}  // namespace cvn::ole
