// The tab-delimited text a report or the free-form query answers, read into
// a cell table: one field per cell, rows ended by a line feed, a carriage
// return or the pair of both. The text comes from outside: nothing is read
// past its NUL.
#pragma once

#include <cstdint>

#include "cvn/status.hpp"
#include "cvnsheet.h"

namespace cvn::sheet {

// Lines (each line feed ends one; a CR LF pair counts once) and the largest
// number of tab-separated fields in a line.
struct TextShape {
    std::int32_t lines = 0;
    std::int32_t fields = 0;
};
CVNSHEET_EXPORT TextShape measure_report_text(const char* text);

// A new table of rows x columns with the text's fields: empty strings,
// numbers ("(" read as "-", ")" and "," dropped; read in the "C" locale),
// strings (double quotes dropped) and "#Missing" as missing cells. 0, or
// -13 when the table or a string cannot be allocated (the cell then holds
// an empty string and the table is handed out as far as it got).
[[nodiscard]] CVNSHEET_EXPORT Status parse_report_text(const char* text, std::int32_t rows,
                                                       std::int32_t columns, CslCellTable* table);

}  // namespace cvn::sheet
