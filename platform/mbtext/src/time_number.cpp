// Dates formatted with strftime in a locale, decimal numbers parsed with a
// strict syntax of our own before the C library converts them.
#include "time_number.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "locale_registry.hpp"
#include "mbtext32.h"

namespace cvn::mbtext {

namespace {

bool in(int v, int lo, int hi) noexcept {
    return v >= lo && v <= hi;
}

bool is_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

}  // namespace

bool time_fields_valid(const struct tm& t) noexcept {
    // strftime indexes name tables with these fields and adds 1900 to the
    // year; out-of-range values must not reach it.
    return in(t.tm_sec, 0, 60) && in(t.tm_min, 0, 59) && in(t.tm_hour, 0, 23) && in(t.tm_mday, 1, 31) &&
           in(t.tm_mon, 0, 11) && in(t.tm_year, -1900, 8099) && in(t.tm_wday, 0, 6) && in(t.tm_yday, 0, 365);
}

std::string translate_time_format(std::string_view format) {
    std::string out;
    out.reserve(format.size());
    for (std::size_t i = 0; i < format.size(); ++i) {
        out += format[i];
        if (format[i] != '%' || i + 1 >= format.size()) continue;
        if (format[i + 1] == '#' && i + 2 < format.size()) {
            const char conv = format[i + 2];
            if (std::strchr("dHIjmMSUwWyYgGVe", conv) != nullptr) out += '-';
            out += conv;
            i += 2;
        } else if (format[i + 1] == '#') {
            ++i;  // a format ending in "%#": the '#' goes, the '%' stays alone
        } else {
            out += format[i + 1];
            ++i;
        }
    }
    return out;
}

std::int32_t format_time(const struct tm& t, std::string_view format, locale_t loc, std::size_t max_bytes,
                         std::string& out) {
    // A final literal byte makes every successful result non-empty, so a
    // result of 0 means only "did not fit".
    const std::string fmt = translate_time_format(format) + "|";
    // No date text comes near 64 KiB; the cap keeps a caller's oversized
    // target size from sizing our buffer.
    constexpr std::size_t kMaxText = 65536;
    std::vector<char> buf((max_bytes < kMaxText ? max_bytes : kMaxText) + 2);
    const std::size_t n = strftime_l(buf.data(), buf.size(), fmt.c_str(), &t, loc);
    if (n == 0) return GC_E_BUFFER;
    out.assign(buf.data(), n - 1);
    return GC_OK;
}

double parse_number(std::string_view text, std::string_view decimal_point, std::int32_t& status) {
    // Syntax: blanks, sign, digits [point digits] [e|E sign digits], blanks;
    // at least one digit. Hexadecimal, "inf" and "nan" are not numbers here.
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && is_space(text[i])) ++i;
    std::string c_form;
    if (i < n && (text[i] == '+' || text[i] == '-')) c_form += text[i++];
    std::size_t digits = 0;
    while (i < n && is_digit(text[i])) {
        c_form += text[i++];
        ++digits;
    }
    if (!decimal_point.empty() && text.substr(i, decimal_point.size()) == decimal_point) {
        std::size_t j = i + decimal_point.size();
        std::size_t fraction = 0;
        std::string part = ".";
        while (j < n && is_digit(text[j])) {
            part += text[j++];
            ++fraction;
        }
        if (digits + fraction > 0) {
            c_form += part;
            digits += fraction;
            i = j;
        }
    }
    if (digits == 0) {
        status = GC_E_INPUT;
        return 0.0;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        std::string part = "e";
        if (j < n && (text[j] == '+' || text[j] == '-')) part += text[j++];
        const std::size_t start = j;
        while (j < n && is_digit(text[j])) part += text[j++];
        if (j > start) {
            c_form += part;
            i = j;
        }
    }
    const std::size_t end_of_number = i;
    while (i < n && is_space(text[i])) ++i;
    errno = 0;
    const double value = strtod_l(c_form.c_str(), nullptr, portable_locale());
    const bool overflow = errno == ERANGE && std::isinf(value);
    status = (i == n && end_of_number > 0 && !overflow) ? GC_OK : GC_E_INPUT;
    return value;
}

}  // namespace cvn::mbtext
