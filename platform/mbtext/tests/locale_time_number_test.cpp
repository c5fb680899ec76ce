// Starting the library, the default locale and locale handles; dates as
// text and numbers from text.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cvn/test/support.hpp"
#include "mbtext32.h"
#include "text_buffer.hpp"

using cvn::mbtext::test::TextBuffer;

namespace {

// Starts the library for one test and ends it (with the default locale).
struct Started {
    // GC_OK is demanded and not GC_ALREADY, so a start left open by an earlier test shows up here.
    Started() { EXPECT_EQ(GCInit("\\PEVRA\\locale", 0, 0, 0, 0), GC_OK); }
    // This balances the one start made by the constructor, so the next test finds the library not
    // started.
    ~Started() { EXPECT_EQ(GCTerm(0), GC_OK); }
};

// The weekday and day of the year are set by hand because strftime prints the fields as given and
// does not derive them from the date. They have to agree with it: 31 days of January plus 3,
// counted from 0, is 33.
struct tm sample_time() {
    struct tm t {};
    t.tm_year = 100;  // 2000-02-03 04:05:06, a Thursday, day 33 of the year
    t.tm_mon = 1;
    t.tm_mday = 3;
    t.tm_hour = 4;
    t.tm_min = 5;
    t.tm_sec = 6;
    t.tm_wday = 4;
    t.tm_yday = 33;
    return t;
}

}  // namespace

// Starts are counted. The second GCInit answers GC_ALREADY but still counts, while the one with
// bad flags does not, so exactly two GCTerm calls succeed and the third finds nothing to end.
TEST(Library, StartsCountAndEnd) {
    EXPECT_EQ(GCTerm(0), GC_E_NOT_STARTED);
    EXPECT_EQ(GCInit("\\PEVRA\\locale", 0, 0, 0, 0), GC_OK);
    EXPECT_EQ(GCInit(nullptr, 0, 0, 0, 0), GC_ALREADY);
    EXPECT_EQ(GCInit("x", 1, 0, 0, 0), GC_E_FLAGS);
    EXPECT_EQ(GCTerm(0), GC_OK);
    EXPECT_EQ(GCTerm(0), GC_OK);
    EXPECT_EQ(GCTerm(0), GC_E_NOT_STARTED);
}

TEST(Library, SetLocaleChoosesTheDefault) {
    Started started;
    // LC_ALL and LC_CTYPE take precedence over LANG under POSIX rules, so neither may hold a value
    // when LANG is to decide below.
    cvn::test::ScopedEnv lc_all("LC_ALL", std::nullopt);
    cvn::test::ScopedEnv lc_ctype("LC_CTYPE", std::nullopt);
    struct Case {
        const char* name;
        const char* locale;
        std::int32_t mode;
        std::int32_t want;
    };
    // The rows share one default locale and must run in this order. GC_ALREADY means the choice
    // equals the current default, so the last row shows that none of the failed calls in between
    // changed it from C.
    const Case cases[] = {
        {"built-in is the default", "C.UTF-8", GC_LOCALE_NAMED, GC_ALREADY},
        {"named", "C", GC_LOCALE_NAMED, GC_OK},
        {"same again", "C", GC_LOCALE_NAMED, GC_ALREADY},
        {"a name with both mode bits is used", "C", GC_LOCALE_NAMED | GC_LOCALE_SYSTEM, GC_ALREADY},
        {"unknown name", "xx_NOWHERE", GC_LOCALE_NAMED, GC_E_LOCALE},
        {"a path is no name", "../../tmp/x", GC_LOCALE_NAMED, GC_E_LOCALE},
        {"empty name", "", GC_LOCALE_NAMED, GC_E_ARGUMENT},
        {"named without a name", nullptr, GC_LOCALE_NAMED, GC_E_ARGUMENT},
        {"unknown mode", "C", 1, GC_E_FLAGS},
        {"no mode", "C", 0, GC_E_FLAGS},
        {"still C after failures", "C", GC_LOCALE_NAMED, GC_ALREADY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GCSetLocale(c.locale, c.mode), c.want);
    }
    {
        // The system's locale: the environment's, or the built-in one when
        // the C library does not have the one named.
        cvn::test::ScopedEnv lang("LANG", "C.UTF-8");
        // The default is still C here, so moving to the environment's C.UTF-8 is a change and
        // gives GC_OK. The next call names the same locale with the system bit alone and finds
        // nothing to do.
        EXPECT_EQ(GCSetLocale(nullptr, GC_LOCALE_NAMED | GC_LOCALE_SYSTEM), GC_OK);
        EXPECT_EQ(GCSetLocale(nullptr, GC_LOCALE_SYSTEM), GC_ALREADY);
    }
    cvn::test::ScopedEnv lang("LANG", "xx_NOWHERE.UTF-8");
    const std::int32_t rc = GCSetLocale(nullptr, GC_LOCALE_NAMED | GC_LOCALE_SYSTEM);
    // Either success code passes: what is pinned is that an unusable LANG is not an error, not
    // whether falling back counts as a change.
    EXPECT_TRUE(rc == GC_OK || rc == GC_ALREADY) << rc;
}

