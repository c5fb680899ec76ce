// The operation cycle against the test server: the state table, the checks
// of every Begin, the row buffer, the executors as the server sees their
// table requests, the forward windows of the results, and rows the layer
// never took.
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cvn/byte_codec.hpp"
#include "cvn/testserver/grid_codec.hpp"
#include "grid_fixture.hpp"

namespace cvn::grid::test {
namespace {

using cvn::testserver::grid::TableRequest;

// Columns Jan and Feb, rows Boston and Miami (every Miami cell is missing).
const Rows kLayout = {{"", "Jan", "Feb"}, {"Boston", "", ""}, {"Miami", "", ""}};

// Drives a connected grid through begin, send, perform, results, rows and end, and checks both
// sides: the codes and messages the caller gets, and the table requests the server logged. The
// fixture's grid, message recorder and server are shared by all the steps of a test, so messages
// or the request log are cleared before a call whose effect is counted. Hooks show the send buffer
// and its ownership, and block counters show what was freed. The tests of answer sizes use a grid
// of their own, with small limits and a scripted answer.
class CycleTest : public CycleGridTest {
protected:
    // A retrieve of the layout, performed.
    void retrieved() {
        // A failed ASSERT returns from this helper only: the test is marked as failed, but its
        // caller runs on with no finished retrieve.
        ASSERT_EQ(CvnGBeginRetrieve(grid_, 0), 0);
        ASSERT_EQ(send(kLayout), 0);
        ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0);
    }
    // The server's request log has to be cleared before the operation, or the requests of earlier
    // ones are counted too. The count is checked without stopping, so an empty request is returned
    // rather than calling front() on an empty list.
    TableRequest only_request() {
        const auto reqs = table_requests();
        EXPECT_EQ(reqs.size(), 1u);
        return reqs.empty() ? TableRequest{} : reqs.front();
    }
};

// Each call in each state: success or 1100020 with the text of the state.
TEST_F(CycleTest, EachCallInEachState) {
    // The expected strings start with the number because they are compared with reported(), which
    // gives the code and the text as one string.
    const std::string kSendFirst = "1100020 Před posíláním řádků musíte operaci zahájit";
    const std::string kBeginFirst = "1100020 Před provedením operace musíte operaci zahájit";
    // Perform has two refusals: the one above when no operation is under way (states 0 and 9),
    // this one when an operation exists but has no rows waiting to be performed (1, 6, 7 and 8).
    const std::string kSendBeforePerform =
        "1100020 Před provedením operace musíte operaci zahájit a poslat řádky";
    const std::string kPerformFirst = "1100020 Před obdržením výsledků musíte operaci provést";
    const std::string kResultsFirst = "1100020 Před obdržením řádků musíte obdržet výsledky";
    // Brings a retrieve to a state.
    const auto reach = [&](int state) {
        (void)CvnGCancelOperation(grid_, 0);
        // The states build on each other: 0 is what the cancel leaves, 1 is begun, 5 has rows
        // sent, 6 is performed, 7 has its results fetched and 8 has read a row. Asking for 7, for
        // example, runs begin, send, perform and get results, and stops there.
        if (state == 0) return;
        // State 9 is an ended operation. It is reached from the cancelled state without a Begin,
        // so it isn't a step after 8 and has to return before the steps below.
        if (state == 9) {
            ASSERT_EQ(CvnGEndOperation(grid_, 0), 0);
            return;
        }
        // The vector lives only until the end of this statement, so its range pointer is good
        // during the Begin and not afterwards, though the operation is performed later.
        ASSERT_EQ(CvnGBeginKeepOnly(grid_, 1, std::vector<CslRange>{{1, 0, 1, 1}}.data(), 0), 0);
        if (state >= 5) {
            ASSERT_EQ(send(kLayout), 0);
        }
        if (state >= 6) {
            ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0);
        }
        CslRange range{};
        std::int16_t has_rows = 0;
        if (state >= 7) {
            ASSERT_EQ(CvnGGetResults(grid_, 0, &range, &has_rows), 0);
        }
        CslCellTable rows = nullptr;
        CslRange got{};
        if (state >= 8) {
            // One row at full width is enough to reach state 8, and leaves row 0 as the last row
            // read, which the rows call below relies on.
            const CslRange first{range.first_row, range.first_column, 1, range.columns};
            ASSERT_EQ(CvnGGetRows(grid_, 0, &first, &got, &rows), 0);
            ASSERT_EQ(CvnGFreeRows(grid_, &got, rows), 0);
        }
    };
    struct Call {
        const char* name;
        std::function<std::int32_t()> run;
        std::map<int, std::string> refused;  // state -> code and text
    };
    // Row 10 lies past the layout's rows 0 to 2, so in state 5 the block still goes forward and is
    // accepted. A block at row 2 or before would be refused for its position and not tell anything
    // about the state.
    CslRange block{10, 0, 1, 1};
    CslCellTable one = make_table({{"Boston"}});
    const auto send_one = [&] { return CvnGSendRows(grid_, &block, one); };
    const auto perform = [&] { return CvnGPerformOperation(grid_, 0); };
    const auto results = [&] {
        CslRange r{};
        std::int16_t f = 0;
        return CvnGGetResults(grid_, 0, &r, &f);
    };
    const auto rows = [&] {
        // The window is larger than the answer on purpose, since the grid cuts it to the rows
        // there are. In state 8 it starts at row 0 again, which is allowed because row 0 was the
        // last row read.
        const CslRange want{0, 0, 100, 100};
        CslRange got{};
        CslCellTable t = nullptr;
        const std::int32_t rc = CvnGGetRows(grid_, 0, &want, &got, &t);
        (void)CvnGFreeRows(grid_, &got, t);
        // The free runs after a refused read too, then with a null table. Its own code is dropped
        // so that the caller judges the read alone.
        return rc;
    };
    // A state that is not listed for a call means success without a message. So sending works in 1
    // and 5, performing only in 5, fetching results only in 6 (a second fetch is refused), reading
    // rows in 7 and 8, and end and cancel everywhere.
    const Call kCalls[] = {
        {"send rows",
         send_one,
         {{0, kSendFirst}, {6, kSendFirst}, {7, kSendFirst}, {8, kSendFirst}, {9, kSendFirst}}},
        {"perform",
         perform,
         {{0, kBeginFirst},
          {1, kSendBeforePerform},
          {6, kSendBeforePerform},
          {7, kSendBeforePerform},
          {8, kSendBeforePerform},
          {9, kBeginFirst}}},
        {"results",
         results,
         {{0, kPerformFirst},
          {1, kPerformFirst},
          {5, kPerformFirst},
          {7, kPerformFirst},
          {8, kPerformFirst},
          {9, kPerformFirst}}},
        {"rows",
         rows,
         {{0, kResultsFirst},
          {1, kResultsFirst},
          {5, kResultsFirst},
          {6, kResultsFirst},
          {9, kResultsFirst}}},
        {"end", [&] { return CvnGEndOperation(grid_, 0); }, {}},
        {"cancel", [&] { return CvnGCancelOperation(grid_, 0); }, {}},
    };
    for (const Call& c : kCalls) {
        // The state is built afresh for every pair because a successful call moves the operation
        // on. Six calls in seven states make 42 runs.
        for (int state : {0, 1, 5, 6, 7, 8, 9}) {
            SCOPED_TRACE(std::string(c.name) + " in state " + std::to_string(state));
            reach(state);
            // Cleared after the state is reached, so that messages from the steps leading there
            // are not taken for the call's own.
            messages_.messages.clear();
            const std::int32_t rc = c.run();
            const auto it = c.refused.find(state);
            if (it == c.refused.end()) {
                EXPECT_EQ(rc, 0);
                EXPECT_TRUE(messages_.messages.empty());
            } else {
                EXPECT_EQ(rc, CVNG_BAD_STATE);
                EXPECT_EQ(reported(), it->second);
            }
        }
    }
    // One table served every send above and is freed here once: sending leaves the block with the
    // caller, whether it was accepted or refused.
    free_table(one, CslRange{0, 0, 1, 1});
    EXPECT_EQ(CvnGEndOperation(grid_, 0), 0);
    EXPECT_EQ(CvnGEndOperation(grid_, 0), 0) << "twice";
    EXPECT_EQ(CvnGEndOperation(grid_, 1), CVNG_BAD_FLAGS);
    EXPECT_EQ(reported(), "1100011 Do [CvnGEndOperation] byla předána neplatná volba");
}

