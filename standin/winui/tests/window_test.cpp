// Windows, messages, subclassing, hooks, timers and the dump.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "test_window.hpp"

namespace cvn::winui::test {
namespace {

// Tests run a simulated window system from one thread or several: they create windows, send or
// post messages, advance a clock by hand and pump. Window procedures, hooks and callbacks append a
// line per call to one shared static trace, and timer callbacks push ids into lists. Tests then
// compare the whole record, so an extra, missing or reordered call fails as surely as a wrong
// result. These records outlive a test: the fixture clears the trace, and tests clear the rest
// themselves, often after draining or discarding what set-up and window creation produced.
std::vector<std::string>& trace() {
    static std::vector<std::string> t;
    return t;
}

// Logs the number before acting, so the trace shows delivery order even when a message sent from
// inside causes another. WM_USER + 1 answers wp + 1, which lets a caller prove that its argument
// went in and the result came back: 41 gives 42.
LResult traced_proc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    trace().push_back("proc " + std::to_string(msg));
    if (msg == WM_CREATE) set_window_long(w, 0, 77);  // extra word set during creation
    if (msg == WM_USER + 1) return static_cast<LResult>(wp + 1);
    // The text is read while the window is being destroyed, so a "destroy One" entry proves that
    // the window still had its text at that point.
    if (msg == WM_DESTROY) trace().push_back("destroy " + get_window_text(w));
    return def_window_proc(w, msg, wp, lp);
}

WndProc g_saved = nullptr;
// Passes on through g_saved, which must hold the previous procedure before a message arrives here.
LResult sub_proc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    trace().push_back("sub " + std::to_string(msg));
    if (msg == WM_USER + 2) return 99;  // handled by the subclass alone
    return call_window_proc(g_saved, w, msg, wp, lp);
}

// Each get-message hook passes its own handle to call_next_hook to reach the next older one.
// g_first is used again later for the handle of ret_hook.
Hhook g_first = nullptr, g_second = nullptr;
LResult getmsg_hook_a(int code, WParam wp, LParam lp) {
    auto* m = reinterpret_cast<Msg*>(lp);
    trace().push_back("hookA " + std::to_string(m->message));
    // The message is changed in place, after it was logged, so later hooks and the window
    // procedure see WM_NULL instead of the original.
    if (m->message == WM_USER + 5) m->message = WM_NULL;  // neutralise
    return call_next_hook(g_first, code, wp, lp);
}
LResult getmsg_hook_b(int code, WParam wp, LParam lp) {
    trace().push_back("hookB " + std::to_string(reinterpret_cast<Msg*>(lp)->message));
    return call_next_hook(g_second, code, wp, lp);
}
LResult ret_hook(int code, WParam wp, LParam lp) {
    auto* r = reinterpret_cast<CallWndProcRet*>(lp);
    trace().push_back("ret " + std::to_string(r->message) + "=" + std::to_string(r->result));
    return call_next_hook(g_first, code, wp, lp);
}
// Does not chain to another hook; its non-zero answer is what makes call_msg_filter report the
// message as taken.
LResult filter_hook(int, WParam, LParam lp) {
    return reinterpret_cast<Msg*>(lp)->message == WM_KEYDOWN ? 1 : 0;
}

class Windows : public WinuiTest {
protected:
    void SetUp() override {
        WinuiTest::SetUp();
        trace().clear();
        // The last value reserves four extra bytes per window: offset 0 is usable and offset 4 is
        // already outside.
        ASSERT_TRUE(register_class({"Traced", traced_proc, CS_DBLCLKS, 4}));
    }
};

