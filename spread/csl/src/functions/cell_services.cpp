// The worksheet-function services: cslCell fetches one data value for a
// list of member names (keeping the connection open between calls as the
// cell session when FastCvnCell is on, ended by the cell session timer),
// cslMemberInfo lists the members in a relationship to one member, and
// cslDataPoint names the members that define a data cell of a grid. None
// of them writes to the sheet.
#include "export_guard.hpp"
#include "cvn/byte_fields.hpp"
#include "cell_services.hpp"

#include <algorithm>
#include <cstring>

#include "neighbours.hpp"
#include "cvnapi_table.h"
#include "layer_state.hpp"
#include "link_requests.hpp"
#include "memory.hpp"
#include "messages.hpp"
#include "operation_steps.hpp"
#include "sheets.hpp"
#include "table_answer.hpp"
#include "table_request.hpp"
#include "timers.hpp"

namespace cvn::sheet {

namespace {

constexpr std::size_t kMaxCellNames = 20;
// The only option bit the member and data point requests carry.
constexpr std::uint16_t kUseAliases = CSL_RET_ALIASES;
constexpr std::int32_t kMemberInfoRows = 65535;
// cslMemberInfo's answer to an action outside 1 to 9.
constexpr std::int32_t kUnknownAction = -18;

std::uint32_t quiet_free_flags(const CslInstance& inst) {
    return inst.adapterMode == CSL_MODE_NO_UI ? CSL_OP_QUIET : 0;
}

// A cell table of one row holding the names as string cells, freed with
// `flags`; null when memory ran out.
CellTablePtr name_row(const char* const* names, std::size_t n, std::uint32_t flags) {
    const CslRange range{0, 0, 1, static_cast<std::int32_t>(n)};
    CslCellTable raw = nullptr;
    if (CSLAlloc2Dim(1, static_cast<std::int32_t>(n), &raw) != 0 || raw == nullptr) return nullptr;
    CellTablePtr t(raw, CellTableFree{range, flags});
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t length = std::min<std::size_t>(std::strlen(names[i]), 255);
        void* block = nullptr;
        if (CSLAlloc(static_cast<std::int32_t>(length + 2), &block) != 0) return nullptr;
        auto* text = static_cast<unsigned char*>(block);
        text[0] = static_cast<unsigned char>(length);
        std::memcpy(text + 1, names[i], length);
        t.get()[0][i].type = CSL_CELL_STRING;
        t.get()[0][i].value.counted = text;
    }
    return t;
}

// The counted string a text cell holds, null for other cells.
const unsigned char* cell_text(const CslCell& c) {
    switch (c.type) {
        case CSL_CELL_STRING:
        case CSL_CELL_MEMBER:
            return c.value.counted;
        case CSL_CELL_F_STRING:
            return static_cast<const unsigned char*>(c.value.block);
        default:
            return nullptr;
    }
}

// An answer whose header says it holds no rows or no columns: nothing to
// decode (the server found no member to name).
bool empty_answer(const std::uint8_t* answer, std::uint32_t length) {
    constexpr std::uint32_t kHeaderBytes = 4 + 18;
    if (answer == nullptr || length < kHeaderBytes) return false;
    const std::uint16_t type = load_le<std::uint16_t>(answer);
    const std::uint16_t payload = load_le<std::uint16_t>(answer + 2);
    if (type != CSL_ANS_HEADER || payload < 18) return false;
    return load_le<std::int32_t>(answer + 4 + 10) == 0 || load_le<std::int32_t>(answer + 4 + 14) == 0;
}

// The progress cursor of a stage, not without user interface.
void stage(const CslInstance& inst, int n) {
    if (inst.adapterMode != CSL_MODE_NO_UI) progress_cursor(inst, n);
}

// Sends the built request on the table road and collects the answer's texts.
Status exchange_and_collect(CslInstance& inst, CslSheetConnection& s, std::int32_t row_limit,
                            std::int32_t column_limit, std::uint32_t* count, unsigned char*** texts) {
    stage(inst, 2);
    AnswerBlock answer;
    const AnswerHolder held(answer);
    Status rc = exchange_table(inst, s, AnswerRoad::Table, answer, [&] {
        stage(inst, 3);
        return Status();
    });
    if (rc.ok())
        rc =
            collect_answer_texts(inst, s, answer.bytes, answer.length, row_limit, column_limit, count, texts);
    return rc;
}

// cslCell's work after its prologue; the caller ends the session on failure.
Status cell_value(CslInstance& inst, CslSheetConnection& s, const char* const* names, std::size_t n,
                  CslCell* cell, char** missing_label, char** noaccess_label) {
    GlobalState* g = global_state();
    if (const CVN_HCTX open = cell_session(inst); open != nullptr && open != s.context)
        end_cell_session(inst);

    const CslRange range{0, 0, 1, static_cast<std::int32_t>(n)};
    CellTablePtr table = n != 0 ? name_row(names, n, quiet_free_flags(inst)) : nullptr;
    if (n != 0 && table == nullptr) return CSL_NO_MEMORY;
    Status rc = begin_request(inst, range, 1, 1);
    if (rc.ok()) rc = add_command(inst, CSL_CMD_CELL_VALUE, 0);
    if (rc.ok()) rc = add_sheet_settings(inst, s.options);
    if (rc.ok()) rc = encode_cells(inst, range, table.get());
    table.reset();
    if (!rc.ok()) {
        discard_request(inst);
        return rc;
    }

    const bool fast = g->fast_cvn_cell != 0;
    AnswerBlock answer;
    const AnswerHolder held(answer);
    rc = exchange_table(inst, s, fast ? AnswerRoad::Cell : AnswerRoad::Table, answer);
    if (rc.ok() && answer.bytes == nullptr) rc = -1;
    if (rc.ok()) {
        AnswerReader reader;
        CslRange answer_range{};
        CslCellTable raw = nullptr;
        rc = start_answer(answer.bytes, answer.length, 1, 1, reader, answer_range);
        if (rc.ok()) rc = decode_answer(inst, s, reader, answer_range, &raw, 0, CSL_OP_MACRO);
        const CellTablePtr decoded(raw, CellTableFree{answer_range, quiet_free_flags(inst)});
        if (rc == 1) rc = 0;  // an unfilled cell is answered as it stands
        if (rc.ok() && decoded != nullptr) {
            CslCell& got = decoded.get()[0][0];
            if (cell != nullptr) {
                std::memset(cell, 0, sizeof *cell);
                if (inst.adapterMode == CSL_MODE_NO_UI) cell->head = got.head;
                cell->value = got.value;
                cell->type = got.type;
                got.type = CSL_CELL_NONE;  // the value is the caller's now
            }
            if (missing_label != nullptr) *missing_label = s.options.missing_label;
            if (noaccess_label != nullptr) *noaccess_label = s.options.noaccess_label;
        }
    }
    return rc;
}

}  // namespace

