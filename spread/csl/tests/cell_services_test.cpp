// The worksheet-function services against the test server: cslCell with
// its cell session on the tick clock, cslMemberInfo and cslDataPoint with
// the table requests the server read; and the collector of answer texts
// on hand-built answers, whole and under a failing allocator.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "cell_services.hpp"
#include "table_request.hpp"
#include "process_fixture.hpp"

namespace cvn::sheet::test {
namespace {

using cvn::testserver::grid::AnswerWriter;
using cvn::testserver::grid::CellKind;
using cvn::testserver::grid::TableRequest;

constexpr std::uint16_t kTable = 10105;
constexpr std::uint16_t kCellTable = 10106;

// A counted string as text.
std::string text_of(const unsigned char* counted) {
    return std::string(reinterpret_cast<const char*>(counted) + 1, counted[0]);
}

// The texts of a result array, freed with it.
std::vector<std::string> take_texts(unsigned char** texts, std::uint32_t count) {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        out.push_back(text_of(texts[i]));
        CSLFree(texts[i]);
    }
    CSLFree(texts);
    return out;
}

class CellServicesTest : public ProcessTest {
protected:
    // The table requests of a code the server read, decoded.
    std::vector<TableRequest> decoded(std::uint16_t code) {
        std::vector<TableRequest> out;
        for (const auto& r : server_->requests(code)) {
            TableRequest req;
            std::string error;
            EXPECT_TRUE(cvn::testserver::grid::read_table_request(r.items.at(0).data, req, error)) << error;
            out.push_back(std::move(req));
        }
        return out;
    }
    std::vector<std::uint64_t> connections(std::uint16_t code) {
        std::vector<std::uint64_t> out;
        for (const auto& r : server_->requests(code)) out.push_back(r.connection);
        return out;
    }
    // cslCell with up to twenty names (the rest NULL).
    std::int32_t cell(CslCell* out, std::vector<const char*> names, const char* sheet = kOpSheet,
                      char** missing = nullptr, char** noaccess = nullptr) {
        names.resize(20, nullptr);
        const auto& m = names;
        return cslCell(n_, sheet, out, missing, noaccess, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7],
                       m[8], m[9], m[10], m[11], m[12], m[13], m[14], m[15], m[16], m[17], m[18], m[19]);
    }
    static void free_value(CslCell& c) {
        if (c.type == CSL_CELL_STRING || c.type == CSL_CELL_MEMBER) CSLFree(c.value.counted);
        c = CslCell{};
    }
};

// The value at the members named comes back with the sheet's labels.
TEST_F(CellServicesTest, CellFetchesTheValueAtTheMembers) {
    TestAdapter a;
    connect(a);
    CslCell c{};
    char* missing = nullptr;
    char* noaccess = nullptr;
    testing::global_options()->unknown_answer = 0;  // a "no" earlier in the operation
    ASSERT_EQ(cell(&c, {"Jan", "Revenue", "Boston", "Tools", "Actual"}, kOpSheet, &missing, &noaccess), 0);
    EXPECT_EQ(testing::global_options()->unknown_answer, 1);  // asked again from the next operation on
    EXPECT_EQ(c.type, CSL_CELL_NUMBER);
    EXPECT_EQ(c.value.number, 120.0);
    EXPECT_EQ(missing, rec()->options.missing_label);
    EXPECT_EQ(noaccess, rec()->options.noaccess_label);
    ASSERT_EQ(logged(kCellTable), 1u);
    const TableRequest req = decoded(kCellTable)[0];
    EXPECT_EQ(req.command, CSL_CMD_CELL_VALUE);
    EXPECT_EQ(req.command_options, 0);
    EXPECT_EQ(req.rows, 1);
    EXPECT_EQ(req.columns, 5);
    EXPECT_EQ(req.answer_row_limit, 1);
    EXPECT_EQ(req.answer_column_limit, 1);
    // The options record as a retrieval builds it from the sheet's options.
    const CslGlobalOptions* g = testing::global_options();
    EXPECT_EQ(req.retrieval_options, retrieval_options(rec()->options, *g));
    free_value(c);
}

