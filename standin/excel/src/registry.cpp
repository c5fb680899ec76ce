// Libraries and registered procedures: add-ins loaded with dlopen and
// opened with xlAutoOpen, hook libraries opened by REGISTER, procedures
// found with dlsym, and calls by Excel name with exactly the declared
// number of value records. A procedure whose library is gone is never
// called: the call is a recorded failure.
#include <dlfcn.h>

#include <array>
#include <cstring>
#include <utility>

#include "host_impl.hpp"

namespace cvn::excel {

namespace {

// Upper limit for a declared procedure. The call tables have one entry more, for 0 to 30
// arguments, and REGISTER refuses larger counts, which keeps the table index in call_registration
// within bounds.
constexpr std::size_t kMaxCallArgs = 30;

// Builds the function pointer type from the index pack: each index is discarded by the comma
// operator and leaves one XlValue* parameter. For the indexes 0, 1, 2 the type is R (*)(XlValue*,
// XlValue*, XlValue*).
template <class R, std::size_t... I>
R call_with(void* f, XlValue** a, std::index_sequence<I...>) {
    using F = R (*)(decltype((void)I, static_cast<XlValue*>(nullptr))...);
    // The callee must really have this signature. Nothing can check that at run time, so it rests
    // on the type text given to REGISTER.
    return reinterpret_cast<F>(f)(a[I]...);
}

// Hides the argument count behind one common signature, so that calls of different lengths fit in
// one array.
template <class R, std::size_t K>
R call_k(void* f, XlValue** a) {
    return call_with<R>(f, a, std::make_index_sequence<K>{});
}

// Entry N calls with exactly N records, so the tables are indexed by the declared argument count
// itself.
template <class R, std::size_t... N>
constexpr std::array<R (*)(void*, XlValue**), sizeof...(N)> call_table(std::index_sequence<N...>) {
    return {&call_k<R, N>...};
}

// One call form per argument count.
constexpr auto kPtrCalls = call_table<XlValue*>(std::make_index_sequence<kMaxCallArgs + 1>{});
// A second table is needed because the result type is part of the function pointer type: this one
// serves result letter "J", the other serves results returned as records.
constexpr auto kIntCalls = call_table<std::int32_t>(std::make_index_sequence<kMaxCallArgs + 1>{});

// Argument records built for one call; they live until the call returns.
struct Marshal {
    // Sized once before filling. The procedure gets pointers to these elements, so the vector must
    // not grow after they are taken.
    std::vector<XlValue> records;
    // Owns the raw memory that records point into, among it the area lists made by ref().
    std::vector<std::unique_ptr<unsigned char[]>> buffers;
    // Owns the item blocks of array records. Growth of the outer vector moves only the owners, so
    // item pointers already stored in records stay valid.
    std::vector<std::unique_ptr<XlValue[]>> arrays;

    void scalar(XlValue& out, const Value& v) { fill_value(out, v, buffers); }
    // The list goes into buffers first and the record then borrows its address, so the record is
    // good only as long as this Marshal.
    void ref(XlValue& out, const Ref& r) {
        std::memset(&out, 0, sizeof out);
        buffers.push_back(area_list(r.areas));
        out.kind = XLK_REF;
        out.val.ref.areas = reinterpret_cast<XlAreaList*>(buffers.back().get());
        out.val.ref.sheet_id = r.sheet_id;
    }
    // Items are converted one by one in row order, and the block is handed to arrays last. Moving
    // the owner does not move the block, so the address stored in out stays right.
    void array(XlValue& out, int rows, int cols, const std::vector<Value>& items) {
        std::memset(&out, 0, sizeof out);
        auto a = std::make_unique<XlValue[]>(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) scalar(a[i], items[i]);
        out.kind = XLK_MULTI;
        out.val.array.items = a.get();
        out.val.array.rows = static_cast<std::uint16_t>(rows);
        out.val.array.columns = static_cast<std::uint16_t>(cols);
        arrays.push_back(std::move(a));
    }
};

}  // namespace

// Case is ignored, and only live registrations count. An empty name must find nothing:
// unregistered or replaced entries have their names cleared, and the loop in SET.NAME that clears
// names until none is found relies on a cleared entry no longer matching.
Registration* Host::Impl::registration_by_name(std::string_view excel_name) {
    if (excel_name.empty()) return nullptr;
    for (auto& r : registrations) {
        if (r.registered && iequal(r.excel_name, excel_name)) return &r;
    }
    return nullptr;
}

// The cast is sound because the search itself changes nothing; it only lets both forms share one
// loop.
const Registration* Host::Impl::registration_by_name(std::string_view excel_name) const {
    return const_cast<Host::Impl*>(this)->registration_by_name(excel_name);
}

// Returns the open module for the same path, compared letter by letter, or loads it. A closed
// module stays in the list with a null handle and is passed over, so loading it again adds a new
// entry. The addin flag counts only for a newly loaded library.
Module* Host::Impl::open_module(const std::string& path, bool addin) {
    for (auto& m : modules) {
        if (m->path == path && m->handle != nullptr) return m.get();
    }
    // RTLD_NOW makes unresolved functions fail here, where the error can be recorded, and not in
    // the middle of a later call. RTLD_LOCAL keeps one library's symbols from serving to resolve
    // those of libraries loaded later.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char* e = dlerror();
        record_error("cannot load " + path + ": " + (e != nullptr ? e : "unknown error"));
        return nullptr;
    }
    auto m = std::make_unique<Module>();
    m->path = path;
    m->handle = h;
    m->addin = addin;
    modules.push_back(std::move(m));
    return modules.back().get();
}