// This follows handles from opening through use and release to use after release. Handle 0 is what
// a failed open returns; passed to other calls it selects the default locale.
TEST(Library, LocaleHandlesOpenAndRelease) {
    Started started;
    std::int32_t status = 1;
    const GCLOCALE deflt = GCGetLocale(nullptr, GC_LOCALE_NAMED | GC_LOCALE_SYSTEM, &status);
    EXPECT_NE(deflt, 0u);
    EXPECT_EQ(status, GC_OK);
    const GCLOCALE c = GCGetLocale("C", GC_LOCALE_NAMED, &status);
    EXPECT_NE(c, 0u);
    // Each open gives its own handle, so releasing one does not end the other.
    EXPECT_NE(c, deflt);

    // A "C" locale still reads UTF-8: its character type is replaced.
    EXPECT_NE(GCGetCharType(c, "\xc3\xa9", GC_CTYPE_CLASSES) & GC_CT_LETTER, 0u);
    char t[8];
    EXPECT_EQ(GCMapString(c, t, sizeof t, "\xc3\xa9", -1, GC_MAP_UPPER), 2);
    EXPECT_STREQ(t, "\xc3\x89");

    // A failed open returns 0 and puts the reason in status.
    EXPECT_EQ(GCGetLocale("xx_NOWHERE", GC_LOCALE_NAMED, &status), 0u);
    EXPECT_EQ(status, GC_E_LOCALE);
    // The status pointer may be null; 0 alone then reports the failure, here an unknown mode.
    EXPECT_EQ(GCGetLocale(nullptr, 8, nullptr), 0u);

    EXPECT_EQ(GCReleaseLocale(c, 0), GC_OK);
    // The second release of a handle is refused. So is 0, since the default locale is not the
    // caller's to release, and so is a value that was never handed out.
    EXPECT_EQ(GCReleaseLocale(c, 0), GC_E_HANDLE);
    EXPECT_EQ(GCReleaseLocale(0, 0), GC_E_HANDLE);
    EXPECT_EQ(GCReleaseLocale(0xFFFF0001u, 0), GC_E_HANDLE);
    // A released handle is refused where a status can say so, and reads as
    // the default locale where none can.
    EXPECT_EQ(GCMapString(c, t, sizeof t, "a", -1, GC_MAP_UPPER), GC_E_HANDLE);
    EXPECT_NE(GCGetCharType(c, " ", GC_CTYPE_CLASSES) & GC_CT_BLANK, 0u);
    // The slot's next user gets another handle value.
    const GCLOCALE again = GCGetLocale(nullptr, GC_LOCALE_SYSTEM, nullptr);
    // If the value came back, code still holding c would silently work with a locale that someone
    // else opened.
    EXPECT_NE(again, c);
    EXPECT_EQ(GCReleaseLocale(again, 0), GC_OK);
    EXPECT_EQ(GCReleaseLocale(deflt, 0), GC_OK);
}

TEST(Library, HandleTableHasACap) {
    std::vector<GCLOCALE> open;
    std::int32_t status = GC_OK;
    // The limit only keeps the loop finite should the table have no cap. Normally the first 0 ends
    // it and leaves GC_E_TOO_MANY in status for the check below.
    for (int i = 0; i < 10000; ++i) {
        const GCLOCALE h = GCGetLocale(nullptr, GC_LOCALE_SYSTEM, &status);
        if (h == 0) break;
        open.push_back(h);
    }
    EXPECT_EQ(status, GC_E_TOO_MANY);
    // The exact cap is left open; it only has to allow more than 100 handles at once.
    EXPECT_GT(open.size(), 100u);
    // Without these releases the table would stay full, and later tests in the same process could
    // not open a handle.
    for (GCLOCALE h : open) EXPECT_EQ(GCReleaseLocale(h, 0), GC_OK);
}

