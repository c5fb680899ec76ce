// The host's windows: the main window's menu mirroring bar 1 and its
// WM_COMMAND, the sheet windows' classes by version, the cursor and what
// the sheet window does under the mouse, and a WH_GETMESSAGE hook seeing
// double-clicks and right drags.
#include "addin_fixture.hpp"
#include "cvn/w32/clock.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window_services.hpp"

namespace cvn::excel::test {
namespace {

namespace w = cvn::winui;

using Windows = AddinTest;

// A 25-row menu table on Sheet2: the title, then items with separators at
// rows 10, 16 and 22.
Arg menu_table(Host& host) {
    host.type("[Book1]Sheet2!A1", "&Table");
    // r counts rows from 0 while cell addresses count from 1, so r = 10 fills A11. Row 0 is the
    // title already typed into A1.
    for (int r = 1; r < 25; ++r) {
        const std::string row = std::to_string(r + 1);
        const bool sep = r == 10 || r == 16 || r == 22;
        host.type("[Book1]Sheet2!A" + row, sep ? "-" : "Item " + std::to_string(r));
        // Separator rows get no procedure in column B.
        if (!sep) host.type("[Book1]Sheet2!B" + row, "TMenuHello");
    }
    // The area is first row, last row, first column, last column, all from 0: A1:E25. Columns C to
    // E stay blank.
    return Arg::ref("[Book1]Sheet2", {Area{0, 24, 0, 4}});
}

TEST_F(Windows, MenuBarMirrorsBarOne) {
    const w::Hwnd main = host.main_window();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(w::class_name(main), "XLMAIN");
    // Only the low 16 bits of the window handle are compared, both sides as signed 16-bit values.
    EXPECT_EQ(static_cast<std::int16_t>(xlv(XLS_MAIN_WINDOW).num),
              static_cast<std::int16_t>(reinterpret_cast<std::uintptr_t>(main) & 0xFFFF));
    // The new menu goes in before Help. The answer counts from 1, so 10 is the menu at index 9 in
    // the calls below, and Help moves to index 10.
    EXPECT_EQ(xlv(XLF_ADD_MENU, {num(1), menu_table(host), str("Help")}), Value::number(10));
    const w::Hmenu bar = w::get_menu(main);
    ASSERT_EQ(w::menu_item_count(bar), 11);
    EXPECT_EQ(w::menu_item_text(bar, 8), "Cor&vane");
    EXPECT_EQ(w::menu_item_text(bar, 9), "&Table");
    EXPECT_EQ(w::menu_item_text(bar, 10), "&Help");
    const w::Hmenu table = w::sub_menu(bar, 9);
    ASSERT_EQ(w::menu_item_count(table), 24);
    // The host's own item list supplies the ids that the window menu must carry. It is held in a
    // local, and one of its ids is sent as a command below.
    const auto items = host.menus(1)[9].items;
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        // The title row is no menu item, so each index is one less than its table row: the
        // separators from rows 10, 16 and 22 appear at 9, 15 and 21.
        const bool sep = i == 9 || i == 15 || i == 21;
        EXPECT_EQ(w::menu_item_text(table, i), sep ? "" : "Item " + std::to_string(i + 1));
        EXPECT_EQ(w::menu_item_id(table, i), sep ? 0 : items[static_cast<std::size_t>(i)].id);
    }

    // WM_COMMAND with an item's id runs its procedure as picking it does.
    host.select("D4");
    // Index 3 is Item 4, whose procedure TMenuHello writes hello into the selected cell, here D4.
    w::send_message(main, w::WM_COMMAND, static_cast<w::WParam>(items[3].id));
    EXPECT_EQ(host.value("D4"), Value::str("hello"));

