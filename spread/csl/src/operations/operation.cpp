// The grid operation skeleton and its services.
#include "operation.hpp"

#include <atomic>
#include <cstring>

#include "free_form.hpp"
#include "messages.hpp"
#include "sheets.hpp"
#include "table_answer.hpp"
#include "table_request.hpp"

namespace cvn::sheet {

namespace {

std::atomic<Cursor> g_cursor{Cursor::None};

constexpr std::uint16_t kStrLocked = 18;
constexpr std::uint16_t kStrUpdated = 19;

bool redizaroz_on() {
    const GlobalState* g = global_state();
    return g != nullptr && g->options.redizaroz != 0;
}

void forget_copy(CslSheetConnection& s) {
    s.undo = nullptr;
    std::memset(&s.undo_range, 0, sizeof s.undo_range);
    s.undo_range_given = 0;
}

// What one run holds; everything is freed at the end, in reverse order.
struct Held {
    CslInstance& inst;
    CslCellTable table = nullptr;  // the table read, while this run owns it
    CslRange range{};
    AnswerBlock answer;
    CslLayoutInstruction** instructions = nullptr;
    std::uint16_t count = 0;
    ~Held() {
        free_instructions(instructions, count);
        if (answer.bytes != nullptr) (void)CSLHFree(answer.bytes);
        if (table != nullptr)
            (void)CSLFreeSSInfo(table, &range, inst.adapterMode == CSL_MODE_NO_UI ? CSL_OP_QUIET : 0);
        discard_request(inst);
        rearm_unknown_members();
    }
};

}  // namespace

bool keep_redizaroz_copy(const CslInstance& inst, CslSheetConnection& s, CslCellTable table,
                         const CslRange& range, bool redizaroz, std::uint32_t range_given) {
    if (s.undo != nullptr) (void)CSLFreeSSInfo(s.undo, &s.undo_range, 0);
    forget_copy(s);
    if (inst.adapterMode != CSL_MODE_INTERACTIVE || !redizaroz || table == nullptr) return false;
    s.undo = table;
    s.undo_range = range;
    s.undo_range_given = (range_given & CSL_OP_RANGE_GIVEN) != 0 ? 1 : 0;
    return true;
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
        if (table[r] == nullptr) continue;
        for (std::int32_t c = 0; c < range.columns; ++c) {
            const std::uint16_t t = table[r][c].type;
            if (t != CSL_CELL_EMPTY_STRING && t != CSL_CELL_F_ONLY) return false;
        }
    }
    return true;
}

std::int32_t run_grid_operation(CslInstance& inst, CslSheetConnection& s, const char* sheet_name,
                                const CslRange& range, const GridOperation& op, std::uint32_t flags) {
    Held held{inst, nullptr, range, {}, nullptr, 0};
    const CslCallbacks& cb = inst.callbacks;
    const bool redizaroz = redizaroz_on();
    const CslSheetOptions& o = s.options;

    if (!op.skip_first_break && user_break(inst, sheet_name, op.cancel_text, flags)) return CSL_USER_BREAK;
    progress_cursor(inst, 1);
    if (cb.readRange == nullptr) return CSL_DIALOG_FAILED;
    {
        ReadLabels labels(o);
        CslRange read = range;
        const std::int32_t rc =
            cb.readRange(sheet_name, &read, &held.table, labels.list, op.send ? 0 : (redizaroz ? 1 : 0), 1);
        if (rc != 0) {
            held.table = nullptr;
            return rc;
        }
    }
    if (user_break(inst, sheet_name, op.cancel_text, flags)) return CSL_USER_BREAK;
    bool is_copy = false;
    if (op.keep_copy) is_copy = keep_redizaroz_copy(inst, s, held.table, range, redizaroz, flags);

    if (op.always_free_form || o.free_form != 0) {
        CslCellTable t = held.table;
        held.table = nullptr;  // the hand-off frees it unless it is the copy
        return free_form_handoff(inst, s, sheet_name, range, op.selection, t, is_copy, op.condition,
                                 op.free_form_code, flags);
    }
    if (is_copy) held.table = nullptr;  // the sheet owns it now
    CslCellTable cells = is_copy ? s.undo : held.table;

    // The request: header, command, range list, settings, the cells.
    std::uint16_t options = op.command_options;
    bool preserve_answer = false;
    std::int32_t mode = 0;
    if (op.preserve == PreserveRule::Retrieve && o.preserve_retrieve != 0 && !range_is_blank(cells, range)) {
        options |= 0x2000;
        preserve_answer = true;
        mode = 1;
    } else if (op.preserve == PreserveRule::Given && op.preserve_bits != 0) {
        options |= op.preserve_bits;
        preserve_answer = true;
        mode = op.preserve_mode;
    }
    options = common_attributes(inst, s, options);
    std::int32_t rc = begin_request(inst, range, inst.maxRows, inst.maxColumns);
    if (rc == 0) rc = add_command(inst, op.command, options);
    if (rc == 0 && op.selection != nullptr) rc = add_ranges(inst, op.selection);
    if (rc == 0) rc = add_sheet_settings(inst, o);
    if (rc != 0) return rc;
    if (user_break(inst, sheet_name, op.cancel_text, flags)) {
        if (is_copy) {
            // The table goes at the end; the sheet keeps no copy of it.
            held.table = s.undo;
            forget_copy(s);
        }
        return CSL_USER_BREAK;
    }
    rc = encode_cells(inst, range, cells);
    if (held.table != nullptr) {
        (void)CSLFreeSSInfo(held.table, &range, inst.adapterMode == CSL_MODE_NO_UI ? CSL_OP_QUIET : 0);
        held.table = nullptr;
    }
    if (rc != 0) return rc;

    if (user_break(inst, sheet_name, op.cancel_text, flags)) return CSL_USER_BREAK;
    progress_cursor(inst, 2);
    rc = send_request(inst, s);
    if (rc != 0) return rc;
    progress_cursor(inst, 3);
    rc = receive_answer(s, AnswerRoad::Table, held.answer);
    if (rc != 0) return rc;
    if (user_break(inst, sheet_name, op.cancel_text, flags)) return CSL_USER_BREAK;

    if (op.send) {
        show_layer_text(&inst, kStrUpdated, kLevelInfo);
        return 0;
    }
    if (op.command == CSL_CMD_LOCK) {
        show_layer_text(&inst, kStrLocked, kLevelInfo);
        return 0;
    }
    AnswerReader reader;
    CslRange answer_range{};
    rc = start_answer(held.answer.bytes, held.answer.length, inst.maxRows, inst.maxColumns, reader,
                      answer_range);
    if (rc != 0) return rc;
    if (preserve_answer) {
        std::uint16_t echoed = 0;
        rc = read_layout_instructions(reader, &echoed, &held.count, &held.instructions);
        if (rc != 0) return rc;
    }
    CslCellTable decoded = nullptr;
    rc = decode_answer(inst, s, reader, answer_range, &decoded, op.cancel_text, flags);
    if (rc != 0 && rc != 1) return rc;
    return write_answer(inst, sheet_name, s, range, answer_range, decoded, mode, held.count,
                        held.instructions, flags);
}

}  // namespace cvn::sheet
