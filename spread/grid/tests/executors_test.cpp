// The executors beyond one layer call against the test server: the
// conditional operations and reports with the regrid step, lock then send,
// the data point, and the calls outside the cycle.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "neighbours.hpp"
#include "cvn/testserver/grid_codec.hpp"
#include "grid_fixture.hpp"

namespace cvn::grid::test {
namespace {

// Empty corner, two member names across, two down, and four empty value cells. The 3 by 3 shape
// matches the default canned answer, so the answer and the regridded result can be compared cell
// by cell.
const Rows kLayout = {{"", "Jan", "Feb"}, {"Boston", "", ""}, {"Miami", "", ""}};

// The free-form query's canned answer and what it was asked.
struct CannedQuery {
    // Cells are separated by tabs and rows end with a newline; a leading tab gives an empty corner
    // cell.
    std::string answer;
    // Must agree with the shape of the answer text: {0, 0, 3, 3} for the three rows of three
    // cells, {0, 0, 1, 1} for a single name.
    CslRange result{};
    int calls = 0;
    std::string condition;
    std::uint16_t code = 0;
};
CannedQuery g_canned;

// Stands in for the layer's free-form query: it notes the condition and code it was given, then
// hands out the prepared text and range. No request goes to the server from here, so what
// table_requests() finds comes from the other steps.
std::int32_t canned_query(CslSheetConnection*, CVN_HINSTANCE, const char*, CslRange*, CslRange* result, void*,
                          CslSheetOptions*, const char* condition, std::uint16_t code, char**, std::int32_t,
                          char** answer) {
    ++g_canned.calls;
    // A null condition is recorded as "(null)", which keeps it distinct from an empty one and
    // avoids building a std::string from a null pointer.
    g_canned.condition = condition != nullptr ? condition : "(null)";
    g_canned.code = code;
    void* block = nullptr;
    // The extra byte holds the terminating NUL, which the memcpy below copies too. On failure the
    // outputs are left untouched, though the call has already been counted. On success the block
    // passes to the caller and is not freed here.
    if (CSLHAlloc(static_cast<std::int32_t>(g_canned.answer.size() + 1), &block) != 0) return -13;
    std::memcpy(block, g_canned.answer.c_str(), g_canned.answer.size() + 1);
    *answer = static_cast<char*>(block);
    *result = g_canned.result;
    return 0;
}

// Replaces one entry of the layer's neighbour table, the free-form query. The regrid, locks,
// updates, data points and calls outside the cycle still run against the real test server.
class ExecutorTest : public CycleGridTest {
protected:
    void SetUp() override {
        // The base comes first: it starts the server, connects grid_ and clears the request log,
        // so the connection's own requests are not counted by the tests.
        CycleGridTest::SetUp();
        g_canned = CannedQuery{};
        g_canned.answer = "\tJan\tFeb\nBoston\t1\t2\nMiami\t3\t4\n";
        g_canned.result = {0, 0, 3, 3};
        cvn::sheet::neighbours().PerformV2XQuery = &canned_query;
    }
    void TearDown() override {
        // The default entry is put back before the base ends the instance, so neither that nor a
        // later test reaches the canned query.
        cvn::sheet::restore_default_neighbours();
        CycleGridTest::TearDown();
    }
};

TEST_F(ExecutorTest, ConditionalRetrieveRegridsWithSuppressionOff) {
    // Switched on beforehand so that the missing suppression bits in the regrid request prove
    // something; with the option off they would be absent anyway.
    ASSERT_EQ(CvnGSetGridOption(grid_, CVNG_OPT_SUPPRESS_MISSING, 1), 0);
    ASSERT_EQ(CvnGBeginConditionalRetrieve(grid_, "{ SUPMISSING }", 0), 0);
    ASSERT_EQ(send(kLayout), 0);
    ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0);
    // One call in all: the regrid that follows is an ordinary table request and does not repeat
    // the conditional query.
    EXPECT_EQ(g_canned.calls, 1);
    EXPECT_EQ(g_canned.condition, "{ SUPMISSING }");
    EXPECT_EQ(g_canned.code, 1);
    // The second retrieve: a plain one of the answer, suppression off.
    const auto reqs = table_requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].command, CSL_CMD_RETRIEVE);
    EXPECT_EQ(reqs[0].retrieval_options & (CSL_RET_SUPPRESS_MISSING | CSL_RET_SUPPRESS_ZERO), 0);
    // Reading the option back shows that the regrid's change is confined to its own request and
    // the caller's setting survives.
    std::uint8_t on = 0;
    ASSERT_EQ(CvnGGetGridOption(grid_, CVNG_OPT_SUPPRESS_MISSING, &on), 0);
    EXPECT_EQ(on, 1);
    // The canned answer kept, its member names marked as members.
    CslRange range{};
    CslCellTable result = cvn::grid::testing::result_rows(grid_, &range);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(static_cast<int>(result[0][1].type), CSL_CELL_MEMBER);
    EXPECT_EQ(static_cast<int>(result[1][0].type), CSL_CELL_MEMBER);
    EXPECT_EQ(static_cast<int>(result[1][1].type), CSL_CELL_NUMBER);
    // The cast makes a copy: number is a packed field, and the check macros take their arguments
    // by reference.
    EXPECT_EQ(static_cast<double>(result[1][1].value.number), 1.0) << "the answer's values, not the server's";
    const Rows got = results();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2][0], "Miami");

    // The layer keeps option 6 on for the sheet after the step.
    server_->clear_request_log();
    // Begun without ending the previous operation. The log was cleared just before, so the single
    // request found below belongs to this plain retrieve.
    ASSERT_EQ(CvnGBeginRetrieve(grid_, 0), 0);
    ASSERT_EQ(send(kLayout), 0);
    ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0);
    ASSERT_EQ(table_requests().size(), 1u);
    EXPECT_NE(table_requests()[0].retrieval_options & CSL_RET_SUPPRESS_MISSING, 0);
}