Status collect_answer_texts(CslInstance& inst, CslSheetConnection& s, const std::uint8_t* answer,
                            std::uint32_t length, std::int32_t row_limit, std::int32_t column_limit,
                            std::uint32_t* count, unsigned char*** texts) {
    if (count == nullptr || texts == nullptr) return CSL_BAD_ITEM;
    *count = 0;
    *texts = nullptr;
    if (empty_answer(answer, length)) return 0;
    AnswerReader reader;
    CslRange range{};
    Status rc = start_answer(answer, length, row_limit, column_limit, reader, range);
    if (!rc.ok()) return rc;
    // The array at the answer's full size: every cell could be a text.
    const std::uint64_t cells =
        static_cast<std::uint64_t>(range.rows) * static_cast<std::uint64_t>(range.columns);
    const std::uint64_t slots = std::min<std::uint64_t>(cells, kMaxCollectedTexts);
    const std::uint64_t bytes = slots * sizeof(unsigned char*);
    if (bytes > INT32_MAX) return CSL_NO_MEMORY;
    CslCellTable raw = nullptr;
    rc = decode_answer(inst, s, reader, range, &raw, 0, CSL_OP_MACRO);
    const CellTablePtr table(raw, CellTableFree{range, quiet_free_flags(inst)});
    if (!rc.ok() && rc != 1) return rc;
    rc = 0;
    void* block = nullptr;
    if (CSLAlloc(static_cast<std::int32_t>(bytes), &block) != 0) return CSL_NO_MEMORY;
    auto* array = static_cast<unsigned char**>(block);
    std::uint32_t made = 0;
    for (std::int32_t r = 0; rc.ok() && r < range.rows; ++r) {
        for (std::int32_t c = 0; c < range.columns && made < slots; ++c) {
            const unsigned char* text = cell_text(table.get()[r][c]);
            if (text == nullptr) continue;
            void* copy = nullptr;
            if (CSLAlloc(text[0] + 2, &copy) != 0) {
                rc = CSL_NO_MEMORY;
                break;
            }
            std::memcpy(copy, text, text[0] + 2u);
            array[made++] = static_cast<unsigned char*>(copy);
        }
    }
    // The array and the texts made are the caller's, also after a failure.
    *count = made;
    *texts = array;
    return rc;
}