// The check for a connection names the Begin that was called, so two different ones are tried. The
// same grid then shows that a bad argument and a bad handle are told apart from a missing
// connection.
TEST_F(CycleTest, BeginOnAnUnconnectedGridNamesTheBegin) {
    CVNG_HGRID g = new_grid(inst_);
    EXPECT_EQ(CvnGBeginRetrieve(g, 0), CVNG_NOT_CONNECTED);
    EXPECT_EQ(reported(), "1100002 Před zahájením operace [CvnGBeginRetrieve] musíte být připojeni");
    const CslRange cell{1, 0, 1, 1};
    EXPECT_EQ(CvnGBeginPivot(g, &cell, nullptr, 0), CVNG_NOT_CONNECTED);
    EXPECT_EQ(reported(), "1100002 Před zahájením operace [CvnGBeginPivot] musíte být připojeni");
    // No operation is under way here, yet the answer is the null argument and not the bad state:
    // the table pointer is checked first.
    EXPECT_EQ(CvnGSendRows(g, &cell, nullptr), CVNG_NULL_ARGUMENT);
    messages_.messages.clear();
    // A null grid is refused by the return code alone; the message callback gets nothing.
    EXPECT_EQ(CvnGBeginRetrieve(nullptr, 0), CVNG_BAD_GRID);
    EXPECT_TRUE(messages_.messages.empty());
}

