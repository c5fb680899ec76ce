// The pointer and the clipboard: mouse capture routing moves and releases
// to the capturing window in its coordinates, the cursor confinement
// clamping injected positions, the system cursors, the inverted rectangle
// entry, and the clipboard's open, empty, set, get and close.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cvn/winui/clipboard.hpp"
#include "cvn/winui/window.hpp"
#include "cvn/winui/window_services.hpp"

namespace cvn::winui {
namespace {

// Injects mouse input into a top window with two children and compares the messages their shared
// window procedure records with the expected window, message and position. Input is queued first
// and checked after pump_messages, so a check placed before the pump would see nothing. The record
// is a static list that SetUp clears for each test. Further tests read system cursor masks and the
// display list of an inverted rectangle, and the clipboard tests reuse the same windows as owners.
struct Seen {
    Hwnd window;
    std::uint32_t message;
    Point pt;
    friend bool operator==(const Seen&, const Seen&) = default;
};

// The list lives outside the fixture because a window procedure is a plain function pointer and
// cannot reach the test object.
std::vector<Seen>& seen() {
    static std::vector<Seen> s;
    return s;
}

// Records moves and the left and right button messages in the client coordinates they arrive with,
// then passes everything on to the default procedure.
LResult recording_proc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    if (msg >= WM_MOUSEMOVE && msg <= WM_RBUTTONDBLCLK)
        seen().push_back({w, msg, {point_x(lp), point_y(lp)}});
    return def_window_proc(w, msg, wp, lp);
}

// The top window's origin is screen (100, 50), which puts left at (110, 70) and right at (300,
// 70). The coordinates expected in the tests are worked out from these, so moving a window here
// changes them.
class Pointer : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        seen().clear();
        register_class(ClassInfo{"PointerTest", &recording_proc, 0, 0});
        top = create_window("PointerTest", "Main", WS_VISIBLE, 100, 50, 400, 300, nullptr, 0);
        left = create_window("PointerTest", "", WS_CHILD | WS_VISIBLE, 10, 20, 100, 100, top, 1);
        right = create_window("PointerTest", "", WS_CHILD | WS_VISIBLE, 200, 20, 100, 100, top, 2);
    }
    void TearDown() override { reset(); }
    Hwnd top = nullptr, left = nullptr, right = nullptr;
};

// For left, 100 + 10 + 5 = 115 and 50 + 20 + 6 = 76. The way back for right is 305 - 300 = 5 and
// 76 - 70 = 6.
TEST_F(Pointer, ScreenCoordinatesAddTheParentsOrigins) {
    EXPECT_EQ(client_to_screen(left, {5, 6}), (Point{115, 76}));
    EXPECT_EQ(screen_to_client(right, {305, 76}), (Point{5, 6}));
}

TEST_F(Pointer, CaptureSendsMovesAndReleasesToTheCapturerInItsCoordinates) {
    EXPECT_EQ(set_capture(left), nullptr);
    EXPECT_EQ(get_capture(), left);
    mouse_input(right, WM_LBUTTONDOWN, MK_LBUTTON, {5, 5});  // a press stays where it was made
    mouse_move(right, {5, 5});
    mouse_input(right, WM_LBUTTONUP, 0, {7, 8});
    pump_messages();
    // The children's origins lie 200 - 10 = 190 apart across and level vertically, so the move's 5
    // becomes 195 and the release's 7 becomes 197.
    const std::vector<Seen> want = {
        {right, WM_LBUTTONDOWN, {5, 5}},
        {left, WM_MOUSEMOVE, {195, 5}},  // right's (5, 5) seen from left
        {left, WM_LBUTTONUP, {197, 8}},
    };
    EXPECT_EQ(seen(), want);
    EXPECT_TRUE(release_capture());
    EXPECT_FALSE(release_capture());
    seen().clear();
    mouse_move(right, {1, 1});
    pump_messages();
    EXPECT_EQ(seen(), (std::vector<Seen>{{right, WM_MOUSEMOVE, {1, 1}}}));
}

// Capture and a one-pixel confinement are both in force, yet the posted move reaches right with
// (50, 60) unchanged. Routing and clamping belong to mouse_input and mouse_move, not to the
// message queue.
TEST_F(Pointer, PostedMessagesAreNotInput) {
    set_capture(left);
    const Rect clip{0, 0, 1, 1};
    clip_cursor(&clip);
    post_message(right, WM_MOUSEMOVE, 0, make_lparam(50, 60));
    pump_messages();
    EXPECT_EQ(seen(), (std::vector<Seen>{{right, WM_MOUSEMOVE, {50, 60}}}));
}

TEST_F(Pointer, CaptureEndsWithItsWindowAndRefusesBadHandles) {
    set_capture(left);
    // Null is also what a successful first capture returns, so the refusal shows only in
    // get_capture still naming left.
    EXPECT_EQ(set_capture(reinterpret_cast<Hwnd>(0x1234)), nullptr);
    EXPECT_EQ(get_capture(), left);
    destroy_window(left);
    EXPECT_EQ(get_capture(), nullptr);
}

