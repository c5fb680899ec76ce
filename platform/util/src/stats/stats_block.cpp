// Request statistics of a server process: the process-wide statistics
// block, its snapshot, the statistics thread and its once-a-minute update,
// and the request start and end calls of the request threads.
//
// Locking: the block's fields are atomics, changed by request threads and
// the statistics thread at once and read without a lock (the exception log
// reads them from its fault handler). The snapshot belongs to the update
// and to nxThdInit, which take update_lock.
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "cvnsys.h"
#include "cvnutil_stats.h"
#include "cvnutil_time.h"
#include "stats_clock.hpp"
#include "cvnutil_xcpt.h"
#include "stats_state.hpp"

namespace cvn::util {
namespace {

constexpr std::uint32_t kMinuteMs = 60000;
constexpr std::uint32_t kRunning = 0xFFFFFFFFu;
// 1 - 0.845 in double arithmetic: 0.15500000000000003.
constexpr double kNewWeight = 1.0 - 0.845;
constexpr double kOldWeight = 0.845;
constexpr double kZeroBelow = 1e-10;

std::uint32_t system_calendar() {
    std::uint32_t now = 0;
    CvnSdTime(nullptr, &now);
    return now;
}

// The process's running time as the time services count it: seconds since
// the start time the host set (nxSetStartTimeProc), which the average's
// minutes are counted from.
std::uint32_t system_process_seconds() {
    std::uint32_t s = 0;
    nxGetElapsedTimeProc(&s);
    return s;
}

void system_sleep(std::uint32_t ms) {
    CvnSdSleep(nullptr, ms);
}

std::atomic<std::uint32_t (*)()> g_calendar{system_calendar};
std::atomic<std::uint32_t (*)()> g_process_seconds{system_process_seconds};
std::atomic<void (*)(std::uint32_t)> g_sleep{system_sleep};

struct Block {
    std::atomic<std::uint32_t> threads_total{0};
    std::atomic<std::uint32_t> threads_available{0};
    std::atomic<std::uint32_t> requests_total{0};
    std::atomic<std::uint32_t> requests_last_minute{0};
    std::atomic<double> min_per_minute{0};
    std::atomic<double> max_per_minute{0};
    std::atomic<double> average{0};
    std::atomic<double> weighted_average{0};
};

Block g_block;
std::mutex g_update_lock;
CvnReqStats g_snapshot{};  // guarded by g_update_lock
std::atomic<unsigned> g_threads_started{0};
CvnSdHandle g_thread = 0;

uint32_t statistics_thread(void*) {
    nxXcptRegisterHandlerDiag(nullptr);  // does nothing; kept as the thread's first call
    for (;;) {
        g_sleep.load()(kMinuteMs);
        stats_update();
    }
    return 0;
}

}  // namespace

std::uint32_t stats_calendar_now() {
    return g_calendar.load()();
}

CvnReqStats stats_block() {
    CvnReqStats s{};
    s.threads_total = g_block.threads_total.load();
    s.threads_available = g_block.threads_available.load();
    s.requests_total = g_block.requests_total.load();
    s.requests_last_minute = g_block.requests_last_minute.load();
    s.min_per_minute = g_block.min_per_minute.load();
    s.max_per_minute = g_block.max_per_minute.load();
    s.average = g_block.average.load();
    s.weighted_average = g_block.weighted_average.load();
    return s;
}

StatsClock set_stats_clock(StatsClock clock) {
    StatsClock before{g_calendar.load(), g_process_seconds.load(), g_sleep.load()};
    g_calendar = clock.calendar_now ? clock.calendar_now : system_calendar;
    g_process_seconds = clock.process_seconds ? clock.process_seconds : system_process_seconds;
    g_sleep = clock.sleep_ms ? clock.sleep_ms : system_sleep;
    return before;
}

void stats_update() {
    std::lock_guard<std::mutex> guard(g_update_lock);
    const std::uint32_t total = g_block.requests_total.load();
    const std::uint32_t figure = total - g_snapshot.requests_total;  // modulo 2^32
    const double per_minute = figure;
    const double snap_min = g_snapshot.min_per_minute;
    const double snap_max = g_snapshot.max_per_minute;
    std::uint32_t minutes = g_process_seconds.load()() / 60;
    if (minutes == 0) minutes = 1;
    double weighted = per_minute * kNewWeight + g_snapshot.weighted_average * kOldWeight;
    if (weighted < kZeroBelow) weighted = 0;

    g_block.requests_last_minute = figure;
    g_block.min_per_minute = per_minute < snap_min ? per_minute : snap_min;
    g_block.max_per_minute = per_minute > snap_max ? per_minute : snap_max;
    g_block.average = static_cast<double>(total / minutes);  // whole requests per whole minute
    g_block.weighted_average = weighted;
    g_snapshot = stats_block();
}

unsigned stats_threads_started() {
    return g_threads_started.load();
}

}  // namespace cvn::util

using namespace cvn::util;

CVNUTIL_API int32_t nxThdInit(uint32_t count) {
    {
        std::lock_guard<std::mutex> guard(g_update_lock);
        g_snapshot = CvnReqStats{};
        g_snapshot.min_per_minute = HUGE_VAL;
        g_block.requests_total = 0;
        g_block.requests_last_minute = 0;
        g_block.min_per_minute = 0;
        g_block.max_per_minute = 0;
        g_block.average = 0;
        g_block.weighted_average = 0;
        g_block.threads_total = count;
        g_block.threads_available = count;
    }
    // One statistics thread a process: a second thread would only update
    // the same figures twice a minute.
    unsigned expected = 0;
    if (!g_threads_started.compare_exchange_strong(expected, 1)) return 0;
    CvnSdStatus st{};
    std::uint32_t id = 0;
    const int32_t rc = CvnSdThreadCreate(&st, statistics_thread, 0, 1024, nullptr, &id, &g_thread);
    if (rc != 0) g_threads_started = 0;
    return rc;
}

CVNUTIL_API void nxThdRegister(CvnThdRequest* record) {
    std::uint32_t available = g_block.threads_available.load();
    while (available > 0 && !g_block.threads_available.compare_exchange_weak(available, available - 1)) {
    }
    g_block.requests_total.fetch_add(1);
    if (record == nullptr) return;
    std::memset(record, 0, sizeof *record);
    record->start = stats_calendar_now();
    record->end = kRunning;
}

CVNUTIL_API void nxThdDeregister(CvnThdRequest* record) {
    std::uint32_t available = g_block.threads_available.load();
    while (available < g_block.threads_total.load() &&
           !g_block.threads_available.compare_exchange_weak(available, available + 1)) {
    }
    if (record == nullptr) return;
    const std::uint32_t end = stats_calendar_now();
    const std::uint32_t start = record->start;
    record->end = end;
    record->duration = static_cast<float>(end - start);
}

CVNUTIL_API int32_t nxThdIdCurGet(uint32_t* out) {
    if (out == nullptr) return 0;
    *out = 0;
    CvnSdThreadIdGet(nullptr, out);
    return 0;
}
