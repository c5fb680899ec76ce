// The mouse gestures in the stand-in 1-2-3's document frames, on the
// drivable clock and the spy layer: the hook's install and removal (frames
// subclassed once, later frames when titled, the bind timer, frames
// forgotten when closed, the frames' own window words untouched, earlier
// hooks still served), the gesture table (flags, Shift, Alt, cursor,
// timing, the macros the host script runs, the clicks 1-2-3 gets, the
// layer's drag bracket), the pivot tip, and showPivotFeedback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin.hpp"
#include "addin_object.hpp"
#include "cvn/ole/ole.hpp"
#include "cvn/w32/clock.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "cvn/winui/window_services.hpp"
#include "cvnlotus.h"
#include "cvnlotusole.h"
#include "lotus_fixture.hpp"
#include "window_hook.hpp"

namespace cvn::lotus32 {
namespace {

namespace w = cvn::winui;
using lotus::Lotus123;
using lotus::Mouse;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kSheet = "<<SALES.123>>A";
constexpr const char* kDoc = "SALES.123";

// What the hooks of a test saw: frame titles from an earlier
// WH_CALLWNDPROCRET hook, bind timers from a WH_GETMESSAGE hook.
std::vector<std::string> g_titles;
int g_bind_timers = 0;
int g_hooks_set = 0;

w::LResult earlier_hook(int code, w::WParam wp, w::LParam lp) {
    const auto* c = reinterpret_cast<const w::CallWndProcRet*>(lp);
    if (code >= 0 && c->message == w::WM_SETTEXT && w::class_name(c->hwnd) == "LegoMdiFrame")
        g_titles.push_back(reinterpret_cast<const char*>(c->lparam));
    return w::call_next_hook(nullptr, code, wp, lp);
}

w::LResult timer_watch(int code, w::WParam wp, w::LParam lp) {
    const auto* m = reinterpret_cast<const w::Msg*>(lp);
    if (code >= 0 && m->message == w::WM_TIMER && m->wparam == kBindTimer) ++g_bind_timers;
    return w::call_next_hook(nullptr, code, wp, lp);
}

w::Hhook counting_set_hook(int kind, w::HookProc proc) {
    ++g_hooks_set;
    return w::set_windows_hook(kind, proc);
}

w::Hhook refusing_set_hook(int, w::HookProc) {
    ++g_hooks_set;
    return nullptr;
}

// Another add-in's frame procedure, installed on a frame after ours: it
// counts the double-clicks it sees and passes every message on.
w::WndProc g_other_previous = nullptr;
int g_other_double_clicks = 0;

w::LResult other_frame_proc(w::Hwnd frame, std::uint32_t message, w::WParam wp, w::LParam lp) {
    if (message == w::WM_LBUTTONDBLCLK) ++g_other_double_clicks;
    return w::call_window_proc(g_other_previous, frame, message, wp, lp);
}

class LotusWindowHookTest : public LotusFixture {
protected:
    void SetUp() override {
        LotusFixture::SetUp();
        OleInitialize(nullptr);
        o->recalc_probe_pending = 0;
        ASSERT_EQ(run_dispatch(*o, 100, kSheet), 0);
        app.pump();
        extension().double_click = 1;
        extension().right_mouse = 1;
        g_titles.clear();
        g_bind_timers = 0;
        g_hooks_set = 0;
        seams::set_hook = &counting_set_hook;
        excel::spy::layer().calls.clear();
    }
    void TearDown() override {
        // Every document closed while the hook is on, as when 1-2-3 ends:
        // each frame's destroy makes the macro runner forget its workbook,
        // so no binding outlives the test (the runner is the process's).
        seams::set_hook = &w::set_windows_hook;
        (void)ExternCInitCvnHook();
        for (const std::string& d : app.documents()) app.close_document(d);
        app.pump();
        EXPECT_EQ(DllCanUnloadNow(), 0) << "a workbook is still bound";
        (void)ExternCTermCvnHook();
        frame_hook() = FrameHookRecord{};
        OleUninitialize();
        LotusFixture::TearDown();
    }
    w::Hwnd frame(const char* doc = kDoc) const { return app.frame(doc); }
    // The subs the host script ran since the last look.
    std::vector<std::string> subs() {
        std::vector<std::string> out;
        const std::vector<std::string> log = app.script_log();
        for (std::size_t i = seen_; i < log.size(); ++i) {
            if (log[i].rfind("SubCvn", 0) == 0) out.push_back(log[i].substr(0, log[i].find(':')));
        }
        seen_ = log.size();
        return out;
    }
    std::vector<std::string> layer_calls() {
        std::vector<std::string> out;
        for (const std::string& n : excel::spy::layer().names()) {
            if (n.rfind("cslPivot", 0) == 0) out.push_back(n);
        }
        excel::spy::layer().calls.clear();
        return out;
    }
    std::vector<std::string> events() {
        const std::vector<std::string> all = app.window_events();
        std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(events_seen_), all.end());
        events_seen_ = all.size();
        return out;
    }
    void forget_history() {
        (void)subs();
        (void)events();
        (void)layer_calls();
    }
    // The right button pressed at a point of the SALES frame and held for
    // ms on the clock, then released there.
    void right_press(w::Point p, std::uint32_t hold_ms) {
        w::mouse_input(frame(), w::WM_RBUTTONDOWN, w::MK_RBUTTON, p);
        app.pump();
        cvn::w32::sleep_ms(hold_ms);
        app.pump();
    }
    void right_release(w::Point p) {
        w::mouse_input(frame(), w::WM_RBUTTONUP, 0, p);
        app.pump();
    }