// Up to twenty names are sent; the list ends at the first NULL.
TEST_F(CellServicesTest, CellSendsTheNamesUpToTheFirstNull) {
    struct Case {
        std::vector<const char*> names;
        std::size_t sent;
    };
    std::vector<const char*> twenty(20, "Qtr1");
    twenty[19] = "Boston";
    const Case cases[] = {
        {twenty, 20},
        {{"Qtr1", "Boston", "Actual", nullptr, "Chicago", "Plan"}, 3},
    };
    TestAdapter a;
    connect(a);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sent);
        server_->clear_request_log();
        CslCell c{};
        ASSERT_EQ(cell(&c, k.names), 0);
        const auto reqs = decoded(kCellTable);
        ASSERT_EQ(reqs.size(), 1u);
        ASSERT_EQ(reqs[0].cells.size(), k.sent);
        EXPECT_EQ(reqs[0].columns, static_cast<std::int32_t>(k.sent));
        for (std::size_t i = 0; i < k.sent; ++i) {
            EXPECT_EQ(reqs[0].cells[i].kind, CellKind::String);
            EXPECT_EQ(reqs[0].cells[i].text, k.names[i]);
        }
        free_value(c);
    }
}

// Calls 500 ms apart share one connection; the session ends between 1000
// and 2000 ms after the last call, and the next call connects afresh.
TEST_F(CellServicesTest, CellSessionKeepsOneConnectionUntilTheTimerFindsItIdle) {
    TestAdapter a;
    connect(a);
    CslCell c{};
    ASSERT_EQ(cell(&c, {"Qtr1", "Boston"}), 0);
    EXPECT_EQ(testing::cell_session(n_), rec()->context);
    EXPECT_NE(testing::cell_session_timer(n_), 0u);
    tick(500);
    ASSERT_EQ(cell(&c, {"Qtr2", "Boston"}), 0);
    const auto first = connections(kCellTable);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], first[1]);
    tick(500);  // the timer's first tick finds the second call: armed again
    EXPECT_EQ(testing::cell_session(n_), rec()->context);
    tick(999);  // 1499 ms after the last call
    EXPECT_EQ(testing::cell_session(n_), rec()->context);
    tick(1);  // 1500 ms after it: the tick finds the session idle
    EXPECT_EQ(testing::cell_session(n_), nullptr);
    EXPECT_EQ(testing::cell_session_timer(n_), 0u);
    // The session's timer is its own: the sheet's timer and asynchronous
    // state, which watch running server processes, were never touched.
    EXPECT_EQ(val(rec()->timer), 0u);
    EXPECT_EQ(val(rec()->async_state), 0);
    ASSERT_EQ(cell(&c, {"Qtr3", "Boston"}), 0);
    const auto after = connections(kCellTable);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_NE(after[2], after[1]);
}

// Any other operation's prologue ends the session and its timer.
TEST_F(CellServicesTest, OtherOperationEndsTheCellSession) {
    TestAdapter a;
    connect(a);
    CslCell c{};
    ASSERT_EQ(cell(&c, {"Qtr1"}), 0);
    ASSERT_NE(testing::cell_session_timer(n_), 0u);
    CslInstance* inst = nullptr;
    CslSheetConnection* s = nullptr;
    EXPECT_EQ(cslGetInfo(n_, kOpSheet, &inst, &s), 0);
    EXPECT_EQ(testing::cell_session(n_), nullptr);
    EXPECT_EQ(testing::cell_session_timer(n_), 0u);
    tick(5000);  // the stopped timer never ticks
    EXPECT_EQ(testing::cell_session(n_), nullptr);
    ASSERT_EQ(cell(&c, {"Qtr1"}), 0);
    const auto conns = connections(kCellTable);
    EXPECT_NE(conns[0], conns[1]);
}

