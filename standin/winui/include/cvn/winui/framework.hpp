// The small application framework the dialog libraries are written on: an
// application object per library (its resources, help file, dialog
// colours), window objects bound to windows, dialog classes with command
// handlers and data exchange between members and controls, and property
// sheets whose pages are created the first time they are shown.
//
//   class LoginDlg : public Dialog {
//   public:
//       explicit LoginDlg(App& app) : Dialog(app, "LOGIN_DLG") {
//           on_command(104, BN_CLICKED, [this] { change_password(); });
//       }
//       std::string server;
//   protected:
//       void do_data_exchange(DataExchange& dx) override { dx.text(101, server, 30); }
//   };
//   LoginDlg dlg(app);  if (dlg.do_modal() == IDOK) use(dlg.server);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/winui/common_controls.hpp"
#include "cvn/winui/dialog.hpp"

namespace cvn::winui {

// ---- application object ----------------------------------------------------

// One per library: names the library's resource module and holds what the
// library's dialogs share.
class CVNWINUI_EXPORT App {
public:
    // module_name: the library's file name ("CVNSHEETUI.DLL"); title: the
    // default caption of its message boxes.
    App(std::string module_name, std::string title);
    virtual ~App() = default;

    Module& module() { return *module_; }
    const Module& module() const { return *module_; }
    const std::string& title() const { return title_; }
    std::string load_string(std::uint32_t id) const { return module_->string(id); }

    // The help file of the library's help calls (a name alone is searched on the help path).
    void set_help_file(std::string file) { help_file_ = std::move(file); }
    const std::string& help_file() const { return help_file_; }
    // Asks for help topic context of the help file (recorded, see
    // cvn::w32::win_help). When help cannot start (no help file) the
    // framework's message 61703 is shown and the answer is false.
    bool win_help(Hwnd owner, std::uint32_t context) const;

    // A message box captioned with caption, or the title when it is empty.
    int message_box(Hwnd owner, std::string_view text, std::uint32_t type,
                    std::string_view caption = {}) const;

    // The colours of the library's dialogs (WM_CTLCOLOR answers them).
    void set_dialog_colors(Color back, Color text);
    Color dialog_back() const { return back_; }
    Color dialog_text() const { return text_; }

    // The filter the modal loops of the library's dialogs (Dialog::do_modal)
    // call for each message before the WH_MSGFILTER hooks, with the hook
    // code (MSGF_DIALOGBOX); true: the message is used up and not
    // dispatched. The framework's own filter uses nothing.
    virtual bool process_message_filter(int code, Msg& m);

private:
    Module* module_;
    std::string title_;
    std::string help_file_;
    Color back_ = 0xC0C0C0;
    Color text_ = 0;
};

// ---- the framework's own strings -------------------------------------------

// The framework's messages come from its own string table (module
// "CVNWINUI"), so that they read as the libraries' texts do.
inline constexpr std::uint32_t kStrHelpNotStarted = 61703;  // "Spuštění nápovědy selhalo."
inline constexpr std::uint32_t kStrTextTooLong = 61716;     // "... ne více než %1 znaků."
inline constexpr std::uint32_t kStrNotInteger = 61712;      // "Zadejte celé číslo."
inline constexpr std::uint32_t kStrIntegerRange = 61714;    // "Zadejte celé číslo od %1 do %2."
CVNWINUI_EXPORT std::string framework_string(std::uint32_t id);
// The text with %1 to %9 replaced by the arguments (a missing one by
// nothing); "%%" is one percent sign.
CVNWINUI_EXPORT std::string format_string(std::string_view text, const std::vector<std::string>& args);

// ---- window objects --------------------------------------------------------

// A C++ object bound to a window: it sees the window's messages first
// (window_proc) and hands the rest to the procedure it replaced. Binding
// subclasses the window; the object must outlive the binding, and
// destroying the object unbinds it (the window stays).
class CVNWINUI_EXPORT Wnd {
public:
    Wnd() = default;
    virtual ~Wnd();
    Wnd(const Wnd&) = delete;
    Wnd& operator=(const Wnd&) = delete;

    Hwnd hwnd() const { return hwnd_; }
    // Binds to w; false when w is not a window or already bound.
    bool subclass(Hwnd w);
    bool subclass_dlg_item(int id, Hwnd dlg) { return subclass(find_dialog_control(dlg, id)); }
    // Gives the window its own procedure back and forgets it.
    Hwnd unsubclass();
    // The object bound to w, or null.
    static Wnd* from_handle(Hwnd w);

