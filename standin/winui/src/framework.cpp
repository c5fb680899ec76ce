// The application framework: application objects, window objects bound to
// windows, data exchange and dialog classes.
#include "cvn/winui/framework.hpp"

#include "cvn/w32/profile.hpp"
#include "cvn/w32/shell.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/draw.hpp"
#include "cvn/winui/driver.hpp"
#include "dialog_internal.hpp"

namespace cvn::winui {

// ---- the framework's strings ------------------------------------------------

namespace {

// Connects C++ objects to window handles and runs dialogs on top of them, with a small string
// table for the framework's own messages. A Wnd takes over a window's procedure, stores its
// address in a window property and hands messages to window_proc. A Dialog gets its messages
// through dlg_proc, which finds the object in the dialog data and lets handle look for handlers
// registered beforehand. DataExchange moves values between controls and variables in the direction
// set by its saving flag, and Dialog::update_data makes one for each pass.
Module& framework_module() {
    // The lambda runs once, on first use, so the strings exist before the first lookup and later
    // calls do not add them again.
    static Module* m = [] {
        Module* fw = module("CVNWINUI");
        fw->add_string(kStrHelpNotStarted, "Spuštění nápovědy selhalo.");
        fw->add_string(kStrTextTooLong, "Zadejte prosím ne více než %1 znaků.");
        fw->add_string(kStrNotInteger, "Zadejte celé číslo.");
        fw->add_string(kStrIntegerRange, "Zadejte celé číslo od %1 do %2.");
        return fw;
    }();
    return *m;
}

}  // namespace

std::string framework_string(std::uint32_t id) {
    return framework_module().string(id);
}

// Replaces %1 to %9 with entries of args and %% with one percent sign. Inserted text is not
// scanned again, so a percent sign inside an argument stays as it is.
std::string format_string(std::string_view text, const std::vector<std::string>& args) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '%' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const char n = text[i + 1];
        if (n == '%') {
            out += '%';
            ++i;
        } else if (n >= '1' && n <= '9') {
            // One digit is read, so '1' selects args[0] and %12 is the first argument followed by
            // the character 2. A marker without a matching argument vanishes from the output.
            const auto k = static_cast<std::size_t>(n - '1');
            if (k < args.size()) out += args[k];
            ++i;
        } else {
            // An unknown marker keeps its percent sign and the next pass copies the character
            // after it, so %d stays %d.
            out += c;
        }
    }
    return out;
}

// ---- App -------------------------------------------------------------------

App::App(std::string module_name, std::string title)
    : module_(winui::module(module_name)), title_(std::move(title)) {}

// On failure the user has already seen an error box when false comes back, so callers need not
// report it again.
bool App::win_help(Hwnd owner, std::uint32_t context) const {
    if (w32::win_help(reinterpret_cast<std::uintptr_t>(owner), help_file_, w32::HelpCommand::Context,
                      context))
        return true;
    message_box(owner, framework_string(kStrHelpNotStarted), MB_OK | MB_ICONERROR);
    return false;
}

int App::message_box(Hwnd owner, std::string_view text, std::uint32_t type, std::string_view caption) const {
    return winui::message_box(owner, text, caption.empty() ? std::string_view(title_) : caption, type);
}

bool App::process_message_filter(int /*code*/, Msg& /*m*/) {
    return false;
}

void App::set_dialog_colors(Color back, Color text) {
    back_ = back;
    text_ = text;
}

// ---- Wnd -------------------------------------------------------------------

namespace {
// The first property holds the bound object, the second the procedure that was active before the
// thunk. Keeping that procedure on the window lets the thunk forward messages even after the
// object is gone.
constexpr std::string_view kObjectProp = "cvn.winui.object";
constexpr std::string_view kPreviousProp = "cvn.winui.previous";
}  // namespace

Wnd::~Wnd() {
    unsubclass();
}

// Refuses when w is not a window, when this object already has one, or when another object holds
// w, so the link stays one to one.
bool Wnd::subclass(Hwnd w) {
    if (!is_window(w) || hwnd_ != nullptr || get_prop(w, kObjectProp) != 0) return false;
    hwnd_ = w;
    // Set before the procedure is swapped, so the thunk can find this object from its first
    // message on.
    set_prop(w, kObjectProp, reinterpret_cast<std::intptr_t>(this));
    previous_ = subclass_window(w, thunk);
    set_prop(w, kPreviousProp, reinterpret_cast<std::intptr_t>(previous_));
    return true;
}

