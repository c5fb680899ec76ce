// Property sheets: a dialog with a tab per page, pages created the first
// time they are shown, OK applying every created page and Cancel resetting
// them.
#include <algorithm>

#include "cvn/winui/controls.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/framework.hpp"
#include "dialog_internal.hpp"

namespace cvn::winui {

PropertyPage::PropertyPage(App& app, ResId template_id) : Dialog(app, std::move(template_id)) {}

std::string PropertyPage::caption() const {
    const DialogTemplate* t = app().module().dialog(template_id());
    // A page whose template is missing still gets a tab text, namely its id.
    return t ? t->caption : template_id().text();
}

PropertySheet::PropertySheet(App& app, std::string caption, Hwnd parent, int start_page)
    : app_(app), caption_(std::move(caption)), parent_(parent), start_(start_page) {}

PropertySheet::~PropertySheet() {
    if (is_window(hwnd_)) {
        // Clearing the data first makes sheet_proc find no sheet for messages sent during
        // destruction, so none of them reach this object while it is being torn down.
        set_dialog_data(hwnd_, 0);
        destroy_window(hwnd_);
    }
}

// The sheet keeps the bare pointer and does not delete it, so the page must live as long as the
// sheet uses it. On an open sheet the new tab goes in last, which keeps tab indexes equal to page
// indexes.
void PropertySheet::add_page(PropertyPage* page) {
    if (page == nullptr) return;
    page->sheet_ = this;
    pages_.push_back(page);
    if (hwnd_ != nullptr) {
        TabItem item{page->caption(), 0};
        send_dlg_item_message(hwnd_, kSheetTabId, TCM_INSERTITEM, pages_.size() - 1,
                              reinterpret_cast<LParam>(&item));
    }
}

// Returns null for any index out of range, including the -1 that active_ holds after a run;
// callers use that as "no active page".
PropertyPage* PropertySheet::page(int index) const {
    return index >= 0 && index < page_count() ? pages_[static_cast<std::size_t>(index)] : nullptr;
}

namespace {

// Layout in dialog units: the tabs across the top, the pages below them,
// the buttons along the bottom.
constexpr int kMargin = 4;
constexpr int kTabsHeight = 14;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;

}  // namespace

// Builds the sheet's template in memory, sized to its pages, and runs it modally. Returns -1 if
// the sheet is already open, has no pages or cannot be created; otherwise the result is the id
// given to end_dialog: IDOK, IDCANCEL or kWizardFinishId.
std::intptr_t PropertySheet::do_modal() {
    if (hwnd_ != nullptr || pages_.empty()) return -1;
    // The page area is at least 100 by 50 units and grows to the largest width and height among
    // the page templates. Pages without a template do not count.
    int cx = 100, cy = 50;
    for (PropertyPage* p : pages_)
        if (const DialogTemplate* t = p->app().module().dialog(p->template_id())) {
            cx = std::max(cx, t->cx);
            cy = std::max(cy, t->cy);
        }
    DialogTemplate t;
    t.id = "PropertySheet";
    t.caption = caption_;
    t.style = WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    t.cx = cx + 2 * kMargin;
    // For cy = 50 the height is 50 + 14 + 12 + 14 + 4 = 94. The tabs then span 4 to 68 and the
    // buttons 76 to 90, leaving a margin of 4 below.
    t.cy = cy + kTabsHeight + 3 * kMargin + kButtonHeight + kMargin;
    if (!wizard_)
        t.items.push_back(
            {kSheetTabId, "tabcontrol", "", WS_TABSTOP, kMargin, kMargin, cx, cy + kTabsHeight});
    const int y = t.cy - kMargin - kButtonHeight;
    std::vector<std::pair<int, std::string>> buttons = {{IDOK, "OK"}, {IDCANCEL, "Storno"}};
    if (wizard_)
        buttons = {{kWizardBackId, "< &Zpět"},
                   {kWizardNextId, "&Další >"},
                   {kWizardFinishId, "Dokončit"},
                   {IDCANCEL, "Storno"}};
    else if (apply_)
        buttons.emplace_back(kSheetApplyId, "&Použít");
    if (help_) buttons.emplace_back(IDHELP, "Nápověda");
    // Aligns the row to the right; the last kMargin takes back the gap after the final button.
    // With a width of 208 and three buttons, x starts at 46 and the last button ends at 204, one
    // margin from the edge.
    int x = t.cx - kMargin - static_cast<int>(buttons.size()) * (kButtonWidth + kMargin) + kMargin;
    for (const auto& [id, text] : buttons) {
        const std::uint32_t kind = id == IDOK || id == kWizardNextId ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        t.items.push_back({id, "button", text, kind | WS_TABSTOP, x, y, kButtonWidth, kButtonHeight});
        x += kButtonWidth + kMargin;
    }
    const Hwnd w = create_dialog_window(&t, is_window(parent_) ? parent_ : nullptr, sheet_proc,
                                        reinterpret_cast<LParam>(this), true);
    if (w == nullptr) return -1;
    if (apply_) enable_window(get_dlg_item(w, kSheetApplyId), false);  // nothing to apply yet
    const std::intptr_t result = run_modal(w);
    // From here the sheet counts as closed: set_active_page only stores the start page again, and
    // do_modal may be called anew.
    hwnd_ = nullptr;
    active_ = -1;
    return result;
}

// Switches pages without asking the old one, so callers that need its consent must call
// on_kill_active first. The page's window is created on its first showing; if that fails, the old
// page stays active and visible.
bool PropertySheet::show_page(int index) {
    PropertyPage* p = page(index);
    if (p == nullptr || hwnd_ == nullptr) return false;
    if (!p->created()) {
        const DialogTemplate* pt = p->app().module().dialog(p->template_id());
        if (pt == nullptr) {
            log_ui("property page " + p->template_id().text() + ": template missing");
            return false;
        }
        // The module's template is const and shared, so the styles and position are changed on a
        // copy.
        DialogTemplate child = *pt;
        // The page must be a child without a frame to sit inside the sheet. WS_VISIBLE is removed
        // so that it stays hidden until on_set_active has run.
        child.style = (child.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_CENTER)) |
                      WS_CHILD | DS_CONTROL;
        child.x = kMargin + 2;
        child.y = kMargin + kTabsHeight;
        if (create_dialog_window(&child, hwnd_, Dialog::dlg_proc, reinterpret_cast<LParam>(p), false) ==
            nullptr)
            return false;
    }
    // The old page is hidden only once the new one exists; showing the active page again skips
    // this.
    if (PropertyPage* old = page(active_); old && old != p && old->created()) show_window(old->hwnd(), false);
    active_ = index;
    if (wizard_)
        set_wizard_buttons((index > 0 ? kWizBack : 0) | (index + 1 < page_count() ? kWizNext : 0) |
                           kWizFinish);
    else
        send_dlg_item_message(hwnd_, kSheetTabId, TCM_SETCURSEL, static_cast<WParam>(index));
    p->on_set_active();
    show_window(p->hwnd(), true);
    if (on_page_activated) on_page_activated(index);
    return true;
}