TEST_F(Windows, CreateSendPostAndDestroy) {
    // The class was registered as "Traced", so this also checks that class names are found without
    // regard to case.
    const Hwnd w = create_window("TRACED", "One", WS_CHILD | WS_VISIBLE, 1, 2, 30, 40, parent, 7);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(get_window_long(w, 0), 77);
    EXPECT_EQ(get_window_long(w, 4), 0);  // past the extra bytes
    EXPECT_EQ(get_dlg_item(parent, 7), w);
    EXPECT_EQ(get_parent(w), parent);
    EXPECT_EQ(send_message(w, WM_USER + 1, 41), 42);
    EXPECT_TRUE(post_message(w, WM_USER + 1, 1));
    EXPECT_EQ(trace(),
              (std::vector<std::string>{"proc 129", "proc 1", "proc 1025"}));  // posted: not yet delivered
    EXPECT_EQ(pump_messages(), 3);  // the posted message, then the first paints
    EXPECT_EQ(trace().back(), "proc " + std::to_string(WM_PAINT));
    // Only the parent is destroyed here; the checks below show that its child goes with it.
    destroy_window(parent);
    EXPECT_FALSE(is_window(w));
    EXPECT_FALSE(post_message(w, WM_USER));
    EXPECT_EQ(send_message(w, WM_USER + 1, 1), 0);  // a dead handle answers 0
    EXPECT_NE(std::find(trace().begin(), trace().end(), "destroy One"), trace().end());
    EXPECT_EQ(create_window("NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, 0), nullptr);
    EXPECT_EQ(create_window("Traced", "", WS_CHILD, 0, 0, 1, 1, nullptr, 0),
              nullptr);  // child without parent
}

// A procedure that fails the creation at one of the two creation messages.
std::uint32_t g_refuse_at = 0;
// Handles both creation messages alike: it logs the number with the text from the creation record,
// then returns -1 if this is the one to refuse. With g_refuse_at at 0 neither number matches, and
// both go on to the default procedure.
LResult refusing_proc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_NCCREATE || msg == WM_CREATE) {
        const auto* cs = reinterpret_cast<const CreateStruct*>(lp);
        trace().push_back(std::to_string(msg) + " " + cs->text);
        if (msg == g_refuse_at) return -1;
    }
    return def_window_proc(w, msg, wp, lp);
}