void set_fast_cvn_cell(std::int32_t on) {
    if (GlobalState* g = global_state()) g->fast_cvn_cell = on;
}

}  // namespace cvn::sheet

using namespace cvn::sheet;

CVNSHEET_API int32_t cslCell(uint16_t number, const char* sheet, CslCell* cell, char** missing_label,
                             char** noaccess_label, const char* m1, const char* m2, const char* m3,
                             const char* m4, const char* m5, const char* m6, const char* m7, const char* m8,
                             const char* m9, const char* m10, const char* m11, const char* m12,
                             const char* m13, const char* m14, const char* m15, const char* m16,
                             const char* m17, const char* m18, const char* m19, const char* m20) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        OperationScope operation;
        const char* const all[kMaxCellNames] = {m1,  m2,  m3,  m4,  m5,  m6,  m7,  m8,  m9,  m10,
                                                m11, m12, m13, m14, m15, m16, m17, m18, m19, m20};
        std::size_t n = 0;
        while (n < kMaxCellNames && all[n] != nullptr) ++n;

        CslInstance* inst = nullptr;
        CslSheetConnection* s = nullptr;
        cvn::Status rc = prologue(number, sheet, false, true, &inst, &s, 0);
        if (rc != 0) {
            // The session ended is the instance's own; an unknown number has none.
            if (inst != nullptr) end_cell_session(*inst);
            return rc;
        }
        const Cursor previous = wait_cursor_on(*inst);
        rc = cell_value(*inst, *s, all, n, cell, missing_label, noaccess_label);
        rearm_unknown_members();
        const GlobalState* g = global_state();
        if (rc != 0) {
            end_cell_session(*inst);
            // A failure before the session was registered (the first call's
            // answer unreadable or undecodable) leaves the sheet's context in
            // the cell-table transfer: end it there too, or every later
            // operation on the sheet would find the context busy. A context
            // busy with anything else (a running calculation or SQL query
            // refused the call) keeps its state: ending it would drop the
            // watch of that process.
            CVN_HCTX ctx = s->context;
            if (g->fast_cvn_cell != 0 && ctx != nullptr && ctx->pending == CVN_PENDING_TABLE)
                (void)cVNCellEnd(ctx);
        } else if (g->fast_cvn_cell != 0) {
            // The session keeps its own timer: the sheet's timer and
            // asynchronous state may be watching a running calculation or
            // SQL query, whose end must still be seen.
            keep_cell_session(*inst, *s);
        }
        restore_cursor(*inst, previous);
        return rc;
    });
}

