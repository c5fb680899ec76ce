// The operation cycle of a grid: every Begin (its checks, then the grid's
// operation replaced), CvnGSendRows into the row buffer,
// CvnGPerformOperation with the executor of each operation kind built so
// far, CvnGGetResults, CvnGGetRows in forward windows, CvnGFreeRows, and
// the end and cancel of an operation.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cvngrid.h"
#include "cvnsheet.h"
#include "executors.hpp"
#include "guard.hpp"
#include "links.hpp"
#include "report.hpp"
#include "row_buffer.hpp"

namespace cvn::grid {

namespace {

// The signs are tested first, so the casts to unsigned below them see no negative value. The sums
// are taken in 64 bits, because a start and a count near the top of 32 bits would overflow. With
// max_rows 100, first_row 98 and rows 2 reach 100 and pass, while rows 3 reach 101 and fail. An
// empty range fails too.
bool within_limits(const GridInstance& inst, const CslRange& r) noexcept {
    return r.first_row >= 0 && r.first_column >= 0 && r.rows > 0 && r.columns > 0 &&
           static_cast<std::uint64_t>(r.first_row) + static_cast<std::uint64_t>(r.rows) <= inst.max_rows &&
           static_cast<std::uint64_t>(r.first_column) + static_cast<std::uint64_t>(r.columns) <=
               inst.max_columns;
}

// Tests only the size; where the cell lies is not looked at.
bool one_cell(const CslRange& r) noexcept {
    return r.rows == 1 && r.columns == 1;
}

// Reports only and leaves the operation alone. The Begins call it before begin, so a call with bad
// flags does not disturb an operation under way.
Status refuse_flags(const Grid& g, const char* name) noexcept {
    return report(g.owner->reporter, CVNG_BAD_FLAGS, Text::BadOption, name);
}

// Leaves the operation's state as it was, so the caller can still make the call that was due.
Status out_of_order(const Grid& g, Text text, const char* name) noexcept {
    return report(g.owner->reporter, CVNG_BAD_STATE, text, name);
}

// Anything but a text cell without its text is reported as a lack of memory, so a new CopyFailure
// value would need its own branch here.
Status copy_failed(const Grid& g, CopyFailure f, const char* name) noexcept {
    return f == CopyFailure::TextCellWithoutText
               ? report(g.owner->reporter, CVNG_BAD_CELL, Text::TextCellWithoutText, name)
               : report(g.owner->reporter, CVNG_NO_MEMORY, Text::MemoryError, name);
}

// The count ranges given, each within the limits, copied with the closing
// zero range.
Status member_ranges(const Grid& g, std::uint32_t count, const CslRange* ranges, const char* name,
                     std::vector<CslRange>& out) {
    const Reporter& reporter = g.owner->reporter;
    // A null array and a count of 0 get the same answer, so the loop below has at least one range
    // to read.
    if (count == 0 || ranges == nullptr) return report(reporter, CVNG_NO_RANGES, Text::RangesRequired, name);
    // The first range outside the limits refuses the whole call, and out is not written until all
    // have passed.
    for (std::uint32_t i = 0; i < count; ++i)
        if (!within_limits(*g.owner, ranges[i]))
            return report(reporter, CVNG_BAD_RANGE, Text::BadRange, name);
    // The ranges are copied because the operation runs in a later call, when the caller's array
    // may be gone.
    out.assign(ranges, ranges + count);
    // The layer calls get a pointer and no count, so this zero range is what ends the list. Two
    // ranges given make three entries stored.
    out.push_back(CslRange{});
    return CVNG_OK;
}

// What a Begin stores once its arguments passed.
struct Begin {
    // Each Begin that fills this struct sets a kind; None would make perform answer that nothing
    // was begun.
    OpKind kind = OpKind::None;
    std::uint32_t flags = 0;
    // Ends with a zero range where the kind takes ranges; empty for the others, which run_executor
    // turns into a null pointer.
    std::vector<CslRange> ranges;
    // The condition, the report script or the report file's name, copied from the caller.
    std::string text;
    std::uint8_t report_file_option = 0;
};

// These are the kinds whose answer execute hands on to regrid, unless the caller asked with
// CVNG_KEEP_ANSWER to have it as it came.
bool regrids(OpKind kind) noexcept {
    return kind == OpKind::ConditionalRetrieve || kind == OpKind::ConditionalZoomIn ||
           kind == OpKind::Report || kind == OpKind::ReportFile;
}

// Steps 2 to 5 of every Begin: connected, an unfinished operation
// discarded, the new one stored.
Status begin(Grid& g, Begin&& b, const char* name) {
    // Tested before anything is discarded, so a Begin on an unconnected grid leaves the operation
    // as it stands.
    if (!g.connected) return report(g.owner->reporter, CVNG_NOT_CONNECTED, Text::NotConnected, name);
    Operation& op = g.op;
    // Idle and Ended need no clearing here, because finish has already run end_operation for an
    // operation that was in any other state. A Begin may therefore follow a Begin, a send or a
    // perform directly.
    if (op.state != OpState::Idle && op.state != OpState::Ended) end_operation(op);
    // A break asked for during the earlier operation must not carry over to this one.
    op.user_break = false;
    op.kind = b.kind;
    op.state = OpState::Begun;
    op.flags = b.flags;
    op.text = std::move(b.text);
    // Worked out once here and cleared by regrid when it runs. A Report with flags 0 gets true,
    // one with CVNG_KEEP_ANSWER false, and a plain Retrieve false whatever its flags.
    op.regrid = regrids(b.kind) && (b.flags & CVNG_KEEP_ANSWER) == 0;
    op.report_file_option = b.report_file_option;
    op.member_ranges = std::move(b.ranges);
    return CVNG_OK;
}

// The position counts the export's parameters from 1 with the grid handle first, so the condition
// of CvnGBeginConditionalRetrieve is 2. Only null is refused; an empty text passes.
Status text_argument(const Grid& g, const char* text, int position, const char* name) {
    if (text == nullptr)
        return report(g.owner->reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, name, position);
    return CVNG_OK;
}

// The grid's zoom flags to the layer's zoom word: the grid's 0x100 (across)
// is the layer's 0x80, and a plain zoom the layer's 0x100; levels 1 to 7
// are passed, 0, 8 and 9 leave the sheet's level.
std::uint16_t zoom_word(std::uint32_t flags) noexcept {
    // Across wins when both bits are set, and with neither bit the zoom is a plain one.
    const std::uint16_t how = (flags & CVNG_ZOOM_ACROSS) != 0 ? 0x80 : 0x100;
    // With both direction bits masked out only the level is left, which CvnGBeginZoomIn has
    // limited to 0 to 9.
    const std::uint32_t level = flags & ~(CVNG_ZOOM_ACROSS | CVNG_ZOOM_PLAIN);
    // Across with level 3 gives 0x83 and plain with level 3 gives 0x103. Plain with level 8 gives
    // 0x100 alone, with no level in the word.
    return level >= 1 && level <= 7 ? static_cast<std::uint16_t>(how | level) : how;
}

// The layer's retrieval flags of retrieve flags 0, 1 and 2.
std::uint32_t retrieval(std::uint32_t flags) noexcept {
    // Indexed by the flag value, so the order of the entries matters: 0 retrieves, 1 retrieves and
    // locks, 2 only locks.
    const std::uint32_t bits[] = {CSL_OP_RETRIEVE, CSL_OP_RETRIEVE_LOCK, CSL_OP_LOCK_ONLY};
    // A value past the table falls back to a plain retrieve instead of reading beyond the array.
    return CSL_OP_QUIET | bits[flags < 3 ? flags : 0];
}

// The executors built so far: the layer call of each kind on the grid's
// sheet. Kinds without one answer as if nothing were begun.
bool executor_built(const Operation& op) noexcept {
    // Must stay in step with run_executor and execute. A kind listed here without a branch in
    // either ends in CSL_BAD_ITEM, and a kind with a branch but not listed here is refused by
    // perform before it gets that far.
    switch (op.kind) {
        case OpKind::Retrieve:
        case OpKind::ConditionalRetrieve:
        case OpKind::ZoomIn:
        case OpKind::ConditionalZoomIn:
        case OpKind::ZoomOut:
        case OpKind::Update:
        case OpKind::KeepOnly:
        case OpKind::RemoveOnly:
        case OpKind::Pivot:
        case OpKind::Report:
        case OpKind::ReportFile:
        case OpKind::Lock:
        case OpKind::DataPoint:
        case OpKind::DrillOrLink:
        case OpKind::DrillAcross:
        case OpKind::CreateLink:
        case OpKind::DeleteLinks:
            return true;
        default:
            return false;
    }
}

// Kinds that run without rows sent.
bool rows_optional(OpKind kind) noexcept {
    // For these perform accepts the state Begun as well as RowsSent. The other kinds work on cells
    // of the sheet sent and must have at least one block.
    return kind == OpKind::Retrieve || kind == OpKind::ConditionalRetrieve ||
           kind == OpKind::ConditionalZoomIn || kind == OpKind::Report || kind == OpKind::ReportFile;
}

// Makes the one layer call of the begun kind and returns the layer's code unchanged. The kinds
// with a function of their own are taken out by execute first and do not arrive here.
std::int32_t run_executor(Grid& g) noexcept {
    Operation& op = g.op;
    const std::uint16_t n = g.owner->layer_instance;
    const char* sheet = g.sheet.c_str();
    // A copy, so the pointer given to the layer does not point into the row buffer's own range.
    const CslRange range = op.send_rows.range();
    // Kinds begun without ranges pass null instead of the data pointer of an empty vector.
    const CslRange* ranges = op.member_ranges.empty() ? nullptr : op.member_ranges.data();
    switch (op.kind) {
        case OpKind::Retrieve:
            return cslRetrieve(n, sheet, &range, retrieval(op.flags));
        case OpKind::ZoomIn:
            return cslZoomIn(n, sheet, &range, ranges, zoom_word(op.flags), CSL_OP_QUIET);
        case OpKind::ZoomOut:
            return cslZoomOut(n, sheet, &range, ranges, CSL_OP_QUIET);
        case OpKind::Update:
            return cslUpdate(n, sheet, &range, CSL_OP_QUIET);
        case OpKind::KeepOnly:
            return cslKeepOnly(n, sheet, &range, ranges, CSL_OP_QUIET);
        case OpKind::RemoveOnly:
            return cslRemoveOnly(n, sheet, &range, ranges, CSL_OP_QUIET);
        case OpKind::Pivot:
            return cslPivot(n, sheet, &range, ranges, CSL_OP_QUIET);
        case OpKind::Lock:
            // A lock is a retrieve that brings no data, the same call that lock_send_rows makes
            // ahead of an update.
            return cslRetrieve(n, sheet, &range, CSL_OP_QUIET | CSL_OP_LOCK_ONLY);
        case OpKind::ConditionalRetrieve:
            // CVNG_KEEP_ANSWER concerns only the regrid step. It is taken out so that what remains
            // is one of the three values that retrieval looks up.
            return cslConditionalRetrieve(n, sheet, &range, op.text.c_str(),
                                          retrieval(op.flags & ~CVNG_KEEP_ANSWER));
        case OpKind::ConditionalZoomIn:
            // The conditional zoom takes no level, so the direction is passed alone and zoom_word
            // is not needed.
            return cslConditionalZoomIn(n, sheet, &range, ranges,
                                        (op.flags & CVNG_ZOOM_ACROSS) != 0 ? 0x80 : 0x100, op.text.c_str(),
                                        CSL_OP_QUIET);
        case OpKind::Report: {
            // A report takes its content from the script, so a zero range is passed even where
            // rows were sent.
            const CslRange zero{};
            return cslBeginReport(n, sheet, &zero, op.text.c_str(), 16, CSL_OP_QUIET);
        }
        case OpKind::ReportFile: {
            const CslRange zero{};
            return cslBeginReportFile(n, sheet, &zero, op.text.c_str(), op.report_file_option, CSL_OP_QUIET);
        }
        default:
            // Reached only when executor_built names a kind that neither this switch nor execute
            // handles.
            return CSL_BAD_ITEM;
    }
}

// Runs the begun operation's executor.
Status execute(Grid& g, const char* name) {
    Operation& op = g.op;
    // These five kinds return straight from their own functions, so neither the clearing of the
    // sent rows nor the regrid step below applies to them.
    if (op.kind == OpKind::DataPoint) return data_point(g, name);
    if (op.kind == OpKind::DrillOrLink) return drill_or_link(g);
    if (op.kind == OpKind::DrillAcross) return drill_across(g);
    if (op.kind == OpKind::CreateLink) return create_link(g);
    if (op.kind == OpKind::DeleteLinks) return delete_links(g);
    // The lock runs on a copy of the rows and puts the originals back, so the update below still
    // has them to send. When the lock fails nothing is sent.
    if (op.kind == OpKind::Update && (op.flags & CVNG_UPDATE_LOCK_FIRST) != 0) {
        if (Status s = lock_send_rows(g, name); !s.ok()) return s;
    }
    const std::int32_t rc = run_executor(g);
    // Rows the layer took are its own now; rows it never took stay the
    // grid's until the reset.
    if (op.send_rows_taken) op.send_rows = OwnedTable();
    // The layer's code is not passed on; the caller learns only that the layer failed.
    if (rc != 0) return CVNG_LAYER_FAILED;
    const CslRange& result = op.result_rows.range();
    // A report or conditional call that answered with no cells has nothing to send again, so the
    // empty result stands and the operation succeeds.
    if (op.regrid && op.result_rows.get() != nullptr && result.rows > 0 && result.columns > 0)
        return regrid(g, name);
    return CVNG_OK;
}

Status perform(Grid& g, std::uint32_t flags) {
    constexpr const char* kName = "CvnGPerformOperation";
    if (flags != 0) return refuse_flags(g, kName);
    Operation& op = g.op;
    // A begun kind without an executor gets the same answer as no Begin at all.
    if (op.kind == OpKind::None || op.state == OpState::Idle || op.state == OpState::Ended ||
        !executor_built(op))
        return out_of_order(g, Text::BeginBeforePerform, kName);
    // RowsSent passes for every kind, Begun only for those that can do without rows. An Update
    // right after its Begin is refused, a Retrieve is not. A second perform is refused as well,
    // since the state is Performed or later by then.
    if (op.state != OpState::RowsSent && (!rows_optional(op.kind) || op.state != OpState::Begun))
        return out_of_order(g, Text::BeginAndSendBeforePerform, kName);
    // Set before the executor runs, so a failed operation counts as performed too and cannot be
    // run again without a new Begin.
    op.state = OpState::Performed;
    const Status s = execute(g, kName);
    // The state alone does not tell success from failure, so get_results reads this flag before it
    // gives anything out.
    op.failed = !s.ok();
    return s;
}

// Kinds that write, lock, read one point's names or change links have no table to hand out.
// get_results refuses them, and get_rows makes a further test of its own.
bool returns_rows(OpKind kind) noexcept {
    return kind != OpKind::Update && kind != OpKind::Lock && kind != OpKind::DataPoint &&
           kind != OpKind::CreateLink && kind != OpKind::DeleteLinks;
}

// Checks flags, then arguments, then state, so the first of several mistakes is the one reported.
// The outputs are written only on success. It answers once per perform, since the state then moves
// on to ResultsGiven.
Status get_results(Grid& g, std::uint32_t flags, CslRange* range, std::int16_t* has_rows) {
    constexpr const char* kName = "CvnGGetResults";
    const Reporter& reporter = g.owner->reporter;
    if (flags != 0) return refuse_flags(g, kName);
    if (range == nullptr) return report(reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, kName, 3);
    if (has_rows == nullptr) return report(reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, kName, 4);
    Operation& op = g.op;
    if (op.state != OpState::Performed) return out_of_order(g, Text::PerformBeforeResults, kName);
    if (!returns_rows(op.kind)) return out_of_order(g, Text::NoDataRows, kName);
    // A failed perform left no results, only what its layer call got to.
    if (op.failed) return out_of_order(g, Text::PerformBeforeResults, kName);
    *range = op.result_rows.range();
    *has_rows = 1;
    // get_rows accepts only this state and ReadingRows, which makes CvnGGetResults a required step
    // before the first CvnGGetRows.
    op.state = OpState::ResultsGiven;
    return CVNG_OK;
}

// The overlap of [a, a + an) and [b, b + bn) as a start and a count (0
// when they miss).
std::pair<std::int32_t, std::int32_t> overlap(std::int32_t a, std::int32_t an, std::int32_t b,
                                              std::int32_t bn) noexcept {
    // Taken in 64 bits because a start plus a count can pass the 32-bit limit. For [5, 15) and [8,
    // 28) the start is 8, the end 15 and the count 7. For [0, 3) and [10, 15) the end 3 lies
    // before the start 10 and the count is 0.
    const std::int64_t start = std::max<std::int64_t>(a, b);
    const std::int64_t end =
        std::min<std::int64_t>(static_cast<std::int64_t>(a) + an, static_cast<std::int64_t>(b) + bn);
    return {static_cast<std::int32_t>(start), static_cast<std::int32_t>(end > start ? end - start : 0)};
}

// Gives out a copy of the part of the answer that the requested window covers. The caller owns
// that copy and returns it with CvnGFreeRows. On failure neither the outputs nor the state change,
// so the call can be repeated with another window.
Status get_rows(Grid& g, std::uint32_t flags, const CslRange* requested, CslRange* range,
                CslCellTable* rows) {
    constexpr const char* kName = "CvnGGetRows";
    const Reporter& reporter = g.owner->reporter;
    if (flags != 0) return refuse_flags(g, kName);
    if (requested == nullptr) return report(reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, kName, 3);
    if (range == nullptr) return report(reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, kName, 4);
    if (rows == nullptr) return report(reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, kName, 5);
    Operation& op = g.op;
    if (op.state != OpState::ResultsGiven && op.state != OpState::ReadingRows)
        return out_of_order(g, Text::ResultsBeforeRows, kName);
    // The first test relies on the order of OpKind: a kind declared after Lock delivers no rows,
    // so where a new kind is inserted decides its answer here. A drill or link delivers rows only
    // when the grid's rows_too is set.
    if (static_cast<std::uint16_t>(op.kind) > static_cast<std::uint16_t>(OpKind::Lock) ||
        (op.kind == OpKind::DrillOrLink && g.rows_too == 0))
        return out_of_order(g, Text::NoDataRows, kName);
    // The first window may start anywhere; this holds only once one has been delivered.
    if (op.state == OpState::ReadingRows && requested->first_row < op.last_row_delivered)
        return report(reporter, CVNG_ROWS_BACKWARDS, Text::ForwardOnly, kName);
    const CslRange& result = op.result_rows.range();
    // A request may reach beyond the answer and is cut down to it. Asking for rows 0 to 99 of an
    // answer with rows 0 to 19 gives 20 rows, and range tells the caller so.
    const auto [first_row, row_count] =
        overlap(requested->first_row, requested->rows, result.first_row, result.rows);
    if (row_count == 0 || op.result_rows.get() == nullptr)
        return report(reporter, CVNG_BAD_RANGE, Text::RowsOutOfRange, kName);
    const auto [first_column, column_count] =
        overlap(requested->first_column, requested->columns, result.first_column, result.columns);
    // Rows and columns are tested apart so that the report can say which of the two missed the
    // answer.
    if (column_count == 0) return report(reporter, CVNG_BAD_RANGE, Text::ColumnsOutOfRange, kName);
    const CslRange window{first_row, first_column, row_count, column_count};
    CslCellTable copy = nullptr;
    // The answer itself stays with the operation, so later windows can still be cut from it.
    if (const CopyFailure f = copy_window(op.result_rows.get(), result, window, &copy);
        f != CopyFailure::None)
        return copy_failed(g, f, kName);
    *range = window;
    *rows = copy;
    op.state = OpState::ReadingRows;
    // The number of the last row, not of the one after it. A window of 10 rows from row 10 stores
    // 19, so the next request may start at 19 or later, but not at 18.
    op.last_row_delivered = window.first_row + window.rows - 1;
    return CVNG_OK;
}

// Adds one block to the rows of the begun operation and may be called repeatedly before the
// perform. Once performed, the operation takes no more rows.
Status send_rows(Grid& g, const CslRange* range, CslCellTable rows) {
    constexpr const char* kName = "CvnGSendRows";
    const Reporter& reporter = g.owner->reporter;
    if (range == nullptr) return report(reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, kName, 2);
    if (rows == nullptr) return report(reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, kName, 3);
    if (!within_limits(*g.owner, *range)) return report(reporter, CVNG_BAD_RANGE, Text::BadRange, kName);
    Operation& op = g.op;
    if (op.state != OpState::Begun && op.state != OpState::RowsSent)
        return out_of_order(g, Text::BeginBeforeSend, kName);
    const CslRange& sent = op.send_rows.range();
    // Blocks must come from top to bottom without overlap. After rows 0 to 4 the next block may
    // start at row 5 or later; starting at 4 is refused. The sum is 64-bit for the same reason as
    // in within_limits.
    if (op.send_rows.get() != nullptr &&
        static_cast<std::int64_t>(range->first_row) < static_cast<std::int64_t>(sent.first_row) + sent.rows)
        return report(reporter, CVNG_ROWS_BACKWARDS, Text::ForwardOnly, kName);
    if (const CopyFailure f = add_block(op.send_rows, *range, rows); f != CopyFailure::None)
        return copy_failed(g, f, kName);
    // Set only after the block is in the buffer, so a first block that fails leaves the operation
    // at Begun and perform still asks for rows.
    op.state = OpState::RowsSent;
    return CVNG_OK;
}

// End and cancel do the same work and differ only in the state left behind. Calling either with
// nothing under way is no error.
Status finish(Grid& g, std::uint32_t flags, OpState to, const char* name) {
    if (flags != 0) return refuse_flags(g, name);
    if (g.op.state != OpState::Idle && g.op.state != OpState::Ended) end_operation(g.op);
    // Set after end_operation, so this value stands whatever state that call leaves.
    g.op.state = to;
    return CVNG_OK;
}

// Begins that take only flags: the flags allowed.
Status begin_plain(Grid& g, OpKind kind, std::uint32_t flags, std::uint32_t highest, const char* name) {
    // A plain comparison, so every value from 0 to highest is accepted; a highest of 0 allows no
    // flags.
    if (flags > highest) return refuse_flags(g, name);
    Begin b;
    b.kind = kind;
    b.flags = flags;
    return begin(g, std::move(b), name);
}

// Zoom out, keep only and remove only: ranges, flags 0.
Status begin_ranges(Grid& g, OpKind kind, std::uint32_t count, const CslRange* ranges, std::uint32_t flags,
                    const char* name) {
    Begin b;
    // The ranges are judged before the flags, so a call wrong in both is reported for its ranges.
    // The connection is tested last, in begin.
    if (Status s = member_ranges(g, count, ranges, name, b.ranges); !s.ok()) return s;
    if (flags != 0) return refuse_flags(g, name);
    b.kind = kind;
    return begin(g, std::move(b), name);
}

// The Begins of a drill or link, a create and a delete-all: one that finds
// an operation not yet ended or cancelled drops the link table.
Status begin_link_operation(Grid& g, Begin&& b, const char* name) {
    if (!g.connected) return report(g.owner->reporter, CVNG_NOT_CONNECTED, Text::NotConnected, name);
    // Must come before begin, which sets the state to Begun and so hides that the earlier
    // operation was left unfinished.
    if (g.op.state != OpState::Idle && g.op.state != OpState::Ended) drop_links(g);
    return begin(g, std::move(b), name);
}

}  // namespace

}  // namespace cvn::grid