// A call on a sheet of another login ends the first session before its own
// request; the second sheet's login then holds the session.
TEST_F(CellServicesTest, CellOnAnotherContextEndsTheFirstSession) {
    TestAdapter a;
    connect(a);
    constexpr const char* kOther = "[Book1]Sheet2";
    a.sheets[kOther].names["CvnOptions"] = std::string(kDefaultSheetOptions);
    ASSERT_EQ(cslConnect(n_, kOther, "admin", "Pw-layer-ops-7", "127.0.0.1", "Acme", "Plan", CSL_OP_QUIET),
              0);
    server_->clear_request_log();
    CslCell c{};
    ASSERT_EQ(cell(&c, {"Qtr1"}), 0);
    ASSERT_EQ(cell(&c, {"Qtr1"}, kOther), 0);
    EXPECT_EQ(testing::cell_session(n_), rec(kOther)->context);
    EXPECT_NE(testing::cell_session_timer(n_), 0u);
    // The first sheet's next call opens a connection of its own again.
    ASSERT_EQ(cell(&c, {"Qtr1"}), 0);
    const auto conns = connections(kCellTable);
    ASSERT_EQ(conns.size(), 3u);
    EXPECT_NE(conns[2], conns[0]);
    EXPECT_NE(conns[2], conns[1]);
}

// A failing call ends the session: the next one connects afresh.
TEST_F(CellServicesTest, FailingCellEndsTheSession) {
    TestAdapter a;
    connect(a);
    CslCell c{};
    ASSERT_EQ(cell(&c, {"Qtr1"}), 0);
    server_->model()->find_database("Acme", "Plan")->name = "Elsewhere";  // the server refuses
    const std::int32_t rc = cell(&c, {"Qtr1"});
    server_->model()->find_database("Acme", "Elsewhere")->name = "Plan";
    EXPECT_GT(rc, 1000000);
    EXPECT_EQ(testing::cell_session(n_), nullptr);
    EXPECT_EQ(testing::cell_session_timer(n_), 0u);
    ASSERT_EQ(cell(&c, {"Qtr1"}), 0);
    const auto conns = connections(kCellTable);
    ASSERT_EQ(conns.size(), 3u);
    EXPECT_NE(conns[2], conns[0]);
}

// A cell answer that cannot be read or decoded, on a sheet with no cell
// session yet, still ends the cell-table work on the sheet's connection:
// the next Retrieve and the next cell call of that sheet go through. A
// connection cut in the middle is a broken connection: the sheet is
// disconnected (its dead context dropped) and connects again as new.
TEST_F(CellServicesTest, BrokenCellAnswerLeavesTheSheetUsable) {
    struct Case {
        const char* name;
        cvn::testserver::Fault fault;
        bool disconnected;
    };
    auto answered = [](std::vector<std::uint8_t> block) {
        cvn::testserver::Fault f;
        f.request_code = kCellTable;
        f.reply = cvn::testserver::Reply().binary(block);
        return f;
    };
    cvn::testserver::Fault cut;
    cut.request_code = kCellTable;
    cut.drop_after_bytes = 10;
    const Case cases[] = {
        // An answer header (20050) whose payload stops after six of its bytes.
        {"truncated header", answered({0x52, 0x4E, 0x12, 0x00, 1, 0, 0, 0, 0, 0}), false},
        // A block of no record the layer knows.
        {"malformed block", answered({0xFF, 0xFF, 0x02, 0x00, 0xAB, 0xCD}), false},
        {"connection cut", cut, true},
    };
    TestAdapter a;
    connect(a);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        lay_out(a.sheets[kOpSheet]);
        server_->clear_request_log();
        server_->add_fault(k.fault);
        CslCell c{};
        EXPECT_NE(cell(&c, {"Qtr1", "Boston"}), 0);
        EXPECT_EQ(testing::cell_session(n_), nullptr);
        EXPECT_EQ(testing::cell_session_timer(n_), 0u);
        CVN_HCTX ctx = nullptr;
        EXPECT_EQ(cslGetHctxFromSheet(n_, kOpSheet, &ctx), k.disconnected ? CSL_NOT_CONNECTED : 0);
        if (k.disconnected) {
            ASSERT_EQ(cslConnect(n_, kOpSheet, "admin", "Pw-layer-ops-7", "127.0.0.1", "Acme", "Plan",
                                 CSL_OP_QUIET),
                      0);
            server_->clear_request_log();
        }
        const CslRange grid{0, 0, 4, 3};
        EXPECT_EQ(cslRetrieve(n_, kOpSheet, &grid, CSL_OP_RETRIEVE), 0);
        EXPECT_EQ(logged(kTable), 1u);
        EXPECT_EQ(cell(&c, {"Jan", "Revenue", "Boston", "Tools", "Actual"}), 0);
        EXPECT_EQ(c.value.number, 120.0);
        free_value(c);
        tick(2000);  // the session of the good call ends: the next case starts without one
        ASSERT_EQ(testing::cell_session(n_), nullptr);
    }
}