void Host::Impl::drop_module(Module& m) {
    // Addresses are cleared before dlclose, since they point into code that may be unmapped by it.
    // The registrations themselves stay, and call_registration turns their null address into a
    // recorded failure.
    for (auto& r : registrations) {
        if (r.module == m.path) r.address = nullptr;
    }
    if (m.handle != nullptr) dlclose(m.handle);
    m.handle = nullptr;
}

// The entry stays in the list, only marked as dead, and the library stays open. Clearing the name
// frees it for another procedure.
void Host::Impl::release_registration(Registration& r) {
    r.registered = false;
    r.excel_name.clear();
}

// Returns -1 when the library can't be loaded, 1 when it has no xlAutoOpen, and otherwise whatever
// xlAutoOpen returns.
int Host::Impl::load_addin(const std::string& path) {
    Module* m = open_module(path, true);
    if (m == nullptr) return -1;
    // The library may already be open through REGISTER, which opens it with the flag off. Without
    // this line close_addin would not find it.
    m->addin = true;
    auto* open = reinterpret_cast<int (*)()>(dlsym(m->handle, "xlAutoOpen"));
    if (open == nullptr) return 1;
    // While the add-in runs, the context is Command and its path is on top of module_stack. Both
    // are put back afterwards, so a load started from within another call leaves that call's state
    // intact.
    const Context saved = context;
    context = Context::Command;
    module_stack.push_back(path);
    const int rc = open();
    module_stack.pop_back();
    context = saved;
    return rc;
}

// Only an open module marked as an add-in qualifies; otherwise the result is -1. Without an
// xlAutoClose the result is 1.
int Host::Impl::close_addin(const std::string& path) {
    Module* m = nullptr;
    for (auto& x : modules) {
        if (x->path == path && x->handle != nullptr && x->addin) m = x.get();
    }
    if (m == nullptr) return -1;
    int rc = 1;
    if (auto* close = reinterpret_cast<int (*)()>(dlsym(m->handle, "xlAutoClose"))) {
        const Context saved = context;
        context = Context::Command;
        module_stack.push_back(path);
        rc = close();
        module_stack.pop_back();
        context = saved;
    }
    // Must come after xlAutoClose, whose code lives in the library. The module is dropped whatever
    // xlAutoClose returned.
    drop_module(*m);
    return rc;
}