using namespace cvn::grid;

CVNGRID_API int32_t CvnGBeginRetrieve(CVNG_HGRID grid, uint32_t flags) {
    return on_grid(grid, "CvnGBeginRetrieve", [&](Grid& g) {
        return begin_plain(g, OpKind::Retrieve, flags, CVNG_LOCK_ONLY, "CvnGBeginRetrieve");
    });
}

CVNGRID_API int32_t CvnGBeginConditionalRetrieve(CVNG_HGRID grid, const char* condition, uint32_t flags) {
    constexpr const char* kName = "CvnGBeginConditionalRetrieve";
    return on_grid(grid, kName, [&](Grid& g) -> cvn::Status {
        // The keep-answer bit is masked off first, as it would otherwise count towards the size of
        // the value compared.
        if ((flags & ~CVNG_KEEP_ANSWER) > CVNG_LOCK_ONLY) return refuse_flags(g, kName);
        if (cvn::Status s = text_argument(g, condition, 2, kName); !s.ok()) return s;
        Begin b;
        b.kind = OpKind::ConditionalRetrieve;
        b.flags = flags;
        b.text = condition;
        return begin(g, std::move(b), kName);
    });
}

CVNGRID_API int32_t CvnGBeginZoomIn(CVNG_HGRID grid, uint32_t count, const CslRange* ranges, uint32_t flags) {
    constexpr const char* kName = "CvnGBeginZoomIn";
    return on_grid(grid, kName, [&](Grid& g) -> cvn::Status {
        Begin b;
        if (cvn::Status s = member_ranges(g, count, ranges, kName, b.ranges); !s.ok()) return s;
        // Levels 0 to 9 are accepted with either direction bit; zoom_word later passes on only 1
        // to 7.
        if ((flags & ~(CVNG_ZOOM_ACROSS | CVNG_ZOOM_PLAIN)) > 9) return refuse_flags(g, kName);
        b.kind = OpKind::ZoomIn;
        b.flags = flags;
        return begin(g, std::move(b), kName);
    });
}

