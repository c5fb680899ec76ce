// The two callbacks through which the layer sees a sheet: readRange turns
// a range of a named sheet into a cell table, writeRange writes a cell
// table back with the sheet's labels, cell styles, column fitting, the
// change list of preserve-formulas mode and the formulas that mode keeps
// alive. Both work row by row with one host array per row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cvn/status.hpp"
#include "cvnsheet.h"

namespace cvn::excel {

// readRange(sheet, range, &table, labels[4], with formulas, unused): 0;
// -20 when the sheet name gives no sheet id; -13 when memory runs out (the
// table is then freed and null).
std::int32_t read_range(const char* sheet, CslRange* range, CslCellTable* table, char** labels,
                        std::int32_t with_formulas, std::int32_t unused);

// writeRange: 0; -3 for a change count with a null change array; -13 when
// memory runs out.
std::int32_t write_range(const char* sheet, CslRange* range, CslCellTable table, const char* missing_label,
                         const char* noaccess_label, std::int32_t mode, std::int32_t use_styles,
                         std::int32_t adjust_columns, std::int32_t count, CslLayoutInstruction** changes);

// The cell formula reader: when the cell (sheet coordinates, on the sheet
// of that id and name) holds a formula, a zero-filled block of the layer's
// allocator with a value area of area bytes, one byte (the formula's length
// on versions 4 to 7, 0 on 8 and 9), the formula and a zero byte; *length
// is the formula's length + 2, or 0 (and *block null) without a formula.
// 0; 32 when the host fails; -13 when memory runs out.
Status read_cell_formula(std::int32_t sheet_id, const char* sheet, int row, int col, std::size_t area,
                         std::size_t* length, unsigned char** block);

// Frees what the cells of a table own (the blocks of types 1 and 10 to
// 17; style records are not the adapter's) and the table.
void free_cell_table(CslCellTable table, std::uint32_t rows, std::int32_t columns);

// True when formulas go through automation (versions 8 and 9).
bool formulas_by_automation();

}  // namespace cvn::excel
