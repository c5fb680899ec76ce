// Request activity statistics with a driven clock: the update arithmetic's
// worked figures, the thread counters, the record and its fill functions.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "cvnsys.h"
#include "cvnutil_host.h"
#include "cvnutil_stats.h"
#include "cvnutil_time.h"
#include "stats_clock.hpp"

namespace {

uint32_t g_now = 1000;           // calendar seconds of the driven clock
uint32_t g_process_seconds = 0;  // seconds since the process start

uint32_t fake_calendar() {
    return g_now;
}
uint32_t fake_process_seconds() {
    return g_process_seconds;
}
// The statistics thread ends at its first wait: the tests run its update
// themselves, and no thread stays behind for the death tests' forks.
void parked_sleep(uint32_t) {
    CvnSdThreadExit(nullptr, 0);
}

class Stats : public ::testing::Test {
protected:
    void SetUp() override {
        cvn::util::set_stats_clock({fake_calendar, fake_process_seconds, parked_sleep});
        g_now = 1000;
        g_process_seconds = 0;
    }
};

TEST_F(Stats, WorkedFiguresOfTenRequestsInTheFirstMinute) {
    ASSERT_EQ(nxThdInit(4), 0);
    for (int i = 0; i < 10; ++i) nxThdRegister(nullptr);

    CvnReqStats s = cvn::util::stats_block();
    EXPECT_EQ(+s.requests_total, 10u);
    EXPECT_EQ(+s.requests_last_minute, 0u);  // before the first update
    EXPECT_EQ(+s.min_per_minute, 0.0);       // the snapshot's infinity is not copied

    g_process_seconds = 60;
    cvn::util::stats_update();
    s = cvn::util::stats_block();
    EXPECT_EQ(+s.requests_last_minute, 10u);
    EXPECT_EQ(+s.min_per_minute, 10.0);
    EXPECT_EQ(+s.max_per_minute, 10.0);
    EXPECT_EQ(+s.average, 10.0);
    EXPECT_EQ(+s.weighted_average, 10 * 0.15500000000000003);
    EXPECT_DOUBLE_EQ(+s.weighted_average, 1.55);

    g_process_seconds = 120;
    cvn::util::stats_update();
    s = cvn::util::stats_block();
    EXPECT_EQ(+s.requests_last_minute, 0u);
    EXPECT_EQ(+s.min_per_minute, 0.0);
    EXPECT_EQ(+s.max_per_minute, 10.0);
    EXPECT_EQ(+s.average, 5.0);  // 10 requests over 2 minutes
    EXPECT_DOUBLE_EQ(+s.weighted_average, 1.30975);
}

TEST_F(Stats, AverageUsesWholeMinutesAndWeightedAverageFloorsToZero) {
    ASSERT_EQ(nxThdInit(2), 0);
    for (int i = 0; i < 7; ++i) nxThdRegister(nullptr);
    g_process_seconds = 0;  // no whole minute yet: taken as 1
    cvn::util::stats_update();
    EXPECT_EQ(+cvn::util::stats_block().average, 7.0);
    g_process_seconds = 179;  // 2 whole minutes: 7 / 2 in unsigned division
    cvn::util::stats_update();
    EXPECT_EQ(+cvn::util::stats_block().average, 3.0);
    // Idle minutes shrink the weighted average by 0.845 each until it falls
    // below 1e-10 and is stored as exactly 0.
    int minutes = 0;
    while (+cvn::util::stats_block().weighted_average != 0.0 && minutes < 1000) {
        cvn::util::stats_update();
        ++minutes;
    }
    EXPECT_LT(minutes, 1000);
    EXPECT_EQ(+cvn::util::stats_block().weighted_average, 0.0);
}

TEST_F(Stats, AvailableThreadsStayWithinZeroAndTheTotal) {
    ASSERT_EQ(nxThdInit(2), 0);
    for (int i = 0; i < 3; ++i) nxThdRegister(nullptr);
    EXPECT_EQ(+cvn::util::stats_block().threads_available, 0u);
    EXPECT_EQ(+cvn::util::stats_block().requests_total, 3u);
    for (int i = 0; i < 3; ++i) nxThdDeregister(nullptr);
    EXPECT_EQ(+cvn::util::stats_block().threads_available, 2u);
}

TEST_F(Stats, CountersHoldUnderConcurrentRequestThreads) {
    ASSERT_EQ(nxThdInit(8), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            CvnThdRequest record{};
            for (int i = 0; i < 1000; ++i) {
                nxThdRegister(&record);
                nxThdDeregister(&record);
            }
        });
    for (auto& t : threads) t.join();
    const CvnReqStats s = cvn::util::stats_block();
    EXPECT_EQ(+s.requests_total, 8000u);
    EXPECT_EQ(+s.threads_available, 8u);
}

