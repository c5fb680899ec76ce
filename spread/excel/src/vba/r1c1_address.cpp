// The R1C1 address parser of the Range readers.
#include "r1c1_address.hpp"

namespace cvn::excel {

namespace {

// Turns a text such as "R2C2:R4C4,C7" into zero-based range records in one pass from left to
// right. parse_r1c1 clears the list and hands it to parse_areas, which takes one area per round,
// testing letters with at and reading numbers with read_number, while the position p moves past
// what was accepted. A refusal at any point makes parse_r1c1 drop the areas already stored, so the
// caller gets the whole list or an empty one.
constexpr int kColumns = 256;
constexpr int kWholeColumnRows = 16384;

// A decimal number of one or more digits at p, at most limit; false for
// none, a larger one or 0.
bool read_number(std::string_view text, std::size_t* p, long limit, long* out) {
    std::size_t i = *p;
    long n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        n = n * 10 + (text[i] - '0');
        // Tested after each digit, so n never grows far past limit and cannot overflow on a long
        // run of digits: with limit 256, "2560" is refused at its last digit.
        if (n > limit) return false;
        ++i;
    }
    if (i == *p || n == 0) return false;
    *p = i;
    *out = n;
    return true;
}

bool at(std::string_view text, std::size_t p, char c) {
    return p < text.size() && text[p] == c;
}

bool parse_areas(std::string_view text, int sheet_rows, std::vector<CslRange>* areas) {
    if (text.empty()) return false;
    std::size_t p = 0;
    for (;;) {
        CslRange a{};
        long r = 0;
        long c = 0;
        bool has_row = false;
        bool has_col = false;
        if (at(text, p, 'R')) {
            ++p;
            if (!read_number(text, &p, sheet_rows, &r)) return false;
            has_row = true;
            a = CslRange{static_cast<std::int32_t>(r - 1), 0, 1, kColumns};
            if (at(text, p, 'C')) {
                ++p;
                if (!read_number(text, &p, kColumns, &c)) return false;
                has_col = true;
                a.first_column = static_cast<std::int32_t>(c - 1);
                a.columns = 1;
            }
        } else if (at(text, p, 'C')) {
            ++p;
            if (!read_number(text, &p, kColumns, &c)) return false;
            has_col = true;
            a = CslRange{0, static_cast<std::int32_t>(c - 1), kWholeColumnRows, 1};
        } else {
            return false;
        }
        if (at(text, p, ':')) {
            ++p;
            long r2 = 0;
            long c2 = 0;
            // A second corner with a row needs a full first cell, so "R1:R3" is refused.
            // "R2C2:R4C4" gives first row 1, first column 1, 3 rows and 3 columns.
            if (at(text, p, 'R') && has_row && has_col) {
                ++p;
                if (!read_number(text, &p, sheet_rows, &r2) || r2 < r) return false;
                if (!at(text, p, 'C')) return false;
                ++p;
                if (!read_number(text, &p, kColumns, &c2) || c2 < c) return false;
                a.rows = static_cast<std::int32_t>(r2 - r + 1);
                a.columns = static_cast<std::int32_t>(c2 - c + 1);
            } else if (at(text, p, 'C') && has_col) {
                // Whole columns and a single cell both come here: "C2:C4" becomes 3 columns of
                // full height, while "R2C2:C4" keeps its one row.
                ++p;
                if (!read_number(text, &p, kColumns, &c2) || c2 < c) return false;
                a.columns = static_cast<std::int32_t>(c2 - c + 1);
            } else {
                return false;
            }
        }
        areas->push_back(a);
        if (p == text.size()) return true;
        if (!at(text, p, ',')) return false;
        ++p;
        // A comma must be followed by another area, so "R1," is refused.
        if (p == text.size()) return false;
    }
}

}  // namespace

bool parse_r1c1(std::string_view text, int sheet_rows, std::vector<CslRange>* areas) {
    areas->clear();
    if (parse_areas(text, sheet_rows, areas)) return true;
    areas->clear();
    return false;
}

}  // namespace cvn::excel
