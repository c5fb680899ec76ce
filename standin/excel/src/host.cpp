// The host's driving interface: start and stop (installing the dispatcher
// in the callback library), settings, workbooks, cells, names, menus,
// add-ins and calls as a test makes them, and what tests read back.
#include <dlfcn.h>

#include <stdexcept>

#include "host_impl.hpp"

namespace cvn::excel {

namespace {

// The one live host; the callback library has a single dispatcher slot.
Host::Impl* g_live = nullptr;

int dispatch_trampoline(int fn, XlValue* result, int count, XlValue* const* args) {
    if (g_live == nullptr) return XLR_FAILED;
    try {
        return g_live->dispatch(fn, result, count, args);
    } catch (const std::exception& e) {
        g_live->record_error(std::string("host failure: ") + e.what());
        return XLR_FAILED;
    }
}

}  // namespace

Host::Impl* live_host() {
    return g_live;
}

Host::Impl::Impl() {
    add_workbook();
    Workbook& b = *books.front();
    add_sheet(b, "Sheet2", 1);
    add_sheet(b, "Sheet3", 2);
    default_bars();
}

Host::Impl::~Impl() = default;

Host::Host() {
    if (g_live != nullptr) throw std::logic_error("another spreadsheet host is live");
    impl_ = std::make_unique<Impl>();
    g_live = impl_.get();
    XlCallSetDispatcher(&dispatch_trampoline);
    impl_->start_automation();
    impl_->start_windows();
}

Host::~Host() {
    for (auto& m : impl_->modules) {
        if (m->handle != nullptr && m->addin) impl_->close_addin(m->path);
    }
    for (auto& m : impl_->modules) {
        if (m->handle != nullptr) impl_->drop_module(*m);
    }
    impl_->stop_windows();
    impl_->stop_automation();
    XlCallSetDispatcher(nullptr);
    g_live = nullptr;
}

// ---- settings ----
void Host::set_version(std::string_view text) {
    impl_->version = std::string(text);
    impl_->sync_windows();  // the sheet windows' class follows the version
}
std::string Host::version() const {
    return impl_->version;
}
int Host::row_limit() const {
    return impl_->row_limit();
}
void Host::set_calculation(int mode) {
    impl_->calc_mode = mode;
}
int Host::calculation() const {
    return impl_->calc_mode;
}
void Host::set_error_checking(int state, std::string_view macro) {
    impl_->error_checking = state;
    impl_->error_macro = std::string(macro);
}
int Host::error_checking() const {
    return impl_->error_checking;
}
std::string Host::error_macro() const {
    return impl_->error_macro;
}
void Host::set_screen_updating(bool on) {
    impl_->screen_updating = on;
}
bool Host::screen_updating() const {
    return impl_->screen_updating;
}
void Host::set_drag_drop(bool on) {
    impl_->drag_drop = on;
}
bool Host::drag_drop() const {
    return impl_->drag_drop;
}
void Host::set_international_available(bool on) {
    impl_->international = on;
}
void Host::set_gridlines(bool on) {
    impl_->gridlines = on;
}
void Host::set_printer(bool present) {
    impl_->printer = present;
}

void Host::set_saves_refused(bool refused) {
    impl_->saves_refused = refused;
}
void Host::set_activate_answer(ActivateAnswer a) {
    impl_->activate_answer = a;
}
void Host::press_esc() {
    impl_->esc = true;
}
std::string Host::status_bar() const {
    return impl_->status_bar;
}
void Host::set_main_window(std::uintptr_t handle) {
    impl_->main_window = handle;
}

// ---- workbooks ----
std::string Host::new_workbook() {
    std::string name = impl_->add_workbook();
    impl_->sync_windows();
    return name;
}

std::string Host::add_sheet(std::string_view book, std::string_view name) {
    Workbook* b = impl_->book(book);
    if (b == nullptr) return "";
    std::string n(name);
    if (n.empty()) {
        for (int i = 1;; ++i) {
            n = "Sheet" + std::to_string(i);
            if (impl_->sheet_by_name("[" + b->name + "]" + n) == nullptr) break;
        }
    } else if (impl_->sheet_by_name("[" + b->name + "]" + n) != nullptr) {
        return "";
    }
    Sheet* s = impl_->add_sheet(*b, n, b->sheets.size());
    impl_->sync_windows();
    return impl_->full_name(s);
}

bool Host::activate(std::string_view full_sheet_name) {
    Sheet* s = impl_->sheet_by_name(full_sheet_name);
    if (s == nullptr) return false;
    Workbook* b = impl_->book_of(s);
    for (std::size_t i = 0; i < impl_->books.size(); ++i) {
        if (impl_->books[i].get() == b) impl_->active_book = i;
    }
    for (std::size_t i = 0; i < b->sheets.size(); ++i) {
        if (b->sheets[i].get() == s) b->active = i;
    }
    return true;
}

std::string Host::active_sheet() const {
    const Sheet* s = impl_->active_sheet();
    return s != nullptr ? impl_->full_name(s) : "";
}

std::vector<std::string> Host::sheets(std::string_view book) const {
    std::vector<std::string> out;
    if (const Workbook* b = impl_->book(book)) {
        for (const auto& s : b->sheets) out.push_back("[" + b->name + "]" + s->name);
    }
    return out;
}

std::vector<std::string> Host::workbooks() const {
    std::vector<std::string> out;
    for (const auto& b : impl_->books) out.push_back(b->name);
    return out;
}

std::int32_t Host::sheet_id(std::string_view full_sheet_name) const {
    const Sheet* s = impl_->sheet_by_name(full_sheet_name);
    return s != nullptr ? s->id : 0;
}

double Host::column_width(std::string_view sheet, int col) const {
    const Sheet* s = sheet.empty() ? impl_->active_sheet() : impl_->sheet_by_name(sheet);
    if (s == nullptr || col < 0 || col >= kColumns) return 0;
    return s->widths[static_cast<std::size_t>(col)];
}

// ---- cells ----
bool Host::type(std::string_view address, std::string_view text) {
    auto a = impl_->address(address);
    if (!a) return false;
    impl_->enter(*a->first, a->second.first_row, a->second.first_col, text);
    return true;
}

bool Host::set_format(std::string_view address, const Format& f) {
    auto a = impl_->address(address);
    if (!a) return false;
    for (int r = a->second.first_row; r <= a->second.last_row; ++r) {
        for (int c = a->second.first_col; c <= a->second.last_col; ++c) {
            CellData& d = a->first->at(r, c);
            d.cell.format = f;
            d.cell.formatted = true;
        }
    }
    return true;
}

Value Host::value(std::string_view address) const {
    auto a = impl_->address(address);
    if (!a) return Value::err(XLE_REF);
    return impl_->cell_value(*a->first, a->second.first_row, a->second.first_col);
}

std::string Host::displayed(std::string_view address) const {
    auto a = impl_->address(address);
    if (!a) return Value::err(XLE_REF).show();
    const Value v = impl_->cell_value(*a->first, a->second.first_row, a->second.first_col);
    if (v.kind != Value::Kind::Number) return v.show();
    const double width = a->first->widths[static_cast<std::size_t>(a->second.first_col)];
    return general_text(v.num, static_cast<int>(width * kGeneralCharacters / kDefaultWidth + 1e-9));
}

std::string Host::formula(std::string_view address) const {
    auto a = impl_->address(address);
    if (!a) return "";
    const CellData* d = a->first->find(a->second.first_row, a->second.first_col);
    return d != nullptr ? d->cell.formula : "";
}

std::optional<Cell> Host::cell(std::string_view address) const {
    auto a = impl_->address(address);
    if (!a) return std::nullopt;
    const CellData* d = a->first->find(a->second.first_row, a->second.first_col);
    if (d == nullptr) return Cell{};
    return d->cell;
}

bool Host::select(std::string_view areas, std::string_view active) {
    Sheet* s = impl_->active_sheet();
    if (s == nullptr) return false;
    std::vector<Area> list;
    std::size_t pos = 0;
    while (pos <= areas.size()) {
        const auto comma = areas.find(',', pos);
        const std::string_view part =
            areas.substr(pos, comma == std::string_view::npos ? areas.npos : comma - pos);
        const auto a = parse_area(part);
        if (!a || !impl_->area_ok(*a)) return false;
        list.push_back(*a);
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    int row = list[0].first_row, col = list[0].first_col;
    if (!active.empty()) {
        const auto a = parse_area(active);
        if (!a) return false;
        row = a->first_row;
        col = a->first_col;
    }
    s->selection = std::move(list);
    s->active_row = row;
    s->active_col = col;
    return true;
}

std::vector<Area> Host::selection() const {
    const Sheet* s = impl_->active_sheet();
    return s != nullptr ? s->selection : std::vector<Area>{};
}

Area Host::active_cell() const {
    const Sheet* s = impl_->active_sheet();
    if (s == nullptr) return {};
    return Area{s->active_row, s->active_row, s->active_col, s->active_col};
}

void Host::recalc() {
    impl_->recalc();
}

// ---- names ----
std::optional<std::string> Host::workbook_name(std::string_view book, std::string_view name) const {
    const Workbook* b = impl_->book(book);
    if (b == nullptr) return std::nullopt;
    const auto it = b->names.find(std::string(name));
    if (it == b->names.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> Host::sheet_name_def(std::string_view sheet, std::string_view name) const {
    const Sheet* s = impl_->sheet_by_name(sheet);
    if (s == nullptr) return std::nullopt;
    const auto it = s->names.find(std::string(name));
    if (it == s->names.end()) return std::nullopt;
    return it->second;
}

// ---- menus ----
std::vector<MenuInfo> Host::menus(int bar) const {
    std::vector<MenuInfo> out;
    if (const MenuBar* b = impl_->bar(bar)) {
        for (const MenuData& m : b->menus) {
            MenuInfo info{m.text, m.english, {}};
            for (const MenuItemData& it : m.items) {
                info.items.push_back(it.info);
                info.items.back().id = it.id;
            }
            out.push_back(std::move(info));
        }
    }
    return out;
}

bool Host::pick_menu(int bar, std::string_view menu, std::string_view item) {
    const MenuBar* b = impl_->bar(bar);
    if (b == nullptr) {
        impl_->record_error("pick: no menu bar " + std::to_string(bar));
        return false;
    }
    for (const MenuData& m : b->menus) {
        if (menu_key(m.text) != menu_key(menu)) continue;
        for (const MenuItemData& it : m.items) {
            if (menu_key(it.info.text) != menu_key(item)) continue;
            if (it.info.macro.empty()) {
                impl_->record_error("pick: item " + std::string(item) + " has no macro");
                return false;
            }
            const std::string macro = it.info.macro;
            return impl_->call_by_name(macro, {}, Context::Command).ok;
        }
    }
    impl_->record_error("pick: no item " + std::string(menu) + " / " + std::string(item));
    return false;
}

// ---- add-ins and calls ----
int Host::load_addin(const std::string& path) {
    return impl_->load_addin(path);
}
int Host::close_addin(const std::string& path) {
    return impl_->close_addin(path);
}

std::optional<Value> Host::addin_manager_info(const std::string& path, const Value& action) {
    for (auto& m : impl_->modules) {
        if (m->path != path || m->handle == nullptr || !m->addin) continue;
        Registration r;
        r.module = path;
        r.procedure = "xlAddInManagerInfo";
        r.type_text = "RR";
        r.excel_name = "xlAddInManagerInfo";
        r.arg_count = 1;
        r.address = dlsym(m->handle, "xlAddInManagerInfo");
        if (r.address == nullptr) return std::nullopt;
        const CallResult res = impl_->call_registration(r, {Operand::of(action)}, Context::Command);
        if (!res.ok || res.not_calculated) return std::nullopt;
        return res.value;
    }
    return std::nullopt;
}

CallResult Host::call(std::string_view excel_name, const std::vector<Arg>& args, bool as_command) {
    std::vector<Operand> ops;
    for (const Arg& a : args) {
        switch (a.kind) {
            case Arg::Kind::Missing:
                ops.emplace_back();
                break;
            case Arg::Kind::Value:
                ops.push_back(Operand::of(a.value));
                break;
            case Arg::Kind::Ref: {
                const Sheet* s = a.sheet.empty() ? impl_->active_sheet() : impl_->sheet_by_name(a.sheet);
                if (s == nullptr) {
                    CallResult out;
                    out.error = "no sheet " + a.sheet;
                    return out;
                }
                ops.push_back(Operand::of_ref(Ref{s->id, a.areas}));
                break;
            }
        }
    }
    Registration* r = impl_->registration_by_name(excel_name);
    Context ctx = Context::Command;
    if (!as_command && r != nullptr) ctx = r->macro_type == 1 ? Context::Worksheet : Context::Macro;
    return impl_->call_by_name(excel_name, ops, ctx);
}

bool Host::is_registered(std::string_view excel_name) const {
    const Registration* r = impl_->registration_by_name(excel_name);
    return r != nullptr && r->address != nullptr;
}

// ---- what tests read ----
std::vector<std::string> Host::errors() const {
    return impl_->errors;
}
void Host::clear_errors() {
    impl_->errors.clear();
}
std::size_t Host::outstanding_results() const {
    return impl_->live.size();
}
std::vector<CallLogEntry> Host::call_log() const {
    return impl_->log;
}
void Host::clear_call_log() {
    impl_->log.clear();
}
std::vector<std::string> Host::recorded_commands() const {
    return impl_->recorded;
}

void Host::fail_call(int fn, int k, int code) {
    impl_->scripted.push_back(Impl::Scripted{fn, impl_->seen_calls[fn] + k, code, std::nullopt});
}

void Host::answer_call(int fn, int k, const Value& answer) {
    impl_->scripted.push_back(Impl::Scripted{fn, impl_->seen_calls[fn] + k, XLR_OK, answer});
}

std::string Host::dump(std::string_view sheet) const {
    const Sheet* s = sheet.empty() ? impl_->active_sheet() : impl_->sheet_by_name(sheet);
    if (s == nullptr) return "";
    std::string out;
    for (const auto& [key, d] : s->cells) {
        if (!d.has_content() && !d.cell.formatted) continue;
        out += column_letters(key.second) + std::to_string(key.first + 1) + " = " + d.cell.value.show();
        if (!d.cell.formula.empty()) out += "  [" + d.cell.formula + "]";
        if (d.cell.formatted) {
            const Format& f = d.cell.format;
            std::string fmt;
            if (f.bold) fmt += " bold";
            if (f.italic) fmt += " italic";
            if (f.pattern != 0)
                fmt += " pattern" + std::to_string(f.pattern) + "/" + std::to_string(f.pattern_color);
            if (f.borders[0] != 0) fmt += " border" + std::to_string(f.borders[0]);
            out += "  {" + f.font + " " + number_text(f.size) + fmt + "}";
        }
        out += "\n";
    }
    return out;
}

}  // namespace cvn::excel
