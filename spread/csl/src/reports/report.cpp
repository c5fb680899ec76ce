// Reports into the sheet: a report script (given as text, as a server
// object or a local file, or built by the retrieval wizard) runs on the
// sheet's database, and its tab-delimited output becomes a cell table
// written to the sheet, a new sheet or a new workbook. With the sheet's
// wizard option on, the output is retrieved once more as an ordinary grid.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "export_guard.hpp"
#include "neighbours.hpp"
#include "cvn/winui/window.hpp"
#include "cvnapi.h"
#include "cvnapi_context.h"
#include "cvnapi_files.h"
#include "cvnapi_stream.h"
#include "layer_state.hpp"
#include "link_requests.hpp"
#include "memory.hpp"
#include "messages.hpp"
#include "operation_steps.hpp"
#include "outline_reader.hpp"
#include "report_parse.hpp"
#include "sheets.hpp"
#include "table_answer.hpp"
#include "table_request.hpp"

namespace cvn::sheet {

namespace {

constexpr std::int32_t kTextStep = 5120;
constexpr std::int32_t kWizardText = 65000;
constexpr std::uint16_t kToGivenSheet = 16;
constexpr std::uint16_t kToNewSheet = 32;
constexpr std::int32_t kNewSheet = 0x1000;
constexpr std::int32_t kNewWorkbook = 0x4000;
constexpr std::int32_t kSheetNameBuffer = 256;
constexpr std::uint16_t kStrRetrieveCancelled = 91;
constexpr std::uint16_t kStrLocked = 18;

// The report's output: the strings one after another in a CSLHAlloc
// buffer grown in 5120-byte steps.
class ReportText {
public:
    ReportText() = default;
    ReportText(const ReportText&) = delete;
    ReportText& operator=(const ReportText&) = delete;