// FastCvnCell off: the table road (10105), no session kept.
TEST_F(CellServicesTest, CellWithoutFastCellUsesTheTableRoad) {
    TestAdapter a;
    connect(a);
    set_fast_cvn_cell(0);
    CslCell c{};
    const std::int32_t rc = cell(&c, {"Jan", "Revenue", "Boston", "Tools", "Actual"});
    set_fast_cvn_cell(1);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(c.value.number, 120.0);
    EXPECT_EQ(logged(kTable), 1u);
    EXPECT_EQ(logged(kCellTable), 0u);
    EXPECT_EQ(testing::cell_session(n_), nullptr);
    EXPECT_EQ(testing::cell_session_timer(n_), 0u);
}

// The services that never connect answer -4 for an unconnected sheet and
// send nothing.
TEST_F(CellServicesTest, UnconnectedSheetSendsNothing) {
    TestAdapter a;
    connect(a);
    constexpr const char* kLoose = "[Book1]Loose";
    CslCell c{};
    EXPECT_EQ(cell(&c, {"Qtr1"}, kLoose), CSL_NOT_CONNECTED);
    std::int32_t count = 0;
    unsigned char** texts = nullptr;
    EXPECT_EQ(cslMemberInfo(n_, kLoose, "Year", 0, 1, &count, &texts), CSL_NOT_CONNECTED);
    EXPECT_TRUE(server_->request_log().empty());
}

// Actions 1 to 9 send their code characters; others answer -18 unsent.
TEST_F(CellServicesTest, MemberInfoSendsTheActionsCodeCharacter) {
    TestAdapter a;
    connect(a);
    for (std::uint16_t action : {0, 10}) {
        std::int32_t count = -1;
        unsigned char** texts = nullptr;
        EXPECT_EQ(cslMemberInfo(n_, kOpSheet, "Qtr1", 0, action, &count, &texts), -18) << action;
        EXPECT_EQ(count, 0);
        EXPECT_EQ(texts, nullptr);
    }
    EXPECT_TRUE(server_->request_log().empty());
    const char codes[] = {'0', '1', '2', '4', '5', '6', '3', '@', 'A'};
    for (std::uint16_t action = 1; action <= 9; ++action) {
        SCOPED_TRACE(action);
        server_->clear_request_log();
        std::int32_t count = 0;
        unsigned char** texts = nullptr;
        ASSERT_EQ(cslMemberInfo(n_, kOpSheet, "Qtr1", action % 2, action, &count, &texts), 0);
        (void)take_texts(texts, static_cast<std::uint32_t>(count));
        const auto reqs = decoded(kTable);
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].command, CSL_CMD_MEMBER_INFO);
        EXPECT_EQ(reqs[0].command_options, static_cast<std::uint16_t>(codes[action - 1]));
        EXPECT_EQ(reqs[0].retrieval_options, action % 2 != 0 ? 0x200 : 0);
        EXPECT_EQ(reqs[0].answer_row_limit, 65535);
        EXPECT_EQ(reqs[0].answer_column_limit, 1);
        ASSERT_EQ(reqs[0].cells.size(), 1u);
        EXPECT_EQ(reqs[0].cells[0].text, "Qtr1");
    }
}

