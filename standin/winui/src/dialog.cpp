// Dialogs: the dialog window class, creation from a template, the modal
// loop (asking the Driver when idle), end_dialog and the dialog keyboard.
#include <atomic>
#include <algorithm>
#include <charconv>

#include "cvn/w32/profile.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/draw.hpp"
#include "cvn/winui/driver.hpp"
#include "dialog_internal.hpp"

namespace cvn::winui {

// Builds dialog windows from templates, runs them modally and gives them their keyboard handling.
// create_dialog_window hands a DialogCreate to dialog_wndproc, which turns it into the DialogData
// kept on the window; the controls follow, then WM_INITDIALOG. From then on the dialog procedure
// sees a message first and dialog_wndproc supplies the default. A modal dialog is driven by
// run_modal_with, which pumps messages until the ended flag is set and then destroys the window
// itself, so end_dialog merely marks and hides it. The item helpers find controls by id, looking
// into visible child dialogs too.
DialogData::~DialogData() {
    if (font != 0) (void)delete_font(font);
}

std::string DialogData::describe(Hwnd) const {
    return "template=" + name;
}

// Null for a window that is not a dialog, which is how is_dialog tests for one. The state dies
// with its window, so callers fetch it again after anything that may run a dialog procedure
// instead of keeping the pointer.
DialogData* dialog_state(Hwnd w) {
    return control<DialogData>(w);
}

namespace {

// Lives on the stack of create_dialog_window and travels as the creation parameter. WM_CREATE
// copies its fields, so the pointer must not be kept beyond that message.
struct DialogCreate {
    DlgProc proc = nullptr;
    LParam init = 0;
    std::string name;
    bool modal = false;
};

std::uint32_t style_of(Hwnd w) {
    return static_cast<std::uint32_t>(get_window_long(w, GWL_STYLE));
}

bool is_push_button(Hwnd w) {
    if (!w32::same_name(class_name(w), "button")) return false;
    // The type bits hold one number, not separate flags, so they are masked and compared. Check
    // boxes and radio buttons share the "button" class and are ruled out here.
    const std::uint32_t k = style_of(w) & BS_TYPEMASK;
    return k == BS_PUSHBUTTON || k == BS_DEFPUSHBUTTON;
}

bool usable(Hwnd w) {
    return is_window_enabled(w) && is_window_visible(w);
}

// The Tab stops of a dialog in order; child dialogs (pages) are entered.
void collect_tab_stops(Hwnd parent, std::vector<Hwnd>& out) {
    // A control's own visibility counts: the dialog itself may still be hidden.
    for (Hwnd c : children(parent)) {
        // Skipping a hidden or disabled child dialog also drops the controls inside it.
        if (!(style_of(c) & WS_VISIBLE) || !is_window_enabled(c)) continue;
        // A child dialog is replaced by its own stops and is not a stop itself: A, page(B, C), D
        // gives A, B, C, D.
        if (is_dialog(c)) {
            collect_tab_stops(c, out);
            continue;
        }
        if (style_of(c) & WS_TABSTOP) out.push_back(c);
    }
}

// The walk climbs through WS_CHILD windows and stops at the first window without that style, whose
// get_parent would be an owner. A popup owned by the dialog is therefore not within it, while the
// dialog is within itself.
bool is_within(Hwnd dlg, Hwnd w) {
    for (Hwnd p = w; p != nullptr; p = (style_of(p) & WS_CHILD) ? get_parent(p) : nullptr)
        if (p == dlg) return true;
    return false;
}

// Clicks a push button for the keyboard: the command the button would send.
void press_button_id(Hwnd dlg, int id) {
    // A missing button is not an error: the command still goes to the dialog, with a null control
    // handle. Escape thus works in a dialog that has no Cancel button.
    Hwnd b = find_dialog_control(dlg, id);
    if (b != nullptr && !usable(b)) return;  // a disabled default button does nothing
    // The command goes to the dialog that holds the button (a page's own
    // button to the page), else to the dialog itself.
    Hwnd target = b ? get_parent(b) : dlg;
    send_message(target, WM_COMMAND, make_wparam(static_cast<std::uint32_t>(id), BN_CLICKED),
                 reinterpret_cast<LParam>(b));
}

// The old default is demoted before the new one is promoted, so setting the same id again leaves
// that button marked as default. The id is recorded even when it names no push button; the style
// message is skipped then, because it would turn another kind of button into a push button.
void set_default_button(Hwnd dlg, int id) {
    DialogData* d = dialog_state(dlg);
    if (d == nullptr) return;
    if (Hwnd old = find_dialog_control(dlg, d->def_id); old && is_push_button(old))
        send_message(old, BM_SETSTYLE, BS_PUSHBUTTON);
    d->def_id = id;
    if (Hwnd now = find_dialog_control(dlg, id); now && is_push_button(now))
        send_message(now, BM_SETSTYLE, BS_DEFPUSHBUTTON);
}

LResult dialog_wndproc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    // Handled before the state lookup because the state does not exist yet; the dialog procedure
    // therefore never receives WM_CREATE. Without a creation parameter the dialog gets empty state
    // and no procedure.
    if (msg == WM_CREATE) {
        const auto* cs = reinterpret_cast<const CreateStruct*>(lp);
        auto data = std::make_unique<DialogData>();
        if (cs && cs->create_param) {
            const auto* c = static_cast<const DialogCreate*>(cs->create_param);
            data->proc = c->proc;
            data->init = c->init;
            data->name = c->name;
            data->modal = c->modal;
        }
        set_control(w, std::move(data));
        return 0;
    }
    if (DialogData* d = dialog_state(w); d && d->proc) {
        // Cleared so that a result left by an earlier message is not returned for this one.
        // Messages the procedure sends to its own dialog clear it as well, so set_dialog_result
        // has to come after them.
        d->msg_result = 0;
        const LResult r = d->proc(w, msg, wp, lp);
        // Here the return value itself is the answer: nonzero lets create_dialog_window set the
        // initial focus. It must not be swapped for msg_result.
        if (msg == WM_INITDIALOG) return r;
        // Nonzero means the procedure dealt with the message, and the sender gets msg_result. Zero
        // falls through to the defaults below.
        if (r != 0) {
            d = dialog_state(w);  // the procedure may have destroyed the dialog
            return d ? d->msg_result : 0;
        }
    } else if (msg == WM_INITDIALOG) {
        // A dialog without a procedure accepts the default focus.
        return 1;
    }
    // Fetched again because the procedure has run since the last lookup; the cases below allow for
    // null.
    DialogData* d = dialog_state(w);
    switch (msg) {
        case WM_CLOSE: {
            // Closing a dialog is its Cancel, unless a Cancel button is there and disabled.
            Hwnd cancel = get_dlg_item(w, IDCANCEL);
            if (cancel && !is_window_enabled(cancel)) return 0;
            // Sending the command does not end the dialog by itself. If the procedure ignores it,
            // the WM_COMMAND case below swallows it and the dialog stays open; cancel_dialog is
            // the call that insists.
            send_message(w, WM_COMMAND, make_wparam(IDCANCEL, BN_CLICKED), reinterpret_cast<LParam>(cancel));
            return 0;
        }
        case DM_GETDEFID:
            // The id goes in the low word and DC_HASDEFID in the high word, which is how the Enter
            // handling in is_dialog_message tells a real answer from 0.
            return d ? static_cast<LResult>(make_wparam(static_cast<std::uint32_t>(d->def_id), DC_HASDEFID))
                     : 0;
        case DM_SETDEFID:
            set_default_button(w, static_cast<int>(wp));
            return 1;
        case WM_NEXTDLGCTL: {
            // With lp set, wp is the window to focus; otherwise wp is a direction, nonzero meaning
            // the previous stop.
            Hwnd target = lp ? reinterpret_cast<Hwnd>(wp) : next_tab_item(w, get_focus(), wp != 0);
            if (target) {
                set_focus(target);
                if (w32::same_name(class_name(target), "edit")) send_message(target, EM_SETSEL, 0, -1);
            }
            return 0;
        }
        case WM_SETFOCUS: {
            // The remembered control may have been destroyed or moved elsewhere since, so it is
            // checked before use. Otherwise the first Tab stop gets the focus.
            Hwnd to = (d && is_window(d->last_focus) && is_within(w, d->last_focus))
                          ? d->last_focus
                          : next_tab_item(w, nullptr, false);
            if (to) set_focus(to);
            return 0;
        }
        case WM_ACTIVATE:
            // Zero means the dialog is being deactivated: the focused control is remembered here
            // for WM_SETFOCUS to restore.
            if (wp == 0 && d) {
                const Hwnd f = get_focus();
                if (f && is_within(w, f)) d->last_focus = f;
            }
            return 0;
        case WM_COMMAND:
        case WM_NOTIFY:
            return 0;
        default:
            return def_window_proc(w, msg, wp, lp);
    }
}

}  // namespace

