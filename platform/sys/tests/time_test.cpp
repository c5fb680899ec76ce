// Time calls: the local-time record and the date texts of a fixed time.
#include <cstring>
#include <ctime>

#include <gtest/gtest.h>

#include "cvn/test/support.hpp"
#include "cvnsys_proc.h"

namespace {

// Thu Oct 05 19:06:10 2000 UTC.
constexpr uint32_t kFixedTime = 970772770;

// The tz_ member is constructed before SetUp runs, so the tzset call there already picks up the
// UTC0 zone. Without a fixed zone the expected hours and dates would depend on the machine running
// the tests.
class TimeTest : public ::testing::Test {
protected:
    void SetUp() override { ::tzset(); }
    void TearDown() override { ::tzset(); }
    cvn::test::ScopedEnv tz_{"TZ", "UTC0"};
};

}  // namespace

TEST_F(TimeTest, LocalTimeRecordHoldsTheSevenFields) {
    CvnSdLocalTime lt;
    // A nonzero fill makes a field that the call leaves unwritten fail its comparison.
    std::memset(&lt, 0xAB, sizeof lt);
    ASSERT_EQ(CvnSdLocalTimeGet(nullptr, kFixedTime, &lt), 0);
    EXPECT_EQ(lt.time, kFixedTime);
    EXPECT_EQ(lt.sec, 10);
    EXPECT_EQ(lt.min, 6);
    EXPECT_EQ(lt.hour, 19);
    EXPECT_EQ(lt.mday, 5);
    // Months count from 0, so 9 is October; years count from 1900, so 100 is 2000; weekdays count
    // from Sunday as 0, so 4 is Thursday.
    EXPECT_EQ(lt.mon, 9);
    EXPECT_EQ(lt.year, 100);
    EXPECT_EQ(lt.wday, 4);
    EXPECT_EQ(CvnSdLocalTimeGet(nullptr, kFixedTime, nullptr), CVNSD_BAD_ARG);
}

TEST_F(TimeTest, DateTextsAreTheZeroPaddedTwentyFourCharacterForm) {
    CvnSdLocalTime lt{};
    ASSERT_EQ(CvnSdLocalTimeGet(nullptr, kFixedTime, &lt), 0);
    struct Case {
        const char* name;
        uint32_t size;
        const char* want_time_str;  // CvnSdTimeStrGet
        const char* want_ctime;     // CvnSdCTime
    };
    // The size includes the terminating NUL. The text has 24 characters and CvnSdCTime adds a
    // newline, so 26 bytes hold everything and 25 lose just the newline. Size 12 leaves room for
    // 11 characters, "Thu Oct 05 " with its blank, which CvnSdTimeStrGet trims and CvnSdCTime
    // keeps.
    const Case cases[] = {
        {"roomy", 64, "Thu Oct 05 19:06:10 2000", "Thu Oct 05 19:06:10 2000\n"},
        {"26 keeps the newline", 26, "Thu Oct 05 19:06:10 2000", "Thu Oct 05 19:06:10 2000\n"},
        {"25 drops the newline", 25, "Thu Oct 05 19:06:10 2000", "Thu Oct 05 19:06:10 2000"},
        {"cut inside the text", 11, "Thu Oct 05", "Thu Oct 05"},
        {"cut at a blank is trimmed", 12, "Thu Oct 05", "Thu Oct 05 "},
        {"one byte", 1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buf[64];
        std::memset(buf, 'x', sizeof buf);
        // A text cut to fit still answers 0, so a caller can't detect truncation from the result.
        EXPECT_EQ(CvnSdTimeStrGet(nullptr, &lt, c.size, buf), 0);
        EXPECT_STREQ(buf, c.want_time_str);
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(CvnSdCTime(nullptr, kFixedTime, c.size, buf), 0);
        EXPECT_STREQ(buf, c.want_ctime);
    }
}

TEST_F(TimeTest, EdgeCasesOfTheDateTexts) {
    char buf[32];
    std::memset(buf, 'x', sizeof buf);
    CvnSdLocalTime zero{};
    // The pair starts nonzero so that the later check shows a successful call clears the status.
    CvnSdStatus st{1, 1};
    EXPECT_EQ(CvnSdTimeStrGet(&st, &zero, sizeof buf, buf), 0);  // time 0: empty text
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(st.status, 0u);

    // A nonzero time gets past the empty-text case above, and month 12 is one past December (11),
    // so the record is refused.
    CvnSdLocalTime bad{};
    bad.time = 1;
    bad.mon = 12;
    EXPECT_EQ(CvnSdTimeStrGet(&st, &bad, sizeof buf, buf), CVNSD_TIMESTR);
    EXPECT_EQ(CvnSdTimeStrGet(nullptr, nullptr, sizeof buf, buf), CVNSD_BAD_ARG);
    // Size 0 has no room even for the NUL and is refused, whereas size 1 succeeds with an empty
    // text.
    EXPECT_EQ(CvnSdTimeStrGet(nullptr, &zero, 0, buf), CVNSD_BAD_ARG);
    EXPECT_EQ(CvnSdCTime(nullptr, kFixedTime, 0, buf), CVNSD_BAD_ARG);
    EXPECT_EQ(CvnSdCTime(nullptr, kFixedTime, 10, nullptr), CVNSD_BAD_ARG);

    // A day below 10 is zero-padded, not blank-padded.
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(CvnSdCTime(nullptr, 946684800, 25, buf), 0);  // 2000-01-01
    EXPECT_STREQ(buf, "Sat Jan 01 00:00:00 2000");
}

TEST(Clock, CountersAreSane) {
    uint32_t now = 0, up = 0;
    // Starting at -1 makes the check below fail if the call stores nothing; up starts at 0 for the
    // same reason.
    int32_t ticks = -1;
    ASSERT_EQ(CvnSdTime(nullptr, &now), 0);
    EXPECT_NEAR(static_cast<double>(now), static_cast<double>(std::time(nullptr)), 2.0);
    ASSERT_EQ(CvnSdClock(nullptr, &ticks), 0);
    EXPECT_GE(ticks, 0);
    ASSERT_EQ(CvnSdTimeElapsedOS(nullptr, &up), 0);
    EXPECT_GT(up, 0u);
    CvnSdTimestamp ts{};
    EXPECT_EQ(CvnSdGetUtcTimestamp(nullptr, 0, &ts), 0);
    EXPECT_NEAR(static_cast<double>(ts.seconds), static_cast<double>(now), 2.0);
    // The microseconds field advances in whole milliseconds, so its largest value is 999000.
    EXPECT_EQ(ts.microseconds % 1000, 0u);
    EXPECT_LT(ts.microseconds, 1000000u);
    EXPECT_EQ(CvnSdClock(nullptr, nullptr), CVNSD_BAD_ARG);
    EXPECT_EQ(CvnSdTime(nullptr, nullptr), CVNSD_BAD_ARG);
    EXPECT_EQ(CvnSdTimeElapsedOS(nullptr, nullptr), CVNSD_BAD_ARG);
}
