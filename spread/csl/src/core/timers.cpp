// The thread timers of the layer: starting and stopping them, finding the
// sheet a timer watches, the process poll timer (its step is registered
// from above), the end of the cell session, and the pause of the
// synchronous waits.
#include "timers.hpp"

#include <atomic>

#include "cvn/w32/clock.hpp"
#include "cvn/winui/window.hpp"
#include "cvnapi_table.h"
#include "export_guard.hpp"
#include "layer_state.hpp"

namespace cvn::sheet {

namespace {

void tick_sleep(std::uint32_t ms) {
    w32::sleep_ms(ms);
}

std::atomic<PollSleep> g_sleep{&tick_sleep};

// The process poll timer's callback; registered by the concern that runs
// the step, at load.
std::atomic<winui::TimerProc> g_poll_step{nullptr};

}  // namespace

std::uint32_t start_timer(std::uint32_t ms, winui::TimerProc callback) {
    try {
        return static_cast<std::uint32_t>(winui::set_timer(nullptr, 0, ms, callback));
    } catch (...) {
        return 0;
    }
}

void stop_timer(std::uint32_t id) {
    if (id == 0) return;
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

void end_cell_session() {
    GlobalState* g = global_state();
    if (g == nullptr || g->cell_session == nullptr) return;
    const std::uint32_t timer = g->cell_timer;
    CVN_HCTX session = g->cell_session;
    stop_timer(timer);
    if (CslSheetConnection* s = find_timer_sheet(timer)) {
        s->timer = 0;
        if (s->async_state == kAsyncCellReused) s->async_state = kAsyncIdle;
    }
    (void)cVNCellEnd(session);
    g->cell_session = nullptr;
    g->cell_timer = 0;
}

void stop_sheet_timers(CslSheetConnection& s) {
    const GlobalState* g = global_state();
    if (g != nullptr && g->cell_session != nullptr && g->cell_session == s.context) end_cell_session();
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

}  // namespace cvn::sheet