// Every Begin's refusals, each leaving the operation under way as it was:
// the keep-only begun first still performs afterwards.
TEST_F(CycleTest, RefusedBeginsChangeNothing) {
    // The limits are 65536 rows and 256 columns. Starting at 65535 with 2 rows ends at 65537, and
    // starting at 250 with 7 columns ends at 257, each one past its limit, while the start itself
    // is still inside.
    const CslRange one{1, 0, 1, 1}, two{1, 0, 1, 2}, past_rows{65535, 0, 2, 1}, past_columns{0, 250, 1, 7},
        negative{-1, 0, 1, 1};
    const CslRange ranges[] = {one, two};
    const auto g = [&] { return grid_; };
    struct Case {
        const char* name;
        std::function<std::int32_t()> begin;
        std::int32_t code;
        std::string text;
    };
    const std::string kFlags = " byla předána neplatná volba";
    // The calls are wrapped in lambdas so that they run in the loop below, once the keep-only is
    // under way. Called while the table is built, they would come before the operation they must
    // not disturb.
    const Case kCases[] = {
        {"retrieve 3", [&] { return CvnGBeginRetrieve(g(), 3); }, CVNG_BAD_FLAGS,
         "Do [CvnGBeginRetrieve]" + kFlags},
        {"conditional retrieve 0x1003", [&] { return CvnGBeginConditionalRetrieve(g(), "x", 0x1003); },
         CVNG_BAD_FLAGS, "Do [CvnGBeginConditionalRetrieve]" + kFlags},
        {"conditional retrieve NULL", [&] { return CvnGBeginConditionalRetrieve(g(), nullptr, 0); },
         CVNG_NULL_ARGUMENT, "Argument NULL (2) byl předán do [CvnGBeginConditionalRetrieve]"},
        {"zoom in level 10", [&] { return CvnGBeginZoomIn(g(), 1, &one, 10); }, CVNG_BAD_FLAGS,
         "Do [CvnGBeginZoomIn]" + kFlags},
        {"zoom in 0x200", [&] { return CvnGBeginZoomIn(g(), 1, &one, 0x200); }, CVNG_BAD_FLAGS,
         "Do [CvnGBeginZoomIn]" + kFlags},
        {"zoom in no count", [&] { return CvnGBeginZoomIn(g(), 0, &one, 0); }, CVNG_NO_RANGES,
         "Do [CvnGBeginZoomIn] musí být předány oblasti buněk"},
        {"zoom in NULL", [&] { return CvnGBeginZoomIn(g(), 1, nullptr, 0); }, CVNG_NO_RANGES,
         "Do [CvnGBeginZoomIn] musí být předány oblasti buněk"},
        {"zoom in past the rows", [&] { return CvnGBeginZoomIn(g(), 1, &past_rows, 0); }, CVNG_BAD_RANGE,
         "Do [CvnGBeginZoomIn] byla předána neplatná oblast buněk"},
        {"zoom out past the columns", [&] { return CvnGBeginZoomOut(g(), 1, &past_columns, 0); },
         CVNG_BAD_RANGE, "Do [CvnGBeginZoomOut] byla předána neplatná oblast buněk"},
        {"zoom out flags", [&] { return CvnGBeginZoomOut(g(), 1, &one, 1); }, CVNG_BAD_FLAGS,
         "Do [CvnGBeginZoomOut]" + kFlags},
        {"keep only negative",
         [&] {
             // The first range is valid and only the second has row -1, so this case fails if just
             // the first range of a list is checked.
             return CvnGBeginKeepOnly(g(), 2, std::vector<CslRange>{one, negative}.data(), 0);
         },
         CVNG_BAD_RANGE, "Do [CvnGBeginKeepOnly] byla předána neplatná oblast buněk"},
        {"remove only none", [&] { return CvnGBeginRemoveOnly(g(), 0, ranges, 0); }, CVNG_NO_RANGES,
         "Do [CvnGBeginRemoveOnly] musí být předány oblasti buněk"},
        {"remove only flags", [&] { return CvnGBeginRemoveOnly(g(), 2, ranges, 2); }, CVNG_BAD_FLAGS,
         "Do [CvnGBeginRemoveOnly]" + kFlags},
        {"update 2", [&] { return CvnGBeginUpdate(g(), 2); }, CVNG_BAD_FLAGS,
         "Do [CvnGBeginUpdate]" + kFlags},
        {"lock 1", [&] { return CvnGBeginLock(g(), 1); }, CVNG_BAD_FLAGS, "Do [CvnGBeginLock]" + kFlags},
        {"pivot no cell", [&] { return CvnGBeginPivot(g(), nullptr, &one, 0); }, CVNG_NO_RANGES,
         "Do [CvnGBeginPivot] musí být předány oblasti buněk"},
        {"pivot two cells", [&] { return CvnGBeginPivot(g(), &two, nullptr, 0); }, CVNG_NOT_ONE_CELL,
         "Do [CvnGBeginPivot] byla předána neplatná oblast buněk"},
        {"pivot two-cell target", [&] { return CvnGBeginPivot(g(), &one, &two, 0); }, CVNG_NOT_ONE_CELL,
         "Do [CvnGBeginPivot] byla předána neplatná oblast buněk"},
        {"pivot flags", [&] { return CvnGBeginPivot(g(), &one, nullptr, 1); }, CVNG_BAD_FLAGS,
         "Do [CvnGBeginPivot]" + kFlags},
        {"conditional zoom two cells", [&] { return CvnGBeginConditionalZoomIn(g(), &two, "x", 0); },
         CVNG_NOT_ONE_CELL, "Do [CvnGBeginConditionalZoomIn] byla předána neplatná oblast buněk"},
        {"conditional zoom no range", [&] { return CvnGBeginConditionalZoomIn(g(), nullptr, "x", 0); },
         CVNG_NO_RANGES, "Do [CvnGBeginConditionalZoomIn] musí být předány oblasti buněk"},
        {"conditional zoom level", [&] { return CvnGBeginConditionalZoomIn(g(), &one, "x", 3); },
         CVNG_BAD_FLAGS, "Do [CvnGBeginConditionalZoomIn]" + kFlags},
        {"report flags", [&] { return CvnGBeginReport(g(), "!", 1); }, CVNG_BAD_FLAGS,
         "Do [CvnGBeginReport]" + kFlags},
        {"report file flags", [&] { return CvnGBeginReportFile(g(), "Q1Rev", 0, 0x2000); }, CVNG_BAD_FLAGS,
         "Do [CvnGBeginReportFile]" + kFlags},
        {"data point row", [&] { return CvnGBeginDataPoint(g(), 65537, 1, 0); }, CVNG_BAD_ROW,
         "Do [CvnGBeginDataPoint] byla předána neplatná hodnota řádku"},
        {"data point column", [&] { return CvnGBeginDataPoint(g(), 1, 257, 0); }, CVNG_BAD_COLUMN,
         "Do [CvnGBeginDataPoint] byla předána neplatná hodnota sloupce"},
        {"data point flags", [&] { return CvnGBeginDataPoint(g(), 1, 1, 1); }, CVNG_BAD_FLAGS,
         "Do [CvnGBeginDataPoint]" + kFlags},
    };
    // This is the operation the refusals must leave alone. Its rows are sent before the loop, so a
    // refused Begin that reset the state or dropped the buffer would make the perform below fail.
    ASSERT_EQ(CvnGBeginKeepOnly(grid_, 1, std::vector<CslRange>{{1, 0, 1, 1}}.data(), 0), 0);
    ASSERT_EQ(send(kLayout), 0);
    messages_.messages.clear();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.begin(), c.code);
        EXPECT_EQ(reported(), std::to_string(c.code) + " " + c.text);
    }
    // Cleared here so that only_request() counts the perform alone.
    server_->clear_request_log();
    ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0) << "the keep only is still there, rows and all";
    EXPECT_EQ(only_request().command, CSL_CMD_KEEP_ONLY);

    // The flags each Begin allows.
    const std::vector<std::function<std::int32_t()>> kAllowed = {
        [&] { return CvnGBeginRetrieve(g(), 2); },
        [&] { return CvnGBeginConditionalRetrieve(g(), "x", 0x1002); },
        [&] { return CvnGBeginZoomIn(g(), 2, ranges, 0x189); },
        [&] { return CvnGBeginConditionalZoomIn(g(), &one, "x", 0x1180); },
        [&] { return CvnGBeginUpdate(g(), 1); },
        [&] { return CvnGBeginPivot(g(), &one, &one, 0); },
        [&] { return CvnGBeginReport(g(), "!", 0x1000); },
        [&] { return CvnGBeginReportFile(g(), "Q1Rev", 1, 0x1000); },
        [&] { return CvnGBeginDataPoint(g(), 65536, 256, 0); },
    };
    // Each success replaces the operation begun before it, and none is performed. The data point
    // at row 65536 and column 256 shows that the limits themselves are allowed, next to 65537 and
    // 257 refused above.
    for (std::size_t i = 0; i < kAllowed.size(); ++i) EXPECT_EQ(kAllowed[i](), 0) << i;
    EXPECT_TRUE(messages_.messages.empty());
}

