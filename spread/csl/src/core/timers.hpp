// The layer's thread timers and what runs on them: the process poll timer
// that watches an asynchronous calculation or SQL query of a sheet (first
// after 1500 ms, then every 4000 ms) and the cell session timer that ends
// the connection the cell function keeps open for an instance (every
// 1000 ms). Timers have no window and belong to the thread that starts
// them; each fires once in effect, since its callback stops it first and
// starts a new one when it must go on.
#pragma once

#include <cstdint>

#include "cvn/winui/base.hpp"
#include "cvnsheet.h"

namespace cvn::sheet {

inline constexpr std::uint32_t kFirstPollMs = 1500;
inline constexpr std::uint32_t kNextPollMs = 4000;
inline constexpr std::uint32_t kCellSessionMs = 1000;
// The pause between the polls of a synchronous wait.
inline constexpr std::uint32_t kWaitPollMs = 100;

// Values of the sheet record's asynchronous-state word.
inline constexpr std::int16_t kAsyncIdle = 0;
inline constexpr std::int16_t kAsyncCalc = 1;
inline constexpr std::int16_t kAsyncSql = 2;
inline constexpr std::int16_t kAsyncCellReused = 3;

// Message the calculation dialog refreshes itself on.
inline constexpr std::uint32_t kCalcRefreshMessage = 0x401;

// Starts a thread timer with the callback; its identifier, 0 when none
// could be made.
std::uint32_t start_timer(std::uint32_t ms, winui::TimerProc callback);

// Stops the timer and removes its pending timer messages from the thread's
// queue, dispatching every other pending timer message on the way (so no
// stale callback of it runs after the caller changed the state it
// watches). A caller that holds the instance-list lock only stops it: the
// callbacks it would dispatch take that lock. 0 stops nothing.
CVNSHEET_EXPORT void stop_timer(std::uint32_t id);

// The sheet record whose timer has that identifier, in any instance, found
// under the instance-list lock; null when none.
CslSheetConnection* find_timer_sheet(std::uint32_t id);

// The process poll timer's callback, which the concern that runs the poll
// registers once, at load, with a static registration in its own file
// (the timers run no operation themselves). False, nothing kept, for null.
bool register_poll_step(winui::TimerProc step) noexcept;

// Starts the sheet's process poll timer with the registered step (its
// identifier into the record; 0 when no step is registered).
void start_poll_timer(CslSheetConnection& sheet, std::uint32_t ms);

// The cell session of an instance: the context whose connection the cell
// function keeps open between its calls, with the 1000 ms timer that ends
// it once a period passed without a further call. An instance has at most
// one; it is its own, so an instance never ends another's (instances may
// serve different threads). The session keeps its timer apart from the
// sheet's, whose timer and asynchronous state watch a running calculation
// or SQL query. Sessions are kept in a table of the process, under a lock
// of its own that is never held across a call out of it.

// The instance's open cell session, null when none.
CVN_HCTX cell_session(const CslInstance& instance);

// After a successful cell call on the sheet: opens the instance's session
// on the sheet's context and starts its timer, or, when one is open (on
// that context), notes that it was used again, so that the next tick
// arms the timer once more instead of ending it.
void keep_cell_session(CslInstance& instance, const CslSheetConnection& sheet);

// Ends the instance's open cell session: its timer stopped, cVNCellEnd on
// its context. Nothing when none is open.
CVNSHEET_EXPORT void end_cell_session(CslInstance& instance);

// Before another call is made on a sheet's context outside the cell
// function (the poll of a running process): the sheet owner's cell
// session ended when it is on that context.
void end_cell_session_on(const CslSheetConnection& sheet);

// Before a sheet's connection goes (disconnect, the instance's end): its
// cell session ended and the sheet's timer stopped. The asynchronous-state
// word is left to the caller.
void stop_sheet_timers(CslSheetConnection& sheet);

// The pause of the synchronous waits (a calculation without the
// asynchronous flag, SSSQLExec mode 1) between two polls.
void wait_between_polls();

// Tests replace the pause (null puts back the tick clock's sleep, which
// advances a manual clock in force); returns the one replaced.
using PollSleep = void (*)(std::uint32_t ms);
CVNSHEET_EXPORT PollSleep set_poll_sleep(PollSleep sleep);

}  // namespace cvn::sheet
