// The local time texts: the exact date text of a local-time record, cut to
// the buffer and stripped of trailing white space, and elapsed seconds
// split into days, hours, minutes and seconds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cvnapi.h"

namespace {

// Calendar time, seconds, minutes, hours, day, month from 0, years since
// 1900, weekday from Sunday.
constexpr CvnSdLocalTime kOct5 = {970772770, 10, 6, 19, 5, 9, 100, 4};     // Thu Oct  5 19:06:10 2000
constexpr CvnSdLocalTime kDec31 = {946684799, 59, 59, 23, 31, 11, 99, 5};  // Fri Dec 31 23:59:59 1999
constexpr CvnSdLocalTime kJan1 = {978307200, 0, 0, 0, 1, 0, 101, 1};       // Mon Jan  1 00:00:00 2001
// Every field but the calendar time equals kOct5, so the empty text expected for it can come from
// the zero alone and not from a bad date part.
constexpr CvnSdLocalTime kNoTime = {0, 10, 6, 19, 5, 9, 100, 4};

// Takes the record by value and changes one member of that copy, so kOct5 itself stays intact for
// the other cases.
CvnSdLocalTime with(CvnSdLocalTime t, std::uint16_t CvnSdLocalTime::*field, std::uint16_t v) {
    t.*field = v;
    return t;
}

}  // namespace

TEST(TimeTexts, DateTextIsExactCutAndTrimmed) {
    struct Case {
        const char* name;
        CvnSdLocalTime time;
        std::uint32_t size;
        const char* want;
    };
    // The full text is 24 characters and a newline, and the size counts the NUL. Size 26 therefore
    // admits the newline, which is then trimmed. Size 10 admits nine characters, "Thu Oct" and two
    // blanks, and trimming leaves "Thu Oct"; size 11 ends on the 5 and loses nothing. The day
    // takes three columns, so 123 leaves no blank after "Oct". Months end at 11 and weekdays at 6,
    // so 12 and 7 have no name.
    const Case cases[] = {
        {"day below 10 is blank-padded", kOct5, 64, "Thu Oct  5 19:06:10 2000"},
        {"two-digit day", kDec31, 64, "Fri Dec 31 23:59:59 1999"},
        {"midnight keeps its zeros", kJan1, 64, "Mon Jan  1 00:00:00 2001"},
        {"24 characters fill a buffer of 25", kOct5, 25, "Thu Oct  5 19:06:10 2000"},
        {"the newline of a buffer of 26 is removed", kOct5, 26, "Thu Oct  5 19:06:10 2000"},
        {"cut inside the day's padding loses the blanks", kOct5, 10, "Thu Oct"},
        {"cut after the day", kOct5, 11, "Thu Oct  5"},
        {"one character", kOct5, 2, "T"},
        {"room for the NUL only", kOct5, 1, ""},
        {"calendar time 0 is an empty text", kNoTime, 64, ""},
        {"month without a name", with(kOct5, &CvnSdLocalTime::mon, 12), 64, ""},
        {"weekday without a name", with(kOct5, &CvnSdLocalTime::wday, 7), 64, ""},
        {"a day of three digits widens the text", with(kOct5, &CvnSdLocalTime::mday, 123), 64,
         "Thu Oct123 19:06:10 2000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[64];
        // With no NUL in the buffer beforehand, a missing terminator or a byte left uncleared
        // shows up as an x.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(CvnGetTimeStr(&c.time, c.size, buffer), 0);
        EXPECT_EQ(std::string(buffer), c.want);
        // Cleared up to the size given, and not a byte beyond.
        for (std::uint32_t i = static_cast<std::uint32_t>(std::strlen(c.want)); i < c.size; ++i)
            ASSERT_EQ(buffer[i], '\0') << "byte " << i;
        // A case of size 64 uses the whole buffer, so there is no byte behind it to look at. For
        // size 10, buffer[10] must still be x.
        if (c.size < sizeof buffer) {
            EXPECT_EQ(buffer[c.size], 'x');
        }
    }
}

TEST(TimeTexts, DateTextWithoutRecordBufferOrSizeWritesNothing) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // A missing record, a size of 0 and a missing buffer all return 0, so the unchanged bytes are
    // what tells that nothing was written.
    EXPECT_EQ(CvnGetTimeStr(nullptr, sizeof buffer, buffer), 0);
    EXPECT_EQ(CvnGetTimeStr(&kOct5, 0, buffer), 0);
    EXPECT_EQ(CvnGetTimeStr(&kOct5, sizeof buffer, nullptr), 0);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'x'));
}

TEST(TimeTexts, ElapsedSecondsSplitIntoParts) {
    struct Case {
        std::uint32_t seconds;
        CvnUtilTimeParts want;
    };
    // 90061 is 86400 + 3600 + 60 + 1, one of each part. The largest value is 49710 days
    // (4294944000 seconds) with 23295 left: 6 hours leave 1695, 28 minutes leave 15. A signed
    // count of seconds would go wrong there.
    const Case cases[] = {
        {0, {0, 0, 0, 0}},     {59, {0, 0, 0, 59}},   {86399, {0, 23, 59, 59}},
        {86400, {1, 0, 0, 0}}, {90061, {1, 1, 1, 1}}, {0xFFFFFFFFu, {49710, 6, 28, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        // Starting from 9 makes a part that is never written differ from the expected zeros.
        CvnUtilTimeParts got = {9, 9, 9, 9};
        EXPECT_EQ(CvnGetTimeElapsed(c.seconds, &got), 0);
        EXPECT_EQ(got.days, c.want.days);
        EXPECT_EQ(got.hours, c.want.hours);
        EXPECT_EQ(got.minutes, c.want.minutes);
        EXPECT_EQ(got.seconds, c.want.seconds);
    }
    EXPECT_EQ(CvnGetTimeElapsed(90061, nullptr), 0);
}