CVNGRID_API int32_t CvnGBeginConditionalZoomIn(CVNG_HGRID grid, const CslRange* range, const char* condition,
                                               uint32_t flags) {
    constexpr const char* kName = "CvnGBeginConditionalZoomIn";
    return on_grid(grid, kName, [&](Grid& g) -> cvn::Status {
        const Reporter& reporter = g.owner->reporter;
        if (range == nullptr) return report(reporter, CVNG_NO_RANGES, Text::RangesRequired, kName);
        if (!one_cell(*range)) return report(reporter, CVNG_NOT_ONE_CELL, Text::BadRange, kName);
        if ((flags & ~(CVNG_KEEP_ANSWER | CVNG_ZOOM_ACROSS | CVNG_ZOOM_PLAIN)) != 0)
            return refuse_flags(g, kName);
        if (cvn::Status s = text_argument(g, condition, 3, kName); !s.ok()) return s;
        Begin b;
        b.kind = OpKind::ConditionalZoomIn;
        b.flags = flags;
        b.text = condition;
        // The member cell and the closing zero range, the same shape that member_ranges builds.
        b.ranges = {*range, CslRange{}};
        return begin(g, std::move(b), kName);
    });
}

CVNGRID_API int32_t CvnGBeginZoomOut(CVNG_HGRID grid, uint32_t count, const CslRange* ranges,
                                     uint32_t flags) {
    return on_grid(grid, "CvnGBeginZoomOut", [&](Grid& g) {
        return begin_ranges(g, OpKind::ZoomOut, count, ranges, flags, "CvnGBeginZoomOut");
    });
}

