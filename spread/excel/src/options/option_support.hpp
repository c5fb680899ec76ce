// Helpers the option, style and list macro functions share: the add-in's
// range messages, whole-number arguments, and the writing of a layer's name
// list down a column of the worksheet.
#pragma once

#include <cstdint>

#include "arg_read.hpp"
#include "cvn/excel/xlcall.h"
#include "cvn/status.hpp"
#include "option_items.hpp"

namespace cvn::excel {

// The layer's calls for options, cell styles and member lists, as the
// macro functions and the VBA exports make them.
using GetGlobalFn = std::int32_t(std::uint16_t, std::uint16_t, void*);
using SetGlobalFn = std::int32_t(std::uint16_t, const CslGlobalOptionsChange*);
using GetSheetFn = std::int32_t(std::uint16_t, const char*, std::uint16_t, void*, std::int32_t);
using SetSheetFn = std::int32_t(std::uint16_t, const char*, const CslSheetOptionsChange*, std::int32_t);
using MemberInfoFn = std::int32_t(std::uint16_t, const char*, const char*, std::int32_t, std::uint16_t,
                                  std::int32_t*, unsigned char***);
using DataPointFn = std::int32_t(std::uint16_t, const char*, std::int32_t, const CslRange*, const CslRange*,
                                 std::uint16_t*, unsigned char***);
using GetStyleFn = std::int32_t(std::uint16_t, const char*, std::uint16_t, const char*, std::int32_t, void*,
                                std::uint32_t);
using SetStyleFn = std::int32_t(std::uint16_t, const char*, std::uint16_t, const char*, std::uint16_t,
                                const char*, std::int32_t, std::int32_t, std::uint32_t);

// The add-in's own failure codes of these functions.
inline constexpr int kArgumentLeftOut = -2;      // a required argument left out
inline constexpr int kArgumentRefused = -15;     // an argument refused
inline constexpr int kCombinationRefused = -38;  // an option combination refused

// Message 622 (or another text of the same form) naming the argument by its
// message name, with the bounds; shown through the layer at level 4.
void show_out_of_range(std::uint16_t name_id, int low, int high, std::uint16_t format_id = 622);
// A message of the add-in's table as it stands, through the layer at level 4.
void show_message(std::uint16_t id);

// A whole number: the argument truncated toward zero. Taken, defaulted when
// left out (out = def; with missing_given taken), or the reader's failure. A value beyond 16 bits becomes
// kBeyondRange, which no range of these functions takes.
inline constexpr int kBeyondRange = -32769;
ArgRead whole_arg(const XlValue* v, int def, bool missing_given, int name_id, int* out);

// Whether a reference names exactly one cell; its 0-based row and column.
bool one_cell(const XlValue& ref, int* row, int* column);

// Writes counted names one a cell down from (row, column) of the sheet the
// reference names (its own sheet, or the active sheet for an active-sheet
// reference), never on the row limit's last row. A failing write is passed
// over.
void write_names_down(const XlValue& destination, int row, int column, unsigned char* const* names,
                      std::int32_t count);
// The layer's option calls with one change record, the macro flag given:
// the layer's status.
std::int32_t set_global(const GlobalChange& change);
std::int32_t set_sheet(const char* sheet, const SheetChange& change);
// A Boolean sheet option of the sheet as the layer has it now; the layer's
// status.
Status sheet_flag(const char* sheet, int item, bool* on);
// The refusal rule of an item: 0 when the change may go on, the layer's
// status when a read fails, or -38 after the rule's message.
Status refusal_check(const char* sheet, const SheetOptionItem& s);
// The holder a sheet change record takes for one item, by its kind: the
// 16-bit word for a level or number, the text, else the 32-bit flag.
inline const void* holder_of(const SheetOptionItem& s, const std::int16_t& word, const std::int32_t& flag,
                             const char* text) {
    switch (s.kind) {
        case OptionKind::Level:
        case OptionKind::Number:
            return &word;
        case OptionKind::Text:
            return text;
        default:
            return &flag;
    }
}

// Frees every name of a layer's name list and the list.
void free_names(unsigned char** names, std::int32_t count);

}  // namespace cvn::excel
