// Drill-through reports into a sheet: the report's cells fetched through
// the drill-through library of the neighbour services (a header row of
// column names, then the report's rows) and written to a new sheet.
// Exported (C++ names) for the layer's tests.
#pragma once

#include <cstdint>

#include "cvn/status.hpp"
#include "cvnsheet.h"

namespace cvn::sheet {

#pragma pack(push, 1)
// One column of a report, 168 bytes, as the library hands it over: one
// per displayed column, in display order.
struct DrillColumn {
    std::int32_t display_order;  // from 1
    char table[81];
    char column[81];
    std::uint16_t kind;  // 8 number, 10 text, 11 other
};
// One cell of a report, 264 bytes.
struct DrillReportCell {
    std::int32_t row;     // from 1 within each block the library hands out
    std::int32_t column;  // from 0
    char text[256];
};
#pragma pack(pop)
static_assert(sizeof(DrillColumn) == 168, "drill-through column record is 168 bytes");
static_assert(sizeof(DrillReportCell) == 264, "drill-through cell is 264 bytes");

// Runs the report of a drill-through link through the library: one header
// cell per column (row 0, its display order, the column name), then one
// cell per report cell under its column's header (column + 1, the display
// order) and below the rows of the blocks before it, kind 8 when its column
// is a number column. *cells is a new
// array from CSLAlloc (NULL with 0 cells) the caller frees with CSLFree.
// 0; -9 when the count, the strings or the connection string is missing
// (the library is not opened); the library's code when it cannot start or
// open; 4 when it fails after opening; -13 out of memory.
[[nodiscard]] CVNSHEET_EXPORT Status fetch_drill_cells(std::int32_t count, char** strings,
                                                       const char* connection, std::int32_t* cell_count,
                                                       CslDrillCell** cells);

}  // namespace cvn::sheet
