// The in-process spreadsheet host (libcvnxlhost): workbooks, sheets and
// cells, names, menus, registered procedures of add-in libraries and the
// callback dispatcher behind libxlcall32. Tests drive it as a user does
// (type into cells, select, pick menu items, call functions) and read what
// an add-in changed; every argument record the add-in passes is checked,
// every result handed out is tracked until it is freed.
//
// One host is live at a time (the callback library has one dispatcher
// slot); the host belongs to the thread that made it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/excel/xlcall.h"
#include "cvn/ole/ole.hpp"
#include "cvn/winui/window.hpp"

#if defined(CVNXLHOST_BUILDING)
#define CVNXLHOST_EXPORT __attribute__((visibility("default")))
#else
#define CVNXLHOST_EXPORT
#endif

namespace cvn::excel {

// A cell's value as tests see it.
struct CVNXLHOST_EXPORT Value {
    enum class Kind { Empty, Number, Text, Bool, Error };
    Kind kind = Kind::Empty;
    double num = 0;
    std::string text;
    bool boolean = false;
    int error = 0;

    static Value empty() { return {}; }
    static Value number(double d) {
        Value v;
        v.kind = Kind::Number;
        v.num = d;
        return v;
    }
    static Value str(std::string_view s) {
        Value v;
        v.kind = Kind::Text;
        v.text = std::string(s);
        return v;
    }
    static Value boolean_of(bool b) {
        Value v;
        v.kind = Kind::Bool;
        v.boolean = b;
        return v;
    }
    static Value err(int code) {
        Value v;
        v.kind = Kind::Error;
        v.error = code;
        return v;
    }
    // "" for empty, numbers in shortest form ("3", "2.5"), TRUE/FALSE,
    // error texts ("#VALUE!").
    std::string show() const;
    bool operator==(const Value& o) const;
};

// The text of an error code ("#N/A"); "#ERR<n>" for an unknown code.
CVNXLHOST_EXPORT std::string error_text(int code);

// A number as General format shows it in `width` characters: the text of
// at most 15 significant digits when it fits, else its decimals rounded
// until it fits (trailing zeros dropped, "9.99" may become "10"), else
// scientific notation with as many digits as fit ("1.23457E+14"), else a
// row of "#". The sign always shows; a nonzero number never shows as 0.
CVNXLHOST_EXPORT std::string general_text(double d, int width);

// One area, 0-based and inclusive.
struct Area {
    int first_row = 0;
    int last_row = 0;
    int first_col = 0;
    int last_col = 0;
    bool operator==(const Area&) const = default;
};

struct Format {
    std::string font = "Arial";
    double size = 10;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int text_color = 0;  // 0: automatic
    int pattern = 0;     // 0: none
    int pattern_color = 0;
    int borders[5] = {};  // outline, left, right, top, bottom line styles
    int border_colors[5] = {};
    bool operator==(const Format& o) const;
};

struct Cell {
    Value value;
    std::string formula;  // "" or the text as typed, with its "="
    Format format;
    bool formatted = false;  // a format was applied (counts for the last cell)
};

// An argument of a call by Excel name: a value, a reference or left out.
struct Arg {
    enum class Kind { Missing, Value, Ref };
    Kind kind = Kind::Missing;
    cvn::excel::Value value;
    std::string sheet;  // full name "[Book1]Sheet1"; empty: the active sheet
    std::vector<Area> areas;

