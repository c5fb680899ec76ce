// The host's inner state and the pieces the source files share: the
// workbook model, operands read from argument records, tracked results,
// registrations, menus and the dispatcher's call context.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "cvn/excel/host.hpp"
#include "cvn/excel/xlcall.h"
#include "cvn/ole/general_number.hpp"
#include "cvn/winui/window_services.hpp"

namespace cvn::excel {

inline constexpr int kColumns = 256;
inline constexpr double kDefaultWidth = 8.43;
// The characters of a number in General format a column of the default
// width holds, as in the 1-2-3 stand-in.
inline constexpr int kGeneralCharacters = cvn::ole::kGeneralCharacters;

// ---- text helpers (text.cpp) ----
bool iequal(std::string_view a, std::string_view b);  // ASCII case ignored
std::string upper(std::string_view s);
std::string menu_key(std::string_view s);  // "&" dropped, case kept
std::string number_text(double d);         // General format's text, shared with 1-2-3
std::optional<double> parse_number(std::string_view s);
std::string column_letters(int col);  // 0 -> A
// A formula ("=B3*$C$1") pasted rows and cols away, as the host pastes it:
// the relative rows and columns of its cell references move by the offset,
// the parts marked "$" stay; a reference moved off the sheet (row_limit
// rows) becomes #REF!. Texts in quotes and function names are kept.
std::string pasted_formula(std::string_view formula, int rows, int cols, int row_limit);

struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const { return upper(a) < upper(b); }
};

// ---- the workbook model ----
enum class CalcState { Done, Dirty, Busy };

struct CellData {
    Cell cell;
    CalcState state = CalcState::Done;
    bool is_volatile = false;
    bool has_content() const { return cell.value.kind != Value::Kind::Empty || !cell.formula.empty(); }
};

using CellKey = std::pair<int, int>;  // (row, column)

struct Sheet {
    std::int32_t id = 0;
    std::string name;
    std::map<CellKey, CellData> cells;
    std::vector<double> widths = std::vector<double>(kColumns, kDefaultWidth);
    std::vector<Area> selection{Area{}};
    int active_row = 0;
    int active_col = 0;
    std::map<std::string, std::string, CaseLess> names;
    // Set once a formula is entered or pasted: a sheet without one has no
    // cell to mark for recalculation, so writes into it skip the walk.
    bool has_formulas = false;

    const CellData* find(int row, int col) const;
    CellData& at(int row, int col);
    // The last cell: the largest row and column of any cell with content
    // or a format; nullopt for a sheet without either.
    std::optional<std::pair<int, int>> last_cell() const;
    std::optional<Area> used_area() const;  // content and formats
    void drop_empty(int row, int col);
};

struct Workbook {
    std::string name;
    std::vector<std::unique_ptr<Sheet>> sheets;
    std::map<std::string, std::string, CaseLess> names;
    std::size_t active = 0;
};

struct Ref {
    std::int32_t sheet_id = 0;
    std::vector<Area> areas;
};

// An argument record as the host read it.
struct Operand {
    enum class Kind { Missing, Value, Ref, Array };
    Kind kind = Kind::Missing;
    Value value;
    Ref ref;
    int rows = 0;
    int cols = 0;
    std::vector<Value> items;
    bool is_sref = false;

    static Operand of(Value v) {
        Operand o;
        o.kind = Kind::Value;
        o.value = std::move(v);
        return o;
    }
    static Operand of_ref(Ref r) {
        Operand o;
        o.kind = Kind::Ref;
        o.ref = std::move(r);
        return o;
    }
};

// Checks an argument record (kind, string length against its buffer, area
// count, array size, null) and reads it; nullopt with why when malformed.
std::optional<Operand> read_arg(const XlValue* v, std::string& why);
std::string describe(const Operand& o);
// Fills a value record from a value; a text goes into a new counted string
// (at most 255 bytes) that strings keeps.
void fill_value(XlValue& out, const Value& v, std::vector<std::unique_ptr<unsigned char[]>>& strings);
// An area list record holding the areas (room for at least one).
std::unique_ptr<unsigned char[]> area_list(const std::vector<Area>& areas);

Host::Impl* live_host();  // the live host, null when none

