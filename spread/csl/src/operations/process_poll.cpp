// The poll step of asynchronous server processes: the process poll
// timer's callback, registered with the layer's timers at load. It asks
// the server whether a sheet's calculation or SQL query still runs, and
// says so when it has ended.
#include "cvn/winui/window.hpp"
#include "cvnapi_process.h"
#include "cvnapi_sqlsrv.h"
#include "layer_state.hpp"
#include "messages.hpp"
#include "operation_steps.hpp"
#include "sheets.hpp"
#include "timers.hpp"

namespace cvn::sheet {

namespace {

constexpr std::uint16_t kStrCalcEnded = 15;
constexpr std::uint16_t kStrSqlEnded = 16;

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
    // A cell session open on the sheet's context keeps it in the cell-table
    // transfer, which refuses the poll: it ends first (the next cell call
    // opens a new one).
    end_cell_session_on(*s);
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

const bool kRegistered = register_poll_step(&poll_step);

}  // namespace

}  // namespace cvn::sheet
