// The host's windows: the "XLMAIN" main window whose menu bar mirrors bar
// 1 (WM_COMMAND with an item's id runs its macro), one sheet window per
// open sheet of the version's class, the sheet window's mouse handling and
// cursors, and the mouse driving of tests through winui's message loop.
#include "cvn/winui/messages.hpp"
#include "host_impl.hpp"

namespace cvn::excel {

namespace w = cvn::winui;

namespace {

constexpr const char* kMainClass = "XLMAIN";

// The cell cursor: a 32 x 32 cross whose mask rows 28 and 30 hold the
// 32-bit words 126 and 24, which is how the add-in recognises Excel's cell
// cursor; the arrow's rows there are blank.
w::CursorShape cell_cursor_shape() {
    w::CursorShape s;
    s.hot = {15, 15};
    // 32 rows of 4 bytes make 128. An AND bit of 1 with an XOR bit of 0 leaves the screen as it
    // is, so the shape starts fully transparent.
    s.and_mask.assign(128, 0xFF);
    s.xor_mask.assign(128, 0x00);
    for (int row = 8; row < 24; ++row) {
        // Clearing the low half of byte 1 and the high half of byte 2 makes pixels 12 to 19 black
        // in rows 8 to 23.
        s.and_mask[static_cast<std::size_t>(row * 4 + 1)] = 0xF0;  // the cross's upright
        s.and_mask[static_cast<std::size_t>(row * 4 + 2)] = 0x0F;
    }
    // Stores a word low byte first, so 126 becomes the bytes 126, 0, 0, 0.
    auto word = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s.and_mask[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // Row 28 starts at byte 28 * 4 = 112 and row 30 at 120. Both lie below the upright, so neither
    // drawing step overwrites the other.
    word(112, 126);
    word(120, 24);
    return s;
}

// Where a point falls in a sheet window. Row and col count from 0 and mean something only when
// cell is true.
struct Hit {
    bool cell = false;
    int row = 0;
    int col = 0;
};

// Turns a client point into a cell. The headers, the tab strip and anything at or past the right
// edge are no cell. The grid starts at row 0, column 0 with fixed cell sizes, so whole division
// suffices: a point two and a half cell widths past the row header is in column 2.
Hit hit_test(w::Hwnd wnd, w::Point p) {
    const w::Rect r = w::client_rect(wnd);
    Hit h;
    if (p.x < kRowHeaderWidth || p.y < kColumnHeaderHeight || p.y >= r.bottom - kTabStripHeight ||
        p.x >= r.right) {
        return h;
    }
    h.cell = true;
    h.col = (p.x - kRowHeaderWidth) / kCellWidth;
    h.row = (p.y - kColumnHeaderHeight) / kCellHeight;
    return h;
}

// The name as a user sees it, with rows counted from 1: row 0, column 0 is A1.
std::string cell_name(const Hit& h) {
    return column_letters(h.col) + std::to_string(h.row + 1);
}

// Finds the sheet by searching the window table backwards, from handle to id. It is null when the
// window is not in the table or its id no longer belongs to a sheet.
Sheet* sheet_of(Host::Impl& host, w::Hwnd wnd) {
    for (const auto& [id, hw] : host.sheet_windows) {
        if (hw == wnd) return host.sheet_by_id(id);
    }
    return nullptr;
}

w::LResult sheet_proc(w::Hwnd wnd, std::uint32_t msg, w::WParam wp, w::LParam lp) {
    Host::Impl* host = live_host();
    // Messages can arrive while no host is live; they then get default handling, as there is no
    // state to update.
    if (host == nullptr) return w::def_window_proc(wnd, msg, wp, lp);
    const w::Point p{w::point_x(lp), w::point_y(lp)};
    switch (msg) {
        case w::WM_MOUSEMOVE: {
            // Over cells the cell cursor, elsewhere the arrow.
            const Hit h = hit_test(wnd, p);
            w::set_cursor(h.cell ? host->cell_cursor : w::load_cursor("", "ARROW"));
            return 0;
        }
        case w::WM_SETCURSOR:
            // Reports the message as handled, so default processing does not replace the cursor
            // chosen on the mouse move.
            return 1;
        case w::WM_LBUTTONDOWN: {
            const Hit h = hit_test(wnd, p);
            Sheet* s = sheet_of(*host, wnd);
            if (!h.cell || s == nullptr) return 0;
            // Selection and active cell are changed together, so the active cell lies inside the
            // selection.
            s->selection = {Area{h.row, h.row, h.col, h.col}};
            s->active_row = h.row;
            s->active_col = h.col;
            host->window_events.push_back("select " + cell_name(h));
            return 0;
        }
        case w::WM_LBUTTONDBLCLK: {
            const Hit h = hit_test(wnd, p);
            if (h.cell) host->window_events.push_back("edit " + cell_name(h));
            return 0;
        }
        case w::WM_RBUTTONDOWN: {
            const Hit h = hit_test(wnd, p);
            // A right press is recorded even outside the cells, then without a cell name. It
            // leaves the selection alone, so the release can still compare with the cell that was
            // active before.
            host->window_events.push_back(h.cell ? "context " + cell_name(h) : "context");
            return 0;
        }
        case w::WM_RBUTTONUP: {
            // The right button released on a cell puts the cell cursor
            // there: where a right drag is dropped.
            const Hit h = hit_test(wnd, p);
            Sheet* s = sheet_of(*host, wnd);
            if (!h.cell || s == nullptr) return 0;
            // Releasing on the cell that is already active is not a drop: neither the selection
            // nor the event list changes.
            if (s->active_row == h.row && s->active_col == h.col) return 0;
            s->selection = {Area{h.row, h.row, h.col, h.col}};
            s->active_row = h.row;
            s->active_col = h.col;
            host->window_events.push_back("drop " + cell_name(h));
            return 0;
        }
        default:
            return w::def_window_proc(wnd, msg, wp, lp);
    }
}

// Runs the macro of a chosen menu item. Bars are searched in order and the first item with the id
// wins. The event is recorded before the macro runs, and also for an item without one; an unknown
// id does nothing.
w::LResult main_proc(w::Hwnd wnd, std::uint32_t msg, w::WParam wp, w::LParam lp) {
    Host::Impl* host = live_host();
    if (host == nullptr || msg != w::WM_COMMAND) return w::def_window_proc(wnd, msg, wp, lp);
    const int id = static_cast<int>(w::low_word(wp));
    for (const MenuBar& b : host->bars) {
        for (const MenuData& m : b.menus) {
            for (const MenuItemData& it : m.items) {
                if (it.id != id) continue;
                host->window_events.push_back("command " + std::to_string(id));
                if (!it.info.macro.empty()) {
                    // The macro may change the menus, so its name is copied before the call, and
                    // the return below leaves the loops without touching their iterators again.
                    const std::string macro = it.info.macro;
                    host->call_by_name(macro, {}, Context::Command);
                }
                return 0;
            }
        }
    }
    return 0;
}

}  // namespace

std::string Host::Impl::sheet_class() const {
    const int v = major_version();
    // The same three versions get the smaller sheet in row_limit, so a change to the set belongs
    // in both places.
    return (v == 4 || v == 5 || v == 7) ? "EXCEL9" : "EXCEL7";
}

// The order matters: classes must exist before windows of them are created, and both sync calls
// return at once while the menu bar or main window is null.
void Host::Impl::start_windows() {
    w::register_class(w::ClassInfo{kMainClass, &main_proc, 0, 0});
    // Both sheet classes are registered whatever the version, so sync_windows can switch between
    // them later. CS_DBLCLKS is what makes Windows send double-click messages to a class.
    w::register_class(w::ClassInfo{"EXCEL9", &sheet_proc, w::CS_DBLCLKS, 0});
    w::register_class(w::ClassInfo{"EXCEL7", &sheet_proc, w::CS_DBLCLKS, 0});
    xlmain = w::create_window(kMainClass, "Spreadsheet", w::WS_VISIBLE, 0, 0, 1100, 700, nullptr, 0);
    main_window = reinterpret_cast<std::uintptr_t>(xlmain);
    menu_bar = w::create_menu();
    w::set_menu(xlmain, menu_bar);
    cell_cursor = w::create_cursor(cell_cursor_shape());
    sync_menu_bar();
    sync_windows();
}

// Undoes start_windows. Handles are tested and then set to null, so a second call skips what is
// already gone. Classes go last, because a class cannot be unregistered while windows of it exist.
void Host::Impl::stop_windows() {
    if (xlmain != nullptr) w::destroy_window(xlmain);
    xlmain = nullptr;
    sheet_windows.clear();
    if (menu_bar != nullptr) w::destroy_menu(menu_bar);
    menu_bar = nullptr;
    if (cell_cursor != nullptr) {
        // The cursor is taken out of use before it is destroyed, so the current cursor is not left
        // as a dead handle.
        if (w::get_cursor() == cell_cursor) w::set_cursor(nullptr);
        w::destroy_cursor(cell_cursor);
    }
    cell_cursor = nullptr;
    for (const char* c : {kMainClass, "EXCEL9", "EXCEL7"}) w::unregister_class(c);
}

// Rebuilds the whole menu from bar 1 instead of patching it, so it has to be called again after a
// change to that bar. Without a bar 1 the menu stays empty.
void Host::Impl::sync_menu_bar() {
    if (menu_bar == nullptr) return;
    const MenuBar* b = bar(1);
    w::clear_menu(menu_bar);
    if (b == nullptr) return;
    for (const MenuData& m : b->menus) {
        w::MenuItem title;
        title.text = m.text;
        for (const MenuItemData& it : m.items) {
            w::MenuItem item;
            if (it.info.text != "-") {  // "-" is a separator: no text, no id
                item.text = it.info.text;
                item.id = it.id;
                item.checked = it.info.checked;
            }
            title.submenu.push_back(std::move(item));
        }
        w::append_menu_item(menu_bar, title);
    }
}

// Brings the windows in line with the open sheets. A window of the right class is kept, so its
// handle stays the same; otherwise a new one is created.
void Host::Impl::sync_windows() {
    if (xlmain == nullptr) return;
    const std::string cls = sheet_class();
    std::map<std::int32_t, w::Hwnd> keep;
    for (const auto& b : books) {
        for (const auto& s : b->sheets) {
            const auto it = sheet_windows.find(s->id);
            if (it != sheet_windows.end() && w::is_window(it->second) &&
                iequal(w::class_name(it->second), cls)) {
                keep[s->id] = it->second;
                // Moving a kept window out of the old table leaves there only the windows that the
                // loop at the end must destroy.
                sheet_windows.erase(it);
                continue;
            }
            const int width = kRowHeaderWidth + kSheetColumnsShown * kCellWidth;
            const int height = kColumnHeaderHeight + kSheetRowsShown * kCellHeight + kTabStripHeight;
            keep[s->id] = w::create_window(cls, full_name(s.get()), w::WS_CHILD | w::WS_VISIBLE, 0, 0, width,
                                           height, xlmain, static_cast<int>(s->id));
        }
    }
    for (const auto& [id, hw] : sheet_windows) w::destroy_window(hw);  // sheets gone or of another class
    sheet_windows = std::move(keep);
}

// ---- the driving interface ----
w::Hwnd Host::main_window() const {
    return impl_->xlmain;
}

// An empty name means the active sheet. The result is null when there is no such sheet or it has
// no window yet.
w::Hwnd Host::sheet_window(std::string_view sheet) const {
    const Sheet* s = sheet.empty() ? impl_->active_sheet() : impl_->sheet_by_name(sheet);
    if (s == nullptr) return nullptr;
    const auto it = impl_->sheet_windows.find(s->id);
    return it == impl_->sheet_windows.end() ? nullptr : it->second;
}

// The centre of the address's first cell, in client coordinates, which hit_test maps back to the
// same cell. For a range only the top left cell counts; an address that does not parse gives the
// point 0, 0.
w::Point Host::cell_point(std::string_view address) const {
    const auto a = parse_area(address);
    if (!a) return {};
    return w::Point{kRowHeaderWidth + a->first_col * kCellWidth + kCellWidth / 2,
                    kColumnHeaderHeight + a->first_row * kCellHeight + kCellHeight / 2};
}

// Plays a gesture on the sheet window through the message loop, so it reaches sheet_proc as real
// input would. Without a window it does nothing.
void Host::mouse(MouseAction action, w::Point at, bool alt, const std::vector<w::Point>& drag) {
    const w::Hwnd wnd = sheet_window();
    if (wnd == nullptr) return;
    w::GestureKeys keys;
    keys.alt = alt;
    w::perform_gesture(wnd, action, at, drag, keys);
}

void Host::mouse_at(MouseAction action, std::string_view address, bool alt, std::string_view drag_to) {
    std::vector<w::Point> drag;
    // The drag path has a single point, the centre of the target cell; without a target it stays
    // empty.
    if (!drag_to.empty()) drag.push_back(cell_point(drag_to));
    mouse(action, cell_point(address), alt, drag);
}

std::vector<std::string> Host::window_events() const {
    return impl_->window_events;
}
void Host::clear_window_events() {
    impl_->window_events.clear();
}

}  // namespace cvn::excel