// ---- registrations ----
struct Module {
    std::string path;
    void* handle = nullptr;
    bool addin = false;
    int refs = 0;  // live registrations
};

struct Registration {
    int id = 0;
    std::string module;  // path
    std::string procedure;
    std::string type_text;
    std::string excel_name;  // "" once removed
    std::string arg_text;
    int macro_type = 2;
    std::string category;
    std::string shortcut;
    void* address = nullptr;  // null once the module is gone
    bool registered = true;   // false after UNREGISTER
    bool is_volatile = false;
    std::size_t arg_count = 0;
};

// ---- menus ----
struct MenuItemData {
    MenuItemInfo info;
    int id = 0;  // the command id of its mirror in the main window's menu
};
struct MenuData {
    std::string text;
    std::string english;
    std::vector<MenuItemData> items;
};
struct MenuBar {
    int id = 0;
    std::vector<MenuData> menus;
};

enum class Context { None, Command, Macro, Worksheet };

// A result the host handed out, owned here until 0x4000 frees it.
struct Handout {
    std::uint16_t kind = 0;
    std::vector<std::unique_ptr<unsigned char[]>> strings;
    std::unique_ptr<XlValue[]> items;
    std::unique_ptr<unsigned char[]> bytes;
};

struct Host::Impl {
    Impl();
    ~Impl();

    // settings
    std::string version = "5.0";
    int calc_mode = 1;
    int error_checking = 1;
    std::string error_macro;
    bool screen_updating = true;
    bool drag_drop = true;
    bool international = true;
    bool gridlines = true;
    bool printer = true;
    bool saves_refused = false;
    ActivateAnswer activate_answer = ActivateAnswer::True;
    bool esc = false;
    std::string status_bar;
    std::uintptr_t main_window = 0x1234;

    // model
    std::vector<std::unique_ptr<Workbook>> books;
    std::size_t active_book = 0;
    std::int32_t next_sheet_id = 1001;
    int next_book = 1;
    std::optional<Ref> clipboard;

    // registrations and libraries
    std::vector<std::unique_ptr<Module>> modules;
    std::vector<Registration> registrations;
    int next_reg_id = 1;
    std::vector<std::string> module_stack;  // the library being run (0x4009)

    // menus
    std::vector<MenuBar> bars;
    int active_bar = 1;

    // calls
    Context context = Context::None;
    int recalc_depth = 0;
    // Cells (sheet id, row, column) a coercion found not yet calculated.
    std::set<std::tuple<std::int32_t, int, int>> pending;
    bool cycle = false;

    // what tests read
    std::vector<std::string> errors;
    std::vector<CallLogEntry> log;
    std::vector<std::string> recorded;
    std::map<void*, Handout> live;
    std::set<void*> freed;
    struct Scripted {
        int fn;
        int k;
        int code;
        std::optional<Value> answer;  // answered with XLR_OK instead of code
    };
    std::vector<Scripted> scripted;
    std::map<int, int> seen_calls;

    // ---- model access (workbook.cpp) ----
    Workbook* book(std::string_view name);
    const Workbook* book(std::string_view name) const;
    Sheet* sheet_by_id(std::int32_t id);
    const Sheet* sheet_by_id(std::int32_t id) const;
    // "[Book1]Sheet1", "Sheet1" (active workbook), "'[Book1]Sheet1'".
    Sheet* sheet_by_name(std::string_view full);
    const Sheet* sheet_by_name(std::string_view full) const;
    Sheet* active_sheet();
    const Sheet* active_sheet() const;
    Workbook* book_of(const Sheet* s);
    const Workbook* book_of(const Sheet* s) const;
    std::string full_name(const Sheet* s) const;
    std::string add_workbook();
    Sheet* add_sheet(Workbook& b, std::string name, std::size_t pos);
    int row_limit() const;
    int major_version() const;
    bool area_ok(const Area& a) const;

    // typing and values (workbook.cpp)
    void enter(Sheet& s, int row, int col, std::string_view text);
    void mark_all_dirty(Sheet& s);
    // An "A1"/"[Book]Sheet!A1:B2" address; nullopt when malformed.
    std::optional<std::pair<Sheet*, Area>> address(std::string_view text);
    std::optional<std::pair<const Sheet*, Area>> address(std::string_view text) const;

