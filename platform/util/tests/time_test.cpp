// Time services: time parts, elapsed times, local-time records and date text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cvnutil_time.h"

namespace {

TEST(TimeParts, SplitsSeconds) {
    struct Case {
        uint32_t seconds;
        CvnUtilTimeParts want;
    };
    // The last case is the largest 32-bit count: 4294967295 less 49710 days (4294944000) leaves
    // 23295, which is 6 hours, 28 minutes and 15 seconds.
    const Case kCases[] = {
        {0, {0, 0, 0, 0}},      {59, {0, 0, 0, 59}},   {60, {0, 0, 1, 0}},
        {3599, {0, 0, 59, 59}}, {3600, {0, 1, 0, 0}},  {86399, {0, 23, 59, 59}},
        {86400, {1, 0, 0, 0}},  {90061, {1, 1, 1, 1}}, {0xFFFFFFFFu, {49710, 6, 28, 15}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.seconds);
        // No wanted value is 9, so a field the call leaves unwritten fails its check.
        CvnUtilTimeParts got{9, 9, 9, 9};
        EXPECT_EQ(nxGetTimeParts(c.seconds, &got), 0);
        EXPECT_EQ(got.days, c.want.days);
        EXPECT_EQ(got.hours, c.want.hours);
        EXPECT_EQ(got.minutes, c.want.minutes);
        EXPECT_EQ(got.seconds, c.want.seconds);
    }
    EXPECT_EQ(nxGetTimeParts(5, nullptr), 0);
}

TEST(ElapsedTime, CountsFromTheOsStartUntilTheProcessStartIsSet) {
    uint32_t os = 0, proc = 0;
    nxGetTimeElapsedOS(&os);
    nxGetElapsedTimeProc(&proc);
    // The difference is unsigned: a proc below os would wrap to a huge value and fail. One second
    // is allowed for a tick between the calls.
    EXPECT_LE(proc - os, 1u);
    nxSetStartTimeProc();
    nxGetElapsedTimeProc(&proc);
    EXPECT_LE(proc, 1u);
    nxGetElapsedTimeProc(nullptr);
}

TEST(ElapsedTime, MeasuresFromAGivenStartAndWraps) {
    uint32_t start = 0, elapsed = 0;
    nxGetStartTime(&start);
    nxGetElapsedTime(start - 100, &elapsed);
    EXPECT_GE(elapsed, 100u);
    EXPECT_LE(elapsed, 101u);
    nxGetElapsedTime(start + 10, &elapsed);  // a start "after now" wraps
    // A start ten seconds ahead gives 0 - 10 = 0xFFFFFFF6, just above the bound 0xFFFFFFF5; a tick
    // since the start was read only raises it.
    EXPECT_GE(elapsed, 0xFFFFFFFFu - 10);
    nxGetElapsedTime(start, nullptr);
    nxGetStartTime(nullptr);
}

TEST(LocalTime, FillsTheRecordOrLeavesTheFieldsZero) {
    uint32_t now = 0;
    nxGetTime(&now);
    EXPECT_GT(now, 946684800u);  // after 2000
    CvnSdLocalTime want{};
    ASSERT_EQ(CvnSdLocalTimeGet(nullptr, now, &want), 0);
    CvnSdLocalTime got;
    // The memcmp below takes in padding too, so the call has to overwrite the whole record.
    std::memset(&got, 0xAB, sizeof got);
    nxGetLocalTimeRec(now, &got);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
    nxGetLocalTimeRec(now, nullptr);
}

TEST(TimeText, GivesTheDateTextOrNothing) {
    CvnSdLocalTime rec{};
    // mon counts from 0 (9 is Oct), year from 1900 (100 is 2000), wday from Sunday (4 is Thu).
    rec.time = 970773970;
    rec.sec = 10;
    rec.min = 6;
    rec.hour = 19;
    rec.mday = 5;
    rec.mon = 9;
    rec.year = 100;
    rec.wday = 4;
    char buf[40];
    EXPECT_EQ(nxGetTimeStr(&rec, sizeof buf, buf), 0);
    EXPECT_STREQ(buf, "Thu Oct 05 19:06:10 2000");

    // Twelve bytes hold eleven characters and the terminator: the text is cut after "Thu Oct 05 ".
    char small[12];
    EXPECT_EQ(nxGetTimeStr(&rec, sizeof small, small), 0);
    EXPECT_STREQ(small, "Thu Oct 05") << "cut, and the trailing blank removed";

    rec.time = 0;
    std::strcpy(buf, "old");
    EXPECT_EQ(nxGetTimeStr(&rec, sizeof buf, buf), 0);
    EXPECT_STREQ(buf, "");

    // A zero time empties the buffer, but a missing record or a size of 0 must not write even a
    // terminator.
    std::strcpy(buf, "intact");
    EXPECT_EQ(nxGetTimeStr(nullptr, sizeof buf, buf), 0);
    EXPECT_EQ(nxGetTimeStr(&rec, 0, buf), 0);
    EXPECT_EQ(nxGetTimeStr(&rec, sizeof buf, nullptr), 0);
    EXPECT_STREQ(buf, "intact");
}

TEST(ProcessClock, CountsTicks) {
    EXPECT_GE(nxClock(), 0);
}

}  // namespace
