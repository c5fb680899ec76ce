// A table request built by the layer, sent to the test server's grid
// engine on loopback and its answer decoded into a cell table: the request
// bytes are those of a hand-built retrieve, and the answer fills the cells
// the engine lays out (page member, column and row members, read-only
// values).
#include <cstring>
#include <memory>
#include <string>

#include "cvn/test/sandbox_server.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnapi.h"
#include "cvn/sheet/layer_fixture.hpp"
#include "table_answer.hpp"
#include "table_fixture.hpp"
#include "table_request.hpp"

namespace cvn::sheet::test {
namespace {

using cvn::test::to_hex;

// Drives a table request through its full path: SetUp starts a server, logs in through the layer
// instance's API handle and selects a database, so a test begins with one instance, one context
// and one sheet connection. A request is built up inside the instance; exchange_table then sends
// it, drops the request buffer and hands back the answer in an AnswerBlock, whose bytes the test
// releases with CSLHFree. The context's pending state tells whether a transfer is still open. The
// Cell road and a stopped exchange leave it open, and the test has to close it itself.
constexpr const char* kPassword = "Pw-layer-grid-5";

// Page Actual, columns Qtr1 Qtr2, rows Boston Chicago; command 16.
const char* const kRetrieve =
    "52 4e 1a 00 04 00 00 00 00 00 00 00 00 00 03 00 00 00 04 00 00 00 00 01 00 00 00 00 01 00"  // header
    "03 00 04 00 10 00 00 00"                                                                    // command
    "05 00 04 00 00 00 05 00"                                                                    // options
    "09 00 02 00 01 00 08 00 07 00 06 41 63 74 75 61 6c"                                         // "Actual"
    "09 00 02 00 02 00 08 00 11 00 04 51 74 72 31 04 51 74 72 32 06 42 6f 73 74 6f 6e"  // Qtr1 Qtr2 Boston
    "09 00 02 00 02 00 08 00 08 00 07 43 68 69 63 61 67 6f 09 00 02 00 02 00";          // Chicago

class LoopbackTest : public LayerTest {
protected:
    void SetUp() override {
        cvn::testserver::ServerOptions opts;
        opts.passwords.passwords = {{"admin", kPassword}};
        // The server must be running before CvnLogin below, and it is held in a member because it
        // has to outlive the context that is logged in to it.
        server_ = std::make_unique<cvn::testserver::Server>(opts);
        ASSERT_TRUE(cvn::test::start_server_for(*server_, LayerEnvironment::sandbox()));
        n_ = start(adapter_);
        inst_ = testing::instance(n_);
        ASSERT_NE(inst_, nullptr);
        char host[32] = "127.0.0.1", user[32] = "admin";
        std::uint16_t pairs = 0;
        CvnAppDb* list = nullptr;
        ASSERT_EQ(CvnLogin(inst_->api_instance, host, user, kPassword, &pairs, &list, &ctx_), 0);
        // The database list comes back as a separate block, released through the same API instance
        // that did the login; the tests need just the context.
        if (list != nullptr) CvnFree(inst_->api_instance, list);
        std::uint16_t access = 0;
        ASSERT_EQ(CvnSetActive(ctx_, "Acme", "Plan", &access), 0);
        sheet_ = std::make_unique<CslSheetConnection>();
        std::strcpy(sheet_->sheet, "[Book1]Sheet1");
        sheet_->context = ctx_;
    }
    // Teardown runs in reverse of SetUp: the logout comes first, while the API instance and the
    // server still exist, and the server goes last. The null check covers a SetUp that stopped at
    // a failed assertion before the login, since TearDown runs in that case too.
    void TearDown() override {
        if (ctx_ != nullptr) (void)CvnLogout(ctx_);
        LayerTest::TearDown();
        server_.reset();
    }
    // The sheet as a user lays it out: page member, column and row members.
    void fill(Grid& g) {
        g.text(0, 1, "Actual");
        g.text(1, 1, "Qtr1");
        g.text(1, 2, "Qtr2");
        g.text(2, 0, "Boston");
        g.text(3, 0, "Chicago");
    }

    // A retrieval request of the grid's cells, built on the instance.
    void build_retrieve(const Grid& g) {
        // The order of the calls is the order of the records in the buffer, so moving one changes
        // the bytes compared with kRetrieve. begin_request comes first because it opens the
        // request and writes the header.
        ASSERT_EQ(begin_request(*inst_, g.range(), inst_->maxRows, inst_->maxColumns), 0);
        ASSERT_EQ(add_command(*inst_, CSL_CMD_RETRIEVE, 0), 0);
        ASSERT_EQ(add_options(*inst_, 0), 0);
        ASSERT_EQ(encode_cells(*inst_, g.range(), g.table()), 0);
    }