TEST_F(Stats, SecondInitClearsButStartsNoSecondThread) {
    ASSERT_EQ(nxThdInit(3), 0);
    nxThdRegister(nullptr);
    ASSERT_EQ(nxThdInit(5), 0);
    EXPECT_EQ(cvn::util::stats_threads_started(), 1u);
    const CvnReqStats s = cvn::util::stats_block();
    EXPECT_EQ(+s.requests_total, 0u);
    EXPECT_EQ(+s.threads_total, 5u);
    EXPECT_EQ(+s.threads_available, 5u);
}

TEST_F(Stats, RegisterAndDeregisterStampTheRecord) {
    ASSERT_EQ(nxThdInit(1), 0);
    CvnThdRequest record;
    std::memset(&record, 0xAB, sizeof record);
    g_now = 5000;
    nxThdRegister(&record);
    EXPECT_EQ(+record.request_code, 0);
    EXPECT_EQ(+record.start, 5000u);
    EXPECT_EQ(+record.end, 0xFFFFFFFFu);
    EXPECT_EQ(+record.user[0], '\0');
    EXPECT_EQ(+record.request[60], '\0');
    g_now = 5042;
    nxThdDeregister(&record);
    EXPECT_EQ(+record.end, 5042u);
    EXPECT_EQ(+record.duration, 42.0f);
}

TEST_F(Stats, RecordSizeFollowsTheThreadCount) {
    struct Case {
        uint32_t threads, size;
    };
    for (const Case& c : {Case{0, 253}, Case{1, 253}, Case{2, 396}, Case{3, 539}}) {
        ASSERT_EQ(nxThdInit(c.threads), 0);
        uint32_t size = 0;
        nxGetReqActivitySize(&size);
        EXPECT_EQ(size, c.size) << c.threads;
    }
    nxGetReqActivitySize(nullptr);  // no crash
}

CvnThdAgentRecord agent(uint32_t id, const char* user, uint32_t start, uint32_t end) {
    CvnThdAgentRecord a{};
    a.thread_id = id;
    std::strncpy(a.request.user, user, sizeof a.request.user - 1);
    std::strncpy(a.request.database, "Basic", sizeof a.request.database - 1);
    std::strncpy(a.request.request, "Retrieve", sizeof a.request.request - 1);
    a.request.request_code = 10105;
    a.request.start = start;
    a.request.end = end;
    return a;
}

TEST_F(Stats, ActivityRecordOfAnAgentHostSortedByEndTime) {
    ASSERT_EQ(nxThdInit(3), 0);
    nxThdRegister(nullptr);
    const CvnThdAgentRecord table[3] = {agent(11, "running", 100, 0xFFFFFFFF), agent(12, "late", 100, 300),
                                        agent(13, "early", 100, 200)};
    std::vector<unsigned char> buf(539, 0xEE);
    auto* rec = reinterpret_cast<CvnReqActivity*>(buf.data());
    g_now = 970772770;
    nxGetReqActivity(539, rec, table, nxGetReqStatusArrAgt);
    EXPECT_EQ(+rec->server[0], '\0');
    EXPECT_EQ(+rec->application[0], '\0');
    EXPECT_EQ(+rec->snapshot.time, 970772770u);
    EXPECT_EQ(+rec->threads_total, 3u);
    EXPECT_EQ(+rec->threads_available, 2u);
    EXPECT_EQ(+rec->requests_total, 1u);
    EXPECT_EQ(+rec->entry_count, 3u);
    const auto* e = reinterpret_cast<const CvnReqStatusEntry*>(buf.data() + 110);
    EXPECT_STREQ(e[0].user, "early");
    EXPECT_EQ(+e[0].thread_id, 13);
    EXPECT_EQ(+e[0].end.time, 200u);
    EXPECT_STREQ(e[1].user, "late");
    EXPECT_STREQ(e[2].user, "running");
    EXPECT_EQ(+e[2].end.time, 0xFFFFFFFFu);
    EXPECT_STREQ(e[2].database, "Basic");
    EXPECT_STREQ(e[2].request, "Retrieve");
    EXPECT_EQ(+e[2].request_code, 10105);
    EXPECT_EQ(+e[2].start.time, 100u);
}