    static Arg missing() { return {}; }
    static Arg of(cvn::excel::Value v) {
        Arg a;
        a.kind = Kind::Value;
        a.value = std::move(v);
        return a;
    }
    static Arg ref(std::string sheet_name, std::vector<Area> areas) {
        Arg a;
        a.kind = Kind::Ref;
        a.sheet = std::move(sheet_name);
        a.areas = std::move(areas);
        return a;
    }
};

// What a call by Excel name gave.
struct CallResult {
    bool ok = false;              // the procedure ran
    bool not_calculated = false;  // it answered null: an argument was not ready
    cvn::excel::Value value;      // its value record or 32-bit result as a number
    std::optional<Area> ref;      // a reference result (first area)
    std::vector<Area> areas;      // every area of a reference result
    int rows = 0;                 // an array result: its size and row-major items
    int cols = 0;
    std::vector<cvn::excel::Value> items;
    std::string error;  // why it did not run
};

struct MenuItemInfo {
    int id = 0;  // its command id in the main window's menu
    std::string text;
    std::string macro;
    std::string shortcut;
    std::string status;
    std::string help;
    bool checked = false;
};

struct MenuInfo {
    std::string text;
    std::string english;
    std::vector<MenuItemInfo> items;
};

struct CallLogEntry {
    int fn = 0;
    int count = 0;
    int rc = 0;
    std::string args;  // the arguments as the host read them
};

enum class ActivateAnswer { True, False, Fail };

// The sheet window's fixed geometry, in pixels of its client area: a row
// header on the left, a column header on top, a tab strip at the bottom
// and cells of one size, A1 in the top left corner.
inline constexpr int kRowHeaderWidth = 25;
inline constexpr int kColumnHeaderHeight = 16;
inline constexpr int kTabStripHeight = 16;
inline constexpr int kCellWidth = 64;
inline constexpr int kCellHeight = 17;
inline constexpr int kSheetColumnsShown = 16;
inline constexpr int kSheetRowsShown = 30;

using MouseAction = cvn::winui::Gesture;

// Refusals an Application object can be scripted to make.
struct AutomationFaults {
    HRESULT run = S_OK;                   // Run answers this instead of running
    std::string missing_member;           // a member name GetIDsOfNames does not know
    bool application_not_object = false;  // "Application" answers a number
    bool range_not_object = false;        // "Range" answers a number
    bool formula_not_text = false;        // "Formula" answers a number
};

class CVNXLHOST_EXPORT Host {
public:
    // Starts a host with one workbook "Book1" holding "Sheet1" to "Sheet3",
    // Sheet1 active, version "5.0", and installs the dispatcher. Throws
    // std::logic_error when another host is live.
    Host();
    ~Host();  // closes open add-ins, unloads every library, removes the dispatcher
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // ---- settings ----
    void set_version(std::string_view text);  // "4.0" ... "9.0", "10.0"
    std::string version() const;
    int row_limit() const;           // 16384 for 4, 5, 7; 65536 otherwise
    void set_calculation(int mode);  // 1 automatic, 3 manual
    int calculation() const;
    void set_error_checking(int state, std::string_view macro = {});
    int error_checking() const;
    std::string error_macro() const;
    void set_screen_updating(bool on);
    bool screen_updating() const;
    void set_drag_drop(bool on);
    bool drag_drop() const;
    void set_international_available(bool on);
    void set_gridlines(bool on);
    void set_printer(bool present);
    // SAVE.AS answers FALSE while saves are refused (a full disk, a
    // read-only folder); it also refuses an empty file name.
    void set_saves_refused(bool refused);
    void set_activate_answer(ActivateAnswer a);
    void press_esc();
    std::string status_bar() const;  // "" when Excel owns it
    void set_main_window(std::uintptr_t handle);

    // ---- workbooks and sheets ----
    std::string new_workbook();  // answers its name, makes its first sheet active
    // Adds a sheet at the end of a workbook (default name "SheetN");
    // answers its full name.
    std::string add_sheet(std::string_view book, std::string_view name = {});
    bool activate(std::string_view full_sheet_name);
    std::string active_sheet() const;  // "[Book1]Sheet1"; "" when none
    std::vector<std::string> sheets(std::string_view book) const;
    std::vector<std::string> workbooks() const;
    std::int32_t sheet_id(std::string_view full_sheet_name) const;  // 0 when unknown
    double column_width(std::string_view sheet, int col) const;

    // ---- cells ----
    // Types into a cell as a user does ("=..." a formula, a number, TRUE or
    // FALSE, else text); address "B3" on the active sheet or
    // "[Book1]Sheet2!B3". Formulas are calculated in automatic mode.
    bool type(std::string_view address, std::string_view text);
    bool set_format(std::string_view address, const Format& f);
    Value value(std::string_view address) const;
    // The text a user sees in a cell: a number in General format fitted to
    // its column (the standard width holds 11 characters, other widths in
    // proportion), anything else as Value::show() gives it. The value
    // itself keeps its full precision.
    std::string displayed(std::string_view address) const;
    std::string formula(std::string_view address) const;
    std::optional<Cell> cell(std::string_view address) const;
    bool select(std::string_view areas, std::string_view active = {});  // "A1:B2,D4"
    std::vector<Area> selection() const;
    Area active_cell() const;
    void recalc();

    // ---- names ----
    // Definition text of a workbook name ("Book1", "X") or a sheet name
    // ("[Book1]Sheet1", "X"); nullopt when undefined.
    std::optional<std::string> workbook_name(std::string_view book, std::string_view name) const;
    std::optional<std::string> sheet_name_def(std::string_view sheet, std::string_view name) const;

    // ---- menus ----
    std::vector<MenuInfo> menus(int bar) const;
    // Picks an item by menu and item text ("&" ignored) and runs its macro
    // as a command. False (with a recorded error) when there is no such
    // item or its macro cannot run.
    bool pick_menu(int bar, std::string_view menu, std::string_view item);