TEST_F(ExecutorTest, KeepAnswerSkipsTheRegrid) {
    ASSERT_EQ(CvnGBeginConditionalRetrieve(grid_, "{ SUPZERO }", CVNG_KEEP_ANSWER | 2), 0);
    ASSERT_EQ(send(kLayout), 0);
    ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0);
    EXPECT_EQ(g_canned.code, 9) << "lock only";
    EXPECT_TRUE(table_requests().empty());
    CslRange range{};
    // No regrid means nothing has turned the names into members: "Boston" at row 1, column 0 is
    // still a string, where the regridded retrieve has a member there.
    CslCellTable result = cvn::grid::testing::result_rows(grid_, &range);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(static_cast<int>(result[1][0].type), CSL_CELL_STRING) << "as the layer wrote it";
}

TEST_F(ExecutorTest, ConditionalZoomInRegrids) {
    // Row 0, column 1, one cell: the "Jan" of kLayout.
    const CslRange jan{0, 1, 1, 1};
    ASSERT_EQ(CvnGBeginConditionalZoomIn(grid_, &jan, "{ SUPMISSING }", CVNG_ZOOM_ACROSS), 0);
    ASSERT_EQ(send(kLayout), 0);
    ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0);
    EXPECT_EQ(g_canned.code, 3) << "zoom across";
    ASSERT_EQ(table_requests().size(), 1u);
    CslRange range{};
    CslCellTable result = cvn::grid::testing::result_rows(grid_, &range);
    ASSERT_NE(result, nullptr);
    // Column 2 of the top row is "Feb" in the canned answer. The answer does not depend on the
    // zoomed cell, so the member type here is evidence of the regrid.
    EXPECT_EQ(static_cast<int>(result[0][2].type), CSL_CELL_MEMBER);
}

TEST_F(ExecutorTest, AFreshResultLargerThanTheAnswerIsKept) {
    // An answer of one name: the grid the server makes of it adds a value.
    g_canned.answer = "Boston\n";
    // The range shrinks together with the text, one cell for one name.
    g_canned.result = {0, 0, 1, 1};
    ASSERT_EQ(CvnGBeginConditionalRetrieve(grid_, "x", 0), 0);
    ASSERT_EQ(send(kLayout), 0);
    // Kept for later instead of asserted to be 0: the mismatch of 1 by 1 against 1 by 2 is
    // reported as a failure, yet a result must still be held.
    const std::int32_t rc = CvnGPerformOperation(grid_, 0);
    CslRange range{};
    ASSERT_NE(cvn::grid::testing::result_rows(grid_, &range), nullptr);
    EXPECT_EQ(rc, CVNG_LAYER_FAILED);
    EXPECT_EQ(range.rows, 1);
    EXPECT_EQ(range.columns, 2) << "the fresh result, Boston and its value, kept";
}

TEST_F(ExecutorTest, ReportsAreReadBackAfterTheRegrid) {
    // The layout comes from the script, so the operation is performed without any rows being sent.
    ASSERT_EQ(CvnGBeginReport(grid_, "<COLUMN (Time) Qtr1 Qtr2\n<ROW (Region) Boston Miami\nRevenue\n!\n", 0),
              0);
    ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0);
    Rows got = results();
    // At least the column heading row plus one row each for Boston and Miami.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0][1], "Qtr1");
    EXPECT_EQ(got[1][0], "Boston");
    CslRange range{};
    CslCellTable result = cvn::grid::testing::result_rows(grid_, &range);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(static_cast<int>(result[1][0].type), CSL_CELL_MEMBER);
    EXPECT_EQ(CvnGEndOperation(grid_, 0), 0);

    ASSERT_EQ(CvnGBeginReportFile(grid_, "Q1Rev", 0, 0), 0);
    ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0);
    got = results();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0][1], "Qtr1");

    // A report after rows were sent leaves nothing behind.
    ASSERT_EQ(CvnGBeginReport(grid_, "<COLUMN (Time) Qtr1\n<ROW (Region) Boston\n!\n", 0), 0);
    ASSERT_EQ(send(kLayout), 0);
    ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0);
    EXPECT_EQ(CvnGEndOperation(grid_, 0), 0);
}

