// Window services: a menu bar read back by position, cursor masks byte for
// byte, the double-click time, the foreground window and the record of
// invalidations.
#include <gtest/gtest.h>

#include "cvn/winui/window.hpp"
#include "cvn/winui/window_services.hpp"

namespace cvn::winui {
namespace {

// Checks the services around a window: menus, cursors, the foreground window, the double-click
// time and the list of invalidations. They are global state, so reset() runs before and after each
// test, and the last test checks that it restores the defaults. Menu and cursor tests also follow
// handles past their end, to see that a dead one gives an empty or failing answer.
class WindowServices : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        register_class(ClassInfo{"TopTest", &def_window_proc, 0, 0});
        top = create_window("TopTest", "Main", WS_VISIBLE, 0, 0, 300, 200, nullptr, 0);
    }
    void TearDown() override { reset(); }
    Hwnd top = nullptr;
};

TEST_F(WindowServices, MenuBarReadBackByPosition) {
    Hmenu bar = create_menu();
    ASSERT_TRUE(
        append_menu_item(bar, MenuItem{0, "&File", false, false, {{101, "&Open", false, false, {}}}}));
    ASSERT_TRUE(append_menu_item(bar, MenuItem{0,
                                               "&Tools",
                                               false,
                                               false,
                                               {{201, "&Run", true, false, {}},
                                                {0, "", false, false, {}},
                                                {202, "&Stop", false, false, {}}}}));
    // Inserting at position 1 pushes "&Tools" to position 2, where it is looked up and later
    // removed.
    ASSERT_TRUE(
        insert_menu_item(bar, 1, MenuItem{0, "&Edit", false, false, {{301, "&Copy", false, false, {}}}}));
    ASSERT_TRUE(set_menu(top, bar));
    EXPECT_EQ(get_menu(top), bar);
    EXPECT_EQ(menu_item_count(bar), 3);
    EXPECT_EQ(menu_item_text(bar, 1), "&Edit");
    // Minus one stands for an entry that opens a submenu and also for a position past the end, as
    // with position 3 of tools below; a separator has id 0.
    EXPECT_EQ(menu_item_id(bar, 1), -1);  // a submenu entry
    const Hmenu tools = sub_menu(bar, 2);
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(menu_item_count(tools), 3);
    EXPECT_EQ(menu_item_id(tools, 0), 201);
    EXPECT_TRUE(menu_item_checked(tools, 0));
    EXPECT_EQ(menu_item_text(tools, 1), "");  // separator
    EXPECT_EQ(menu_item_id(tools, 1), 0);
    EXPECT_EQ(menu_item_id(tools, 2), 202);
    EXPECT_TRUE(check_menu_item(tools, 2, true));
    EXPECT_TRUE(menu_item_checked(tools, 2));
    EXPECT_EQ(menu_item_id(tools, 3), -1);
    EXPECT_EQ(sub_menu(tools, 0), nullptr);
    EXPECT_TRUE(remove_menu_item(bar, 2));
    EXPECT_FALSE(is_menu(tools));  // went with its item
    EXPECT_EQ(menu_items(bar).size(), 2u);
    EXPECT_EQ(menu_items(bar)[0].submenu[0].text, "&Open");
    // Destroying a bar that is still attached also detaches it from the window. The dead handle
    // then counts -1 items and cannot be attached again.
    EXPECT_TRUE(destroy_menu(bar));
    EXPECT_EQ(get_menu(top), nullptr);
    EXPECT_EQ(menu_item_count(bar), -1);
    EXPECT_FALSE(set_menu(top, bar));
}

TEST_F(WindowServices, CursorsAndTheirMasks) {
    CursorShape cell;
    cell.hot = {7, 7};
    cell.and_mask.assign(128, 0xFF);
    cell.xor_mask.assign(128, 0);
    // Rows are 4 bytes, so byte 112 starts row 28 and byte 120 starts row 30. The two values mark
    // this cursor so that it can be recognised in the bits read back.
    cell.and_mask[112] = 126;
    cell.and_mask[120] = 24;
    register_cursor("MyLib", "CELL_CUR", cell);
    // Library and cursor names are found regardless of case.
    const Hcursor c = load_cursor("mylib", "cell_cur");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(load_cursor("MyLib", "CELL_CUR"), c);
    EXPECT_EQ(load_cursor("MyLib", "NONE"), nullptr);
    const Hcursor copy = copy_cursor(c);
    const std::vector<std::uint8_t> bits = cursor_mask_bits(copy);
    // 128 bytes of AND mask and 128 of XOR mask.
    ASSERT_EQ(bits.size(), 256u);
    EXPECT_EQ(bits[112], 126);
    EXPECT_EQ(bits[120], 24);
    EXPECT_EQ(bits[128], 0);  // the XOR mask follows the AND mask
    CursorShape back;
    ASSERT_TRUE(cursor_shape(copy, back));
    EXPECT_EQ(back.hot, (Point{7, 7}));
    // Only the copy counts as live, not the loaded cursor it was made from, so destroying the copy
    // brings the count to 0.
    EXPECT_EQ(live_cursors(), 1u);
    EXPECT_TRUE(destroy_cursor(copy));
    EXPECT_EQ(live_cursors(), 0u);
    EXPECT_TRUE(cursor_mask_bits(copy).empty());

    const Hcursor arrow = load_cursor("", "ARROW");
    ASSERT_NE(arrow, nullptr);
    const auto ab = cursor_mask_bits(arrow);
    EXPECT_FALSE(ab[112] == 126 && ab[120] == 24);
    // set_cursor returns the cursor it replaces, which is null the first time.
    EXPECT_EQ(set_cursor(arrow), nullptr);
    EXPECT_EQ(set_cursor(c), arrow);
    EXPECT_EQ(get_cursor(), c);

    // Ten bytes are no complete mask, so no cursor is created.
    CursorShape bad;
    bad.and_mask.assign(10, 0);
    EXPECT_EQ(create_cursor(bad), nullptr);
}

TEST_F(WindowServices, ForegroundDoubleClickTimeAndInvalidations) {
    EXPECT_EQ(get_foreground_window(), nullptr);
    EXPECT_TRUE(set_foreground_window(top));
    EXPECT_EQ(get_foreground_window(), top);
    const Hwnd child = create_window("TopTest", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, 5);
    // A child window cannot become the foreground window.
    EXPECT_FALSE(set_foreground_window(child));
    EXPECT_EQ(double_click_time(), 500u);
    set_double_click_time(250);
    EXPECT_EQ(double_click_time(), 250u);
    EXPECT_TRUE(invalidate_rect(child, true));
    EXPECT_TRUE(invalidate_rect(top, false));
    EXPECT_FALSE(invalidate_rect(nullptr, true));
    const auto inv = invalidations();
    // The refused null window leaves no entry, so two of the three calls are recorded, in call
    // order and with their erase flags.
    ASSERT_EQ(inv.size(), 2u);
    EXPECT_EQ(inv[0].window, child);
    EXPECT_TRUE(inv[0].erase);
    EXPECT_FALSE(inv[1].erase);
    // Destroying the foreground window leaves none in its place.
    destroy_window(top);
    EXPECT_EQ(get_foreground_window(), nullptr);
    reset();
    EXPECT_EQ(double_click_time(), 500u);
    EXPECT_TRUE(invalidations().empty());
}

}  // namespace
}  // namespace cvn::winui