    // The menu is found by its text without the ampersand, although the table spells it &Table.
    EXPECT_EQ(xlv(XLF_CHECK_COMMAND, {num(1), str("Table"), str("Item 2"), boolean(true)}),
              Value::boolean_of(true));
    // The submenu is fetched from the bar again after each change instead of reusing the earlier
    // handle, so the checks do not rely on that handle staying current.
    EXPECT_TRUE(w::menu_item_checked(w::sub_menu(bar, 9), 1));
    EXPECT_EQ(xlv(XLF_DELETE_COMMAND, {num(1), str("Table"), str("Item 1")}), Value::boolean_of(true));
    // Deleting Item 1 moves the rest up, so Item 2 goes from index 1 to index 0.
    EXPECT_EQ(w::menu_item_text(w::sub_menu(bar, 9), 0), "Item 2");
    EXPECT_EQ(xlv(XLF_DELETE_MENU, {num(1), str("Table")}), Value::boolean_of(true));
    EXPECT_EQ(w::menu_item_count(bar), 10);
    EXPECT_EQ(w::menu_item_text(bar, 9), "&Help");
}

TEST_F(Windows, SheetWindowClassFollowsTheVersion) {
    EXPECT_EQ(w::class_name(host.sheet_window()), "EXCEL9");
    EXPECT_EQ(w::get_parent(host.sheet_window()), host.main_window());
    host.set_version("8.0");
    // The class must change for sheets that already existed when the version was set, not just for
    // ones added later.
    EXPECT_EQ(w::class_name(host.sheet_window()), "EXCEL7");
    EXPECT_EQ(w::class_name(host.sheet_window("[Book1]Sheet3")), "EXCEL7");
    const std::string added = host.add_sheet("Book1");
    EXPECT_NE(host.sheet_window(added), nullptr);
    EXPECT_EQ(xlv(XLC_CLOSE), Value::boolean_of(true));
    // Once closed, a sheet's name must look up to null and not to a stale handle.
    EXPECT_EQ(host.sheet_window(added), nullptr);
}

// Recognises the cell cursor by two 32-bit words of its mask. The size check covers the last byte
// read, at offset 123; a shorter mask counts as a different cursor.
bool is_cell_cursor(w::Hcursor c) {
    const auto bits = w::cursor_mask_bits(c);
    if (bits.size() < 124) return false;
    auto word = [&](std::size_t at) {
        // Bytes are joined lowest first, so 126, 0, 0, 0 gives 126. The top byte is widened to
        // unsigned before its shift, since a value of 128 or more would otherwise reach the sign
        // bit of an int.
        return static_cast<std::uint32_t>(bits[at]) | bits[at + 1] << 8 | bits[at + 2] << 16 |
               static_cast<std::uint32_t>(bits[at + 3]) << 24;
    };
    return word(112) == 126 && word(120) == 24;
}

TEST_F(Windows, MouseTable) {
    struct Case {
        const char* name;
        w::Point at;
        bool cell_cursor;
        const char* click;
        const char* dblclk;
        const char* right;
    };
    const int bottom = w::client_rect(host.sheet_window()).bottom;
    const w::Point b3 = host.cell_point("B3");
    // Each point outside the cells borrows one coordinate from B3, so it lies in line with that
    // cell. The points are worked out once and used for both versions.
    const Case kCases[] = {
        {"a cell", b3, true, "select B3", "edit B3", "context B3"},
        {"the row header", {10, b3.y}, false, "", "", "context"},
        {"the column header", {b3.x, 5}, false, "", "", "context"},
        {"the tab strip", {b3.x, bottom - 5}, false, "", "", "context"},
    };
    for (const char* version : {"5.0", "8.0"}) {
        host.set_version(version);
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(version) + " " + c.name);
            // Starting from A1 makes the active cell check meaningful: a click on a header or the
            // tab strip must leave A1 active.
            host.select("A1");
            host.mouse(MouseAction::Move, c.at);
            EXPECT_EQ(is_cell_cursor(w::get_cursor()), c.cell_cursor);
            // Clears the log before acting, so the joined text holds the events of that one
            // action, separated by a bar.
            auto events = [&](MouseAction a) {
                host.clear_window_events();
                host.mouse(a, c.at);
                const auto e = host.window_events();
                std::string all;
                for (const auto& s : e) all += (all.empty() ? "" : "|") + s;
                return all;
            };
            EXPECT_EQ(events(MouseAction::Click), c.click);
            EXPECT_EQ(host.active_cell(), c.cell_cursor ? (Area{2, 2, 1, 1}) : Area{});
            const std::string dbl = events(MouseAction::DoubleClick);
            // A double-click logs its first click too, giving "select B3|edit B3" on the cell.
            // Where clicks log nothing, the expected text is empty, without a lone bar.
            EXPECT_EQ(dbl,
                      std::string(c.click).empty() ? std::string() : std::string(c.click) + "|" + c.dblclk);
            EXPECT_EQ(events(MouseAction::RightClick), c.right);
        }
    }
}

// The hook is a plain function and can capture nothing, so the messages it sees go into this
// shared list, which the test clears before each gesture.
std::vector<std::uint32_t>& hooked() {
    static std::vector<std::uint32_t> seen;
    return seen;
}

w::LResult record_hook(int code, w::WParam wp, w::LParam lp) {
    // By the Windows hook rules a negative code is passed on without being examined.
    if (code >= 0) {
        const auto* m = reinterpret_cast<const w::Msg*>(lp);
        if (m->message >= w::WM_MOUSEMOVE && m->message <= w::WM_RBUTTONDBLCLK)
            hooked().push_back(m->message);
    }
    return w::call_next_hook(nullptr, code, wp, lp);
}

TEST_F(Windows, GetMessageHookSeesDoubleClicksAndRightDrags) {
    cvn::w32::ManualClock clock;
    hooked().clear();
    const w::Hhook hook = w::set_windows_hook(w::WH_GETMESSAGE, &record_hook);
    ASSERT_NE(hook, nullptr);
    host.mouse_at(MouseAction::DoubleClick, "C4", true);
    // The second press arrives as a double-click message in place of another button-down, and each
    // press still has its own button-up.
    EXPECT_EQ(hooked(), (std::vector<std::uint32_t>{w::WM_MOUSEMOVE, w::WM_LBUTTONDOWN, w::WM_LBUTTONUP,
                                                    w::WM_LBUTTONDBLCLK, w::WM_LBUTTONUP}));
    hooked().clear();
    const std::uint32_t before = cvn::w32::tick_count();
    host.mouse_at(MouseAction::RightDrag, "C4", false, "E4");
    EXPECT_EQ(hooked(), (std::vector<std::uint32_t>{w::WM_MOUSEMOVE, w::WM_RBUTTONDOWN, w::WM_MOUSEMOVE,
                                                    w::WM_RBUTTONUP}));
    // The drag itself must take longer than the double-click time, measured on the tick count
    // around the call.
    EXPECT_GT(cvn::w32::tick_count() - before, w::double_click_time());
    hooked().clear();
    host.mouse_at(MouseAction::RightDoubleClick, "C4");
    EXPECT_EQ(hooked(), (std::vector<std::uint32_t>{w::WM_MOUSEMOVE, w::WM_RBUTTONDOWN, w::WM_RBUTTONUP,
                                                    w::WM_RBUTTONDBLCLK, w::WM_RBUTTONUP}));
    // The hook outlives the gestures unless removed here, so an early return added above this line
    // would leave it recording.
    w::unhook_windows_hook(hook);
}

}  // namespace
}  // namespace cvn::excel::test