CVNGRID_API int32_t CvnGBeginKeepOnly(CVNG_HGRID grid, uint32_t count, const CslRange* ranges,
                                      uint32_t flags) {
    return on_grid(grid, "CvnGBeginKeepOnly", [&](Grid& g) {
        return begin_ranges(g, OpKind::KeepOnly, count, ranges, flags, "CvnGBeginKeepOnly");
    });
}

CVNGRID_API int32_t CvnGBeginRemoveOnly(CVNG_HGRID grid, uint32_t count, const CslRange* ranges,
                                        uint32_t flags) {
    return on_grid(grid, "CvnGBeginRemoveOnly", [&](Grid& g) {
        return begin_ranges(g, OpKind::RemoveOnly, count, ranges, flags, "CvnGBeginRemoveOnly");
    });
}

CVNGRID_API int32_t CvnGBeginUpdate(CVNG_HGRID grid, uint32_t flags) {
    return on_grid(grid, "CvnGBeginUpdate", [&](Grid& g) {
        return begin_plain(g, OpKind::Update, flags, CVNG_UPDATE_LOCK_FIRST, "CvnGBeginUpdate");
    });
}

CVNGRID_API int32_t CvnGBeginPivot(CVNG_HGRID grid, const CslRange* cell, const CslRange* target,
                                   uint32_t flags) {
    constexpr const char* kName = "CvnGBeginPivot";
    return on_grid(grid, kName, [&](Grid& g) -> cvn::Status {
        const Reporter& reporter = g.owner->reporter;
        if (cell == nullptr) return report(reporter, CVNG_NO_RANGES, Text::RangesRequired, kName);
        // The target is optional, but when given it must be a single cell like the first one.
        if (!one_cell(*cell) || (target != nullptr && !one_cell(*target)))
            return report(reporter, CVNG_NOT_ONE_CELL, Text::BadRange, kName);
        if (flags != 0) return refuse_flags(g, kName);
        Begin b;
        b.kind = OpKind::Pivot;
        // Always three entries: the cell, the target and the closing zero range. Without a target
        // the second is zero too, so the list ends after the cell.
        b.ranges = {*cell, target != nullptr ? *target : CslRange{}, CslRange{}};
        return begin(g, std::move(b), kName);
    });
}

