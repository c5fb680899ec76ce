// The static text and button controls: push buttons, check boxes, radio
// buttons and group boxes.
#include "cvn/winui/controls.hpp"
#include "desktop.hpp"

namespace cvn::winui {
namespace {

// Paints static texts and runs the button kinds as window procedures. WM_CREATE attaches a data
// object to the window; button_wndproc fetches it anew for each message and copes with its
// absence. A mouse click, the space key and BM_CLICK all end in button_clicked, which updates the
// check state first and then tells the parent with BN_CLICKED. The kind of button is read from the
// window style when needed, so a change by BM_SETSTYLE counts from the next message on.
struct StaticData final : ControlData {
    std::string describe(Hwnd) const override { return {}; }
};

LResult static_wndproc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
        case WM_CREATE:
            set_control(w, std::make_unique<StaticData>());
            return 0;
        case WM_PAINT: {
            DrawContext* dc = begin_paint(w);
            const std::uint32_t style = static_cast<std::uint32_t>(get_window_long(w, GWL_STYLE));
            std::uint32_t flags = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
            // Only the low two bits are compared, so other style bits do not disturb the
            // alignment. With neither value set, no flag is added and the text is drawn at the
            // left.
            if ((style & 0x3) == SS_CENTER) flags |= DT_CENTER;
            if ((style & 0x3) == SS_RIGHT) flags |= DT_RIGHT;
            dc->set_text_color(sys_color(is_window_enabled(w) ? SysColor::WindowText : SysColor::GrayText));
            dc->set_transparent(true);
            dc->draw_text(get_window_text(w), client_rect(w), flags);
            end_paint(w);
            return 0;
        }
        default:
            return def_window_proc(w, msg, wp, lp);
    }
}

struct ButtonData final : ControlData {
    // Holds one of BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE; BM_SETCHECK turns larger
    // values into BST_UNCHECKED to keep it so.
    std::uintptr_t check = BST_UNCHECKED;
    // Set by a press of the mouse or BM_SETSTATE; a release counts as a click only while this is
    // set.
    bool pushed = false;
    bool focused = false;
    std::string describe(Hwnd w) const override {
        const std::uint32_t kind = static_cast<std::uint32_t>(get_window_long(w, GWL_STYLE)) & BS_TYPEMASK;
        std::string s;
        if (kind == BS_DEFPUSHBUTTON) s = "[default]";
        // The kinds left over are the check boxes and radio buttons, which show a mark even when
        // unchecked.
        if (kind != BS_PUSHBUTTON && kind != BS_DEFPUSHBUTTON && kind != BS_GROUPBOX && kind != BS_OWNERDRAW)
            s = check == BST_CHECKED ? "[x]" : check == BST_INDETERMINATE ? "[?]" : "[ ]";
        return s;
    }
};

std::uint32_t button_kind(Hwnd w) {
    return static_cast<std::uint32_t>(get_window_long(w, GWL_STYLE)) & BS_TYPEMASK;
}

// The class is tested too, because siblings in a group may be other controls, whose low style bits
// mean something else.
bool is_radio(Hwnd w) {
    const std::uint32_t k = button_kind(w);
    return class_name(w) == "button" && (k == BS_RADIOBUTTON || k == BS_AUTORADIOBUTTON);
}

// An auto radio button checks itself and clears the other radio buttons of
// its group: the siblings from the nearest WS_GROUP at or before it to the
// next WS_GROUP after it.
void check_in_group(Hwnd w) {
    const std::vector<Hwnd> sibs = children(get_parent(w));
    std::size_t at = 0;
    while (at < sibs.size() && sibs[at] != w) ++at;
    if (at == sibs.size()) return;
    // With siblings A (WS_GROUP), B, C and D (WS_GROUP), a click on C walks back from 2 to 0. The
    // loop below then visits A, B and C and stops at D.
    std::size_t first = at;
    while (first > 0 && !(get_window_long(sibs[first], GWL_STYLE) & WS_GROUP)) --first;
    for (std::size_t i = first; i < sibs.size(); ++i) {
        // The first one usually carries WS_GROUP itself, so it must not end the loop.
        if (i > first && (get_window_long(sibs[i], GWL_STYLE) & WS_GROUP)) break;
        // Going through BM_SETCHECK lets each button store its state and repaint itself only if it
        // changed.
        if (is_radio(sibs[i])) send_message(sibs[i], BM_SETCHECK, sibs[i] == w ? BST_CHECKED : BST_UNCHECKED);
    }
}

// Disabled buttons and group boxes end here without a notification. Push buttons, BS_CHECKBOX and
// BS_RADIOBUTTON reach the default case: their check state is left for the parent to set when it
// gets BN_CLICKED.
void button_clicked(Hwnd w) {
    ButtonData* b = control<ButtonData>(w);
    if (b == nullptr || !is_window_enabled(w)) return;
    switch (button_kind(w)) {
        case BS_AUTOCHECKBOX:
            // An indeterminate box becomes checked, as only a checked one is cleared.
            b->check = b->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
            break;
        case BS_AUTO3STATE:
            // The three BST_ values run from 0 to 2, so clicks go unchecked, checked,
            // indeterminate and back to unchecked.
            b->check = (b->check + 1) % 3;
            break;
        case BS_AUTORADIOBUTTON:
            check_in_group(w);
            break;
        case BS_GROUPBOX:
            return;
        default:
            break;
    }
    invalidate(w);
    // Sent last, so the parent reads the new state with BM_GETCHECK, and nothing here touches the
    // button after the parent's code has run.
    notify_parent(w, BN_CLICKED);
}