// Returns the handle the object had, or null. Without a saved procedure there is nothing to
// restore and only the handle is forgotten.
Hwnd Wnd::unsubclass() {
    const Hwnd w = hwnd_;
    if (w == nullptr || previous_ == nullptr) {
        hwnd_ = nullptr;
        return w;
    }
    if (is_window(w)) {
        remove_prop(w, kObjectProp);
        // Put the old procedure back when ours is still on top; otherwise
        // the thunk stays and keeps forwarding to it.
        if (get_window_proc(w) == thunk) {
            subclass_window(w, previous_);
            remove_prop(w, kPreviousProp);
        }
    }
    hwnd_ = nullptr;
    previous_ = nullptr;
    return w;
}

Wnd* Wnd::from_handle(Hwnd w) {
    return reinterpret_cast<Wnd*>(get_prop(w, kObjectProp));
}

LResult Wnd::window_proc(std::uint32_t msg, WParam wp, LParam lp) {
    return default_proc(msg, wp, lp);
}

LResult Wnd::default_proc(std::uint32_t msg, WParam wp, LParam lp) {
    return previous_ ? call_window_proc(previous_, hwnd_, msg, wp, lp) : def_window_proc(hwnd_, msg, wp, lp);
}

// Looks the object up on each call, so unbinding takes effect with the next message even if the
// thunk stays installed.
LResult Wnd::thunk(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    Wnd* self = from_handle(w);
    if (self == nullptr) {
        const auto prev = reinterpret_cast<WndProc>(get_prop(w, kPreviousProp));
        return prev ? call_window_proc(prev, w, msg, wp, lp) : def_window_proc(w, msg, wp, lp);
    }
    const LResult r = self->window_proc(msg, wp, lp);
    // Cleanup follows window_proc so that the object can still use its handle there. The second
    // lookup matters because the handler may have unbound or deleted the object, and then self
    // must not be touched.
    if (msg == WM_NCDESTROY && from_handle(w) == self) {
        remove_prop(w, kObjectProp);
        remove_prop(w, kPreviousProp);
        self->hwnd_ = nullptr;
        self->previous_ = nullptr;
        // Comes last, with the handle already cleared, and nothing uses self afterwards, so the
        // object may be deleted in this call.
        self->on_final_message();
    }
    return r;
}

// ---- DataExchange ----------------------------------------------------------

DataExchange::DataExchange(Hwnd dlg, bool saving, const App* app) : dlg_(dlg), saving_(saving), app_(app) {}

// Null tells a transfer method to skip its field: either an earlier failure stopped the exchange
// or the control is missing. A missing control is logged but does not count as a failure.
Hwnd DataExchange::item(int id) {
    if (failed_) return nullptr;
    const Hwnd c = find_dialog_control(dlg_, id);
    if (c == nullptr)
        log_ui("data exchange: dialog " + dialog_name(dlg_) + " has no control " + std::to_string(id));
    return c;
}

// Only the first failure is shown; later calls return at once, so the user sees one box per pass.
void DataExchange::fail(int id, std::string_view message) {
    if (failed_) return;
    if (app_)
        app_->message_box(dlg_, message, MB_OK | MB_ICONWARNING);
    else
        message_box(dlg_, message, "", MB_OK | MB_ICONWARNING);
    if (Hwnd c = find_dialog_control(dlg_, id)) {
        set_focus(c);
        // The range 0 to -1 selects the whole text, so typing replaces the rejected entry.
        if (w32::same_name(class_name(c), kEditClass)) send_message(c, EM_SETSEL, 0, -1);
    }
    failed_ = true;
}

// An application can replace a framework message by defining a string with the same id in its own
// module.
std::string DataExchange::message_text(std::uint32_t id) const {
    if (app_ != nullptr && app_->module().has_string(id)) return app_->module().string(id);
    return framework_string(id);
}

