// The tab control: a row of tabs with texts and item data, one selected;
// clicks change the selection with TCN_SELCHANGING (which the parent may
// refuse) and TCN_SELCHANGE.
#include <algorithm>

#include "cvn/winui/common_controls.hpp"
#include "desktop.hpp"

namespace cvn::winui {

// Keeps a row of tabs and its selection, and offers the WM_NOTIFY helper that the tree control
// uses too. The helper fills in the sender, id and code and returns the parent's answer, or 0
// without a parent, which counts as consent. A user's click finds the tab under the point and asks
// the parent before changing the selection, while TCM_SETCURSEL changes it without asking.
// Painting and hit testing compute the tab widths by the same formula and must stay in step.
LResult notify_parent_hdr(Hwnd control, NotifyHeader* hdr, std::int32_t code) {
    const Hwnd parent = get_parent(control);
    if (parent == nullptr || hdr == nullptr) return 0;
    hdr->from = control;
    hdr->id = static_cast<std::uintptr_t>(get_dlg_ctrl_id(control));
    hdr->code = code;
    return send_message(parent, WM_NOTIFY, hdr->id, reinterpret_cast<LParam>(hdr));
}

namespace {

constexpr int kTabHeight = 20;
constexpr int kTabPadding = 12;

struct TabData final : ControlData {
    std::vector<TabItem> items;
    // Index of the selected tab, and -1 exactly while there are no tabs.
    int cur = -1;
    std::string describe(Hwnd) const override {
        std::string s = "tabs=" + std::to_string(items.size()) + " sel=" + std::to_string(cur);
        for (const TabItem& t : items) s += "\n    " + quote(t.text);
        return s;
    }
};

// Takes a signed index, so a -1 passed through WParam is refused instead of becoming a huge
// position.
bool valid(const TabData& t, std::intptr_t i) {
    return i >= 0 && i < static_cast<std::intptr_t>(t.items.size());
}

// The tab under a point of the control, -1 for none.
int hit(const TabData& t, Point p) {
    if (p.y < 0 || p.y >= kTabHeight) return -1;
    int x = 0;
    for (std::size_t i = 0; i < t.items.size(); ++i) {
        // A text of 5 characters takes 5 * kSystemFontWidth + 12 pixels. The left edge belongs to
        // the tab and the right edge to the next one, so no point hits two tabs.
        const int w = char_count(t.items[i].text) * kSystemFontWidth + kTabPadding;
        if (p.x >= x && p.x < x + w) return static_cast<int>(i);
        x += w;
    }
    return -1;
}

// Answers whether the tab is selected at the end. Choosing the current tab succeeds without
// notifications; a disabled control, a bad index or a refusal by the parent gives false.
bool user_select(Hwnd w, TabData& t, int index) {
    if (!valid(t, index) || !is_window_enabled(w)) return false;
    if (index == t.cur) return true;
    NotifyHeader hdr;
    // The old selection is still in place during this call, so the parent can read the tab being
    // left with TCM_GETCURSEL.
    if (notify_parent_hdr(w, &hdr, TCN_SELCHANGING) != 0) return false;
    TabData* again = control<TabData>(w);  // the parent may have changed the control
    // From here on only the fresh pointer is used, because t may refer to data that went away with
    // the control; the index is tested again as tabs may have been deleted.
    if (again == nullptr || !valid(*again, index)) return false;
    again->cur = index;
    invalidate(w);
    // Sent after cur is set, so the parent reads the new tab. The answer is ignored, since the
    // change is already made.
    notify_parent_hdr(w, &hdr, TCN_SELCHANGE);
    return true;
}

LResult tab_wndproc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_CREATE) {
        set_control(w, std::make_unique<TabData>());
        return 0;
    }
    TabData* tp = control<TabData>(w);
    // Messages that arrive before WM_CREATE has attached the data get the default handling.
    if (tp == nullptr) return def_window_proc(w, msg, wp, lp);
    TabData& t = *tp;
    const auto iw = static_cast<std::intptr_t>(wp);
    switch (msg) {
        case TCM_GETITEMCOUNT:
            return static_cast<LResult>(t.items.size());
        case TCM_INSERTITEM: {
            const auto* item = reinterpret_cast<const TabItem*>(lp);
            if (item == nullptr || iw < 0) return -1;
            // An index past the end appends: 10 with three tabs becomes 3, and that real position
            // is returned.
            const std::size_t at = std::min(static_cast<std::size_t>(iw), t.items.size());
            t.items.insert(t.items.begin() + static_cast<std::ptrdiff_t>(at), *item);
            // Keeps the same tab selected: with cur 1, inserting at 0 or 1 makes it 2, while
            // inserting at 2 leaves it.
            if (t.cur >= static_cast<int>(at)) ++t.cur;
            // The first tab put into an empty control becomes the selected one, without a
            // notification.
            if (t.cur < 0) t.cur = 0;
            invalidate(w);
            return static_cast<LResult>(at);
        }
        case TCM_GETITEM:
            if (!valid(t, iw) || lp == 0) return 0;
            *reinterpret_cast<TabItem*>(lp) = t.items[wp];
            return 1;
        case TCM_SETITEM:
            if (!valid(t, iw) || lp == 0) return 0;
            // The whole item is replaced, text and data alike, so a caller changing one part must
            // supply the other as well.
            t.items[wp] = *reinterpret_cast<const TabItem*>(lp);
            invalidate(w);
            return 1;
        case TCM_DELETEITEM:
            if (!valid(t, iw)) return 0;
            t.items.erase(t.items.begin() + iw);
            if (t.cur >= static_cast<int>(t.items.size()) || t.cur == iw)
                t.cur = t.items.empty() ? -1 : 0;
            else if (t.cur > iw)
                --t.cur;
            invalidate(w);
            return 1;
        case TCM_DELETEALLITEMS:
            t.items.clear();
            t.cur = -1;
            invalidate(w);
            return 1;
        case TCM_GETCURSEL:
            return t.cur;
        case TCM_SETCURSEL: {
            // A bad index, -1 included, leaves the selection as it is, so this message cannot
            // clear it.
            if (!valid(t, iw)) return -1;
            const int old = t.cur;
            t.cur = static_cast<int>(iw);
            invalidate(w);
            return old;
        }
        case WM_LBUTTONDOWN: {
            const int i = hit(t, {point_x(lp), point_y(lp)});
            if (i >= 0) user_select(w, t, i);
            return 0;
        }
        case WM_GETDLGCODE:
            // Zero claims no keys for the control, so the dialog's own keyboard handling keeps
            // them.
            return 0;
        case WM_PAINT: {
            DrawContext* dc = begin_paint(w);
            dc->set_transparent(true);
            dc->set_text_color(sys_color(is_window_enabled(w) ? SysColor::WindowText : SysColor::GrayText));
            int x = 0;
            for (std::size_t i = 0; i < t.items.size(); ++i) {
                // The same width as in hit; if the two differed, clicks would land on a
                // neighbouring tab.
                const int wid = char_count(t.items[i].text) * kSystemFontWidth + kTabPadding;
                const Rect r{x, 0, x + wid, kTabHeight};
                dc->fill_rect(
                    r, sys_color(static_cast<int>(i) == t.cur ? SysColor::Window : SysColor::ButtonFace));
                dc->draw_text(t.items[i].text, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
                x += wid;
            }
            end_paint(w);
            return 0;
        }
        default:
            return def_window_proc(w, msg, wp, lp);
    }
}

}  // namespace

WndProc tab_control_proc() {
    return tab_wndproc;
}

// Takes the same path as a mouse click on the tab, notifications and refusal included. False when
// the window holds no tab data.
bool click_tab(Hwnd tab, int index) {
    TabData* t = control<TabData>(tab);
    return t != nullptr && user_select(tab, *t, index);
}

}  // namespace cvn::winui