// The send buffer is one table from the first row sent to the last. Blocks may leave gaps but may
// not go back, and a block reaching further left or right widens the rows already held. The test
// follows one buffer through each of these steps.
TEST_F(CycleTest, RowBufferGrowsForwardAndWidens) {
    ASSERT_EQ(CvnGBeginUpdate(grid_, 0), 0);
    Rows ten;
    for (int r = 1; r <= 10; ++r) ten.push_back({"'r" + std::to_string(r), std::to_string(r)});
    ASSERT_EQ(send(ten, 1, 1), 0);
    Rows six;
    for (int r = 20; r <= 25; ++r) six.push_back({"'r" + std::to_string(r), std::to_string(r)});
    ASSERT_EQ(send(six, 20, 1), 0);
    CslRange range{};
    CslCellTable t = cvn::grid::testing::send_rows(grid_, &range);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(range.first_row, 1);
    // Rows 1 to 10 and 20 to 25 were sent, 16 in all, but the table spans rows 1 to 25 with the
    // gap included.
    EXPECT_EQ(range.rows, 25);
    EXPECT_EQ(range.columns, 2);
    Rows dumped = dump(t, range);
    EXPECT_EQ(dumped[9], (std::vector<std::string>{"'r10", "10"}));
    // The table's index is the sheet row less the first row, here 1. The rows 11 to 19 that no
    // block sent are therefore at 10 to 18, and must be empty cells, not uninitialised ones.
    for (int r = 10; r <= 18; ++r) {
        EXPECT_EQ(t[r][0].type, 0) << r;
        EXPECT_EQ(t[r][1].type, 0) << r;
    }
    EXPECT_EQ(dumped[19], (std::vector<std::string>{"'r20", "20"}));

    // A new block has to start after the last row held, which is 25. Both row 5, in the middle,
    // and row 25 itself are refused, and row 26 is accepted below.
    EXPECT_EQ(send({{"'back"}}, 5, 1), CVNG_ROWS_BACKWARDS);
    EXPECT_EQ(reported(), "1100026 Řádky ve vyrovnávací paměti lze ukládat pouze směrem vpřed.");
    EXPECT_EQ(send({{"'back"}}, 25, 1), CVNG_ROWS_BACKWARDS) << "row 25 was sent";
    messages_.messages.clear();

    // One column left: every row moves right, the new column empty.
    ASSERT_EQ(send({{"Boston", "'x", "7"}}, 26, 0), 0);
    // The table is fetched again after each send, because growing or widening may have put another
    // one in its place.
    t = cvn::grid::testing::send_rows(grid_, &range);
    EXPECT_EQ(range.first_column, 0);
    EXPECT_EQ(range.columns, 3);
    EXPECT_EQ(range.rows, 26);
    dumped = dump(t, range);
    EXPECT_EQ(dumped[0], (std::vector<std::string>{"", "'r1", "1"}));
    // The dump shows an empty string, which an empty text could give as well; the type tells that
    // the new cell is really empty.
    EXPECT_EQ(t[0][0].type, 0);
    EXPECT_EQ(dumped[24], (std::vector<std::string>{"", "'r25", "25"}));
    EXPECT_EQ(dumped[25], (std::vector<std::string>{"Boston", "'x", "7"}));
    // Ending further right widens every row.
    ASSERT_EQ(send({{"'far"}}, 30, 4), 0);
    t = cvn::grid::testing::send_rows(grid_, &range);
    // The block holds a single cell in column 4, so the columns now run from 0 to 4, five in all.
    // Rows 1 to 30 give 30, with row 30 at index 29 and rows 27 to 29 as a gap.
    EXPECT_EQ(range.columns, 5);
    EXPECT_EQ(range.rows, 30);
    dumped = dump(t, range);
    EXPECT_EQ(dumped[0], (std::vector<std::string>{"", "'r1", "1", "", ""}));
    EXPECT_EQ(dumped[29], (std::vector<std::string>{"", "", "", "", "'far"}));

    // A text cell without its text.
    CslRange bad_range{40, 0, 1, 2};
    CslCellTable bad = make_table({{"Boston", "'x"}});
    // The text is released before its pointer is cleared, or it would leak. The null pointer also
    // keeps free_table() below from releasing it a second time.
    CSLFree(bad[0][1].value.counted);
    bad[0][1].value.counted = nullptr;
    EXPECT_EQ(CvnGSendRows(grid_, &bad_range, bad), CVNG_BAD_CELL);
    EXPECT_EQ(reported(), "1100013 Buňky řetězců a členů musí mít platné řetězcové ukazatele.");
    free_table(bad, CslRange{0, 0, 1, 2});
    EXPECT_EQ(CvnGEndOperation(grid_, 0), 0);
}

// A block refused for a text cell without its text (its first row taken
// before the bad one) leaves the buffer as it was before the call, as the
// first block or a later one: the corrected block is taken in its place and
// the retrieve reads every row.
TEST_F(CycleTest, RefusedBlockLeavesTheBufferAsItWas) {
    // The two rounds differ in what a rollback has to restore: no buffer at all when the bad block
    // is the first, or the header row already held when it comes later.
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first block" : "later block");
        ASSERT_EQ(CvnGBeginRetrieve(grid_, 0), 0);
        // In the later round the header goes out alone as row 0, and the block then holds Boston
        // and Miami from row 1. In the first round the block is the whole layout from row 0.
        const std::int32_t start = first ? 0 : 1;
        if (!first) {
            ASSERT_EQ(send({kLayout[0]}), 0);
        }
        CslRange sent_before{};
        CslCellTable t = cvn::grid::testing::send_rows(grid_, &sent_before);
        // Before the first block there is no table to dump, so an empty string stands for no
        // buffer, here and in the comparison after the refusal.
        const std::string before = t != nullptr ? dump_text(t, sent_before) : std::string();

        const Rows block(kLayout.begin() + start, kLayout.end());
        CslRange bad_range{};
        CslCellTable bad = make_table(block, &bad_range);
        bad_range.first_row = start;
        // Index 1 is Boston in the first round and Miami in the later one. Index 0 is sound in
        // both, so the refusal comes after a good row has been handled.
        CSLFree(bad[1][0].value.counted);  // the second row's member
        bad[1][0].value.counted = nullptr;
        messages_.messages.clear();
        EXPECT_EQ(CvnGSendRows(grid_, &bad_range, bad), CVNG_BAD_CELL);
        EXPECT_EQ(reported(), "1100013 Buňky řetězců a členů musí mít platné řetězcové ukazatele.");
        free_table(bad, CslRange{0, 0, bad_range.rows, bad_range.columns});

        CslRange sent{};
        t = cvn::grid::testing::send_rows(grid_, &sent);
        EXPECT_EQ(t != nullptr ? dump_text(t, sent) : std::string(), before);
        EXPECT_EQ(sent.rows, sent_before.rows);

        // The corrected block starts at the same row as the refused one. Had even one row of the
        // refused block stayed in the buffer, this would be refused as going backwards.
        ASSERT_EQ(send(block, start), 0) << reported();
        server_->clear_request_log();
        ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0) << reported();
        const Rows answer = results();
        ASSERT_EQ(answer.size(), 3u);
        EXPECT_EQ(answer[1][0], "Boston");
        EXPECT_EQ(answer[2][0], "Miami");
        EXPECT_EQ(CvnGEndOperation(grid_, 0), 0);
    }
}