TEST_F(Stats, ActivityRecordRefusesShortBuffersAndMissingTables) {
    ASSERT_EQ(nxThdInit(3), 0);
    const CvnThdAgentRecord table[3] = {};
    std::vector<unsigned char> buf(539, 0xEE);
    auto* rec = reinterpret_cast<CvnReqActivity*>(buf.data());
    nxGetReqActivity(538, rec, table, nxGetReqStatusArrAgt);  // one byte short
    nxGetReqActivity(539, rec, nullptr, nxGetReqStatusArrAgt);
    nxGetReqActivity(539, nullptr, table, nxGetReqStatusArrAgt);
    EXPECT_EQ(buf, std::vector<unsigned char>(539, 0xEE));
    nxGetReqActivity(539, rec, table, nullptr);  // no fill function: head only
    EXPECT_EQ(+rec->entry_count, 3u);
    EXPECT_EQ(buf[110], 0);
}

TEST_F(Stats, ApplicationHostFillWalksSlotsFromTwo) {
    CvnHostRequestContext contexts[4] = {};
    CvnHostThreadSlot slots[4] = {};
    for (uint32_t i = 0; i < 4; ++i) {
        slots[i].thread_id = 100 + i;
        contexts[i].request.start = 10 * i;
        contexts[i].request.end = 20 * i;
        std::snprintf(contexts[i].request.user, sizeof contexts[i].request.user, "user%u", i);
    }
    // A name that fills its whole field keeps its NUL when copied.
    std::memset(contexts[3].request.request, 'r', sizeof contexts[3].request.request);
    CvnHostAppState host{};
    host.thread_n = 2;  // four slots: the host's two and two request threads
    host.contexts = contexts;
    host.slots = slots;
    CvnReqStatusEntry entries[3];
    // The statistics block can count more threads than the host's tables
    // hold: the entry past them is empty, nothing is read beyond the tables.
    std::memset(entries, 0x5A, sizeof entries);
    nxGetReqStatusArrSvr(&host, 3, entries);
    EXPECT_EQ(+entries[2].thread_id, 0);
    EXPECT_EQ(+entries[2].user[0], '\0');
    EXPECT_EQ(+entries[2].start.time, 0u);
    EXPECT_EQ(+entries[0].thread_id, 102);
    EXPECT_STREQ(entries[0].user, "user2");
    EXPECT_EQ(+entries[0].start.time, 20u);
    EXPECT_EQ(+entries[1].thread_id, 103);
    EXPECT_EQ(+entries[1].end.time, 60u);
    EXPECT_EQ(std::strlen(entries[1].request), 60u);

    host.contexts = nullptr;  // a missing record: empty names, code 0, time 0
    nxGetReqStatusArrSvr(&host, 1, entries);
    EXPECT_EQ(+entries[0].thread_id, 102);
    EXPECT_EQ(+entries[0].user[0], '\0');
    EXPECT_EQ(+entries[0].start.time, 0u);
    EXPECT_EQ(+entries[0].end.time, 0u);
}

TEST_F(Stats, ThreadIdOfTheCaller) {
    uint32_t id = 12345;
    EXPECT_EQ(nxThdIdCurGet(&id), 0);
    EXPECT_NE(id, 12345u);
    EXPECT_EQ(nxThdIdCurGet(nullptr), 0);
}

}  // namespace

namespace {

// The average's minutes are the process's running time as nxGetElapsedTimeProc
// counts it (from the start time the host sets), however long the library
// has been loaded; the figures are computed here from that count. Each case
// runs in a child: the start time it sets is the whole process's.
TEST(StatsAverage, MinutesAreCountedFromTheProcessStartTime) {
    struct Case {
        const char* name;
        bool set_start;  // the host sets the start time now
    };
    const Case kCases[] = {
        {"the running time as it stands (the machine's when no start was set)", false},
        {"start time just set: the first minute", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            cvn::util::set_stats_clock({fake_calendar, nullptr, parked_sleep});
            if (nxThdInit(4) != 0) ::_exit(2);
            if (c.set_start) nxSetStartTimeProc();
            for (int i = 0; i < 600; ++i) nxThdRegister(nullptr);
            std::uint32_t before = 0, after = 0;
            nxGetElapsedTimeProc(&before);
            cvn::util::stats_update();
            nxGetElapsedTimeProc(&after);
            auto average_over = [](std::uint32_t seconds) {
                const std::uint32_t minutes = seconds / 60 == 0 ? 1 : seconds / 60;
                return static_cast<double>(600 / minutes);
            };
            const double average = +cvn::util::stats_block().average;
            ::_exit(average == average_over(before) || average == average_over(after) ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

}  // namespace
