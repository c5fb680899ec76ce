// Active sheet, selection and used range: the sheet name by id, range
// records of references, the selection-or-used-range rule, the used range
// found with FORMULA.FIND (Excel's own last cell counts formats), the
// document extent and the temporary switch to another sheet.
#include "sheets.hpp"

#include <cstring>
#include <string>
#include <utility>

#include "addin_state.hpp"
#include "conversions.hpp"
#include "cvn/status.hpp"
#include "layer_imports.hpp"
#include "mbtext32.h"
#include "xl_call.hpp"

namespace cvn::excel {

// Finds out what is active, what is selected and how far the content of a sheet reaches, and turns
// the host's references into ranges counted from 0. A Step either goes on or ends with a code, and
// an end with 0 is a quiet stop rather than an error. The search for the used range works on the
// active sheet and moves the cursor, so used_range remembers sheet, selection, screen updating and
// error checking and puts them back. For other work on a foreign sheet, switch_to is paired with
// switch_back, and the constructor of ErrorCheckingOff with back.
std::string counted(const char* text) {
    // The space holds the place of the length byte with which the host's texts begin.
    std::string s(" ");
    s += text != nullptr ? text : "";
    // One length byte can count to 255 at most, so place holder and text together stop at 256
    // bytes.
    if (s.size() > 256) s.resize(256);
    return s;
}

// Apostrophes are doubled as formulas require: Bob's becomes 'Bob''s'. Null gives a pair of quotes
// with nothing between them.
std::string quoted_sheet(const char* sheet) {
    std::string out = "'";
    for (const char* p = sheet != nullptr ? sheet : ""; *p != '\0'; ++p) {
        out += *p;
        if (*p == '\'') out += '\'';
    }
    return out + "'";
}

// *id is written only when the host answers with a reference; otherwise it keeps its value and the
// result is false.
bool sheet_id_of(const char* sheet, std::int32_t* id) {
    std::string name = counted(sheet);
    HostValue v;
    if (xl(XLS_SHEET_ID, v, {xl_str(name.data())}) != XLR_OK) return false;
    const bool ok = v->kind == XLK_REF;
    if (ok) *id = v->val.ref.sheet_id;
    return ok;
}

// Case is ignored, so Sheet1 and SHEET1 count as one sheet and cause no switch.
bool same_sheet(const char* a, const char* b) {
    return GCStrcmp(0, a, -1, b, -1, GC_CMP_IGNORE_CASE) == 0;
}

namespace {

bool is_ref(const XlValue& v) {
    return v.kind == XLK_REF || v.kind == XLK_SREF;
}

// The first area of a reference; false for none.
bool first_area(const XlValue& v, XlArea* area, int* count) {
    // A reference of this kind carries its single area in the value itself, without a list of
    // areas.
    if (v.kind == XLK_SREF) {
        *area = v.val.sref.area;
        *count = 1;
        return true;
    }
    // A reference without an area list, or with an empty one, counts as no reference. Otherwise
    // *count is the number of all areas although only the first is copied, so callers can refuse
    // or walk the rest.
    if (v.kind != XLK_REF || v.val.ref.areas == nullptr || v.val.ref.areas->count == 0) return false;
    *count = v.val.ref.areas->count;
    std::memcpy(area, v.val.ref.areas->areas, sizeof *area);
    return true;
}

// A GET.DOCUMENT number of a sheet less one (0 or less stays) and go on;
// -19 for a value strictly between 0 and 1; the host's code when the call
// fails.
Step document_index(int type, const char* sheet, int* out) {
    // The host counts from 1 and the result from 0: 5 becomes 4, and 65536 becomes 65535, which
    // still fits the 16 bits of a row. A 0 stays 0.
    std::string name = counted(sheet);
    HostValue v;
    const int rc = xl(XLF_GET_DOCUMENT, v, {xl_num(type), xl_str(name.data())});
    if (rc != XLR_OK) return Step::end(rc);
    double d = 0;
    if (v->kind == XLK_NUM)
        d = v->val.num;
    else if (v->kind == XLK_INT)
        d = v->val.w;
    else
        return Step::end(kHostFailed);
    if (d > 0 && d < 1) return Step::end(kHostFailed);
    // Written with negations so that a value that is not a number, for which every comparison is
    // false, fails here instead of reaching the cast.
    if (!(d <= 0) && !(d <= 65536)) return Step::end(kHostFailed);
    *out = d <= 0 ? 0 : static_cast<int>(d) - 1;
    return Step::go_on();
}

}  // namespace

// *on stays untouched when the host call fails, so callers set it to false beforehand.
bool read_flag(double fn_arg, bool* on) {
    HostValue v;
    if (xl(XLF_GET_WORKSPACE, v, {xl_num(fn_arg)}) != XLR_OK) return false;
    std::int16_t b = 0;
    const ArgRead r = read_bool(v.get(), &b, 0, false, 0);
    *on = b != 0;
    return r.was_taken();
}

void echo(bool on) {
    (void)xl_command(XLF_ECHO, {xl_bool(on)});
}

int activate(const char* sheet) {
    std::string name = counted(sheet);
    return xl_command(XLC_ACTIVATE, {xl_str(name.data()), xl_num(1)});
}

namespace {

// One find pass of the used range: the row (by_rows) or column of the last
// cell holding anything (-1 when the sheet holds nothing) and go on; -19 or
// the host's code on failure.
Step last_content(bool by_rows, int* index) {
    // The search runs backwards from a cell just past the host's last cell, so the first hit is
    // the last cell with content. It needs the wanted sheet to be active and leaves the cursor
    // moved.
    AddinState& s = state();
    int rc = xl_command(XLC_SELECT_LAST_CELL, {});
    if (rc != XLR_OK) return Step::end(rc);
    XlArea a{};
    int count = 0;
    bool ok = false;
    {
        HostValue cell;
        rc = xl(XLF_ACTIVE_CELL, cell, {});
        if (rc != XLR_OK) return Step::end(rc);
        ok = is_ref(*cell) && first_area(*cell, &a, &count);
    }
    if (!ok) return Step::end(kHostFailed);
    int row = a.first_row;
    int col = a.first_col;
    // One step down and right, so that the last cell itself is searched too. At the edge of the
    // sheet there is no such step and the index stays.
    if (row < s.last_row) ++row;
    if (col < s.last_column) ++col;
    rc = xl_command(XLC_SELECT, {xl_cell(row, col)});
    if (rc != XLR_OK) return Step::end(rc);
    // The space is the place of the length byte, so the pattern is the asterisk alone, which
    // matches any content.
    std::string what = " *";
    bool hit = false;
    {
        HostValue found;
        rc = xl(XLC_FORMULA_FIND, found,
                {xl_str(what.data()), xl_num(1), xl_num(2), xl_num(by_rows ? 1 : 2), xl_num(2)});
        if (rc != XLR_OK) return Step::end(rc);
        hit = found->kind == XLK_BOOL && found->val.boolean != 0;
    }
    if (!hit) {
        *index = -1;
        return Step::go_on();
    }
    // The hit has become the active cell, and its row or column is asked for without an argument.
    // No other selection may come between the find and this call.
    HostValue n;
    rc = xl(by_rows ? XLF_ROW : XLF_COLUMN, n, {});
    if (rc != XLR_OK) return Step::end(rc);
    double d = 0;
    if (!read_number(n.get(), &d, 0, false, 0).was_taken() || d < 1 || d > 65536)
        return Step::end(kHostFailed);
    *index = static_cast<int>(d) - 1;
    return Step::go_on();
}

}  // namespace

// The name is copied into a block of the layer, which *name then owns, because the host's text
// does not outlast this function. *name is empty on every result other than go on.
Step active_sheet_name(LayerText* name) {
    name->reset();
    HostValue id;
    if (xl(XLS_SHEET_ID, id, {}) != XLR_OK) return Step::end(kNoActiveSheet);
    HostValue owned_text;
    const int rc = xl(XLS_SHEET_NAME, owned_text, {id.get()});
    id.reset();
    if (rc != XLR_OK) return Step::end(kNoActiveSheet);
    const XlValue& text = *owned_text;
    // An empty name, or an answer that is no text, ends with 0. get_active_sheet_name makes an
    // empty text of it and used_range an error.
    Step result = Step::end(0);
    if (text.kind == XLK_STR && text.val.str != nullptr && text.val.str[0] > 0) {
        const std::size_t n = text.val.str[0];
        void* block = nullptr;
        if (layer_alloc(static_cast<std::int32_t>(n + 11), &block) == 0 && block != nullptr) {
            std::memcpy(block, text.val.str + 1, n);
            name->reset(static_cast<char*>(block));
            result = Step::go_on();
        } else {
            result = Step::end(-13);
        }
    }
    return result;
}

namespace {

// A failed call and an answer that is no reference give the same code, and in the second case the
// answer is released, so *out holds a value only on go on.
Step reference_answer(int fn, HostValue* out) {
    if (xl(fn, *out, {}) != XLR_OK) return Step::end(kNotAReference);
    if (is_ref(**out)) return Step::go_on();
    out->reset();
    return Step::end(kNotAReference);
}

}  // namespace

Step active_cell(HostValue* out) {
    return reference_answer(XLF_ACTIVE_CELL, out);
}

Step selection(HostValue* out) {
    return reference_answer(XLF_SELECTION, out);
}

// With rows 4 to 9 and columns 2 to 5, keep_origin gives start 4, 2 and size 6 by 4. Without it
// the range begins at the first cell of the sheet and has size 10 by 6. More than one area is
// refused and leaves *range as it was.
Step range_of(const XlValue& ref, CslRange* range, bool keep_origin) {
    XlArea a{};
    int count = 0;
    if (!first_area(ref, &a, &count) || count != 1) return Step::end(kWrongKind);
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
    return Step::go_on();
}

// On success the caller owns the list, a block of the layer's allocator. On failure *list is null
// and *count 0.
Step area_list(const XlValue& ref, CslRange** list, int* count) {
    *list = nullptr;
    *count = 0;
    XlArea first{};
    int n = 0;
    if (!first_area(ref, &first, &n)) return Step::end(kNotAReference);
    CVN_ASSERT(n >= 1);  // first_area answers at least the area it read
    void* block = nullptr;
    if (layer_alloc(static_cast<std::int32_t>(sizeof(CslRange)) * (n + 2), &block) != 0 || block == nullptr)
        return Step::end(-13);
    auto* out = static_cast<CslRange*>(block);
    // Two zeroed records follow the last area; *count does not include them.
    std::memset(out, 0, sizeof(CslRange) * static_cast<std::size_t>(n + 2));
    for (int i = 0; i < n; ++i) {
        XlArea a = first;
        // Only a reference with an area list can have more than one area; for the other kind,
        // first is already the whole answer.
        if (ref.kind == XLK_REF) std::memcpy(&a, &ref.val.ref.areas->areas[i], sizeof a);
        out[i] =
            CslRange{a.first_row, a.first_col, a.last_row - a.first_row + 1, a.last_col - a.first_col + 1};
    }
    *list = out;
    *count = n;
    return Step::go_on();
}

// A selection counts as a range only if it has at least two rows and two columns. A selection of 1
// by 20 gives the used range from the first cell on, one of 2 by 3 is taken as it stands. The flag
// is added to *flags, so the caller must have set a starting value.
Step selection_or_used(const XlValue& used, const XlValue& sel, CslRange* range, std::uint32_t* flags) {
    CslRange s{};
    const Step r = range_of(sel, &s, true);
    if (r.result() == kWrongKind) {
        s.rows = 1;  // several areas count as one cell
        s.columns = 1;
    } else if (!r.goes_on()) {
        return r;
    }
    if (s.rows == 1 || s.columns == 1) {
        if (const Step u = range_of(used, range, false); !u.goes_on()) return u;
        *flags |= CSL_OP_USED_RANGE;
    } else {
        *range = s;
        *flags |= CSL_OP_RANGE_GIVEN;
    }
    return Step::go_on();
}

// *ref is made to point at *area, so the caller must keep area alive as long as ref is in use.
// From the switch on, failures leave the loop by break instead of returning, so that step 9 runs
// for them too.
Step used_range(const char* sheet, XlValue* ref, XlAreaList* area) {
    // 1. The selection, and whether the sheet is the active one.
    HostValue kept;
    // What is selected may be an object instead of cells. Then there is no reference to keep and
    // nothing is selected again at the end.
    const bool have_kept = xl(XLF_SELECTION, kept, {}) == XLR_OK && is_ref(*kept);
    LayerText active;
    if (const Step named = active_sheet_name(&active); !named.goes_on()) {
        // Without the active sheet's name there is no way back to it: end
        // before anything is switched.
        return named.result() == 0 ? Step::end(kNoActiveSheet) : named;
    }
    const bool same = same_sheet(active.get(), sheet);
    // 2. Screen updating off.
    bool echo_was_on = false;
    (void)read_flag(40, &echo_was_on);
    if (echo_was_on) echo(false);
    // 3. The named sheet active.
    bool switched = false;
    if (!same) switched = activate(sheet) == XLR_OK;
    Step result = Step::go_on();
    double error_state = 0;
    bool error_state_kept = false;
    do {
        // 4. The sheet's id and the first used row and column.
        std::string name = counted(sheet);
        HostValue id;
        int rc = xl(XLS_SHEET_ID, id, {xl_str(name.data())});
        if (rc != XLR_OK) {
            result = Step::end(rc);
            break;
        }
        *ref = XlValue{};
        ref->kind = XLK_REF;
        ref->val.ref.sheet_id = id->val.ref.sheet_id;
        ref->val.ref.areas = area;
        id.reset();
        area->count = 1;
        // These two are asked for by sheet name, and the host counts them from 1; document_index
        // turns them into indexes.
        int first_row = 0, first_col = 0;
        result = document_index(9, sheet, &first_row);
        if (!result.goes_on()) break;
        result = document_index(11, sheet, &first_col);
        if (!result.goes_on()) break;
        // 5. Error checking off.
        HostValue es;
        rc = xl(XLF_GET_WORKSPACE, es, {xl_num(38)});
        if (rc != XLR_OK) {
            result = Step::end(rc);
            break;
        }
        if (es->kind == XLK_NUM) {
            error_state = es->val.num;
            error_state_kept = true;
        }
        es.reset();
        rc = xl_command(XLC_ERROR, {xl_bool(0)});
        if (rc != XLR_OK) {
            result = Step::end(rc);
            break;
        }
        // 6. and 7. The last row and column holding anything.
        int last_row = -1, last_col = -1;
        result = last_content(true, &last_row);
        if (!result.goes_on()) break;
        // A sheet without content has already been recognised by the row pass, so the column pass
        // is left out.
        if (last_row >= 0) {
            result = last_content(false, &last_col);
            if (!result.goes_on()) break;
        }
        if (last_row < 0 || last_col < 0) {
            // An empty sheet is reported as its first cell, so callers still get a range of one
            // row and one column.
            area->areas[0] = XlArea{0, 0, 0, 0};
        } else {
            // The host's first row and column can lie behind the last content found. A first row
            // of 4 and a last row of 2 give rows 4 to 4, so the area is never turned round.
            area->areas[0] = XlArea{static_cast<std::uint16_t>(first_row),
                                    static_cast<std::uint16_t>(last_row < first_row ? first_row : last_row),
                                    static_cast<std::uint8_t>(first_col),
                                    static_cast<std::uint8_t>(last_col < first_col ? first_col : last_col)};
        }
    } while (false);
    // 9. Everything back as it was.
    if (echo_was_on) echo(true);
    // The sheet comes before the selection, because the kept selection belongs to the sheet that
    // was active at the start.
    if (switched && active) (void)activate(active.get());
    if (have_kept) {
        (void)xl_command(XLC_SELECT, {kept.get()});
        kept.reset();
    }
    // A state of 0 means checking was off before, and it stays off.
    if (error_state_kept && (error_state == 1 || error_state == 2)) (void)xl_command(XLF_ERROR, {xl_bool(1)});
    return result;
}

// Relies on the host's own figures, so unlike used_range it switches no sheet and moves no cursor.
// *ref points at *area here too.
Step document_extent(const char* sheet, XlValue* ref, XlAreaList* area) {
    std::string name = counted(sheet);
    XlValue id{};
    const int rc = xl(XLS_SHEET_ID, &id, {xl_str(name.data())});
    if (rc != XLR_OK) return Step::end(rc);
    *ref = XlValue{};
    ref->kind = XLK_REF;
    ref->val.ref.sheet_id = id.val.ref.sheet_id;
    ref->val.ref.areas = area;
    area->count = 1;
    int v[4] = {};
    // The four numbers come as first row, last row, first column and last column, the order in
    // which the area is filled below.
    for (int i = 0; i < 4; ++i) {
        if (const Step r = document_index(9 + i, sheet, &v[i]); !r.goes_on()) return r;
    }
    area->areas[0] = XlArea{static_cast<std::uint16_t>(v[0]), static_cast<std::uint16_t>(v[1]),
                            static_cast<std::uint8_t>(v[2]), static_cast<std::uint8_t>(v[3])};
    return Step::go_on();
}

// If checking is already off, or its state cannot be read, nothing is changed and back has nothing
// to restore. The error macro is read before checking goes off, so that back can name it again.
ErrorCheckingOff::ErrorCheckingOff() {
    {
        HostValue v;
        if (xl(XLF_GET_WORKSPACE, v, {xl_num(38)}) == XLR_OK &&
            read_number(v.get(), &state_, 0, false, 0).was_taken() && state_ != 0)
            kept_ = true;
    }
    if (!kept_) return;
    (void)xl(XLF_GET_WORKSPACE, macro_, {xl_num(39)});
    (void)xl_command(XLF_ERROR, {xl_bool(0)});
}

// Puts back the kept state, with the macro if the host gave a usable one. A second call changes
// nothing more in the host, since kept_ is cleared.
void ErrorCheckingOff::back() {
    if (kept_) {
        const bool macro_given = macro_.owned() && macro_->kind != XLK_ERR;
        (void)(macro_given ? xl_command(XLC_ERROR, {xl_num(state_), macro_.get()})
                           : xl_command(XLC_ERROR, {xl_num(state_)}));
        kept_ = false;
    }
    macro_.reset();
}

// Returns 0 when the sheet is already active, else 1, also when the activation fails. The result,
// *echo_was_on and *previous belong together and go to switch_back unchanged.
int switch_to(const char* sheet, bool* echo_was_on, LayerText* previous) {
    previous->reset();
    *echo_was_on = false;
    LayerText active;
    // No name (or none active): no way back, the switch goes ahead.
    (void)active_sheet_name(&active);
    if (active && same_sheet(active.get(), sheet)) return 0;
    *previous = std::move(active);
    (void)read_flag(40, echo_was_on);
    if (*echo_was_on) echo(false);
    (void)activate(sheet);
    return 1;
}

// The earlier sheet is activated while screen updating is still off. Without a kept name only
// updating is restored and the other sheet stays active.
void switch_back(int switched, bool echo_was_on, LayerText* previous) {
    if (switched != 0) {
        if (*previous) (void)activate(previous->get());
        if (echo_was_on) echo(true);
    }
    previous->reset();
}

// The first two records get start and end at their exact positions, and the other two stay zero. A
// reference that is not a single area ends quietly with 0, and the pair may then be half filled.
Step pivot_pair(const XlValue& start, const XlValue& end, CslRange pair[4]) {
    std::memset(pair, 0, sizeof(CslRange) * 4);
    if (!range_of(start, &pair[0], true).goes_on()) return Step::end(0);
    if (!range_of(end, &pair[1], true).goes_on()) return Step::end(0);
    return Step::go_on();
}

}  // namespace cvn::excel