// Each allocation of a widening block failing in turn: 1100021, and the end
// leaves nothing behind.
TEST_F(CycleTest, WideningThatRunsOutOfMemoryLeavesNothing) {
    // The count of live sheet blocks before any round is the mark that every round must come back
    // to after its end.
    const long before = cvn::sheet::testing::live_blocks();
    bool succeeded = false;
    // The n-th allocation of the send is made to fail, with n rising from 1 until the send needs
    // fewer than n and succeeds. The bound of 50 only keeps the loop from running on.
    for (long n = 1; n < 50 && !succeeded; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(CvnGBeginUpdate(grid_, 0), 0);
        // These rows fill columns 2 and 3. The block below covers columns 1 to 4 in rows 3 and 4,
        // so the three rows held must gain a column on each side as well as two rows below them.
        ASSERT_EQ(send({{"'a", "1"}, {"'b", "2"}, {"'c", "3"}}, 0, 2), 0);
        CslRange range{};
        CslCellTable block = make_table({{"'left", "'x", "'y", "'z"}, {"'more"}}, &range);
        range.first_row = 3;
        range.first_column = 1;
        messages_.messages.clear();
        // Armed only after the block is built, so that the failure falls inside the send and not
        // in the test's own preparation.
        cvn::sheet::testing::fail_allocation_after(n);
        const std::int32_t rc = CvnGSendRows(grid_, &range, block);
        // Switched off at once, so that the cleanup and the checks that follow can allocate again.
        cvn::sheet::testing::fail_allocation_after(0);
        free_table(block, CslRange{0, 0, range.rows, range.columns});
        if (rc == 0) {
            succeeded = true;
            CslRange sent{};
            CslCellTable t = cvn::grid::testing::send_rows(grid_, &sent);
            EXPECT_EQ(dump_text(t, sent),
                      " | 'a | 1 | \n | 'b | 2 | \n | 'c | 3 | \n'left | 'x | 'y | 'z\n'more |  |  | \n");
        } else {
            EXPECT_EQ(rc, CVNG_NO_MEMORY);
            EXPECT_EQ(reported(), "1100021 Chyba paměti");
            CslRange sent{};
            CslCellTable t = cvn::grid::testing::send_rows(grid_, &sent);
            // A failed widening must not show in part: the buffer still has its three rows of two
            // columns, whichever allocation failed.
            EXPECT_EQ(dump_text(t, sent), "'a | 1\n'b | 2\n'c | 3\n") << "the buffer as it was";
        }
        EXPECT_EQ(CvnGEndOperation(grid_, 0), 0);
        // Checked after the end of each round, so a leak is reported under the n that caused it.
        EXPECT_EQ(cvn::sheet::testing::live_blocks(), before);
    }
    // Without this the test could pass with failures alone, and the widened result would never
    // have been compared.
    EXPECT_TRUE(succeeded);
}