CVNGRID_API int32_t CvnGBeginReport(CVNG_HGRID grid, const char* script, uint32_t flags) {
    constexpr const char* kName = "CvnGBeginReport";
    return on_grid(grid, kName, [&](Grid& g) -> cvn::Status {
        if ((flags & ~CVNG_KEEP_ANSWER) != 0) return refuse_flags(g, kName);
        if (cvn::Status s = text_argument(g, script, 2, kName); !s.ok()) return s;
        Begin b;
        b.kind = OpKind::Report;
        b.flags = flags;
        b.text = script;
        return begin(g, std::move(b), kName);
    });
}

CVNGRID_API int32_t CvnGBeginReportFile(CVNG_HGRID grid, const char* name, uint8_t option, uint32_t flags) {
    constexpr const char* kName = "CvnGBeginReportFile";
    return on_grid(grid, kName, [&](Grid& g) -> cvn::Status {
        if ((flags & ~CVNG_KEEP_ANSWER) != 0) return refuse_flags(g, kName);
        if (cvn::Status s = text_argument(g, name, 2, kName); !s.ok()) return s;
        Begin b;
        b.kind = OpKind::ReportFile;
        b.flags = flags;
        b.text = name;
        // Kept as given and handed to cslBeginReportFile when the operation runs.
        b.report_file_option = option;
        return begin(g, std::move(b), kName);
    });
}

