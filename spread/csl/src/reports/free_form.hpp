// Free-form sheets: the sheet's cells written as tab-separated text (member
// names quoted, report commands typed into the sheet as they stand) for the
// free-form query of the neighbour services, whose tab-delimited answer is
// parsed and written like any other answer.
#pragma once

#include <cstdint>
#include <string>

#include "cvn/status.hpp"
#include "cvnsheet.h"

namespace cvn::sheet {

// Free-form operation codes.
enum FreeFormCode : std::uint16_t {
    kFreeRetrieve = 1,
    kFreeZoomIn = 2,
    kFreeZoomAcross = 3,
    kFreeKeepOnly = 4,
    kFreeRemoveOnly = 5,
    kFreeSend = 6,
    kFreePivot = 7,
    kFreeRetrieveLock = 8,
    kFreeLockOnly = 9,
    kFreeZoomOut = 10,
};

// The sheet text of a cell table: a buffer from CSLHAlloc (4096 bytes at
// first, grown by 4096) that the caller frees with CSLHFree. The range's
// first row becomes 0 when a line of tabs stands for the rows above it.
// `first_data` receives the first data cell (1 x 1; zeros when none).
// 0, -7 for a cell that cannot be written (no access, unset), -13.
[[nodiscard]] CVNSHEET_EXPORT Status tokenize_sheet(char** text, CslCellTable table, CslRange& range,
                                                    CslRange& first_data, bool send, bool template_retrieve,
                                                    bool range_given);

// The remove-only member array of the selection: the member names selected
// and, for a selected data cell, the member cells above the first data row
// and left of the first data column; each name once, leading blanks and
// tabs removed. Names and array from CSLAlloc. 0 or -13 (nothing left).
[[nodiscard]] CVNSHEET_EXPORT Status remove_only_members(const CslRange& selection, CslCellTable table,
                                                         const CslRange& range, const CslRange& first_data,
                                                         char*** members, std::int32_t* count);
CVNSHEET_EXPORT void free_members(char** members, std::int32_t count);

// The hand-off: tokenizes, frees the table read unless it is the sheet's
// RedizAroz copy, runs the free-form query and writes its answer. 0 or an
// error, shown as message 29 or 30.
[[nodiscard]] Status free_form_handoff(CslInstance& instance, CslSheetConnection& sheet,
                                       const char* sheet_name, const CslRange& range,
                                       const CslRange* selection, CslCellTable table, bool table_is_copy,
                                       const char* condition, std::uint16_t code, std::uint32_t flags);

}  // namespace cvn::sheet
