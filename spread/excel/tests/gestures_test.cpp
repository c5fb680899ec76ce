// The mouse gestures through the message hook, on the host stand-in's
// message loop with the tick clock and the spy layer, versions 5 and 8:
// what reaches the sheet window after the hook (an observer hook installed
// before the add-in's sees each message as the add-in left it), the
// commands run and the layer calls; and the hook's pure rules (cell cursor
// by mask or data, the tip text).
#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "addin_fixture.hpp"
#include "cvn/w32/clock.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "cvn/winui/window_services.hpp"
#include "gesture_rules.hpp"

namespace cvn::excel::test {
namespace {

namespace w = cvn::winui;

// Messages as they leave the add-in's hook.
std::vector<std::uint32_t>& seen() {
    // Held in a function-local static because a hook procedure is a plain function with no context
    // argument, so it can reach the test's data only through shared state. It outlives each test,
    // which is why start() empties it.
    static std::vector<std::uint32_t> s;
    return s;
}
// The handle is shared because observe() needs it to pass a message on, and start(), TearDown and
// the row loop need it to install and remove the hook. Null means no observer is installed.
w::Hhook& observer() {
    static w::Hhook h = nullptr;
    return h;
}
// A negative code is passed on without being looked at, as the Windows hook contract requires.
// Everything goes on down the chain, recorded or not, so watching does not change what the window
// gets.
w::LResult observe(int code, w::WParam wp, w::LParam lp) {
    if (code >= 0 && lp != 0) {
        const auto* m = reinterpret_cast<const w::Msg*>(lp);
        // Message 0 is recorded because that is what a swallowed mouse message looks like once the
        // add-in's hook has rewritten it. The range covers moves and the left and right buttons;
        // middle button and wheel messages lie above it.
        if (m->message == 0 || (m->message >= w::WM_MOUSEMOVE && m->message <= w::WM_RBUTTONDBLCLK))
            seen().push_back(m->message);
    }
    return w::call_next_hook(observer(), code, wp, lp);
}

// start() copies these into the spy layer before the add-in opens. The default is both on, so a
// plain start() tests the gestures themselves.
struct Switches {
    bool double_click = true;
    bool right_mouse = true;
};

// Opening is left to start() instead of SetUp, because each test chooses its switches and the
// table test opens the add-in afresh for every row.
class GesturesTest : public AddinTest, public ::testing::WithParamInterface<const char*> {
protected:
    void start(Switches sw = {}) {
        // Hooks run newest first, so the observer has to be in place before open(). Installed
        // afterwards, it would see the raw messages and not what the add-in made of them.
        observer() = w::set_windows_hook(w::WH_GETMESSAGE, &observe);
        spy::layer().double_click = sw.double_click ? 1 : 0;
        spy::layer().right_mouse = sw.right_mouse ? 1 : 0;
        ASSERT_EQ(open(GetParam()), 1);
        host.clear_errors();
        host.type("B1", "Qtr1");
        host.type("A2", "East");
        host.type("B2", "5");
        // Opening the add-in and typing the cells leave traces of their own. The layer calls,
        // window events and seen messages are cleared last, so the assertions count only what the
        // gesture causes.
        spy::reset();
        host.clear_window_events();
        seen().clear();
    }
    // The observer is removed while the fixture is still up. The handle is then set to null
    // because the static survives into the next test, where a stale value would be unhooked a
    // second time.
    void TearDown() override {
        if (observer() != nullptr) (void)w::unhook_windows_hook(observer());
        observer() = nullptr;
        AddinTest::TearDown();
    }
    // Only the first character of the version is looked at: "8.0" and "9.0" give true, "5.0" gives
    // false.
    bool late() const { return std::string(GetParam())[0] == '8' || std::string(GetParam())[0] == '9'; }
    bool saw(std::uint32_t msg) const { return std::count(seen().begin(), seen().end(), msg) > 0; }
    std::vector<std::string> events() const { return host.window_events(); }
    bool event(const std::string& e) const {
        // events() returns a fresh vector on each call, so one copy is kept; begin and end taken
        // from two calls would belong to different vectors.
        const auto ev = events();
        return std::find(ev.begin(), ev.end(), e) != ev.end();
    }
    // The zoom flags of each cslDrill.
    std::vector<std::string> drills() const {
        std::vector<std::string> out;
        // The flags are the fifth argument of the recorded call, and the results keep call order.
        // The log grows until a reset, so a later check also sees the earlier zooms of the same
        // test.
        for (const spy::Call& c : spy::layer().calls)
            if (c.name == "cslDrill") out.push_back(c.args[4]);
        return out;
    }

