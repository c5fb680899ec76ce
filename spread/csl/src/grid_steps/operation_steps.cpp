// The steps the operations on a sheet's grid share: the RedizAroz copy, the
// cursors and the blank-range test.
#include "operation_steps.hpp"

#include <atomic>

namespace cvn::sheet {

namespace {

// Keeps one cursor state for the whole process, shared by every instance, beside steps that work
// on a sheet's undo copy, its used range and its cells. The cursor functions change this state
// only in interactive mode; wait_cursor_on returns the value that restore_cursor later puts back.
std::atomic<Cursor> g_cursor{Cursor::None};

}  // namespace

bool keep_redizaroz_copy(const CslInstance& inst, CslSheetConnection& s, CslCellTable table,
                         const CslRange& range, bool redizaroz, std::uint32_t range_given) {
    // The old copy goes first, even when no new one is kept; on false the table stays with the
    // caller.
    free_undo_copy(s, 0);
    if (inst.adapterMode != CSL_MODE_INTERACTIVE || !redizaroz || table == nullptr) return false;
    s.undo = table;
    s.undo_range = range;
    s.undo_range_given = (range_given & CSL_OP_RANGE_GIVEN) != 0 ? 1 : 0;
    return true;
}

Status take_used_range(const CslInstance& inst, const char* sheet_name, std::uint32_t flags,
                       CslRange& range) {
    // Both sizes must be zero: 0 rows by 5 columns stays as given.
    if ((flags & CSL_OP_USED_RANGE) == 0 || range.rows != 0 || range.columns != 0) return 0;
    const CslGetSelectionFn used_range = inst.callbacks.getSelection;
    if (used_range == nullptr) return CSL_DIALOG_FAILED;
    CslRange used{};
    // Read into a local, so a failure leaves range untouched.
    const Status rc = used_range(sheet_name, &used, 0);
    if (!rc.ok()) return rc;
    range = used;
    return 0;
}

void progress_cursor(const CslInstance& inst, int stage) {
    if (inst.adapterMode != CSL_MODE_INTERACTIVE) return;
    const GlobalState* g = global_state();
    if (g == nullptr) return;
    // The state's cursors: before the request, after the answer, the server.
    switch (stage) {
        case 1:
            g_cursor = g->cursors[0];
            break;
        case 2:
            // Stages and indexes cross here: stage 2 takes the server's cursor at index 2, stage 3
            // the one at index 1.
            g_cursor = g->cursors[2];
            break;
        case 3:
            g_cursor = g->cursors[1];
            break;
        default:
            break;
    }
}

Cursor wait_cursor_on(const CslInstance& inst) {
    if (inst.adapterMode != CSL_MODE_INTERACTIVE) return Cursor::None;
    return g_cursor.exchange(Cursor::Wait);
}

void restore_cursor(const CslInstance& inst, Cursor previous) {
    if (inst.adapterMode != CSL_MODE_INTERACTIVE) return;
    g_cursor = previous;
}

Cursor shown_cursor() {
    return g_cursor.load();
}

bool range_is_blank(CslCellTable table, const CslRange& range) {
    if (table == nullptr) return true;
    for (std::int32_t r = 0; r < range.rows; ++r) {
        // A row without cells counts as blank, as does a range of no rows.
        if (table[r] == nullptr) continue;
        for (std::int32_t c = 0; c < range.columns; ++c) {
            const std::uint16_t t = table[r][c].type;
            if (t != CSL_CELL_EMPTY_STRING && t != CSL_CELL_F_ONLY) return false;
        }
    }
    return true;
}

}  // namespace cvn::sheet
