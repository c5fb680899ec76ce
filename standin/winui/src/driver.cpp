// The Driver: scripted user actions for modal dialogs, and scripted answers
// for message boxes, common dialogs and popup menus; and the ui log.
#include "cvn/winui/driver.hpp"

#include <algorithm>
#include <deque>

#include "cvn/lasting.hpp"
#include "cvn/w32/profile.hpp"
#include "cvn/winui/common_controls.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/framework.hpp"
#include "dialog_internal.hpp"

namespace cvn::winui {

// ---- the ui log ------------------------------------------------------------

namespace {

// Plays the part of the user while modal windows are open: scripts and answers are queued on a
// Driver beforehand, and its on_ methods use them up as windows appear. Building a script runs
// nothing; the builders store named closures, and on_idle binds a script to a dialog and plays one
// step per call. Message boxes, common dialogs and menus instead take the first unspent answer of
// their kind. Events go to the driver and to a shared, capped log, and unused() tells afterwards
// what was left over.
constexpr std::size_t kUiLogCap = 2000;  // lines kept; the oldest go first

std::deque<std::string>& ui_lines() {
    return cvn::lasting<std::deque<std::string>>();
}

// Returns a reference to the pointer, so that the Driver constructor and destructor can assign
// through it. Null means that no driver is alive.
Driver*& driver_slot() {
    static Driver* current = nullptr;
    return current;
}

}  // namespace

std::vector<std::string> ui_log() {
    return {ui_lines().begin(), ui_lines().end()};
}
void clear_ui_log() {
    ui_lines().clear();
}
// Makes room before adding, so the log never grows past the cap: with 2000 lines held, the oldest
// goes and the new one makes 2000 again.
void log_ui(std::string line) {
    auto& lines = ui_lines();
    if (lines.size() >= kUiLogCap) lines.pop_front();
    lines.push_back(std::move(line));
}

Driver* current_driver() {
    return driver_slot();
}

// ---- scripts ---------------------------------------------------------------

struct DialogScript::Step {
    std::string what;
    // The reason is read by on_idle, which reports it as an error and goes on with the next step
    // at its next call.
    std::function<bool(Hwnd, std::string&)> act;  // false: could not be done (why says why)
};

// One queued answer of any kind; which fields count depends on kind. A spent answer stays in the
// queue with used set, so that unused() can tell it from one that was never asked for.
struct Driver::Answer {
    enum Kind { MessageBox, File, Font, Print, Menu } kind = MessageBox;
    std::string text;  // message boxes: the text part to look for
    // The button for a message box, the command for a menu.
    int id = 0;
    std::string path;
    FontSpec font;
    bool cancel = false;
    std::string printer;
    int copies = 1;
    int filter_index = 0;  // file dialogs: the file type picked (0: left alone)
    bool used = false;
    // The wording unused() gives for an answer that was never taken.
    std::string describe() const {
        switch (kind) {
            case MessageBox:
                return "message box answer " + std::to_string(id) +
                       (text.empty() ? "" : " for \"" + text + "\"");
            case File:
                return "file dialog answer \"" + path + "\"";
            case Font:
                return cancel ? "font dialog cancel" : "font dialog answer \"" + font.face + "\"";
            case Print:
                return cancel ? "print dialog cancel" : "print dialog answer \"" + printer + "\"";
            case Menu:
                return "menu answer " + std::to_string(id);
        }
        return {};
    }
};

namespace {

// The gate the steps pass before touching a control: a user could not work a missing, disabled or
// hidden one either. The null test has to come first, as the other two need a window to ask about.
bool usable(Hwnd c, std::string& why) {
    if (c == nullptr) {
        why = "no such control";
        return false;
    }
    if (!is_window_enabled(c)) {
        why = "the control is disabled";
        return false;
    }
    if (!is_window_visible(c)) {
        why = "the control is hidden";
        return false;
    }
    return true;
}

bool is_class(Hwnd c, std::string_view name) {
    return w32::same_name(class_name(c), name);
}

std::uint32_t style_of(Hwnd w) {
    return static_cast<std::uint32_t>(get_window_long(w, GWL_STYLE));
}

// Client coordinates, relative to the control itself: a button 80 by 24 gives (40, 12).
Point middle(Hwnd c) {
    const Rect r = client_rect(c);
    return {r.width() / 2, r.height() / 2};
}

// Shared by pick, pick_text and page. The control's class decides which kind of click is made, and
// a line that cannot be picked ends up in why.
bool pick_index(Hwnd c, int index, std::string& why) {
    if (!usable(c, why)) return false;
    bool ok = false;
    if (is_class(c, kListBoxClass))
        ok = click_list_item(c, index);
    else if (is_class(c, kComboBoxClass))
        ok = pick_combo_item(c, index);
    else if (is_class(c, kTabControlClass)) {
        // The click happens even when the sheet refuses to change pages.
        ok = index >= 0 && index < send_message(c, TCM_GETITEMCOUNT);
        if (ok) click_tab(c, index);
    } else {
        why = "not a list, combo box or tab control";
        return false;
    }
    if (!ok) why = "no line " + std::to_string(index);
    return ok;
}

}  // namespace

DialogScript::DialogScript(std::string name) : name_(std::move(name)) {}

// Where the builders end up. Steps are kept in call order and nothing is executed yet; returning
// the script lets calls be chained.
DialogScript& DialogScript::add(std::string what, std::function<bool(Hwnd, std::string&)> act) {
    auto s = std::make_unique<Step>();
    s->what = std::move(what);
    s->act = std::move(act);
    steps_.push_back(std::move(s));
    return *this;
}

// The id and text are captured by value because the step runs long after this call has returned.
// The control is looked up at that time too, so it need not exist while the script is being
// written.
DialogScript& DialogScript::set_text(int id, std::string text) {
    // The text itself is logged unless it goes into a password edit; the
    // step decides when it runs, so the log line is fixed up then.
    return add("set_text " + std::to_string(id), [id, text](Hwnd dlg, std::string& why) {
        const Hwnd c = find_dialog_control(dlg, id);
        if (!usable(c, why)) return false;
        if (is_class(c, kEditClass)) {
            if (style_of(c) & ES_READONLY) {
                why = "the edit is read-only";
                return false;
            }
            // Focus, select all, then replace: the text takes the same route as typing, so the
            // edit's length limit holds and the parent gets its change notifications. Setting the
            // window text would go past the limit.
            set_focus(c);
            send_message(c, EM_SETSEL, 0, -1);
            send_message(c, EM_REPLACESEL, 1, reinterpret_cast<LParam>(text.c_str()));
        } else if (is_class(c, kComboBoxClass)) {
            set_focus(c);
            // A drop-down list has no field to type in, so the text must match an existing line,
            // which is then picked. The -1 starts the search at the first line.
            if ((style_of(c) & CBS_KINDMASK) == CBS_DROPDOWNLIST) {
                const LResult i = send_message(c, CB_FINDSTRINGEXACT, static_cast<WParam>(-1),
                                               reinterpret_cast<LParam>(text.c_str()));
                if (i < 0 || !pick_combo_item(c, static_cast<int>(i))) {
                    why = "no such line";
                    return false;
                }
            } else {
                // Setting the text by itself does not tell the parent what typing would, so both
                // edit notifications are sent by hand, update before change.
                set_window_text(c, text);
                notify_parent(c, CBN_EDITUPDATE);
                notify_parent(c, CBN_EDITCHANGE);
            }
        } else {
            set_window_text(c, text);
        }
        return true;
    });
}

// Asks for a state rather than a click. The button is clicked just when its state differs, since a
// click on an automatic check box that is already on would turn it off.
DialogScript& DialogScript::check(int id, bool on) {
    return add(std::string(on ? "check " : "clear ") + std::to_string(id),
               [id, on](Hwnd dlg, std::string& why) {
                   const Hwnd c = find_dialog_control(dlg, id);
                   if (!usable(c, why)) return false;
                   if (!is_class(c, kButtonClass)) {
                       why = "not a button";
                       return false;
                   }
                   const std::uint32_t kind = style_of(c) & BS_TYPEMASK;
                   const bool radio = kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
                   // Clicking a radio button can turn it on but not off, so clearing one is
                   // refused here instead of being tried.
                   if (radio && !on) {
                       why = "a radio button is cleared by checking another";
                       return false;
                   }
                   const bool is_on = send_message(c, BM_GETCHECK) == static_cast<LResult>(BST_CHECKED);
                   // For example, check(5, true) on a box that is already checked sends no click,
                   // and the step still counts as done.
                   if (is_on != on || (radio && !is_on)) click(c, middle(c));
                   return true;
               });
}

DialogScript& DialogScript::pick(int id, int index) {
    return add("pick " + std::to_string(id) + " " + std::to_string(index),
               [id, index](Hwnd dlg, std::string& why) {
                   return pick_index(find_dialog_control(dlg, id), index, why);
               });
}

// Turns the text into an index when the step runs, then hands over to pick_index for the click.
// Lines added by earlier steps are therefore found.
DialogScript& DialogScript::pick_text(int id, std::string text) {
    return add("pick " + std::to_string(id) + " \"" + text + "\"", [id, text](Hwnd dlg, std::string& why) {
        const Hwnd c = find_dialog_control(dlg, id);
        if (!usable(c, why)) return false;
        // Stays -1 for a control of any other class, which is then reported as "no such line".
        LResult i = -1;
        const auto find = static_cast<WParam>(-1);
        if (is_class(c, kListBoxClass))
            i = send_message(c, LB_FINDSTRINGEXACT, find, reinterpret_cast<LParam>(text.c_str()));
        else if (is_class(c, kComboBoxClass))
            i = send_message(c, CB_FINDSTRINGEXACT, find, reinterpret_cast<LParam>(text.c_str()));
        else if (is_class(c, kTabControlClass)) {
            const int n = static_cast<int>(send_message(c, TCM_GETITEMCOUNT));
            // Tabs are compared one at a time here; the loop stops at the first match, so of two
            // tabs with the same text the left one is picked.
            for (int k = 0; k < n && i < 0; ++k) {
                TabItem item;
                send_message(c, TCM_GETITEM, static_cast<WParam>(k), reinterpret_cast<LParam>(&item));
                if (w32::same_name(item.text, text)) i = k;
            }
        }
        if (i < 0) {
            why = "no such line";
            return false;
        }
        return pick_index(c, static_cast<int>(i), why);
    });
}

DialogScript& DialogScript::double_click_item(int id, int index) {
    return add("double_click " + std::to_string(id) + " " + std::to_string(index),
               [id, index](Hwnd dlg, std::string& why) {
                   const Hwnd c = find_dialog_control(dlg, id);
                   if (!usable(c, why)) return false;
                   if (!double_click_list_item(c, index)) {
                       why = "no line " + std::to_string(index);
                       return false;
                   }
                   return true;
               });
}

// A real click in the middle of the control, so a disabled or hidden button fails with a reason
// instead of being pressed. The wizard steps rest on this as well.
DialogScript& DialogScript::press(int id) {
    return add("press " + std::to_string(id), [id](Hwnd dlg, std::string& why) {
        const Hwnd c = find_dialog_control(dlg, id);
        if (!usable(c, why)) return false;
        click(c, middle(c));
        return true;
    });
}

// Names no control: the key goes wherever the focus is, so an earlier focus or click step decides
// who receives it.
DialogScript& DialogScript::key(int vk) {
    return add("key " + std::to_string(vk), [vk](Hwnd dlg, std::string& why) {
        const Hwnd f = get_focus();
        if (f == nullptr) {
            why = "nothing has the focus";
            return false;
        }
        // The dialog may hold the focus itself; another window without a parent is some other
        // top-level window, and the key is not sent there.
        if (f != dlg && get_parent(f) == nullptr) {
            why = "the focus is outside the dialog";
            return false;
        }
        press_key(vk);
        return true;
    });
}

DialogScript& DialogScript::focus(int id) {
    return add("focus " + std::to_string(id), [id](Hwnd dlg, std::string& why) {
        const Hwnd c = find_dialog_control(dlg, id);
        if (!usable(c, why)) return false;
        set_focus(c);
        return true;
    });
}

// The dialog must be a property sheet. The lookup result goes straight to pick_index, whose first
// check turns a missing tab control into "no such control".
DialogScript& DialogScript::page(int index) {
    return add("page " + std::to_string(index), [index](Hwnd dlg, std::string& why) {
        return pick_index(get_dlg_item(dlg, PropertySheet::kSheetTabId), index, why);
    });
}

DialogScript& DialogScript::list_view_click(int id, int index, bool ctrl) {
    return add(std::string(ctrl ? "list_view_ctrl_click " : "list_view_click ") + std::to_string(id) + " " +
                   std::to_string(index),
               [id, index, ctrl](Hwnd dlg, std::string& why) {
                   const Hwnd c = find_dialog_control(dlg, id);
                   if (!usable(c, why)) return false;
                   if (!click_list_view_item(c, index, ctrl)) {
                       why = "no item " + std::to_string(index);
                       return false;
                   }
                   return true;
               });
}

// The search for the item waits until the step runs, so the list view may still be filled by the
// steps before it. A negative index means that no item has this text.
DialogScript& DialogScript::list_view_click_text(int id, std::string text, bool ctrl) {
    return add(std::string(ctrl ? "list_view_ctrl_click " : "list_view_click ") + std::to_string(id) + " \"" +
                   text + "\"",
               [id, text, ctrl](Hwnd dlg, std::string& why) {
                   const Hwnd c = find_dialog_control(dlg, id);
                   if (!usable(c, why)) return false;
                   const int index = find_list_view_item(c, text);
                   if (index < 0 || !click_list_view_item(c, index, ctrl)) {
                       why = "no item \"" + text + "\"";
                       return false;
                   }
                   return true;
               });
}

DialogScript& DialogScript::list_view_double_click(int id, int index) {
    return add("list_view_double_click " + std::to_string(id) + " " + std::to_string(index),
               [id, index](Hwnd dlg, std::string& why) {
                   const Hwnd c = find_dialog_control(dlg, id);
                   if (!usable(c, why)) return false;
                   if (!double_click_list_view_item(c, index)) {
                       why = "no item " + std::to_string(index);
                       return false;
                   }
                   return true;
               });
}

// The three wizard steps are plain presses of the sheet's fixed button ids, so a button the
// current page has disabled makes the step fail.
DialogScript& DialogScript::wizard_back() {
    return press(PropertySheet::kWizardBackId);
}
DialogScript& DialogScript::wizard_next() {
    return press(PropertySheet::kWizardNextId);
}
DialogScript& DialogScript::wizard_finish() {
    return press(PropertySheet::kWizardFinishId);
}

// The path is written into the step's name, so the log and any error show which item was meant.
DialogScript& DialogScript::tree_select(int id, std::vector<std::string> path) {
    std::string what = "tree_select " + std::to_string(id);
    for (const auto& p : path) what += " \"" + p + "\"";
    return add(what, [id, path](Hwnd dlg, std::string& why) {
        const Hwnd c = find_dialog_control(dlg, id);
        if (!usable(c, why)) return false;
        const TreeItem item = find_tree_item(c, path);
        if (item == nullptr || !click_tree_item(c, item)) {
            why = "no such item";
            return false;
        }
        return true;
    });
}

// For anything the other steps cannot express. The callback has no way to report failure: the step
// counts as done once it returns.
DialogScript& DialogScript::run(std::function<void(Hwnd)> step) {
    return add("run", [step = std::move(step)](Hwnd dlg, std::string&) {
        step(dlg);
        return true;
    });
}

// The pointer is kept until the step runs, so the string must outlive the script's run. Its former
// contents are replaced by the dump of the dialog at that moment.
DialogScript& DialogScript::capture(std::string* out) {
    return add("capture", [out](Hwnd dlg, std::string&) {
        *out = dump(dlg);
        return true;
    });
}

// ---- the driver --------------------------------------------------------------

Driver::Driver() : previous_(driver_slot()) {
    driver_slot() = this;
}

Driver::~Driver() {
    // Drivers die in reverse order of birth; one that dies early is taken
    // out of the chain without disturbing the newer ones.
    if (driver_slot() == this) driver_slot() = previous_;
}

// The script is held by pointer, so the reference handed out stays good when later calls make the
// vector grow.
DialogScript& Driver::when(std::string name) {
    scripts_.push_back(std::unique_ptr<DialogScript>(new DialogScript(std::move(name))));
    return *scripts_.back();
}

// An empty text_part fits any message box; otherwise it must occur in the caption or the text.
Driver& Driver::answer_message_box(int button, std::string text_part) {
    auto a = std::make_unique<Answer>();
    a->kind = Answer::MessageBox;
    a->id = button;
    a->text = std::move(text_part);
    answers_.push_back(std::move(a));
    return *this;
}

// An empty path stands for Cancel. It is tested before the move, which would leave path in an
// unspecified state.
Driver& Driver::choose_file(std::string path) {
    auto a = std::make_unique<Answer>();
    a->kind = Answer::File;
    a->cancel = path.empty();
    a->path = std::move(path);
    answers_.push_back(std::move(a));
    return *this;
}

Driver& Driver::choose_file(std::string path, int filter_index) {
    // The call above has just appended the answer, so back() is the one to complete.
    choose_file(std::move(path));
    answers_.back()->filter_index = filter_index;
    return *this;
}

Driver& Driver::choose_font(FontSpec font) {
    auto a = std::make_unique<Answer>();
    a->kind = Answer::Font;
    a->font = std::move(font);
    answers_.push_back(std::move(a));
    return *this;
}

Driver& Driver::cancel_font() {
    auto a = std::make_unique<Answer>();
    a->kind = Answer::Font;
    a->cancel = true;
    answers_.push_back(std::move(a));
    return *this;
}

Driver& Driver::choose_printer(std::string printer, int copies) {
    auto a = std::make_unique<Answer>();
    a->kind = Answer::Print;
    a->printer = std::move(printer);
    a->copies = copies;
    answers_.push_back(std::move(a));
    return *this;
}

Driver& Driver::cancel_print() {
    auto a = std::make_unique<Answer>();
    a->kind = Answer::Print;
    a->cancel = true;
    answers_.push_back(std::move(a));
    return *this;
}

Driver& Driver::pick_menu(int id) {
    auto a = std::make_unique<Answer>();
    a->kind = Answer::Menu;
    a->id = id;
    answers_.push_back(std::move(a));
    return *this;
}

// Meant for the end of a run. A script no dialog asked for is listed by name; one that was cut
// short gives its remainder, so 5 steps with 3 played reads "2 steps left".
std::vector<std::string> Driver::unused() const {
    std::vector<std::string> out;
    for (const auto& s : scripts_) {
        if (!s->bound_)
            out.push_back("when " + s->name_);
        else if (s->next_ < s->steps_.size())
            out.push_back(s->name_ + ": " + std::to_string(s->steps_.size() - s->next_) + " steps left");
    }
    for (const auto& a : answers_)
        if (!a->used) out.push_back(a->describe());
    return out;
}

// The line is copied into the shared log first and moved into the driver's own list last.
void Driver::note(std::string line) {
    log_ui(line);
    log_.push_back(std::move(line));
}

void Driver::error(std::string line) {
    log_ui("error: " + line);
    errors_.push_back(std::move(line));
}

// Answers are tried in the order they were queued, but a message box passes over those whose text
// does not fit. With answers for "Save" and then for any box, a box saying "Delete?" takes the
// second and leaves the first waiting. Null means nothing suitable is left.
Driver::Answer* Driver::take_answer(int kind, std::string_view text) {
    for (auto& a : answers_) {
        if (a->used || a->kind != kind) continue;
        if (kind == Answer::MessageBox && !a->text.empty() && text.find(a->text) == std::string_view::npos)
            continue;
        a->used = true;
        return a.get();
    }
    return nullptr;
}

// Plays at most one step per call, so the dialog can react before the next one. Each path returns
// true, since something was done even when that was a cancel or a failed step.
bool Driver::on_idle(Hwnd dlg) {
    const std::string name = dialog_name(dlg);
    DialogScript* script = nullptr;
    // A dialog served before keeps its script, found by handle, so a changed caption does not
    // matter later.
    for (auto& [h, s] : serving_)
        if (h == dlg) script = s;
    if (script == nullptr) {
        const std::string caption = get_window_text(dlg);
        for (auto& s : scripts_) {
            if (s->bound_) continue;
            // The first unbound script that fits wins, so a "*" queued early takes a dialog from a
            // more exact one behind it. A script is bound once; a dialog opened twice needs two
            // scripts.
            if (s->name_ == "*" || w32::same_name(s->name_, name) || s->name_ == caption) {
                script = s.get();
                break;
            }
        }
        if (script == nullptr) {
            note(name + ": no script, answered Cancel");
            cancel_dialog(dlg);
            return true;
        }
        script->bound_ = true;
        serving_.emplace_back(dlg, script);
    }
    // The dialog is still open although its steps are used up. Cancelling it keeps the program
    // from waiting forever for input.
    if (script->next_ >= script->steps_.size()) {
        note(name + ": script ended, answered Cancel");
        cancel_dialog(dlg);
        return true;
    }
    // The position moves on before the step is played. A step may open another dialog and lead
    // back into this method before it returns, and must not be played twice.
    DialogScript::Step& step = *script->steps_[script->next_++];
    std::string what = step.what;
    if (what.rfind("set_text ", 0) == 0) {
        // Name the text unless the control hides what is typed.
        const int id = std::stoi(what.substr(9));
        const Hwnd c = find_dialog_control(dlg, id);
        if (c && is_class(c, kEditClass) && (style_of(c) & ES_PASSWORD)) what += " (password)";
    }
    // Logged before acting, so whatever the step sets off comes after it in the log.
    note(name + ": " + what);
    std::string why;
    if (!step.act(dlg, why)) error(name + ": " + what + ": " + why);
    return true;
}

// The box is recorded before an answer is sought, so unanswered ones are kept too. False leaves
// answer untouched.
bool Driver::on_message_box(std::string_view caption, std::string_view text, std::uint32_t type,
                            int& answer) {
    boxes_.push_back({std::string(caption), std::string(text), type});
    // Joined with a line break so that one search covers caption and text.
    const std::string both = std::string(caption) + "\n" + std::string(text);
    Answer* a = take_answer(Answer::MessageBox, both);
    if (a == nullptr) return false;
    const std::vector<int> buttons = message_box_buttons(type);
    // A button the box does not have is an error, such as Yes for a box with just OK. The answer
    // is already spent by then and will not serve a later box.
    if (std::find(buttons.begin(), buttons.end(), a->id) == buttons.end()) {
        error("message box \"" + std::string(caption) + "\": answer " + std::to_string(a->id) +
              " is not one of its buttons");
        return false;
    }
    answer = a->id;
    return true;
}

bool Driver::on_file(bool save, FileDialog& f) {
    // Copied before the answer is filled in, so the record shows what the program asked for.
    files_.push_back(f);
    Answer* a = take_answer(Answer::File, {});
    note(std::string(save ? "save" : "open") + " file dialog" +
         (a ? (a->cancel ? ": cancel" : ": \"" + a->path + "\"") : ": no answer, cancelled"));
    // Applied ahead of the cancel test, so a cancelled dialog also reports the file type picked.
    if (a != nullptr && a->filter_index > 0) f.filter_index = a->filter_index;
    if (a == nullptr || a->cancel) return false;
    f.file = a->path;
    return true;
}

bool Driver::on_font(FontDialog& f) {
    Answer* a = take_answer(Answer::Font, {});
    note(std::string("font dialog") +
         (a ? (a->cancel ? ": cancel" : ": \"" + a->font.face + "\"") : ": no answer, cancelled"));
    if (a == nullptr || a->cancel) return false;
    f.font = a->font;
    return true;
}

// Without an answer the dialog counts as cancelled and p keeps what the program put in.
bool Driver::on_print(PrintDialog& p) {
    Answer* a = take_answer(Answer::Print, {});
    note(std::string("print dialog") +
         (a ? (a->cancel ? ": cancel" : ": \"" + a->printer + "\"") : ": no answer, cancelled"));
    if (a == nullptr || a->cancel) return false;
    p.printer = a->printer;
    p.copies = a->copies;
    return true;
}

// The menu is recorded as text whether or not there is an answer. The id is passed on without
// being looked up in items.
bool Driver::on_menu(const std::vector<MenuItem>& items, int& id) {
    menus_.push_back(dump_menu(items));
    Answer* a = take_answer(Answer::Menu, {});
    if (a == nullptr) return false;
    id = a->id;
    return true;
}

}  // namespace cvn::winui