    cvn::w32::ManualClock clock;
    std::size_t seen_ = 0;
    std::size_t events_seen_ = 0;
};

// ---- install and remove ----

TEST_F(LotusWindowHookTest, InitTwiceSubclassesEachFrameOnceAndSetsOneHook) {
    app.new_document("B.123");
    const std::intptr_t words[2] = {w::get_window_long(frame(), w::GWL_USERDATA),
                                    w::get_window_long(frame("B.123"), w::GWL_USERDATA)};
    const w::WndProc own = w::get_window_proc(frame());
    EXPECT_EQ(ExternCInitCvnHook(), 0);
    EXPECT_EQ(ExternCInitCvnHook(), 0);
    EXPECT_EQ(g_hooks_set, 1);
    const FrameHookRecord& h = frame_hook();
    EXPECT_EQ(h.installed, 1);
    ASSERT_EQ(h.previous.size(), 2u);
    for (const SubclassedFrame& e : h.previous) {
        EXPECT_EQ(w::get_window_proc(e.frame), &frame_proc);
        EXPECT_EQ(e.previous, own);  // never our own procedure
    }
    // 1-2-3's window words stay its own, and the frames still find their
    // documents.
    EXPECT_EQ(w::get_window_long(frame(), w::GWL_USERDATA), words[0]);
    EXPECT_EQ(w::get_window_long(frame("B.123"), w::GWL_USERDATA), words[1]);
    app.mouse(Mouse::Click, "B.123", "C4");
    app.mouse(Mouse::Click, kDoc, "B7");
    EXPECT_THAT(events(), ElementsAre("select A:C4", "select A:B7"));
    // Term gives the procedures back.
    EXPECT_EQ(ExternCTermCvnHook(), 0);
    EXPECT_EQ(w::get_window_proc(frame()), own);
    EXPECT_EQ(w::get_window_proc(frame("B.123")), own);
    EXPECT_THAT(frame_hook().previous, IsEmpty());
    EXPECT_EQ(frame_hook().installed, 0);
}

TEST_F(LotusWindowHookTest, LaterFramesTheBindTimerAndClosedFrames) {
    const w::Hhook watch = w::set_windows_hook(w::WH_GETMESSAGE, &timer_watch);
    ASSERT_EQ(ExternCInitCvnHook(), 0);
    EXPECT_EQ(DllCanUnloadNow(), 0);
    // A document opened later is subclassed when 1-2-3 titles its frame.
    app.new_document("B.123");
    EXPECT_EQ(w::get_window_proc(frame("B.123")), &frame_proc);
    EXPECT_EQ(frame_hook().previous.size(), 2u);
    // Not yet due: nothing bound.
    cvn::w32::sleep_ms(kBindDelayMs - 10);
    app.pump();
    EXPECT_EQ(g_bind_timers, 0);
    EXPECT_EQ(DllCanUnloadNow(), 0);
    // 2000 ms after: the macro runner binds the active workbook (it holds
    // a reference now), and each frame's timer fires once only.
    cvn::w32::sleep_ms(20);
    app.pump();
    EXPECT_EQ(g_bind_timers, 2);
    EXPECT_EQ(DllCanUnloadNow(), 1);
    cvn::w32::sleep_ms(3 * kBindDelayMs);
    app.pump();
    EXPECT_EQ(g_bind_timers, 2);
    // Closing the bound document: the runner and the add-in forget its frame.
    const w::Hwnd b = frame("B.123");
    EXPECT_TRUE(app.close_document("B.123"));
    EXPECT_EQ(DllCanUnloadNow(), 0);
    for (const SubclassedFrame& e : frame_hook().previous) EXPECT_NE(e.frame, b);
    EXPECT_EQ(frame_hook().previous.size(), 1u);
    w::unhook_windows_hook(watch);
}

TEST_F(LotusWindowHookTest, AFrameSubclassedAfterUsKeepsBothProceduresThroughRetitlesAndUnhooks) {
    ASSERT_EQ(ExternCInitCvnHook(), 0);
    const w::Hwnd f = frame();
    g_other_previous = w::subclass_window(f, &other_frame_proc);
    ASSERT_EQ(g_other_previous, &frame_proc);
    g_other_double_clicks = 0;
    // A double-click reaches each procedure once: the other add-in counts
    // it, ours zooms in, and 1-2-3 only selects.
    const auto double_click = [&](const char* doc, std::vector<std::string> subs_run,
                                  std::vector<std::string> frame_events) {
        forget_history();
        const int before = g_other_double_clicks;
        app.mouse(Mouse::DoubleClick, doc, "C3");
        EXPECT_EQ(g_other_double_clicks, before + 1);
        EXPECT_EQ(subs(), subs_run);
        EXPECT_EQ(events(), frame_events);
    };
    // Saved under new names: 1-2-3 retitles the frame, which is never
    // subclassed twice, nor is the other procedure taken as the previous.
    ASSERT_TRUE(app.save_as("RENAMED.123"));
    ASSERT_TRUE(app.save_as("AGAIN.123"));
    ASSERT_EQ(app.frame("AGAIN.123"), f);
    EXPECT_EQ(w::get_window_proc(f), &other_frame_proc);
    ASSERT_EQ(frame_hook().previous.size(), 1u);
    EXPECT_NE(frame_hook().previous[0].previous, &other_frame_proc);
    double_click("AGAIN.123", {"SubCvnZoomIn"}, {"select A:C3"});
    // Init again: still one subclass.
    ASSERT_EQ(ExternCInitCvnHook(), 0);
    EXPECT_EQ(frame_hook().previous.size(), 1u);
    double_click("AGAIN.123", {"SubCvnZoomIn"}, {"select A:C3"});
    // Unhooked: the other procedure stays in place; ours only passes the
    // messages on, so 1-2-3 edits the double-clicked cell.
    EXPECT_EQ(ExternCTermCvnHook(), 0);
    EXPECT_EQ(w::get_window_proc(f), &other_frame_proc);
    double_click("AGAIN.123", {}, {"select A:C3", "edit A:C3"});
    ASSERT_TRUE(app.save_as("THIRD.123"));
    double_click("THIRD.123", {}, {"select A:C3", "edit A:C3"});
    // The hook turned on again takes the frame back without a second
    // subclass; the gestures work again.
    ASSERT_EQ(ExternCInitCvnHook(), 0);
    EXPECT_EQ(w::get_window_proc(f), &other_frame_proc);
    double_click("THIRD.123", {"SubCvnZoomIn"}, {"select A:C3"});
    // The other add-in leaves first: the unhook then gives 1-2-3 its own
    // procedure back.
    EXPECT_EQ(w::subclass_window(f, g_other_previous), &other_frame_proc);
    EXPECT_EQ(ExternCTermCvnHook(), 0);
    EXPECT_NE(w::get_window_proc(f), &frame_proc);
    EXPECT_THAT(frame_hook().previous, IsEmpty());
}

TEST_F(LotusWindowHookTest, AnEarlierHookStillSeesEveryMessage) {
    const w::Hhook earlier = w::set_windows_hook(w::WH_CALLWNDPROCRET, &earlier_hook);
    ASSERT_EQ(ExternCInitCvnHook(), 0);
    app.new_document("B.123");
    EXPECT_TRUE(app.save_as("C.123"));
    EXPECT_THAT(g_titles, ElementsAre("B.123", "C.123"));
    w::unhook_windows_hook(earlier);
}

TEST_F(LotusWindowHookTest, TermAnswers) {
    // Without Init.
    EXPECT_EQ(ExternCTermCvnHook(), 0);
    // A refused hook: 1, and the mark stays (Init does not try again).
    seams::set_hook = &refusing_set_hook;
    EXPECT_EQ(ExternCInitCvnHook(), 1);
    EXPECT_EQ(ExternCInitCvnHook(), 0);
    EXPECT_EQ(g_hooks_set, 1);
    EXPECT_EQ(ExternCTermCvnHook(), 0);
    // After 1-2-3 closed every document: 1, the hook removed.
    seams::set_hook = &counting_set_hook;
    ASSERT_EQ(ExternCInitCvnHook(), 0);
    EXPECT_TRUE(app.close_document(kDoc));
    EXPECT_THAT(frame_hook().previous, IsEmpty());
    EXPECT_EQ(ExternCTermCvnHook(), 1);
    EXPECT_EQ(frame_hook().installed, 0);
    EXPECT_EQ(frame_hook().hook, nullptr);
    app.new_document("D.123");
    EXPECT_NE(w::get_window_proc(frame("D.123")), &frame_proc);
    EXPECT_EQ(ExternCTermCvnHook(), 0);
}

// ---- gestures ----

TEST_F(LotusWindowHookTest, GestureTable) {
    struct Case {
        const char* name;
        int double_click, right_mouse;
        Mouse action;
        bool shift, alt;
        std::vector<std::string> subs;    // macros the host script ran
        std::vector<std::string> events;  // what 1-2-3's frame did
    } cases[] = {
        {"double-click zooms in", 1, 1, Mouse::DoubleClick, false, false, {"SubCvnZoomIn"}, {"select A:C3"}},
        {"Alt zooms across", 1, 1, Mouse::DoubleClick, false, true, {"SubCvnZoomAcross"}, {"select A:C3"}},
        {"double-click off edits", 0, 1, Mouse::DoubleClick, false, false, {}, {"select A:C3", "edit A:C3"}},
        {"right double-click zooms out",
         1,
         1,
         Mouse::RightDoubleClick,
         false,
         false,
         {"SubCvnZoomOut"},
         {"select A:C3"}},
        {"right double-click, gestures off",
         0,
         0,
         Mouse::RightDoubleClick,
         false,
         false,
         {},
         {"context A:C3"}},
        {"right-mouse off passes a right click", 1, 0, Mouse::RightClick, false, false, {}, {"context A:C3"}},
        {"a right click only selects", 1, 1, Mouse::RightClick, false, false, {}, {"select A:C3"}},
        {"Shift never drags", 1, 1, Mouse::RightDrag, true, false, {}, {"context A:C3"}},
    };
    ASSERT_EQ(ExternCInitCvnHook(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forget_history();
        extension().double_click = c.double_click;
        extension().right_mouse = c.right_mouse;
        app.mouse(c.action, kDoc, "C3", c.shift, c.alt, c.action == Mouse::RightDrag ? "E3" : "");
        EXPECT_EQ(subs(), c.subs);
        EXPECT_EQ(events(), c.events);
        EXPECT_THAT(layer_calls(), IsEmpty());
        EXPECT_EQ(frame_hook().pivot_timer, 0u);
        EXPECT_EQ(frame_hook().dragging, 0);
        EXPECT_EQ(frame_hook().tip.window, nullptr);
    }
}

TEST_F(LotusWindowHookTest, HeadersMakeNoGesture) {
    ASSERT_EQ(ExternCInitCvnHook(), 0);
    forget_history();
    const w::Point headers[] = {{60, 5}, {5, 100}};
    for (const w::Point p : headers) {
        w::double_click(frame(), p);
        w::right_double_click(frame(), p);
        right_press(p, w::double_click_time() + 1);
        right_release(p);
    }
    EXPECT_THAT(subs(), IsEmpty());
    EXPECT_THAT(layer_calls(), IsEmpty());
    EXPECT_EQ(frame_hook().dragging, 0);
}

TEST_F(LotusWindowHookTest, AReleaseWithinTheDoubleClickTimeStartsNoDrag) {
    ASSERT_EQ(ExternCInitCvnHook(), 0);
    forget_history();
    const w::Point at = Lotus123::cell_point("D4");
    right_press(at, w::double_click_time() - 1);
    EXPECT_NE(frame_hook().pivot_timer, 0u);
    right_release(at);
    EXPECT_EQ(frame_hook().pivot_timer, 0u);
    // The stopped timer never fires.
    cvn::w32::sleep_ms(10 * w::double_click_time());
    app.pump();
    EXPECT_THAT(subs(), IsEmpty());
    EXPECT_THAT(layer_calls(), IsEmpty());
    EXPECT_EQ(frame_hook().tip.window, nullptr);
    EXPECT_THAT(events(), ElementsAre("select A:D4"));
}

TEST_F(LotusWindowHookTest, AHeldRightButtonDragsAPivotWithTheTip) {
    ASSERT_EQ(ExternCInitCvnHook(), 0);
    forget_history();
    // What the tip and the drag look like when the layer is called.
    std::vector<std::string> seen;
    excel::spy::layer().on_call = [&](const std::string& name) {
        if (name.rfind("cslPivot", 0) != 0) return;
        const FrameHookRecord& h = frame_hook();
        const w::Rect r = w::window_rect(h.tip.window);
        seen.push_back(name + " dragging " + std::to_string(h.dragging) + " tip at " +
                       std::to_string(r.left) + "," + std::to_string(r.top) +
                       (w::is_window_visible(h.tip.window) ? " shown" : " hidden"));
    };
    const w::Point b2 = Lotus123::cell_point("B2");
    const w::Point d2 = Lotus123::cell_point("D2");
    app.mouse(Mouse::RightDrag, kDoc, "B2", false, false, "D2");
    excel::spy::layer().on_call = nullptr;
    const auto at = [](w::Point p) { return std::to_string(p.x) + "," + std::to_string(p.y); };
    EXPECT_THAT(seen, ElementsAre("cslPivotStart dragging 0 tip at " + at(b2) + " shown",
                                  "cslPivotEnd dragging 1 tip at " + at(d2) + " shown"));
    EXPECT_THAT(subs(), ElementsAre("SubCvnPivot", "SubCvnPivot"));
    // 1-2-3 selected the press and the drop; no context menu.
    EXPECT_THAT(events(), ElementsAre("select A:B2", "select A:D2"));
    const FrameHookRecord& h = frame_hook();
    EXPECT_EQ(h.dragging, 0);
    ASSERT_NE(h.tip.window, nullptr);
    EXPECT_EQ(w::get_parent(h.tip.window), frame());
    EXPECT_EQ(w::class_name(h.tip.window), "static");
    EXPECT_FALSE(w::is_window_visible(h.tip.window));
    // A second drag makes a new tip; both end hidden.
    const w::Hwnd first = h.tip.window;
    app.mouse(Mouse::RightDrag, kDoc, "C5", false, false, "C6");
    EXPECT_NE(h.tip.window, first);
    EXPECT_TRUE(w::is_window(first));
    EXPECT_FALSE(w::is_window_visible(first));
    EXPECT_FALSE(w::is_window_visible(h.tip.window));
    EXPECT_THAT(layer_calls(), ElementsAre("cslPivotStart", "cslPivotEnd", "cslPivotStart", "cslPivotEnd"));
}

// ---- the tip and showPivotFeedback ----

TEST_F(LotusWindowHookTest, TipTextIsCutAtACharacterBoundaryAndSizesTheTip) {
    ASSERT_EQ(ExternCInitCvnHook(), 0);
    // A drag held: the tip exists.
    right_press(Lotus123::cell_point("B2"), w::double_click_time() + 1);
    const FrameHookRecord::Tip& t = frame_hook().tip;
    ASSERT_NE(t.window, nullptr);
    // Byte 511 is the second byte of a two-byte character.
    const std::string text = std::string(510, 'a') + "\xC3\xA9" + std::string(88, 'b');
    ASSERT_EQ(text.size(), 600u);
    set_tip_text(text);
    const std::string kept(510, 'a');
    EXPECT_EQ(std::string(t.text), kept);
    EXPECT_EQ(w::get_window_text(t.window), kept);
    w::DrawContext* dc = w::get_dc(t.window);
    const w::Point extent = dc->text_extent(kept);
    w::release_dc(t.window, dc);
    EXPECT_GT(extent.x, 0);
    const w::Rect r = w::window_rect(t.window);
    EXPECT_EQ(r.right - r.left, extent.x + 4);
    EXPECT_EQ(r.bottom - r.top, extent.y + 2);
    EXPECT_TRUE(w::is_window_visible(t.window));
    // An empty text keeps the last one.
    set_tip_text("");
    EXPECT_EQ(w::get_window_text(t.window), kept);
    right_release(Lotus123::cell_point("B2"));
}

TEST_F(LotusWindowHookTest, ShowPivotFeedbackShowsTheLabelUnderThePointer) {
    ASSERT_EQ(ExternCInitCvnHook(), 0);
    app.type("B2", "Sales");
    right_press(Lotus123::cell_point("B2"), w::double_click_time() + 1);
    const FrameHookRecord::Tip& t = frame_hook().tip;
    ASSERT_NE(t.window, nullptr);
    CslCallbacks callbacks{};
    fill_callbacks(callbacks);
    ASSERT_NE(callbacks.showPivotFeedback, nullptr);
    struct Case {
        const char* pointer;
        const char* sheet;
        std::int32_t result;
        const char* tip;
    } cases[] = {
        {"B2", kSheet, 0, " Pivoting Sales"},
        {"C9", kSheet, 0, " Pivoting "},
        {"B2", "", 1, " Pivoting "},
        {"B2", "<<NONE.123>>A", 1, " Pivoting "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pointer) + " " + c.sheet);
        ASSERT_TRUE(app.move_pointer(c.pointer));
        EXPECT_EQ(callbacks.showPivotFeedback(c.sheet, nullptr, nullptr, nullptr, nullptr), c.result);
        EXPECT_EQ(w::get_window_text(t.window), c.tip);
    }
    // A range at the pointer larger than one cell: its first cell's label.
    app.set_pointer_span(2, 3);
    ASSERT_TRUE(app.move_pointer("B2"));
    EXPECT_EQ(callbacks.showPivotFeedback(kSheet, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(w::get_window_text(t.window), " Pivoting Sales");
    app.set_pointer_span(1, 1);
    // An invalid application reference: 1 and no 1-2-3 call.
    const LsxObjectRef application = o->application;
    o->application = {};
    const int calls = app.member_calls();
    EXPECT_EQ(callbacks.showPivotFeedback(kSheet, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(app.member_calls(), calls);
    o->application = application;
    right_release(Lotus123::cell_point("B2"));
}

}  // namespace
}  // namespace cvn::lotus32
