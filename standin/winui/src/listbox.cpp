// The list box: items with text and item data, single, multiple and
// extended selection, caret and top index, owner-drawn items, mouse and
// keyboard selection and the parent notifications.
#include <algorithm>
#include <map>

#include "cvn/w32/profile.hpp"
#include "cvn/winui/controls.hpp"
#include "desktop.hpp"

namespace cvn::winui {
namespace {

// One line of the list. On insertion either text or data is filled, depending on has_strings;
// LB_SETITEMDATA can set data later on any line.
struct Item {
    std::string text;
    std::intptr_t data = 0;
    bool selected = false;
};

// State of one list box, handed over to its window in WM_CREATE. The selected flags in items
// decide what is painted and reported; cur mirrors them for single selection. The line indices use
// -1 for none and have to be shifted whenever a line is inserted or removed, or they would point
// to another item.
struct ListData final : ControlData {
    std::vector<Item> items;
    int cur = -1;     // single selection: the selected line
    int caret = -1;   // the line with the focus rectangle
    int anchor = -1;  // extended selection: where a Shift range starts
    // Index of the first line shown. Mouse positions and item rectangles are all computed relative
    // to it.
    int top = 0;
    int item_height = kSystemFontHeight;
    // Width in pixels that the lines need; paint uses the client width where that is larger, so 0
    // simply means no extra width.
    int h_extent = 0;
    int column_width = 0;
    std::vector<int> tab_stops;
    bool focused = false;
    // While false, changed marks nothing for painting.
    bool redraw = true;
    // Owner-drawn lists: per line drawn at the last paint, the texts and
    // bitmap names its owner drew, so that a dump shows what the user saw.
    std::map<int, std::string> drawn;

    std::string describe(Hwnd) const override {
        std::string s = "items=" + std::to_string(items.size()) + " sel=[";
        bool first = true;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!items[i].selected) continue;
            if (!first) s += ",";
            s += std::to_string(i);
            first = false;
        }
        s += "] caret=" + std::to_string(caret) + " top=" + std::to_string(top);
        for (std::size_t i = 0; i < items.size(); ++i) {
            s += "\n    " + quote(items[i].text);
            // Only lines covered by the last paint have an entry, hence the lookup with find
            // instead of an index.
            if (auto d = drawn.find(static_cast<int>(i)); d != drawn.end() && !d->second.empty())
                s += " drawn:" + d->second;
        }
        return s;
    }
};

// Reads the style on each call and keeps no copy in ListData, so there is no second value to hold
// in step with the window.
std::uint32_t style_of(Hwnd w) {
    return static_cast<std::uint32_t>(get_window_long(w, GWL_STYLE));
}
bool multi(Hwnd w) {
    return style_of(w) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL);
}
bool owner_draw(Hwnd w) {
    return style_of(w) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE);
}
// Owner-drawn lists without LBS_HASSTRINGS keep the lParam as item data, not text.
bool has_strings(Hwnd w) {
    return !owner_draw(w) || (style_of(w) & LBS_HASSTRINGS);
}

int count(const ListData& l) {
    return static_cast<int>(l.items.size());
}
// Takes the full pointer-sized value, so that a message parameter can be tested before it is
// narrowed to int. A large value is refused here instead of being cut down to an index that looks
// right.
bool valid(const ListData& l, std::intptr_t i) {
    return i >= 0 && i < count(l);
}

// Counts whole lines only, and at least one even in a window lower than a line. A client height of
// 50 with lines of 16 gives 3; paint adds one more for the partly visible line.
int visible_lines(Hwnd w, const ListData& l) {
    return std::max(1, client_rect(w).height() / std::max(1, l.item_height));
}

// Without LBS_NOTIFY the parent hears nothing. Callers make this their last step, so a parent that
// queries the list from its handler finds the new state.
void notify(Hwnd w, std::uint32_t code) {
    if (style_of(w) & LBS_NOTIFY) notify_parent(w, code);
}

// Each change to what is shown ends here. During a bulk fill with redraw switched off nothing is
// invalidated, and WM_SETREDRAW does it once when redraw comes back on.
void changed(Hwnd w, ListData& l) {
    if (l.redraw) invalidate(w);
}