CVNGRID_API int32_t CvnGBeginLock(CVNG_HGRID grid, uint32_t flags) {
    return on_grid(grid, "CvnGBeginLock",
                   [&](Grid& g) { return begin_plain(g, OpKind::Lock, flags, 0, "CvnGBeginLock"); });
}

CVNGRID_API int32_t CvnGBeginDataPoint(CVNG_HGRID grid, uint32_t row, uint32_t column, uint32_t flags) {
    constexpr const char* kName = "CvnGBeginDataPoint";
    return on_grid(grid, kName, [&](Grid& g) -> cvn::Status {
        const Reporter& reporter = g.owner->reporter;
        if (row > g.owner->max_rows) return report(reporter, CVNG_BAD_ROW, Text::BadRowValue, kName);
        if (column > g.owner->max_columns)
            return report(reporter, CVNG_BAD_COLUMN, Text::BadColumnValue, kName);
        if (flags != 0) return refuse_flags(g, kName);
        Begin b;
        b.kind = OpKind::DataPoint;
        // The point is kept as a range of one cell; data_point reads it back as the first entry
        // and checks it against the rows sent.
        b.ranges = {CslRange{static_cast<std::int32_t>(row), static_cast<std::int32_t>(column), 1, 1},
                    CslRange{}};
        return begin(g, std::move(b), kName);
    });
}

