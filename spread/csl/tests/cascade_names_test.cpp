// The cascade's name services: record 13 of a cascade result read from
// hand-built bytes, the file-name check with its question and save dialog
// driven as a user would, the other-application sheet test and the fixed
// form of the list file's time.
#include <cstring>
#include <fstream>

#include "cascade_names.hpp"
#include "clock_fixture.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/sheet/layer_fixture.hpp"
#include "local_clock.hpp"

namespace cvn::sheet::test {
namespace {

using cvn::test::hex;

// Record 13 naming "North" and "Qx", then one more record that must stay
// unread.
constexpr std::string_view kTwoNames =
    "0d 00 0b 00"        // off 0  type 13, payload 11 bytes
    "02 00"              // off 4  two names
    "06 4e 6f 72 74 68"  // off 6  size 6: "North"
    "03 51 78"           // off 12 size 3: "Qx"
    "04 00 00 00";       // off 15 the next record (cells), not read here

// The reader only points into the vector, so the bytes must outlive it; passing a temporary would
// leave answer dangling. The record offset keeps its initial value, which the tests below expect
// to be 0 whenever nothing is consumed.
AnswerReader reader_over(const std::vector<std::uint8_t>& bytes) {
    AnswerReader r;
    r.answer = bytes.data();
    r.length = static_cast<std::uint32_t>(bytes.size());
    return r;
}

TEST(CascadeNames, ReadsRecord13AndStopsWithinItsPayload) {
    struct Case {
        const char* name;
        std::string_view bytes;
        std::int32_t want;
        std::uint32_t reader_after;
        std::vector<std::string> names;
    };
    // A name's size byte counts itself, so 02 41 is the one-character name "A" and a size of 0
    // can't occur. On success the reader moves past the 4-byte head and the payload: 4 + 11 = 15
    // for the two names. Code 1 means there is no record 13 to read here, CSL_BAD_ANSWER that its
    // lengths don't fit; both leave the reader at 0. In "a name past the payload" the answer does
    // hold all of "ABCD", but the 5-byte payload ends after "AB", so the payload is the limit that
    // counts.
    const Case cases[] = {
        {"two names", kTwoNames, 0, 15, {"North", "Qx"}},
        {"no names", "0d 00 02 00 00 00", 0, 6, {}},
        {"a name of one character", "0d 00 04 00 01 00 02 41", 0, 8, {"A"}},
        {"another record: unread", "11 00 02 00 00 00", 1, 0, {}},
        {"nothing left", "", 1, 0, {}},
        {"a head cut short", "0d 00 02", 1, 0, {}},
        {"payload past the answer", "0d 00 09 00 01 00 06 4e", CSL_BAD_ANSWER, 0, {}},
        {"payload without a count", "0d 00 01 00 00", CSL_BAD_ANSWER, 0, {}},
        {"more names than the payload holds", "0d 00 05 00 03 00 02 41 00", CSL_BAD_ANSWER, 0, {}},
        {"a name past the payload", "0d 00 05 00 01 00 05 41 42 43 44", CSL_BAD_ANSWER, 0, {}},
        {"a size byte of 0", "0d 00 04 00 02 00 00 00", CSL_BAD_ANSWER, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = hex(c.bytes);
        AnswerReader r = reader_over(bytes);
        const long before = testing::live_blocks();
        char** names = nullptr;
        // Starts at a value no case expects, so a refusal that left count unset would show up in
        // the comparison with the empty name list.
        std::uint16_t count = 7;
        EXPECT_EQ(read_cascade_names(r, &names, &count), c.want);
        EXPECT_EQ(r.record, c.reader_after);
        // Must stop the test on a mismatch, because the loop below indexes the returned array by
        // the expected number of names.
        ASSERT_EQ(count, c.names.size());
        // A record with a count of 0 succeeds and still gives a null array, just as a refusal
        // does.
        EXPECT_EQ(names == nullptr, c.names.empty());
        for (std::size_t i = 0; i < c.names.size(); ++i) EXPECT_STREQ(names[i], c.names[i].c_str());
        free_cascade_names(names, count);
        EXPECT_EQ(testing::live_blocks(), before);
    }
}

TEST(CascadeNames, EveryCutOfTheRecordIsRefusedAndLeavesNothing) {
    const auto whole = hex(kTwoNames);
    // Record 13 takes up bytes 0 to 14, so 14 is the longest prefix that is still incomplete.
    for (std::size_t n = 0; n < 15; ++n) {
        SCOPED_TRACE(n);
        const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        AnswerReader r = reader_over(cut);
        const long before = testing::live_blocks();
        char** names = nullptr;
        std::uint16_t count = 0;
        const std::int32_t rc = read_cascade_names(r, &names, &count).code();
        // Going by the table above, a cut inside the 4-byte head gives 1, and a whole head whose
        // payload runs past the answer gives CSL_BAD_ANSWER.
        EXPECT_TRUE(rc == 1 || rc == CSL_BAD_ANSWER) << rc;
        EXPECT_EQ(r.record, 0u);
        EXPECT_EQ(names, nullptr);
        EXPECT_EQ(testing::live_blocks(), before);
    }
}

TEST(CascadeNames, AFailedAllocationFreesWhatWasRead) {
    const auto bytes = hex(kTwoNames);
    // Each round fails a later allocation, until the call gets through without reaching the
    // failing one; that success ends the loop.
    for (long fail_at = 1;; ++fail_at) {
        SCOPED_TRACE(fail_at);
        AnswerReader r = reader_over(bytes);
        const long before = testing::live_blocks();
        char** names = nullptr;
        std::uint16_t count = 0;
        testing::fail_allocation_after(fail_at);
        const std::int32_t rc = read_cascade_names(r, &names, &count).code();
        // Disarmed right after the call, so that the checks that follow can allocate.
        testing::fail_allocation_after(0);
        if (rc == 0) {
            // The array and two names make three allocations, so failing number 1, 2 or 3 must be
            // noticed and success can't come before round 4. More allocations inside the call
            // would only move that round later.
            EXPECT_GE(fail_at, 4) << "the array and two names";
            free_cascade_names(names, count);
            break;
        }
        EXPECT_EQ(rc, CSL_NO_MEMORY);
        // A failed read leaves the reader on the record, not halfway through it.
        EXPECT_EQ(r.record, 0u);
        EXPECT_EQ(names, nullptr);
        EXPECT_EQ(testing::live_blocks(), before);
    }
}

TEST(CascadeNames, OtherApplicationSheets) {
    struct Case {
        const char* sheet;
        std::int32_t want;
    };
    // The match is on the leading text, bracket and trailing blank included: nothing need follow
    // it, but the shorter "[List ve" isn't enough. A null sheet name counts as no match.
    const Case cases[] = {
        {"[List ve formátu 123]A", CSL_OTHER_APPLICATION},
        {"[List ve formátu ", CSL_OTHER_APPLICATION},
        {"[Book1]Sheet1", 0},
        {"List ve formátu 123", 0},
        {"[List ve", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet != nullptr ? c.sheet : "(null)");
        EXPECT_EQ(other_application_sheet(c.sheet), c.want);
    }
}

TEST(CascadeNames, FixedTimeTextHasTwentyFourCharacters) {
    std::tm t = pinned_time();
    EXPECT_EQ(fixed_time_text(t), "Mon Dec 14 21:01:06 2026");
    // The weekday comes from tm_wday and is not worked out from the date: 5 January 2026 is a
    // Monday, yet the text says Sat. A one-digit day is padded with a blank, which keeps the
    // length at 24.
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_wday = 6;
    t.tm_hour = 0;
    EXPECT_EQ(fixed_time_text(t), "Sat Jan  5 00:01:06 2026");
    testing::pin_local_time(t);
    EXPECT_EQ(fixed_time_text(local_time_now()), "Sat Jan  5 00:01:06 2026");
    // The pin outlives the test body unless it is cleared here.
    testing::pin_local_time(std::nullopt);
}

class FileNameCheck : public LayerTest {
protected:
    cvn::test::TempDir dir_;
    // Writes the file anew on each call, so every case starts with it present and holding "kept".
    std::string existing() {
        dir_.write("Q1x.xls", "kept");
        return dir_.path() + "\\Q1x.xls";
    }
};

TEST_F(FileNameCheck, APathWithoutAFileIsFreeWithoutAQuestion) {
    winui::Driver d;
    std::string path = dir_.path() + "\\Nothing.xls";
    EXPECT_EQ(check_file_name(path, dir_.path(), "Nothing.xls", "xls", true), NameCheck::Free);
    EXPECT_EQ(path, dir_.path() + "\\Nothing.xls");
    // Asking is allowed here, so the empty log shows that the missing file alone is what prevents
    // the question.
    EXPECT_TRUE(d.log().empty()) << d.log().front();
    std::string unmapped = "C:\\out\\Q3x.xls";
    EXPECT_EQ(check_file_name(unmapped, "C:\\out\\", "Q3x.xls", "xls", true), NameCheck::Free);
}

TEST_F(FileNameCheck, AnExistingFileIsReplacedKeptOrAnotherChosen) {
    struct Case {
        const char* name;
        bool ask;
        int button;          // answer to the question (0: none scripted)
        const char* chosen;  // the save dialog's answer ("" cancels; null: no dialog)
        NameCheck want;
        bool path_is_chosen;
    };
    // Only the chosen file changes the caller's path; after a cancel it still holds the name asked
    // about. With asking off, the result is Exists and the decision is left to the caller.
    const Case cases[] = {
        {"not asked", false, 0, nullptr, NameCheck::Exists, false},
        {"yes: replace", true, winui::IDYES, nullptr, NameCheck::Replace, false},
        {"no, then another file", true, winui::IDNO, "/elsewhere/Other.xls", NameCheck::Chosen, true},
        {"no, then cancel", true, winui::IDNO, "", NameCheck::Cancelled, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        winui::Driver d;
        if (c.button != 0) d.answer_message_box(c.button, "již existuje");
        if (c.chosen != nullptr) d.choose_file(c.chosen);
        std::string path = existing();
        // check_file_name may overwrite path, so the original is kept for the comparisons below.
        const std::string asked = path;
        EXPECT_EQ(check_file_name(path, dir_.path(), "Q1x.xls", "xls", c.ask), c.want);
        EXPECT_EQ(path, c.path_is_chosen ? std::string(c.chosen) : asked);
        // An answer left over would mean that a scripted question or dialog didn't come up.
        EXPECT_TRUE(d.unused().empty());
        EXPECT_TRUE(d.errors().empty());
        if (c.ask) {
            ASSERT_FALSE(d.log().empty());
            // The question names the file and carries the cascade's caption.
            EXPECT_NE(d.log().front().find("Kaskáda Corvane"), std::string::npos) << d.log().front();
            EXPECT_NE(d.log().front().find("Soubor \"" + asked + "\" již existuje.\n\nChcete jej nahradit?"),
                      std::string::npos)
                << d.log().front();
        }
        // Holds for Replace too: the check only reports the decision and leaves the file's
        // contents alone.
        EXPECT_EQ(dir_.read("Q1x.xls"), "kept");
    }
}

}  // namespace
}  // namespace cvn::sheet::test