// Tests the value it is given, so it must follow the text call that reads that value. Both bounds
// are allowed: with 1 and 31, the values 0 and 32 fail.
void DataExchange::int_range(int id, int value, int min, int max) {
    if (!saving_ || failed_ || (value >= min && value <= max)) return;
    fail(id, format_string(message_text(kStrIntegerRange), {std::to_string(min), std::to_string(max)}));
}

// When saving, value is written only after the length check, so a rejected entry leaves the old
// value. A max_chars of 0 means no limit.
void DataExchange::text(int id, std::string& value, std::size_t max_chars) {
    const Hwnd c = item(id);
    if (c == nullptr) return;
    const bool edit = w32::same_name(class_name(c), kEditClass);
    if (!saving_) {
        if (max_chars > 0 && edit) send_message(c, EM_LIMITTEXT, max_chars);
        set_window_text(c, value);
        return;
    }
    std::string now = get_window_text(c);
    if (max_chars > 0 && now.size() > max_chars) {  // bytes, as the edit's limit counts them
        fail(id, format_string(message_text(kStrTextTooLong), {std::to_string(max_chars)}));
        return;
    }
    value = std::move(now);
}

void DataExchange::text(int id, int& value) {
    const Hwnd c = item(id);
    if (c == nullptr) return;
    if (!saving_) {
        set_window_text(c, std::to_string(value));
        return;
    }
    bool ok = false;
    // The number alone cannot tell an entered 0 from unreadable text, so ok decides.
    const int v = get_dlg_item_int(get_parent(c), id, &ok);
    if (!ok) {
        fail(id, message_text(kStrNotInteger));
        return;
    }
    value = v;
}

// Loading turns negative values into 0, unchecked, and passes others on unchanged, so 2 reaches
// the button as the indeterminate state.
void DataExchange::check(int id, int& value) {
    const Hwnd c = item(id);
    if (c == nullptr) return;
    if (saving_)
        value = static_cast<int>(send_message(c, BM_GETCHECK));
    else
        send_message(c, BM_SETCHECK, static_cast<WParam>(value < 0 ? 0 : value));
}

// Treats the radio buttons from first_id up to the next control with WS_GROUP as one group, and
// value as the zero-based position in it. With the second of three buttons checked, saving gives
// 1.
void DataExchange::radio(int first_id, int& value) {
    const Hwnd first = item(first_id);
    if (first == nullptr) return;
    const std::vector<Hwnd> sibs = children(get_parent(first));
    auto it = std::find(sibs.begin(), sibs.end(), first);
    int index = 0;
    // Set before the loop, so a group with nothing checked yields -1 and not the previous value.
    if (saving_) value = -1;
    for (; it != sibs.end(); ++it) {
        // The first button usually carries WS_GROUP itself; without the exemption the loop would
        // end before handling it.
        if (*it != first && (get_window_long(*it, GWL_STYLE) & WS_GROUP)) break;
        const std::uint32_t kind = static_cast<std::uint32_t>(get_window_long(*it, GWL_STYLE)) & BS_TYPEMASK;
        // Other controls within the group, such as labels, are passed over without using up an
        // index.
        if (!w32::same_name(class_name(*it), kButtonClass) ||
            (kind != BS_RADIOBUTTON && kind != BS_AUTORADIOBUTTON))
            continue;
        if (saving_) {
            if (send_message(*it, BM_GETCHECK) == static_cast<LResult>(BST_CHECKED)) value = index;
        } else {
            send_message(*it, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED);
        }
        ++index;
    }
}

void DataExchange::cb_string(int id, std::string& value) {
    const Hwnd c = item(id);
    if (c == nullptr) return;
    if (saving_) {
        value = get_window_text(c);
        return;
    }
    const std::uint32_t style = static_cast<std::uint32_t>(get_window_long(c, GWL_STYLE));
    // A drop-down list has no edit field to write into, so a matching entry is selected instead.
    if ((style & CBS_KINDMASK) == CBS_DROPDOWNLIST) {
        send_message(c, CB_SELECTSTRING, static_cast<WParam>(-1), reinterpret_cast<LParam>(value.c_str()));
    } else {
        set_window_text(c, value);
    }
}

