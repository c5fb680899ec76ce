// The thread timers of the layer: starting and stopping them, finding the
// sheet a timer watches, the poll step of asynchronous server processes,
// the end of the cell session, and the pause of the synchronous waits.
#include "timers.hpp"

#include <atomic>

#include "cvn/w32/clock.hpp"
#include "cvn/winui/window.hpp"
#include "cvnapi_process.h"
#include "cvnapi_sqlsrv.h"
#include "cvnapi_table.h"
#include "layer_state.hpp"
#include "messages.hpp"
#include "operation.hpp"

namespace cvn::sheet {

namespace {

constexpr std::uint16_t kStrCalcEnded = 15;
constexpr std::uint16_t kStrSqlEnded = 16;
constexpr std::int16_t kLevelWarning = 3;

void tick_sleep(std::uint32_t ms) {
    w32::sleep_ms(ms);
}

std::atomic<PollSleep> g_sleep{&tick_sleep};

// The process's state word after one poll; a poll that fails without an
// answer leaves it 0, which ends the process as far as the poll knows. An
// SQL query is asked as the SQL interface asks, which keeps the connection
// (and the query's rows on it) open at the end; and only while it still
// runs on the server: a query of the client's own ODBC access has ended
// when it returned.
std::uint16_t poll_once(const CslSheetConnection& s) {
    CvnProcessState state{};
    if (s.async_state == kAsyncSql) {
        if (s.context->pending != CVN_PENDING_PROCESS) return 0;
        (void)cVNSQLDataReady(s.context, 1, &state);
    } else {
        (void)CvnGetProcessState(s.context, &state);
    }
    return state.running;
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
    if (id == 0) return;
    try {
        (void)winui::kill_timer(nullptr, id);
        if (instance_lock().held_by_me()) return;
        winui::Msg m;
        while (winui::peek_message(m, winui::PM_REMOVE, winui::WM_TIMER, winui::WM_TIMER)) {
            if (m.hwnd == nullptr && m.wparam == id) continue;
            (void)winui::dispatch_message(m);
        }
    } catch (...) {
        // The window system could not run the others: they stay pending.
    }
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

void start_poll_timer(CslSheetConnection& s, std::uint32_t ms) {
    s.timer = start_timer(ms, &poll_step);
}

void poll_step(winui::Hwnd, std::uint32_t, std::uintptr_t id, std::uint32_t) {
    const auto timer = static_cast<std::uint32_t>(id);
    CslSheetConnection* s = find_timer_sheet(timer);
    if (s == nullptr || s->owner == nullptr) {
        stop_timer(timer);
        return;
    }
    // A broken connection met by the poll takes the record out of its
    // instance; it stays readable until this scope ends.
    OperationScope operation;
    CslInstance& inst = *s->owner;
    const Cursor previous = wait_cursor_on(inst);
    stop_timer(timer);
    s->timer = 0;
    if (s->context != nullptr && poll_once(*s) != 0 && s->context != nullptr && poll_once(*s) != 0 &&
        s->context != nullptr) {
        start_poll_timer(*s, kNextPollMs);
        restore_cursor(inst, previous);
        return;
    }
    if (s->context == nullptr) {
        // The connection broke meanwhile: nothing is watched any more.
        s->async_state = kAsyncIdle;
        restore_cursor(inst, previous);
        return;
    }
    show_layer_text(nullptr, s->async_state == kAsyncCalc ? kStrCalcEnded : kStrSqlEnded, kLevelWarning);
    s->async_state = kAsyncIdle;
    s->timer = 0;
    if (s->calc_dialog != nullptr)
        (void)winui::post_message(static_cast<winui::Hwnd>(s->calc_dialog), kCalcRefreshMessage);
    restore_cursor(inst, previous);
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
    try {
        g_sleep.load()(kWaitPollMs);
    } catch (...) {
    }
}

PollSleep set_poll_sleep(PollSleep sleep) {
    return g_sleep.exchange(sleep != nullptr ? sleep : &tick_sleep);
}

}  // namespace cvn::sheet