TEST_F(Pointer, ConfinementClampsInjectedPositionsAndTestsReadIt) {
    const Rect clip{115, 70, 160, 90};  // screen: left's (5, 0) to (50, 20)
    Rect got;
    EXPECT_FALSE(get_clip_cursor(&got));
    ASSERT_TRUE(clip_cursor(&clip));
    ASSERT_TRUE(get_clip_cursor(&got));
    EXPECT_EQ(got, clip);
    // Client (0, 0) is screen (110, 70) and is pulled to x 115, which is 5 in left. Client (80,
    // 10) is screen (190, 80) and is pulled to 159, which is 49. The third position lies inside
    // and stays.
    mouse_move(left, {0, 0});
    mouse_move(left, {80, 10});
    mouse_move(left, {20, 5});
    pump_messages();
    const std::vector<Seen> want = {
        {left, WM_MOUSEMOVE, {5, 0}},
        {left, WM_MOUSEMOVE, {49, 10}},  // right edge exclusive
        {left, WM_MOUSEMOVE, {20, 5}},
    };
    EXPECT_EQ(seen(), want);
    // A rectangle without width is refused; a null pointer lifts the confinement, after which
    // there is none to read.
    const Rect empty{10, 10, 10, 20};
    EXPECT_FALSE(clip_cursor(&empty));
    EXPECT_TRUE(clip_cursor(nullptr));
    EXPECT_FALSE(get_clip_cursor(&got));
}

TEST_F(Pointer, SystemCursorsAreThereBesideTheArrow) {
    for (const char* name : {"ARROW", "SIZEWE", "SIZENS", "WAIT"}) {
        SCOPED_TRACE(name);
        const Hcursor c = load_cursor("", name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(load_cursor("", name), c);  // shared
        CursorShape shape;
        ASSERT_TRUE(cursor_shape(c, shape));
        // 32 rows of 4 bytes, one bit per pixel.
        EXPECT_EQ(shape.and_mask.size(), 128u);
    }
    EXPECT_NE(load_cursor("", "SIZEWE"), load_cursor("", "SIZENS"));
    EXPECT_EQ(load_cursor("", "NOSUCH"), nullptr);
    CursorShape we;
    // Row 16 starts at byte 64. In 0xF0 the bits for columns 0 to 3 are set and those for 4 to 7
    // are clear.
    cursor_shape(load_cursor("", "SIZEWE"), we);
    EXPECT_EQ(we.hot, (Point{16, 16}));
    EXPECT_EQ(we.and_mask[16 * 4 + 0], 0xF0);  // row 16: black from column 4 on
}

TEST_F(Pointer, InvertedRectangleIsRecorded) {
    std::vector<DrawOp> ops;
    DrawContext dc(&ops);
    dc.invert_rect({3, 0, 5, 40});
    EXPECT_EQ(to_text(ops), "invert (3,0)-(5,40)\n");
}

class Clipboard : public Pointer {};

TEST_F(Clipboard, OpenEmptySetGetClose) {
    ASSERT_TRUE(open_clipboard(top));
    EXPECT_TRUE(is_clipboard_open());
    EXPECT_TRUE(open_clipboard(top));    // the same owner again
    EXPECT_FALSE(open_clipboard(left));  // another owner
    EXPECT_TRUE(empty_clipboard());
    // The explicit length keeps the final zero byte, which a plain C string constructor would
    // drop, so the later comparison covers embedded zeros.
    const std::string bytes("a\tb\r\n\0", 6);
    EXPECT_TRUE(set_clipboard_data(CF_TEXT, bytes));
    EXPECT_FALSE(set_clipboard_data(0, "x"));
    EXPECT_TRUE(close_clipboard());
    EXPECT_FALSE(close_clipboard());
    // Reading works with the clipboard closed, while setting and emptying need it open.
    EXPECT_EQ(get_clipboard_data(CF_TEXT), bytes);
    EXPECT_FALSE(set_clipboard_data(CF_TEXT, "late"));  // closed
    EXPECT_FALSE(empty_clipboard());
    ASSERT_TRUE(open_clipboard(nullptr));
    EXPECT_TRUE(empty_clipboard());
    close_clipboard();
    EXPECT_EQ(get_clipboard_data(CF_TEXT), std::nullopt);
}

TEST_F(Clipboard, HeldElsewhereOpeningFailsUntilLetGo) {
    hold_clipboard_elsewhere(true);
    EXPECT_FALSE(open_clipboard(top));
    hold_clipboard_elsewhere(false);
    EXPECT_TRUE(open_clipboard(top));
    // The clipboard is still open here, so this shows that reset() also lets go of it.
    reset();
    EXPECT_FALSE(is_clipboard_open());
}

}  // namespace
}  // namespace cvn::winui