TEST_F(ExecutorTest, LockThenSend) {
    // Revenue, Tools and Actual stand on rows of their own above Boston, leaving 321 as the
    // sheet's one number, at Boston and Jan.
    const Rows rows = {{"", "Jan"}, {"Revenue", ""}, {"Tools", ""}, {"Actual", ""}, {"Boston", "321"}};
    ASSERT_EQ(CvnGBeginUpdate(grid_, CVNG_UPDATE_LOCK_FIRST), 0);
    ASSERT_EQ(send(rows), 0);
    ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0);
    const auto reqs = table_requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].command, CSL_CMD_LOCK);
    EXPECT_EQ(reqs[1].command, CSL_CMD_UPDATE);
    bool value_sent = false;
    // Searches all the cells, so the check does not depend on where the update request places the
    // value.
    for (const auto& cell : reqs[1].cells) value_sent = value_sent || cell.value == 321;
    EXPECT_TRUE(value_sent);
    EXPECT_EQ(CvnGEndOperation(grid_, 0), 0);

    // The lock refused: 1100027, state 6, and the end frees everything once.
    cvn::testserver::Fault refuse;
    // The same code table_requests() filters on, shared by the lock and the update. The lock goes
    // first, so it is the one that meets the fault.
    refuse.request_code = 10105;
    refuse.message = cvn::testserver::ScriptedMessage{1051093, 4, "refused", ""};
    server_->add_fault(refuse);
    ASSERT_EQ(CvnGBeginUpdate(grid_, CVNG_UPDATE_LOCK_FIRST), 0);
    ASSERT_EQ(send(rows), 0);
    EXPECT_EQ(CvnGPerformOperation(grid_, 0), CVNG_LAYER_FAILED);
    CslRange r{};
    std::int16_t f = 0;
    // The failed lock may have left messages of its own, and reported() gives the text only when
    // exactly one is recorded.
    messages_.messages.clear();
    EXPECT_EQ(CvnGGetResults(grid_, 0, &r, &f), CVNG_BAD_STATE);
    EXPECT_EQ(reported(), "1100020 Provedená operace nevrací datové řádky");
    EXPECT_EQ(CvnGEndOperation(grid_, 0), 0);
    EXPECT_EQ(CvnGEndOperation(grid_, 0), 0);
}

TEST_F(ExecutorTest, DataPoint) {
    // Just below the sent rows: 1100013.
    ASSERT_EQ(CvnGBeginDataPoint(grid_, 3, 1, 0), 0);
    ASSERT_EQ(send(kLayout), 0);
    messages_.messages.clear();
    EXPECT_EQ(CvnGPerformOperation(grid_, 0), CVNG_BAD_CELL);
    EXPECT_EQ(reported(), "1100013 Buňka datového bodu musí být obsažena v předaných řádcích");

    // Inside: the cell's members as NUL-terminated texts.
    ASSERT_EQ(CvnGBeginDataPoint(grid_, 1, 1, 0), 0);
    ASSERT_EQ(send(kLayout), 0);
    ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0);
    CslRange r{};
    std::int16_t f = 0;
    messages_.messages.clear();
    EXPECT_EQ(CvnGGetResults(grid_, 0, &r, &f), CVNG_BAD_STATE);
    EXPECT_EQ(reported(), "1100020 Provedená operace nevrací datové řádky");
    std::uint32_t count = 0;
    char** names = nullptr;
    ASSERT_EQ(CvnGGetDataPointResults(grid_, &count, &names, &f), 0);
    EXPECT_EQ(f, 1);
    std::vector<std::string> got;
    // Copied into strings because the names are released before the test ends, with the same count
    // they came with.
    for (std::uint32_t i = 0; i < count; ++i) got.emplace_back(names[i]);
    EXPECT_NE(std::find(got.begin(), got.end(), "Boston"), got.end()) << ::testing::PrintToString(got);
    EXPECT_NE(std::find(got.begin(), got.end(), "Jan"), got.end()) << ::testing::PrintToString(got);
    EXPECT_EQ(CvnGFreeMemberInfo(grid_, count, names), 0);

    // Results of a data point asked of another operation.
    ASSERT_EQ(CvnGBeginRetrieve(grid_, 0), 0);
    ASSERT_EQ(send(kLayout), 0);
    ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0);
    messages_.messages.clear();
    EXPECT_EQ(CvnGGetDataPointResults(grid_, &count, &names, &f), CVNG_BAD_STATE);
    EXPECT_EQ(reported(), "1100020 Operace CvngGetDataPointResults je platná pouze pro datový bod");
}