    LResult send(std::uint32_t msg, WParam wp = 0, LParam lp = 0) const {
        return send_message(hwnd_, msg, wp, lp);
    }
    std::string text() const { return get_window_text(hwnd_); }
    void set_text(std::string_view t) const { set_window_text(hwnd_, t); }
    void enable(bool on) const { enable_window(hwnd_, on); }
    void show(bool on) const { show_window(hwnd_, on); }

protected:
    // Default: the replaced procedure.
    virtual LResult window_proc(std::uint32_t msg, WParam wp, LParam lp);
    LResult default_proc(std::uint32_t msg, WParam wp, LParam lp);
    // After the window's last message (WM_NCDESTROY); the object is unbound.
    virtual void on_final_message() {}
    // Binds without subclassing (a dialog object gets its messages from its
    // dialog procedure) and unbinds.
    void attach(Hwnd w) { hwnd_ = w; }
    void detach() { hwnd_ = nullptr; }

private:
    static LResult thunk(Hwnd w, std::uint32_t msg, WParam wp, LParam lp);
    Hwnd hwnd_ = nullptr;
    WndProc previous_ = nullptr;
};

// ---- data exchange ---------------------------------------------------------

// Moves values between a dialog's members and its controls: to the
// controls (saving() false) or from them (saving() true). A value that
// does not pass its check shows a message box, puts the focus on the
// control and fails the exchange; later calls then do nothing.
class CVNWINUI_EXPORT DataExchange {
public:
    DataExchange(Hwnd dlg, bool saving, const App* app);
    bool saving() const { return saving_; }
    bool failed() const { return failed_; }
    Hwnd dialog() const { return dlg_; }

    // Edit or static text; max_chars > 0 limits the edit and is checked when
    // saving, in bytes of the system code page as the field behind it holds them.
    void text(int id, std::string& value, std::size_t max_chars = 0);
    // A decimal integer in an edit; a non-number fails when saving.
    void text(int id, int& value);
    // Check box state (BST_*).
    void check(int id, int& value);
    // Radio group starting at first_id (up to the next WS_GROUP): the index
    // of the checked button, -1 for none (saving); none checked when -1.
    void radio(int first_id, int& value);
    // Combo box text; loading selects the entry starting with the value
    // (a drop-down list), or sets the edit text.
    void cb_string(int id, std::string& value);
    void cb_index(int id, int& value);
    void lb_index(int id, int& value);
    void lb_string(int id, std::string& value);
    // Binds a window object to the control (once; later exchanges do nothing).
    void control(int id, Wnd& object);

    // Fails the exchange with a message for the control (the focus goes to it).
    void fail(int id, std::string_view message);
    // When saving, fails unless min <= value <= max, with message 61714
    // (%1 min, %2 max); call it after the value's exchange.
    void int_range(int id, int value, int min, int max);
    // The text of a framework message: the calling library's string table
    // first, then the framework's own.
    std::string message_text(std::uint32_t id) const;

private:
    Hwnd item(int id);
    Hwnd dlg_;
    bool saving_;
    bool failed_ = false;
    const App* app_;
};

// ---- dialogs ---------------------------------------------------------------

class CVNWINUI_EXPORT Dialog : public Wnd {
public:
    Dialog(App& app, ResId template_id, Hwnd parent = nullptr);
    ~Dialog() override;

    // Runs the dialog modally; answers the end code (IDOK, IDCANCEL, ...),
    // -1 when the template is missing.
    std::intptr_t do_modal();
    // Creates it modeless (shown); false when the template is missing.
    bool create();
    void end_dialog(std::intptr_t result);
    // Runs data exchange; false when a check failed.
    bool update_data(bool save);

    App& app() const { return app_; }
    Hwnd parent() const { return parent_; }
    const ResId& template_id() const { return template_; }
    Hwnd item(int id) const { return find_dialog_control(hwnd(), id); }
    std::string item_text(int id) const { return get_dlg_item_text(hwnd(), id); }
    void set_item_text(int id, std::string_view t) const { set_dlg_item_text(hwnd(), id, t); }
    void enable_item(int id, bool on) const { enable_window(item(id), on); }
    void show_item(int id, bool on) const { show_window(item(id), on); }
    bool item_checked(int id) const { return is_dlg_button_checked(hwnd(), id) == BST_CHECKED; }
    void check_item(int id, bool on) const { check_dlg_button(hwnd(), id, on ? BST_CHECKED : BST_UNCHECKED); }
    void goto_item(int id) const;

    using Handler = std::function<void()>;
    // Calls handler for WM_COMMAND of control id with notification code.
    void on_command(int id, std::uint32_t code, Handler handler);
    // Calls handler for WM_NOTIFY of control id with code; the handler answers the result.
    void on_notify(int id, std::int32_t code, std::function<LResult(NotifyHeader*)> handler);
    // Calls handler for a window message (a private or registered one);
    // the handler answers the result.
    void on_message(std::uint32_t msg, std::function<LResult(WParam, LParam)> handler);

protected:
    // Default: update_data(false); true (the first Tab stop gets the focus).
    virtual bool on_init_dialog();
    // Default: update_data(true), then end_dialog(IDOK) when it passed.
    virtual void on_ok();
    // Default: end_dialog(IDCANCEL).
    virtual void on_cancel();
    virtual void do_data_exchange(DataExchange&) {}
    // Default: the handlers given to on_command; false when none fitted.
    virtual bool on_command_message(int id, std::uint32_t code, Hwnd control);
    virtual void on_destroy() {}

private:
    friend class PropertySheet;
    static LResult dlg_proc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp);
    LResult handle(std::uint32_t msg, WParam wp, LParam lp, bool& handled);
    App& app_;
    ResId template_;
    Hwnd parent_;
    std::map<std::pair<int, std::uint32_t>, Handler> commands_;
    std::map<std::pair<int, std::int32_t>, std::function<LResult(NotifyHeader*)>> notifies_;
    std::map<std::uint32_t, std::function<LResult(WParam, LParam)>> messages_;
};