// The executors as the server sees them, and their answers read back.
TEST_F(CycleTest, ExecutorsSendTheirCommands) {
    struct Retrieve {
        std::uint32_t flags;
        std::uint16_t command;
    };
    // The retrieve's flag is added to the command: 0, 1 and 2 arrive at the server as 16, 17 and
    // 18.
    for (const Retrieve r : {Retrieve{0, 16}, Retrieve{1, 17}, Retrieve{2, 18}}) {
        SCOPED_TRACE(r.flags);
        server_->clear_request_log();
        ASSERT_EQ(CvnGBeginRetrieve(grid_, r.flags), 0);
        ASSERT_EQ(send(kLayout), 0);
        ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0);
        EXPECT_EQ(only_request().command, r.command);
        // The flag and the null pointer go together: once the layer has taken the rows the
        // operation must not hold on to them, or they could be freed twice.
        EXPECT_TRUE(cvn::grid::testing::send_rows_taken(grid_));
        EXPECT_EQ(cvn::grid::testing::send_rows(grid_), nullptr) << "forgotten once the layer took them";
    }
    retrieved();
    const Rows got = results();
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0][1], "Jan");
    EXPECT_EQ(got[1][0], "Boston");
    EXPECT_EQ(got[2][0], "Miami");
    CslRange range{};
    CslCellTable result = cvn::grid::testing::result_rows(grid_, &range);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result[1][0].type, CSL_CELL_MEMBER) << "member names come back as type 10";

    // The grid's zoom flags to the layer's zoom word.
    struct Zoom {
        std::uint32_t flags;
        std::uint16_t command;
        std::uint16_t across;
    };
    // Flag 0x100 reaches the server as bit 0x20 of the command options. The low digits choose the
    // command: 0 and 9 give 48, 2 gives 49, 3 gives 50 and 4 gives 52. As 51 is skipped, the
    // command can't be had by adding the level to a base.
    const Zoom kZooms[] = {
        {0x103, 50, 0x20},  // level 3 across
        {3, 50, 0},         // level 3
        {9, 48, 0},         // the sheet's level (1)
        {0, 48, 0},        {0x100, 48, 0x20}, {0x180 | 4, 52, 0x20}, {0x80 | 2, 49, 0},
    };
    const CslRange jan{0, 1, 1, 1};
    for (const Zoom& z : kZooms) {
        SCOPED_TRACE(z.flags);
        server_->clear_request_log();
        ASSERT_EQ(CvnGBeginZoomIn(grid_, 1, &jan, z.flags), 0);
        ASSERT_EQ(send(kLayout), 0);
        ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0);
        const TableRequest req = only_request();
        EXPECT_EQ(req.command, z.command);
        // Only the bit for zooming across is compared, so other option bits of the request can't
        // upset the test.
        EXPECT_EQ(req.command_options & 0x20, z.across);
        ASSERT_EQ(req.ranges.size(), 1u);
        EXPECT_EQ(req.ranges[0].first_column, 1);
    }
    const Rows zoomed = results();
    ASSERT_FALSE(zoomed.empty());

    // Zoom out, keep only, remove only, pivot, send, lock only.
    const CslRange boston{1, 0, 1, 1}, feb{0, 2, 1, 1};
    struct Plain {
        const char* name;
        std::function<std::int32_t()> begin;
        std::uint16_t command;
        std::size_t ranges;
        bool rows;
    };
    // A pivot to a target sends both cells, so two ranges are expected, against one for a pivot in
    // place. Update and lock send no ranges and bring back no rows, which the last column says.
    const Plain kPlain[] = {
        {"zoom out", [&] { return CvnGBeginZoomOut(grid_, 1, &jan, 0); }, CSL_CMD_ZOOM_OUT, 1, true},
        {"keep only", [&] { return CvnGBeginKeepOnly(grid_, 1, &boston, 0); }, CSL_CMD_KEEP_ONLY, 1, true},
        {"remove only", [&] { return CvnGBeginRemoveOnly(grid_, 1, &boston, 0); }, CSL_CMD_REMOVE_ONLY, 1,
         true},
        {"pivot in place", [&] { return CvnGBeginPivot(grid_, &boston, nullptr, 0); }, CSL_CMD_PIVOT, 1,
         true},
        {"pivot to a target", [&] { return CvnGBeginPivot(grid_, &feb, &boston, 0); }, CSL_CMD_PIVOT, 2,
         true},
        {"send", [&] { return CvnGBeginUpdate(grid_, 0); }, CSL_CMD_UPDATE, 0, false},
        {"lock only", [&] { return CvnGBeginLock(grid_, 0); }, CSL_CMD_LOCK, 0, false},
    };
    for (const Plain& p : kPlain) {
        SCOPED_TRACE(p.name);
        server_->clear_request_log();
        ASSERT_EQ(p.begin(), 0);
        ASSERT_EQ(send(kLayout), 0);
        ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0);
        const TableRequest req = only_request();
        EXPECT_EQ(req.command, p.command);
        EXPECT_EQ(req.ranges.size(), p.ranges);
        if (p.rows) {
            EXPECT_FALSE(results().empty());
        } else {
            CslRange r{};
            std::int16_t f = 0;
            messages_.messages.clear();
            // The code is the same as for calls made in the wrong order, but the text differs: the
            // operation was performed, it just has no rows to give.
            EXPECT_EQ(CvnGGetResults(grid_, 0, &r, &f), CVNG_BAD_STATE);
            EXPECT_EQ(reported(), "1100020 Provedená operace nevrací datové řádky");
        }
    }
    EXPECT_EQ(CvnGEndOperation(grid_, 0), 0);
}

// Windows over a 30-row answer go forward only.
TEST_F(CycleTest, WindowsGoForward) {
    Rows rows = {{"", "Jan"}};
    const char* kCities[] = {"Boston",  "Chicago",      "Dallas", "Miami",
                             "Atlanta", "Philadelphia", "Denver", "Seattle"};
    // One header and 29 city rows make 30. The eight names repeat, and the answer still has to
    // keep every row.
    for (int r = 0; r < 29; ++r) rows.push_back({kCities[r % 8]});
    ASSERT_EQ(CvnGBeginRetrieve(grid_, 0), 0);
    ASSERT_EQ(send(rows), 0);
    ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0);
    CslRange all{};
    std::int16_t has_rows = 0;
    ASSERT_EQ(CvnGGetResults(grid_, 0, &all, &has_rows), 0);
    ASSERT_EQ(all.rows, 30);
    // Asks for a window and frees it again if it was given, so the calls below only compare codes
    // and ranges. By default it spans both columns of the answer.
    const auto window = [&](std::int32_t first, std::int32_t count, CslRange* got,
                            std::int32_t first_column = 0, std::int32_t columns = 2) {
        const CslRange want{first, first_column, count, columns};
        CslCellTable t = nullptr;
        const std::int32_t rc = CvnGGetRows(grid_, 0, &want, got, &t);
        if (rc == 0) {
            EXPECT_EQ(CvnGFreeRows(grid_, got, t), 0);
        }
        return rc;
    };
    CslRange got{};
    ASSERT_EQ(window(0, 100, &got), 0);
    EXPECT_EQ(got.first_row, 0);
    EXPECT_EQ(got.rows, 30);
    // The read before ended at row 29, and a window may start at the last row read. Of the 11 rows
    // asked for, only row 29 exists, so one comes back.
    ASSERT_EQ(window(29, 11, &got), 0) << "the last row again";
    EXPECT_EQ(got.rows, 1);
    // Row 10 is inside the answer but before row 29, the last one read, so it is refused for its
    // direction and not for its range.
    EXPECT_EQ(window(10, 10, &got), CVNG_ROWS_BACKWARDS);
    EXPECT_EQ(reported(), "1100026 Řádky ve vyrovnávací paměti lze ukládat pouze směrem vpřed.");
    EXPECT_EQ(window(30, 5, &got), CVNG_BAD_RANGE);
    EXPECT_EQ(reported(), "1100012 Požadované řádky jsou mimo rozsah");
    // Row 29 is still readable, so that the columns alone are wrong: the answer has columns 0 and
    // 1, and the window starts at 2.
    EXPECT_EQ(window(29, 1, &got, 2, 3), CVNG_BAD_RANGE);
    EXPECT_EQ(reported(), "1100012 Požadované sloupce jsou mimo rozsah");
    const CslRange want{29, 0, 1, 1};
    CslCellTable t = nullptr;
    EXPECT_EQ(CvnGGetRows(grid_, 1, &want, &got, &t), CVNG_BAD_FLAGS);
    EXPECT_EQ(CvnGGetRows(grid_, 0, nullptr, &got, &t), CVNG_NULL_ARGUMENT);
    messages_.messages.clear();
    // Freeing nothing is a success and not a null argument, so callers may free after a read that
    // gave no rows.
    EXPECT_EQ(CvnGFreeRows(grid_, nullptr, nullptr), 0);

    // Results after a send: none.
    ASSERT_EQ(CvnGBeginUpdate(grid_, 0), 0);
    ASSERT_EQ(send(kLayout), 0);
    ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0);
    messages_.messages.clear();  // the layer's own message of the send
    EXPECT_EQ(CvnGGetResults(grid_, 0, &all, &has_rows), CVNG_BAD_STATE);
    EXPECT_EQ(reported(), "1100020 Provedená operace nevrací datové řádky");
}

