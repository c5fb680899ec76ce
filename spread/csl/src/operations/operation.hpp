// The skeleton every grid operation of a sheet shares (retrieve, send and
// the navigation operations): read the range, keep the RedizAroz copy,
// hand a free-form sheet to the free-form query, or build the table
// request, send it, receive the answer, decode it and write it back. Also
// the services around it: the RedizAroz copy, the progress and wait
// cursors.
#pragma once

#include <cstdint>
#include <cstring>

#include "cvnsheet.h"
#include "layer_state.hpp"
#include "messages.hpp"
#include "sheets.hpp"

namespace cvn::sheet {

// What decides the preserve-formulas form of a request and its answer.
enum class PreserveRule : std::uint8_t {
    None,      // plain answer, mode 0
    Retrieve,  // 0x2000 and mode 1 when preserve formulas is on and the range holds data
    Given,     // the option bits and mode of the GridOperation
};

// The sheet's four labels (missing, previous missing, no access, previous
// no access) as readRange takes them: copies it may write into.
struct ReadLabels {
    explicit ReadLabels(const CslSheetOptions& o) {
        std::memcpy(text[0], o.missing_label, 49);
        std::memcpy(text[1], o.prev_missing_label, 49);
        std::memcpy(text[2], o.noaccess_label, 49);
        std::memcpy(text[3], o.prev_noaccess_label, 49);
        for (int i = 0; i < 4; ++i) list[i] = text[i];
    }
    ReadLabels(const ReadLabels&) = delete;
    ReadLabels& operator=(const ReadLabels&) = delete;
    char text[4][49];
    char* list[4];
};

// One operation on the grid of a sheet.
struct GridOperation {
    std::uint16_t cancel_text = 0;        // status text of a user break
    std::uint16_t command = 0;            // record 3
    std::uint16_t command_options = 0;    // before the common attribute step
    const CslRange* selection = nullptr;  // range list record when set
    std::uint16_t free_form_code = 0;
    const char* condition = nullptr;  // the caller's text, borrowed for the call
    bool always_free_form = false;    // the conditional operations
    bool keep_copy = true;            // RedizAroz copy of the range read
    bool send = false;                // readRange without formulas, answer not decoded, message 19
    bool skip_first_break = false;    // the caller has made the first break check
    PreserveRule preserve = PreserveRule::None;
    std::uint16_t preserve_bits = 0;  // Given: sent with the command options
    std::int32_t preserve_mode = 0;   // Given: 1 or 3
};

// Runs the operation on a sheet whose prologue has succeeded. 0, -9, a
// layer status or the client API's message number.
[[nodiscard]] Status run_grid_operation(CslInstance& instance, CslSheetConnection& sheet,
                                        const char* sheet_name, const CslRange& range,
                                        const GridOperation& op, std::uint32_t flags);

// The opening every grid operation's export shares: an operation scope for
// the whole call, the prologue with auto-connect, and the range checked; then
// body(instance, sheet) runs and its status is returned.
template <class Body>
[[nodiscard]] Status with_grid_sheet(std::uint16_t number, const char* sheet_name, const CslRange* range,
                                     std::uint32_t flags, Body&& body) {
    OperationScope operation;
    CslInstance* inst = nullptr;
    CslSheetConnection* s = nullptr;
    const Status rc = prologue(number, sheet_name, true, false, &inst, &s, flags);
    if (!rc.ok()) return rc;
    if (range == nullptr) return CSL_BAD_ITEM;
    return body(*inst, *s);
}

// Frees the sheet's RedizAroz copy and, with the RedizAroz option on and a
// user interface, makes the table the new copy (the sheet owns it then).
// True when the sheet now has a copy.
CVNSHEET_EXPORT bool keep_redizaroz_copy(const CslInstance& instance, CslSheetConnection& sheet,
                                         CslCellTable table, const CslRange& range, bool redizaroz,
                                         std::uint32_t range_given);

// Stage 1 (before the request is built), 2 (before it is sent) or 3 (before
// the answer is read): the stage's cursor in interactive mode.
void progress_cursor(const CslInstance& instance, int stage);
// The wait cursor in interactive mode; returns the cursor it replaced.
Cursor wait_cursor_on(const CslInstance& instance);
void restore_cursor(const CslInstance& instance, Cursor previous);
// The cursor shown now (the layer's own cursor state).
CVNSHEET_EXPORT Cursor shown_cursor();

// True when every cell of the table is an empty string or formula only.
bool range_is_blank(CslCellTable table, const CslRange& range);

// Message levels the operations show their texts at.
inline constexpr std::int16_t kLevelInfo = 2;
inline constexpr std::int16_t kLevelError = 4;

}  // namespace cvn::sheet
