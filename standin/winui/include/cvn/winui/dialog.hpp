// Dialogs: templates defined in code, the resources of a library (dialog
// templates, string tables, menus), modal and modeless dialogs with their
// keyboard handling (Tab order, default and cancel buttons), and the helpers
// that read and write a dialog's controls.
//
// A modal dialog runs its own message loop; when that loop has nothing left
// to do it asks the installed Driver (driver.hpp) what the user does next.
// Without a driver a modal dialog ends with IDCANCEL, and the event is
// logged (ui_log()).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/winui/base.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"

namespace cvn::winui {

// Command identifiers of the standard buttons.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDHELP = 9;
inline constexpr int IDC_STATIC = -1;  // a label no code addresses

// Dialog messages and codes.
inline constexpr Msg32 WM_NEXTDLGCTL =
    0x0028;  // wParam: control (lParam 1) or 0 next / 1 previous (lParam 0)
inline constexpr Msg32 WM_CONTEXTMENU = 0x0029;    // wParam: window clicked; lParam: screen point
inline constexpr Msg32 DM_GETDEFID = WM_USER + 0;  // answers make_wparam(id, DC_HASDEFID), 0 for none
inline constexpr Msg32 DM_SETDEFID = WM_USER + 1;  // wParam: the new default button's id
inline constexpr std::uint32_t DC_HASDEFID = 0x534B;

// Answers of WM_GETDLGCODE: which keys a control keeps for itself.
inline constexpr LResult DLGC_WANTARROWS = 0x0001;
inline constexpr LResult DLGC_WANTTAB = 0x0002;
inline constexpr LResult DLGC_WANTALLKEYS = 0x0004;
inline constexpr LResult DLGC_HASSETSEL = 0x0008;
inline constexpr LResult DLGC_WANTCHARS = 0x0080;

// Dialog styles (low 16 bits of a dialog template's style).
inline constexpr std::uint32_t DS_MODALFRAME = 0x0080;
inline constexpr std::uint32_t DS_CENTER = 0x0800;
inline constexpr std::uint32_t DS_CONTROL = 0x0400;  // a page inside another dialog

// ---- templates and resources ----------------------------------------------

// A resource is named by a number or by a text ("LOGIN_DLG").
struct ResId {
    int number = 0;
    std::string name;
    ResId(int n) : number(n) {}                   // NOLINT: numbers convert as in resource scripts
    ResId(const char* n) : name(n) {}             // NOLINT
    ResId(std::string n) : name(std::move(n)) {}  // NOLINT
    // The text a Driver matches: the name, else the number in decimal.
    std::string text() const { return name.empty() ? std::to_string(number) : name; }
    bool operator==(const ResId&) const;
};

// One control of a template. Positions and sizes are in dialog units
// (a quarter of the system font's character width across, an eighth of
// its height down: 2 pixels each way).
struct ItemTemplate {
    int id = IDC_STATIC;
    std::string class_name;  // "button", "edit", ... or a registered class
    std::string text;
    std::uint32_t style = 0;  // WS_CHILD and WS_VISIBLE are implied
    int x = 0, y = 0, cx = 0, cy = 0;
    bool hidden = false;  // created without WS_VISIBLE
};

struct DialogTemplate {
    ResId id = 0;
    std::string caption;
    std::uint32_t style = 0;           // WS_* and DS_*; WS_VISIBLE shows a modeless dialog at once
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::vector<ItemTemplate> items;
    // The dialog's font (none: the system font). The dialog makes it at
    // creation, sets it on itself and on every control (WM_SETFONT, before
    // WM_INITDIALOG) and deletes it when it goes. Dialog units stay those
    // of the system font.
    std::string font_face{};
    int font_points = 0;
};

// The character height, negative as in a font request, of a font of the
// points given on the display (96 pixels to the inch): 8 points give -11.
constexpr int font_height_of_points(int points) {
    return -((points * 96 + 36) / 72);
}

// Dialog units to pixels.
constexpr int dlu_x(int units) {
    return units * 2;
}
constexpr int dlu_y(int units) {
    return units * 2;
}

// Popup menus (common_dialogs.hpp runs them).
struct MenuItem {
    int id = 0;  // 0 with empty text: a separator
    std::string text;
    bool checked = false;
    bool disabled = false;
    std::vector<MenuItem> submenu;  // non-empty: a popup entry
};
struct MenuTemplate {
    ResId id = 0;
    std::vector<MenuItem> items;
};

// Accelerator tables: keys that give a command whichever control has the
// focus. An entry matches the key down message (WM_KEYDOWN, or
// WM_SYSKEYDOWN while Alt is held) of its virtual key when the modifiers
// held are exactly its own.
inline constexpr std::uint8_t FSHIFT = 0x04;
inline constexpr std::uint8_t FCONTROL = 0x08;
inline constexpr std::uint8_t FALT = 0x10;
struct Accelerator {
    int key = 0;                 // virtual key ('B', VK_F1, ...)
    std::uint8_t modifiers = 0;  // FSHIFT | FCONTROL | FALT
    int command = 0;
};
struct AcceleratorTable {
    ResId id = 0;
    std::vector<Accelerator> entries;
};

// The resources of one library: its dialog templates, string table and
// menus, looked up by the library's module name (compared without regard
// to ASCII case, as module file names are). Modules live for the process
// (a library's application object creates its own; reset() leaves them).
class CVNWINUI_EXPORT Module {
public:
    explicit Module(std::string name);
    const std::string& name() const { return name_; }