CallResult Host::Impl::call_registration(Registration& r, const std::vector<Operand>& args, Context ctx) {
    CallResult out;
    // Tests both ways a procedure can go away: released by UNREGISTER, or its library closed by
    // drop_module.
    if (!r.registered || r.address == nullptr) {
        out.error = "procedure " + r.procedure + " of " + r.module + " is not loaded";
        record_error("call " + (r.excel_name.empty() ? r.procedure : r.excel_name) + ": " + out.error);
        return out;
    }
    // An empty type text means no arguments and an integer result. The flag also keeps the code
    // below from reading a letter out of the empty text.
    const bool no_records = r.type_text.empty();
    const std::size_t n = no_records ? 0 : r.arg_count;
    // Too many arguments are an error, too few are not: the remaining records are filled as
    // missing, so the procedure still gets its full declared count.
    if (args.size() > n) {
        out.error = "too many arguments: " + std::to_string(args.size()) + " for " + std::to_string(n);
        record_error("call " + r.excel_name + ": " + out.error);
        return out;
    }
    Marshal m;
    m.records.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        XlValue& rec = m.records[i];
        std::memset(&rec, 0, sizeof rec);
        const Operand missing;
        const Operand& a = i < args.size() ? args[i] : missing;
        // Letter 0 describes the result, so argument i has letter i + 1: in "RPR" argument 0 is
        // "P" and argument 1 is "R".
        const char letter = r.type_text[1 + i];
        switch (a.kind) {
            case Operand::Kind::Missing:
                rec.kind = XLK_MISSING;
                break;
            case Operand::Kind::Value:
                m.scalar(rec, a.value);
                break;
            case Operand::Kind::Array:
                m.array(rec, a.rows, a.cols, a.items);
                break;
            case Operand::Kind::Ref: {
                // Any letter but "P" gets the reference itself, uncalculated.
                if (letter != 'P') {
                    m.ref(rec, a.ref);
                    break;
                }
                // "P": the values of the reference, calculated first.
                Sheet* s = sheet_by_id(a.ref.sheet_id);
                if (s == nullptr || a.ref.areas.empty()) {
                    m.scalar(rec, Value::err(XLE_REF));
                    break;
                }
                // Only the first area of a reference with several is turned into values.
                const Area& ar = a.ref.areas[0];
                std::vector<Value> vals;
                for (int row = ar.first_row; row <= ar.last_row; ++row) {
                    for (int col = ar.first_col; col <= ar.last_col; ++col) {
                        const CellData* c = s->find(row, col);
                        // A busy cell is already being calculated further up, so calculating it
                        // again would not end. The cycle is flagged and an error value takes the
                        // cell's place, which keeps the number of values equal to rows times
                        // columns.
                        if (c != nullptr && c->state == CalcState::Busy) {
                            cycle = true;
                            vals.push_back(Value::err(XLE_REF));
                            continue;
                        }
                        calc_cell(*s, row, col);
                        vals.push_back(cell_value(*s, row, col));
                    }
                }
                // A single cell arrives as a plain value, not as a 1 by 1 array. B2:C4 becomes an
                // array of 3 rows and 2 columns with 6 values.
                if (vals.size() == 1)
                    m.scalar(rec, vals[0]);
                else
                    m.array(rec, ar.last_row - ar.first_row + 1, ar.last_col - ar.first_col + 1, vals);
                break;
            }
        }
    }
    std::vector<XlValue*> ptrs(n);
    // Taken only now that records has its final size. The records live to the end of this
    // function, so a procedure may even return one of its own arguments.
    for (std::size_t i = 0; i < n; ++i) ptrs[i] = &m.records[i];

    const Context saved = context;
    context = ctx;
    // From here to the matching pop there is no early return; one added in between would leave the
    // stack and the context wrong for the caller.
    module_stack.push_back(r.module);
    const char result_letter = no_records ? 'J' : r.type_text[0];
    if (result_letter == 'J') {
        const std::int32_t v = kIntCalls[n](r.address, ptrs.data());
        out.ok = true;
        out.value = Value::number(v);
    } else {
        const XlValue* v = kPtrCalls[n](r.address, ptrs.data());
        out.ok = true;
        // A null result still counts as a successful call; not_calculated tells the caller that
        // there is no value.
        if (v == nullptr) {
            out.not_calculated = true;
        } else {
            std::string why;
            auto o = read_arg(v, why);
            // An unreadable result is recorded, yet ok stays true: the call did take place and its
            // value is XLE_VALUE.
            if (!o) {
                record_error("result of " + r.excel_name + ": " + why);
                out.value = Value::err(XLE_VALUE);
            } else if (o->kind == Operand::Kind::Value) {
                out.value = o->value;
            } else if (o->kind == Operand::Kind::Ref && !o->ref.areas.empty()) {
                out.ref = o->ref.areas[0];
                out.areas = o->ref.areas;
            } else if (o->kind == Operand::Kind::Array && !o->items.empty()) {
                // For an array the plain value is the top left item, while items holds all of them
                // for callers that can use the whole.
                out.value = o->items[0];
                out.rows = o->rows;
                out.cols = o->cols;
                out.items = o->items;
            }
        }
    }
    module_stack.pop_back();
    context = saved;
    return out;
}

