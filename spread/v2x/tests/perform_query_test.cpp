// One operation from the layer's arguments to its result: positions,
// refusals, results and counts by code, the dump.
#include "perform_query.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sheet_testing.hpp"
#include "cvn/test/support.hpp"
#include "cvn/w32/profile.hpp"
#include "recording_stream.hpp"
#include "script_builder.hpp"
#include "spec_dump.hpp"
#include "strings.hpp"

namespace cvn::v2x {
namespace {

using test::RecordingStream;

// Runs perform_query against a recording stream, which supplies the answers and keeps what was
// sent, while the show callback collects message numbers and levels in two parallel lists.
class PerformQuery : public ::testing::Test {
protected:
    void SetUp() override {
        options_.indent = 1;
        // The services keep the address of stream_, so tests that want a fresh stream assign to
        // the member in place and the pointer stays valid.
        services_.stream = &stream_;
        services_.show = [this](std::uint16_t id, std::uint16_t level) {
            shown_.push_back(id);
            levels_.push_back(level);
        };
    }
    void TearDown() override {
        (void)CSLHFree(answer_);
        // Checked after every test, the failing operations included: no string handed out by the
        // stream may still be held once the answer is freed.
        EXPECT_EQ(stream_.live_strings, 0);
    }
    // Runs one operation without a selection or target. The previous answer is freed and nulled
    // first, so a test may call this repeatedly and a null answer_ afterwards belongs to the
    // latest call.
    std::int32_t perform(std::uint16_t code, const char* condition = nullptr) {
        (void)CSLHFree(answer_);
        answer_ = nullptr;
        // The call overwrites the origin with the answer's range, so it has to be set again before
        // each run.
        origin_ = CslRange{6, 3, 1, 1};  // as the layer gives it each time
        QueryArgs a;
        a.text = text_.c_str();
        a.range = &range_;
        a.origin = &origin_;
        a.options = &options_;
        a.condition = condition;
        a.code = code;
        a.answer = &answer_;
        return perform_query(a, services_).code();
    }
    // Two rows by two columns, matching range_, which places them at sheet row 5, column 2. The
    // origin (6, 3) is therefore cell (1, 1) of this text, the empty one right of Boston.
    std::string text_ = "\t\"Qtr1\"\t\r\n\"Boston\"\t\t\r\n";
    CslRange range_{5, 2, 2, 2};
    CslRange origin_{};  // the data cell right of Boston, set by perform()
    CslSheetOptions options_{};
    RecordingStream stream_;
    QueryServices services_;
    std::vector<std::uint16_t> shown_;
    std::vector<std::uint16_t> levels_;
    char* answer_ = nullptr;
};

TEST_F(PerformQuery, PositionsAreRelativeAndPutBack) {
    // The stream delivers the answer in two pieces, which must come back joined as one string.
    stream_.answers = {"\tQtr1\n", "Boston\t7\n"};
    ASSERT_EQ(perform(kRetrieve), 0);
    // The origin counted from the range: row 2 of the sheet text is the
    // first data row, so Boston joins the ROW command.
    ASSERT_EQ(stream_.sent.size(), 1u);
    // The line ends of text_ are \r\n, but the report goes out with \n alone and closes with a
    // blank and 0.
    EXPECT_NE(stream_.sent[0].find("<END  <ROW(\"Boston\") \t\"Qtr1\"\t\n\"Boston\"\t\t\n 0"),
              std::string::npos)
        << stream_.sent[0];
    // The caller's range is passed by pointer and must hold sheet positions again after the call,
    // not the relative ones used to build the script.
    EXPECT_EQ(range_.first_row, 5);
    EXPECT_EQ(range_.first_column, 2);
    EXPECT_EQ(range_.rows, 2);
    // The answer's range: it begins where the sheet range begins.
    EXPECT_EQ(origin_.first_row, 5);
    EXPECT_EQ(origin_.first_column, 2);
    EXPECT_EQ(origin_.rows, 2) << "the answer's rows";
    EXPECT_EQ(origin_.columns, 2) << "the answer's widest line";
    ASSERT_NE(answer_, nullptr);
    EXPECT_STREQ(answer_, "\tQtr1\nBoston\t7\n");
}

// Retrieving codes answer 0 with data; lock only and send answer 1 with none. The stream offers an
// answer in each case, so the code decides whether the caller receives it.
TEST_F(PerformQuery, ResultsAndCountsByCode) {
    struct Case {
        std::uint16_t code;
        std::int32_t result;
        bool answer;
    };
    const Case kCases[] = {
        {kRetrieve, 0, true}, {kRetrieveLock, 0, true}, {kLockOnly, 1, false}, {kSend, 1, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.code);
        stream_ = RecordingStream{};
        stream_.answers = {"a\tb\n"};
        EXPECT_EQ(perform(c.code), c.result);
        EXPECT_EQ(answer_ != nullptr, c.answer);
        // The line a, tab, b counts as one row of two columns. Without an answer both counts are
        // 0, but the origin still moves to the range's first row.
        EXPECT_EQ(origin_.rows, c.answer ? 1 : 0);
        EXPECT_EQ(origin_.columns, c.answer ? 2 : 0);
        EXPECT_EQ(origin_.first_row, 5);
    }
}

TEST_F(PerformQuery, SendGoesAsAnUpdateWithoutPrefix) {
    EXPECT_EQ(perform(kSend), 1);
    EXPECT_EQ(stream_.calls.front(), "begin_update");
    ASSERT_EQ(stream_.sent.size(), 1u);
    // The empty data cell goes out as #MI, there is no command prefix, and the text ends with \n\r
    // while the first line keeps its \r\n.
    EXPECT_EQ(stream_.sent[0], "\t\"Qtr1\"\t\r\n\"Boston\"\t#MI\t\n\r");
}

TEST_F(PerformQuery, TemplateModeRefusesAndSendsNothing) {
    struct Case {
        std::uint16_t code;
        std::uint16_t string;
    };
    // The message numbers don't follow the order of the codes; they are the ids of the string
    // table checked at the end of this file.
    const Case kCases[] = {{kZoomIn, 1},     {kZoomAcross, 1}, {kKeepOnly, 2},
                           {kRemoveOnly, 6}, {kPivot, 3},      {kZoomOut, 4}};
    options_.template_retrieval = 1;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.code);
        shown_.clear();
        EXPECT_EQ(perform(c.code), -1);
        EXPECT_EQ(shown_, std::vector<std::uint16_t>{c.string});
        EXPECT_EQ(answer_, nullptr);
    }
    EXPECT_TRUE(stream_.calls.empty());
    EXPECT_EQ(range_.first_row, 5);
    // A refusal moves the origin as well: it came in at row 6 and is left at the range's first
    // row, 5.
    EXPECT_EQ(origin_.first_row, 5);

