// The grid operation skeleton: read, hand off or request, answer, write.
#include "operation.hpp"

#include <cstring>

#include "free_form.hpp"
#include "link_requests.hpp"
#include "memory.hpp"
#include "messages.hpp"
#include "sheets.hpp"
#include "table_answer.hpp"
#include "table_request.hpp"

namespace cvn::sheet {

namespace {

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

// The end of every run, after what the run held is freed: the request
// built is dropped and the unknown-member message armed again.
struct RunEnd {
    CslInstance& inst;
    ~RunEnd() {
        discard_request(inst);
        rearm_unknown_members();
    }
};

}  // namespace

Status run_grid_operation(CslInstance& inst, CslSheetConnection& s, const char* sheet_name,
                          const CslRange& range, const GridOperation& op, std::uint32_t flags) {
    const RunEnd run_end{inst};
    // The table read, while this run owns it.
    CellTablePtr table(nullptr, CellTableFree{range, inst.adapterMode == CSL_MODE_NO_UI ? CSL_OP_QUIET : 0u});
    AnswerBlock answer;
    const AnswerHolder answer_held(answer);
    InstructionsPtr instructions;
    const CslCallbacks& cb = inst.callbacks;
    const bool redizaroz = redizaroz_on();
    const CslSheetOptions& o = s.options;

    if (!op.skip_first_break && user_break(inst, sheet_name, op.cancel_text, flags)) return CSL_USER_BREAK;
    progress_cursor(inst, 1);
    if (cb.readRange == nullptr) return CSL_DIALOG_FAILED;
    {
        ReadLabels labels(o);
        CslRange read = range;
        CslCellTable raw = nullptr;
        const Status rc =
            cb.readRange(sheet_name, &read, &raw, labels.list, op.send ? 0 : (redizaroz ? 1 : 0), 1);
        // A failed read hands back no table.
        if (!rc.ok()) return rc;
        table.reset(raw);
    }
    if (user_break(inst, sheet_name, op.cancel_text, flags)) return CSL_USER_BREAK;
    bool is_copy = false;
    if (op.keep_copy) is_copy = keep_redizaroz_copy(inst, s, table.get(), range, redizaroz, flags);

    if (op.always_free_form || o.free_form != 0) {
        // The hand-off frees the table unless it is the copy.
        return free_form_handoff(inst, s, sheet_name, range, op.selection, table.release(), is_copy,
                                 op.condition, op.free_form_code, flags);
    }
    if (is_copy) (void)table.release();  // the sheet owns it now
    CslCellTable cells = is_copy ? s.undo : table.get();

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
    Status rc = begin_request(inst, range, inst.maxRows, inst.maxColumns);
    if (rc == 0) rc = add_command(inst, op.command, options);
    if (rc == 0 && op.selection != nullptr) rc = add_ranges(inst, op.selection);
    if (rc == 0) rc = add_sheet_settings(inst, o);
    if (rc != 0) return rc;
    if (user_break(inst, sheet_name, op.cancel_text, flags)) {
        if (is_copy) {
            // The table goes at the end; the sheet keeps no copy of it.
            table.reset(s.undo);
            forget_copy(s);
        }
        return CSL_USER_BREAK;
    }
    rc = encode_cells(inst, range, cells);
    table.reset();
    if (rc != 0) return rc;

    if (user_break(inst, sheet_name, op.cancel_text, flags)) return CSL_USER_BREAK;
    progress_cursor(inst, 2);
    rc = exchange_table(inst, s, AnswerRoad::Table, answer, [&] {
        progress_cursor(inst, 3);
        return Status();
    });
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
    rc = start_answer(answer.bytes, answer.length, inst.maxRows, inst.maxColumns, reader, answer_range);
    if (rc != 0) return rc;
    if (preserve_answer) {
        std::uint16_t echoed = 0;
        std::uint16_t count = 0;
        CslLayoutInstruction** raw = nullptr;
        rc = read_layout_instructions(reader, &echoed, &count, &raw);
        if (rc != 0) return rc;
        instructions = InstructionsPtr(raw, InstructionsFree{count});
    }
    CslCellTable decoded = nullptr;
    rc = decode_answer(inst, s, reader, answer_range, &decoded, op.cancel_text, flags);
    if (rc != 0 && rc != 1) return rc;
    // write_answer takes the decoded table. A navigation answer is the
    // reshaped grid: it is written whole even when the caller named a range.
    return write_answer(inst, sheet_name, s, range, answer_range, decoded, mode,
                        instructions.get_deleter().count, instructions.get(),
                        op.retrieval ? retrieval_fit(flags) : AnswerFit::Whole);
}

}  // namespace cvn::sheet