TEST_F(CellServicesTest, MemberInfoListsTheRelatedMembers) {
    struct Case {
        std::uint16_t action;
        const char* member;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {1, "Qtr1", {"Jan", "Feb", "Mar"}},
        {8, "Boston", {"North"}},
        {8, "Market", {}},  // a top member has no parent: an empty answer
    };
    TestAdapter a;
    connect(a);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.member);
        std::int32_t count = -1;
        unsigned char** texts = nullptr;
        ASSERT_EQ(cslMemberInfo(n_, kOpSheet, k.member, 0, k.action, &count, &texts), 0);
        EXPECT_EQ(take_texts(texts, static_cast<std::uint32_t>(count)), k.names);
    }
}

// NULL ranges: the used range is the grid, the selection the cell; only
// the texts of the answer come back. Without user interface the answer's
// member cells are member cells (type 10), which count as texts too.
TEST_F(CellServicesTest, DataPointNamesTheMembersOfTheSelectedCell) {
    for (std::int16_t mode : {CSL_MODE_INTERACTIVE, CSL_MODE_NO_UI}) {
        SCOPED_TRACE(mode);
        TestAdapter a(mode);
        connect(a);
        lay_out(a.sheets[kOpSheet]);
        a.selection = CslRange{2, 1, 1, 1};  // Boston, Qtr1
        a.calls.clear();
        std::uint16_t count = 0;
        unsigned char** texts = nullptr;
        ASSERT_EQ(cslDataPoint(n_, kOpSheet, 0, nullptr, nullptr, &count, &texts), 0);
        const auto names = take_texts(texts, count);
        EXPECT_EQ(names, (std::vector<std::string>{"Actual", "Boston", "Qtr1", "Profit", "Products"}));
        const auto selections = a.calls_of("getSelection");
        ASSERT_EQ(selections.size(), 2u);
        EXPECT_EQ(selections[0].args, std::string(kOpSheet) + " 0");
        EXPECT_EQ(selections[1].args, std::string(kOpSheet) + " 1");
        const auto reqs = decoded(kTable);
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].command, CSL_CMD_DATA_POINT);
        EXPECT_EQ(reqs[0].command_options, 0);
        ASSERT_EQ(reqs[0].ranges.size(), 1u);
        EXPECT_EQ(reqs[0].ranges[0].first_row, 2);
        EXPECT_EQ(reqs[0].ranges[0].first_column, 1);
        EXPECT_EQ(reqs[0].retrieval_options, 0);
        (void)cslTerminate(n_);
        forget(n_);
        server_->clear_request_log();
    }
}

// cslDataPoint connects an unconnected sheet like the last connected one,
// and takes the ranges given; aliases ask for alias names.
TEST_F(CellServicesTest, DataPointConnectsTheSheetAndTakesTheRangesGiven) {
    TestAdapter a;
    connect(a);
    constexpr const char* kOther = "[Book1]Sheet2";
    a.sheets[kOther].names["CvnOptions"] = std::string(kDefaultSheetOptions);
    lay_out(a.sheets[kOther]);
    const CslRange grid{0, 0, 4, 3};
    const CslRange at{3, 2, 1, 1};  // Chicago, Qtr2
    std::uint16_t count = 0;
    unsigned char** texts = nullptr;
    ASSERT_EQ(cslDataPoint(n_, kOther, 1, &at, &grid, &count, &texts), 0);
    EXPECT_EQ(take_texts(texts, count),
              (std::vector<std::string>{"Actual", "Chicago", "Q2", "Profit", "Products"}));
    EXPECT_EQ(logged(10004), 1u);  // the login of the sheet
    EXPECT_NE(val(rec(kOther)->context), nullptr);
    EXPECT_TRUE(a.calls_of("getSelection").empty());
    const auto reqs = decoded(kTable);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].retrieval_options, 0x200);
    EXPECT_EQ(reqs[0].rows, 4);
    EXPECT_EQ(reqs[0].columns, 3);
}

// ---- the collector on hand-built answers -----------------------------------