    // An unknown code answers -1 without a word.
    options_.template_retrieval = 0;
    shown_.clear();
    for (std::uint16_t code : {0, 11, 0xFFFF}) EXPECT_EQ(perform(code), -1) << code;
    EXPECT_TRUE(shown_.empty());
    EXPECT_TRUE(stream_.calls.empty());
    // Unlike shown_, this list is not cleared between runs, so it proves that the six refusals
    // each used level 4 and that the unknown codes showed nothing.
    EXPECT_EQ(levels_, std::vector<std::uint16_t>(6, 4));
}

// With the same zoom level and options, the owner's mode alone selects between <DIMBOTTOM and
// <IZOOMIN. The arguments are filled in here because perform() passes no selection.
TEST_F(PerformQuery, DimBottomOnlyForAnOwnerWithoutInterface) {
    // Select Qtr1 (sheet row 5, column 3): the zoom word by the owner's mode.
    const CslRange selection[2] = {{5, 3, 1, 1}, {}};
    CslInstance owner{};
    options_.owner = &owner;
    options_.zoom_level = 3;
    options_.include_selection = 1;
    for (const auto& [mode, word] : {std::pair{CSL_MODE_NO_UI, " <DIMBOTTOM \"Qtr1\""},
                                     std::pair{CSL_MODE_INTERACTIVE, " <IZOOMIN \"Qtr1\""}}) {
        SCOPED_TRACE(mode);
        owner.adapterMode = static_cast<std::int16_t>(mode);
        stream_ = RecordingStream{};
        (void)CSLHFree(answer_);
        answer_ = nullptr;
        origin_ = CslRange{6, 3, 1, 1};
        QueryArgs a;
        a.text = text_.c_str();
        a.range = &range_;
        a.origin = &origin_;
        a.selection = selection;
        a.options = &options_;
        a.code = kZoomIn;
        a.answer = &answer_;
        ASSERT_EQ(perform_query(a, services_), 0);
        ASSERT_EQ(stream_.sent.size(), 1u);
        EXPECT_NE(stream_.sent[0].find(word), std::string::npos) << stream_.sent[0];
    }
}

TEST_F(PerformQuery, MissingArgumentsAreRefused) {
    QueryArgs a;
    // A non-null start value makes the later check meaningful: the null must have been written by
    // the refusing call itself.
    char* answer = reinterpret_cast<char*>(1);
    a.answer = &answer;
    EXPECT_EQ(perform_query(a, services_), -1);
    EXPECT_EQ(answer, nullptr);
    services_.stream = nullptr;
    EXPECT_EQ(perform(kRetrieve), -1);
}

// When an allocation fails during the retrieve, the caller gets -13, no partial answer and a row
// count of 0, while the origin still starts at the range's row.
TEST_F(PerformQuery, AFailedGrowGives13) {
    stream_.answers = {"a\n"};
    cvn::sheet::testing::fail_allocation_after(1);
    EXPECT_EQ(perform(kRetrieve), -13);
    cvn::sheet::testing::fail_allocation_after(0);
    EXPECT_EQ(answer_, nullptr);
    EXPECT_EQ(origin_.rows, 0);
    EXPECT_EQ(origin_.first_row, 5);
}