    // Timers that depend on the double-click time are driven by advancing this clock and then
    // pumping messages; the advance alone delivers nothing to the window.
    cvn::w32::ManualClock clock;
};

TEST_P(GesturesTest, DoubleClickOnACellZoomsIn) {
    start();
    host.mouse_at(MouseAction::DoubleClick, "A2");
    EXPECT_EQ(drills(), std::vector<std::string>{"0x100"});
    EXPECT_FALSE(event("edit A2")) << "no editing in the cell";
    EXPECT_FALSE(saw(w::WM_LBUTTONDBLCLK));
    // Alt held: the next zoom is across, the one after plain again.
    host.mouse_at(MouseAction::DoubleClick, "A2", true);
    host.mouse_at(MouseAction::DoubleClick, "A2");
    // The list is cumulative: the first 0x100 comes from the double-click before the Alt one. The
    // closing 0x100 shows that the 0x80 does not stick.
    EXPECT_EQ(drills(), (std::vector<std::string>{"0x100", "0x80", "0x100"}));
}

TEST_P(GesturesTest, SwitchedOffTheHostKeepsItsOwnMouse) {
    start({false, false});
    host.mouse_at(MouseAction::DoubleClick, "A2");
    EXPECT_TRUE(event("edit A2")) << ::testing::PrintToString(events());
    host.mouse_at(MouseAction::RightClick, "B2");
    EXPECT_TRUE(event("context B2")) << ::testing::PrintToString(events());
    host.mouse_at(MouseAction::RightDoubleClick, "B2");
    host.mouse_at(MouseAction::RightDrag, "A2", false, "B1");
    // Nothing is reset between the four gestures, so this one check covers them all, including the
    // right double-click and the drag, which have no event check of their own.
    EXPECT_TRUE(spy::layer().calls.empty()) << ::testing::PrintToString(spy::layer().names());
}

TEST_P(GesturesTest, QuickRightClickSelectsTheCellAndStartsNoDrag) {
    start();
    host.mouse_at(MouseAction::RightClick, "B2");
    EXPECT_TRUE(event("select B2")) << ::testing::PrintToString(events());
    EXPECT_FALSE(event("context B2")) << "no context menu";
    // The double-click time passes after the release: the timer was stopped.
    clock.advance(w::double_click_time() * 2);
    // A timer still running would be delivered here and start a drag, which would show up as a
    // layer call. Without the pump the check below would pass whatever the timer did.
    w::pump_messages();
    EXPECT_TRUE(spy::layer().calls.empty()) << ::testing::PrintToString(spy::layer().names());
    EXPECT_EQ(host.active_cell(), (Area{1, 1, 1, 1}));
}

TEST_P(GesturesTest, RightDoubleClickZoomsOut) {
    start();
    host.mouse_at(MouseAction::RightDoubleClick, "A2");
    EXPECT_EQ(spy::layer().names(), std::vector<std::string>{"cslZoomOut"});
    clock.advance(w::double_click_time() * 2);
    w::pump_messages();
    // The list must still hold just the one zoom: a pivot timer left over from the double-click's
    // first press would add cslPivotStart here.
    EXPECT_EQ(spy::layer().names(), std::vector<std::string>{"cslZoomOut"}) << "no drag after the zoom";
}

TEST_P(GesturesTest, HeldRightButtonDragsAPivot) {
    start();
    std::string tip_during;
    bool tip_shown = false;
    // The tip is shown only while the drag lasts, so it has to be read from inside a layer call.
    // cslPivot is called twice, and the check for a text already taken keeps the later call, made
    // at the release, from overwriting the first reading.
    spy::layer().on_call = [&](const std::string& name) {
        if (name != "cslPivot" || !tip_during.empty()) return;
        for (w::Hwnd c : w::children(host.sheet_window())) {
            if (w::class_name(c) == "static") {
                tip_during = w::get_window_text(c);
                tip_shown = w::is_window_visible(c);
            }
        }
    };
    // Counted before the drag and compared after the release, so a cursor made for the drag and
    // never destroyed makes the test fail.
    const std::size_t cursors = w::live_cursors();
    host.mouse_at(MouseAction::RightDrag, "A2", false, "C1");
    EXPECT_EQ(spy::layer().names(),
              (std::vector<std::string>{"cslPivotStart", "cslPivot", "cslPivotEnd", "cslPivot"}));
    // The pivot at the release takes the drop cell C1, on every version.
    ASSERT_FALSE(spy::layer().calls.empty());
    const std::vector<std::string>& last = spy::layer().calls.back().args;
    // "[0,2,1,1]" starts with the zero-based row 0 and column 2, which is C1.
    EXPECT_NE(std::find(last.begin(), last.end(), "[0,2,1,1]"), last.end()) << ::testing::PrintToString(last);
    EXPECT_EQ(host.active_cell(), (Area{0, 0, 2, 2}));
    EXPECT_EQ(tip_during, "Načítají se popisky...");
    EXPECT_TRUE(tip_shown);
    bool still_shown = false;
    for (w::Hwnd c : w::children(host.sheet_window()))
        if (w::class_name(c) == "static" && w::is_window_visible(c)) still_shown = true;
    EXPECT_FALSE(still_shown) << "the release hides the tip";
    EXPECT_EQ(w::live_cursors(), cursors);
    EXPECT_FALSE(event("context A2"));
}

TEST_P(GesturesTest, Version8BorderAndNonCellRules) {
    start();
    if (!late()) {
        // Versions 4, 5 and 7: a double-click off the cells passes.
        host.mouse(MouseAction::DoubleClick, w::Point{10, 40});
        EXPECT_TRUE(saw(w::WM_LBUTTONDBLCLK));
        return;
    }
    // Within 25 pixels of the left edge: passes to the host.
    host.mouse(MouseAction::DoubleClick, w::Point{10, 40});
    EXPECT_TRUE(saw(w::WM_LBUTTONDBLCLK));
    // Inside the cell area with another cursor shown: neutralised.
    seen().clear();
    const w::Hwnd sheet = host.sheet_window();
    (void)w::set_cursor(w::load_cursor("", "ARROW"));
    w::double_click(sheet, host.cell_point("B2"));
    w::pump_messages();
    EXPECT_FALSE(saw(w::WM_LBUTTONDBLCLK));
    EXPECT_TRUE(saw(0));
    EXPECT_TRUE(spy::layer().calls.empty());
    EXPECT_FALSE(event("edit B2"));
}

// One message at a time: what leaves the hook, what the sheet window did,
// the command the gesture ran (its menu item posted on version 5; the
// layer call shows the procedure ran on both) and whether the pivot-start
// timer runs (the drag starts once the double-click time passes).
TEST_P(GesturesTest, EachMessageByVersionSwitchesAndPlace) {
    // One row holds the expectations for both behaviours: out5 and events5 apply to version 5,
    // out8 and events8 to versions 8 and 9. calls is what the message causes at once, before the
    // clock moves; timer is checked only after the clock has passed the double-click time.
    struct Row {
        const char* what;
        Switches sw;
        std::uint32_t msg;
        const char* cell;                       // null: the row header
        std::vector<std::uint32_t> out5, out8;  // messages leaving the hook
        std::vector<std::string> events5, events8;
        const char* item;  // menu item posted (version 5), or null
        std::vector<std::string> calls;
        bool timer;
    };
    const std::uint32_t kL = w::WM_LBUTTONDOWN, kLu = w::WM_LBUTTONUP, kR = w::WM_RBUTTONDOWN,
                        kRu = w::WM_RBUTTONUP, kD = w::WM_LBUTTONDBLCLK, kRd = w::WM_RBUTTONDBLCLK;
    // The right press on a cell shows the main difference. Version 5 turns it into a left press
    // and release, so that the host itself selects B2; later versions replace it with message 0,
    // and B2 is still selected. On the row header version 5 lets the press through to the context
    // menu, while later versions swallow it.
    const std::vector<Row> rows = {
        {"double-click on a cell", {}, kD, "A2", {0}, {0}, {}, {}, "Přiblížit", {"cslDrill"}, false},
        {"double-click, DoubleClick off",
         {false, true},
         kD,
         "A2",
         {kD},
         {kD},
         {"edit A2"},
         {"edit A2"},
         nullptr,
         {},
         false},
        {"double-click on the row header", {}, kD, nullptr, {kD}, {kD}, {}, {}, nullptr, {}, false},
        {"right press on a cell",
         {},
         kR,
         "B2",
         {kL, kLu},
         {0},
         {"select B2"},
         {"select B2"},
         nullptr,
         {},
         true},
        {"right press, RightMouse off",
         {true, false},
         kR,
         "B2",
         {kR},
         {kR},
         {"context B2"},
         {"context B2"},
         nullptr,
         {},
         false},
        {"right press on the row header", {}, kR, nullptr, {kR}, {0}, {"context"}, {}, nullptr, {}, false},
        {"right double-click on a cell",
         {},
         kRd,
         "B2",
         {kRd},
         {kRd},
         {},
         {},
         "Oddálit",
         {"cslZoomOut"},
         false},
        {"right release without a press", {}, kRu, "B2", {0}, {0}, {}, {}, nullptr, {}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // start() opens the add-in again and overwrites the observer handle, so the previous row's
        // add-in is closed and its observer unhooked first. Otherwise the old hook would stay
        // installed with no handle left to remove it.
        if (host.sheet_window() != nullptr) close();
        if (observer() != nullptr) (void)w::unhook_windows_hook(observer());
        start(r.sw);
        // Maps menu text to command id for the posted-command check. The ampersands marking access
        // keys are removed so that the plain names in the rows match.
        std::map<std::string, int> ids;
        for (const MenuInfo& m : host.menus(1)) {
            for (const MenuItemInfo& it : m.items) {
                std::string text = it.text;
                std::erase(text, '&');
                ids[text] = it.id;
            }
        }
        const w::Point at = r.cell != nullptr ? host.cell_point(r.cell) : w::Point{10, 40};
        if (r.cell != nullptr) {
            ASSERT_TRUE(host.select(r.cell));
        }
        host.mouse(MouseAction::Move, at);
        // The selection and the move above only prepare the place. Clearing after them means that
        // a "select B2" event found below was caused by the press itself.
        seen().clear();
        host.clear_window_events();
        spy::reset();
        w::mouse_input(host.sheet_window(), r.msg, 0, at);
        w::pump_messages();
        EXPECT_EQ(seen(), late() ? r.out8 : r.out5);
        std::vector<std::string> events;
        // Command events carry an id known only at run time, so they are kept out of this
        // comparison and checked separately below.
        for (const std::string& e : host.window_events())
            if (e.rfind("command ", 0) != 0) events.push_back(e);
        EXPECT_EQ(events, late() ? r.events8 : r.events5);
        const bool posted = r.item != nullptr && !late();
        // If no post is expected, the text looked up is "command -1", which must be absent. That
        // includes a double-click on version 8, where the command still runs and shows up in the
        // layer calls below.
        EXPECT_EQ(event("command " + std::to_string(posted ? ids[r.item] : -1)), posted)
            << ::testing::PrintToString(host.window_events());
        EXPECT_EQ(spy::layer().names(), r.calls);
        spy::reset();
        // One tick beyond the double-click time is enough to fire a pending pivot timer. The layer
        // log was emptied just before, so cslPivotStart has to be its first entry.
        clock.advance(w::double_click_time() + 1);
        w::pump_messages();
        EXPECT_EQ(!spy::layer().calls.empty() && spy::layer().calls[0].name == "cslPivotStart", r.timer)
            << ::testing::PrintToString(spy::layer().names());
        // A drag that started ends with a release.
        if (r.timer) {
            w::mouse_input(host.sheet_window(), kRu, 0, at);
            w::pump_messages();
        }
    }
}

TEST_P(GesturesTest, TipFollowsTheDragAndTakesItsSize) {
    start();
    host.mouse_at(MouseAction::Move, "A2");
    // The press is sent by itself, since the whole drag gesture would also release the button and
    // hide the tip. The drag then stays open until the release at the end of the test.
    w::mouse_input(host.sheet_window(), w::WM_RBUTTONDOWN, w::MK_RBUTTON, host.cell_point("A2"));
    w::pump_messages();
    clock.advance(w::double_click_time() + 1);
    w::pump_messages();
    w::Hwnd tip = nullptr;
    for (w::Hwnd c : w::children(host.sheet_window()))
        if (w::class_name(c) == "static") tip = c;
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(w::window_rect(tip).right - w::window_rect(tip).left, 220);
    EXPECT_EQ(w::window_rect(tip).bottom - w::window_rect(tip).top, 18);
    // The names are put in through a function exported by the test library and looked up by name,
    // so the cast must match its real signature. They are separated by '#', as in the tip text
    // rules.
    auto set_names = reinterpret_cast<void (*)(const char*)>(dlsym(seams_, "cvnexcelTestSetTipNames"));
    ASSERT_NE(set_names, nullptr);
    set_names("Jan#Feb");
    const w::Rect before = w::window_rect(tip);
    struct Move {
        w::Point to;
        bool moved;
        bool one_line;  // else narrow
    };
    const w::Point start_at = host.cell_point("A2");
    // The shape depends on where the mouse is. For {300, 100}, 100 * 3 = 300 is less than 300 * 2
    // = 600, giving one line; for {60, 300}, 900 is not less than 120, giving the narrow form.
    const Move moves[] = {
        {{start_at.x + 2, start_at.y - 2}, false, false},  // 2 pixels: ignored
        {{300, 100}, true, true},                          // y * 3 < x * 2: one line
        {{60, 300}, true, false},                          // narrow
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.to.x);
        w::mouse_input(host.sheet_window(), w::WM_MOUSEMOVE, w::MK_RBUTTON, m.to);
        w::pump_messages();
        const w::Rect r = w::window_rect(tip);
        if (!m.moved) {
            EXPECT_EQ(r.left, before.left);
            continue;
        }
        // The tip's top left corner lands exactly on the mouse point, with no offset.
        EXPECT_EQ(r.left, m.to.x);
        EXPECT_EQ(r.top, m.to.y);
        const int width = r.right - r.left;
        if (m.one_line) {
            EXPECT_GT(width, 40) << "the whole text on one line";
        } else {
            EXPECT_LT(width, 40) << "the longest name";
        }
    }
    w::mouse_input(host.sheet_window(), w::WM_RBUTTONUP, 0, w::Point{60, 300});
    w::pump_messages();
    // The release hides the tip window but does not destroy it, so the handle can still be asked.
    EXPECT_FALSE(w::is_window_visible(tip));
}

// The suffix uses only the first character, giving Excel5, Excel8 and Excel9, because googletest
// does not allow a dot in a test name. Two versions starting with the same digit would clash.
INSTANTIATE_TEST_SUITE_P(Versions, GesturesTest, ::testing::Values("5.0", "8.0", "9.0"),
                         [](const auto& info) { return std::string("Excel") + info.param[0]; });

TEST(GestureRules, TipText) {
    struct Row {
        const char* names;
        const char* text;
        const char* longest;
    };
    // Names are split at '#', lose their inner spaces and each get a trailing space. An ampersand
    // is doubled, since a static control would otherwise take it as an access key mark. Seven
    // names fit and an eighth becomes "...". On equal length the first name counts as the longest.
    const Row rows[] = {
        {"A#B", "A B ", "A"},
        {"New York#R&D", "NewYork R&&D ", "NewYork"},
        {"a#b#c#d#e#f#g#h", "a b c d e f g ...", "a"},
        {"a#b#c#d#e#f#g", "a b c d e f g ", "a"},
        {"", "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.names);
        std::string longest;
        EXPECT_EQ(tip_text(r.names, &longest), r.text);
        EXPECT_EQ(longest, r.longest);
    }
}

TEST(GestureRules, CellCursorByMaskAndByData) {
    // Builds a 256-byte mask of 0xFF with two little-endian words at offsets 112 and 120. For
    // example, 32775 is 0x8007 and is stored as 07 80 00 00.
    auto mask = [](std::uint32_t a, std::uint32_t b) {
        std::vector<std::uint8_t> bits(256, 0xFF);
        for (int i = 0; i < 4; ++i) {
            bits[112 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(a >> (8 * i));
            bits[120 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(b >> (8 * i));
        }
        return bits;
    };
    EXPECT_TRUE(cell_cursor_mask(mask(126, 24)));
    EXPECT_TRUE(cell_cursor_mask(mask(32775, 32775)));
    EXPECT_FALSE(cell_cursor_mask(mask(126, 126)));
    // The same two words as the first accepted mask but swapped, so the order counts. The next
    // check passes 100 bytes, too short to reach offset 112, and must give false.
    EXPECT_FALSE(cell_cursor_mask(mask(24, 126)));
    EXPECT_FALSE(cell_cursor_mask(std::vector<std::uint8_t>(100, 0)));

    struct Pair {
        std::uint32_t hot;
        std::uint32_t word;
        bool cell;
    };
    // Both values have to belong together: 0x70007 and 0xFFFF03FC each occur in an accepted pair,
    // but combined they are refused.
    const Pair pairs[] = {{0x70007u, 0xFFFF3FF0u, true},  {0x90009u, 0xFFFF03FCu, true},
                          {0xE000Eu, 0xFF0380FFu, true},  {0x40004u, 0xFFFFFFC3u, true},
                          {0x70007u, 0xFFFF03FCu, false}, {0x0u, 0x0u, false}};
    for (const Pair& p : pairs) {
        // The first value goes into bytes 0 to 3 and the second into bytes 12 to 15, low byte
        // first; the bytes between stay zero.
        std::uint8_t data[16] = {};
        for (int i = 0; i < 4; ++i) {
            data[i] = static_cast<std::uint8_t>(p.hot >> (8 * i));
            data[12 + i] = static_cast<std::uint8_t>(p.word >> (8 * i));
        }
        EXPECT_EQ(cell_cursor_data(data, sizeof data), p.cell) << std::hex << p.hot;
    }
    // A null pointer is answered with false even when the size given is a full 16 bytes.
    EXPECT_FALSE(cell_cursor_data(nullptr, 16));
}

}  // namespace
}  // namespace cvn::excel::test
