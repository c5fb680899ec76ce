// Small text helpers of the host: case-blind comparison of workbook and
// sheet names, menu keys without the accelerator mark, number texts and
// column letters.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cvn/ole/general_number.hpp"
#include "host_impl.hpp"

namespace cvn::excel {

bool iequal(std::string_view a, std::string_view b) {
    return upper(a) == upper(b);
}

// Maps a to z and nothing else, independent of the locale. Accented letters keep their bytes, so
// iequal treats their two cases as different.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& ch : out) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    return out;
}

// Removes each '&', wherever it stands, so "&File" and "File" give the same key.
std::string menu_key(std::string_view s) {
    std::string out;
    for (char ch : s) {
        if (ch != '&') out.push_back(ch);
    }
    return out;
}

std::string number_text(double d) {
    return cvn::ole::general_number_text(d);
}

std::string general_text(double d, int width) {
    return cvn::ole::general_number_text(d, width);
}

// Trims spaces, then requires that the whole rest be one number: " 12 " gives 12, while "12a",
// blank text and a value out of double's range give no result.
std::optional<double> parse_number(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    std::size_t e = s.size();
    while (e > b && s[e - 1] == ' ') --e;
    s = s.substr(b, e - b);
    if (s.empty()) return std::nullopt;
    // from_chars does not accept a leading plus sign, so it is taken off first.
    if (s.front() == '+') s.remove_prefix(1);
    double d = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return d;
}

// Letters have no zero digit, so each step works with n - 1. Column 27 starts as n = 28: 27 % 26 =
// 1 gives 'B', then n = 27 / 26 = 1 gives 'A', making "AB".
std::string column_letters(int col) {
    std::string out;
    for (int n = col + 1; n > 0; n = (n - 1) / 26)
        out.insert(out.begin(), static_cast<char>('A' + (n - 1) % 26));
    return out;
}

std::string error_text(int code) {
    switch (code) {
        case XLE_NULL:
            return "#NULL!";
        case XLE_VALUE:
            return "#VALUE!";
        case XLE_NUM:
            return "#NUM!";
        case XLE_NA:
            return "#N/A";
        case XLE_DIV0:
            return "#DIV/0!";
        case XLE_REF:
            return "#REF!";
        case XLE_NAME:
            return "#NAME?";
        default:
            // An unlisted code still gets a visible text that contains its number.
            return "#ERR" + std::to_string(code);
    }
}

// Text comes back without quotes, so the text "5" and the number 5 look alike here. Code that must
// tell them apart has to compare kind.
std::string Value::show() const {
    switch (kind) {
        case Kind::Empty:
            return "";
        case Kind::Number:
            return number_text(num);
        case Kind::Text:
            return text;
        case Kind::Bool:
            return boolean ? "TRUE" : "FALSE";
        case Kind::Error:
            return error_text(error);
    }
    return "";
}

// The kinds must agree first, so the number 1 never equals TRUE or the text "1". After that just
// the member belonging to the kind is compared, as the others carry no meaning.
bool Value::operator==(const Value& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
        case Kind::Empty:
            return true;
        case Kind::Number:
            return num == o.num;
        case Kind::Text:
            return text == o.text;
        case Kind::Bool:
            return boolean == o.boolean;
        case Kind::Error:
            return error == o.error;
    }
    return false;
}

bool Format::operator==(const Format& o) const {
    for (int i = 0; i < 5; ++i) {
        if (borders[i] != o.borders[i] || border_colors[i] != o.border_colors[i]) return false;
    }
    return font == o.font && size == o.size && bold == o.bold && italic == o.italic &&
           underline == o.underline && strike == o.strike && text_color == o.text_color &&
           pattern == o.pattern && pattern_color == o.pattern_color;
}

// Column letters, then a 1-based row; "$" marks are allowed before each.
static bool parse_cell(std::string_view s, std::size_t& pos, int& row, int& col) {
    if (pos < s.size() && s[pos] == '$') ++pos;
    int c = 0;
    std::size_t letters = 0;
    while (pos < s.size() && std::isalpha(static_cast<unsigned char>(s[pos]))) {
        c = c * 26 + (std::toupper(static_cast<unsigned char>(s[pos])) - 'A' + 1);
        ++pos;
        // The limits of three letters here and six digits below keep the sums far from overflow.
        if (++letters > 3) return false;
    }
    if (letters == 0) return false;
    if (pos < s.size() && s[pos] == '$') ++pos;
    long r = 0;
    std::size_t digits = 0;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
        r = r * 10 + (s[pos] - '0');
        ++pos;
        if (++digits > 6) return false;
    }
    if (digits == 0 || r < 1) return false;
    row = static_cast<int>(r - 1);
    col = c - 1;
    return true;
}

// Accepts one cell or two corners in either order: "C5:A2" becomes rows 1 to 4 and columns 0 to 2,
// so first never exceeds last.
std::optional<Area> parse_area(std::string_view text) {
    std::size_t pos = 0;
    Area a;
    if (!parse_cell(text, pos, a.first_row, a.first_col)) return std::nullopt;
    a.last_row = a.first_row;
    a.last_col = a.first_col;
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
        int r = 0, c = 0;
        if (!parse_cell(text, pos, r, c)) return std::nullopt;
        a.first_row = std::min(a.first_row, r);
        a.last_row = std::max(a.last_row, r);
        a.first_col = std::min(a.first_col, c);
        a.last_col = std::max(a.last_col, c);
    }
    // Leftover text makes the reference invalid. Checking the last column is enough because the
    // corners are already sorted; the sheet's height is not checked here, as it depends on the
    // host.
    if (pos != text.size() || a.last_col >= kColumns) return std::nullopt;
    return a;
}

// Writes the form that parse_area reads, without '$' marks, and shortens a single cell to "B2"
// instead of "B2:B2".
std::string area_text(const Area& a) {
    std::string s = column_letters(a.first_col) + std::to_string(a.first_row + 1);
    if (a.last_row != a.first_row || a.last_col != a.first_col) {
        s += ":" + column_letters(a.last_col) + std::to_string(a.last_row + 1);
    }
    return s;
}

}  // namespace cvn::excel
