// The list wrapper window both list controls are built on.
#include "list_wrapper.hpp"

#include <algorithm>

#include "cvn/winui/dialog.hpp"
#include "cvn/winui/messages.hpp"

namespace cvn::listctl {

using namespace cvn::winui;

Marks load_marks(std::string_view plus_name, std::string_view minus_name) {
    return Marks{create_bitmap(plus_name, kMarkSize, kMarkSize),
                 create_bitmap(minus_name, kMarkSize, kMarkSize)};
}

// A class name that is already registered counts as success, so a repeated call leaves the
// existing class as it is.
bool register_control_class(std::string_view name, WndProc proc) {
    if (class_registered(name)) return true;
    // 4 extra bytes: window word 0 holds the instance record.
    return register_class({std::string(name), proc, CS_DBLCLKS | CS_GLOBALCLASS, 4});
}

bool create_list(ListHead& head, Hwnd control, const CreateStruct& cs, WndProc proc, WndProc& class_proc) {
    std::uint32_t style = static_cast<std::uint32_t>(get_window_long(control, GWL_STYLE));
    // WS_DLGFRAME is half of WS_CAPTION, so clearing it removes a title bar while WS_BORDER stays
    // on the control. The list box gets the same cleaned style without the border.
    style &= ~(WS_POPUP | WS_MINIMIZE | WS_MAXIMIZE | WS_DLGFRAME | WS_SYSMENU);
    set_window_long(control, GWL_STYLE, static_cast<std::intptr_t>(style));
    head.control = control;
    const std::uint32_t list_style =
        (style & ~WS_BORDER) | WS_CHILD | LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWFIXED | LBS_NOTIFY;
    // An owner-drawn list box sends WM_MEASUREITEM to its parent during this call, while head.list
    // is still null. The record must therefore be reachable from the control's window procedure
    // before create_list runs.
    const Hwnd list =
        create_window(kListBoxClass, "", list_style, -1, -1, cs.width, cs.height, control, kListId);
    if (list == nullptr) return false;
    head.list = list;
    const Rect lr = window_rect(list);
    // The control takes the size the list box really got. head.list is already set, so a WM_SIZE
    // arriving from this move can place the list box again.
    move_window(control, cs.x, cs.y, lr.width(), lr.height());
    head.subclass = proc;
    const WndProc previous = subclass_window(list, proc);
    if (previous != nullptr) class_proc = previous;  // the same for every list box
    // Control and list box both carry the scroll bar styles. The range 0 to 0 leaves the control's
    // own bar nothing to scroll, so the list box does the scrolling.
    if (style & WS_VSCROLL) {
        set_scroll_range(control, SB_VERT, 0, 0);
        set_scroll_pos(control, SB_VERT, 0);
    }
    if (style & WS_HSCROLL) {
        set_scroll_range(control, SB_HORZ, 0, 0);
        set_scroll_pos(control, SB_HORZ, 0);
    }
    return true;
}

bool common_message(ListHead& head, Hwnd control, std::uint32_t msg, WParam wp, LParam lp, LResult& result) {
    result = 0;
    switch (msg) {
        case WM_SIZE: {
            const Rect r = window_rect(control);
            if (head.list != nullptr) move_window(head.list, -1, -1, r.width(), r.height());
            return true;
        }
        case WM_SETFOCUS:
            if (head.list != nullptr) set_focus(head.list);
            return true;
        case WM_SETFONT:
            // The font is kept even before the list box exists, because WM_MEASUREITEM takes the
            // line height from it. The low word of lp is the redraw flag.
            head.font = static_cast<FontHandle>(wp);
            if (head.list != nullptr) post_message(head.list, WM_SETFONT, wp, lp);
            if (low_word(static_cast<std::uintptr_t>(lp)) != 0) invalidate(control);
            return true;
        case WM_MEASUREITEM: {
            auto* m = reinterpret_cast<MeasureItemStruct*>(lp);
            if (m == nullptr) return true;
            head.line_height = font_height(head.font);
            m->item_height = static_cast<std::uint32_t>(head.line_height);
            result = 1;
            return true;
        }
        default:
            return false;
    }
}

bool listed(std::span<const std::uint32_t> table, std::uint32_t msg) {
    return std::find(table.begin(), table.end(), msg) != table.end();
}

int line_at(const ListHead& head, int y) {
    const auto top = static_cast<int>(send_message(head.list, LB_GETTOPINDEX));
    return top + y / std::max(1, head.line_height);
}

int scroll_shift(Hwnd list) {
    int lo = 0, hi = 0;
    if (!get_scroll_range(list, SB_HORZ, &lo, &hi) || hi <= 0) return 0;
    const auto extent = static_cast<int>(send_message(list, LB_GETHORIZONTALEXTENT));
    // An extent of 400, a range maximum of 100 and position 25 give (400 / 100) * 25 = 100 pixels.
    return (extent / hi) * get_scroll_pos(list, SB_HORZ);
}

bool on_mark(const ListHead& head, int indent, Point p) {
    const int h = std::max(1, head.line_height);
    const int shift = scroll_shift(head.list);
    // Rounds y down to the top of its row: with height 16, y 40 gives 32, and the mark's box runs
    // from 32 to 48. The top line is not needed, since rows are counted from the list box's upper
    // edge.
    const int row = h * (p.y / h);
    const Rect mark{indent - shift, row, indent - shift + kMarkWidth, row + h};
    return mark.contains(p);
}

LResult press(ListHead& head, WndProc base, std::uint32_t msg, WParam wp, LParam lp, int line, bool on_mark,
              bool wait_cursor) {
    if (msg != WM_LBUTTONDBLCLK) {
        if (on_mark) return 0;
        return call_window_proc(base, head.list, msg, wp, lp);
    }
    // Stored before WM_COMMAND goes out, because the control's handler reads both fields to decide
    // what the double-click means.
    head.clicked = line;
    head.mark_hit = on_mark ? 1 : 0;
    if (on_mark) invalidate(head.list);  // the mark is drawn again
    if (line < 0 || line >= send_message(head.list, LB_GETCOUNT)) return 0;
    if (wait_cursor) begin_wait_cursor();
    // Sent rather than posted, so the handler has finished before the wait cursor is taken away.
    send_message(head.control, WM_COMMAND, make_wparam(kListId, LBN_DBLCLK),
                 reinterpret_cast<LParam>(head.list));
    if (wait_cursor) end_wait_cursor();
    return 0;
}

void draw_line(const ListHead& head, const DrawItemStruct& d, int text_start, BitmapHandle mark,
               std::string_view text) {
    DrawContext* dc = d.dc;
    if (dc == nullptr) return;
    const Rect text_box{d.rect.left + text_start, d.rect.top, d.rect.right, d.rect.bottom};
    if (d.item_action == ODA_FOCUS) {
        dc->draw_focus_rect(text_box);
        return;
    }
    // The font and both colours are put back at the end, because the device context belongs to the
    // caller.
    const FontHandle old_font = dc->select_font(head.font);
    const bool selected = (d.item_state & ODS_SELECTED) != 0;
    const Color back = selected ? sys_color(SysColor::Highlight) : rgb(255, 255, 255);
    const Color old_text =
        dc->set_text_color(selected ? rgb(255, 255, 255) : sys_color(SysColor::WindowText));
    const Color old_back = dc->set_back_color(back);
    dc->fill_rect(text_box, back);
    if (mark != 0) dc->draw_bitmap(mark, text_box.left - kMarkWidth, d.rect.top, kMarkSize, kMarkSize);
    // DT_NOPREFIX keeps an ampersand in a name from turning into an underline.
    dc->draw_text(text, text_box, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    dc->set_text_color(old_text);
    dc->set_back_color(old_back);
    dc->select_font(old_font);
}

// An estimate: the number of characters times one width per font, not a measurement of the drawn
// text.
int text_width(const ListHead& head, std::string_view text) {
    return char_count(text) * font_char_width(head.font);
}

void publish_widest(const ListHead& head) {
    send_message(head.list, LB_SETHORIZONTALEXTENT, static_cast<WParam>(head.widest));
}

void post_to_parent(Hwnd control, std::uint32_t msg, WParam wp, LParam lp) {
    // Without a parent the message is dropped.
    const Hwnd parent = get_parent(control);
    if (parent != nullptr) post_message(parent, msg, wp, lp);
}

}  // namespace cvn::listctl