// Clears all flags before setting one, so at most one line stays selected and cur agrees with it.
// Passing -1 removes the selection but leaves the caret where it was. The index is not checked, so
// callers pass -1 or a valid line.
void set_single(ListData& l, int i) {
    for (Item& it : l.items) it.selected = false;
    l.cur = i;
    if (i >= 0) {
        l.items[static_cast<std::size_t>(i)].selected = true;
        l.caret = i;
    }
}

void ensure_visible(Hwnd w, ListData& l, int i) {
    if (i < 0) return;
    const int lines = visible_lines(w, l);
    if (i < l.top)
        l.top = i;
    else if (i >= l.top + lines)
        l.top = i - lines + 1;
}

// Sort order of LBS_SORT lists. Only ASCII letters are folded, and when one text begins with the
// other the shorter goes first, so "ab" stands before "ABC". Texts that differ only in case count
// as equal.
bool text_less(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned, because char may be signed and bytes from 0x80 up would then sort before the
        // letters.
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// The length is tested first, so a text shorter than the prefix is refused and never compared.
bool prefix_match(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && w32::same_name(text.substr(0, prefix.size()), prefix);
}

// Lets the owner release what the item data refers to. It has to run while the line is still in
// the list, because data is read from it. The parent's handler runs inside this call and may
// change the list, which is why callers check the index again around it.
void send_delete_item(Hwnd w, const ListData& l, int i) {
    if (!owner_draw(w)) return;
    DeleteItemStruct d{ODT_LISTBOX, static_cast<std::uint32_t>(get_dlg_ctrl_id(w)), i, w,
                       l.items[static_cast<std::size_t>(i)].data};
    send_message(get_parent(w), WM_DELETEITEM, static_cast<WParam>(get_dlg_ctrl_id(w)),
                 reinterpret_cast<LParam>(&d));
}

// Adds one line and returns its index. A negative position appends, and a position equal to the
// count does the same; anything beyond gives LB_ERR. Sorting applies only to lists with strings,
// since plain item data has no order here.
LResult insert(Hwnd w, ListData& l, std::intptr_t at, LParam lp, bool sorted) {
    Item it;
    if (has_strings(w))
        it.text = lp ? reinterpret_cast<const char*>(lp) : "";
    else
        it.data = lp;
    std::size_t pos;
    if (sorted && has_strings(w)) {
        // upper_bound goes past texts that compare equal, so equal lines keep the order in which
        // they were added. The search relies on the existing lines being in text_less order.
        pos = static_cast<std::size_t>(
            std::upper_bound(l.items.begin(), l.items.end(), it,
                             [](const Item& a, const Item& b) { return text_less(a.text, b.text); }) -
            l.items.begin());
    } else if (at < 0) {
        pos = l.items.size();
    } else if (at > count(l)) {
        return LB_ERR;
    } else {
        pos = static_cast<std::size_t>(at);
    }
    l.items.insert(l.items.begin() + static_cast<std::ptrdiff_t>(pos), std::move(it));
    const int p = static_cast<int>(pos);
    // Indices at or behind the new line move along with their item: with cur 2, an insertion at 2
    // makes it 3. An index of -1 is below any position and stays.
    if (l.cur >= p) ++l.cur;
    if (l.caret >= p) ++l.caret;
    if (l.anchor >= p) ++l.anchor;
    changed(w, l);
    return p;
}

// A line was chosen with the mouse or the keyboard, with modifier keys.
void user_select(Hwnd w, ListData& l, int i, bool ctrl, bool shift) {
    // A click below the last line arrives here with an index past the end; it changes nothing and
    // sends no notification.
    if (!valid(l, i)) return;
    const std::uint32_t style = style_of(w);
    // Tested before LBS_MULTIPLESEL, so a list with both styles behaves as an extended one.
    if (style & LBS_EXTENDEDSEL) {
        // The anchor stays put in a Shift selection, so the next one starts from the same line:
        // with anchor 2, Shift on 5 selects 2 to 5, and Shift on 1 then selects 1 to 2. Ctrl
        // together with Shift keeps the lines already selected. Without a valid anchor, Shift has
        // no effect and one of the branches below runs.
        if (shift && valid(l, l.anchor)) {
            if (!ctrl)
                for (Item& it : l.items) it.selected = false;
            const int lo = std::min(l.anchor, i), hi = std::max(l.anchor, i);
            for (int k = lo; k <= hi; ++k) l.items[static_cast<std::size_t>(k)].selected = true;
        } else if (ctrl) {
            l.items[static_cast<std::size_t>(i)].selected = !l.items[static_cast<std::size_t>(i)].selected;
            l.anchor = i;
        } else {
            for (Item& it : l.items) it.selected = false;
            l.items[static_cast<std::size_t>(i)].selected = true;
            l.anchor = i;
        }
        l.caret = i;
    } else if (style & LBS_MULTIPLESEL) {
        // Each choice toggles its line and leaves the others alone; the modifier keys play no part
        // in this style.
        l.items[static_cast<std::size_t>(i)].selected = !l.items[static_cast<std::size_t>(i)].selected;
        l.caret = i;
    } else {
        set_single(l, i);
    }
    ensure_visible(w, l, i);
    changed(w, l);
    // Sent even when the same line is chosen again. The LB_ messages that change the selection do
    // not come through here and so do not notify.
    notify(w, LBN_SELCHANGE);
}

// What an owner drew for one line: its texts quoted and its bitmaps by
// name, in drawing order, each after a blank.
std::string drawn_by_owner(const std::vector<DrawOp>& ops, std::size_t first) {
    // Operations before first belong to lines drawn earlier in the same paint. Other kinds, such
    // as fills, leave no trace in the result.
    std::string out;
    for (std::size_t k = first; k < ops.size(); ++k) {
        if (ops[k].kind == DrawOp::Text)
            out += " " + quote(ops[k].text);
        else if (ops[k].kind == DrawOp::Bitmap)
            out += " <" + ops[k].text + ">";
    }
    return out;
}

// The horizontal scroll position a WM_HSCROLL request asks for.
int scroll_target(Hwnd w, std::uint32_t request, int pos_arg) {
    // Line steps are one character wide and page steps one client width. The result is not clamped
    // here, so a line step left from position 0 is negative. Requests without a case keep the
    // current position.
    int lo = 0, hi = 0;
    get_scroll_range(w, SB_HORZ, &lo, &hi);
    const int pos = get_scroll_pos(w, SB_HORZ);
    switch (request) {
        case SB_LINELEFT:
            return pos - kSystemFontWidth;
        case SB_LINERIGHT:
            return pos + kSystemFontWidth;
        case SB_PAGELEFT:
            return pos - std::max(1, client_rect(w).width());
        case SB_PAGERIGHT:
            return pos + std::max(1, client_rect(w).width());
        case SB_THUMBPOSITION:
            return pos_arg;
        case SB_LEFT:
            return lo;
        case SB_RIGHT:
            return hi;
        default:
            return pos;
    }
}

// Rebuilds the whole picture from top downwards. Ordinary lists are drawn here; for owner-drawn
// ones the parent gets one WM_DRAWITEM per line and draws into the same context.
void paint(Hwnd w, ListData& l) {
    DrawContext* dc = begin_paint(w);
    const Rect r = client_rect(w);
    const bool enabled = is_window_enabled(w);
    // One line more than fits, for the one cut off at the lower edge.
    const int lines = visible_lines(w, l) + 1;
    const Hwnd parent = get_parent(w);
    // Scrolled right by dx pixels: every line starts dx to the left.
    const int dx = (style_of(w) & WS_HSCROLL) ? get_scroll_pos(w, SB_HORZ) : 0;
    // Lines span the wider of client area and extent, moved left with the scrolling. A client
    // width of 100, an extent of 300 and dx 50 give lines from -50 to 250.
    const int right = std::max(r.right, l.h_extent) - dx;
    l.drawn.clear();
    // The background of an owner-drawn list is left to its owner.
    if (!owner_draw(w)) dc->fill_rect(r, sys_color(SysColor::Window));
    for (int i = l.top; i < count(l) && i < l.top + lines; ++i) {
        const Item& it = l.items[static_cast<std::size_t>(i)];
        const int y = (i - l.top) * l.item_height;
        const Rect ir{-dx, y, right, y + l.item_height};
        std::uint32_t state = 0;
        if (it.selected) state |= ODS_SELECTED;
        if (l.focused && l.caret == i) state |= ODS_FOCUS;
        if (!enabled) state |= ODS_DISABLED;
        if (owner_draw(w)) {
            DrawItemStruct d{ODT_LISTBOX, static_cast<std::uint32_t>(get_dlg_ctrl_id(w)),
                             i,           ODA_DRAWENTIRE,
                             state,       w,
                             dc,          ir,
                             it.data};
            // The owner's drawing is appended to the window's display list, so what lies behind
            // this old length afterwards was drawn for this line.
            const std::size_t first = find(w)->display.size();
            send_message(parent, WM_DRAWITEM, static_cast<WParam>(get_dlg_ctrl_id(w)),
                         reinterpret_cast<LParam>(&d));
            if (Window* win = find(w); win != nullptr && control<ListData>(w) == &l)
                l.drawn[i] = drawn_by_owner(win->display, first);
            continue;
        }
        if (it.selected) dc->fill_rect(ir, sys_color(SysColor::Highlight));
        // The disabled state wins over the selection: a selected line in a disabled list keeps its
        // highlight bar but has gray text.
        dc->set_text_color(sys_color(!enabled      ? SysColor::GrayText
                                     : it.selected ? SysColor::HighlightText
                                                   : SysColor::WindowText));
        // Keeps the highlight bar visible behind the letters.
        dc->set_transparent(true);
        // DT_NOPREFIX shows an ampersand in the text as it is. The small left margin scrolls along
        // with dx.
        dc->draw_text(it.text, {2 - dx, y, right, y + l.item_height}, DT_SINGLELINE | DT_NOPREFIX);
        if (state & ODS_FOCUS) dc->draw_focus_rect(ir);
    }
    // An empty list has no line to carry the focus, so the owner gets one request with item -1 and
    // can show the focus in the place of the first line.
    if (owner_draw(w) && count(l) == 0 && l.focused) {
        DrawItemStruct d{ODT_LISTBOX,
                         static_cast<std::uint32_t>(get_dlg_ctrl_id(w)),
                         -1,
                         ODA_FOCUS,
                         ODS_FOCUS,
                         w,
                         dc,
                         {0, 0, r.right, l.item_height},
                         0};
        send_message(parent, WM_DRAWITEM, static_cast<WParam>(get_dlg_ctrl_id(w)),
                     reinterpret_cast<LParam>(&d));
    }
    end_paint(w);
}

// WM_CREATE builds the state that all other cases use; a message that finds no ListData goes to
// the default procedure. Handlers that send to the parent can be re-entered from its reply.
LResult listbox_wndproc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    ListData* lptr = control<ListData>(w);
    if (lptr == nullptr && msg != WM_CREATE) return def_window_proc(w, msg, wp, lp);
    switch (msg) {
        case WM_CREATE: {
            auto data = std::make_unique<ListData>();
            // Kept because data gives up the object in the next line, and the pointer is needed
            // later to recognize the same state.
            ListData* l = data.get();
            set_control(w, std::move(data));
            if (style_of(w) & LBS_OWNERDRAWFIXED) {
                // The owner answers by changing the structure in place. It can live on the stack
                // because send_message returns only after the parent's procedure has run.
                MeasureItemStruct m{ODT_LISTBOX,
                                    static_cast<std::uint32_t>(get_dlg_ctrl_id(w)),
                                    0,
                                    static_cast<std::uint32_t>(client_rect(w).width()),
                                    static_cast<std::uint32_t>(kSystemFontHeight),
                                    0};
                send_message(get_parent(w), WM_MEASUREITEM, static_cast<WParam>(get_dlg_ctrl_id(w)),
                             reinterpret_cast<LParam>(&m));
                // The parent's code has run in between, so the window must still hold the same
                // state before l is used. Heights outside 1 to 255 are ignored and the system font
                // height stays.
                if (control<ListData>(w) == l && m.item_height > 0 && m.item_height < 256)
                    l->item_height = static_cast<int>(m.item_height);
            }
            return 0;
        }
        default:
            break;
    }
    ListData& l = *lptr;
    // The signed view of wp makes an index of -1 come out negative, as valid, insert and the
    // searches expect.
    const auto iw = static_cast<std::intptr_t>(wp);
    switch (msg) {
        case LB_ADDSTRING:
            // Position -1 appends, unless LBS_SORT lets insert find the place by text.
            return insert(w, l, -1, lp, style_of(w) & LBS_SORT);
        case LB_INSERTSTRING:
            // Takes the given position even in a list with LBS_SORT.
            return insert(w, l, iw, lp, false);
        case LB_DELETESTRING: {
            if (!valid(l, iw)) return LB_ERR;
            const int i = static_cast<int>(iw);
            send_delete_item(w, l, i);
            if (!valid(l, iw)) return LB_ERR;  // the owner changed the list meanwhile
            l.items.erase(l.items.begin() + i);
            for (int* p : {&l.cur, &l.caret, &l.anchor}) {
                if (*p == i)
                    *p = -1;
                else if (*p > i)
                    --*p;
            }
            // Removing the last line may leave top past the end; in an empty list it becomes 0.
            l.top = std::clamp(l.top, 0, std::max(0, count(l) - 1));
            changed(w, l);
            return count(l);
        }
        case LB_RESETCONTENT:
            // Goes from the end and tests each index again, since the owner's handler may shorten
            // the list meanwhile.
            for (int i = count(l) - 1; i >= 0; --i)
                if (valid(l, i)) send_delete_item(w, l, i);
            l.items.clear();
            l.cur = l.caret = l.anchor = -1;
            l.top = 0;
            changed(w, l);
            return 0;
        case LB_GETCOUNT:
            return count(l);
        case LB_GETTEXT: {
            // This test is what makes indexing with the unsigned wp correct below.
            if (!valid(l, iw) || lp == 0) return LB_ERR;
            const Item& it = l.items[wp];
            // Without strings the caller's buffer receives the item data itself, in the size that
            // LB_GETTEXTLEN reports for such a list.
            if (!has_strings(w)) {
                *reinterpret_cast<std::intptr_t*>(lp) = it.data;
                return sizeof(std::intptr_t);
            }
            // The caller's buffer holds LB_GETTEXTLEN + 1 bytes, as the interface requires.
            char* buf = reinterpret_cast<char*>(lp);
            // copy writes no terminator, so it is added in the next line.
            it.text.copy(buf, it.text.size());
            buf[it.text.size()] = '\0';
            return static_cast<LResult>(it.text.size());
        }
        case LB_GETTEXTLEN:
            if (!valid(l, iw)) return LB_ERR;
            return has_strings(w) ? static_cast<LResult>(l.items[wp].text.size()) : sizeof(std::intptr_t);
        case LB_GETITEMDATA:
            // A stored value equal to LB_ERR looks the same to the caller as a bad index.
            return valid(l, iw) ? l.items[wp].data : LB_ERR;
        case LB_SETITEMDATA:
            if (!valid(l, iw)) return LB_ERR;
            l.items[wp].data = lp;
            return 0;
        case LB_SETCURSEL:
            if (multi(w)) return LB_ERR;
            // Any invalid index clears the selection, but only -1 counts as asking for that and
            // reports success.
            if (!valid(l, iw)) {
                set_single(l, -1);
                changed(w, l);
                return iw == -1 ? 0 : LB_ERR;
            }
            set_single(l, static_cast<int>(iw));
            ensure_visible(w, l, static_cast<int>(iw));
            changed(w, l);
            return iw;
        case LB_GETCURSEL:
            // With several lines possibly selected, the caret line stands in for the current one.
            if (multi(w)) return l.caret;
            return l.cur;
        case LB_SETSEL: {
            if (!multi(w)) return LB_ERR;
            // Here lp holds the line and wp the new state; -1 means all lines and, unlike a single
            // line, leaves the caret alone.
            if (lp == -1) {
                for (Item& it : l.items) it.selected = wp != 0;
            } else {
                if (!valid(l, lp)) return LB_ERR;
                l.items[static_cast<std::size_t>(lp)].selected = wp != 0;
                l.caret = static_cast<int>(lp);
            }
            changed(w, l);
            return 0;
        }
        case LB_GETSEL:
            return valid(l, iw) ? (l.items[wp].selected ? 1 : 0) : LB_ERR;
        case LB_GETSELCOUNT:
            if (!multi(w)) return LB_ERR;
            return std::count_if(l.items.begin(), l.items.end(), [](const Item& it) { return it.selected; });
        case LB_GETSELITEMS: {
            if (!multi(w) || lp == 0) return LB_ERR;
            auto* out = reinterpret_cast<std::int32_t*>(lp);
            std::size_t n = 0;
            for (std::size_t i = 0; i < l.items.size() && n < wp; ++i)
                if (l.items[i].selected) out[n++] = static_cast<std::int32_t>(i);
            return static_cast<LResult>(n);
        }
        case LB_SELITEMRANGE: {
            if (!multi(w)) return LB_ERR;
            // Both ends travel as 16-bit halves of lp and are included in the range. A range
            // reaching past the end stops at the last line, and one with first above last changes
            // nothing.
            const int first = static_cast<int>(low_word(static_cast<std::uintptr_t>(lp)));
            const int last = static_cast<int>(high_word(static_cast<std::uintptr_t>(lp)));
            for (int i = std::max(0, first); i <= last && i < count(l); ++i)
                l.items[static_cast<std::size_t>(i)].selected = wp != 0;
            changed(w, l);
            return 0;
        }
        case LB_FINDSTRING:
        case LB_FINDSTRINGEXACT:
        case LB_SELECTSTRING: {
            const int n = count(l);
            if (n == 0) return LB_ERR;
            const int start = (iw < -1 || iw >= n) ? -1 : static_cast<int>(iw);
            for (int k = 1; k <= n; ++k) {
                const int i = (start + k) % n;
                const Item& it = l.items[static_cast<std::size_t>(i)];
                bool hit;
                // Lines without text are found by comparing lp with their item data.
                if (!has_strings(w))
                    hit = it.data == lp;
                else {
                    const std::string_view want = lp ? reinterpret_cast<const char*>(lp) : "";
                    hit = msg == LB_FINDSTRINGEXACT ? w32::same_name(it.text, want)
                                                    : prefix_match(it.text, want);
                }
                if (!hit) continue;
                if (msg == LB_SELECTSTRING) {
                    if (multi(w)) return LB_ERR;
                    set_single(l, i);
                    ensure_visible(w, l, i);
                    changed(w, l);
                }
                return i;
            }
            return LB_ERR;
        }
        case LB_DIR:
            return LB_ERR;  // no file listing in this stand-in
        case LB_GETTOPINDEX:
            return l.top;
        case LB_SETTOPINDEX:
            // 0 is accepted for an empty list too, as that is the value top has there.
            if (iw < 0 || (iw >= count(l) && iw != 0)) return LB_ERR;
            l.top = static_cast<int>(iw);
            changed(w, l);
            return 0;
        case LB_SETCARETINDEX:
            if (!valid(l, iw)) return LB_ERR;
            l.caret = static_cast<int>(iw);
            // A nonzero lp moves the caret without scrolling to it.
            if (lp == 0) ensure_visible(w, l, l.caret);
            changed(w, l);
            return 0;
        case LB_GETCARETINDEX:
            return l.caret;
        case LB_SETITEMHEIGHT:
            // The new height comes in lp and applies to the whole list, with the same range of 1
            // to 255 as the owner's answer in WM_CREATE.
            if (lp <= 0 || lp > 255) return LB_ERR;
            l.item_height = static_cast<int>(lp);
            changed(w, l);
            return 0;
        case LB_GETITEMHEIGHT:
            return l.item_height;
        case LB_GETITEMRECT: {
            // Index 0 of an empty list is allowed and gives the place where a first line would go.
            // Lines above top get a negative y.
            if (lp == 0 || (!valid(l, iw) && !(iw == 0 && count(l) == 0))) return LB_ERR;
            const int y = (static_cast<int>(iw) - l.top) * l.item_height;
            *reinterpret_cast<Rect*>(lp) = Rect{0, y, client_rect(w).width(), y + l.item_height};
            return 1;
        }
        case LB_ITEMFROMPOINT: {
            const int i = l.top + point_y(lp) / std::max(1, l.item_height);
            // Division rounds toward zero, so a point slightly above the window would count as
            // line top; the sign is therefore tested separately. The flag goes into the high word
            // of the result.
            const bool outside = !valid(l, i) || point_y(lp) < 0;
            return static_cast<LResult>(
                make_wparam(static_cast<std::uint32_t>(std::clamp(i, 0, 0xFFFF)), outside));
        }
        case LB_SETHORIZONTALEXTENT:
            // Clamped before the cast, so that a huge value does not turn into a negative width.
            l.h_extent =
                static_cast<int>(std::max<std::intptr_t>(0, std::min<std::intptr_t>(iw, 0x7FFF'FFFF)));
            // With a horizontal bar the range is 0..extent, in pixels.
            if (style_of(w) & WS_HSCROLL) {
                set_scroll_range(w, SB_HORZ, 0, l.h_extent);
                changed(w, l);
            }
            return 0;
        case WM_HSCROLL:
            if (!(style_of(w) & WS_HSCROLL)) return 0;
            // The low word is the request and the high word the thumb position, which only
            // SB_THUMBPOSITION uses.
            set_scroll_pos(w, SB_HORZ, scroll_target(w, low_word(wp), static_cast<int>(high_word(wp))));
            changed(w, l);
            return 0;
        case LB_GETHORIZONTALEXTENT:
            return l.h_extent;
        case LB_SETCOLUMNWIDTH:
            l.column_width = static_cast<int>(iw);
            return 0;
        case LB_SETTABSTOPS: {
            if (!(style_of(w) & LBS_USETABSTOPS)) return 0;
            l.tab_stops.clear();
            const auto* stops = reinterpret_cast<const std::int32_t*>(lp);
            // A null array leaves the stops cleared, and no more than 64 are taken.
            for (std::size_t i = 0; stops && i < wp && i < 64; ++i) l.tab_stops.push_back(stops[i]);
            return 1;
        }
        case WM_SETREDRAW:
            l.redraw = wp != 0;
            if (l.redraw) invalidate(w);
            return 0;
        case WM_LBUTTONDOWN: {
            // Focus is requested before the line is chosen, so the list asks for it even when the
            // click hits no line.
            set_focus(w);
            const int i = l.top + point_y(lp) / std::max(1, l.item_height);
            user_select(w, l, i, wp & MK_CONTROL, wp & MK_SHIFT);
            return 0;
        }
        case WM_LBUTTONDBLCLK: {
            const int i = l.top + point_y(lp) / std::max(1, l.item_height);
            // The selection is not touched here; a double click beside the lines is not reported.
            if (valid(l, i)) notify(w, LBN_DBLCLK);
            return 0;
        }
        case WM_KEYDOWN: {
            // A negative key state means that the key is down.
            const bool ctrl = get_key_state(VK_CONTROL) < 0, shift = get_key_state(VK_SHIFT) < 0;
            const int from = l.caret < 0 ? 0 : l.caret;
            int to = -1;
            switch (static_cast<int>(wp)) {
                case VK_UP:
                    to = std::max(0, from - 1);
                    break;
                case VK_DOWN:
                    to = std::min(count(l) - 1, l.caret < 0 ? 0 : from + 1);
                    break;
                case VK_HOME:
                    to = 0;
                    break;
                case VK_END:
                    to = count(l) - 1;
                    break;
                case VK_SPACE:
                    // Toggles the caret line by acting as a Ctrl choice. A single selection list
                    // ignores the key.
                    if (style_of(w) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL))
                        user_select(w, l, from, true, false);
                    return 0;
                default:
                    return 0;
            }
            if (!valid(l, to)) return 0;
            // In this style the arrow keys move only the caret, and Space selects. In the other
            // styles the selection follows the caret.
            if (style_of(w) & LBS_MULTIPLESEL) {
                l.caret = to;
                ensure_visible(w, l, to);
                changed(w, l);
            } else {
                user_select(w, l, to, ctrl, shift);
            }
            return 0;
        }
        case WM_SETFOCUS:
            // The focus rectangle depends on this flag, so gaining and losing the focus both
            // repaint.
            l.focused = true;
            changed(w, l);
            notify(w, LBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            l.focused = false;
            changed(w, l);
            notify(w, LBN_KILLFOCUS);
            return 0;
        case WM_PAINT:
            paint(w, l);
            return 0;
        case WM_DESTROY:
            // The owner hears of each remaining line before the items go, in the same order as for
            // LB_RESETCONTENT.
            for (int i = count(l) - 1; i >= 0; --i)
                if (valid(l, i)) send_delete_item(w, l, i);
            l.items.clear();
            return 0;
        default:
            return def_window_proc(w, msg, wp, lp);
    }
}

}  // namespace

// One procedure serves all list boxes, because everything that differs is in the ListData of each
// window.
WndProc listbox_proc() {
    return listbox_wndproc;
}

namespace {

bool click_line(Hwnd list, int index, bool twice) {
    ListData* l = control<ListData>(list);
    if (l == nullptr || !valid(*l, index)) return false;
    ensure_visible(list, *l, index);
    const Point p{4, (index - l->top) * l->item_height + l->item_height / 2};
    if (twice)
        double_click(list, p);
    else
        click(list, p);
    return true;
}

}  // namespace

bool click_list_item(Hwnd list, int index) {
    return click_line(list, index, false);
}
bool double_click_list_item(Hwnd list, int index) {
    return click_line(list, index, true);
}

}  // namespace cvn::winui