    bool start() {
        void* block = nullptr;
        if (CSLHAlloc(kTextStep, &block) != 0 || block == nullptr) return false;
        buffer_.reset(static_cast<char*>(block));
        capacity_ = kTextStep;
        buffer_.get()[0] = '\0';
        return true;
    }
    bool append(const char* s) {
        const std::size_t n = std::strlen(s);
        std::int64_t capacity = capacity_;
        while (std::int64_t{length_} + static_cast<std::int64_t>(n) + 1 > capacity) capacity += kTextStep;
        if (capacity > 0x7FFFFFFF) return false;
        if (capacity != capacity_) {
            void* block = buffer_.get();
            if (CSLHRealloc(static_cast<std::int32_t>(capacity), &block) != 0 || block == nullptr)
                return false;
            // The block may have moved: the old pointer is not freed again.
            (void)buffer_.release();
            buffer_.reset(static_cast<char*>(block));
            capacity_ = static_cast<std::int32_t>(capacity);
        }
        CVN_ASSERT(std::int64_t{length_} + static_cast<std::int64_t>(n) < capacity_);
        std::memcpy(buffer_.get() + length_, s, n + 1);
        length_ += static_cast<std::int32_t>(n);
        return true;
    }
    const char* text() const { return buffer_.get(); }
    std::int32_t length() const { return length_; }

private:
    CslHBlockPtr<char> buffer_;
    std::int32_t capacity_ = 0;
    std::int32_t length_ = 0;
};

// Reads every pending output string of the sheet's context into `out`.
// When the text cannot be kept (out of memory), the rest of the output is
// still read and dropped, so that nothing stays pending on the context for
// the sheet's next request.
Status read_output(CslInstance& inst, CslSheetConnection& s, ReportText& out) {
    const GlobalState* g = global_state();
    const std::uint8_t keep = g != nullptr && g->options.persistent_connection != 0 ? 1 : 0;
    bool kept = out.start();
    for (;;) {
        char* raw = nullptr;
        const Status rc = cVNGetReptString(s.context, &raw, keep);
        const ApiBlockPtr<char> piece(raw, ApiFreeBlock{inst.api_instance});
        if (rc != 0) return rc;
        if (piece == nullptr) return kept ? Status{0} : Status{CSL_NO_MEMORY};
        if (kept) kept = out.append(piece.get());
    }
}

// Reads the output (progress cursor 3 after it) and gives its rows and
// columns: every line feed ends a row, and a last line without one is a
// row as well.
Status read_report(CslInstance& inst, CslSheetConnection& s, ReportText& out, TextShape& shape) {
    const Status rc = read_output(inst, s, out);
    progress_cursor(inst, 3);
    if (rc != 0) return rc;
    shape = measure_report_text(out.text());
    if (out.length() > 0 && out.text()[out.length() - 1] != '\n') ++shape.lines;
    return 0;
}

// The retrieval command of the operation flags.
std::uint16_t retrieval_command(std::uint32_t flags) {
    if ((flags & CSL_OP_RETRIEVE) == 0 && (flags & CSL_OP_RETRIEVE_LOCK) != 0) return CSL_CMD_RETRIEVE_LOCK;
    if ((flags & (CSL_OP_RETRIEVE | CSL_OP_RETRIEVE_LOCK)) == 0 && (flags & CSL_OP_LOCK_ONLY) != 0)
        return CSL_CMD_LOCK;
    return CSL_CMD_RETRIEVE;
}

// Writes the table where it lies and, in interactive mode, blanks the cells
// of `given` it does not cover: strips above, left of, right of and below
// it, each cut to the given range, so that no cell outside that range is
// touched. The table is freed (interactive) or handed over. 0 or -13.
Status write_over(CslInstance& inst, const char* sheet, CslSheetConnection& s, const CslRange* given,
                  const CslRange& at, CellTablePtr table) {
    // write_answer takes the table.
    Status rc = write_answer(inst, sheet, s, at, at, table.release(), 0, 0, nullptr, AnswerFit::Whole);
    const CslCallbacks& cb = inst.callbacks;
    if (rc != 0 || given == nullptr || inst.adapterMode != CSL_MODE_INTERACTIVE || cb.writeRange == nullptr)
        return rc;
    const std::int64_t g_top = given->first_row, g_left = given->first_column;
    const std::int64_t g_bottom = g_top + given->rows, g_right = g_left + given->columns;
    const std::int64_t o_top = at.first_row, o_left = at.first_column;
    const std::int64_t o_bottom = o_top + at.rows, o_right = o_left + at.columns;
    const std::int64_t mid_top = std::max(g_top, o_top), mid_bottom = std::min(g_bottom, o_bottom);
    struct Strip {
        std::int64_t top, left, bottom, right;
    };
    const Strip strips[] = {
        {g_top, g_left, std::min(g_bottom, o_top), g_right},        // above
        {mid_top, g_left, mid_bottom, std::min(g_right, o_left)},   // left
        {mid_top, std::max(g_left, o_right), mid_bottom, g_right},  // right
        {std::max(g_top, o_bottom), g_left, g_bottom, g_right},     // below
    };
    std::int32_t previous = 1;
    if (cb.setScreenUpdating != nullptr) (void)cb.setScreenUpdating(0, &previous);
    for (const Strip& st : strips) {
        if (st.bottom <= st.top || st.right <= st.left) continue;
        CslRange strip{static_cast<std::int32_t>(st.top), static_cast<std::int32_t>(st.left),
                       static_cast<std::int32_t>(st.bottom - st.top),
                       static_cast<std::int32_t>(st.right - st.left)};
        rc = blank_strip(inst, sheet, s, strip, 0);
        if (rc != 0) break;
    }
    std::int32_t ignored = 0;
    if (cb.setScreenUpdating != nullptr) (void)cb.setScreenUpdating(previous, &ignored);
    return rc;
}

// A report table of the instance, freed as its mode frees tables.
CellTablePtr report_table(const CslInstance& inst, CslCellTable table, const CslRange& range) {
    return CellTablePtr(table, CellTableFree{range, inst.adapterMode == CSL_MODE_NO_UI ? CSL_OP_QUIET : 0u});
}

// The retrieval of the report's cells on the target sheet; on success its
// answer is written there and the rest of the given range blanked. The
// report table is freed here in any case.
Status follow_up(std::uint16_t number, const std::string& target, const CslRange& given,
                 const CslRange& output, CellTablePtr cells, std::uint32_t flags) {
    CslInstance* inst = nullptr;
    CslSheetConnection* t = nullptr;
    Status rc = prologue(number, target.c_str(), true, false, &inst, &t, flags);
    if (!rc.ok()) return rc;
    struct DropRequest {
        CslInstance& inst;
        ~DropRequest() { discard_request(inst); }
    } drop_request{*inst};
    AnswerBlock answer;
    const AnswerHolder held(answer);
    const std::uint16_t command = retrieval_command(flags);
    const std::uint16_t options = common_attributes(*inst, *t, command == CSL_CMD_RETRIEVE ? 0 : 1);
    rc = begin_request(*inst, output, inst->maxRows, inst->maxColumns);
    if (rc == 0) rc = add_command(*inst, command, options);
    if (rc == 0) rc = add_sheet_settings(*inst, t->options);
    if (rc == 0) rc = encode_cells(*inst, output, cells.get());
    // Freed as the target's instance frees tables.
    cells.get_deleter().flags = inst->adapterMode == CSL_MODE_NO_UI ? CSL_OP_QUIET : 0u;
    cells.reset();
    if (rc != 0) return rc;
    if (user_break(*inst, target.c_str(), kStrRetrieveCancelled, flags)) return CSL_USER_BREAK;
    progress_cursor(*inst, 2);
    rc = exchange_table(*inst, *t, AnswerRoad::Table, answer, [&] {
        progress_cursor(*inst, 3);
        return Status();
    });
    if (rc != 0) return rc;
    if (command == CSL_CMD_LOCK) {
        show_layer_text(inst, kStrLocked, kLevelInfo);
        return 0;
    }
    AnswerReader reader;
    CslRange answer_range{};
    rc = start_answer(answer.bytes, answer.length, inst->maxRows, inst->maxColumns, reader, answer_range);
    if (rc != 0) return rc;
    CslCellTable decoded = nullptr;
    rc = decode_answer(*inst, *t, reader, answer_range, &decoded, kStrRetrieveCancelled, flags);
    if (rc != 0 && rc != 1) return rc;
    return write_over(*inst, target.c_str(), *t, &given, answer_range,
                      report_table(*inst, decoded, answer_range));
}

Status begin_report(std::uint16_t number, CslInstance& inst, CslSheetConnection& s, const char* sheet,
                    const CslRange& range, const char* script, std::uint16_t destination,
                    std::uint32_t flags) {
    progress_cursor(inst, 1);
    Status rc = CvnBeginReport(s.context, 1, 0);
    if (rc == 0) rc = CvnSendString(s.context, script);
    progress_cursor(inst, 2);
    if (rc == 0) rc = CvnEndReport(s.context);
    if (rc != 0) return rc;
    ReportText out;
    TextShape shape;
    if ((rc = read_report(inst, s, out, shape)) != 0 || shape.lines == 0) return rc;
    const CslRange output{0, 0, shape.lines < inst.maxRows ? shape.lines : inst.maxRows,
                          shape.fields < inst.maxColumns ? shape.fields : inst.maxColumns};
    CslCellTable raw = nullptr;
    rc = parse_report_text(out.text(), output.rows, output.columns, &raw);
    CellTablePtr cells = report_table(inst, raw, output);
    if (rc != 0) return rc;

    std::string target = sheet;
    const CslCallbacks& cb = inst.callbacks;
    if (inst.adapterMode != CSL_MODE_NO_UI && destination != kToGivenSheet) {
        if (cb.newSheet == nullptr || cb.getActiveSheetName == nullptr) return CSL_DIALOG_FAILED;
        char name[kSheetNameBuffer] = {};
        rc = cb.newSheet(nullptr, nullptr, destination == kToNewSheet ? kNewSheet : kNewWorkbook);
        if (rc == 0) rc = cb.getActiveSheetName(name, kSheetNameBuffer);
        if (rc != 0) return rc;
        name[kSheetNameBuffer - 1] = '\0';
        target = name;
    }
    const CslSheetOptions& o = s.options;
    if (o.free_form == 0 && o.wizard_options != 0 && inst.adapterMode == CSL_MODE_INTERACTIVE)
        return follow_up(number, target, range, output, std::move(cells), flags);
    // Only the given sheet's range is blanked beyond the output.
    return write_over(inst, target.c_str(), s, destination == kToGivenSheet ? &range : nullptr, output,
                      std::move(cells));
}

Status begin_report_file(CslInstance& inst, CslSheetConnection& s, const char* sheet, const CslRange& range,
                         const char* name, bool local) {
    progress_cursor(inst, 1);
    Status rc = 0;
    if (local) {
        CVN_HCTX source = nullptr;
        // The record's password may change under another thread's hold of
        // the instance-list lock: the local context gets a copy.
        const SheetLogin login(s);
        rc = CvnCreateLocalContext(inst.api_instance, login.user, login.password, &source);
        if (rc != 0) return rc;
        rc = CvnReportFile(s.context, source, nullptr, nullptr, name, 1, 0);
        (void)CvnDeleteLocalContext(source);
    } else {
        rc = CvnReportFile(s.context, s.context, s.application, s.database, name, 1, 0);
    }
    if (rc != 0) return rc;
    progress_cursor(inst, 2);
    ReportText out;
    TextShape shape;
    if ((rc = read_report(inst, s, out, shape)) != 0 || shape.lines == 0) return rc;
    // The adapter's maxima do not cut a report file's output.
    const CslRange output{0, 0, shape.lines, shape.fields};
    CslCellTable raw = nullptr;
    rc = parse_report_text(out.text(), output.rows, output.columns, &raw);
    CellTablePtr cells = report_table(inst, raw, output);
    if (rc != 0) return rc;
    return write_over(inst, sheet, s, &range, output, std::move(cells));
}

}  // namespace

}  // namespace cvn::sheet

