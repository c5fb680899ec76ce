// The adapter callbacks that handle sheets, workbooks, the selection and
// the host's screen, status bar and user break, the pivot drag's feedback
// and the add-in hooks' menu commands. Results: 0 or the host's return
// code unless a callback says otherwise.
#pragma once

#include <cstdint>

#include "cvnsheet.h"

namespace cvn::excel {

// The member group under a pivot drag's start as the pivot tip's text:
// 0, or -1 (after cslPivotEnd) when there is no text to show. The range's
// row count is cut to 1000 in the caller's record.
std::int32_t show_pivot_feedback(const char* sheet, CslRange* range, CslRange* start,
                                 const char* missing_label, const char* noaccess_label);

std::int32_t insert_cells(std::int32_t direction, CslRange* range);
std::int32_t select_range(CslRange* range);
// Flags: 0x200 alerts off, 0x400 copy the source sheet (0x2000 everything,
// else formats), 0x4000 a new workbook. A file name (null: none) is a
// placeholder character of any value, then the name: the new sheet's
// workbook is saved under the name, and a failed save is the result.
std::int32_t new_sheet(const char* file_name, const char* source_sheet, std::int32_t flags);
std::int32_t save_or_close_workbook(const char* name, std::int32_t close);
// 0 (an empty name gives an empty text), -21 without an active sheet.
std::int32_t get_active_sheet_name(char* buffer, std::int32_t size);
std::int32_t clear_sheet(const char* sheet);
std::int32_t get_selection(const char* sheet, CslRange* range, std::int32_t current);
std::int32_t check_user_break(const char* sheet, std::int32_t* pressed);
std::int32_t set_status_text(const char* text);
std::int32_t set_screen_updating(std::int32_t on, std::int32_t* previous);
std::int32_t move_sheet(const char* sheet, const char* other_sheet, std::int32_t after,
                        std::int32_t position);
std::int32_t rename_sheet(const char* old_name, const char* new_name);
std::int32_t print_sheet(const char* sheet);
std::int32_t set_page_header_footer(const char* header, const char* footer);

// The hook commands: announce (install flag set) or withdraw one hook's
// procedure and menu item; -10 for a known procedure when check is set, -13
// for anything thrown (nothing of the host is changed then by an announce).
std::int32_t install_addin_function(CslHookRecord* hook, std::int32_t check);
// Runs the menu item of a hook command's slot; 0, or -13 for anything thrown.
std::int32_t run_addin_command(std::int32_t slot);

}  // namespace cvn::excel
