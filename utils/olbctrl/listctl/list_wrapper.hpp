// What the outline list and the member list controls share: the wrapper
// window that owns one owner-drawn list box (child 1), its creation,
// sizing, focus, font and item height, the expand and collapse marks, the
// mark's hit test under horizontal scrolling, and the drawing of a line.
// Built into both control libraries as an internal static library.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "cvn/winui/controls.hpp"
#include "cvn/winui/window.hpp"

namespace cvn::listctl {

using winui::Hwnd;
using winui::LParam;
using winui::LResult;
using winui::WParam;

inline constexpr int kListId = 1;                        // the list box's child identifier
inline constexpr int kMarkSize = 13;                     // the mark bitmaps are 13 by 13 pixels
inline constexpr int kMarkWidth = winui::kVScrollWidth;  // one vertical scroll bar width

// The head of both controls' instance records, in this order.
struct ListHead {
    winui::FontHandle font = 0;  // the font of WM_SETFONT; 0 the system font
    std::int32_t line_height = 0;
    std::int32_t clicked = 0;   // the line under the last mouse press
    std::int32_t mark_hit = 0;  // the last double-click fell on a mark
    winui::WndProc subclass = nullptr;
    Hwnd control = nullptr;
    Hwnd list = nullptr;
    std::int32_t widest = 0;  // widest line in pixels: the horizontal extent
};

// The two mark bitmaps of a library.
struct Marks {
    winui::BitmapHandle plus = 0;   // expand mark
    winui::BitmapHandle minus = 0;  // collapse mark
};
Marks load_marks(std::string_view plus_name, std::string_view minus_name);

// The class attributes both controls share.
bool register_control_class(std::string_view name, winui::WndProc proc);

// Creation steps of WM_CREATE after the instance record is in place: the
// control's style is cleaned, the list box created from it at (-1, -1),
// the control moved to its creation position and sized to the list box,
// the list box subclassed with `proc` (the class's own procedure goes to
// `class_proc`) and the control's own scroll bars emptied. False when the
// list box cannot be created.
bool create_list(ListHead& head, Hwnd control, const winui::CreateStruct& cs, winui::WndProc proc,
                 winui::WndProc& class_proc);

// WM_SIZE, WM_SETFOCUS, WM_SETFONT and WM_MEASUREITEM of the wrapper; true
// when `msg` was one of them (the answer is in `result`).
bool common_message(ListHead& head, Hwnd control, std::uint32_t msg, WParam wp, LParam lp, LResult& result);

// True when msg is in the table.
bool listed(std::span<const std::uint32_t> table, std::uint32_t msg);

// The line under a point of the list box: top line + y / line height.
int line_at(const ListHead& head, int y);

// How far the list box is scrolled right, as the mark test shifts by it:
// (horizontal extent / range maximum) x position, 0 without a range.
int scroll_shift(Hwnd list);

// True when the point (list box coordinates) falls on the mark of a line
// whose mark starts `indent` pixels from the line's left.
bool on_mark(const ListHead& head, int indent, winui::Point p);

// The list box's button-down or double-click, once the caller knows the
// line under it and whether it fell on a mark: a button-down on a mark is
// swallowed (the selection stays), any other goes to the list box's own
// procedure `base`; a double-click is never passed on: it records the line
// and the mark hit and, on an existing line, sends the control WM_COMMAND
// with LBN_DBLCLK from the list box (under the wait cursor when asked).
LResult press(ListHead& head, winui::WndProc base, std::uint32_t msg, WParam wp, LParam lp, int line,
              bool on_mark, bool wait_cursor);

// Draws one line: `text_start` pixels from the item's left, its colours by
// the selected state, the mark (0: none) one mark width left of the text,
// and the text. A focus-only action draws the focus rectangle only.
void draw_line(const ListHead& head, const winui::DrawItemStruct& d, int text_start, winui::BitmapHandle mark,
               std::string_view text);

// Width of text in the control's font.
int text_width(const ListHead& head, std::string_view text);

// Sets the list box's horizontal extent to the widest line.
void publish_widest(const ListHead& head);

// Posts to the control's parent.
void post_to_parent(Hwnd control, std::uint32_t msg, WParam wp, LParam lp);

}  // namespace cvn::listctl
