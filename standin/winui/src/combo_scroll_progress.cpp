// The combo box (simple, drop-down and drop-down list), the scroll bar
// control and the progress bar.
#include <algorithm>

#include "cvn/w32/profile.hpp"
#include "cvn/winui/controls.hpp"
#include "desktop.hpp"
#include "text_units.hpp"

namespace cvn::winui {
namespace {

// The style is read from the window on each call, not cached in the control's data, so a changed
// style bit counts from the next message on.
std::uint32_t style_of(Hwnd w) {
    return static_cast<std::uint32_t>(get_window_long(w, GWL_STYLE));
}
bool owner_drawn(Hwnd w) {
    return (style_of(w) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0;
}
// An owner-drawn combo box without CBS_HASSTRINGS keeps only item data.
bool keeps_strings(Hwnd w) {
    return !owner_drawn(w) || (style_of(w) & CBS_HASSTRINGS) != 0;
}

// The items, selection and edit text of one combo box. cur is -1 or an index into items. heights
// gets one entry per insertion under CBS_OWNERDRAWVARIABLE and otherwise stays empty, so readers
// compare an index with heights.size() and fall back to item_height.
struct ComboData final : ControlData {
    std::vector<std::pair<std::string, std::intptr_t>> items;
    std::vector<int> heights;  // per line (owner-drawn variable); else one height for all
    std::string text;          // the edit field (or the selected item of a drop-down list)
    // -1 means that no item is selected. The text can still be non-empty then, because typing or
    // WM_SETTEXT on an editable combo box detaches it from the list.
    int cur = -1;
    std::size_t limit = 30000;  // of the edit field, in bytes
    TypedChar typing;           // a character typed byte by byte
    bool dropped = false;
    bool extended_ui = false;  // the down arrow opens the closed list
    bool focused = false;
    int field_height = kSystemFontHeight + 4;
    int item_height = kSystemFontHeight;
    std::string describe(Hwnd w) const override {
        std::string s = "items=" + std::to_string(items.size()) + " sel=" + std::to_string(cur);
        if (owner_drawn(w)) s += " ownerdraw field=" + std::to_string(field_height);
        for (std::size_t i = 0; i < items.size(); ++i) {
            s += "\n    " + (keeps_strings(w) ? quote(items[i].first) : std::string("-"));
            if (owner_drawn(w)) {
                s += " data=" + std::to_string(items[i].second);
                s += " height=" + std::to_string(i < heights.size() ? heights[i] : item_height);
            }
        }
        return s;
    }
};

// Asks the parent for a line's height (item -1: the closed field).
int measure(Hwnd w, int item, std::intptr_t data, int fallback) {
    // The parent fills this local struct through the pointer in LParam, so the call must be a send
    // and not a post. The height starts as the fallback, so a parent that ignores the message
    // leaves it as it was. Results outside 1 to 255 are dropped: 0 or 300 gives the fallback.
    MeasureItemStruct m{ODT_COMBOBOX,
                        static_cast<std::uint32_t>(get_dlg_ctrl_id(w)),
                        item,
                        static_cast<std::uint32_t>(client_rect(w).width()),
                        static_cast<std::uint32_t>(fallback),
                        data};
    send_message(get_parent(w), WM_MEASUREITEM, static_cast<WParam>(get_dlg_ctrl_id(w)),
                 reinterpret_cast<LParam>(&m));
    return m.item_height > 0 && m.item_height < 256 ? static_cast<int>(m.item_height) : fallback;
}

// The owner draws the closed field and, when the list is dropped down,
// every line of it below the field.
void paint_owner_drawn(Hwnd w, ComboData& c, DrawContext* dc) {
    const Rect r = client_rect(w);
    const auto id = static_cast<std::uint32_t>(get_dlg_ctrl_id(w));
    const bool enabled = is_window_enabled(w);
    // Sends one WM_DRAWITEM. Item -1, an empty closed field, must not index items and carries data
    // 0. The disabled state is added here, so it applies to the field and the lines alike.
    auto draw = [&](int item, std::uint32_t state, const Rect& box) {
        const std::intptr_t data = item >= 0 ? c.items[static_cast<std::size_t>(item)].second : 0;
        DrawItemStruct d{ODT_COMBOBOX, id,  item, ODA_DRAWENTIRE, state | (enabled ? 0u : ODS_DISABLED), w,
                         dc,           box, data};
        send_message(get_parent(w), WM_DRAWITEM, static_cast<WParam>(id), reinterpret_cast<LParam>(&d));
    };
    draw(c.cur, c.focused ? ODS_SELECTED | ODS_FOCUS : 0u,
         {r.left, r.top, r.right - kVScrollWidth, r.top + c.field_height});
    if (!c.dropped) return;
    // Lines are stacked by adding up their heights, since each may differ. With a top of 0, a
    // field of 20 and lines of 16 and 24, the boxes run from 20 to 36 and from 36 to 60.
    int y = r.top + c.field_height;
    for (std::size_t i = 0; i < c.items.size(); ++i) {
        const int h = i < c.heights.size() ? c.heights[i] : c.item_height;
        draw(static_cast<int>(i), static_cast<int>(i) == c.cur ? ODS_SELECTED : 0u,
             {r.left, y, r.right, y + h});
        y += h;
    }
}
// The kind is a number within the mask, not a set of flags: CBS_DROPDOWNLIST is 3, which shares
// bits with CBS_SIMPLE (1) and CBS_DROPDOWN (2). A plain bit test would match those as well.
bool droplist(Hwnd w) {
    return (style_of(w) & CBS_KINDMASK) == CBS_DROPDOWNLIST;
}
bool valid(const ComboData& c, std::intptr_t i) {
    return i >= 0 && i < static_cast<std::intptr_t>(c.items.size());
}

// Changes cur and text together so that the field shows the selected item. The index must be valid
// or negative; a negative one empties the text. Repainting and telling the parent are left to the
// caller.
void select(ComboData& c, int i) {
    c.cur = i;
    c.text = i >= 0 ? c.items[static_cast<std::size_t>(i)].first : std::string();
}

// Handles the combo box's messages on the ComboData attached at WM_CREATE. Measuring and notifying
// run the parent's code in the middle of a message, so state is updated before the parent is told,
// and the data pointer is checked again after measuring where it is still needed.
LResult combo_wndproc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    ComboData* cp = control<ComboData>(w);
    if (msg == WM_CREATE) {
        auto data = std::make_unique<ComboData>();
        // Ownership moves to the window on the next line; this raw pointer is kept to fill in the
        // measured heights and to recognise the data afterwards.
        ComboData* made = data.get();
        set_control(w, std::move(data));
        if (owner_drawn(w)) {
            // The closed field is measured once; a fixed list's lines once for all.
            const int field = measure(w, -1, 0, made->field_height);
            // With fixed lines, item 0 stands for all of them. With variable lines the -1 leaves
            // item_height at its default, and each line is measured when it is inserted.
            const int line = (style_of(w) & CBS_OWNERDRAWFIXED) ? measure(w, 0, 0, made->item_height) : -1;
            // The parent's handler has run inside measure and may have destroyed the control. The
            // pointer is written through only if the window still holds the same data.
            if (control<ComboData>(w) == made) {
                made->field_height = field;
                if (line > 0) made->item_height = line;
            }
        }
        return 0;
    }
    // A message that arrives before WM_CREATE has attached the data goes to the default handler.
    if (cp == nullptr) return def_window_proc(w, msg, wp, lp);
    ComboData& c = *cp;
    // The signed view of WParam lets -1 arrive as an index, which several messages give a meaning
    // of its own.
    const auto iw = static_cast<std::intptr_t>(wp);
    switch (msg) {
        case CB_ADDSTRING:
        case CB_INSERTSTRING: {
            const bool strings = keeps_strings(w);
            // Without strings, LParam is the item's data and not a pointer, so it must not be read
            // as text. A null string is stored as empty text.
            const std::string text = strings && lp ? reinterpret_cast<const char*>(lp) : "";
            std::size_t pos = c.items.size();
            // Sorting applies to CB_ADDSTRING alone; CB_INSERTSTRING puts the line where it is
            // told, or at the end for a negative index. The scan stops at the first item greater
            // than the new text, ignoring case for A to Z only. Equal texts go after those already
            // there: adding "Beta" to "Alfa", "beta" gives position 2.
            if (msg == CB_ADDSTRING && strings && (style_of(w) & CBS_SORT)) {
                pos = 0;
                while (pos < c.items.size()) {
                    const std::string& t = c.items[pos].first;
                    std::string a = t, b = text;
                    for (auto* s : {&a, &b})
                        for (char& ch : *s)
                            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
                    if (b < a) break;
                    ++pos;
                }
            } else if (msg == CB_INSERTSTRING && iw >= 0) {
                // An index equal to the count is allowed and appends; anything beyond it is
                // refused before the list changes.
                if (iw > static_cast<std::intptr_t>(c.items.size())) return CB_ERR;
                pos = static_cast<std::size_t>(iw);
            }
            c.items.insert(c.items.begin() + static_cast<std::ptrdiff_t>(pos), {text, strings ? 0 : lp});
            // Keeps the selection on the same item when a line goes in at or above it: with cur at
            // 2, an insertion at 1 moves cur to 3.
            if (c.cur >= static_cast<int>(pos)) ++c.cur;
            if (style_of(w) & CBS_OWNERDRAWVARIABLE) {
                // Each line is measured as it comes, with its data (or its text).
                c.heights.insert(c.heights.begin() + static_cast<std::ptrdiff_t>(pos), c.item_height);
                // The new line already has its slot in heights, so items and heights match while
                // the parent's handler runs. That handler may delete lines or destroy the control,
                // hence the checks on the data pointer and on pos before the result is stored.
                const int h = measure(w, static_cast<int>(pos), lp, c.item_height);
                ComboData* now = control<ComboData>(w);
                if (now == &c && pos < c.heights.size()) c.heights[pos] = h;
            }
            invalidate(w);
            return static_cast<LResult>(pos);
        }
        case CB_DELETESTRING:
            if (!valid(c, iw)) return CB_ERR;
            c.items.erase(c.items.begin() + iw);
            if (iw < static_cast<std::intptr_t>(c.heights.size())) c.heights.erase(c.heights.begin() + iw);
            // Deleting the selected item clears the selection and the text. Deleting one above it
            // shifts the index down: with cur at 3, deleting item 1 leaves cur at 2 on the same
            // item.
            if (c.cur == iw)
                select(c, -1);
            else if (c.cur > iw)
                --c.cur;
            invalidate(w);
            return static_cast<LResult>(c.items.size());
        case CB_RESETCONTENT:
            c.items.clear();
            c.heights.clear();
            select(c, -1);
            invalidate(w);
            return 0;
        case CB_GETCOUNT:
            return static_cast<LResult>(c.items.size());
        case CB_GETCURSEL:
            return c.cur;
        case CB_SETCURSEL:
            // An index of -1 is the usual way to clear the selection, and it returns CB_ERR
            // although the clearing was done. Any other invalid index clears it too.
            if (!valid(c, iw)) {
                select(c, -1);
                invalidate(w);
                return CB_ERR;
            }
            select(c, static_cast<int>(iw));
            invalidate(w);
            return iw;
        case CB_GETLBTEXT: {
            if (!valid(c, iw) || lp == 0) return CB_ERR;
            // Without strings the caller receives the item's data, so its buffer must have room
            // for an intptr_t.
            if (!keeps_strings(w)) {
                *reinterpret_cast<std::intptr_t*>(lp) = c.items[wp].second;
                return sizeof(std::intptr_t);
            }
            // The caller's buffer holds CB_GETLBTEXTLEN + 1 bytes.
            const std::string& t = c.items[wp].first;
            char* buf = reinterpret_cast<char*>(lp);
            t.copy(buf, t.size());
            buf[t.size()] = '\0';
            return static_cast<LResult>(t.size());
        }
        case CB_GETLBTEXTLEN:
            return valid(c, iw) ? static_cast<LResult>(c.items[wp].first.size()) : CB_ERR;
        case CB_GETITEMDATA:
            return valid(c, iw) ? c.items[wp].second : CB_ERR;
        case CB_SETITEMDATA:
            if (!valid(c, iw)) return CB_ERR;
            c.items[wp].second = lp;
            return 0;
        case CB_FINDSTRING:
        case CB_FINDSTRINGEXACT:
        case CB_SELECTSTRING: {
            const std::string_view want = lp ? reinterpret_cast<const char*>(lp) : "";
            const int n = static_cast<int>(c.items.size());
            // The search begins after the given item and wraps round, testing that item last. With
            // three items and a start of 1 the order is 2, 0, 1. A start of -1, or one out of
            // range, gives 0, 1, 2. An empty list skips the loop, so the remainder is never taken
            // by zero.
            const int start = (iw < -1 || iw >= n) ? -1 : static_cast<int>(iw);
            for (int k = 1; k <= n; ++k) {
                const int i = (start + k) % n;
                const std::string& t = c.items[static_cast<std::size_t>(i)].first;
                const bool hit =
                    msg == CB_FINDSTRINGEXACT
                        ? w32::same_name(t, want)
                        : t.size() >= want.size() && w32::same_name(t.substr(0, want.size()), want);
                if (!hit) continue;
                if (msg == CB_SELECTSTRING) {
                    select(c, i);
                    invalidate(w);
                }
                return i;
            }
            return CB_ERR;
        }
        case CB_LIMITTEXT:
            // Zero restores the default limit. Text already longer than a new limit is not cut;
            // the limit is consulted when a character is typed.
            c.limit = wp == 0 ? 30000 : static_cast<std::size_t>(wp);
            return 1;
        case CB_SHOWDROPDOWN:
            // The parent hears of a change only, so showing a list that is already open sends
            // nothing. The flag is set before the notification, so a handler asking
            // CB_GETDROPPEDSTATE gets the new state.
            if (c.dropped != (wp != 0)) {
                c.dropped = wp != 0;
                invalidate(w);
                notify_parent(w, c.dropped ? CBN_DROPDOWN : CBN_CLOSEUP);
            }
            return 1;
        case CB_GETDROPPEDSTATE:
            return c.dropped ? 1 : 0;
        case CB_SETEXTENDEDUI:
            c.extended_ui = wp != 0;
            return 0;
        case CB_GETEXTENDEDUI:
            return c.extended_ui ? 1 : 0;
        case WM_KEYDOWN:
            if (c.extended_ui && !c.dropped && static_cast<int>(wp) == VK_DOWN) {
                c.dropped = true;
                invalidate(w);
                notify_parent(w, CBN_DROPDOWN);
                return 0;
            }
            return def_window_proc(w, msg, wp, lp);
        case CB_GETITEMHEIGHT:
            if (iw == -1) return c.field_height;
            if (!valid(c, iw)) return CB_ERR;
            return iw < static_cast<std::intptr_t>(c.heights.size()) ? c.heights[wp] : c.item_height;
        case CB_SETITEMHEIGHT: {
            // The same range of 1 to 255 that measure accepts from the parent.
            if (lp <= 0 || lp >= 256) return CB_ERR;
            const int h = static_cast<int>(lp);
            // Index -1 sets the closed field. An index with its own entry in heights changes that
            // line alone. Otherwise the shared height changes for all lines that have no entry;
            // while heights is empty, the index is not checked against the items.
            if (iw == -1)
                c.field_height = h;
            else if (iw < static_cast<std::intptr_t>(c.heights.size()) && iw >= 0)
                c.heights[wp] = h;
            else if (valid(c, iw) || c.heights.empty())
                c.item_height = h;
            else
                return CB_ERR;
            invalidate(w);
            return 0;
        }
        case WM_SETTEXT: {
            if (droplist(w)) {
                // A drop-down list shows only its items: the text selects one.
                const std::string_view want = lp ? reinterpret_cast<const char*>(lp) : "";
                // The first matching item wins. If none matches, the present selection stays and
                // CB_ERR is returned.
                for (std::size_t i = 0; i < c.items.size(); ++i)
                    if (w32::same_name(c.items[i].first, want)) {
                        select(c, static_cast<int>(i));
                        return 1;
                    }
                return CB_ERR;
            }
            // The limit is on what the user types, as in an edit: a
            // program's text goes in whole.
            c.text = lp ? reinterpret_cast<const char*>(lp) : "";
            // The text now stands on its own, even if it equals an item, so no item counts as
            // selected.
            c.cur = -1;
            invalidate(w);
            return 1;
        }
        case WM_GETTEXTLENGTH:
            return static_cast<LResult>(c.text.size());
        case WM_GETTEXT: {
            char* buf = reinterpret_cast<char*>(lp);
            if (buf == nullptr || wp == 0) return 0;
            // WParam counts the terminator: a size of 5 copies at most 4 bytes. The test for zero
            // above keeps wp - 1 from wrapping round.
            const std::size_t n = std::min<std::size_t>(c.text.size(), wp - 1);
            c.text.copy(buf, n);
            buf[n] = '\0';
            return static_cast<LResult>(n);
        }
        case WM_CHAR: {
            if (droplist(w)) return 0;
            const char ch = static_cast<char>(wp);
            std::string typed;
            if (ch == '\b') {
                // A character may take several bytes, so backspace cuts at the offset from
                // prev_char and not simply one byte back.
                c.text.resize(prev_char(c.text, c.text.size()));
            } else if (static_cast<unsigned char>(ch) >= 0x20) {
                if (!c.typing.add(ch, typed)) return 0;  // the rest of the character is still to come
                // The room left is computed so that it cannot go below zero, since WM_SETTEXT may
                // have stored more than the limit. With a limit of 10 and 8 bytes present, a
                // three-byte character is refused whole; with 15 bytes present the room is 0.
                if (typed.size() > c.limit - std::min(c.limit, c.text.size())) return 0;
                c.text += typed;
            } else {
                return 0;
            }
            c.cur = -1;
            invalidate(w);
            // Both notifications follow the change, so a parent that reads the text in its handler
            // gets the new one.
            notify_parent(w, CBN_EDITUPDATE);
            notify_parent(w, CBN_EDITCHANGE);
            return 0;
        }
        case WM_LBUTTONDOWN:
            set_focus(w);
            return 0;
        case WM_SETFOCUS:
            c.focused = true;
            invalidate(w);
            notify_parent(w, CBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            c.focused = false;
            invalidate(w);
            notify_parent(w, CBN_KILLFOCUS);
            return 0;
        case WM_PAINT: {
            DrawContext* dc = begin_paint(w);
            if (owner_drawn(w)) {
                // The parent draws through the context from begin_paint, so end_paint has to wait
                // until all WM_DRAWITEM messages have returned.
                paint_owner_drawn(w, c, dc);
                end_paint(w);
                return 0;
            }
            const Rect r = client_rect(w);
            dc->fill_rect(r, sys_color(SysColor::Window));
            dc->set_text_color(sys_color(is_window_enabled(w) ? SysColor::WindowText : SysColor::GrayText));
            dc->set_transparent(true);
            dc->draw_text(c.text, {r.left + 2, r.top, r.right - kVScrollWidth, r.top + kSystemFontHeight + 4},
                          DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            end_paint(w);
            return 0;
        }
        default:
            return def_window_proc(w, msg, wp, lp);
    }
}

// Holds no values of its own: range and position live with the window under SB_CTL, and describe
// reads them from there. The type exists so that the control can be described like the others.
struct ScrollData final : ControlData {
    std::string describe(Hwnd w) const override {
        int lo = 0, hi = 0;
        get_scroll_range(w, SB_CTL, &lo, &hi);
        return "range=" + std::to_string(lo) + ".." + std::to_string(hi) +
               " pos=" + std::to_string(get_scroll_pos(w, SB_CTL));
    }
};

LResult scrollbar_wndproc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    switch (msg) {
        case WM_CREATE:
            set_control(w, std::make_unique<ScrollData>());
            return 0;
        case SBM_SETPOS: {
            // The cast through intptr_t keeps negative positions. LParam is the redraw flag, and
            // the reply is the previous position.
            const int old = set_scroll_pos(w, SB_CTL, static_cast<int>(static_cast<std::intptr_t>(wp)));
            if (lp) invalidate(w);
            return old;
        }
        case SBM_GETPOS:
            return get_scroll_pos(w, SB_CTL);
        case SBM_SETRANGE:
            return set_scroll_range(w, SB_CTL, static_cast<int>(static_cast<std::intptr_t>(wp)),
                                    static_cast<int>(lp))
                       ? 1
                       : 0;
        case SBM_GETRANGE:
            return get_scroll_range(w, SB_CTL, reinterpret_cast<int*>(wp), reinterpret_cast<int*>(lp)) ? 1
                                                                                                       : 0;
        default:
            return def_window_proc(w, msg, wp, lp);
    }
}

// min is at most max, because PBM_SETRANGE refuses a reversed pair; std::clamp relies on that
// order.
struct ProgressData final : ControlData {
    int min = 0, max = 100, pos = 0, step = 10;
    std::string describe(Hwnd) const override {
        return "range=" + std::to_string(min) + ".." + std::to_string(max) + " pos=" + std::to_string(pos);
    }
};

// Cases that move the position break out of the switch to share the repaint and the reply with the
// old position. The other cases return their own result directly.
LResult progress_wndproc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_CREATE) {
        set_control(w, std::make_unique<ProgressData>());
        return 0;
    }
    ProgressData* p = control<ProgressData>(w);
    if (p == nullptr) return def_window_proc(w, msg, wp, lp);
    const int old = p->pos;
    switch (msg) {
        case PBM_SETRANGE: {
            // Both the reply and the new range pack the minimum in the low word and the maximum in
            // the high word, so each limit has 16 bits. The old pair must be taken before it is
            // overwritten. A position outside the new range is pulled to its nearer end.
            const LResult before = make_lparam(p->min, p->max);
            const int lo = static_cast<int>(low_word(static_cast<std::uintptr_t>(lp)));
            const int hi = static_cast<int>(high_word(static_cast<std::uintptr_t>(lp)));
            if (lo > hi) return 0;
            p->min = lo;
            p->max = hi;
            p->pos = std::clamp(p->pos, lo, hi);
            invalidate(w);
            return before;
        }
        case PBM_SETPOS:
            p->pos = std::clamp(static_cast<int>(static_cast<std::intptr_t>(wp)), p->min, p->max);
            break;
        case PBM_DELTAPOS:
            p->pos = std::clamp(p->pos + static_cast<int>(static_cast<std::intptr_t>(wp)), p->min, p->max);
            break;
        case PBM_SETSTEP: {
            const int before = p->step;
            p->step = static_cast<int>(static_cast<std::intptr_t>(wp));
            return before;
        }
        case PBM_STEPIT:
            // Stepping past the end wraps to the start, as a progress bar does.
            p->pos += p->step;
            // The overshoot is carried over to the start: in a range of 0 to 100, position 95 with
            // step 10 reaches 105 and becomes 5. A negative step does not wrap; it stops at the
            // minimum.
            if (p->pos > p->max) p->pos = p->min + (p->pos - p->max);
            if (p->pos < p->min) p->pos = p->min;
            break;
        case PBM_GETPOS:
            return p->pos;
        case WM_PAINT: {
            DrawContext* dc = begin_paint(w);
            const Rect r = client_rect(w);
            dc->fill_rect(r, sys_color(SysColor::ButtonFace));
            // At least 1, so that a range with equal ends does not divide by zero. The
            // multiplication comes before the division to keep precision: 50 in a range of 0 to
            // 200 on a width of 300 fills 75 pixels.
            const int span = std::max(1, p->max - p->min);
            dc->fill_rect({r.left, r.top, r.left + r.width() * (p->pos - p->min) / span, r.bottom},
                          sys_color(SysColor::Highlight));
            end_paint(w);
            return 0;
        }
        default:
            return def_window_proc(w, msg, wp, lp);
    }
    invalidate(w);
    return old;
}

}  // namespace

WndProc combobox_proc() {
    return combo_wndproc;
}
WndProc scrollbar_proc() {
    return scrollbar_wndproc;
}
WndProc progress_proc() {
    return progress_wndproc;
}

// Acts as the user's pick: a disabled combo box refuses it, and the parent is notified, which
// CB_SETCURSEL does not do. Selection and text change first, so the parent's handlers read the new
// item.
bool pick_combo_item(Hwnd combo, int index) {
    ComboData* c = control<ComboData>(combo);
    if (c == nullptr || !valid(*c, index) || !is_window_enabled(combo)) return false;
    select(*c, index);
    invalidate(combo);
    notify_parent(combo, CBN_SELCHANGE);
    notify_parent(combo, CBN_SELENDOK);
    if (c->dropped) {
        // Cleared before the notification, so the parent sees a closed list when CBN_CLOSEUP
        // arrives.
        c->dropped = false;
        notify_parent(combo, CBN_CLOSEUP);
    }
    return true;
}

}  // namespace cvn::winui