// Here -1 stands for no selection in both directions; the cast through intptr_t keeps its sign
// when it is sent.
void DataExchange::cb_index(int id, int& value) {
    const Hwnd c = item(id);
    if (c == nullptr) return;
    if (saving_)
        value = static_cast<int>(send_message(c, CB_GETCURSEL));
    else
        send_message(c, CB_SETCURSEL, static_cast<WParam>(static_cast<std::intptr_t>(value)));
}

void DataExchange::lb_index(int id, int& value) {
    const Hwnd c = item(id);
    if (c == nullptr) return;
    if (saving_)
        value = static_cast<int>(send_message(c, LB_GETCURSEL));
    else
        send_message(c, LB_SETCURSEL, static_cast<WParam>(static_cast<std::intptr_t>(value)));
}

void DataExchange::lb_string(int id, std::string& value) {
    const Hwnd c = item(id);
    if (c == nullptr) return;
    if (!saving_) {
        send_message(c, LB_SELECTSTRING, static_cast<WParam>(-1), reinterpret_cast<LParam>(value.c_str()));
        return;
    }
    const LResult i = send_message(c, LB_GETCURSEL);
    if (i < 0) {
        value.clear();
        return;
    }
    const LResult len = send_message(c, LB_GETTEXTLEN, static_cast<WParam>(i));
    // LB_GETTEXT also writes a terminating null, so a text of 5 bytes needs 6 and the buffer is
    // cut back afterwards. A negative length counts as 0.
    std::string buf(static_cast<std::size_t>(std::max<LResult>(len, 0)) + 1, '\0');
    send_message(c, LB_GETTEXT, static_cast<WParam>(i), reinterpret_cast<LParam>(buf.data()));
    buf.resize(static_cast<std::size_t>(std::max<LResult>(len, 0)));
    value = std::move(buf);
}

// Binds once: the exchange runs again for each update_data, and an object that already has a
// window is left alone.
void DataExchange::control(int id, Wnd& object) {
    if (object.hwnd() != nullptr) return;
    if (const Hwnd c = item(id)) object.subclass(c);
}

// ---- Dialog ----------------------------------------------------------------

Dialog::Dialog(App& app, ResId template_id, Hwnd parent)
    : app_(app), template_(std::move(template_id)), parent_(parent) {}

Dialog::~Dialog() {
    // A dialog still on screen (modeless) goes with its object; it must not
    // call back into the object being destroyed.
    if (const Hwnd w = hwnd(); w != nullptr && is_window(w)) {
        // With the data at 0, dlg_proc finds no object and returns early for the messages of the
        // destruction, so on_destroy does not run on this path.
        set_dialog_data(w, 0);
        detach();
        destroy_window(w);
    }
}

std::intptr_t Dialog::do_modal() {
    const DialogTemplate* t = app_.module().dialog(template_);
    if (t == nullptr) {
        log_ui("dialog " + template_.text() + ": template missing");
        return -1;
    }
    // The address of this object travels as the init parameter, which dlg_proc stores at
    // WM_INITDIALOG. A parent that is no longer a window is replaced by null.
    const Hwnd w = create_dialog_window(t, is_window(parent_) ? parent_ : nullptr, dlg_proc,
                                        reinterpret_cast<LParam>(this), true);
    if (w == nullptr) return -1;
    // The filter captures this, so the Dialog must stay alive while the modal loop runs.
    if (DialogData* d = dialog_state(w))
        d->app_filter = [this](int code, Msg& m) { return app_.process_message_filter(code, m); };
    return run_modal(w);
}

bool Dialog::create() {
    const DialogTemplate* t = app_.module().dialog(template_);
    if (t == nullptr || hwnd() != nullptr) return false;
    // The style is added to a copy, so the module's template stays unchanged for later dialogs.
    DialogTemplate shown = *t;
    shown.style |= WS_VISIBLE;
    return create_dialog_window(&shown, is_window(parent_) ? parent_ : nullptr, dlg_proc,
                                reinterpret_cast<LParam>(this), false) != nullptr;
}

void Dialog::end_dialog(std::intptr_t result) {
    winui::end_dialog(hwnd(), result);
}

// False means no window or a rejected field. Fields stored before the rejected one keep their new
// values, so the variables may then be partly updated.
bool Dialog::update_data(bool save) {
    if (hwnd() == nullptr) return false;
    DataExchange dx(hwnd(), save, &app_);
    do_data_exchange(dx);
    return !dx.failed();
}