using namespace cvn::sheet;
using cvn::Status;

CVNSHEET_API int32_t cslBeginReport(uint16_t number, const char* sheet, const CslRange* range,
                                    const char* script, uint16_t destination, uint32_t flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        return with_grid_sheet(
            number, sheet, range, flags,
            [&](CslInstance& inst, CslSheetConnection& s, const CslRange& given) -> Status {
                if (script == nullptr) return CSL_BAD_ITEM;
                return begin_report(number, inst, s, sheet, given, script, destination, flags);
            });
    });
}

CVNSHEET_API int32_t cslBeginReportFile(uint16_t number, const char* sheet, const CslRange* range,
                                        const char* name, uint8_t local, uint32_t flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        return with_grid_sheet(
            number, sheet, range, flags,
            [&](CslInstance& inst, CslSheetConnection& s, const CslRange& given) -> Status {
                if (name == nullptr) return CSL_BAD_ITEM;
                return begin_report_file(inst, s, sheet, given, name, local != 0);
            });
    });
}

CVNSHEET_API int32_t cslWizard(uint16_t number, const char* sheet, const CslRange* range, uint32_t flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        return with_grid_sheet(
            number, sheet, range, flags,
            [&](CslInstance&, CslSheetConnection& s, const CslRange& given) -> Status {
                void* block = nullptr;
                if (CSLHAlloc(kWizardText, &block) != 0 || block == nullptr) return CSL_NO_MEMORY;
                const CslHBlockPtr<char> text(static_cast<char*>(block));
                CslWizardOutput output{text.get(), static_cast<std::uint32_t>(kWizardText), 0};
                output.text[0] = '\0';
                CslWizardState state{};
                state.first = 1;
                const char* alias_table =
                    s.options.alias_table[0] != '\0' ? s.options.alias_table : "Default";
                Status rc = neighbours().CvnDataWizard(s.context, cvn::winui::get_active_window(), nullptr,
                                                       alias_table, &state, 0, &output, nullptr);
                outFreeReaderState(state.reader);
                outFreeTree(state.tree, state.alias_count);
                outFreeNamesBlock(state.names);
                if (rc == 0) {
                    output.text[kWizardText - 1] = '\0';
                    rc = cslBeginReport(number, sheet, &given, output.text,
                                        static_cast<std::uint16_t>(output.destination), flags);
                }
                return rc;
            });
    });
}
