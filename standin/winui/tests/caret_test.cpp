// The caret: edits show one while they have the focus, hides and shows are
// counted, and dumps mark a shown caret.
#include <gtest/gtest.h>

#include "cvn/winui/window_services.hpp"
#include "test_window.hpp"

namespace cvn::winui::test {
namespace {

using Carets = WinuiTest;

TEST_F(Carets, AnEditShowsItsCaretWhileItHasTheFocus) {
    const Hwnd a = child("edit", "one", 0, 101, 20);
    const Hwnd b = child("edit", "two", 0, 102, 20);
    const Hwnd button = child("button", "OK", BS_PUSHBUTTON, 1, 20);
    EXPECT_EQ(caret_window(), nullptr);
    set_focus(a);
    EXPECT_EQ(caret_window(), a);
    EXPECT_TRUE(caret_visible());
    EXPECT_NE(dump(a).find("[focus] [caret]"), std::string::npos) << dump(a);
    set_focus(b);
    EXPECT_EQ(caret_window(), b);
    EXPECT_TRUE(caret_visible());
    EXPECT_EQ(dump(a).find("[caret]"), std::string::npos);
    // A button makes no caret; the edit's goes with the focus.
    set_focus(button);
    EXPECT_EQ(caret_window(), nullptr);
    EXPECT_FALSE(caret_visible());
    // A caret dies with its window.
    set_focus(a);
    destroy_window(a);
    EXPECT_EQ(caret_window(), nullptr);
}

TEST_F(Carets, HidesAndShowsAreCounted) {
    const Hwnd edit = child("edit", "text", 0, 101, 20);
    const Hwnd other = child("edit", "other", 0, 102, 20);
    set_focus(edit);
    // Only the caret's window (or any, with null) may hide and show it.
    EXPECT_FALSE(hide_caret(other));
    EXPECT_TRUE(caret_visible());
    EXPECT_TRUE(hide_caret(edit));
    EXPECT_TRUE(hide_caret(nullptr));
    EXPECT_FALSE(caret_visible());
    EXPECT_EQ(dump(edit).find("[caret]"), std::string::npos);
    EXPECT_TRUE(show_caret(edit));
    EXPECT_FALSE(caret_visible()) << "one hide is still outstanding";
    EXPECT_TRUE(show_caret(nullptr));
    EXPECT_TRUE(caret_visible());
    // A shown caret cannot be shown more.
    EXPECT_FALSE(show_caret(edit));
    EXPECT_TRUE(hide_caret(edit));
    EXPECT_FALSE(caret_visible());

    // A new caret starts hidden once; destroying it leaves none.
    EXPECT_TRUE(create_caret(other));
    EXPECT_EQ(caret_window(), other);
    EXPECT_FALSE(caret_visible());
    EXPECT_TRUE(show_caret(other));
    EXPECT_TRUE(caret_visible());
    EXPECT_TRUE(destroy_caret());
    EXPECT_FALSE(destroy_caret());
    EXPECT_FALSE(hide_caret(nullptr));
    EXPECT_FALSE(create_caret(nullptr));
}

}  // namespace
}  // namespace cvn::winui::test
