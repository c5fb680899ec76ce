// Owner-drawn push buttons: the parent draws them (WM_DRAWITEM with
// ODT_BUTTON and the button's state), clicks still report BN_CLICKED, and
// the dump shows no check state for them.
#include <gtest/gtest.h>

#include <algorithm>

#include "test_window.hpp"

namespace cvn::winui::test {
namespace {

using OwnerButton = WinuiTest;

TEST_F(OwnerButton, TheParentDrawsItWithItsState) {
    const Hwnd button = child(kButtonClass, "SQLGEN", BS_OWNERDRAW, 9, 30);
    ASSERT_NE(button, nullptr);
    const struct {
        const char* name;
        std::function<void()> act;
        const char* drawn;
    } steps[] = {
        {"plain", [] {}, "drawitem #9 item 0 state 0"},
        {"focused", [&] { set_focus(button); }, "drawitem #9 item 0 state 16"},
        {"pushed", [&] { send_message(button, BM_SETSTATE, 1); }, "drawitem #9 item 0 state 17"},
        {"disabled",
         [&] {
             send_message(button, BM_SETSTATE, 0);
             set_focus(parent);
             enable_window(button, false);
         },
         "drawitem #9 item 0 state 4"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        take_log();
        invalidate(button);
        update_window(button);
        const std::vector<std::string> log = take_log();
        EXPECT_EQ(std::count(log.begin(), log.end(), std::string(s.drawn)), 1)
            << ::testing::PrintToString(log);
    }
    // What the owner drew is the button's picture: no text of its own.
    const std::vector<DrawOp> ops = painted(button);
    EXPECT_TRUE(std::none_of(ops.begin(), ops.end(), [](const DrawOp& op) {
        return op.kind == DrawOp::Text && op.text == "SQLGEN";
    }));
    enable_window(button, true);
    take_log();
    send_message(button, BM_CLICK);
    const std::vector<std::string> log = take_log();
    EXPECT_EQ(std::count(log.begin(), log.end(), std::string("command 0 #9")), 1)
        << ::testing::PrintToString(log);
    EXPECT_EQ(send_message(button, BM_GETCHECK), BST_UNCHECKED);
}

}  // namespace
}  // namespace cvn::winui::test