// Rows sent that the layer never took (the sheet disconnected in the layer
// behind the grid's back, so the retrieve fails before reading them) are
// freed by the next Begin, and by the end.
TEST_F(CycleTest, RowsTheLayerNeverTookAreFreed) {
    const std::string sheet = cvn::grid::testing::sheet_name(grid_);
    const std::uint16_t n = cvn::grid::testing::layer_number(inst_);
    // The layer is addressed directly, by its instance number and the sheet's name, so the grid
    // still takes itself for connected. Its Begin and send succeed, and only the perform fails.
    ASSERT_EQ(cslDisconnect(n, sheet.c_str(), CSL_OP_QUIET), 0);
    for (const bool by_begin : {true, false}) {
        SCOPED_TRACE(by_begin);
        ASSERT_EQ(CvnGBeginRetrieve(grid_, 0), 0);
        const long before_send = cvn::sheet::testing::live_blocks();
        ASSERT_EQ(send(kLayout), 0);
        // The difference over the send alone is the number of blocks the buffer holds, used below
        // to tell exactly what was freed.
        const long buffer = cvn::sheet::testing::live_blocks() - before_send;
        EXPECT_EQ(CvnGPerformOperation(grid_, 0), CVNG_LAYER_FAILED);
        EXPECT_FALSE(cvn::grid::testing::send_rows_taken(grid_));
        // The layer failed before taking the rows, so the operation still owns them and something
        // has to free them later.
        EXPECT_NE(cvn::grid::testing::send_rows(grid_), nullptr);
        // Counted after the failed perform, so that blocks the perform itself may have made or
        // released do not enter the comparison.
        const long after_perform = cvn::sheet::testing::live_blocks();
        if (by_begin) {
            ASSERT_EQ(CvnGBeginLock(grid_, 0), 0);
        } else {
            ASSERT_EQ(CvnGEndOperation(grid_, 0), 0);
        }
        EXPECT_EQ(cvn::grid::testing::send_rows(grid_), nullptr);
        // The count must fall by just the buffer's blocks: a smaller drop means a leak, a larger
        // one that something else was freed with it.
        EXPECT_EQ(cvn::sheet::testing::live_blocks(), after_perform - buffer);
    }
}

// A perform that failed in the layer leaves no results to read: neither
// the answer's size nor rows, for a retrieve and a zoom alike, until the
// next operation begins.
TEST_F(CycleTest, NoResultsAfterAFailedPerform) {
    // One retrieve succeeds first, so that there are earlier results which a failed perform could
    // wrongly hand out.
    ASSERT_EQ(CvnGBeginRetrieve(grid_, 0), 0);
    ASSERT_EQ(send(kLayout), 0);
    ASSERT_EQ(CvnGPerformOperation(grid_, 0), 0);
    const std::string sheet = cvn::grid::testing::sheet_name(grid_);
    ASSERT_EQ(cslDisconnect(cvn::grid::testing::layer_number(inst_), sheet.c_str(), CSL_OP_QUIET), 0);
    const CslRange first_member[2] = {{1, 0, 1, 1}, {}};
    for (const bool zoom : {false, true}) {
        SCOPED_TRACE(zoom);
        ASSERT_EQ(zoom ? CvnGBeginZoomIn(grid_, 1, first_member, 0) : CvnGBeginRetrieve(grid_, 0), 0);
        ASSERT_EQ(send(kLayout), 0);
        EXPECT_EQ(CvnGPerformOperation(grid_, 0), CVNG_LAYER_FAILED);
        messages_.messages.clear();
        // The sevens are a mark: if the refused call wrote to the range, the check below would no
        // longer find them.
        CslRange range{7, 7, 7, 7};
        std::int16_t has_rows = 0;
        EXPECT_EQ(CvnGGetResults(grid_, 0, &range, &has_rows), CVNG_BAD_STATE);
        // After a failed perform the caller is told to perform first, just as if no perform had
        // been tried.
        EXPECT_EQ(reported(), "1100020 Před obdržením výsledků musíte operaci provést");
        EXPECT_EQ(has_rows, 0);
        EXPECT_EQ(range.rows, 7) << "the out range is left alone";
        const CslRange all{0, 0, 100, 100};
        CslRange got{};
        CslCellTable rows = nullptr;
        EXPECT_EQ(CvnGGetRows(grid_, 0, &all, &got, &rows), CVNG_BAD_STATE);
        EXPECT_EQ(rows, nullptr);
    }
    ASSERT_EQ(CvnGEndOperation(grid_, 0), 0);
}

// A grid limited to 1000 x 50 cells and a server whose table answer is
// scripted: the largest answer such a grid can get is taken whole, an
// answer larger than any the grid's limits allow is refused by its size.
class AnswerSizeTest : public ServerGridTest {
protected:
    static constexpr std::int32_t kRows = 1000;
    static constexpr std::int32_t kColumns = 50;

