// One template-mode operation from the layer's arguments to its result.
#include "perform_query.hpp"

#include <new>

#include "script_builder.hpp"
#include "spec_dump.hpp"

namespace cvn::v2x {

namespace {

// Positions are relative to the sheet range for the time of the call. On
// every return the range's first row and column are put back, and the
// origin's first two fields say where the answer begins: the range's first
// row and column, since the answer is the whole sheet.
class RelativePositions {
public:
    RelativePositions(CslRange& range, CslRange& origin) noexcept
        : range_(range), origin_(origin), saved_range_(range) {
        origin_.first_row -= saved_range_.first_row;
        origin_.first_column -= saved_range_.first_column;
        range_.first_row = 0;
        range_.first_column = 0;
    }
    ~RelativePositions() {
        range_.first_row = saved_range_.first_row;
        range_.first_column = saved_range_.first_column;
        origin_.first_row = saved_range_.first_row;
        origin_.first_column = saved_range_.first_column;
    }
    RelativePositions(const RelativePositions&) = delete;
    RelativePositions& operator=(const RelativePositions&) = delete;

private:
    CslRange& range_;
    CslRange& origin_;
    const CslRange saved_range_;
};

CslRange relative(const CslRange& r, const CslRange& range) noexcept {
    CslRange out = r;
    out.first_row = r.first_row - range.first_row;
    out.first_column = r.first_column - range.first_column;
    return out;
}

void set_counts(CslRange& origin, std::int32_t rows, std::int32_t columns) noexcept {
    origin.rows = rows;
    origin.columns = columns;
}

}  // namespace

Status perform_query(const QueryArgs& a, QueryServices& services) {
    if (a.answer != nullptr) *a.answer = nullptr;
    if (a.text == nullptr || a.range == nullptr || a.origin == nullptr || a.options == nullptr ||
        a.answer == nullptr)
        return V2X_REFUSED;
    const CslRange saved = *a.range;
    RelativePositions relative_positions(*a.range, *a.origin);
    SheetInput in;
    in.text = a.text;
    in.range_rows = a.range->rows;
    in.origin = *a.origin;
    if (a.selection != nullptr) {
        // The selection and a pivot's target relative to the range; a zero
        // range ends the list.
        const CslRange& sel = a.selection[0];
        in.has_selection = sel.rows != 0 || sel.columns != 0;
        in.selection = relative(sel, saved);
        if (in.has_selection && a.code == kPivot) {
            const CslRange& target = a.selection[1];
            in.has_target = !(target.first_row == 0 && target.first_column == 0);
            in.target = relative(target, saved);
        }
    }
    in.options = a.options;
    in.condition = a.condition;
    in.code = a.code;
    in.remove = a.remove;
    in.remove_count = a.remove != nullptr ? a.remove_count : 0;
    in.no_interface = a.options->owner != nullptr && a.options->owner->adapterMode == CSL_MODE_NO_UI;
    // The counts say nothing until an answer has come.
    set_counts(*a.origin, 0, 0);
    const BuiltScript built = build_script(in);
    switch (built.kind) {
        case BuiltScript::Kind::Refused:
            if (services.show) services.show(built.refusal, built.refusal_level);
            return built.refusal_result;
        case BuiltScript::Kind::Unsupported:
            return V2X_REFUSED;
        case BuiltScript::Kind::Report:
        case BuiltScript::Kind::Send:
            break;
    }
    if (services.stream == nullptr) return V2X_REFUSED;
    // The dump holds what the server is sent: a report with its final " 0".
    if (services.dump)
        (void)write_dump(services.dump_file,
                         built.kind == BuiltScript::Kind::Report ? built.text + " 0" : built.text);
    if (built.kind == BuiltScript::Kind::Send) return run_send(*services.stream, built.text);
    Answer answer;
    if (const Status rc = run_report(*services.stream, built.text, a.code, answer); !rc.ok()) return rc;
    set_counts(*a.origin, answer.rows(), answer.columns());
    *a.answer = answer.release();
    return Status();
}

}  // namespace cvn::v2x
