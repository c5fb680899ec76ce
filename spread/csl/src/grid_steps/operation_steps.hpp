// The steps every operation on a sheet's grid shares (the grid operations,
// the drill and linked objects, the reports and the cell functions): the
// opening of an operation's export, the sheet's labels as readRange takes
// them, the RedizAroz copy, the progress and wait cursors and the message
// levels the operations show their texts at.
#pragma once

#include <cstdint>
#include <cstring>

#include "cvnsheet.h"
#include "layer_state.hpp"
#include "messages.hpp"
#include "sheets.hpp"

namespace cvn::sheet {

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

// A range of no rows and no columns with operation flag 0x10 (a script that
// named no range) stands for the sheet's whole used range: the adapter
// gives it (getSelection, selector 0) and it replaces `range`. Any other
// range stays as it is. 0, or the adapter's failure.
[[nodiscard]] Status take_used_range(const CslInstance& instance, const char* sheet_name, std::uint32_t flags,
                                     CslRange& range);

// The opening every grid operation's export shares: an operation scope for
// the whole call, the prologue with auto-connect, and the range checked and
// resolved (take_used_range); then body(instance, sheet, range) runs and
// its status is returned.
template <class Body>
[[nodiscard]] Status with_grid_sheet(std::uint16_t number, const char* sheet_name, const CslRange* range,
                                     std::uint32_t flags, Body&& body) {
    OperationScope operation;
    CslInstance* inst = nullptr;
    CslSheetConnection* s = nullptr;
    Status rc = prologue(number, sheet_name, true, false, &inst, &s, flags);
    if (!rc.ok()) return rc;
    if (range == nullptr) return CSL_BAD_ITEM;
    CslRange taken = *range;
    rc = take_used_range(*inst, sheet_name, flags, taken);
    if (!rc.ok()) return rc;
    return body(*inst, *s, taken);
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
inline constexpr std::int16_t kLevelWarning = 3;
inline constexpr std::int16_t kLevelError = 4;

}  // namespace cvn::sheet