    std::unique_ptr<cvn::testserver::Server> server_;
    TestAdapter adapter_;
    std::uint16_t n_ = 0;
    CslInstance* inst_ = nullptr;
    CVN_HCTX ctx_ = nullptr;
    std::unique_ptr<CslSheetConnection> sheet_;
};

TEST_F(LoopbackTest, RetrieveRoundTripThroughTheGridEngine) {
    Grid g(4, 3);
    fill(g);
    // A failed ASSERT inside build_retrieve returns from the helper alone; this wrapper makes the
    // test stop as well instead of sending a half-built request.
    ASSERT_NO_FATAL_FAILURE(build_retrieve(g));
    // The span looks into the instance's own buffer, so it has to be compared before the exchange,
    // which frees that buffer. In the expected cells, 12 grid cells in row order become skip 1,
    // Actual, skip 2, a run of Qtr1, Qtr2 and Boston, skip 2, Chicago, skip 2. That run holds 17
    // bytes: 5 + 5 + 7, with a length byte before each name.
    const std::span<const std::uint8_t> sent = request_bytes(*inst_);
    EXPECT_EQ(to_hex(sent.data(), sent.size()), norm(kRetrieve));

    AnswerBlock answer;
    int sent_calls = 0;
    ASSERT_EQ(
        exchange_table(*inst_, *sheet_, AnswerRoad::Table, answer,
                       [&] {
                           // The lambda runs between the send and the reading of the answer, so it
                           // can observe the state in between: the request is already gone and the
                           // answer has not arrived.
                           ++sent_calls;
                           EXPECT_TRUE(request_bytes(*inst_).empty()) << "the buffer is freed by the send";
                           EXPECT_EQ(answer.bytes, nullptr) << "nothing is read before the caller's steps";
                           return Status();
                       }),
        0);
    EXPECT_EQ(sent_calls, 1);
    ASSERT_NE(answer.bytes, nullptr);
    EXPECT_EQ(answer.length, 171u) << "header, five dimensions and the cell runs";

    AnswerReader reader;
    CslRange range{};
    // The answer carries its own range, which is read here before the cells are decoded; it
    // matches the 4 by 3 grid that was sent.
    ASSERT_EQ(start_answer(answer.bytes, answer.length, inst_->maxRows, inst_->maxColumns, reader, range), 0);
    EXPECT_EQ(range.rows, 4);
    EXPECT_EQ(range.columns, 3);
    CslCellTable table = nullptr;
    ASSERT_EQ(decode_answer(*inst_, *sheet_, reader, range, &table, 0, 0), 0);
    EXPECT_EQ(val(table[0][0].type), CSL_CELL_EMPTY_STRING);
    EXPECT_EQ(counted_text(table[0][1]), "Actual");
    EXPECT_EQ(counted_text(table[1][2]), "Qtr2");
    EXPECT_EQ(counted_text(table[3][0]), "Chicago");
    for (int r = 2; r < 4; ++r)
        for (int c = 1; c < 3; ++c) EXPECT_EQ(val(table[r][c].type), CSL_CELL_NUMBER) << r << "," << c;
    // Copying the eight bytes gives the exact bit pattern of the double, so the comparison needs
    // no tolerance and no decimal rounding enters.
    double boston_qtr1 = 0;
    std::memcpy(&boston_qtr1, cvn::test::hex("00 00 00 00 c0 4f dc c0").data(), 8);
    EXPECT_EQ(val(table[2][1].value.number), boston_qtr1);
    EXPECT_EQ(val(sheet_->dimension_count), 0) << "the sheet uses no styles";

    // Two ranges go to write_answer: the one that was asked for and the one the answer reported.
    // They agree in size here, so the answer fits whole.
    const CslRange requested = g.range();
    EXPECT_EQ(write_answer(*inst_, sheet_->sheet, *sheet_, requested, range, table, 0, 0, nullptr,
                           AnswerFit::Whole),
              0);
    const Sheet& s = adapter_.sheets["[Book1]Sheet1"];
    ASSERT_NE(s.at(2, 0), nullptr);
    EXPECT_EQ(s.at(2, 0)->text, "Boston");
    EXPECT_EQ(CSLHFree(answer.bytes), 0);
}

TEST_F(LoopbackTest, CellRoadKeepsTheTransferOpen) {
    Grid g(4, 3);
    fill(g);
    // Two rounds run without closing the transfer in between, which shows that a further cell
    // request is accepted while the context is still pending. The request is rebuilt in each round
    // because the exchange frees it.
    for (int round = 0; round < 2; ++round) {
        ASSERT_NO_FATAL_FAILURE(build_retrieve(g));
        AnswerBlock answer;
        ASSERT_EQ(exchange_table(*inst_, *sheet_, AnswerRoad::Cell, answer), 0) << round;
        EXPECT_TRUE(request_bytes(*inst_).empty());
        EXPECT_EQ(answer.length, 171u);
        EXPECT_EQ(CSLHFree(answer.bytes), 0);
        EXPECT_EQ(val(ctx_->pending), CVN_PENDING_TABLE) << "a second cell request may follow";
    }
    // The Cell road does not close the transfer itself, so one call after the last round ends it.
    EXPECT_EQ(cVNCellEnd(ctx_), 0);
}

TEST_F(LoopbackTest, RefusedRequestFreesTheBufferAndLeavesTheContextUsable) {
    Grid g(4, 3);
    fill(g);
    ASSERT_EQ(begin_request(*inst_, g.range(), inst_->maxRows, inst_->maxColumns), 0);
    // add_command takes the number without checking it, so the refusal comes out of the exchange
    // and not out of the building.
    ASSERT_EQ(add_command(*inst_, 99, 0), 0);  // no such command
    ASSERT_EQ(encode_cells(*inst_, g.range(), g.table()), 0);
    AnswerBlock refused;
    bool sent = false;
    EXPECT_EQ(exchange_table(*inst_, *sheet_, AnswerRoad::Table, refused,
                             [&] {
                                 sent = true;
                                 return Status();
                             }),
              1051003);
    EXPECT_FALSE(sent) << "the caller's steps run only once the request is out";
    EXPECT_EQ(refused.bytes, nullptr);
    EXPECT_TRUE(request_bytes(*inst_).empty());

    // The same instance and context now carry a normal retrieve, with no reset in between; its 171
    // bytes match those of an exchange that had no refusal before it.
    ASSERT_NO_FATAL_FAILURE(build_retrieve(g));
    AnswerBlock answer;
    ASSERT_EQ(exchange_table(*inst_, *sheet_, AnswerRoad::Table, answer), 0);
    EXPECT_EQ(answer.length, 171u);
    EXPECT_EQ(CSLHFree(answer.bytes), 0);
}

TEST_F(LoopbackTest, ExchangeWithoutARequestSendsNothing) {
    AnswerBlock answer;
    bool sent = false;
    // No begin_request came before, so the exchange stops with CSL_BAD_ITEM ahead of the send: the
    // lambda does not run and the context stays idle.
    EXPECT_EQ(exchange_table(*inst_, *sheet_, AnswerRoad::Table, answer,
                             [&] {
                                 sent = true;
                                 return Status();
                             }),
              CSL_BAD_ITEM);
    EXPECT_FALSE(sent);
    EXPECT_EQ(answer.bytes, nullptr);
    EXPECT_EQ(val(ctx_->pending), CVN_PENDING_IDLE);
}

// The caller's steps between the send and the answer can stop the exchange:
// their status comes back, the answer stays unread on the open transfer
// and the caller ends it.
TEST_F(LoopbackTest, AFailedStepAfterTheSendLeavesTheAnswerUnread) {
    Grid g(4, 3);
    fill(g);
    ASSERT_NO_FATAL_FAILURE(build_retrieve(g));
    AnswerBlock answer;
    EXPECT_EQ(
        exchange_table(*inst_, *sheet_, AnswerRoad::Table, answer, [] { return Status(CSL_USER_BREAK); }),
        CSL_USER_BREAK);
    EXPECT_EQ(answer.bytes, nullptr);
    EXPECT_TRUE(request_bytes(*inst_).empty());
    EXPECT_NE(val(ctx_->pending), CVN_PENDING_IDLE) << "the answer waits on the transfer";
    // The caller has to give up the unread answer explicitly; the abort brings the context back to
    // idle, so that the logout in TearDown does not meet an open transfer.
    EXPECT_EQ(cVNAbort(ctx_), 0);
    EXPECT_EQ(val(ctx_->pending), CVN_PENDING_IDLE);
}

}  // namespace
}  // namespace cvn::sheet::test