    // ---- add-ins and calls ----
    // Loads a library as an add-in and runs its xlAutoOpen; answers what
    // xlAutoOpen answered, or -1 when the library cannot be loaded.
    int load_addin(const std::string& path);
    // Runs xlAutoClose and unloads; registrations into the library are
    // dropped. Answers xlAutoClose's result, -1 when not loaded.
    int close_addin(const std::string& path);
    // xlAddInManagerInfo of a loaded add-in with the action.
    std::optional<Value> addin_manager_info(const std::string& path, const Value& action);
    // Calls a registered procedure by its Excel name in the context its
    // registration declares (macro type 1 worksheet function, else macro
    // function); as_command runs it as a command.
    CallResult call(std::string_view excel_name, const std::vector<Arg>& args, bool as_command = false);
    bool is_registered(std::string_view excel_name) const;

    // ---- what tests read ----
    std::vector<std::string> errors() const;  // recorded argument and call errors
    void clear_errors();
    std::size_t outstanding_results() const;  // handed out and not yet freed
    std::vector<CallLogEntry> call_log() const;
    void clear_call_log();
    std::vector<std::string> recorded_commands() const;  // NEW, SAVE, PRINT ...
    // The k-th call (1-based, counted from now) of function number fn
    // answers code without doing anything.
    void fail_call(int fn, int k, int code);
    // The k-th call of fn (counted from now) answers the value with XLR_OK
    // without doing anything.
    void answer_call(int fn, int k, const Value& answer);
    // A sheet's cells as text, one non-empty cell a line:
    //   B3 = 2.5  [=A1+1] {bold}
    std::string dump(std::string_view sheet = {}) const;

    // Runs a line script over the same verbs; answers the output of its
    // "dump", "value", "menus" and "errors" lines, or throws
    // std::invalid_argument naming the bad line. Verbs:
    //   version 8.0 | sheet Book1 Sheet4 | activate [Book1]Sheet2
    //   type B3 some text | select A1:B2,C3 [active] | recalc | esc
    //   load path | close path | pick 1 Menu Item | call Name arg...
    //   value B3 | dump [sheet] | menus 1 | errors
    // Call arguments: numbers, TRUE/FALSE, "quoted text", @A1:B2 references, -.
    std::string run_script(std::string_view script);

    // ---- windows and the mouse ----
    // "XLMAIN", the main window: its menu bar mirrors bar 1, WM_COMMAND with
    // an item's id runs the item's macro. 0x4008 answers its low 16 bits.
    cvn::winui::Hwnd main_window() const;
    // The sheet window of a sheet (empty: the active sheet), a child of the
    // main window of class "EXCEL9" (versions 4, 5, 7) or "EXCEL7".
    cvn::winui::Hwnd sheet_window(std::string_view sheet = {}) const;
    // The centre of a cell ("B3") in its sheet window's client area.
    cvn::winui::Point cell_point(std::string_view address) const;
    // Mouse input at a point of the active sheet's window as the user makes
    // it: the pointer moves there first; winui's message loop is pumped so
    // WH_GETMESSAGE hooks see every message, and the tick clock is advanced
    // between the steps of a drag (press, past the double-click time, each
    // move, release). Alt is held throughout when alt is set.
    void mouse(MouseAction action, cvn::winui::Point at, bool alt = false,
               const std::vector<cvn::winui::Point>& drag = {});
    void mouse_at(MouseAction action, std::string_view address, bool alt = false,
                  std::string_view drag_to = {});
    // What the sheet windows did: "select B3", "edit B3", "context B3",
    // "drop B3" (the right button released on another cell than the
    // active one makes it active), "command 1003".
    std::vector<std::string> window_events() const;
    void clear_window_events();

    // ---- automation ----
    // The Application object registered as the active object of
    // "Excel.Application" and first in the running object table (borrowed).
    IDispatch* application();
    // Another Application on the same workbooks, put into the running
    // object table after the first (borrowed; it lives as long as the host).
    IDispatch* add_application();
    void set_faults(IDispatch* application, const AutomationFaults& faults);
    // A Range object of the areas of a sheet (full name; empty: the active
    // sheet), as VBA passes one; the caller releases it. Null for an
    // unknown sheet.
    IDispatch* make_range(std::string_view sheet, const std::vector<Area>& areas);

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// Parses "B3", "$B$3", "A1:C5" or "R" forms of one area; nullopt when malformed.
CVNXLHOST_EXPORT std::optional<Area> parse_area(std::string_view text);
// "B3" or "A1:C5".
CVNXLHOST_EXPORT std::string area_text(const Area& a);

}  // namespace cvn::excel
