// The regrid step, the lock step of a send with lock, and the data point.
#include "executors.hpp"

#include <cstring>
#include <utility>

#include "cvnsheet.h"
#include "report.hpp"
#include "row_buffer.hpp"

namespace cvn::grid {

namespace {

// Options 6 and 7 (suppress missing and zero rows) switched off for the
// sheet while it lives, back on afterwards where they were on.
class SuppressionOff {
public:
    // Remembers which of the two options were on, so that the destructor switches on only those
    // and leaves an option that was off alone.
    explicit SuppressionOff(Grid& g) : g_(g) {
        missing_ = g.options.switches[CVNG_OPT_SUPPRESS_MISSING] != 0;
        zero_ = g.options.switches[CVNG_OPT_SUPPRESS_ZERO] != 0;
        set(0);
    }
    // Running from the destructor restores the options on every way out of the scope.
    ~SuppressionOff() { set(1); }
    SuppressionOff(const SuppressionOff&) = delete;
    SuppressionOff& operator=(const SuppressionOff&) = delete;

private:
    void set(std::int32_t value) noexcept {
        // With neither option on, the sheet's options are not touched at all.
        if (!missing_ && !zero_) return;
        CslSheetOptionsChange change{};
        if (missing_) change.suppress_missing = &value;
        if (zero_) change.suppress_zero = &value;
        (void)cslSetSheetOptions(g_.owner->layer_instance, g_.sheet.c_str(), &change, 0);
    }
    Grid& g_;
    bool missing_ = false;
    bool zero_ = false;
};

// A copy of the whole table (texts copied).
CopyFailure copy_table(const OwnedTable& from, OwnedTable& to) noexcept {
    CslCellTable copy = nullptr;
    const CopyFailure f = copy_window(from.get(), from.range(), from.range(), &copy);
    // The target is replaced only on success; a failed copy leaves it as it was.
    if (f == CopyFailure::None) to = OwnedTable(copy, from.range());
    return f;
}

Status copy_refused(const Grid& g, CopyFailure f, const char* name) noexcept {
    return f == CopyFailure::TextCellWithoutText
               ? report(g.owner->reporter, CVNG_BAD_CELL, Text::TextCellWithoutText, name)
               : report(g.owner->reporter, CVNG_NO_MEMORY, Text::MemoryError, name);
}

bool is_text(std::uint16_t type) noexcept {
    return type == CSL_CELL_STRING || type == CSL_CELL_GRID_TEXT;
}

}  // namespace

// Sends the answer back as the rows of a retrieve, then copies the cell heads of the fresh result
// into a saved copy of the answer. The saved copy becomes the result, so the values stay those of
// the first answer.
Status regrid(Grid& g, const char* name) {
    Operation& op = g.op;
    // Cleared first, so the step runs once for an operation.
    op.regrid = false;
    // 1: the answer kept aside; it is sent again as the rows of a retrieve.
    OwnedTable saved;
    if (copy_table(op.result_rows, saved) != CopyFailure::None)
        return report(g.owner->reporter, CVNG_NO_MEMORY, Text::MemoryError, name);
    op.send_rows = std::move(op.result_rows);
    // Reset before the call, so that afterwards it tells only about this retrieve.
    op.send_rows_taken = false;
    std::int32_t rc = 0;
    {
        // 2 to 4: a plain retrieve of the answer, suppression off.
        SuppressionOff off(g);
        const CslRange range = op.send_rows.range();
        rc = cslRetrieve(g.owner->layer_instance, g.sheet.c_str(), &range, CSL_OP_QUIET | CSL_OP_RETRIEVE);
    }
    if (op.send_rows_taken) op.send_rows = OwnedTable();
    if (rc != 0 || op.result_rows.get() == nullptr)
        return report(g.owner->reporter, CVNG_NO_MEMORY, Text::MemoryError, name);
    // 6: the merge, when the fresh result lies inside the saved one.
    const CslRange& fresh = op.result_rows.range();
    const CslRange& kept = saved.range();
    // Both tables must start at the same cell, as the loops use one index for both. With 10 by 5
    // saved, a fresh 8 by 5 is merged and an 11 by 5 refused.
    if (fresh.first_row != kept.first_row || fresh.first_column != kept.first_column ||
        fresh.rows > kept.rows || fresh.columns > kept.columns)
        return CVNG_LAYER_FAILED;
    CslCellTable from = op.result_rows.get();
    CslCellTable to = saved.get();
    for (std::int32_t r = 0; r < fresh.rows; ++r) {
        // A row absent from either table is skipped, and the saved row stays as it is.
        if (from[r] == nullptr || to[r] == nullptr) continue;
        for (std::int32_t c = 0; c < fresh.columns; ++c) {
            to[r][c].head = from[r][c].head;
            // Only a text cell can become a member cell; a number keeps its type even if the fresh
            // cell is a member.
            if (is_text(to[r][c].type) && from[r][c].type == CSL_CELL_MEMBER) to[r][c].type = CSL_CELL_MEMBER;
        }
    }
    // Comes last because it releases the fresh table that from and fresh still refer to.
    op.result_rows = std::move(saved);
    return CVNG_OK;
}

Status lock_send_rows(Grid& g, const char* name) {
    Operation& op = g.op;
    OwnedTable copy;
    if (const CopyFailure f = copy_table(op.send_rows, copy); f != CopyFailure::None)
        return copy_refused(g, f, name);
    // The copy is what the lock-only retrieve reads; the rows stay for the
    // send.
    std::swap(copy, op.send_rows);
    op.send_rows_taken = false;
    const CslRange range = op.send_rows.range();
    const std::int32_t rc =
        cslRetrieve(g.owner->layer_instance, g.sheet.c_str(), &range, CSL_OP_QUIET | CSL_OP_LOCK_ONLY);
    // Done before rc is looked at, so the originals are back even when the lock failed.
    op.send_rows = std::move(copy);
    op.send_rows_taken = false;
    // Whatever the lock brought back is dropped, so it cannot pass for the update's result.
    op.result_rows = OwnedTable();
    return rc != 0 ? Status(CVNG_LAYER_FAILED) : Status(CVNG_OK);
}

Status data_point(Grid& g, const char* name) {
    Operation& op = g.op;
    const CslRange& sent = op.send_rows.range();
    const CslRange point = op.member_ranges.empty() ? CslRange{} : op.member_ranges[0];
    // Widened to 64 bits so the sums below cannot overflow. Rows 2 to 5 sent, first 2 and count 4,
    // accept a point in row 5 and refuse row 6.
    const std::int64_t row = point.first_row, column = point.first_column;
    if (op.send_rows.get() == nullptr || row < sent.first_row ||
        row >= std::int64_t{sent.first_row} + sent.rows || column < sent.first_column ||
        column >= std::int64_t{sent.first_column} + sent.columns)
        return report(g.owner->reporter, CVNG_BAD_CELL, Text::DataPointOutsideRows, name);
    std::uint16_t count = 0;
    unsigned char** names = nullptr;
    const std::int32_t rc =
        cslDataPoint(g.owner->layer_instance, g.sheet.c_str(), g.options.switches[CVNG_OPT_USE_ALIASES],
                     &point, &sent, &count, &names);
    // The layer has read the rows.
    if (op.send_rows_taken) op.send_rows = OwnedTable();
    if (rc != 0) {
        // Names may have been filled in before the failure, so they are freed here; on success the
        // operation takes them over.
        free_texts(count, names);
        return CVNG_LAYER_FAILED;
    }
    op.point_count = count;
    op.point_names = names;
    return CVNG_OK;
}

// Turns texts led by a length byte into zero-terminated ones, in place. The bytes 3, A, B, C
// become A, B, C, 0, which needs no more room. Run it once per text: a second pass would read the
// first letter as a length.
void uncount_texts(std::uint32_t count, unsigned char** texts) noexcept {
    if (texts == nullptr) return;
    for (std::uint32_t i = 0; i < count; ++i) {
        unsigned char* t = texts[i];
        if (t == nullptr) continue;
        const std::size_t length = t[0];
        // The two areas overlap by all but one byte, which memmove allows and memcpy does not.
        std::memmove(t, t + 1, length);
        t[length] = '\0';
    }
}

}  // namespace cvn::grid
