// Report output into a cell table. Numbers are read with from_chars, which
// does not depend on the process locale; a field that does not read as a
// number gives 0, as the C library's conversion does.
#include "report_parse.hpp"

#include <charconv>
#include <cstring>
#include <string>

namespace cvn::sheet {

namespace {

bool ends_field(char c) {
    return c == '\0' || c == '\t' || c == '\r' || c == '\n';
}
bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A field read as a number: it starts with a digit or "(" and holds no
// letter and no further "-"; one leading minus sign makes it negative, so a
// negative value comes back as a number like any other ("-" alone or before
// a letter stays a text).
bool numeric_field(const char* p) {
    if (*p == '-') ++p;
    if (!is_digit(*p) && *p != '(') return false;
    for (; !ends_field(*p); ++p)
        if (is_letter(*p) || *p == '-') return false;
    return true;
}

double read_number(const char*& p) {
    const bool negative = *p == '-';
    if (negative) ++p;
    std::string digits;
    for (; !ends_field(*p); ++p) {
        if (*p == ')' || *p == ',') continue;
        digits.push_back(*p == '(' ? '-' : *p);
    }
    double v = 0;
    const char* first = digits.data();
    const char* last = first + digits.size();
    if (std::from_chars(first, last, v).ec != std::errc()) v = 0;
    return negative ? -v : v;
}

// The field's text without double quotes as a counted string (at most 255
// bytes); false when it cannot be allocated.
bool read_string(const char*& p, CslCell& cell) {
    char text[256];
    std::size_t n = 0;
    for (; !ends_field(*p); ++p)
        if (*p != '"' && n < 255) text[n++] = *p;
    text[n] = '\0';
    if (n == 8 && std::memcmp(text, "#Missing", 8) == 0) {
        cell.type = CSL_CELL_MISSING;
        return true;
    }
    void* block = nullptr;
    if (CSLAlloc(static_cast<std::int32_t>(n + 2), &block) != 0 || block == nullptr) {
        cell.type = CSL_CELL_EMPTY_STRING;
        return false;
    }
    auto* c = static_cast<unsigned char*>(block);
    c[0] = static_cast<unsigned char>(n);
    std::memcpy(c + 1, text, n + 1);
    cell.type = CSL_CELL_STRING;
    cell.value.counted = c;
    return true;
}

// One row end: CR, LF, or the pair CR LF.
void take_line_end(const char*& p) {
    if (*p == '\r') {
        ++p;
        if (*p == '\n') ++p;
    } else if (*p == '\n') {
        ++p;
    }
}

}  // namespace

TextShape measure_report_text(const char* text) {
    TextShape shape;
    if (text == nullptr) return shape;
    std::int32_t fields = 1;
    const char* line = text;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\t') {
            ++fields;
        } else if (*p == '\n') {
            ++shape.lines;
            if (fields > shape.fields) shape.fields = fields;
            fields = 1;
            line = p + 1;
        }
    }
    // A last line without its line feed is no row, but its fields count.
    if (*line != '\0' && fields > shape.fields) shape.fields = fields;
    return shape;
}

Status parse_report_text(const char* text, std::int32_t rows, std::int32_t columns, CslCellTable* table) {
    if (table == nullptr) return CSL_BAD_ITEM;
    *table = nullptr;
    if (rows <= 0 || columns <= 0) return 0;
    CslCellTable t = nullptr;
    if (CSLAlloc2Dim(static_cast<std::uint32_t>(rows), columns, &t) != 0) return CSL_NO_MEMORY;
    *table = t;
    const char* p = text != nullptr ? text : "";
    for (std::int32_t r = 0; r < rows; ++r) {
        for (std::int32_t c = 0; c < columns; ++c) {
            CslCell& cell = t[r][c];
            const bool last = c + 1 == columns;
            if (*p == '\0' || *p == '\t') {
                cell.type = CSL_CELL_EMPTY_STRING;
                if (*p == '\t') ++p;
            } else if (*p == '\r' || *p == '\n') {
                cell.type = CSL_CELL_EMPTY_STRING;
            } else if (numeric_field(p)) {
                cell.type = CSL_CELL_NUMBER;
                cell.value.number = read_number(p);
                if (*p == '\t') ++p;
            } else {
                if (!read_string(p, cell)) return CSL_NO_MEMORY;
                if (*p == '\t') ++p;
            }
            if (last) {
                // Fields beyond the table's columns are not read into the
                // next row: the rest of the line goes.
                while (*p != '\0' && *p != '\r' && *p != '\n') ++p;
                take_line_end(p);
            }
        }
    }
    return 0;
}

}  // namespace cvn::sheet
