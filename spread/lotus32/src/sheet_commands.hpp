// The layer's sheet callbacks beside reading and writing ranges: inserting
// cells, selecting, new sheets and workbooks, saving and closing, the
// active sheet's name, clearing, the selection, moving to and renaming a
// sheet, and printing. Each answers 1 and makes no 1-2-3 call while the
// add-in object's application reference is invalid.
#pragma once

#include <cstdint>

#include "cvnsheet_records.h"

namespace cvn::lotus32 {

// newSheet flags.
inline constexpr std::int32_t kNewWorkbook = 0x4000;
inline constexpr std::int32_t kNoAlertFlag = 0x200;
inline constexpr std::int32_t kCopySource = 0x400;

std::int32_t insert_cells(std::int32_t direction, CslRange* range);
std::int32_t select_range(CslRange* range);
std::int32_t new_sheet(const char* file_name, const char* source, std::int32_t flags);
std::int32_t save_or_close(const char* sheet, std::int32_t close);
std::int32_t active_sheet_name(char* buffer, std::int32_t size);
std::int32_t clear_sheet(const char* sheet);
std::int32_t get_selection(const char* sheet, CslRange* range, std::int32_t current);
std::int32_t move_sheet(const char* sheet, const char* other, std::int32_t after, std::int32_t position);
std::int32_t rename_sheet_callback(const char* old_name, const char* new_name);
std::int32_t print_sheet(const char* sheet);

}  // namespace cvn::lotus32
