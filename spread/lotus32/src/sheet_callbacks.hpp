// The layer's two sheet callbacks: readRange reads a range row by row into
// a new cell table, writeRange writes a cell table into a range (with the
// preserve-formulas operations and styles) inside the write bracket.
#pragma once

#include <cstdint>

#include "cvnsheet_records.h"

namespace cvn::lotus32 {

std::int32_t read_range(const char* sheet, CslRange* range, CslCellTable* table, char** labels,
                        std::int32_t with_formulas, std::int32_t flag);
std::int32_t write_range(const char* sheet, CslRange* range, CslCellTable table, const char* missing_label,
                         const char* noaccess_label, std::int32_t mode, std::int32_t use_styles,
                         std::int32_t second_option, std::int32_t count, CslLayoutInstruction** operations);

// The longest formula text a cell block carries.
inline constexpr std::size_t kMaxFormula = 65534;

}  // namespace cvn::lotus32