CVNSHEET_API int32_t cslMemberInfo(uint16_t number, const char* sheet, const char* member, int32_t aliases,
                                   uint16_t action, int32_t* count, unsigned char*** members) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        OperationScope operation;
        if (count != nullptr) *count = 0;
        if (members != nullptr) *members = nullptr;
        CslInstance* inst = nullptr;
        CslSheetConnection* s = nullptr;
        cvn::Status rc = prologue(number, sheet, false, false, &inst, &s, 0);
        if (rc != 0) return rc;
        static constexpr char kCodes[] = {'0', '1', '2', '4', '5', '6', '3', '@', 'A'};
        if (action < 1 || action > 9) return kUnknownAction;
        if (member == nullptr || count == nullptr || members == nullptr) return CSL_BAD_ITEM;
        stage(*inst, 1);
        const CslRange range{0, 0, 1, 1};
        CellTablePtr table = name_row(&member, 1, quiet_free_flags(*inst));
        if (table == nullptr) return CSL_NO_MEMORY;
        rc = begin_request(*inst, range, kMemberInfoRows, 1);
        if (rc.ok())
            rc = add_command(*inst, CSL_CMD_MEMBER_INFO, static_cast<std::uint16_t>(kCodes[action - 1]));
        if (rc.ok()) rc = add_options(*inst, aliases != 0 ? kUseAliases : 0);
        if (rc.ok()) rc = encode_cells(*inst, range, table.get());
        table.reset();
        if (rc.ok()) {
            std::uint32_t made = 0;
            rc = exchange_and_collect(*inst, *s, kMemberInfoRows, 1, &made, members);
            *count = static_cast<std::int32_t>(made);
        }
        discard_request(*inst);
        rearm_unknown_members();
        return rc;
    });
}

CVNSHEET_API int32_t cslDataPoint(uint16_t number, const char* sheet, int32_t aliases, const CslRange* cell,
                                  const CslRange* grid, uint16_t* count, unsigned char*** members) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        OperationScope operation;
        if (count != nullptr) *count = 0;
        if (members != nullptr) *members = nullptr;
        CslInstance* inst = nullptr;
        CslSheetConnection* s = nullptr;
        cvn::Status rc = prologue(number, sheet, true, false, &inst, &s, 0);
        if (rc != 0) return rc;
        if (count == nullptr || members == nullptr) return CSL_BAD_ITEM;
        stage(*inst, 1);
        const CslCallbacks& cb = inst->callbacks;
        CslRange grid_range{};
        CslRange cell_range{};
        if (grid != nullptr) {
            grid_range = *grid;
        } else if (cb.getSelection == nullptr) {
            return CSL_DIALOG_FAILED;
        } else if ((rc = cb.getSelection(sheet, &grid_range, 0)) != 0) {
            return rc;
        }
        if (cell != nullptr) {
            cell_range = *cell;
        } else if (cb.getSelection == nullptr) {
            return CSL_DIALOG_FAILED;
        } else if ((rc = cb.getSelection(sheet, &cell_range, 1)) != 0) {
            return rc;
        }
        if (cb.readRange == nullptr) return CSL_DIALOG_FAILED;

        const CslSheetOptions& o = s->options;
        ReadLabels labels(o);
        CslCellTable raw = nullptr;
        CslRange read = grid_range;
        rc = cb.readRange(sheet, &read, &raw, labels.list, 0, 1);
        CellTablePtr table(raw, CellTableFree{grid_range, quiet_free_flags(*inst)});
        if (!rc.ok()) {
            // The adapter hands back no table with a failure.
            (void)table.release();
            return rc;
        }

        const CslRange ranges[2] = {cell_range, CslRange{}};
        rc = begin_request(*inst, grid_range, inst->maxRows, inst->maxColumns);
        if (rc.ok()) rc = add_command(*inst, CSL_CMD_DATA_POINT, 0);
        if (rc.ok()) rc = add_ranges(*inst, ranges);
        if (rc.ok()) rc = add_options(*inst, aliases != 0 ? kUseAliases : 0);
        if (rc.ok()) rc = encode_cells(*inst, grid_range, table.get());
        table.reset();
        if (rc.ok()) {
            std::uint32_t made = 0;
            rc = exchange_and_collect(*inst, *s, inst->maxRows, inst->maxColumns, &made, members);
            *count = static_cast<std::uint16_t>(made);
        }
        discard_request(*inst);
        rearm_unknown_members();
        return rc;
    });
}
