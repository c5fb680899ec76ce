// Window services beyond windows and messages: a window's menu bar (menu
// handles with items, command ids, check marks and submenus), the
// foreground window, the double-click time, cursors as handles with a hot
// spot and one-bit masks, and a record of invalidations that tests read.
// All state is reset by reset().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/winui/base.hpp"
#include "cvn/winui/dialog.hpp"

namespace cvn::winui {

// ---- menus ----
struct MenuTag;
using Hmenu = MenuTag*;  // an opaque number, never an address

// A new empty menu (a bar or a popup).
CVNWINUI_EXPORT Hmenu create_menu();
// Destroys a menu and its submenus; a window showing it shows none.
CVNWINUI_EXPORT bool destroy_menu(Hmenu m);
CVNWINUI_EXPORT bool is_menu(Hmenu m);
// Inserts an item before position pos (0-based; past the end appends).
// An item with a submenu gets a new submenu handle holding those items; an
// item with empty text and id 0 is a separator.
CVNWINUI_EXPORT bool insert_menu_item(Hmenu m, int pos, const MenuItem& item);
CVNWINUI_EXPORT bool append_menu_item(Hmenu m, const MenuItem& item);
CVNWINUI_EXPORT bool remove_menu_item(Hmenu m, int pos);  // destroys its submenu
CVNWINUI_EXPORT bool clear_menu(Hmenu m);
CVNWINUI_EXPORT int menu_item_count(Hmenu m);        // -1 for a bad handle
CVNWINUI_EXPORT Hmenu sub_menu(Hmenu m, int pos);    // null when the item has none
CVNWINUI_EXPORT int menu_item_id(Hmenu m, int pos);  // -1 for a submenu entry or a bad position
CVNWINUI_EXPORT std::string menu_item_text(Hmenu m, int pos);
CVNWINUI_EXPORT bool check_menu_item(Hmenu m, int pos, bool checked);
CVNWINUI_EXPORT bool menu_item_checked(Hmenu m, int pos);
// The menu as item records (submenus filled in), for dumps and comparisons.
CVNWINUI_EXPORT std::vector<MenuItem> menu_items(Hmenu m);
// A window's menu bar; set_menu with null takes it away. The window does
// not own the menu.
CVNWINUI_EXPORT bool set_menu(Hwnd w, Hmenu m);
CVNWINUI_EXPORT Hmenu get_menu(Hwnd w);

// ---- foreground window and double-click time ----
CVNWINUI_EXPORT Hwnd get_foreground_window();
CVNWINUI_EXPORT bool set_foreground_window(Hwnd w);  // a top-level window; also made active
CVNWINUI_EXPORT std::uint32_t double_click_time();   // 500 ms until set
CVNWINUI_EXPORT void set_double_click_time(std::uint32_t ms);

// ---- cursors ----
struct CursorTag;
using Hcursor = CursorTag*;

// A monochrome cursor: hot spot, size, and the AND and XOR masks of one
// bit a pixel, rows of (width + 31) / 32 * 4 bytes, top row first.
struct CursorShape {
    Point hot;
    int width = 32;
    int height = 32;
    std::vector<std::uint8_t> and_mask;
    std::vector<std::uint8_t> xor_mask;
};

// Registers a shape that load_cursor finds by module and name (module ""
// holds the system cursors "ARROW", "SIZEWE" (the horizontal sizing
// arrows), "SIZENS" (the vertical ones), "WAIT" and "APPSTARTING" (the arrow
// with a small hourglass), which are always there).
CVNWINUI_EXPORT void register_cursor(std::string_view module, std::string_view name,
                                     const CursorShape& shape);
// A shared handle for a registered shape (the same handle each time;
// destroying it is a no-op); null when there is none.
CVNWINUI_EXPORT Hcursor load_cursor(std::string_view module, std::string_view name);
CVNWINUI_EXPORT Hcursor create_cursor(const CursorShape& shape);  // owned by the caller
CVNWINUI_EXPORT Hcursor copy_cursor(Hcursor c);                   // a new owned handle
CVNWINUI_EXPORT bool destroy_cursor(Hcursor c);
// Makes c the cursor shown and answers the one before.
CVNWINUI_EXPORT Hcursor set_cursor(Hcursor c);
CVNWINUI_EXPORT Hcursor get_cursor();
CVNWINUI_EXPORT bool cursor_shape(Hcursor c, CursorShape& out);
// The cursor's mask bitmap as its bits are read: the AND mask, then the
// XOR mask. Empty for a bad handle.
CVNWINUI_EXPORT std::vector<std::uint8_t> cursor_mask_bits(Hcursor c);
CVNWINUI_EXPORT std::size_t live_cursors();  // created or copied, not destroyed

// ---- the pointer: mouse capture and cursor confinement ----
// Screen coordinates of a point in w's client area and back (a child's
// client area starts at its rectangle within its parent's).
CVNWINUI_EXPORT Point client_to_screen(Hwnd w, Point p);
CVNWINUI_EXPORT Point screen_to_client(Hwnd w, Point p);

// While a window has captured the mouse, the mouse moves and button
// releases taken from the queue go to it, their points turned into its
// client coordinates, whichever window they were made over. Answers the
// window that had the capture before (null: none; a bad handle changes
// nothing and answers null).
CVNWINUI_EXPORT Hwnd set_capture(Hwnd w);
CVNWINUI_EXPORT bool release_capture();  // false when nothing had it
CVNWINUI_EXPORT Hwnd get_capture();      // null when none (or it was destroyed)

// Confines the cursor to a screen rectangle (right and bottom exclusive):
// every injected mouse position taken from the queue is clamped into it.
// Null frees the cursor. An empty rectangle is refused.
CVNWINUI_EXPORT bool clip_cursor(const Rect* screen);
// The confinement in force, if any.
CVNWINUI_EXPORT bool get_clip_cursor(Rect* out);

// ---- the caret ----
// One caret for the whole system, as a thread has one: a window creates it
// (hidden), shows and hides it, and destroys it. Hides are counted per
// caret: it shows only when every hide has been matched by a show. Edits
// make theirs when they get the focus and destroy it when they lose it.

// Makes w's caret (destroying any other), hidden once. False for a window
// that does not exist.
CVNWINUI_EXPORT bool create_caret(Hwnd w);
// Destroys the caret; false when there is none.
CVNWINUI_EXPORT bool destroy_caret();
// Hides or shows the caret of w (null: whichever window has it); false when
// w does not have it, or (show) when it is shown already.
CVNWINUI_EXPORT bool hide_caret(Hwnd w);
CVNWINUI_EXPORT bool show_caret(Hwnd w);
// The window that has the caret (null: none), and whether it is shown.
CVNWINUI_EXPORT Hwnd caret_window();
CVNWINUI_EXPORT bool caret_visible();

// ---- invalidations ----
struct Invalidation {
    Hwnd window = nullptr;
    bool erase = false;
};
// Marks the window for painting and records the request.
CVNWINUI_EXPORT bool invalidate_rect(Hwnd w, bool erase);
CVNWINUI_EXPORT std::vector<Invalidation> invalidations();
CVNWINUI_EXPORT void clear_invalidations();

}  // namespace cvn::winui