// Reads the file in binary so that the line ends compared below are those on disk. A file that
// can't be opened gives an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(PerformQuery, DumpHoldsTheLastScript) {
    cvn::test::TempDir dir;
    services_.dump_file = dir.file("SpecRpt.out");

    // A dump path alone writes nothing; the switch must be on too.
    services_.dump = false;
    ASSERT_EQ(perform(kLockOnly), 1);
    EXPECT_NE(::access(services_.dump_file.c_str(), F_OK), 0) << "switch off: no file";

    services_.dump = true;
    ASSERT_EQ(perform(kRetrieve), 0);
    ASSERT_EQ(perform(kLockOnly), 1);
    const std::string dumped = read_file(services_.dump_file);
    // Searching backwards from position 0 tests for a prefix. The file begins with the lock-only
    // script and its <NODATA, so the second run replaced the retrieve's script and did not append
    // to it.
    EXPECT_EQ(dumped.rfind("<SETUP { Tabdelimit } <QuoteMbrNames { IndentGen 0 } { deci 13 } <NODATA", 0), 0u)
        << dumped;
    EXPECT_EQ(dumped.substr(dumped.size() - 4), "\r\n 0");
    struct stat st {};
    ASSERT_EQ(::stat(services_.dump_file.c_str(), &st), 0);
    // The dump must be readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_EQ(perform(kSend), 1);
    // The dump has the same text that is sent, except for the closing \r.
    EXPECT_EQ(read_file(services_.dump_file), "\t\"Qtr1\"\t\r\n\"Boston\"\t#MI\t\n") << "the send text";
}

// When the dump path is a symbolic link, the dump is skipped without failing the operation: the
// target keeps its content and the link is not replaced by a file.
TEST_F(PerformQuery, DumpLeavesALinkAlone) {
    cvn::test::TempDir dir;
    dir.write("target.txt", "keep");
    services_.dump_file = dir.file("SpecRpt.out");
    ASSERT_EQ(::symlink(dir.file("target.txt").c_str(), services_.dump_file.c_str()), 0);
    services_.dump = true;
    EXPECT_EQ(perform(kLockOnly), 1) << "the operation runs all the same";
    EXPECT_EQ(dir.read("target.txt"), "keep");
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report the target.
    ASSERT_EQ(::lstat(services_.dump_file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// The switch is off without a profile, though the dump path is still given. It turns on and off
// again as the file is rewritten, so it is read on each call and not remembered.
TEST(OutputSpecs, ReadFromTheProfileInTheWindowsDirectory) {
    cvn::test::TempDir dir;
    cvn::test::ScopedEnv windir("WINDIR", dir.path());
    EXPECT_FALSE(read_output_specs()) << "no profile";
    EXPECT_EQ(dump_path(), dir.path() + "/SpecRpt.out");
    dir.write("corvane.ini", "[Debug]\r\nOutputSpecs=1\r\n");
    EXPECT_TRUE(read_output_specs());
    dir.write("corvane.ini", "[debug]\r\noutputspecs=0\r\n");
    EXPECT_FALSE(read_output_specs());
}

// A Windows directory the owner rule refuses (another user's) is used by
// nothing: his [Debug] switch is not read, and no dump file goes there.
TEST(OutputSpecs, ARefusedWindowsDirectoryIsNeitherReadNorWritten) {
    // Giving the folder to another user by chown takes root rights, so the test is skipped
    // elsewhere.
    if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs the tests to run as root";
    cvn::test::TempDir dir;
    dir.write("his/corvane.ini", "[Debug]\r\nOutputSpecs=1\r\n");
    ASSERT_EQ(::chown(dir.file("his").c_str(), 65534, 65534), 0);
    cvn::test::ScopedEnv windir("WINDIR", dir.file("his"));
    EXPECT_FALSE(read_output_specs()) << "his switch";
    EXPECT_EQ(dump_path(), "");
    EXPECT_FALSE(write_dump(dump_path(), "script"));
    struct stat st {};
    EXPECT_NE(::lstat(dir.file("his/SpecRpt.out").c_str(), &st), 0);
}

}  // namespace
}  // namespace cvn::v2x

namespace cvn::v2x {
namespace {

// The ids run from 1 while the array starts at 0, hence the shift by one. Id 5 is the text for a
// pivot whose start and target are the same cell; the other five belong to the template-mode
// refusals.
TEST(Strings, TheModuleHoldsTheSixTexts) {
    const char* const kTexts[] = {
        "Operace Přiblížení není v režimu šablon podporována.",
        "Operace Zachovat pouze není v režimu šablon podporována.",
        "Operace Pivotování není v režimu šablon podporována.",
        "Operace Oddálení není v režimu šablon podporována.",
        "Počáteční bod je identický s koncovým bodem.",
        "Operace Odstranit pouze není v režimu šablon podporována.",
    };
    for (std::uint16_t id = 1; id <= 6; ++id) {
        // Each load allocates its own copy, which the caller has to release with CSLFree.
        char* text = LoadResStringAlloc(own_module(), 0, id);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, kTexts[id - 1]);
        (void)CSLFree(text);
    }
}

}  // namespace
}  // namespace cvn::v2x