TEST_F(ExecutorTest, CellValue) {
    const char* names[] = {"Jan", "Revenue", "Boston", "Tools", "Actual"};
    CslCell cell{};
    ASSERT_EQ(CvnGCell(grid_, 5, names, &cell), 0);
    EXPECT_EQ(static_cast<int>(cell.type), CSL_CELL_NUMBER);
    EXPECT_EQ(static_cast<double>(cell.value.number), 120.0);

    const char* miami[] = {"Jan", "Miami"};
    CslCell missing{};
    // A cell without data is a successful call whose type says missing, not an error code.
    ASSERT_EQ(CvnGCell(grid_, 2, miami, &missing), 0);
    EXPECT_EQ(static_cast<int>(missing.type), CSL_CELL_MISSING);

    std::vector<const char*> many(21, "Jan");
    // Taken before the three refused calls, so that the comparison at the end shows none of them
    // reached the server.
    const std::size_t before = server_->request_log().size();
    messages_.messages.clear();
    EXPECT_EQ(CvnGCell(grid_, 21, many.data(), &cell), CVNG_TOO_MANY_MEMBERS);
    EXPECT_EQ(reported(), "1100024 Počet členů předaných do [CvnGCell] překročil limit");
    // The null entry is the second name, yet the message says 3: it counts the parameters of
    // CvnGCell, where the names array is third. A null array gives the same text.
    const char* gap[] = {"Jan", nullptr, "Boston"};
    EXPECT_EQ(CvnGCell(grid_, 3, gap, &cell), CVNG_NULL_ARGUMENT);
    EXPECT_EQ(reported(), "1100015 Argument NULL (3) byl předán do [CvnGCell]");
    EXPECT_EQ(CvnGCell(grid_, 2, nullptr, &cell), CVNG_NULL_ARGUMENT);
    EXPECT_EQ(reported(), "1100015 Argument NULL (3) byl předán do [CvnGCell]");
    EXPECT_EQ(server_->request_log().size(), before) << "nothing sent";
}

TEST_F(ExecutorTest, MemberInfo) {
    std::uint32_t count = 0;
    char** names = nullptr;
    ASSERT_EQ(CvnGGetMemberInfo(grid_, "Qtr1", 1, 0, &count, &names), 0);
    std::vector<std::string> got;
    for (std::uint32_t i = 0; i < count; ++i) got.emplace_back(names[i]);
    // Compares the order as well as the names.
    EXPECT_EQ(got, (std::vector<std::string>{"Jan", "Feb", "Mar"}));
    EXPECT_EQ(CvnGFreeMemberInfo(grid_, count, names), 0);

    for (std::uint16_t kind : {0, 10}) {
        messages_.messages.clear();
        EXPECT_EQ(CvnGGetMemberInfo(grid_, "Qtr1", kind, 0, &count, &names), CVNG_BAD_ACTION) << kind;
        EXPECT_EQ(reported(), "1100018 Do [CvnGGetMemberInfo] byla předána neplatná akce");
    }
    // No clearing is needed first, since reported() empties the record after reading its one
    // message.
    EXPECT_EQ(CvnGGetMemberInfo(grid_, nullptr, 1, 0, &count, &names), CVNG_NULL_ARGUMENT);
    EXPECT_EQ(reported(), "1100015 Argument NULL (2) byl předán do [CvnGGetMemberInfo]");
}

TEST_F(ExecutorTest, UnlockClearsTheLogin) {
    // The flag 1 makes the retrieve lock what it reads; without it there would be nothing for the
    // unlock to release.
    ASSERT_EQ(CvnGBeginRetrieve(grid_, 1), 0);
    ASSERT_EQ(send(kLayout), 0);
    ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0);
    {
        // The braces let go of the model before CvnGUnlock asks the server to change it.
        auto m = server_->model();
        ASSERT_EQ(m->locks.size(), 1u);
        EXPECT_GT(m->locks[0].blocks, 0);
    }
    ASSERT_EQ(CvnGUnlock(grid_, 0), 0);
    // Either outcome counts as unlocked: the login's entry gone, or kept with no block keys. The
    // emptiness test comes first so that locks[0] is not read from an empty list.
    EXPECT_TRUE(server_->model()->locks.empty() || server_->model()->locks[0].block_keys.empty());
    messages_.messages.clear();
    EXPECT_EQ(CvnGUnlock(grid_, 1), CVNG_BAD_FLAGS);
    messages_.messages.clear();
}

}  // namespace
}  // namespace cvn::grid::test
