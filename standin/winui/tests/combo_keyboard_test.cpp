// The combo box's extended keyboard interface: with it the down arrow opens
// a closed list (the parent hears CBN_DROPDOWN); without it the key does not.
#include <gtest/gtest.h>

#include <algorithm>

#include "test_window.hpp"

namespace cvn::winui::test {
namespace {

using ComboKeyboard = WinuiTest;

TEST_F(ComboKeyboard, TheDownArrowOpensTheListOnlyWithTheExtendedInterface) {
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "default");
        const Hwnd combo = child(kComboBoxClass, "", CBS_DROPDOWNLIST, 7);
        ASSERT_NE(combo, nullptr);
        (void)send_message(combo, CB_ADDSTRING, 0, reinterpret_cast<LParam>("alpha"));
        EXPECT_EQ(send_message(combo, CB_GETEXTENDEDUI), 0);
        if (extended) (void)send_message(combo, CB_SETEXTENDEDUI, 1);
        EXPECT_EQ(send_message(combo, CB_GETEXTENDEDUI), extended ? 1 : 0);
        take_log();
        (void)send_message(combo, WM_KEYDOWN, static_cast<WParam>(VK_DOWN));
        EXPECT_EQ(send_message(combo, CB_GETDROPPEDSTATE), extended ? 1 : 0);
        const std::vector<std::string> log = take_log();
        EXPECT_EQ(std::count(log.begin(), log.end(), "command 7 #7"), extended ? 1 : 0);
        destroy_window(combo);
    }
}

}  // namespace
}  // namespace cvn::winui::test