// Before the sheet is open this only chooses the page to start with. Once open, the active page
// can refuse to be left, except when it is itself the target.
bool PropertySheet::set_active_page(int index) {
    if (page(index) == nullptr) return false;
    if (hwnd_ == nullptr) {
        start_ = index;
        return true;
    }
    if (index == active_) return true;
    if (PropertyPage* old = page(active_); old && old->created() && !old->on_kill_active()) return false;
    return show_page(index);
}

// The active page must first agree through on_kill_active; then created pages apply in order. The
// first refusal stops the run, and pages before it stay applied. Pages never shown are skipped.
bool PropertySheet::apply() {
    if (PropertyPage* cur = page(active_); cur && cur->created() && !cur->on_kill_active()) return false;
    for (int i = 0; i < page_count(); ++i) {
        PropertyPage* p = pages_[static_cast<std::size_t>(i)];
        if (!p->created()) continue;
        if (!p->on_apply()) {
            // Brings the refusing page to the front so the user sees which one needs attention.
            if (i != active_) show_page(i);
            return false;
        }
    }
    return true;
}

// Buttons whose flag is absent are disabled, so pass the full set each time. kWizDisabledFinish
// wins over kWizFinish.
void PropertySheet::set_wizard_buttons(std::uint32_t flags) {
    if (hwnd_ == nullptr || !wizard_) return;
    enable_window(get_dlg_item(hwnd_, kWizardBackId), (flags & kWizBack) != 0);
    enable_window(get_dlg_item(hwnd_, kWizardNextId), (flags & kWizNext) != 0);
    enable_window(get_dlg_item(hwnd_, kWizardFinishId),
                  (flags & kWizFinish) != 0 && (flags & kWizDisabledFinish) == 0);
}

void PropertySheet::wizard_step(int by) {
    PropertyPage* cur = page(active_);
    if (cur == nullptr) return;
    const int answer = by < 0 ? cur->on_wizard_back() : cur->on_wizard_next();
    // Only -1 holds the wizard on this page. Other answers go on to set_active_page, which still
    // asks on_kill_active and refuses a step past either end.
    if (answer == -1) return;
    (void)set_active_page(active_ + by);
}

