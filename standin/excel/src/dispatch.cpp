// The dispatcher behind the callback library: every call is counted and
// logged, every argument record checked, scripted failures applied, the
// call context enforced (no commands and no value setting inside a
// worksheet function), and the call handed to its family. Also the
// special calls 0x4000 to 0x4009.
#include <cmath>
#include <cstring>

#include "host_impl.hpp"

namespace cvn::excel {

// An index past the end yields a shared default operand, so handlers can read optional arguments
// without checking the count first.
const Operand& Call::arg(std::size_t i) const {
    static const Operand kMissing;
    return i < args.size() ? args[i] : kMissing;
}

// Reduces an operand to one scalar; num, text and boolean all build on it. An array gives its
// first item. A reference gives its cell's value only if it is one area of one cell on a sheet
// that exists; a larger one has no single value and yields nullopt.
std::optional<Value> Call::value(std::size_t i) const {
    const Operand& o = arg(i);
    if (o.kind == Operand::Kind::Value) return o.value;
    if (o.kind == Operand::Kind::Array && !o.items.empty()) return o.items[0];
    if (o.kind == Operand::Kind::Ref && o.ref.areas.size() == 1) {
        const Area& a = o.ref.areas[0];
        const Sheet* s = host.sheet_by_id(o.ref.sheet_id);
        if (s != nullptr && a.first_row == a.last_row && a.first_col == a.last_col) {
            return host.cell_value(*s, a.first_row, a.first_col);
        }
    }
    return std::nullopt;
}

// Text counts only if parse_number accepts it. Empty values and errors give nullopt rather than 0,
// so a caller can tell a missing number from a zero.
std::optional<double> Call::num(std::size_t i) const {
    const auto v = value(i);
    if (!v) return std::nullopt;
    switch (v->kind) {
        case Value::Kind::Number:
            return v->num;
        case Value::Kind::Bool:
            return v->boolean ? 1.0 : 0.0;
        case Value::Kind::Text:
            return parse_number(v->text);
        default:
            return std::nullopt;
    }
}

std::optional<std::string> Call::text(std::size_t i) const {
    const auto v = value(i);
    if (!v) return std::nullopt;
    switch (v->kind) {
        case Value::Kind::Text:
            return v->text;
        case Value::Kind::Number:
        case Value::Kind::Bool:
            return v->show();
        default:
            return std::nullopt;
    }
}

// Text is not interpreted, so even the text TRUE gives nullopt and the caller's default applies,
// as with value_or(false) in the XLS_ABORT branch.
std::optional<bool> Call::boolean(std::size_t i) const {
    const auto v = value(i);
    if (!v) return std::nullopt;
    if (v->kind == Value::Kind::Bool) return v->boolean;
    if (v->kind == Value::Kind::Number) return v->num != 0;
    return std::nullopt;
}

// A reference without areas counts as no reference, so callers may use areas[0] on a non-null
// result. The pointer leads into this call's arguments and must not be kept beyond it.
const Ref* Call::ref(std::size_t i) const {
    const Operand& o = arg(i);
    return o.kind == Operand::Kind::Ref && !o.ref.areas.empty() ? &o.ref : nullptr;
}

namespace {

// A scalar converted to one of the kinds in mask; nullopt when it cannot be.
std::optional<XlValue> convert(Host::Impl& h, const Value& v, int mask, XlValue* out) {
    auto kind_of = [](const Value& x) -> int {
        switch (x.kind) {
            case Value::Kind::Empty:
                return XLK_NIL;
            case Value::Kind::Number:
                return XLK_NUM;
            case Value::Kind::Text:
                return XLK_STR;
            case Value::Kind::Bool:
                return XLK_BOOL;
            case Value::Kind::Error:
                return XLK_ERR;
        }
        return 0;
    };
    // Zeroed so that a call without a result record still returns a defined value. The callers in
    // coerce look only at whether the optional is filled.
    XlValue r;
    std::memset(&r, 0, sizeof r);
    // A value whose own kind is in the mask passes unchanged. Otherwise integer, number, boolean
    // and text are tried in that order, as far as the mask allows. With XLK_NUM and XLK_STR both
    // set, the text 12 therefore stays text.
    if ((kind_of(v) & mask) != 0) {
        h.put(out, v);
        return out != nullptr ? *out : r;
    }
    double d = 0;
    bool numeric = true;
    switch (v.kind) {
        case Value::Kind::Number:
            d = v.num;
            break;
        case Value::Kind::Bool:
            d = v.boolean ? 1 : 0;
            break;
        case Value::Kind::Empty:
            d = 0;
            break;
        case Value::Kind::Text: {
            const auto p = parse_number(v.text);
            numeric = p.has_value();
            d = p.value_or(0);
            break;
        }
        default:
            numeric = false;
    }
    if ((mask & XLK_INT) != 0 && numeric) {
        // Cuts toward zero, so 2.9 gives 2 and -2.9 gives -2. A value outside the 16-bit range,
        // such as 40000, ends the conversion at once, and no other kind in the mask is tried.
        const double t = std::trunc(d);
        if (t < -32768 || t > 32767) return std::nullopt;
        r.kind = XLK_INT;
        r.val.w = static_cast<std::int16_t>(t);
        if (out != nullptr) *out = r;
        return r;
    }
    if ((mask & XLK_NUM) != 0 && numeric) {
        h.put(out, Value::number(d));
        return out != nullptr ? *out : r;
    }
    // Text does not turn into a boolean even if it reads as a number: the text 1 with a mask of
    // XLK_BOOL alone gives nullopt.
    if ((mask & XLK_BOOL) != 0 && numeric && v.kind != Value::Kind::Text) {
        h.put(out, Value::boolean_of(d != 0));
        return out != nullptr ? *out : r;
    }
    // Errors are kept out so that they do not become ordinary text; they pass only when the mask
    // contains XLK_ERR.
    if ((mask & XLK_STR) != 0 && v.kind != Value::Kind::Error) {
        h.put(out, Value::str(v.show()));
        return out != nullptr ? *out : r;
    }
    return std::nullopt;
}

// Argument 0 is the source and argument 1 the mask of accepted kinds; a mask of 0, or none, takes
// the value as it is. Scalars and arrays are answered from the operand itself, while a reference
// has to be read from the sheet and must consist of a single area.
int coerce(Call& c) {
    Host::Impl& h = c.host;
    const Operand& src = c.arg(0);
    const auto types = c.num(1);
    const int mask = types ? static_cast<int>(*types) : 0;
    switch (src.kind) {
        case Operand::Kind::Missing:
            return XLR_FAILED;
        case Operand::Kind::Value:
            if (mask == 0) return c.ok(src.value);
            return convert(h, src.value, mask, c.result) ? XLR_OK : XLR_FAILED;
        case Operand::Kind::Array:
            // The array is returned whole if the mask is 0 or allows arrays; otherwise its first
            // item stands for it.
            if (mask == 0 || (mask & XLK_MULTI) != 0) {
                h.put_array(c.result, src.rows, src.cols, src.items);
                return XLR_OK;
            }
            return convert(h, src.items[0], mask, c.result) ? XLR_OK : XLR_FAILED;
        case Operand::Kind::Ref:
            break;
    }
    if (src.ref.areas.size() != 1) return XLR_FAILED;
    Sheet* s = h.sheet_by_id(src.ref.sheet_id);
    if (s == nullptr) return XLR_FAILED;
    const Area& a = src.ref.areas[0];
    // Inside a recalculation a formula cell that is not yet calculated has
    // no value to give: answer 64 and let the host calculate it first.
    if (h.recalc_depth > 0) {
        bool uncalced = false;
        // Cells are ordered by row, then column, so the walk starts at the first row, ends after
        // the last and skips columns outside the area. It does not stop at the first hit: all
        // dirty cells of the area go into pending in one pass, which saves the host a repeat for
        // each of them.
        for (auto it = s->cells.lower_bound({a.first_row, 0});
             it != s->cells.end() && it->first.first <= a.last_row; ++it) {
            const int col = it->first.second;
            if (col < a.first_col || col > a.last_col || it->second.cell.formula.empty()) continue;
            // A busy cell is one whose calculation has started but not finished, so needing its
            // value here closes a circle. It is flagged as a cycle and not queued.
            if (it->second.state == CalcState::Busy) {
                h.cycle = true;
                uncalced = true;
            } else if (it->second.state == CalcState::Dirty) {
                h.pending.emplace(s->id, it->first.first, col);
                uncalced = true;
            }
        }
        if (uncalced) return XLR_UNCALCED;
    }
    const int rows = a.last_row - a.first_row + 1;
    const int cols = a.last_col - a.first_col + 1;
    const bool single = rows == 1 && cols == 1;
    // One cell is answered as a scalar unless the mask is exactly XLK_MULTI, which yields a 1 by 1
    // array. With XLK_MULTI and other kinds together, the cell is converted to one of the others.
    if (single && mask != XLK_MULTI) {
        const Value v = h.cell_value(*s, a.first_row, a.first_col);
        if (mask == 0) return c.ok(v);
        return convert(h, v, mask, c.result) ? XLR_OK : XLR_FAILED;
    }
    if (mask != 0 && (mask & XLK_MULTI) == 0) return XLR_FAILED;
    // The limit counts cells: 257 rows by 255 columns make 65535 and pass, 256 by 256 make 65536
    // and fail. Testing before the reserve keeps a huge reference from allocating memory.
    if (static_cast<long>(rows) * cols > 65535) return XLR_FAILED;
    std::vector<Value> items;
    items.reserve(static_cast<std::size_t>(rows) * cols);
    for (int r = a.first_row; r <= a.last_row; ++r) {
        for (int col = a.first_col; col <= a.last_col; ++col) items.push_back(h.cell_value(*s, r, col));
    }
    h.put_array(c.result, rows, cols, items);
    return XLR_OK;
}

// Writes constants into one area, removing any formulas there. A single value fills every cell,
// and an array is laid out from the top left corner. With a missing source v stays default, so the
// cells are emptied.
int set_values(Call& c) {
    Host::Impl& h = c.host;
    const Ref* r = c.ref(0);
    if (r == nullptr || r->areas.size() != 1) return XLR_FAILED;
    Sheet* s = h.sheet_by_id(r->sheet_id);
    if (s == nullptr) return XLR_FAILED;
    const Area& a = r->areas[0];
    const Operand& src = c.arg(1);
    const int cols = a.last_col - a.first_col + 1;
    for (int row = a.first_row; row <= a.last_row; ++row) {
        for (int col = a.first_col; col <= a.last_col; ++col) {
            Value v;
            if (src.kind == Operand::Kind::Value) {
                v = src.value;
            } else if (src.kind == Operand::Kind::Array) {
                // The offset is split back into a row and a column, which are checked against the
                // source's own size. In a target 3 columns wide, row offset 1 and column offset 2
                // give i = 5, ar = 1 and ac = 2; a source of 2 columns has no such item, so the
                // cell gets #N/A.
                const int i = (row - a.first_row) * cols + (col - a.first_col);
                const int ar = i / cols, ac = i % cols;
                v = (ar < src.rows && ac < src.cols) ? src.items[static_cast<std::size_t>(ar * src.cols + ac)]
                                                     : Value::err(XLE_NA);
            } else if (src.kind == Operand::Kind::Ref) {
                // Reached at the first cell, before anything is written, so a refused call leaves
                // the sheet as it was.
                return XLR_FAILED;
            }
            CellData& d = s->at(row, col);
            d.cell.value = v;
            d.cell.formula.clear();
            d.state = CalcState::Done;
            // Must stay the last step for this cell, since d may refer to an entry that is removed
            // here.
            s->drop_empty(row, col);
        }
    }
    h.mark_all_dirty(*s);
    // In mode 3 the recalculation is left for later. It is also skipped while one is running, so
    // that recalc is not entered from within itself.
    if (h.calc_mode != 3 && h.recalc_depth == 0) h.recalc();
    return c.ok_bool(true);
}

void put_sheet_id(XlValue* out, std::int32_t id) {
    if (out == nullptr) return;
    std::memset(out, 0, sizeof *out);
    out->kind = XLK_REF;
    out->val.ref.areas = nullptr;
    out->val.ref.sheet_id = id;
}

}  // namespace

// The value -1 means that the number does not belong to this family, and dispatch then asks the
// next handler. A branch that handles a call must therefore not return -1 as its result.
int handle_special(Call& c) {
    Host::Impl& h = c.host;
    switch (c.fn) {
        case XLS_COERCE:
            return coerce(c);
        case XLS_SET:
            return set_values(c);
        case XLS_SHEET_ID: {
            const Sheet* s = nullptr;
            // Only a missing argument selects the active sheet. One that is present but cannot be
            // read as text leaves s null, and the call fails.
            if (!c.given(0))
                s = h.active_sheet();
            else if (auto t = c.text(0))
                s = h.sheet_by_name(*t);
            if (s == nullptr) return XLR_FAILED;
            put_sheet_id(c.result, s->id);
            return XLR_OK;
        }
        case XLS_SHEET_NAME: {
            const Sheet* s = nullptr;
            if (!c.given(0))
                s = h.active_sheet();
            else if (c.arg(0).kind == Operand::Kind::Ref)
                s = h.sheet_by_id(c.arg(0).ref.sheet_id);
            if (s == nullptr) return XLR_FAILED;
            return c.ok_text(h.full_name(s));
        }
        case XLS_ABORT: {
            const bool pressed = h.esc;
            // A break is reported once unless the caller asks to keep it.
            if (!c.boolean(0).value_or(false)) h.esc = false;
            return c.ok_bool(pressed);
        }
        case XLS_MAIN_WINDOW: {
            if (c.result != nullptr) {
                std::memset(c.result, 0, sizeof *c.result);
                c.result->kind = XLK_INT;
                // The field holds 16 bits, so only the low half of the handle is passed:
                // 0x00120A34 arrives as 0x0A34.
                c.result->val.w = static_cast<std::int16_t>(h.main_window & 0xFFFF);
            }
            return XLR_OK;
        }
        case XLS_MODULE_NAME:
            if (h.module_stack.empty()) return XLR_FAILED;
            return c.ok_text(h.module_stack.back());
        default:
            return -1;
    }
}

// The order is fixed: freeing, reading arguments, scripted answers, the context check, then the
// handlers. Each return goes through finish, so refused and failed calls are logged as well.
int Host::Impl::dispatch(int fn, XlValue* result, int count, XlValue* const* argv) {
    CallLogEntry entry;
    entry.fn = fn;
    entry.count = count;
    // Moves entry into the log, so it may run only once per call and entry must not be used
    // afterwards.
    const auto finish = [&](int rc) {
        if ((fn & XLN_COMMAND) != 0) sync_windows();  // commands may add, move or close sheets
        entry.rc = rc;
        log.push_back(std::move(entry));
        return rc;
    };
    // 0x4000 looks the records up without reading what they point at: a
    // freed string must not be read again.
    if (fn == XLS_FREE) {
        int rc = XLR_OK;
        // A bad record does not keep the rest from being freed, and the last failure is the code
        // returned. This branch ends before seen_calls is touched, so scripts do not apply to it.
        for (int i = 0; i < count; ++i) {
            const int r = free_result(argv[i]);
            if (r != XLR_OK) rc = r;
        }
        return finish(rc);
    }
    Call call{*this, fn, result, {}};
    // The flag is removed so that handlers can compare plain numbers and consult call.english
    // instead. The log, seen_calls and the scripts still use fn with the flag in place.
    if ((fn & XLN_SPECIAL) == 0 && (fn & XLN_ENGLISH) != 0) {
        call.fn = fn & ~XLN_ENGLISH;
        call.english = true;
    }
    call.args.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::string why;
        auto o = read_arg(argv[i], why);
        // The first unreadable argument ends the call before it is counted in seen_calls; its log
        // entry then lists only the arguments before it.
        if (!o) {
            record_error("function " + std::to_string(fn) + " argument " + std::to_string(i + 1) + ": " +
                         why);
            return finish(XLR_BAD_ARG);
        }
        // A reference that names no sheet is tied to the active one here, once, so handlers can
        // look the sheet up by id. A record with id 0 and no areas stays as it is unless is_sref
        // is set.
        if (o->is_sref || (o->kind == Operand::Kind::Ref && o->ref.sheet_id == 0 && !o->ref.areas.empty())) {
            const Sheet* s = active_sheet();
            o->ref.sheet_id = s != nullptr ? s->id : 0;
        }
        if (!entry.args.empty()) entry.args += ", ";
        entry.args += describe(*o);
        call.args.push_back(std::move(*o));
    }
    // Counts from 1 for each function number, so k = 2 picks the second call. The first matching
    // script replaces the call and no handler runs. As this precedes the context check, a script
    // can also answer a call that a worksheet function would be refused.
    const int seen = ++seen_calls[fn];
    for (const Scripted& s : scripted) {
        if (s.fn != fn || s.k != seen) continue;
        if (s.answer) return finish(call.ok(*s.answer));
        return finish(s.code);
    }
    if (context == Context::Worksheet && ((fn & XLN_COMMAND) != 0 || fn == XLS_SET))
        return finish(XLR_FAILED);
    int rc = -1;
    // The first handler that returns something other than -1 settles the call. All of them share
    // the one Call, so the arguments are read only once.
    for (auto* handler :
         {handle_special, handle_sheet, handle_names, handle_menus, handle_registry, handle_workspace}) {
        rc = handler(call);
        if (rc != -1) break;
    }
    if (rc == -1) {
        record_error("unknown function number " + std::to_string(fn));
        rc = XLR_UNKNOWN_FN;
    }
    return finish(rc);
}

}  // namespace cvn::excel