CVNGRID_API int32_t CvnGSendRows(CVNG_HGRID grid, const CslRange* range, CslCellTable rows) {
    return on_grid(grid, "CvnGSendRows", [&](Grid& g) { return send_rows(g, range, rows); });
}

CVNGRID_API int32_t CvnGPerformOperation(CVNG_HGRID grid, uint32_t flags) {
    return on_grid(grid, "CvnGPerformOperation", [&](Grid& g) { return perform(g, flags); });
}

CVNGRID_API int32_t CvnGGetResults(CVNG_HGRID grid, uint32_t flags, CslRange* range, int16_t* has_rows) {
    return on_grid(grid, "CvnGGetResults", [&](Grid& g) { return get_results(g, flags, range, has_rows); });
}

CVNGRID_API int32_t CvnGGetRows(CVNG_HGRID grid, uint32_t flags, const CslRange* requested, CslRange* range,
                                CslCellTable* rows) {
    return on_grid(grid, "CvnGGetRows", [&](Grid& g) { return get_rows(g, flags, requested, range, rows); });
}

CVNGRID_API int32_t CvnGFreeRows(CVNG_HGRID grid, const CslRange* range, CslCellTable rows) {
    constexpr const char* kName = "CvnGFreeRows";
    return on_grid(grid, kName, [&](Grid& g) -> cvn::Status {
        // Freeing nothing succeeds, and this is tested before the range so that a null table needs
        // none. The operation is not touched, so rows can be returned after it has ended.
        if (rows == nullptr) return CVNG_OK;
        if (range == nullptr)
            return report(g.owner->reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, kName, 2);
        (void)CSLFreeSSInfo(rows, range, CSL_OP_QUIET);
        return CVNG_OK;
    });
}