    // structure edits (edits.cpp)
    void insert_rows(Sheet& s, int at, int n);
    void delete_rows(Sheet& s, int at, int n);
    void insert_cols(Sheet& s, int at, int n);
    void delete_cols(Sheet& s, int at, int n);
    void shift_cells(Sheet& s, const Area& a, bool down, bool insert);
    void adjust_names(Sheet& s, const std::function<std::optional<std::pair<int, int>>(int, int)>& move);

    // calculation (evaluator.cpp)
    void recalc();
    void calc_cell(Sheet& s, int row, int col);
    Value evaluate(Sheet& s, int row, int col, std::string_view formula, bool& is_volatile);

    // calls (registry.cpp)
    Registration* registration_by_name(std::string_view excel_name);
    const Registration* registration_by_name(std::string_view excel_name) const;
    CallResult call_registration(Registration& r, const std::vector<Operand>& args, Context ctx);
    CallResult call_by_name(std::string_view name, const std::vector<Operand>& args, Context ctx);
    Module* open_module(const std::string& path, bool addin);
    void drop_module(Module& m);
    int load_addin(const std::string& path);
    int close_addin(const std::string& path);
    void release_registration(Registration& r);

    // dispatcher (dispatch.cpp)
    int dispatch(int fn, XlValue* result, int count, XlValue* const* args);

    // results (value.cpp)
    void put(XlValue* out, const Value& v);
    void put_ref(XlValue* out, const Ref& r);
    void put_array(XlValue* out, int rows, int cols, const std::vector<Value>& items);
    int free_result(const XlValue* v);
    Value cell_value(const Sheet& s, int row, int col) const;

    // menus (menus.cpp)
    void default_bars();
    MenuBar* bar(int id);
    void record_error(std::string e) { errors.push_back(std::move(e)); }

    // windows (windows.cpp)
    cvn::winui::Hwnd xlmain = nullptr;
    cvn::winui::Hmenu menu_bar = nullptr;
    std::map<std::int32_t, cvn::winui::Hwnd> sheet_windows;
    cvn::winui::Hcursor cell_cursor = nullptr;
    std::vector<std::string> window_events;
    int next_command_id = 1000;
    void start_windows();
    void stop_windows();
    void sync_menu_bar();
    void sync_windows();
    std::string sheet_class() const;

    // automation (automation.cpp)
    IDispatch* app = nullptr;
    std::vector<IDispatch*> more_apps;
    std::uint32_t active_cookie = 0;
    std::vector<std::uint32_t> rot_cookies;
    void start_automation();
    void stop_automation();
    IDispatch* new_application();
    IDispatch* new_range(std::int32_t sheet_id, std::vector<Area> areas);
    std::string address_text(const std::vector<Area>& areas, bool a1) const;
};

// Arguments of one dispatched call, with typed readers. A reader answers
// nullopt when the argument is left out or of another kind.
struct Call {
    Host::Impl& host;
    int fn;  // without the English-names flag
    XlValue* result;
    std::vector<Operand> args;
    bool english = false;  // menu names are the English ones

    const Operand& arg(std::size_t i) const;
    bool given(std::size_t i) const { return arg(i).kind != Operand::Kind::Missing; }
    // Values; a one-cell reference is read as its cell's value.
    std::optional<Value> value(std::size_t i) const;
    std::optional<double> num(std::size_t i) const;
    std::optional<std::string> text(std::size_t i) const;
    std::optional<bool> boolean(std::size_t i) const;
    const Ref* ref(std::size_t i) const;

    int ok(const Value& v) {
        host.put(result, v);
        return XLR_OK;
    }
    int ok_bool(bool b) { return ok(Value::boolean_of(b)); }
    int ok_num(double d) { return ok(Value::number(d)); }
    int ok_text(std::string_view s) { return ok(Value::str(s)); }
    int ok_err(int e) { return ok(Value::err(e)); }
};

// Handlers by family; each answers a return code or -1 when fn is not its own.
int handle_special(Call& c);
int handle_sheet(Call& c);
int handle_names(Call& c);
int handle_menus(Call& c);
int handle_registry(Call& c);
int handle_workspace(Call& c);

}  // namespace cvn::excel