// Looks the name up on every call, so a name registered again reaches its new procedure. An
// unknown name gives a result with an error text, which is also recorded.
CallResult Host::Impl::call_by_name(std::string_view name, const std::vector<Operand>& args, Context ctx) {
    Registration* r = registration_by_name(name);
    if (r == nullptr) {
        CallResult out;
        out.error = "no procedure is registered as " + std::string(name);
        record_error("call " + std::string(name) + ": " + out.error);
        return out;
    }
    return call_registration(*r, args, ctx);
}

// REGISTER, REGISTER.ID and UNREGISTER.
int handle_registry(Call& c) {
    Host::Impl& h = c.host;
    switch (c.fn) {
        case XLF_REGISTER: {
            const auto module = c.text(0);
            const auto proc = c.text(1);
            const auto type = c.text(2);
            if (!module || !proc || !type) return c.ok_err(XLE_VALUE);
            // Argument letters the host can pass: value records only.
            std::size_t count = 0;
            bool is_volatile = false;
            // Starts after the result letter. "!" marks the procedure as volatile and takes no
            // argument: "RRP!" declares two arguments. Any other letter is refused before the
            // library is opened.
            for (std::size_t i = 1; i < type->size(); ++i) {
                const char l = (*type)[i];
                if (l == '!') {
                    is_volatile = true;
                } else if (l == 'R' || l == 'P') {
                    ++count;
                } else {
                    h.record_error("REGISTER " + *proc + ": argument letter '" + std::string(1, l) + "'");
                    return c.ok_err(XLE_VALUE);
                }
            }
            if (!type->empty() && (*type)[0] != 'R' && (*type)[0] != 'P' && (*type)[0] != 'J') {
                h.record_error("REGISTER " + *proc + ": result letter '" + type->substr(0, 1) + "'");
                return c.ok_err(XLE_VALUE);
            }
            if (count > kMaxCallArgs) return c.ok_err(XLE_VALUE);
            // Opened as a plain library, so xlAutoOpen is not run and close_addin won't match it
            // unless load_addin marks it later.
            Module* m = h.open_module(*module, false);
            if (m == nullptr) return c.ok_err(XLE_VALUE);
            void* addr = dlsym(m->handle, proc->c_str());
            if (addr == nullptr) {
                h.record_error("REGISTER: no procedure " + *proc + " in " + *module);
                return c.ok_err(XLE_VALUE);
            }
            Registration r;
            r.id = h.next_reg_id++;
            r.module = *module;
            r.procedure = *proc;
            r.type_text = *type;
            r.excel_name = c.text(3).value_or("");
            r.arg_text = c.text(4).value_or("");
            // A number is taken as it is, without its fraction. Text counts as 2 only if it reads
            // as 2 and as 1 in all other cases, which is also the default when the argument is
            // absent.
            if (auto mt = c.value(5)) {
                if (mt->kind == Value::Kind::Number)
                    r.macro_type = static_cast<int>(mt->num);
                else if (mt->kind == Value::Kind::Text)
                    r.macro_type = parse_number(mt->text).value_or(1) == 2 ? 2 : 1;
            } else {
                r.macro_type = 1;
            }
            r.category = c.text(6).value_or("");
            r.shortcut = c.text(7).value_or("");
            r.address = addr;
            r.is_volatile = is_volatile;
            r.arg_count = count;
            // A name registered again now means the new procedure.
            if (Registration* old = h.registration_by_name(r.excel_name)) old->excel_name.clear();
            // Added only after the lookup above: done earlier, a name used for the first time
            // would find this very entry and lose its name.
            h.registrations.push_back(r);
            return c.ok_num(r.id);
        }
        // Looks only among live registrations and loads nothing. Module and procedure must match
        // exactly, unlike Excel names, and the earliest entry wins.
        case XLF_REGISTER_ID: {
            const auto module = c.text(0);
            const auto proc = c.text(1);
            if (!module || !proc) return c.ok_err(XLE_VALUE);
            for (const auto& r : h.registrations) {
                if (r.registered && r.module == *module && r.procedure == *proc) return c.ok_num(r.id);
            }
            return c.ok_err(XLE_VALUE);
        }
        // A missing or unreadable id is an error, while an id that is unknown or already released
        // gives false, so a second UNREGISTER of the same id does no harm.
        case XLF_UNREGISTER: {
            const auto id = c.num(0);
            if (!id) return c.ok_err(XLE_VALUE);
            for (auto& r : h.registrations) {
                if (r.registered && r.id == static_cast<int>(*id)) {
                    h.release_registration(r);
                    return c.ok_bool(true);
                }
            }
            return c.ok_bool(false);
        }
        default:
            return -1;
    }
}

}  // namespace cvn::excel