    void SetUp() override {
        ServerGridTest::SetUp();
        inst_ = start(messages_);
        // The instance of the fixture is not needed: one with the limits.
        (void)CvnGTerm(inst_);
        // The instance was just terminated, so its handle has to leave the fixture's list; the new
        // one is added below in its place.
        forget(inst_);
        const CvnGInitRec rec = messages_.init_record(kRows, kColumns);
        ASSERT_EQ(CvnGInit(&rec, &inst_), 0);
        started_.push_back(inst_);
        // Connected last, because the grid has to belong to the instance that carries the limits.
        grid_ = connected_grid(inst_);
    }
    void answer_with(cvn::testserver::Bytes answer) {
        // The handler outlives this call and may be copied, so it holds the answer by shared
        // pointer. Copies then share one buffer of many megabytes.
        auto shared = std::make_shared<const cvn::testserver::Bytes>(std::move(answer));
        server_->handlers().add(10105, "scripted answer", cvn::testserver::Service::Application,
                                [shared](cvn::testserver::Exchange& ex) {
                                    cvn::testserver::Reply r;
                                    r.binary(*shared);
                                    ex.reply(r);
                                });
    }
    std::int32_t retrieve() {
        // EXPECT is used because ASSERT needs a function returning void, and this one gives back
        // the code of the perform.
        EXPECT_EQ(CvnGBeginRetrieve(grid_, 0), 0);
        CslRange range{};
        CslCellTable t = make_table(kLayout, &range);
        EXPECT_EQ(CvnGSendRows(grid_, &range, t), 0);
        // Freed before the perform, as the grid works from its own copy of the rows.
        free_table(t, range);
        return CvnGPerformOperation(grid_, 0);
    }

    MessageRecorder messages_;
    CVNG_HINSTANCE inst_ = nullptr;
    CVNG_HGRID grid_ = nullptr;
};

// The largest answer of 1000 x 50 cells: a header and a dimension list of
// full payloads, and every cell a member name of 255 bytes in a record of
// its own. Each name says its row and column.
cvn::testserver::Bytes largest_answer(std::int32_t rows, std::int32_t columns) {
    cvn::testserver::grid::AnswerWriter w;
    cvn::ByteWriter header;
    header.u16(4);
    header.u32(0);
    header.u32(0);
    header.u32(static_cast<std::uint32_t>(columns));
    header.u32(static_cast<std::uint32_t>(rows));
    std::vector<std::uint8_t> head = header.take_bytes();
    // The five fields written take 18 bytes. The rest is filled with zeros up to 0xFFFF, the full
    // payload the size check in the test counts on.
    head.resize(0xFFFF, 0);
    w.record(20050, head);
    std::vector<std::uint8_t> dims;
    // Each entry is a number, a length and 255 characters, 257 bytes in all. 255 entries make
    // 65535, exactly 0xFFFF, so the list is full without a remainder.
    for (int d = 0; d < 255; ++d) {
        dims.push_back(static_cast<std::uint8_t>(d));
        dims.push_back(255);
        dims.insert(dims.end(), 255, static_cast<std::uint8_t>('A' + d % 26));
    }
    EXPECT_EQ(dims.size(), 0xFFFFu);
    w.record(17, dims);
    for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c = 0; c < columns; ++c) {
            std::string name = std::to_string(r) + "/" + std::to_string(c);
            // The dots bring each name to 255 characters, the most its one-byte length can say,
            // while the start still tells the cell: 999/49 for the last one.
            name.resize(255, '.');
            std::vector<std::uint8_t> entry = {0x20, 0, 255};
            entry.insert(entry.end(), name.begin(), name.end());
            w.record(18, entry);
        }
    return w.finish();
}

TEST_F(AnswerSizeTest, TheLargestAnswerOfTheLimitsIsTakenWhole) {
    cvn::testserver::Bytes answer = largest_answer(kRows, kColumns);
    // A cell's record is 4 bytes of record header, 3 bytes before the name and 255 of name, 262 in
    // all. With the two full records that makes 131,078 + 13,100,000 = 13,231,078 bytes. Checked
    // before the move, which leaves the variable without its contents.
    ASSERT_EQ(answer.size(), 2u * (4 + 0xFFFF) + 1000u * 50u * 262u);
    answer_with(std::move(answer));
    ASSERT_EQ(retrieve(), 0);
    CslRange range{};
    std::int16_t has_rows = 0;
    ASSERT_EQ(CvnGGetResults(grid_, 0, &range, &has_rows), 0);
    ASSERT_EQ(has_rows, 1);
    EXPECT_EQ(range.rows, kRows);
    EXPECT_EQ(range.columns, kColumns);
    CslRange got{};
    CslCellTable rows = nullptr;
    ASSERT_EQ(CvnGGetRows(grid_, 0, &range, &got, &rows), 0);
    const Rows cells = dump(rows, got);
    EXPECT_EQ(CvnGFreeRows(grid_, &got, rows), 0);
    ASSERT_EQ(cells.size(), static_cast<std::size_t>(kRows));
    ASSERT_EQ(cells.back().size(), static_cast<std::size_t>(kColumns));
    // The last cell is the one to suffer if the answer were cut short or a cell misplaced; its
    // name gives row 999 and column 49, and the size below shows that no character was lost.
    EXPECT_EQ(cells.back().back().substr(0, 7), "999/49.");
    EXPECT_EQ(cells.back().back().size(), 255u);
}

// An answer past what the limits allow (the largest one with trailing
// records after its cells, 48 MB in all) is refused as the transport
// refuses an item larger than its reader takes, and no row of it reaches
// the grid.
TEST_F(AnswerSizeTest, AnAnswerPastTheLimitsIsRefused) {
    cvn::testserver::Bytes answer = largest_answer(kRows, kColumns);
    const std::vector<std::uint8_t> padding(0xFFFF, 0);
    cvn::testserver::grid::AnswerWriter tail;
    // Full records are added after the last cell until the answer has at least 50,331,648 bytes,
    // well over the 13,231,078 of the largest one. The cells themselves stay valid, so only the
    // size can be the reason for a refusal.
    while (answer.size() < (48u << 20)) {
        tail.record(0x7777, padding);
        const cvn::testserver::Bytes more = tail.finish();
        answer.insert(answer.end(), more.begin(), more.end());
    }
    answer_with(std::move(answer));
    messages_.messages.clear();
    EXPECT_EQ(retrieve(), CVNG_LAYER_FAILED);
    // The return code only says that the layer failed; this message shows that the failure was the
    // transport refusing the size.
    EXPECT_FALSE(messages_.of(1040000).empty()) << ::testing::PrintToString(messages_.messages.size());
    CslRange range{};
    std::int16_t has_rows = 0;
    (void)CvnGGetResults(grid_, 0, &range, &has_rows);
    // The code of the call above is not looked at, because what counts is that the answer's 1000
    // rows are not reported. The range starts at zero and stays there if the call is refused.
    EXPECT_LT(range.rows, kRows);
}

}  // namespace
}  // namespace cvn::grid::test
