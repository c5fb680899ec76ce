// The report run, the answer gatherer and the send over a recording
// stream.
#include "query_run.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sheet_testing.hpp"
#include "recording_stream.hpp"
#include "script_builder.hpp"

namespace cvn::v2x {
namespace {

using test::RecordingStream;
namespace sheet_testing = cvn::sheet::testing;

// Drives run_report and run_send against a stream that records calls and sent strings, then
// compares those records and the gathered answer with fixed expectations. A test scripts the
// answers or picks the failing call, runs, and reads the fixture's members and the stream. SetUp
// notes the live block count and TearDown expects it again. Loops give each case a new stream,
// because calls and read position accumulate in one.
class QueryRun : public ::testing::Test {
protected:
    void SetUp() override { blocks_ = sheet_testing::live_blocks(); }
    // The allocation failure is switched off first, since gtest runs TearDown even after a fatal
    // assertion that left it set.
    void TearDown() override {
        sheet_testing::fail_allocation_after(0);
        EXPECT_EQ(sheet_testing::live_blocks(), blocks_) << "every answer buffer freed";
        EXPECT_EQ(stream_.live_strings, 0) << "every answer string freed";
    }
    // The Answer ends with this call, so its figures and text are copied out; its buffer must be
    // gone before TearDown counts.
    std::int32_t run(std::string_view script, std::uint16_t code = kRetrieve) {
        Answer answer;
        const std::int32_t rc = run_report(stream_, script, code, answer).code();
        rows_ = answer.rows();
        columns_ = answer.columns();
        text_ = answer.text() != nullptr ? answer.text() : "";
        return rc;
    }
    RecordingStream stream_;
    long blocks_ = 0;
    std::int32_t rows_ = 0, columns_ = 0;
    std::string text_;
};

std::string line(char c, std::size_t n) {
    return std::string(n, c);
}

// Pieces break at line ends and join while the total stays within 5099. Two lines of 2000 and a
// line feed make 4001; the third line with its line feed would make 6002, so it starts the next
// string. The closing blank and 0 count as 2 more: 5097 fits, 5098 does not.
TEST_F(QueryRun, PiecesAreGatheredUpTo5099Characters) {
    struct Case {
        const char* name;
        std::string script;
        std::vector<std::string> want;
    };
    const Case kCases[] = {
        {"a 6000-character line goes alone", line('a', 6000), {line('a', 6000), " 0"}},
        {"three lines of 2000: two strings",
         line('a', 2000) + "\r\n" + line('b', 2000) + "\r\n" + line('c', 2000),
         {line('a', 2000) + "\n" + line('b', 2000), "\n" + line('c', 2000) + " 0"}},
        {"5097 and the final 0 fit", line('a', 5097), {line('a', 5097) + " 0"}},
        {"5098: the final 0 goes alone", line('a', 5098), {line('a', 5098), " 0"}},
        {"5099 fits the buffer", line('a', 5099), {line('a', 5099), " 0"}},
        {"5100 goes alone", line('a', 10) + "\r" + line('b', 5100), {line('a', 10), line('b', 5100), " 0"}},
        {"carriage returns dropped, line feeds kept", "x\r\ny\r\n", {"x\ny\n 0"}},
        {"empty script", "", {" 0"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        stream_ = RecordingStream{};
        ASSERT_EQ(run(c.script), 0);
        EXPECT_EQ(stream_.sent, c.want);
    }
}

TEST_F(QueryRun, FlagsAndResultsByCode) {
    struct Case {
        std::uint16_t code;
        const char* begin;
        std::int32_t result;
        bool reads;
    };
    const Case kCases[] = {
        {kRetrieve, "begin_report 1 0", 0, true},
        {kRetrieveLock, "begin_report 1 1", 0, true},
        {kLockOnly, "begin_report 0 1", 1, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.code);
        stream_ = RecordingStream{};
        stream_.answers = {"\tQtr1\n", "East\t5\n"};
        EXPECT_EQ(run("x", c.code), c.result);
        ASSERT_FALSE(stream_.calls.empty());
        EXPECT_EQ(stream_.calls.front(), c.begin);
        EXPECT_EQ(stream_.strings_read(), c.reads ? 2u : 0u);
        EXPECT_EQ(text_, c.reads ? "\tQtr1\nEast\t5\n" : "");
        EXPECT_EQ(rows_, c.reads ? 2 : 0);
        EXPECT_EQ(columns_, c.reads ? 2 : 0);
    }
}

// Each string is one row, so the read count shows that reading ends with the very row that reaches
// the limit.
TEST_F(QueryRun, StopsAt16385RowsWithOneAbort) {
    stream_.answers.assign(20000, "East\t1\n");
    ASSERT_EQ(run("x"), 0);
    EXPECT_EQ(rows_, 16385);
    EXPECT_EQ(stream_.strings_read(), 16385u);
    EXPECT_EQ(stream_.aborts, 1);
    EXPECT_EQ(stream_.calls.back(), "abort");
}

TEST_F(QueryRun, CountsLinesAndTheWidestLine) {
    // Cells are tabs + 1; a line may run over two strings; the bytes of a
    // multi-byte character never count.
    stream_.answers = {"Žďár\tb\tc\n", "\"Ωmega\"\t", "x\ty\tz\n", "", "last\tline"};
    // The second line has 1 tab in one string and 2 in the next, so 4 cells. The empty string does
    // not end the reading. The last string has no line feed: its text is kept, but it is no third
    // row.
    ASSERT_EQ(run("x"), 0);
    EXPECT_EQ(rows_, 2);
    EXPECT_EQ(columns_, 4);
    EXPECT_EQ(text_, "Žďár\tb\tc\n\"Ωmega\"\tx\ty\tz\nlast\tline");
}

// An abort is recorded as a call too, so the size check also shows that none follows a failing
// call.
TEST_F(QueryRun, AFailingCallEndsTheRunWithItsNumber) {
    // Calls: 1 begin, 2 send, 3 end, 4 next.
    for (int fail = 1; fail <= 4; ++fail) {
        SCOPED_TRACE(fail);
        stream_ = RecordingStream{};
        stream_.answers = {"a\n"};
        stream_.fail_call = fail;
        EXPECT_EQ(run("x"), 1051001);
        EXPECT_EQ(static_cast<int>(stream_.calls.size()), fail) << "nothing after the failure";
    }
}

// 9001 bytes and the NUL fit 10000; the second string makes 18002 and needs 20000. The string
// whose add fails has already been read, so the read count equals fail.
TEST_F(QueryRun, AFailedGrowGives13AndLeaksNothing) {
    // The first string needs the first block; the second a larger one.
    for (long fail = 1; fail <= 2; ++fail) {
        SCOPED_TRACE(fail);
        stream_ = RecordingStream{};
        stream_.answers = {line('a', 9000) + "\n", line('b', 9000) + "\n", "c\n"};
        sheet_testing::fail_allocation_after(fail);
        EXPECT_EQ(run("x"), -13);
        sheet_testing::fail_allocation_after(0);
        EXPECT_EQ(stream_.strings_read(), static_cast<std::size_t>(fail));
        EXPECT_EQ(stream_.aborts, 1) << "the rest of the answer is not left pending";
    }
}

// Capacity is the bytes plus the NUL, rounded up to a multiple of 10000; one add may take several
// steps.
TEST(Answer, GrowsInStepsOf10000) {
    Answer a;
    ASSERT_TRUE(a.add("x"));
    EXPECT_EQ(a.capacity(), 10000);
    ASSERT_TRUE(a.add(line('y', 9998)));
    EXPECT_EQ(a.capacity(), 10000) << "9999 bytes and the NUL fit";
    ASSERT_TRUE(a.add("z"));
    EXPECT_EQ(a.capacity(), 20000);
    ASSERT_TRUE(a.add(line('w', 25000)));
    EXPECT_EQ(a.capacity(), 40000) << "35001 bytes in four steps";
}

TEST_F(QueryRun, SendPiecesEndWithACarriageReturn) {
    const std::string header = "\t\"Qtr1\"\t\r\n";
    const std::string rows = "\"East\"\t#MI\t12\t\n\"West\"\t3\t4\t\n";
    EXPECT_EQ(run_send(stream_, header + rows), 1);
    EXPECT_EQ(stream_.calls, (std::vector<std::string>{"begin_update", "send", "end_update"}));
    EXPECT_EQ(stream_.sent, (std::vector<std::string>{"\t\"Qtr1\"\t\r\n" + rows + "\r"}));

    // A long text is split where its pieces would pass 5099 characters.
    stream_ = RecordingStream{};
    // The carriage return closes a piece and the line feed opens the next: 3001 and 3002
    // characters are together over 5099, so they part.
    EXPECT_EQ(run_send(stream_, line('a', 3000) + "\r\n" + line('b', 3000) + "\r\n"), 1);
    EXPECT_EQ(stream_.sent,
              (std::vector<std::string>{line('a', 3000) + "\r", "\n" + line('b', 3000) + "\r" + "\n\r"}));

    stream_ = RecordingStream{};
    stream_.fail_call = 3;
    EXPECT_EQ(run_send(stream_, "a\t1\n"), 1051001);
}

}  // namespace
}  // namespace cvn::v2x
