// Sizing by the user: the window's limits are asked first and kept; a
// window without a sizing border cannot be sized; the Driver's resize step.
#include <gtest/gtest.h>

#include "cvn/winui/dialog.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/sizing.hpp"
#include "test_window.hpp"

namespace cvn::winui::test {
namespace {

// Resizes windows as a user would and checks that the window's own limits are asked for first and
// then kept. Two procedures supply the limits, one for a plain window and one for a dialog, and
// the window's procedure also logs the question and the resulting size. That log is static and is
// cleared in SetUp and before each case, so its exact content proves the order. The last test goes
// through the Driver's script instead of calling user_resize directly.
std::vector<std::string>& sizes() {
    static std::vector<std::string> s;
    return s;
}

// Never smaller than 200 x 100, never wider than 600.
LResult limited_proc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_GETMINMAXINFO) {
        auto* mm = reinterpret_cast<MinMaxInfo*>(lp);
        sizes().push_back("limits asked");
        // Only the width gets an upper limit; the maximum height stays as the caller filled it in.
        mm->min_track_size = {200, 100};
        mm->max_track_size.x = 600;
        return 0;
    }
    if (msg == WM_SIZE)
        sizes().push_back("size " + std::to_string(low_word(static_cast<WParam>(lp))) + "x" +
                          std::to_string(high_word(static_cast<WParam>(lp))));
    return def_window_proc(w, msg, wp, lp);
}

// Its minimum of 150 x 120 is larger than the 100 x 80 of the templates below. Cancel has to end
// the dialog here, or the modal call in the test would not return.
LResult limited_dialog(Hwnd dlg, std::uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_INITDIALOG) return 1;
    if (msg == WM_GETMINMAXINFO) {
        reinterpret_cast<MinMaxInfo*>(lp)->min_track_size = {150, 120};
        return 0;
    }
    if (msg == WM_COMMAND && low_word(wp) == IDCANCEL) {
        end_dialog(dlg, IDCANCEL);
        return 1;
    }
    return 0;
}

class Sizing : public WinuiTest {
protected:
    void SetUp() override {
        // The override hides the base version, so it must be called explicitly; without it parent
        // stays null.
        WinuiTest::SetUp();
        sizes().clear();
        register_class({"Limited", limited_proc, 0, 0});
    }
};

TEST_F(Sizing, TheWindowsLimitsAreAskedFirstAndKept) {
    const Hwnd w =
        create_window("Limited", "", WS_VISIBLE | WS_CAPTION | WS_THICKFRAME, 30, 40, 300, 200, nullptr, 0);
    struct Case {
        int width, height, want_width, want_height;
    };
    // 50 x 50 is raised to 200 x 100, 350 x 250 fits and stays, and 900 x 90 is cut to 600 wide
    // and raised to 100 high. The top left corner stays at (30, 40).
    for (const Case c : {Case{50, 50, 200, 100}, Case{350, 250, 350, 250}, Case{900, 90, 600, 100}}) {
        sizes().clear();
        EXPECT_TRUE(user_resize(w, c.width, c.height));
        const Rect r = window_rect(w);
        EXPECT_EQ(r, (Rect{30, 40, 30 + c.want_width, 40 + c.want_height})) << c.width << "x" << c.height;
        EXPECT_EQ(sizes(),
                  (std::vector<std::string>{"limits asked", "size " + std::to_string(c.want_width) + "x" +
                                                                std::to_string(c.want_height)}));
    }
}

TEST_F(Sizing, AWindowWithoutSizingBorderIsNotSized) {
    const Hwnd w = create_window("Limited", "", WS_VISIBLE | WS_CAPTION, 0, 0, 300, 200, nullptr, 0);
    EXPECT_FALSE(user_resize(w, 400, 400));
    EXPECT_FALSE(user_resize(nullptr, 400, 400));
    EXPECT_EQ(window_rect(w), (Rect{0, 0, 300, 200}));
    // The refusal comes before the limits are asked for, so the procedure logs nothing.
    EXPECT_TRUE(sizes().empty());
}

TEST_F(Sizing, TheDriverSizesADialogByItsBorder) {
    const DialogTemplate sizable{"SIZABLE", "Sizable", WS_CAPTION | WS_THICKFRAME, 0, 0, 100, 80, {}};
    const DialogTemplate fixed{"FIXED", "Fixed", WS_CAPTION, 0, 0, 100, 80, {}};
    Rect seen;
    Driver d;
    // Each script running out cancels its dialog.
    d.when("SIZABLE").resize(100, 60).run([&](Hwnd dlg) { seen = window_rect(dlg); });
    // The step for the fixed dialog is expected to fail: it becomes an entry in errors(), and the
    // dialog still ends with IDCANCEL.
    d.when("FIXED").resize(300, 300);
    EXPECT_EQ(dialog_box_indirect(&sizable, parent, limited_dialog, 0), IDCANCEL);
    // The requested 100 x 60 is below the dialog's minimum in both directions, so 150 x 120
    // results.
    EXPECT_EQ(seen.width(), 150);
    EXPECT_EQ(seen.height(), 120);
    EXPECT_EQ(dialog_box_indirect(&fixed, parent, limited_dialog, 0), IDCANCEL);
    ASSERT_EQ(d.errors().size(), 1u);
    EXPECT_NE(d.errors()[0].find("no sizing border"), std::string::npos) << d.errors()[0];
    EXPECT_TRUE(d.unused().empty());
}

}  // namespace
}  // namespace cvn::winui::test
