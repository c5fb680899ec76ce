// Shared helpers of the option, style and list macro functions.
#include "option_support.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "addin_state.hpp"
#include "conversions.hpp"
#include "layer_imports.hpp"
#include "strings.hpp"
#include "xl_call.hpp"

namespace cvn::excel {

// Gives the option macros their messages, whole-number reading and handling of name lists.
// Messages are built from the add-in's string table and go out through the layer. A number is read
// as a double and narrowed only after a range test, and a name list is written down a column cell
// by cell, then freed by a separate call.
void show_out_of_range(std::uint16_t name_id, int low, int high, std::uint16_t format_id) {
    const std::string name = load_string(name_id);
    const std::string format = load_string(format_id);
    char text[256];
    // The format must take a string and two integers in this order; longer text is cut to 255
    // characters.
    std::snprintf(text, sizeof text, format.c_str(), name.c_str(), low, high);
    layer_message(-15, 4, text);
}

void show_message(std::uint16_t id) {
    layer_message(-15, 4, load_string(id).c_str());
}

int whole_arg(const XlValue* v, int def, bool missing_given, int name_id, int* out) {
    double d = def;
    const int r = read_number(v, &d, def, missing_given, name_id);
    // On a failure *out is left untouched, so callers should set it beforehand.
    if (r != kTaken && r != kDefault) return r;
    // Checked on the double: 1e300 or NaN never reach a cast.
    *out = d > -32769.0 && d < 32768.0 ? static_cast<int>(std::trunc(d)) : kBeyondRange;
    return r;
}

bool one_cell(const XlValue& ref, int* row, int* column) {
    const XlArea* a = nullptr;
    if (ref.kind == XLK_SREF) {
        a = &ref.val.sref.area;
    } else if (ref.kind == XLK_REF && ref.val.ref.areas != nullptr && ref.val.ref.areas->count == 1) {
        a = &ref.val.ref.areas->areas[0];
    }
    // A reference of several areas leaves a null and is refused, even if each area is one cell.
    if (a == nullptr || a->first_row != a->last_row || a->first_col != a->last_col) return false;
    *row = a->first_row;
    *column = a->first_col;
    return true;
}

void write_names_down(const XlValue& destination, int row, int column, unsigned char* const* names,
                      std::int32_t count) {
    const int last_row = state().last_row;
    for (std::int32_t i = 0; i < count; ++i) {
        const int r = row + i;
        // Rows only grow, so the rest of the list is dropped here.
        if (r >= last_row) break;
        // A null name leaves its cell as it was and still uses up its row.
        if (names[i] == nullptr) continue;
        XlValue* where = destination.kind == XLK_REF
                             ? xl_sheet_ref(destination.val.ref.sheet_id, r, r, column, column)
                             : xl_ref(r, r, column, column);
        XlValue* value = xl_counted(names[i]);
        if (where == nullptr || value == nullptr) {
            scratch().empty();
            continue;
        }
        (void)xl_command(XLS_SET, {where, value});
    }
}

void free_names(unsigned char** names, std::int32_t count) {
    if (names == nullptr) return;
    // The names go first, since the list that holds their pointers is freed last.
    for (std::int32_t i = 0; i < count; ++i) layer_free(names[i]);
    layer_free(names);
}

}  // namespace cvn::excel