CVNGRID_API int32_t CvnGEndOperation(CVNG_HGRID grid, uint32_t flags) {
    return on_grid(grid, "CvnGEndOperation",
                   [&](Grid& g) { return finish(g, flags, OpState::Ended, "CvnGEndOperation"); });
}

CVNGRID_API int32_t CvnGCancelOperation(CVNG_HGRID grid, uint32_t flags) {
    return on_grid(grid, "CvnGCancelOperation",
                   [&](Grid& g) { return finish(g, flags, OpState::Idle, "CvnGCancelOperation"); });
}

CVNGRID_API int32_t CvnGBeginDrillOrLink(CVNG_HGRID grid, uint32_t count, const CslRange* ranges,
                                         uint32_t flags) {
    constexpr const char* kName = "CvnGBeginDrillOrLink";
    return on_grid(grid, kName, [&](Grid& g) -> cvn::Status {
        Begin b;
        if (cvn::Status s = member_ranges(g, count, ranges, kName, b.ranges); !s.ok()) return s;
        if (flags > 1) return refuse_flags(g, kName);
        b.kind = OpKind::DrillOrLink;
        b.flags = flags;
        return begin_link_operation(g, std::move(b), kName);
    });
}

CVNGRID_API int32_t CvnGBeginCreateLRO(CVNG_HGRID grid, uint32_t count, const CslRange* ranges,
                                       const CvnGAnnexedObject* desc, uint32_t flags) {
    constexpr const char* kName = "CvnGBeginCreateLRO";
    return on_grid(grid, kName, [&](Grid& g) -> cvn::Status {
        Begin b;
        if (cvn::Status s = member_ranges(g, count, ranges, kName, b.ranges); !s.ok()) return s;
        if (flags > 1) return refuse_flags(g, kName);
        if (desc == nullptr)
            return report(g.owner->reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, kName, 4);
        // An unknown kind is refused before begin, so the earlier operation and the link table
        // stay.
        if (desc->kind != CVNG_LINK_NOTE && desc->kind != CVNG_LINK_FILE && desc->kind != CVNG_LINK_URL)
            return CVNG_BAD_LINK_KIND;
        b.kind = OpKind::CreateLink;
        b.flags = flags;
        if (cvn::Status s = begin_link_operation(g, std::move(b), kName); !s.ok()) return s;
        // Stored after begin, which may first discard the earlier operation. The link is held
        // until the perform, where create_link runs.
        g.op.current_link = std::make_unique<Link>(link_of(*desc, connection_user(g).c_str()));
        return CVNG_OK;
    });
}

CVNGRID_API int32_t CvnGBeginDeleteLROs(CVNG_HGRID grid, uint32_t count, const CslRange* ranges) {
    constexpr const char* kName = "CvnGBeginDeleteLROs";
    return on_grid(grid, kName, [&](Grid& g) -> cvn::Status {
        Begin b;
        if (cvn::Status s = member_ranges(g, count, ranges, kName, b.ranges); !s.ok()) return s;
        // There are no flags to check, so the struct's 0 stays.
        b.kind = OpKind::DeleteLinks;
        return begin_link_operation(g, std::move(b), kName);
    });
}

CVNGRID_API int32_t CvnGBeginDrillAcross(CVNG_HGRID grid, CVNG_HGRID target, uint32_t number, uint32_t count,
                                         const CslRange* ranges, uint32_t flags) {
    constexpr const char* kName = "CvnGBeginDrillAcross";
    return on_grid(grid, kName, [&](Grid& g) -> cvn::Status {
        const Grid* to = find_grid(target);
        // Both grids must belong to the same instance. Nothing has been begun at this point, so a
        // wrong target costs the caller nothing.
        if (to == nullptr || to->owner != g.owner) return CVNG_BAD_GRID;
        Begin b;
        if (cvn::Status s = member_ranges(g, count, ranges, kName, b.ranges); !s.ok()) return s;
        if (flags > 1) return refuse_flags(g, kName);
        b.kind = OpKind::DrillAcross;
        b.flags = flags;
        // Calls begin directly and not begin_link_operation, which would drop the link table of an
        // unfinished drill, and that table is needed just below.
        if (cvn::Status s = begin(g, std::move(b), kName); !s.ok()) return s;
        // The handle is kept rather than the pointer found above.
        g.op.target = target;
        if (g.links.empty()) return CVNG_NO_LINK;
        // Links are numbered from 1: number 1 is links[0], and with two links 3 is refused. The
        // new operation has been stored by now, so an error here does not bring the earlier one
        // back.
        if (number == 0 || number > g.links.size()) return CVNG_BAD_LINK_NUMBER;
        // A copy, so it outlives the table that drop_links clears below.
        g.op.current_link = std::make_unique<Link>(g.links[number - 1]);
        if (g.op.current_link->kind != CVNG_LINK_PARTITION) {
            drop_links(g);
            return CVNG_NOT_A_PARTITION;
        }
        return CVNG_OK;
    });
}