void Dialog::goto_item(int id) const {
    send_message(hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WParam>(item(id)), 1);
}

void Dialog::on_command(int id, std::uint32_t code, Handler handler) {
    commands_[{id, code}] = std::move(handler);
}

void Dialog::on_notify(int id, std::int32_t code, std::function<LResult(NotifyHeader*)> handler) {
    notifies_[{id, code}] = std::move(handler);
}

// These handlers get only what the switch in handle lets through: one for WM_COMMAND or WM_DESTROY
// is not reached, and one for WM_NOTIFY runs when no notify handler matches.
void Dialog::on_message(std::uint32_t msg, std::function<LResult(WParam, LParam)> handler) {
    messages_[msg] = std::move(handler);
}

bool Dialog::on_init_dialog() {
    update_data(false);
    return true;
}

// A rejected field keeps the dialog open, with the focus on that field.
void Dialog::on_ok() {
    if (update_data(true)) end_dialog(IDOK);
}

void Dialog::on_cancel() {
    end_dialog(IDCANCEL);
}

// False lets handle go on to its IDOK and IDCANCEL defaults, so a handler registered for a click
// on IDOK replaces on_ok.
bool Dialog::on_command_message(int id, std::uint32_t code, Hwnd) {
    const auto it = commands_.find({id, code});
    if (it == commands_.end()) return false;
    const Handler h = it->second;  // the handler may replace itself
    h();
    return true;
}

LResult Dialog::dlg_proc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    Dialog* self = nullptr;
    if (msg == WM_INITDIALOG) {
        // The object is attached before handle runs, so on_init_dialog can already reach the
        // controls.
        self = reinterpret_cast<Dialog*>(lp);
        set_dialog_data(w, lp);
        if (self) self->attach(w);
    } else {
        self = reinterpret_cast<Dialog*>(dialog_data(w));
    }
    if (self == nullptr) return msg == WM_INITDIALOG ? 1 : 0;
    bool handled = false;
    const LResult r = self->handle(msg, wp, lp, handled);
    if (msg == WM_INITDIALOG) return r;
    if (!handled) return 0;
    // The 1 returned below only says that the message was handled; the real result is stored with
    // the window, so a handler's 0 still counts as an answer.
    set_dialog_result(w, r);
    return 1;
}

// Starts with handled set; a path that leaves the message to default processing has to reset it.
LResult Dialog::handle(std::uint32_t msg, WParam wp, LParam lp, bool& handled) {
    handled = true;
    switch (msg) {
        case WM_INITDIALOG:
            return on_init_dialog() ? 1 : 0;
        case WM_COMMAND: {
            const int id = static_cast<int>(low_word(wp));
            const std::uint32_t code = high_word(wp);
            if (on_command_message(id, code, reinterpret_cast<Hwnd>(lp))) return 0;
            if (code == BN_CLICKED && id == IDOK) {
                on_ok();
                return 0;
            }
            if (code == BN_CLICKED && id == IDCANCEL) {
                on_cancel();
                return 0;
            }
            handled = false;
            return 0;
        }
        case WM_NOTIFY: {
            const auto* hdr = reinterpret_cast<NotifyHeader*>(lp);
            if (hdr == nullptr) break;
            const auto it = notifies_.find({static_cast<int>(hdr->id), hdr->code});
            if (it == notifies_.end()) break;
            // The copy keeps the handler alive if it registers a replacement for itself while
            // running.
            const auto h = it->second;
            return h(reinterpret_cast<NotifyHeader*>(lp));
        }
        case WM_CTLCOLOR:
            return static_cast<LResult>(app_.dialog_back());
        case WM_DESTROY:
            on_destroy();
            handled = false;
            return 0;
        case WM_NCDESTROY:
            // Cleared while hwnd() still names the window; afterwards the Dialog can outlive it.
            set_dialog_data(hwnd(), 0);
            detach();
            handled = false;
            return 0;
        default:
            break;
    }
    if (const auto it = messages_.find(msg); it != messages_.end()) {
        const auto h = it->second;
        return h(wp, lp);
    }
    handled = false;
    return 0;
}

}  // namespace cvn::winui