// Four threads each run 300 rounds of open, use and release, so slots are freed and taken again
// while other threads look up theirs. Each thread holds one handle at a time, which keeps the
// total far below the cap.
TEST(Library, HandlesAreSafeAcrossThreads) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int n = 0; n < 4; ++n) {
        // The counter is captured by reference, which holds because all threads are joined before
        // it goes out of scope.
        threads.emplace_back([&wrong] {
            for (int i = 0; i < 300; ++i) {
                const GCLOCALE h = GCGetLocale("C.UTF-8", GC_LOCALE_NAMED, nullptr);
                // Four bytes hold the mapped AB and its NUL with one to spare.
                char t[4];
                if (GCMapString(h, t, sizeof t, "ab", -1, GC_MAP_UPPER) != 2) ++wrong;
                if ((GCGetCharType(h, " ", GC_CTYPE_CLASSES) & GC_CT_BLANK) == 0) ++wrong;
                if (GCReleaseLocale(h, 0) != GC_OK) ++wrong;
            }
        });
    }
    // The total is read only after the joins, when no thread can still add to it.
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(TimeToString, FormatsInTheLocale) {
    const struct tm t = sample_time();
    struct Case {
        const char* name;
        const char* format;
        std::int32_t format_length;
        const char* want;
    };
    // "%#d" becomes "%-d" and prints 3 instead of 03, while "%#c" just loses the '#', and %c pads
    // the day with a space. In format_time a '|' is appended to the format and cut from the
    // result, so an empty format still succeeds with length 0. A final lone percent is formatted
    // as "%|", which comes out unchanged and leaves the percent.
    const Case cases[] = {
        {"numbers", "%Y-%m-%d %H:%M:%S", -1, "2000-02-03 04:05:06"},
        {"no leading zeros", "%#d.%#m.%Y %#H:%M", -1, "3.2.2000 4:05"},
        {"long form is the locale's form", "%#c", -1, "Thu Feb  3 04:05:06 2000"},
        {"format length", "%Yjunk", 2, "2000"},
        {"empty format", "", -1, ""},
        {"lone percent at the end", "%Y%", -1, "2000%"},
        {"hash at the end", "%Y%#", -1, "2000%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char target[256];
        std::memset(target, 0, sizeof target);
        // The result is the text length without its NUL, 19 for the first row and 0 for the empty
        // format.
        EXPECT_EQ(GCTimeToString(0, &t, target, sizeof target, c.format, c.format_length, 8),
                  static_cast<std::int32_t>(std::strlen(c.want)));
        EXPECT_STREQ(target, c.want);
    }
}

TEST(TimeToString, RefusesBadFieldsAndShortTargets) {
    char target[8];
    const struct tm good = sample_time();
    std::memset(target, '#', sizeof target);
    // The text 2000-02 needs 7 bytes and a NUL. Unlike GCMapString, which keeps the characters
    // that fit, a short target is left empty: half a date could pass for a whole one.
    EXPECT_EQ(GCTimeToString(0, &good, target, 5, "%Y-%m", -1, 8), GC_E_BUFFER);
    EXPECT_EQ(target[0], '\0');
    // Four digits and the NUL fill the five bytes exactly.
    EXPECT_EQ(GCTimeToString(0, &good, target, 5, "%Y", -1, 8), 4);
    EXPECT_STREQ(target, "2000");

    struct Bad {
        const char* name;
        // The lambdas below capture nothing, so they convert to this plain function pointer.
        void (*spoil)(struct tm&);
    };
    // Most rows put one field just outside its range: 8100 + 1900 is year 10000, one past the last
    // accepted. For the largest int, adding 1900 would overflow, so the check has to compare the
    // raw field and not the computed year.
    const Bad bad[] = {
        {"month 12", [](struct tm& t) { t.tm_mon = 12; }},
        {"weekday -1", [](struct tm& t) { t.tm_wday = -1; }},
        {"hour 24", [](struct tm& t) { t.tm_hour = 24; }},
        {"day 0", [](struct tm& t) { t.tm_mday = 0; }},
        {"year 10000", [](struct tm& t) { t.tm_year = 8100; }},
        {"year of int max", [](struct tm& t) { t.tm_year = 2147483647; }},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        // Each row spoils a fresh copy, so only one field is wrong at a time.
        struct tm t = good;
        b.spoil(t);
        std::memset(target, '#', sizeof target);
        // The format reads neither hour nor day of the month, yet those rows are refused too: all
        // fields are checked whatever the format uses.
        EXPECT_EQ(GCTimeToString(0, &t, target, sizeof target, "%A %B %Y", -1, 8), GC_E_INPUT);
        EXPECT_EQ(target[0], '\0');
    }
    EXPECT_EQ(GCTimeToString(0, nullptr, target, sizeof target, "%Y", -1, 8), GC_E_ARGUMENT);
    EXPECT_EQ(GCTimeToString(0, &good, target, sizeof target, nullptr, -1, 8), GC_E_ARGUMENT);
    // A target size of 0 is an argument error here, while GCMapString reports it as GC_E_BUFFER.
    EXPECT_EQ(GCTimeToString(0, &good, target, 0, "%Y", -1, 8), GC_E_ARGUMENT);
    EXPECT_EQ(GCTimeToString(0x7777, &good, target, sizeof target, "%Y", -1, 8), GC_E_HANDLE);
}

TEST(StringToDouble, ParsesWholeDecimalNumbers) {
    struct Case {
        const char* name;
        std::string_view text;
        std::int32_t length;
        double want;
        std::int32_t status;
    };
    // A refused text still returns the value of the number it starts with: "1,5" stops at the
    // comma and gives 1.0 with GC_E_INPUT. In "1e" the exponent has no digits, so the e is left
    // unread and counts as trailing text. "0x10" stops after the 0 for the same reason. A point
    // needs a digit on at least one side, so ".5" and "5." pass and "." does not.
    const Case cases[] = {
        {"decimal", "12.5", -1, 12.5, GC_OK},
        {"blanks sign exponent", "  -3e2 ", -1, -300.0, GC_OK},
        {"plus", "+7", -1, 7.0, GC_OK},
        {"leading point", ".5", -1, 0.5, GC_OK},
        {"trailing point", "5.", -1, 5.0, GC_OK},
        {"length", "12345", 2, 12.0, GC_OK},
        {"comma is no point", "1,5", -1, 1.0, GC_E_INPUT},
        {"trailing letters", "12abc", -1, 12.0, GC_E_INPUT},
        {"exponent without digits", "1e", -1, 1.0, GC_E_INPUT},
        {"letters", "abc", -1, 0.0, GC_E_INPUT},
        {"empty", "", -1, 0.0, GC_E_INPUT},
        {"point alone", ".", -1, 0.0, GC_E_INPUT},
        {"hexadecimal", "0x10", -1, 0.0, GC_E_INPUT},
        {"infinity word", "inf", -1, 0.0, GC_E_INPUT},
        {"NUL inside the length",
         std::string_view("4\0"
                          "2",
                          3),
         3, 4.0, GC_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextBuffer text(c.text.substr(0, c.length < 0 ? c.text.size() : c.length), c.length < 0);
        for (std::uint32_t flags : {GC_NUM_PORTABLE, 0u}) {  // the default locale's point is "."
            // The preset is a value no row expects, so a call that leaves status unset fails.
            std::int32_t status = 99;
            // Exact comparison works because the expected values, such as 12.5 and -300, have
            // exact binary forms.
            EXPECT_EQ(GCStringToDouble(0, text.get(), c.length, &status, flags), c.want);
            EXPECT_EQ(status, c.status);
        }
    }
    std::int32_t status = 0;
    // 1e999 is well formed but too large for a double: the conversion gives infinity with ERANGE,
    // and parse_number reports that as GC_E_INPUT while still returning the infinity.
    EXPECT_TRUE(std::isinf(GCStringToDouble(0, "1e999", -1, &status, GC_NUM_PORTABLE)));
    EXPECT_EQ(status, GC_E_INPUT);
    EXPECT_EQ(GCStringToDouble(0, nullptr, -1, &status, 1), 0.0);
    EXPECT_EQ(status, GC_E_ARGUMENT);
    // The status pointer is optional; the value comes back without it.
    EXPECT_EQ(GCStringToDouble(0, "2.5", -1, nullptr, 1), 2.5);
}