TEST_F(Windows, NcCreateComesFirstAndEitherMessageCanRefuse) {
    ASSERT_TRUE(register_class({"Refusing", refusing_proc, 0, 0}));
    struct Case {
        std::uint32_t refuse_at;
        bool created;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {0, true, {"129 t", "1 t"}},
        {WM_NCCREATE, false, {"129 t"}},
        {WM_CREATE, false, {"129 t", "1 t"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refuse_at);
        trace().clear();
        g_refuse_at = c.refuse_at;
        const Hwnd w = create_window("Refusing", "t", WS_CHILD, 0, 0, 5, 5, parent, 3);
        EXPECT_EQ(w != nullptr, c.created);
        // A refused window must not stay behind as a child of the parent under its id.
        EXPECT_EQ(get_dlg_item(parent, 3) != nullptr, c.created);
        EXPECT_EQ(trace(), c.seen);
        // The next case uses id 3 again, and a window left over from this one would be found by
        // its get_dlg_item check.
        if (w != nullptr) destroy_window(w);
    }
    g_refuse_at = 0;
}

TEST_F(Windows, SubclassingChainsToTheSavedProcedure) {
    const Hwnd w = create_window("Traced", "", WS_CHILD, 0, 0, 10, 10, parent, 1);
    trace().clear();
    g_saved = subclass_window(w, sub_proc);
    // The returned procedure is the one the class was registered with, again looked up in another
    // letter case.
    EXPECT_EQ(g_saved, class_proc("traced"));
    EXPECT_EQ(send_message(w, WM_USER + 1, 1), 2);
    EXPECT_EQ(send_message(w, WM_USER + 2), 99);
    // 1025 passes through both procedures, while 1026 stops in the subclass and so has no "proc"
    // entry.
    EXPECT_EQ(trace(), (std::vector<std::string>{"sub 1025", "proc 1025", "sub 1026"}));
    // Restoring goes through the window long this time, and the value returned is the procedure
    // being replaced.
    EXPECT_EQ(set_window_long(w, GWL_WNDPROC, reinterpret_cast<std::intptr_t>(g_saved)),
              reinterpret_cast<std::intptr_t>(sub_proc));
    EXPECT_EQ(get_window_proc(w), g_saved);
}

TEST_F(Windows, HooksRunNewestFirstAndCanRewriteMessages) {
    const Hwnd w = create_window("Traced", "", WS_CHILD, 0, 0, 10, 10, parent, 1);  // hidden: no paint
    // Hook B is installed before A, so A is the newer one and runs first, although its variable is
    // named g_first.
    g_second = set_windows_hook(WH_GETMESSAGE, getmsg_hook_b);
    g_first = set_windows_hook(WH_GETMESSAGE, getmsg_hook_a);
    trace().clear();
    post_message(w, WM_USER + 5);
    post_message(w, WM_USER + 1);
    Msg m;
    ASSERT_TRUE(peek_message(m));
    EXPECT_EQ(m.message, WM_NULL);  // the first hook neutralised it
    dispatch_message(m);
    ASSERT_TRUE(peek_message(m));
    dispatch_message(m);
    // The first message reads 1029 in A, then 0 in B and in the procedure, because of the rewrite.
    // The second, 1025, passes all three unchanged.
    EXPECT_EQ(trace(), (std::vector<std::string>{"hookA 1029", "hookB 0", "proc 0", "hookA 1025",
                                                 "hookB 1025", "proc 1025"}));
    EXPECT_TRUE(unhook_windows_hook(g_first));
    // A handle works for one removal only; the second attempt reports false.
    EXPECT_FALSE(unhook_windows_hook(g_first));
    trace().clear();
    g_first = set_windows_hook(WH_CALLWNDPROCRET, ret_hook);
    EXPECT_EQ(send_message(w, WM_USER + 1, 4), 5);
    // Hook B is still installed but leaves no entry, since a sent message does not pass through
    // the get-message hooks. The return hook runs after the procedure and sees its result, 4 + 1 =
    // 5.
    EXPECT_EQ(trace(), (std::vector<std::string>{"proc 1025", "ret 1025=5"}));
    EXPECT_EQ(set_windows_hook(99, ret_hook), nullptr);
}

TEST_F(Windows, MessageFilterHooksSeeModalLoopMessages) {
    set_windows_hook(WH_MSGFILTER, filter_hook);
    Msg key{parent, WM_KEYDOWN, VK_F1, 0, 0, {}};
    Msg other{parent, WM_CHAR, 'a', 0, 0, {}};
    EXPECT_TRUE(call_msg_filter(key, MSGF_DIALOGBOX));
    EXPECT_FALSE(call_msg_filter(other, MSGF_DIALOGBOX));
}

std::vector<std::uintptr_t> g_fired;
void timer_proc(Hwnd, std::uint32_t, std::uintptr_t id, std::uint32_t) {
    g_fired.push_back(id);
}

TEST_F(Windows, TimersFireAsTheClockAdvances) {
    const Hwnd w = create_window("Traced", "", WS_CHILD, 0, 0, 10, 10, parent, 1);
    // Drains what creation and set-up left queued, so that the counts below are of timer messages
    // alone.
    pump_messages();
    trace().clear();
    g_fired.clear();
    ASSERT_EQ(set_timer(w, 5, 100), 5u);
    // No window and id 0: the id is chosen by set_timer, and only its return value can identify
    // the timer later.
    const std::uintptr_t anon = set_timer(nullptr, 0, 250, timer_proc);
    ASSERT_NE(anon, 0u);
    EXPECT_EQ(pump_messages(), 0);
    clock.advance(99);
    EXPECT_EQ(pump_messages(), 0);
    clock.advance(1);
    EXPECT_EQ(pump_messages(), 1);
    // Timer 5 has no callback, so its message reaches the window procedure as WM_TIMER.
    EXPECT_EQ(trace(), (std::vector<std::string>{"proc " + std::to_string(WM_TIMER)}));
    clock.advance(1000);  // many periods pass: one message each, then due again a period later
    // The clock is now at 1100, and both timers are overdue. Each gives one message, not one for
    // every period missed.
    EXPECT_EQ(pump_messages(), 2);
    EXPECT_EQ(g_fired, (std::vector<std::uintptr_t>{anon}));
    EXPECT_TRUE(kill_timer(w, 5));
    EXPECT_FALSE(kill_timer(w, 5));
    // The anonymous timer fired at 1100 with period 250, so it is due again at 1350, exactly where
    // this step lands.
    clock.advance(250);
    EXPECT_EQ(pump_messages(), 1);  // only the anonymous timer is left
    EXPECT_EQ(g_fired.size(), 2u);
}

// A timer without a window is its thread's: another thread's loop neither
// takes nor runs it, and each thread's loop runs its own on that thread.
TEST_F(Windows, ThreadTimersFireOnlyOnTheThreadThatSetThem) {
    pump_messages();
    g_fired.clear();
    // The callback must be a plain function pointer, so the lambda cannot capture; what it writes
    // to has to be static, and is therefore cleared before use.
    static std::mutex worker_lock;
    static std::vector<std::pair<std::uintptr_t, std::thread::id>> worker_fired;
    worker_fired.clear();
    const auto worker_proc = [](Hwnd, std::uint32_t, std::uintptr_t id, std::uint32_t) {
        std::lock_guard guard(worker_lock);
        worker_fired.emplace_back(id, std::this_thread::get_id());
    };
    const std::uintptr_t mine = set_timer(nullptr, 0, 100, timer_proc);
    // Two hand-offs fix the order. The first gives this thread the worker's id, so both timers
    // exist before the clock moves; the second holds the worker back until this thread has pumped.
    std::promise<std::uintptr_t> set;
    std::promise<void> go;
    std::shared_future<void> going = go.get_future().share();
    // Starts at -1, so that a worker that never pumped differs from one that pumped nothing.
    int worker_pumped = -1;
    std::thread::id worker_id;
    std::thread worker([&] {
        worker_id = std::this_thread::get_id();
        set.set_value(set_timer(nullptr, 0, 100, worker_proc));
        going.wait();
        worker_pumped = pump_messages();
    });
    const std::uintptr_t theirs = set.get_future().get();
    ASSERT_NE(theirs, 0u);
    EXPECT_NE(theirs, mine);
    clock.advance(100);
    EXPECT_EQ(pump_messages(), 1);  // only this thread's timer
    EXPECT_EQ(g_fired, (std::vector<std::uintptr_t>{mine}));
    go.set_value();
    // Joining puts the worker's writes before the reads below, which therefore need no lock.
    worker.join();
    EXPECT_EQ(worker_pumped, 1);
    ASSERT_EQ(worker_fired.size(), 1u);
    EXPECT_EQ(worker_fired[0].first, theirs);
    EXPECT_EQ(worker_fired[0].second, worker_id);
    // Still one entry: the worker's loop did not run this thread's timer.
    EXPECT_EQ(g_fired.size(), 1u);
    // Killed from another thread all the same: ids are unique in the process.
    EXPECT_TRUE(kill_timer(nullptr, theirs));
    EXPECT_TRUE(kill_timer(nullptr, mine));
}

// Threads that set, take and kill their timers at once each keep their
// own: the shared list is not damaged and no thread runs another's.
TEST_F(Windows, ThreadsSetAndKillTimersAtOnce) {
    pump_messages();
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    static std::atomic<int> foreign{0};
    foreign = 0;
    // One copy per thread, so the callback, which cannot capture, compares the id with the timer
    // of whichever thread runs it.
    static thread_local std::uintptr_t own_timer = 0;
    const auto proc = [](Hwnd, std::uint32_t, std::uintptr_t id, std::uint32_t) {
        if (id != own_timer) ++foreign;
    };
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                // The id is stored before the peek, so the callback compares against this round's
                // timer.
                own_timer = set_timer(nullptr, 0, 0, proc);  // due at once
                if (own_timer == 0) ++failures;
                // A timer of period 0 is due at every take: one take a round.
                Msg m;
                if (peek_message(m, PM_REMOVE, WM_TIMER, WM_TIMER)) dispatch_message(m);
                if (!kill_timer(nullptr, own_timer)) ++failures;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // The threads only count their failures; the checks are made here, once all have ended.
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(foreign.load(), 0);
}

TEST_F(Windows, FilteredPeekTakesOnlyItsRangeAndLeavesTheRestInOrder) {
    pump_messages();
    g_fired.clear();
    const std::uintptr_t anon = set_timer(nullptr, 0, 100, timer_proc);
    post_message(parent, WM_USER + 1, 1);
    // It carries the address of timer_proc, so dispatching it would add 0x55 to g_fired.
    post_message(nullptr, WM_TIMER, 0x55, reinterpret_cast<LParam>(&timer_proc));  // a stale timer message
    post_message(parent, WM_USER + 1, 2);
    clock.advance(100);
    Msg m;
    // The posted timer message first (queued), then the due timer.
    ASSERT_TRUE(peek_message(m, PM_REMOVE, WM_TIMER, WM_TIMER));
    EXPECT_EQ(m.wparam, 0x55u);
    // Looks without taking, so the same timer is found again by the next call.
    ASSERT_TRUE(peek_message(m, PM_NOREMOVE, WM_TIMER, WM_TIMER));
    EXPECT_EQ(m.wparam, anon);
    ASSERT_TRUE(peek_message(m, PM_REMOVE, WM_TIMER, WM_TIMER));
    // Taking the timer message at 100 made it due again at 200, and the clock has not moved.
    EXPECT_FALSE(peek_message(m, PM_REMOVE, WM_TIMER, WM_TIMER));
    EXPECT_TRUE(g_fired.empty());  // peeking dispatches nothing
    // The other messages are still there, in order.
    ASSERT_TRUE(peek_message(m, PM_REMOVE, 0, 0));
    EXPECT_EQ(m.wparam, 1u);
    // Both ends of the range count: WM_USER + 1 is the upper bound and is still taken.
    ASSERT_TRUE(peek_message(m, PM_REMOVE, WM_USER, WM_USER + 1));
    EXPECT_EQ(m.wparam, 2u);
    EXPECT_TRUE(kill_timer(nullptr, anon));
}

TEST_F(Windows, MessageLoopEndsOnQuitOrWhenIdle) {
    post_message(parent, WM_USER);
    post_quit_message(3);
    EXPECT_EQ(run_message_loop(), 3);
    int idle_calls = 0;
    // Calls one and two post a message and return true, which keeps the loop going. The third
    // fails the comparison, posts nothing and returns false, so the loop ends with -1 after three
    // calls.
    set_idle_handler([&] { return ++idle_calls < 3 && post_message(parent, WM_USER); });
    EXPECT_EQ(run_message_loop(), -1);
    EXPECT_EQ(idle_calls, 3);
}

TEST_F(Windows, RegisteredMessagesAreStableByName) {
    const std::uint32_t a = register_window_message("CvnOlbNotify");
    EXPECT_GE(a, kFirstRegisteredMessage);
    // The same name in another letter case gives the same number; an empty name gives 0, which is
    // no registered message.
    EXPECT_EQ(register_window_message("cvnolbnotify"), a);
    EXPECT_NE(register_window_message("cVNMemberSelect"), a);
    EXPECT_EQ(register_window_message(""), 0u);
}

TEST_F(Windows, FocusMovesWithNotifications) {
    const Hwnd a = create_window("Traced", "a", WS_CHILD, 0, 0, 10, 10, parent, 1);
    const Hwnd b = create_window("Traced", "b", WS_CHILD, 0, 0, 10, 10, parent, 2);
    set_focus(a);
    // Drops the entries from creation and the first focus change, leaving only the move from a to
    // b.
    trace().clear();
    EXPECT_EQ(set_focus(b), a);
    EXPECT_EQ(trace(), (std::vector<std::string>{"proc " + std::to_string(WM_KILLFOCUS),
                                                 "proc " + std::to_string(WM_SETFOCUS)}));
    EXPECT_EQ(get_focus(), b);
    // Destroying the window that has the focus leaves no window focused; it does not go back to a.
    destroy_window(b);
    EXPECT_EQ(get_focus(), nullptr);
}

TEST_F(Windows, DumpShowsWhatTheUserSees) {
    const Hwnd ok = child("button", "OK", BS_DEFPUSHBUTTON, 1, 20);
    child("button", "&Remember", BS_AUTOCHECKBOX, 10, 20);
    const Hwnd list = child("listbox", "", LBS_NOTIFY, 105);
    send_message(list, LB_ADDSTRING, 0, reinterpret_cast<LParam>("Sample\tBasic"));
    send_message(list, LB_SETCURSEL, 0);
    const Hwnd edit = child("edit", "admin", 0, 102, 20);
    enable_window(ok, false);
    show_window(get_dlg_item(parent, 10), false);
    set_focus(edit);
    // Children appear in creation order, not by id: 1, 10, 105, 102. Hidden and disabled ones are
    // listed with a mark, and the tab in the list item is written as an escape.
    EXPECT_EQ(dump(parent),
              "TestParent #0 \"Parent\"\n"
              "  button #1 \"OK\" [disabled] [default]\n"
              "  button #10 \"&Remember\" [hidden] [ ]\n"
              "  listbox #105 \"\" items=1 sel=[0] caret=0 top=0\n"
              "      \"Sample\\tBasic\"\n"
              "  edit #102 \"admin\" [focus] [caret] sel=0..0\n");
}

}  // namespace
}  // namespace cvn::winui::test

namespace cvn::winui::test {
namespace {

// A library's load-time registration, run again after every reset.
void register_library_class() {
    trace().push_back("registered");
    register_class({"LibraryClass", def_window_proc, CS_GLOBALCLASS, 4});
    register_window_message("LibraryMessage");
}

TEST_F(Windows, ResetCallbacksRegisterAgainUntilRemoved) {
    add_reset_callback(register_library_class);
    add_reset_callback(register_library_class);  // kept once
    // Adding a callback does not run it; the class appears only after the reset.
    EXPECT_FALSE(class_registered("LibraryClass"));
    reset();
    EXPECT_EQ(trace(), (std::vector<std::string>{"registered"}));
    EXPECT_TRUE(class_registered("LibraryClass"));
    // The reset starts message numbering afresh, so the first name registered after it gets the
    // first number.
    EXPECT_EQ(register_window_message("LibraryMessage"), kFirstRegisteredMessage);
    remove_reset_callback(register_library_class);
    reset();
    EXPECT_FALSE(class_registered("LibraryClass"));
    // The trace is not touched by reset, so the one entry is from the first reset and the second
    // added none.
    EXPECT_EQ(trace().size(), 1u);
}

}  // namespace
}  // namespace cvn::winui::test