// An instance and a sheet record of its own: the collector needs no server.
struct Collector {
    CslInstance inst{};
    std::unique_ptr<CslSheetConnection> sheet = std::make_unique<CslSheetConnection>();
    Collector() { inst.adapterMode = CSL_MODE_NO_UI; }
    std::int32_t run(const cvn::testserver::Bytes& answer, std::uint32_t* count, unsigned char*** texts) {
        return collect_answer_texts(inst, *sheet, answer.data(), static_cast<std::uint32_t>(answer.size()),
                                    300, 300, count, texts)
            .code();
    }
};

// 300 x 300 cells, texts where `is_text` says, numbers elsewhere.
template <class Pred>
cvn::testserver::Bytes square_answer(Pred is_text) {
    AnswerWriter w;
    w.header(0, 0, 300, 300);
    w.dimensions({});
    for (int r = 0; r < 300; ++r)
        for (int c = 0; c < 300; ++c) {
            if (is_text(r, c))
                w.string(std::to_string(r) + "/" + std::to_string(c));
            else
                w.number(16, r * 1000.0 + c);
        }
    return w.finish();
}

// Every text of a 300 x 300 answer is read (ASan watches the array); more
// than 65535 texts stop at 65535, in grid order.
TEST(CellCollector, ReadsAWholeLargeAnswer) {
    struct Case {
        const char* name;
        bool (*is_text)(int, int);
        std::uint32_t count;
        const char* last;
    };
    const Case cases[] = {
        {"odd columns", [](int, int c) { return c % 2 == 1; }, 45000, "299/299"},
        {"every cell", [](int, int) { return true; }, 65535, "218/134"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Collector col;
        std::uint32_t count = 0;
        unsigned char** texts = nullptr;
        ASSERT_EQ(col.run(square_answer(k.is_text), &count, &texts), 0);
        ASSERT_EQ(count, k.count);
        const auto names = take_texts(texts, count);
        EXPECT_EQ(names.front(), k.count == 45000 ? "0/1" : "0/0");
        EXPECT_EQ(names.back(), k.last);
    }
}

TEST(CellCollector, EmptyAndMalformedAnswers) {
    Collector col;
    std::uint32_t count = 7;
    unsigned char** texts = nullptr;
    AnswerWriter none;
    none.header(0, 0, 1, 0);
    none.dimensions({});
    EXPECT_EQ(col.run(none.finish(), &count, &texts), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(texts, nullptr);

    const cvn::testserver::Bytes whole = square_answer([](int, int) { return true; });
    const cvn::testserver::Bytes cut(whole.begin(), whole.begin() + 30);  // a cell record cut short
    const cvn::testserver::Bytes headless = {0x11, 0x00, 0x00, 0x00};
    for (const auto* bad : {&cut, &headless}) {
        EXPECT_EQ(col.run(*bad, &count, &texts), CSL_BAD_ANSWER);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(texts, nullptr);
    }
}

// Whatever allocation fails, the texts made so far are counted in the
// array and nothing else is left behind.
TEST(CellCollector, FailingAllocationLeavesOnlyCountedTexts) {
    AnswerWriter w;
    w.header(0, 0, 2, 3);
    w.dimensions({});
    w.string("Jan");
    w.number(16, 1);
    w.member(0, 0, "Feb");
    w.string("Mar");
    w.number(16, 2);
    w.string("Apr");
    const cvn::testserver::Bytes answer = w.finish();
    Collector col;
    const long before = testing::live_blocks();
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        testing::fail_allocation_after(n);
        std::uint32_t count = 0;
        unsigned char** texts = nullptr;
        const std::int32_t rc = col.run(answer, &count, &texts);
        testing::fail_allocation_after(0);
        if (rc == 0) {
            EXPECT_GT(n, 6);  // the table, its rows and each text could fail before
            EXPECT_EQ(take_texts(texts, count), (std::vector<std::string>{"Jan", "Feb", "Mar", "Apr"}));
            EXPECT_EQ(testing::live_blocks(), before);
            break;
        }
        EXPECT_EQ(rc, CSL_NO_MEMORY);
        if (texts != nullptr) (void)take_texts(texts, count);
        EXPECT_EQ(testing::live_blocks(), before);
        ASSERT_LT(n, 100);
    }
}

}  // namespace
}  // namespace cvn::sheet::test