    // Adding a resource whose id is already there replaces it.
    void add_dialog(DialogTemplate t);
    void add_string(std::uint32_t id, std::string text);
    void add_menu(MenuTemplate m);
    void add_accelerators(AcceleratorTable t);

    const DialogTemplate* dialog(const ResId& id) const;
    const MenuTemplate* menu(const ResId& id) const;
    const AcceleratorTable* accelerators(const ResId& id) const;
    // The string of the table, empty when missing.
    std::string string(std::uint32_t id) const;
    bool has_string(std::uint32_t id) const;

private:
    std::string name_;
    std::vector<DialogTemplate> dialogs_;
    std::vector<std::pair<std::uint32_t, std::string>> strings_;
    std::vector<MenuTemplate> menus_;
    std::vector<AcceleratorTable> accelerators_;
};

// The module of that name, created on first use; never null.
CVNWINUI_EXPORT Module* module(std::string_view name);
// The module of that name when it exists, else null.
CVNWINUI_EXPORT Module* find_module(std::string_view name);

// When m is a key down message matching an entry of the table, sends
// WM_COMMAND (the entry's command, code 1, lParam 0) to w and answers true:
// the message is used up. False, with nothing sent, for a null table or
// window, another message or a key no entry has.
CVNWINUI_EXPORT bool translate_accelerator(Hwnd w, const AcceleratorTable* table, const Msg& m);

// ---- creating and running dialogs -----------------------------------------

// The dialog procedure: answers non-zero when it handled the message (the
// result of a handled message is then what set_dialog_result stored, or for
// WM_INITDIALOG whether the default focus should be set).
using DlgProc = LResult (*)(Hwnd, std::uint32_t message, WParam, LParam);

// The window class of every dialog.
inline constexpr std::string_view kDialogClass = "dialog";

// Creates a modeless dialog from a template: the window (hidden unless the
// template has WS_VISIBLE), its controls in template order, then
// WM_INITDIALOG (wParam: the first Tab stop, lParam: init). A template with
// WS_CHILD makes a child dialog of owner (a property page). Null for a null
// template or an owner that is not a window.
CVNWINUI_EXPORT Hwnd create_dialog_indirect(const DialogTemplate* t, Hwnd owner, DlgProc proc,
                                            LParam init = 0);
CVNWINUI_EXPORT Hwnd create_dialog(const Module* m, const ResId& id, Hwnd owner, DlgProc proc,
                                   LParam init = 0);

// Runs a dialog modally: owner disabled, the dialog's own message loop (the
// WH_MSGFILTER hooks see each message with MSGF_DIALOGBOX) until
// end_dialog; answers the code given to end_dialog, -1 when the template is
// missing or the dialog could not be made.
CVNWINUI_EXPORT std::intptr_t dialog_box_indirect(const DialogTemplate* t, Hwnd owner, DlgProc proc,
                                                  LParam init = 0);
CVNWINUI_EXPORT std::intptr_t dialog_box(const Module* m, const ResId& id, Hwnd owner, DlgProc proc,
                                         LParam init = 0);
// Runs the modal loop for a dialog already created (hidden) with
// create_dialog*: as dialog_box. -1 when dlg is not a dialog.
CVNWINUI_EXPORT std::intptr_t run_modal(Hwnd dlg);

// Ends a dialog with a result: a modal dialog's loop returns it and the
// window is destroyed; a modeless dialog is destroyed at once. False when
// dlg is not a dialog.
CVNWINUI_EXPORT bool end_dialog(Hwnd dlg, std::intptr_t result);
CVNWINUI_EXPORT bool is_dialog(Hwnd w);
// True between the start of the dialog's modal loop and its end.
CVNWINUI_EXPORT bool is_modal(Hwnd dlg);
// The template's id of a dialog (its resource name or number), as a Driver
// matches it; empty for a window that is not a dialog.
CVNWINUI_EXPORT std::string dialog_name(Hwnd dlg);
// The result of a handled message, returned by the dialog window.
CVNWINUI_EXPORT void set_dialog_result(Hwnd dlg, LResult result);
// Per-dialog pointer for the dialog procedure's own use (0 at creation).
CVNWINUI_EXPORT void set_dialog_data(Hwnd dlg, std::intptr_t data);
CVNWINUI_EXPORT std::intptr_t dialog_data(Hwnd dlg);

// The keyboard of a dialog: Tab and Shift+Tab move the focus through the
// enabled visible Tab stops, Enter presses the default button (or IDOK),
// Escape presses IDCANCEL, arrows move among the buttons of a group; keys a
// control asks for with WM_GETDLGCODE stay with it. True when the message
// was used (it must not be dispatched again).
CVNWINUI_EXPORT bool is_dialog_message(Hwnd dlg, Msg& m);
// The next (or previous) enabled, visible Tab stop after control, wrapping.
CVNWINUI_EXPORT Hwnd next_tab_item(Hwnd dlg, Hwnd control, bool previous);
// Centres the dialog on its owner, or on the screen (kScreen) when it has none.
CVNWINUI_EXPORT void center_window(Hwnd dlg);
inline constexpr Rect kScreen{0, 0, 1024, 768};

// Control helpers (false or empty for a missing control).
CVNWINUI_EXPORT bool set_dlg_item_text(Hwnd dlg, int id, std::string_view text);
CVNWINUI_EXPORT std::string get_dlg_item_text(Hwnd dlg, int id);
CVNWINUI_EXPORT bool set_dlg_item_int(Hwnd dlg, int id, int value);
// The control's text as a decimal integer; *ok false when it is not one.
CVNWINUI_EXPORT int get_dlg_item_int(Hwnd dlg, int id, bool* ok);
CVNWINUI_EXPORT bool check_dlg_button(Hwnd dlg, int id, std::uintptr_t state);
CVNWINUI_EXPORT std::uintptr_t is_dlg_button_checked(Hwnd dlg, int id);
// Checks button `check` and unchecks the other buttons from first to last.
CVNWINUI_EXPORT bool check_radio_button(Hwnd dlg, int first, int last, int check);
CVNWINUI_EXPORT LResult send_dlg_item_message(Hwnd dlg, int id, std::uint32_t msg, WParam wp = 0,
                                              LParam lp = 0);
// The control of the dialog with that id; looks also into the visible child
// dialogs (the active page of a property sheet).
CVNWINUI_EXPORT Hwnd find_dialog_control(Hwnd dlg, int id);

// The wait cursor: a counted state that tests read (a dialog shows it while
// it talks to a server). begin and end must pair.
CVNWINUI_EXPORT void begin_wait_cursor();
CVNWINUI_EXPORT void end_wait_cursor();
CVNWINUI_EXPORT bool wait_cursor_shown();

}  // namespace cvn::winui