// An owner-drawn button asks its parent to draw it whole, with its state:
// pushed (ODS_SELECTED), focused, disabled.
void draw_by_owner(Hwnd w, const ButtonData* b, DrawContext* dc, const Rect& r) {
    std::uint32_t state = is_window_enabled(w) ? 0u : ODS_DISABLED;
    if (b != nullptr && b->pushed) state |= ODS_SELECTED;
    if (b != nullptr && b->focused) state |= ODS_FOCUS;
    const auto id = static_cast<std::uint32_t>(get_dlg_ctrl_id(w));
    // The structure lives on this stack frame, so the parent may use it and the draw context only
    // while it handles the message.
    DrawItemStruct d{ODT_BUTTON, id, 0, ODA_DRAWENTIRE, state, w, dc, r, 0};
    send_message(get_parent(w), WM_DRAWITEM, static_cast<WParam>(id), reinterpret_cast<LParam>(&d));
}

LResult button_wndproc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    // Null until WM_CREATE has attached the data, hence the tests of b in the cases below.
    ButtonData* b = control<ButtonData>(w);
    switch (msg) {
        case WM_CREATE:
            set_control(w, std::make_unique<ButtonData>());
            return 0;
        case BM_GETCHECK:
            return b ? static_cast<LResult>(b->check) : 0;
        case BM_SETCHECK:
            if (b && b->check != wp) {
                b->check = wp > BST_INDETERMINATE ? BST_UNCHECKED : wp;
                invalidate(w);
            }
            return 0;
        case BM_GETSTATE:
            // Combines the check value with separate bits: a checked button that is held down and
            // has the focus gives BST_CHECKED, BST_PUSHED and BST_FOCUS together.
            return b ? static_cast<LResult>(b->check | (b->pushed ? BST_PUSHED : 0) |
                                            (b->focused ? BST_FOCUS : 0))
                     : 0;
        case BM_SETSTATE:
            if (b) b->pushed = wp != 0;
            invalidate(w);
            return 0;
        case BM_SETSTYLE: {
            const auto style = static_cast<std::uint32_t>(get_window_long(w, GWL_STYLE));
            // Only the kind bits are replaced; the rest, such as WS_GROUP, must survive because
            // check_in_group depends on them.
            set_window_long(w, GWL_STYLE,
                            (style & ~BS_TYPEMASK) | (static_cast<std::uint32_t>(wp) & BS_TYPEMASK));
            invalidate(w);
            return 0;
        }
        case BM_CLICK:
            button_clicked(w);
            return 0;
        case WM_LBUTTONDOWN:
            if (button_kind(w) != BS_GROUPBOX && is_window_enabled(w)) {
                set_focus(w);
                if (b) b->pushed = true;
            }
            return 0;
        case WM_LBUTTONUP:
            if (b && b->pushed) {
                // Cleared before the click is reported, so the parent sees the button released.
                // Letting go outside the client area cancels the click but still releases the
                // button.
                b->pushed = false;
                if (client_rect(w).contains({point_x(lp), point_y(lp)})) button_clicked(w);
            }
            return 0;
        case WM_LBUTTONDBLCLK:
            // A double click on a push button is a second click; radio buttons report it.
            if (is_radio(w))
                notify_parent(w, BN_DOUBLECLICKED);
            else
                button_wndproc(w, WM_LBUTTONDOWN, wp, lp);
            return 0;
        case WM_KEYUP:
            // The space key clicks when it is let go, so holding it down does not repeat the
            // click.
            if (wp == VK_SPACE) button_clicked(w);
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            if (b) b->focused = msg == WM_SETFOCUS;
            invalidate(w);
            return 0;
        case WM_PAINT: {
            DrawContext* dc = begin_paint(w);
            const Rect r = client_rect(w);
            const std::uint32_t kind = button_kind(w);
            // The parent draws the whole button here, focus mark included, so the common drawing
            // below is skipped; end_paint is still needed to match begin_paint.
            if (kind == BS_OWNERDRAW) {
                draw_by_owner(w, b, dc, r);
                end_paint(w);
                return 0;
            }
            dc->set_text_color(sys_color(is_window_enabled(w) ? SysColor::WindowText : SysColor::GrayText));
            dc->set_transparent(true);
            if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) {
                dc->fill_rect(r, sys_color(SysColor::ButtonFace));
                dc->draw_text(get_window_text(w), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            } else if (kind == BS_GROUPBOX) {
                dc->draw_text(get_window_text(w), {r.left + 8, r.top, r.right, r.top + kSystemFontHeight}, 0);
            } else {
                // The mark takes a 13 pixel square and the text starts at 17, which leaves a gap
                // of 4.
                const Rect box{r.left, r.top, r.left + 13, r.top + 13};
                dc->fill_rect(box, sys_color(SysColor::Window));
                if (b && b->check != BST_UNCHECKED)
                    dc->draw_text(b->check == BST_CHECKED ? "x" : "?", box, DT_CENTER);
                dc->draw_text(get_window_text(w), {r.left + 17, r.top, r.right, r.bottom},
                              DT_VCENTER | DT_SINGLELINE);
            }
            if (b && b->focused) dc->draw_focus_rect(r);
            end_paint(w);
            return 0;
        }
        default:
            return def_window_proc(w, msg, wp, lp);
    }
}

}  // namespace

// The procedures have internal linkage, so these two functions are how other source files obtain
// them.
WndProc static_proc() {
    return static_wndproc;
}
WndProc button_proc() {
    return button_wndproc;
}

}  // namespace cvn::winui