void PropertySheet::press_ok() {
    if (apply()) end_dialog(hwnd_, IDOK);
}

LResult PropertySheet::sheet_proc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    PropertySheet* self = nullptr;
    if (msg == WM_INITDIALOG) {
        self = reinterpret_cast<PropertySheet*>(lp);
        set_dialog_data(w, lp);
        // handle needs hwnd_ already while it processes WM_INITDIALOG, since create_dialog_window
        // has not returned to do_modal yet.
        if (self) self->hwnd_ = w;
    } else {
        self = reinterpret_cast<PropertySheet*>(dialog_data(w));
    }
    if (self == nullptr) return msg == WM_INITDIALOG ? 1 : 0;
    bool handled = false;
    const LResult r = self->handle(msg, wp, lp, handled);
    // The answer to WM_INITDIALOG concerns the focus and is returned directly. For other handled
    // messages the result is stored with set_dialog_result and 1 only says "handled"; without
    // that, the refusal in TCN_SELCHANGING would not reach the tab control.
    if (msg == WM_INITDIALOG) return r;
    if (!handled) return 0;
    set_dialog_result(w, r);
    return 1;
}

LResult PropertySheet::handle(std::uint32_t msg, WParam wp, LParam lp, bool& handled) {
    // Cases that leave the switch by break reach the end, where handled becomes false.
    handled = true;
    switch (msg) {
        case WM_INITDIALOG: {
            const Hwnd tab = get_dlg_item(hwnd_, kSheetTabId);
            // A wizard has no tab control, so tab is null and the loop does not run.
            for (std::size_t i = 0; tab != nullptr && i < pages_.size(); ++i) {
                TabItem item{pages_[i]->caption(), 0};
                send_message(tab, TCM_INSERTITEM, i, reinterpret_cast<LParam>(&item));
            }
            // A start index out of range falls back to 0, and so does a start page that cannot be
            // created.
            const int start = (start_ >= 0 && start_ < page_count()) ? start_ : 0;
            if (!show_page(start)) show_page(0);
            if (PropertyPage* p = page(active_)) {
                if (Hwnd first = next_tab_item(p->hwnd(), nullptr, false)) set_focus(first);
                return 0;  // the focus is set
            }
            return 1;
        }
        case WM_NOTIFY: {
            const auto* hdr = reinterpret_cast<const NotifyHeader*>(lp);
            if (hdr == nullptr || hdr->id != static_cast<std::uintptr_t>(kSheetTabId)) break;
            if (hdr->code == TCN_SELCHANGING) {
                PropertyPage* cur = page(active_);
                // Returning 1 keeps the tab control on the current tab when the page refuses to be
                // left.
                return (cur && cur->created() && !cur->on_kill_active()) ? 1 : 0;
            }
            if (hdr->code == TCN_SELCHANGE) {
                // Consent was already asked in TCN_SELCHANGING, so show_page is called directly
                // and on_kill_active does not run twice.
                show_page(static_cast<int>(send_message(hdr->from, TCM_GETCURSEL)));
                return 0;
            }
            break;
        }
        case WM_COMMAND: {
            const int id = static_cast<int>(low_word(wp));
            if (high_word(wp) != BN_CLICKED) break;
            if (id == IDOK) {
                // A wizard has no OK: Enter presses its default button, Next.
                if (!wizard_) press_ok();
                return 0;
            }
            if (id == IDCANCEL) {
                // Pages are reset before end_dialog, and only those with a window have anything to
                // undo.
                for (PropertyPage* p : pages_)
                    if (p->created()) p->on_reset();
                end_dialog(hwnd_, IDCANCEL);
                return 0;
            }
            if (wizard_ && (id == kWizardBackId || id == kWizardNextId)) {
                wizard_step(id == kWizardBackId ? -1 : 1);
                return 0;
            }
            if (wizard_ && id == kWizardFinishId) {
                // Finish asks only the active page and does not call apply, so on_apply does not
                // run on this path.
                if (PropertyPage* cur = page(active_); cur == nullptr || cur->on_wizard_finish())
                    end_dialog(hwnd_, kWizardFinishId);
                return 0;
            }
            if (id == kSheetApplyId) {
                // After a refusal the button stays enabled, so the user can correct the page and
                // try again.
                if (apply()) enable_window(get_dlg_item(hwnd_, kSheetApplyId), false);
                return 0;
            }
            if (id == IDHELP) {
                if (on_help) on_help(active_);
                return 0;
            }
            break;
        }
        default:
            break;
    }
    handled = false;
    return 0;
}

}  // namespace cvn::winui
