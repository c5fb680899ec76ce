// The hosts' mouse gestures and script words, shared by the Excel and 1-2-3
// stand-ins.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "cvn/winui/script_words.hpp"
#include "cvn/winui/window_services.hpp"
#include "test_window.hpp"

namespace cvn::winui::test {
namespace {

std::vector<std::string>& mouse_log() {
    static std::vector<std::string> log;
    return log;
}

std::string mouse_name(std::uint32_t msg) {
    switch (msg) {
        case WM_MOUSEMOVE:
            return "move";
        case WM_LBUTTONDOWN:
            return "ldown";
        case WM_LBUTTONUP:
            return "lup";
        case WM_LBUTTONDBLCLK:
            return "ldbl";
        case WM_RBUTTONDOWN:
            return "rdown";
        case WM_RBUTTONUP:
            return "rup";
        case WM_RBUTTONDBLCLK:
            return "rdbl";
        default:
            return {};
    }
}

// Logs each mouse message with its point and the held keys; a right press
// starts a timer of the double-click time, whose firing is logged too.
LResult mouse_proc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_TIMER) {
        kill_timer(w, 7);
        mouse_log().push_back("timer");
        return 0;
    }
    const std::string name = mouse_name(msg);
    if (name.empty()) return def_window_proc(w, msg, wp, lp);
    std::string line = name + " " + std::to_string(point_x(lp)) + "," + std::to_string(point_y(lp));
    if (get_key_state(VK_SHIFT) < 0) line += " shift";
    if (get_key_state(VK_MENU) < 0) line += " alt";
    if ((wp & MK_RBUTTON) != 0) line += " rheld";
    mouse_log().push_back(line);
    if (msg == WM_RBUTTONDOWN) set_timer(w, 7, double_click_time());
    return 0;
}

class Gestures : public WinuiTest {
protected:
    void SetUp() override {
        WinuiTest::SetUp();
        mouse_log().clear();
        register_class({"MouseArea", mouse_proc, CS_DBLCLKS, 0});
        area = create_window("MouseArea", "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, parent, 1);
        ASSERT_NE(area, nullptr);
    }
    Hwnd area = nullptr;
};

TEST_F(Gestures, EachGestureQueuesTheUsersMessagesAfterMovingThere) {
    struct Case {
        const char* name;
        Gesture gesture;
        std::vector<Point> drag;
        GestureKeys keys;
        std::vector<std::string> want;
    };
    const Case kCases[] = {
        {"move", Gesture::Move, {}, {}, {"move 5,6"}},
        {"click", Gesture::Click, {}, {}, {"move 5,6", "ldown 5,6", "lup 5,6"}},
        {"double click",
         Gesture::DoubleClick,
         {},
         {},
         {"move 5,6", "ldown 5,6", "lup 5,6", "ldbl 5,6", "lup 5,6"}},
        {"right click", Gesture::RightClick, {}, {}, {"move 5,6", "rdown 5,6 rheld", "rup 5,6"}},
        {"right double click",
         Gesture::RightDoubleClick,
         {},
         {},
         {"move 5,6", "rdown 5,6 rheld", "rup 5,6", "rdbl 5,6 rheld", "rup 5,6"}},
        // Held past the double-click time: the press's timer fires before
        // the pointer moves; with no drag point the button comes up where
        // it went down.
        {"right drag in place",
         Gesture::RightDrag,
         {},
         {},
         {"move 5,6", "rdown 5,6 rheld", "timer", "rup 5,6"}},
        {"right drag through two points",
         Gesture::RightDrag,
         {{40, 50}, {70, 80}},
         {},
         {"move 5,6", "rdown 5,6 rheld", "timer", "move 40,50 rheld", "move 70,80 rheld", "rup 70,80"}},
        {"keys held throughout",
         Gesture::RightDrag,
         {{40, 50}},
         {.shift = true, .alt = true},
         {"move 5,6 shift alt", "rdown 5,6 shift alt rheld", "timer", "move 40,50 shift alt rheld",
          "rup 40,50 shift alt"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        mouse_log().clear();
        perform_gesture(area, c.gesture, {5, 6}, c.drag, c.keys);
        EXPECT_EQ(mouse_log(), c.want);
        // The keys are released after the gesture.
        EXPECT_EQ(get_key_state(VK_SHIFT), 0);
        EXPECT_EQ(get_key_state(VK_MENU), 0);
    }
}

TEST_F(Gestures, TheHostsPumpDeliversBetweenTheSteps) {
    int pumps = 0;
    perform_gesture(area, Gesture::RightDrag, {5, 6}, {{40, 50}}, {}, [&] {
        ++pumps;
        pump_messages();
    });
    // After the move, the press, the hold, the drag point and at the end.
    EXPECT_EQ(pumps, 5);
    EXPECT_EQ(mouse_log(), (std::vector<std::string>{"move 5,6", "rdown 5,6 rheld", "timer",
                                                     "move 40,50 rheld", "rup 40,50"}));
}

TEST(ScriptWords, SplitsOnSpacesAndKeepsQuotedTextWhole) {
    struct Case {
        const char* line;
        std::vector<std::string> want;
    };
    const Case kCases[] = {
        {"", {}},
        {"    ", {}},
        {"recalc", {"recalc"}},
        {"  type   A1  12 ", {"type", "A1", "12"}},
        {R"(call F "a b" -)", {"call", "F", R"("a b")", "-"}},
        {R"("")", {R"("")"}},
        {R"(x "" y)", {"x", R"("")", "y"}},
        {R"("a"b)", {R"("a")", "b"}},          // a quoted word ends at its quote
        {R"(ab"c d")", {R"(ab"c)", R"(d")"}},  // a quote inside a word is a character
        {"tab\tstays", {"tab\tstays"}},        // only spaces separate
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(script_words(c.line), c.want);
    }
}

TEST(ScriptWords, RefusesAnUnterminatedText) {
    for (const char* line : {R"(")", R"(call F "open)", R"("a" "b)"}) {
        SCOPED_TRACE(line);
        try {
            (void)script_words(line);
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "unterminated text");
        }
    }
}

}  // namespace
}  // namespace cvn::winui::test
