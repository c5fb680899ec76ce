// showPivotFeedback: the member group a pivot drag starts on, as the text
// of the pivot tip. The group lies in the sheet's header: the first data
// row (a number, a #Missing or #NoAccess text or one of the sheet's labels)
// divides the column headers above it from the row headers beside it.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "addin_state.hpp"
#include "conversions.hpp"
#include "gesture_hook.hpp"
#include "layer_imports.hpp"
#include "sheet_callbacks.hpp"
#include "sheets.hpp"
#include "xl_call.hpp"

namespace cvn::excel {

namespace {

constexpr std::int32_t kMostRows = 1000;
constexpr std::size_t kMostNames = 6;
constexpr std::size_t kTipLimit = 512;

// A cell as the feedback looks at it.
struct Seen {
    bool number = false;
    bool text = false;
    std::string value;
};

// One row of cells (0x4002 on the sheet of the id); empty when the host
// refuses.
std::vector<Seen> read_cells(std::int32_t id, int first_row, int last_row, int first_col, int last_col) {
    std::vector<Seen> out;
    HostValue owned;
    if (xl(XLS_COERCE, owned,
           {xl_sheet_ref(id, first_row, last_row, first_col, last_col), xl_int(XLK_MULTI)}) != XLR_OK)
        return out;
    const XlValue& got = *owned;
    const XlValue* items = &got;
    int n = 1;
    if (got.kind == XLK_MULTI) {
        items = got.val.array.items;
        n = items != nullptr ? got.val.array.rows * got.val.array.columns : 0;
    }
    for (int i = 0; i < n; ++i) {
        Seen s;
        if (items[i].kind == XLK_NUM || items[i].kind == XLK_INT) {
            s.number = true;
        } else if (items[i].kind == XLK_STR && items[i].val.str != nullptr) {
            s.text = true;
            s.value.assign(reinterpret_cast<const char*>(items[i].val.str + 1), items[i].val.str[0]);
        }
        out.push_back(std::move(s));
    }
    return out;
}

// A text that stands for a data cell: #Missing or #NoAccess after leading
// spaces, without case, or one of the sheet's labels, with case.
bool is_label(const std::string& text, const char* missing, const char* noaccess) {
    const std::size_t from = text.find_first_not_of(' ');
    const std::string trimmed = from == std::string::npos ? std::string() : text.substr(from);
    if (strcasecmp(trimmed.c_str(), "#Missing") == 0 || strcasecmp(trimmed.c_str(), "#NoAccess") == 0)
        return true;
    if (missing != nullptr && missing[0] != '\0' && trimmed == missing) return true;
    return noaccess != nullptr && noaccess[0] != '\0' && trimmed == noaccess;
}

bool is_data(const Seen& s, const char* missing, const char* noaccess) {
    return s.number || (s.text && is_label(s.value, missing, noaccess));
}

// The pivot ends: no tip, the layer told.
std::int32_t end_pivot() {
    (void)call_layer<std::int32_t()>(kOrdPivotEnd);
    GestureState& g = gestures();
    g.pivot_drag = false;
    g.pivot_tip.clear();
    return -1;
}

}  // namespace

std::int32_t show_pivot_feedback(const char* sheet, CslRange* range, CslRange* start,
                                 const char* missing_label, const char* noaccess_label) {
    if (range == nullptr || start == nullptr) return end_pivot();
    // 1. At most 1000 rows, in the caller's record too.
    if (range->rows > kMostRows) range->rows = kMostRows;
    std::int32_t id = 0;
    const bool have_id = sheet != nullptr && sheet_id_of(sheet, &id);
    const int last_col = std::min<int>(range->first_column + range->columns - 1, state().last_column);
    const int last_row = std::min<int>(range->first_row + range->rows - 1, state().last_row);
    // 2. The first data row.
    int data_row = -1;
    for (int row = range->first_row; have_id && row <= last_row && data_row < 0 && range->columns > 0;
         ++row) {
        for (const Seen& s : read_cells(id, row, row, range->first_column, last_col)) {
            if (is_data(s, missing_label, noaccess_label)) {
                data_row = row;
                break;
            }
        }
    }
    std::string tip;
    if (data_row >= 0) {
        // 3. Above the data: the start row's column headers; else the start
        // column's row headers from the data row down.
        const bool row_group = start->first_row < data_row;
        const std::vector<Seen> group =
            row_group ? read_cells(id, start->first_row, start->first_row, 0,
                                   std::min<int>(range->columns - 1, state().last_column))
                      : read_cells(id, data_row, last_row, start->first_column, start->first_column);
        std::size_t names = 0;
        for (const Seen& s : group) {
            if (names == kMostNames) break;
            if (!s.text || s.value.empty() || is_label(s.value, missing_label, noaccess_label)) continue;
            if (tip.size() + s.value.size() + 1 >= kTipLimit) break;
            tip += s.value;
            tip += '#';
            ++names;
        }
        if (!tip.empty()) tip.pop_back();
    } else {
        // 4. No data: the active cell's text, to be continued.
        HostValue cell;
        if (active_cell(&cell).goes_on()) {
            char* text = nullptr;
            if (read_text(cell.get(), &text, true, 0).was_taken() && text != nullptr)
                tip = std::string(text) + "...";
            layer_free(text);
        }
    }
    // 5. The tip shows the text; without one the pivot ends.
    if (tip.empty()) return end_pivot();
    set_tip_names(std::move(tip));
    return 0;
}

}  // namespace cvn::excel