WndProc dialog_proc() {
    return dialog_wndproc;
}

Hwnd create_dialog_window(const DialogTemplate* t, Hwnd owner, DlgProc proc, LParam init, bool modal) {
    if (t == nullptr || (owner != nullptr && !is_window(owner))) return nullptr;
    // A child dialog cannot exist without a parent window.
    if ((t->style & WS_CHILD) && owner == nullptr) return nullptr;
    DialogCreate c{proc, init, t->id.text(), modal};
    // WS_VISIBLE is held back until the controls exist and WM_INITDIALOG has run, so the dialog
    // does not appear half built. The template's own flag is looked at again at the end.
    std::uint32_t style = t->style & ~WS_VISIBLE;
    if (!(style & WS_CHILD)) style |= WS_POPUP;
    const Hwnd w = create_window(kDialogClass, t->caption, style, dlu_x(t->x), dlu_y(t->y), dlu_x(t->cx),
                                 dlu_y(t->cy), owner, 0, &c);
    if (w == nullptr) return nullptr;
    FontHandle font = 0;
    if (!t->font_face.empty()) {
        font = create_font(font_height_of_points(t->font_points), 400, t->font_face);
        // Stored in the dialog's state at once, so the destructor deletes the font on every later
        // exit, including the failure path in the loop below.
        dialog_state(w)->font = font;
        send_message(w, WM_SETFONT, static_cast<WParam>(font), 0);
    }
    for (const ItemTemplate& it : t->items) {
        const std::uint32_t item_style = WS_CHILD | (it.hidden ? 0 : WS_VISIBLE) | it.style;
        const Hwnd c2 = create_window(it.class_name, it.text, item_style, dlu_x(it.x), dlu_y(it.y),
                                      dlu_x(it.cx), dlu_y(it.cy), w, it.id);
        // One control that cannot be created fails the whole dialog; destroying the window takes
        // the controls made so far and the font with it.
        if (c2 == nullptr) {
            log_ui("dialog " + t->id.text() + ": control " + std::to_string(it.id) + " of unknown class " +
                   it.class_name);
            destroy_window(w);
            return nullptr;
        }
        if (font != 0) send_message(c2, WM_SETFONT, static_cast<WParam>(font), 0);
        // With several default buttons in the template the last one wins; with none, def_id keeps
        // its initial IDOK.
        if (is_push_button(c2) && (it.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            dialog_state(w)->def_id = it.id;
    }
    if (t->style & DS_CENTER) center_window(w);
    const Hwnd first = next_tab_item(w, nullptr, false);
    // Sent after the controls are in place so that the procedure can fill them. The proposed first
    // focus goes along as wparam.
    const LResult r = send_message(w, WM_INITDIALOG, reinterpret_cast<WParam>(first), init);
    // The procedure may have destroyed the dialog, or called end_dialog on a modeless one, which
    // comes to the same. Callers see that as a failed creation.
    if (!is_window(w)) return nullptr;
    // The procedure returns zero to keep a focus it set itself. Child dialogs do not take the
    // focus on creation, and the first stop is checked again because the procedure may have
    // removed it.
    if (r != 0 && !(style & WS_CHILD) && first && is_window(first)) {
        set_focus(first);
        if (w32::same_name(class_name(first), "edit")) send_message(first, EM_SETSEL, 0, -1);
    }
    // A modal dialog ended during WM_INITDIALOG still has its window but must not flash up;
    // run_modal_with then just collects the result.
    if ((t->style & WS_VISIBLE) && !dialog_state(w)->ended) show_window(w, true);
    return w;
}

Hwnd create_dialog_indirect(const DialogTemplate* t, Hwnd owner, DlgProc proc, LParam init) {
    return create_dialog_window(t, owner, proc, init, false);
}

Hwnd create_dialog(const Module* m, const ResId& id, Hwnd owner, DlgProc proc, LParam init) {
    return m ? create_dialog_indirect(m->dialog(id), owner, proc, init) : nullptr;
}

std::intptr_t run_modal_with(Hwnd dlg, const ModalIdle& idle) {
    DialogData* d = dialog_state(dlg);
    if (d == nullptr) return -1;
    // Also covers a dialog created as modeless: from here on end_dialog must leave the window to
    // this loop.
    d->modal = true;
    // Copied because the log lines below may be written after the dialog's state is gone.
    const std::string name = d->name;
    Hwnd owner = get_parent(dlg);
    // Recorded so that an owner that was already disabled, say by an outer modal dialog, is not
    // enabled at the end.
    const bool disable_owner = owner != nullptr && is_window_enabled(owner);
    const Hwnd was_active = get_active_window();
    // False when WM_INITDIALOG already ended the dialog: nothing is shown and the owner is left
    // alone, but the cleanup and the "end" line still happen.
    if (!d->ended) {
        log_ui("open " + name);
        if (disable_owner) enable_window(owner, false);
        show_window(dlg, true);
        set_active_window(dlg);
    }
    Desktop& desk = desktop();
    // Modal loops nest, so the outer loop's idle handler is put back afterwards. The lambda holds
    // idle by reference, which works because it is replaced before this function returns.
    const IdleHandler saved = desk.idle;
    set_idle_handler([dlg, &idle] {
        DialogData* s = dialog_state(dlg);
        if (s == nullptr || s->ended) return false;
        return idle(dlg);
    });
    for (;;) {
        DialogData* s = dialog_state(dlg);
        if (s == nullptr || s->ended) break;
        Msg m;
        // No message means either a quit request or an idle handler that gave up; quit_code()
        // tells them apart, -1 standing for no quit. Both end the dialog as cancelled unless it
        // already has a result.
        if (!get_message(m)) {
            s = dialog_state(dlg);
            if (quit_code() != -1) {
                // A quit request ends the dialog and stays for the outer loop.
                post_quit_message(quit_code());
                if (s && !s->ended) {
                    s->ended = true;
                    s->result = IDCANCEL;
                }
            } else if (s && !s->ended) {
                log_ui(name + ": nothing more to do, answered Cancel");
                s->ended = true;
                s->result = IDCANCEL;
            }
            break;
        }
        // Posted by end_dialog to get the loop past get_message; the ended check at the top does
        // the rest.
        if (m.message == WM_NULL) continue;
        if (s = dialog_state(dlg); s != nullptr && s->app_filter && s->app_filter(MSGF_DIALOGBOX, m))
            continue;
        if (call_msg_filter(m, MSGF_DIALOGBOX)) continue;
        // Order matters: the application's filter, then the hooks, then the dialog keyboard, and
        // normal dispatch for what none of them used up.
        if (!is_dialog_message(dlg, m)) dispatch_message(m);
    }
    desk.idle = saved;
    d = dialog_state(dlg);
    // A dialog destroyed under its loop (its owner went away) counts as cancelled.
    const std::intptr_t result = d ? d->result : IDCANCEL;
    // The owner is enabled before the dialog goes away, so that it can take the activation back.
    // The result was read above because destroying the window frees the state.
    if (disable_owner && is_window(owner)) enable_window(owner, true);
    if (is_window(dlg)) destroy_window(dlg);
    if (was_active != dlg && is_window(was_active))
        set_active_window(was_active);
    else if (is_window(owner))
        set_active_window(owner);
    log_ui("end " + name + " " + std::to_string(result));
    return result;
}

namespace {

bool driver_idle(Hwnd dlg) {
    if (Driver* drv = current_driver()) return drv->on_idle(dlg);
    log_ui(dialog_name(dlg) + ": no driver, answered Cancel");
    // Returning true afterwards sends the loop round again, where it finds the dialog ended and
    // leaves with this answer instead of logging a second one.
    cancel_dialog(dlg);
    return true;
}

}  // namespace

std::intptr_t run_modal(Hwnd dlg) {
    // Child dialogs are refused, since a page has no modal loop of its own. The -1 is the same
    // value a failed creation gives.
    if (dialog_state(dlg) == nullptr || (get_window_long(dlg, GWL_STYLE) & WS_CHILD)) return -1;
    return run_modal_with(dlg, driver_idle);
}

std::intptr_t dialog_box_indirect(const DialogTemplate* t, Hwnd owner, DlgProc proc, LParam init) {
    // Created as modal so that an end_dialog during WM_INITDIALOG keeps the window and its result
    // for run_modal to pick up.
    const Hwnd w = create_dialog_window(t, owner, proc, init, true);
    if (w == nullptr) {
        if (t == nullptr) log_ui("dialog template missing");
        return -1;
    }
    return run_modal(w);
}

std::intptr_t dialog_box(const Module* m, const ResId& id, Hwnd owner, DlgProc proc, LParam init) {
    const DialogTemplate* t = m ? m->dialog(id) : nullptr;
    if (t == nullptr) {
        log_ui("dialog " + id.text() + ": template missing");
        return -1;
    }
    return dialog_box_indirect(t, owner, proc, init);
}

void cancel_dialog(Hwnd dlg) {
    send_message(dlg, WM_COMMAND, make_wparam(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LParam>(get_dlg_item(dlg, IDCANCEL)));
    // Looked up after the command, whose handler may have ended or destroyed the dialog; the
    // handler's own result then stands.
    DialogData* d = dialog_state(dlg);
    if (d != nullptr && !d->ended) end_dialog(dlg, IDCANCEL);
}

bool end_dialog(Hwnd dlg, std::intptr_t result) {
    DialogData* d = dialog_state(dlg);
    if (d == nullptr) return false;
    // The first result wins: a later call reports success but changes nothing.
    if (d->ended) return true;
    d->ended = true;
    d->result = result;
    if (d->modal) {
        show_window(dlg, false);
        post_message(dlg, WM_NULL);  // wakes the modal loop
    } else {
        // Frees the state that d points to, so d must not be used after this.
        destroy_window(dlg);
    }
    return true;
}

bool is_dialog(Hwnd w) {
    return dialog_state(w) != nullptr;
}

bool is_modal(Hwnd dlg) {
    DialogData* d = dialog_state(dlg);
    // False as soon as the dialog has ended, even while its window is still waiting for the loop
    // to destroy it.
    return d && d->modal && !d->ended;
}

std::string dialog_name(Hwnd dlg) {
    DialogData* d = dialog_state(dlg);
    return d ? d->name : std::string();
}

void set_dialog_result(Hwnd dlg, LResult result) {
    if (DialogData* d = dialog_state(dlg)) d->msg_result = result;
}

void set_dialog_data(Hwnd dlg, std::intptr_t data) {
    if (DialogData* d = dialog_state(dlg)) d->user = data;
}

std::intptr_t dialog_data(Hwnd dlg) {
    DialogData* d = dialog_state(dlg);
    return d ? d->user : 0;
}

Hwnd next_tab_item(Hwnd dlg, Hwnd control, bool previous) {
    std::vector<Hwnd> stops;
    collect_tab_stops(dlg, stops);
    if (stops.empty()) return nullptr;
    const auto it = std::find(stops.begin(), stops.end(), control);
    // A null control, or one that is not a stop, starts from an end of the list: the first stop
    // going forward, the last going back.
    if (it == stops.end()) return previous ? stops.back() : stops.front();
    const std::size_t at = static_cast<std::size_t>(it - stops.begin());
    const std::size_t n = stops.size();
    // Wraps at both ends; adding n first keeps the unsigned index from going below zero. With
    // three stops, back from 0 gives (0 + 3 - 1) % 3 = 2 and forward from 2 gives 0.
    return stops[previous ? (at + n - 1) % n : (at + 1) % n];
}

namespace {

// The buttons of control's group (WS_GROUP starts one) that can take the focus.
std::vector<Hwnd> group_of(Hwnd control) {
    const std::vector<Hwnd> sibs = children(get_parent(control));
    const auto it = std::find(sibs.begin(), sibs.end(), control);
    if (it == sibs.end()) return {};
    // Walks back to the nearest sibling with WS_GROUP, or to the first sibling if none has it. For
    // A(group) B C D(group), starting at C yields A, B, C.
    std::size_t first = static_cast<std::size_t>(it - sibs.begin());
    while (first > 0 && !(style_of(sibs[first]) & WS_GROUP)) --first;
    std::vector<Hwnd> out;
    for (std::size_t i = first; i < sibs.size(); ++i) {
        // The first member normally carries WS_GROUP itself, so the test starts after it. Unusable
        // members are left out without ending the group.
        if (i > first && (style_of(sibs[i]) & WS_GROUP)) break;
        if (usable(sibs[i])) out.push_back(sibs[i]);
    }
    return out;
}

}  // namespace

// True means the message is used up and must not be dispatched. The message may be for the dialog
// or for a control at any depth inside it.
bool is_dialog_message(Hwnd dlg, Msg& m) {
    if (m.hwnd == nullptr || !is_within(dlg, m.hwnd)) return false;
    const bool key_down = m.message == WM_KEYDOWN;
    const bool key_char = m.message == WM_CHAR;
    if (!key_down && !key_char) return false;
    const int vk = static_cast<int>(m.wparam);
    // Arrows count as key presses alone: in WM_CHAR the same numbers are ordinary characters,
    // VK_LEFT (0x25) being '%' and VK_DOWN (0x28) being '('.
    const bool ours = vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE ||
                      (key_down && (vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN));
    if (!ours) return false;
    // The control receiving the key says which keys it wants for itself; those are left to normal
    // dispatch.
    const LResult code = send_message(m.hwnd, WM_GETDLGCODE, m.wparam, reinterpret_cast<LParam>(&m));
    if (code & DLGC_WANTALLKEYS) return false;
    if (key_char) return true;  // the character of a key the dialog handles is not typed
    switch (vk) {
        case VK_TAB: {
            if (code & DLGC_WANTTAB) return false;
            if (Hwnd next = next_tab_item(dlg, get_focus(), get_key_state(VK_SHIFT) < 0)) {
                set_focus(next);
                if (w32::same_name(class_name(next), "edit")) send_message(next, EM_SETSEL, 0, -1);
            }
            return true;
        }
        case VK_RETURN: {
            const Hwnd f = get_focus();
            // A focused push button takes Enter ahead of the default button.
            if (f && is_push_button(f) && is_within(dlg, f)) {
                press_button_id(dlg, get_dlg_ctrl_id(f));
                return true;
            }
            // Asked by message, not read from def_id, so the dialog procedure can answer for
            // itself. An answer without DC_HASDEFID falls back to IDOK.
            const LResult def = send_message(dlg, DM_GETDEFID);
            press_button_id(dlg, high_word(static_cast<std::uintptr_t>(def)) == DC_HASDEFID
                                     ? static_cast<int>(low_word(static_cast<std::uintptr_t>(def)))
                                     : IDOK);
            return true;
        }
        case VK_ESCAPE:
            press_button_id(dlg, IDCANCEL);
            return true;
        default: {
            if (code & DLGC_WANTARROWS) return false;
            const Hwnd f = get_focus();
            if (f == nullptr || !w32::same_name(class_name(f), "button")) return false;
            const std::vector<Hwnd> group = group_of(f);
            const auto it = std::find(group.begin(), group.end(), f);
            // With nowhere to move, the arrow is still used up.
            if (group.size() < 2 || it == group.end()) return true;
            const std::size_t at = static_cast<std::size_t>(it - group.begin());
            const bool back = vk == VK_LEFT || vk == VK_UP;
            const Hwnd to = group[back ? (at + group.size() - 1) % group.size() : (at + 1) % group.size()];
            set_focus(to);
            // Moving onto an automatic radio button also selects it; other buttons just get the
            // focus.
            if ((style_of(to) & BS_TYPEMASK) == BS_AUTORADIOBUTTON) send_message(to, BM_CLICK);
            return true;
        }
    }
}

void center_window(Hwnd dlg) {
    const Rect r = window_rect(dlg);
    const Hwnd owner = get_parent(dlg);
    // Centred on its owner if it has one, else on kScreen. An owner at left 100 and 400 wide puts
    // a dialog 200 wide at 100 + (400 - 200) / 2 = 200.
    const Rect area = (owner && !(get_window_long(dlg, GWL_STYLE) & WS_CHILD)) ? window_rect(owner) : kScreen;
    move_window(dlg, area.left + (area.width() - r.width()) / 2, area.top + (area.height() - r.height()) / 2,
                r.width(), r.height());
}

// The dialog's own controls come first, then its visible child dialogs, depth first. Hidden pages
// are passed over, so pages may reuse ids as long as one of them is showing.
Hwnd find_dialog_control(Hwnd dlg, int id) {
    if (Hwnd c = get_dlg_item(dlg, id)) return c;
    for (Hwnd c : children(dlg))
        if (is_dialog(c) && is_window_visible(c))
            if (Hwnd in = find_dialog_control(c, id)) return in;
    return nullptr;
}

bool set_dlg_item_text(Hwnd dlg, int id, std::string_view text) {
    return set_window_text(find_dialog_control(dlg, id), text);
}

std::string get_dlg_item_text(Hwnd dlg, int id) {
    return get_window_text(find_dialog_control(dlg, id));
}

bool set_dlg_item_int(Hwnd dlg, int id, int value) {
    return set_dlg_item_text(dlg, id, std::to_string(value));
}

int get_dlg_item_int(Hwnd dlg, int id, bool* ok) {
    const Hwnd c = find_dialog_control(dlg, id);
    std::string t = get_window_text(c);
    const auto b = t.find_first_not_of(' ');
    const auto e = t.find_last_not_of(' ');
    t = b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
    int value = 0;
    const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // The whole text must be a number once outer spaces are trimmed: " 42 " gives 42, while "12a",
    // "+5", an empty text and a value too large for int give 0 with ok false. The flag is what
    // separates these from a real 0.
    const bool good = c != nullptr && !t.empty() && ec == std::errc() && p == t.data() + t.size();
    if (ok) *ok = good;
    return good ? value : 0;
}

bool check_dlg_button(Hwnd dlg, int id, std::uintptr_t state) {
    const Hwnd c = find_dialog_control(dlg, id);
    if (c == nullptr) return false;
    send_message(c, BM_SETCHECK, state);
    return true;
}

std::uintptr_t is_dlg_button_checked(Hwnd dlg, int id) {
    return static_cast<std::uintptr_t>(send_message(find_dialog_control(dlg, id), BM_GETCHECK));
}

bool check_radio_button(Hwnd dlg, int first, int last, int check) {
    // Checked before anything is sent, so a bad range leaves the buttons as they were. Ids in the
    // range without a control are passed over.
    if (first > last || check < first || check > last) return false;
    for (int id = first; id <= last; ++id)
        check_dlg_button(dlg, id, id == check ? BST_CHECKED : BST_UNCHECKED);
    return true;
}

LResult send_dlg_item_message(Hwnd dlg, int id, std::uint32_t msg, WParam wp, LParam lp) {
    return send_message(find_dialog_control(dlg, id), msg, wp, lp);
}

namespace {
// The client API shows the wait cursor around a login on whatever thread
// logs in: the count is shared by the threads.
std::atomic<int> g_wait_cursor{0};
}  // namespace

void begin_wait_cursor() {
    ++g_wait_cursor;
}
void end_wait_cursor() {
    int shown = g_wait_cursor.load();
    // A surplus end leaves the count at 0. When another thread changes the count first, the failed
    // exchange reloads shown and the test runs again.
    while (shown > 0 && !g_wait_cursor.compare_exchange_weak(shown, shown - 1)) {
    }
}
bool wait_cursor_shown() {
    return g_wait_cursor > 0;
}

void reset_dialog_state() {
    g_wait_cursor = 0;
    clear_ui_log();
}

}  // namespace cvn::winui
