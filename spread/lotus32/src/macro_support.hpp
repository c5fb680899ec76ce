// The macro functions that 1-2-3 scripts call: the shared pieces of their
// bodies (the layer's ordinals, the range flag, the selection record, the
// copy into a caller's text buffer) and the bodies that read results back
// into 1-2-3 cells and caller buffers. Each body runs on the started
// add-in object after its application reference was set from the script's
// argument.
#pragma once

#include <cstdint>
#include <string_view>

#include "addin.hpp"
#include "cvn/lotus/engine.h"
#include "cvnsheet_records.h"
#include "layer.hpp"

namespace cvn::lotus32 {

// Layer ordinals of the macro functions.
enum MacroOrdinal : std::uint16_t {
    kMacroRetrieve = 3,
    kMacroUpdate = 4,
    kMacroZoomIn = 5,
    kMacroZoomOut = 6,
    kMacroKeepOnly = 7,
    kMacroUnlock = 10,
    kMacroConnect = 11,
    kMacroDisconnect = 12,
    kMacroRedizAroz = 14,
    kMacroCalculate = 16,
    kMacroPivot = 23,
    kMacroCurrency = 27,
    kMacroGetSheetOption = 35,
    kMacroGetGlobalOption = 36,
    kMacroGetCurrency = 37,
    kMacroSetGlobalOptions = 38,
    kMacroSetSheetOptions = 39,
    kMacroCell = 40,
    kMacroDataPoint = 50,
    kMacroMemberInfo = 51,
    kMacroCancelCalc = 62,
    kMacroSetStyle = 84,
    kMacroGetStyle = 85,
    kMacroRemoveOnly = 86,
    kMacroCascadeEx = 95,
};

// Operation flags: called from a script (no dialogs); the range flags.
inline constexpr std::uint32_t kFromScript = 0x1000;
inline constexpr std::uint32_t kRangeGiven = 0x8;
inline constexpr std::uint32_t kWholeUsedRange = 0x10;

// Answers of the option functions.
inline constexpr std::int32_t kOptionConflict = -38;
inline constexpr std::int32_t kUnknownItem = -15;

// The range record of a script's range (a null range is all zeros).
CslRange range_record(const LsxRange* range);
// 0x8 when the range has rows or columns, 0x10 when both are 0.
std::uint32_t range_flag(const CslRange& range);

// The range a script's call works on and its range flag: the script's
// range with 0x8, or, when it names no rows and no columns, the used range
// from A1 of the named sheet (the active document's when the text names no
// workbook) with 0x10, whatever the user has selected. The layer is handed
// the used range itself: asked for it, the adapter's getSelection answers
// with a selected block of two rows and two columns or more, and an
// operation that named no range must neither work on such a block nor
// write past it. 0, or why the sheet or its used range was not found.
Status script_range(AddinObject& o, const char* sheet, const LsxRange* range, CslRange& record,
                    std::uint32_t& flag);

// The 48-byte selection record from CSLAlloc handed to the layer: the
// script's ranges, then zeros; freed when it ends.
class SelectionBlock {
public:
    // 0, or CSLAlloc's code.
    Status make(const LsxRange* first, const LsxRange* second = nullptr);
    const CslRange* get() const { return ranges_.get(); }

private:
    LayerBlock<CslRange> ranges_;
};

// Copies text into a caller's buffer of size bytes: at most limit bytes and
// size - 1, never ending inside a UTF-8 character, then a NUL. A null
// buffer or a size of 0 or less writes nothing.
void copy_out(std::string_view text, char* out, std::int32_t size, std::size_t limit = 0xFFFFFFFFu);
// The NUL-terminated text of a buffer the layer wrote, read no further
// than capacity bytes.
std::string_view buffer_text(const char* buffer, std::size_t capacity);

// ---- bodies ----

Status macro_cell(AddinObject& o, const char* sheet, char* text, std::int16_t* kind, std::int16_t size,
                  const LsxMemberNames* names);
Status macro_member_info(AddinObject& o, const char* sheet, const char* member, std::int16_t action,
                         std::int16_t aliases, const LsxRange* destination);
Status macro_data_point(AddinObject& o, const char* sheet, const LsxRange* cell, const LsxRange* range,
                        std::int16_t aliases, const LsxRange* destination);
Status macro_set_sheet_options(AddinObject& o, const char* sheet, const char* missing_label,
                               const char* alias_table, const std::int16_t* options);
Status macro_set_sheet_opt(AddinObject& o, const char* sheet, std::int16_t item, const char* text,
                           std::int16_t number);
Status macro_set_global_options(AddinObject& o, const std::int16_t (&values)[11]);
Status macro_set_global_option(AddinObject& o, std::int16_t item, std::int16_t value);

}  // namespace cvn::lotus32
