// The thread timers of the layer: starting and stopping them, finding the
// sheet a timer watches, the process poll timer (its step is registered
// from above), the instances' cell sessions with their timer step, and the
// pause of the synchronous waits.
#include "timers.hpp"

#include <atomic>
#include <mutex>
#include <vector>

#include "cvn/w32/clock.hpp"
#include "cvn/winui/window.hpp"
#include "cvnapi_table.h"
#include "export_guard.hpp"
#include "layer_state.hpp"
#include "sheet_testing.hpp"

namespace cvn::sheet {

namespace {

void tick_sleep(std::uint32_t ms) {
    w32::sleep_ms(ms);
}

std::atomic<PollSleep> g_sleep{&tick_sleep};

// The process poll timer's callback; registered by the concern that runs
// the step, at load.
std::atomic<winui::TimerProc> g_poll_step{nullptr};

// One instance's open cell session: its context, the timer that ends it,
// and whether a cell call came since the timer was armed.
struct CellSession {
    const CslInstance* instance = nullptr;
    CVN_HCTX context = nullptr;
    std::uint32_t timer = 0;
    bool used_again = false;
};

// The open sessions of the process, under their own lock: an instance's
// session is touched by its own calls and by the timer step on the thread
// that armed it, while other instances' threads change the table. Lasting,
// since the end of the process still ends sessions.
struct CellSessions {
    std::mutex lock;
    std::vector<CellSession> open;
};
CellSessions& sessions() noexcept {
    return lasting<CellSessions>();
}

std::vector<CellSession>::iterator session_of(CellSessions& t, const CslInstance& inst) {
    auto it = t.open.begin();
    while (it != t.open.end() && it->instance != &inst) ++it;
    return it;
}

// The cell session timer's callback: a session used again since its timer
// was armed is armed once more; an idle one ends. The session therefore
// ends between one and two periods after the last cell call.
void cell_session_step(winui::Hwnd, std::uint32_t, std::uintptr_t id, std::uint32_t) {
    const auto timer = static_cast<std::uint32_t>(id);
    stop_timer(timer);
    CVN_HCTX ending = nullptr;
    {
        CellSessions& t = sessions();
        std::lock_guard guard(t.lock);
        auto it = t.open.begin();
        while (it != t.open.end() && it->timer != timer) ++it;
        if (it == t.open.end()) return;  // ended meanwhile: nothing watches the timer
        if (it->used_again) {
            it->used_again = false;
            it->timer = start_timer(kCellSessionMs, &cell_session_step);
            if (it->timer != 0) return;
            // A session no timer can end any more ends now.
        }
        ending = it->context;
        t.open.erase(it);
    }
    (void)cVNCellEnd(ending);
}

}  // namespace

std::uint32_t start_timer(std::uint32_t ms, winui::TimerProc callback) {
    try {
        return static_cast<std::uint32_t>(winui::set_timer(nullptr, 0, ms, callback));
    } catch (...) {
        return 0;
    }
}

void stop_timer(std::uint32_t id) {
    // At the end of the process the window system and its timers are gone
    // with it.
    if (id == 0 || process_ending()) return;
    // When the window system cannot run the others (-13), they stay pending
    // for the next message loop: the timer itself is gone either way.
    (void)contained([&] {
        (void)winui::kill_timer(nullptr, id);
        if (instance_lock().held_by_me()) return;
        winui::Msg m;
        while (winui::peek_message(m, winui::PM_REMOVE, winui::WM_TIMER, winui::WM_TIMER)) {
            if (m.hwnd == nullptr && m.wparam == id) continue;
            (void)winui::dispatch_message(m);
        }
    });
}

CslSheetConnection* find_timer_sheet(std::uint32_t id) {
    GlobalState* g = global_state();
    if (g == nullptr || id == 0) return nullptr;
    InstanceListHold hold;
    CslSheetConnection* found = nullptr;
    for (CslInstance* i = g->first_instance; i != nullptr && found == nullptr; i = i->next)
        for (CslSheetConnection* s = i->first_sheet; s != nullptr; s = s->next)
            if (s->timer == id) {
                found = s;
                break;
            }
    return found;
}

bool register_poll_step(winui::TimerProc step) noexcept {
    if (step == nullptr) return false;
    g_poll_step.store(step);
    return true;
}

void start_poll_timer(CslSheetConnection& s, std::uint32_t ms) {
    const winui::TimerProc step = g_poll_step.load();
    s.timer = step != nullptr ? start_timer(ms, step) : 0;
}

CVN_HCTX cell_session(const CslInstance& inst) {
    CellSessions& t = sessions();
    std::lock_guard guard(t.lock);
    const auto it = session_of(t, inst);
    return it != t.open.end() ? it->context : nullptr;
}

void keep_cell_session(CslInstance& inst, const CslSheetConnection& s) {
    CellSessions& t = sessions();
    {
        std::lock_guard guard(t.lock);
        if (const auto it = session_of(t, inst); it != t.open.end()) {
            it->used_again = true;
            return;
        }
    }
    const std::uint32_t timer = start_timer(kCellSessionMs, &cell_session_step);
    std::lock_guard guard(t.lock);
    t.open.push_back(CellSession{&inst, s.context, timer, false});
}

void end_cell_session(CslInstance& inst) {
    CellSession ended;
    {
        CellSessions& t = sessions();
        std::lock_guard guard(t.lock);
        const auto it = session_of(t, inst);
        if (it == t.open.end()) return;
        ended = *it;
        t.open.erase(it);
    }
    stop_timer(ended.timer);
    (void)cVNCellEnd(ended.context);
}

void end_cell_session_on(const CslSheetConnection& s) {
    CslInstance* owner = s.owner;
    CVN_HCTX context = s.context;
    if (owner != nullptr && context != nullptr && cell_session(*owner) == context) end_cell_session(*owner);
}

void stop_sheet_timers(CslSheetConnection& s) {
    end_cell_session_on(s);
    stop_timer(s.timer);
    s.timer = 0;
}

void wait_between_polls() {
    // A pause that could not be made (-13) only makes the next poll sooner.
    (void)contained([] { g_sleep.load()(kWaitPollMs); });
}

PollSleep set_poll_sleep(PollSleep sleep) {
    return g_sleep.exchange(sleep != nullptr ? sleep : &tick_sleep);
}

namespace testing {
CVN_HCTX cell_session(std::uint16_t number) noexcept {
    const CslInstance* inst = find_instance(number);
    return inst != nullptr ? sheet::cell_session(*inst) : nullptr;
}
std::uint32_t cell_session_timer(std::uint16_t number) noexcept {
    const CslInstance* inst = find_instance(number);
    if (inst == nullptr) return 0;
    CellSessions& t = sessions();
    std::lock_guard guard(t.lock);
    const auto it = session_of(t, *inst);
    return it != t.open.end() ? it->timer : 0;
}
}  // namespace testing

}  // namespace cvn::sheet