// ---- property sheets -------------------------------------------------------

// A page of a property sheet: a child dialog made from its template the
// first time the page is shown.
class CVNWINUI_EXPORT PropertyPage : public Dialog {
public:
    PropertyPage(App& app, ResId template_id);
    // The tab text: the template's caption.
    std::string caption() const;
    bool created() const { return hwnd() != nullptr; }
    // Overridables. on_set_active: the page became the shown one (default
    // true). on_kill_active: the page is left (default: update_data(true);
    // false keeps the page). on_apply: the sheet's OK, for every page that
    // was created, after each page's on_kill_active passed (default true;
    // false keeps the sheet open). on_reset: Cancel, for created pages.
    virtual bool on_set_active() { return true; }
    virtual bool on_kill_active() { return update_data(true); }
    virtual bool on_apply() { return true; }
    virtual void on_reset() {}
    // Wizard mode. on_wizard_back, on_wizard_next: Back or Next was pressed
    // on this page (default 0: go; -1 keeps the page). on_wizard_finish:
    // Finish was pressed (default true: the sheet ends; false keeps it).
    virtual int on_wizard_back() { return 0; }
    virtual int on_wizard_next() { return 0; }
    virtual bool on_wizard_finish() { return true; }
    class PropertySheet* sheet() const {
        return sheet_;
    }

protected:
    // A page's OK and Cancel come from the sheet.
    void on_ok() override {}
    void on_cancel() override {}

private:
    friend class PropertySheet;
    class PropertySheet* sheet_ = nullptr;
};

// The sheet: a dialog with a tab control (kSheetTabId) over the page area
// and OK, Cancel, optional Apply (kSheetApplyId) and Help (IDHELP) buttons.
// The dialog's name for a Driver is "PropertySheet"; its caption is the
// sheet's caption.
//
// In wizard mode the pages follow one another without tabs, and Back,
// Next and Finish stand in place of OK and Apply: Back and Next ask the
// page (on_wizard_back, on_wizard_next), then the page left (on_kill_active)
// and show the page before or after it; Finish asks the page
// (on_wizard_finish) and ends the sheet with kWizardFinishId (12325);
// Cancel resets the created pages and ends it with IDCANCEL. A page sets
// the buttons it offers with set_wizard_buttons when it becomes active
// (until it does: Back but on the first page, Next but on the last, and
// Finish).
class CVNWINUI_EXPORT PropertySheet {
public:
    static constexpr int kSheetTabId = 0x3020;
    static constexpr int kSheetApplyId = 0x3021;
    static constexpr int kWizardBackId = 0x3023;
    static constexpr int kWizardNextId = 0x3024;
    static constexpr int kWizardFinishId = 0x3025;
    // set_wizard_buttons flags.
    static constexpr std::uint32_t kWizBack = 1;
    static constexpr std::uint32_t kWizNext = 2;
    static constexpr std::uint32_t kWizFinish = 4;
    static constexpr std::uint32_t kWizDisabledFinish = 8;

    PropertySheet(App& app, std::string caption, Hwnd parent = nullptr, int start_page = 0);
    virtual ~PropertySheet();
    PropertySheet(const PropertySheet&) = delete;
    PropertySheet& operator=(const PropertySheet&) = delete;

    // Pages are not owned; they must outlive the sheet's run.
    void add_page(PropertyPage* page);
    int page_count() const { return static_cast<int>(pages_.size()); }
    PropertyPage* page(int index) const;
    void set_help_button(bool on) { help_ = on; }
    void set_apply_button(bool on) { apply_ = on; }
    void set_wizard_mode(bool on) { wizard_ = on; }
    bool wizard_mode() const { return wizard_; }
    // Enables Back, Next and Finish by the kWiz* flags (Finish enabled with
    // kWizFinish unless kWizDisabledFinish is given).
    void set_wizard_buttons(std::uint32_t flags);
    // Called with the page's index when the Help button is pressed (default: nothing).
    std::function<void(int)> on_help;
    // Called each time a page becomes active.
    std::function<void(int)> on_page_activated;

    std::intptr_t do_modal();
    Hwnd hwnd() const { return hwnd_; }
    int active_index() const { return active_; }
    // Leaves the active page (on_kill_active must pass) and shows another;
    // false when refused or out of range.
    bool set_active_page(int index);
    App& app() const { return app_; }

private:
    static LResult sheet_proc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp);
    LResult handle(std::uint32_t msg, WParam wp, LParam lp, bool& handled);
    bool show_page(int index);
    void press_ok();
    bool apply();

    App& app_;
    std::string caption_;
    Hwnd parent_;
    int start_;
    std::vector<PropertyPage*> pages_;
    Hwnd hwnd_ = nullptr;
    int active_ = -1;
    bool help_ = true;
    bool apply_ = false;
    bool wizard_ = false;
    void wizard_step(int by);
};

}  // namespace cvn::winui
