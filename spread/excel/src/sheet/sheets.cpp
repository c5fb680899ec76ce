// Active sheet, selection and used range: the sheet name by id, range
// records of references, the selection-or-used-range rule, the used range
// found with FORMULA.FIND (Excel's own last cell counts formats), the
// document extent and the temporary switch to another sheet.
#include "sheets.hpp"

#include <cstring>
#include <string>

#include "addin_state.hpp"
#include "conversions.hpp"
#include "layer_imports.hpp"
#include "mbtext32.h"
#include "xl_call.hpp"

namespace cvn::excel {

std::string counted(const char* text) {
    std::string s(" ");
    s += text != nullptr ? text : "";
    if (s.size() > 256) s.resize(256);
    return s;
}

std::string quoted_sheet(const char* sheet) {
    std::string out = "'";
    for (const char* p = sheet != nullptr ? sheet : ""; *p != '\0'; ++p) {
        out += *p;
        if (*p == '\'') out += '\'';
    }
    return out + "'";
}

bool sheet_id_of(const char* sheet, std::int32_t* id) {
    std::string name = counted(sheet);
    XlValue v{};
    if (xl(XLS_SHEET_ID, &v, {xl_str(name.data())}) != XLR_OK) return false;
    const bool ok = v.kind == XLK_REF;
    if (ok) *id = v.val.ref.sheet_id;
    xl_free(&v);
    return ok;
}

bool same_sheet(const char* a, const char* b) {
    return GCStrcmp(0, a, -1, b, -1, GC_CMP_IGNORE_CASE) == 0;
}

namespace {

bool is_ref(const XlValue& v) {
    return v.kind == XLK_REF || v.kind == XLK_SREF;
}

// The first area of a reference; false for none.
bool first_area(const XlValue& v, XlArea* area, int* count) {
    if (v.kind == XLK_SREF) {
        *area = v.val.sref.area;
        *count = 1;
        return true;
    }
    if (v.kind != XLK_REF || v.val.ref.areas == nullptr || v.val.ref.areas->count == 0) return false;
    *count = v.val.ref.areas->count;
    std::memcpy(area, v.val.ref.areas->areas, sizeof *area);
    return true;
}

// A GET.DOCUMENT number of a sheet less one (0 or less stays); -19 for a
// value strictly between 0 and 1; the host's code when the call fails.
int document_index(int type, const char* sheet, int* out) {
    std::string name = counted(sheet);
    XlValue v{};
    const int rc = xl(XLF_GET_DOCUMENT, &v, {xl_num(type), xl_str(name.data())});
    if (rc != XLR_OK) return rc;
    double d = 0;
    if (v.kind == XLK_NUM)
        d = v.val.num;
    else if (v.kind == XLK_INT)
        d = v.val.w;
    else {
        xl_free(&v);
        return kHostFailed;
    }
    if (d > 0 && d < 1) return kHostFailed;
    if (!(d <= 0) && !(d <= 65536)) return kHostFailed;
    *out = d <= 0 ? 0 : static_cast<int>(d) - 1;
    return -1;
}

}  // namespace

bool read_flag(double fn_arg, bool* on) {
    XlValue v{};
    if (xl(XLF_GET_WORKSPACE, &v, {xl_num(fn_arg)}) != XLR_OK) return false;
    std::int16_t b = 0;
    const int r = read_bool(&v, &b, 0, false, 0);
    xl_free(&v);
    *on = b != 0;
    return r == kTaken;
}

void echo(bool on) {
    XlValue v{};
    if (xl(XLF_ECHO, &v, {xl_bool(on)}) == XLR_OK) xl_free(&v);
}

int activate(const char* sheet) {
    std::string name = counted(sheet);
    XlValue v{};
    const int rc = xl(XLC_ACTIVATE, &v, {xl_str(name.data()), xl_num(1)});
    if (rc == XLR_OK) xl_free(&v);
    return rc;
}

namespace {

// One find pass of the used range: the row (by_rows) or column of the last
// cell holding anything, -1 when the sheet holds nothing; -19 or the
// host's code on failure.
int last_content(bool by_rows, int* index) {
    AddinState& s = state();
    XlValue v{};
    int rc = xl(XLC_SELECT_LAST_CELL, &v, {});
    if (rc != XLR_OK) return rc;
    xl_free(&v);
    XlValue cell{};
    rc = xl(XLF_ACTIVE_CELL, &cell, {});
    if (rc != XLR_OK) return rc;
    XlArea a{};
    int count = 0;
    const bool ok = is_ref(cell) && first_area(cell, &a, &count);
    xl_free(&cell);
    if (!ok) return kHostFailed;
    int row = a.first_row;
    int col = a.first_col;
    if (row < s.last_row) ++row;
    if (col < s.last_column) ++col;
    rc = xl(XLC_SELECT, &v, {xl_cell(row, col)});
    if (rc != XLR_OK) return rc;
    xl_free(&v);
    std::string what = " *";
    XlValue found{};
    rc = xl(XLC_FORMULA_FIND, &found,
            {xl_str(what.data()), xl_num(1), xl_num(2), xl_num(by_rows ? 1 : 2), xl_num(2)});
    if (rc != XLR_OK) return rc;
    const bool hit = found.kind == XLK_BOOL && found.val.boolean != 0;
    xl_free(&found);
    if (!hit) {
        *index = -1;
        return -1;
    }
    XlValue n{};
    rc = xl(by_rows ? XLF_ROW : XLF_COLUMN, &n, {});
    if (rc != XLR_OK) return rc;
    double d = 0;
    if (read_number(&n, &d, 0, false, 0) != kTaken || d < 1 || d > 65536) {
        xl_free(&n);
        return kHostFailed;
    }
    xl_free(&n);
    *index = static_cast<int>(d) - 1;
    return -1;
}

}  // namespace

int active_sheet_name(char** name) {
    *name = nullptr;
    XlValue id{};
    if (xl(XLS_SHEET_ID, &id, {}) != XLR_OK) return kNoActiveSheet;
    XlValue text{};
    const int rc = xl(XLS_SHEET_NAME, &text, {&id});
    xl_free(&id);
    if (rc != XLR_OK) return kNoActiveSheet;
    int result = 0;
    if (text.kind == XLK_STR && text.val.str != nullptr && text.val.str[0] > 0) {
        const std::size_t n = text.val.str[0];
        void* block = nullptr;
        if (layer_alloc(static_cast<std::int32_t>(n + 11), &block) == 0 && block != nullptr) {
            std::memcpy(block, text.val.str + 1, n);
            *name = static_cast<char*>(block);
            result = -1;
        } else {
            result = -13;
        }
    }
    xl_free(&text);
    return result;
}

int active_cell(XlValue* out) {
    if (xl(XLF_ACTIVE_CELL, out, {}) != XLR_OK) return kNotAReference;
    if (is_ref(*out)) return -1;
    xl_free(out);
    return kNotAReference;
}

int selection(XlValue* out) {
    if (xl(XLF_SELECTION, out, {}) != XLR_OK) return kNotAReference;
    if (is_ref(*out)) return -1;
    xl_free(out);
    return kNotAReference;
}

int range_of(const XlValue& ref, CslRange* range, bool keep_origin) {
    XlArea a{};
    int count = 0;
    if (!first_area(ref, &a, &count) || count != 1) return kWrongKind;
    if (keep_origin) {
        range->first_row = a.first_row;
        range->first_column = a.first_col;
        range->rows = a.last_row - a.first_row + 1;
        range->columns = a.last_col - a.first_col + 1;
    } else {
        range->first_row = 0;
        range->first_column = 0;
        range->rows = a.last_row + 1;
        range->columns = a.last_col + 1;
    }
    return -1;
}

int area_list(const XlValue& ref, CslRange** list, int* count) {
    *list = nullptr;
    *count = 0;
    XlArea first{};
    int n = 0;
    if (!first_area(ref, &first, &n)) return kNotAReference;
    void* block = nullptr;
    if (layer_alloc(static_cast<std::int32_t>(sizeof(CslRange)) * (n + 2), &block) != 0 || block == nullptr)
        return -13;
    auto* out = static_cast<CslRange*>(block);
    std::memset(out, 0, sizeof(CslRange) * static_cast<std::size_t>(n + 2));
    for (int i = 0; i < n; ++i) {
        XlArea a = first;
        if (ref.kind == XLK_REF) std::memcpy(&a, &ref.val.ref.areas->areas[i], sizeof a);
        out[i] =
            CslRange{a.first_row, a.first_col, a.last_row - a.first_row + 1, a.last_col - a.first_col + 1};
    }
    *list = out;
    *count = n;
    return -1;
}

int selection_or_used(const XlValue& used, const XlValue& sel, CslRange* range, std::uint32_t* flags) {
    CslRange s{};
    const int r = range_of(sel, &s, true);
    if (r == kWrongKind) {
        s.rows = 1;  // several areas count as one cell
        s.columns = 1;
    } else if (r != -1) {
        return r;
    }
    if (s.rows == 1 || s.columns == 1) {
        const int u = range_of(used, range, false);
        if (u != -1) return u;
        *flags |= CSL_OP_USED_RANGE;
    } else {
        *range = s;
        *flags |= CSL_OP_RANGE_GIVEN;
    }
    return -1;
}

int used_range(const char* sheet, XlValue* ref, XlAreaList* area) {
    // 1. The selection, and whether the sheet is the active one.
    XlValue kept{};
    const bool have_kept = xl(XLF_SELECTION, &kept, {}) == XLR_OK && is_ref(kept);
    char* active = nullptr;
    const int named = active_sheet_name(&active);
    if (named != -1) {
        // Without the active sheet's name there is no way back to it: end
        // before anything is switched.
        if (have_kept) xl_free(&kept);
        return named == 0 ? kNoActiveSheet : named;
    }
    const bool same = same_sheet(active, sheet);
    // 2. Screen updating off.
    bool echo_was_on = false;
    (void)read_flag(40, &echo_was_on);
    if (echo_was_on) echo(false);
    // 3. The named sheet active.
    bool switched = false;
    if (!same) switched = activate(sheet) == XLR_OK;
    int result = -1;
    double error_state = 0;
    bool error_state_kept = false;
    do {
        // 4. The sheet's id and the first used row and column.
        std::string name = counted(sheet);
        XlValue id{};
        int rc = xl(XLS_SHEET_ID, &id, {xl_str(name.data())});
        if (rc != XLR_OK) {
            result = rc;
            break;
        }
        *ref = XlValue{};
        ref->kind = XLK_REF;
        ref->val.ref.sheet_id = id.val.ref.sheet_id;
        ref->val.ref.areas = area;
        xl_free(&id);
        area->count = 1;
        int first_row = 0, first_col = 0;
        if ((result = document_index(9, sheet, &first_row)) != -1) break;
        if ((result = document_index(11, sheet, &first_col)) != -1) break;
        // 5. Error checking off.
        XlValue es{};
        rc = xl(XLF_GET_WORKSPACE, &es, {xl_num(38)});
        if (rc != XLR_OK) {
            result = rc;
            break;
        }
        if (es.kind == XLK_NUM) {
            error_state = es.val.num;
            error_state_kept = true;
        }
        xl_free(&es);
        XlValue v{};
        rc = xl(XLC_ERROR, &v, {xl_bool(0)});
        if (rc != XLR_OK) {
            result = rc;
            break;
        }
        xl_free(&v);
        // 6. and 7. The last row and column holding anything.
        int last_row = -1, last_col = -1;
        if ((result = last_content(true, &last_row)) != -1) break;
        if (last_row >= 0 && (result = last_content(false, &last_col)) != -1) break;
        if (last_row < 0 || last_col < 0) {
            area->areas[0] = XlArea{0, 0, 0, 0};
        } else {
            area->areas[0] = XlArea{static_cast<std::uint16_t>(first_row),
                                    static_cast<std::uint16_t>(last_row < first_row ? first_row : last_row),
                                    static_cast<std::uint8_t>(first_col),
                                    static_cast<std::uint8_t>(last_col < first_col ? first_col : last_col)};
        }
    } while (false);
    // 9. Everything back as it was.
    if (echo_was_on) echo(true);
    if (switched && active != nullptr) (void)activate(active);
    if (have_kept) {
        XlValue v{};
        if (xl(XLC_SELECT, &v, {&kept}) == XLR_OK) xl_free(&v);
        xl_free(&kept);
    }
    if (error_state_kept && (error_state == 1 || error_state == 2)) {
        XlValue v{};
        if (xl(XLF_ERROR, &v, {xl_bool(1)}) == XLR_OK) xl_free(&v);
    }
    layer_free(active);
    return result;
}

int document_extent(const char* sheet, XlValue* ref, XlAreaList* area) {
    std::string name = counted(sheet);
    XlValue id{};
    const int rc = xl(XLS_SHEET_ID, &id, {xl_str(name.data())});
    if (rc != XLR_OK) return rc;
    *ref = XlValue{};
    ref->kind = XLK_REF;
    ref->val.ref.sheet_id = id.val.ref.sheet_id;
    ref->val.ref.areas = area;
    area->count = 1;
    int v[4] = {};
    for (int i = 0; i < 4; ++i) {
        const int r = document_index(9 + i, sheet, &v[i]);
        if (r != -1) return r;
    }
    area->areas[0] = XlArea{static_cast<std::uint16_t>(v[0]), static_cast<std::uint16_t>(v[1]),
                            static_cast<std::uint8_t>(v[2]), static_cast<std::uint8_t>(v[3])};
    return -1;
}

ErrorCheckingOff::ErrorCheckingOff() {
    XlValue v{};
    if (xl(XLF_GET_WORKSPACE, &v, {xl_num(38)}) == XLR_OK) {
        if (read_number(&v, &state_, 0, false, 0) == kTaken && state_ != 0) kept_ = true;
        xl_free(&v);
    }
    if (!kept_) return;
    have_macro_ = xl(XLF_GET_WORKSPACE, &macro_, {xl_num(39)}) == XLR_OK;
    if (xl(XLF_ERROR, &v, {xl_bool(0)}) == XLR_OK) xl_free(&v);
}

void ErrorCheckingOff::back() {
    if (kept_) {
        XlValue v{};
        const bool macro_given = have_macro_ && macro_.kind != XLK_ERR;
        const int rc =
            macro_given ? xl(XLC_ERROR, &v, {xl_num(state_), &macro_}) : xl(XLC_ERROR, &v, {xl_num(state_)});
        if (rc == XLR_OK) xl_free(&v);
        kept_ = false;
    }
    if (have_macro_) xl_free(&macro_);
    have_macro_ = false;
}

int switch_to(const char* sheet, bool* echo_was_on, char** previous) {
    *previous = nullptr;
    *echo_was_on = false;
    char* active = nullptr;
    (void)active_sheet_name(&active);
    if (active != nullptr && same_sheet(active, sheet)) {
        layer_free(active);
        return 0;
    }
    *previous = active;
    (void)read_flag(40, echo_was_on);
    if (*echo_was_on) echo(false);
    (void)activate(sheet);
    return 1;
}

void switch_back(int switched, bool echo_was_on, char** previous) {
    if (switched != 0) {
        if (*previous != nullptr) (void)activate(*previous);
        if (echo_was_on) echo(true);
    }
    layer_free(*previous);
    *previous = nullptr;
}

int pivot_pair(const XlValue& start, const XlValue& end, CslRange pair[4]) {
    std::memset(pair, 0, sizeof(CslRange) * 4);
    if (range_of(start, &pair[0], true) != -1) return 0;
    if (range_of(end, &pair[1], true) != -1) return 0;
    return -1;
}

}  // namespace cvn::excel
