// Messages that come from the test server on loopback: a connection the
// server drops mid-call disconnects every sheet of the instance before the
// box shows (no logout; the records freed when the operation ends), the
// server's word that it lost the login (1013095) only when every sheet is
// that one login, a broken connection during a disconnect (3001), and the
// unknown-members question of a table answer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "connection.hpp"
#include "cvn/test/sandbox_server.hpp"
#include "cvn/testserver/server.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/driver.hpp"
#include "cvnapi.h"
#include "cvn/sheet/layer_fixture.hpp"
#include "messages.hpp"
#include "sheets.hpp"
#include "table_answer.hpp"
#include "table_fixture.hpp"
#include "table_request.hpp"

namespace cvn::sheet::test {
namespace {

namespace ui = cvn::winui;

constexpr const char* kPassword = "Pw-layer-msg-6";
constexpr const char* kViewerPassword = "Pw-layer-msgv-6";
constexpr std::uint32_t kLoginGone = 1013095;

// What a box saw of the instance when it showed.
struct Shown {
    std::string text, caption;
    bool sheets_left;
    std::size_t detached;
};

class ServerMessagesTest : public LayerTest {
protected:
    void SetUp() override {
        cvn::testserver::ServerOptions opts;
        opts.request_log = cvn::testserver::kTestRequestLog;
        opts.passwords.passwords = {{"admin", kPassword}, {"viewer", kViewerPassword}};
        server_ = std::make_unique<cvn::testserver::Server>(opts);
        ASSERT_TRUE(cvn::test::start_server_for(*server_, LayerEnvironment::sandbox()));
        saved_ = *testing::global_options();
        testing::global_options()->message_level = 2;
        testing::global_options()->message_threshold = 3;
        testing::global_options()->route_messages = 0;
        adapter_.with_display_message = false;
        n_ = start(adapter_);
        inst_ = testing::instance(n_);
        ASSERT_NE(inst_, nullptr);
        (void)testing::set_message_box_seam([this](const testing::BoxRequest& b) {
            shown.push_back({std::string(b.text), std::string(b.caption), inst_->first_sheet != nullptr,
                             detached_count(inst_)});
            return testing::system_message_box(b);
        });
    }
    void TearDown() override {
        (void)testing::set_message_box_seam({});
        *testing::global_options() = saved_;
        LayerTest::TearDown();
        server_.reset();
    }
    CslSheetConnection* connect(const char* sheet, const char* user = "admin", const char* pw = kPassword) {
        EXPECT_EQ(cslConnect(n_, sheet, user, pw, "127.0.0.1", "Acme", "Plan", CSL_OP_QUIET), 0) << sheet;
        return find_sheet(*inst_, sheet);
    }
    std::unique_ptr<cvn::testserver::Server> server_;
    TestAdapter adapter_;
    std::uint16_t n_ = 0;
    CslInstance* inst_ = nullptr;
    CslGlobalOptions saved_{};
    std::vector<Shown> shown;
};

// The server drops the connection in the middle of a call of an
// operation: every sheet of the instance is disconnected before the box
// shows, no logout goes out, and the records the operation may still read
// stay until it ends (then ASan sees them freed, not leaked).
TEST_F(ServerMessagesTest, DroppedConnectionDisconnectsEverySheetBeforeTheBox) {
    CslSheetConnection* s1 = connect("S1");
    CslSheetConnection* s2 = connect("S2");
    ASSERT_NE(s1, nullptr);
    ASSERT_NE(s2, nullptr);
    ASSERT_NE(create_sheet(*inst_, "Unconnected"), nullptr);
    const long blocks = testing::live_blocks();
    cvn::testserver::Fault drop;
    drop.request_code = 11504;
    drop.drop_after_bytes = 0;
    server_->add_fault(drop);
    {
        OperationScope operation;
        ui::Driver d;
        EXPECT_NE(CvnSetAlias(s2->context, "Default"), 0);
        ASSERT_FALSE(shown.empty());
        EXPECT_FALSE(shown[0].sheets_left) << shown[0].text;
        EXPECT_EQ(shown[0].detached, 3u);
        EXPECT_EQ(shown[0].caption, "Chyba Corvane");
        // The operation still reads its record: unlinked, no context.
        EXPECT_EQ(val(s2->context), nullptr);
        EXPECT_EQ(val(s2->connected), 0);
        EXPECT_EQ(val(s1->database_record), nullptr);
        EXPECT_EQ(val(inst_->first_sheet), nullptr);
        EXPECT_EQ(val(inst_->last_sheet), nullptr);
        EXPECT_EQ(val(inst_->databases), nullptr);
    }
    EXPECT_EQ(detached_count(nullptr), 0u);
    EXPECT_LT(testing::live_blocks(), blocks);
    EXPECT_EQ(server_->requests(10001).size(), 0u);
    // The sheets connect again as new.
    EXPECT_NE(connect("S1"), nullptr);
}

// A dropped connection whose message is not shown still disconnects every
// sheet of the instance: with ErrorLevel 4 (threshold 9) no box comes, and
// an adapter's displayMessage that takes the message shows it itself; in
// both the sheets let their dead contexts go and connect again as new.
TEST_F(ServerMessagesTest, DroppedConnectionDisconnectsAlsoWhenTheMessageIsNotShown) {
    struct Row {
        const char* name;
        bool adapter_shows;
    };
    const Row rows[] = {{"ErrorLevel 4", false}, {"adapter takes the message", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        shown.clear();
        *testing::global_options() = saved_;
        testing::global_options()->message_level = row.adapter_shows ? 2 : 4;
        testing::global_options()->message_threshold = row.adapter_shows ? 3 : 9;
        testing::global_options()->route_messages = 0;
        // The adapter of the row: one that shows messages itself, or the
        // fixture's, which has no displayMessage.
        std::unique_ptr<TestAdapter> own;
        std::uint16_t n = n_;
        if (row.adapter_shows) {
            own = std::make_unique<TestAdapter>();
            n = start(*own);
        }
        CslInstance* inst = testing::instance(n);
        ASSERT_NE(inst, nullptr);
        ASSERT_EQ(cslConnect(n, "S1", "admin", kPassword, "127.0.0.1", "Acme", "Plan", CSL_OP_QUIET), 0);
        ASSERT_EQ(cslConnect(n, "S2", "admin", kPassword, "127.0.0.1", "Acme", "Plan", CSL_OP_QUIET), 0);
        CslSheetConnection* s2 = find_sheet(*inst, "S2");
        ASSERT_NE(s2, nullptr);
        cvn::testserver::Fault drop;
        drop.request_code = 11504;
        drop.drop_after_bytes = 0;
        server_->add_fault(drop);
        const std::size_t logouts = server_->requests(10001).size();
        {
            OperationScope operation;
            ui::Driver d;
            EXPECT_NE(CvnSetAlias(s2->context, "Default"), 0);
            EXPECT_EQ(server_->requests(10001).size(), logouts) << "no logout to a lost server";
            EXPECT_EQ(val(inst->first_sheet), nullptr);
            EXPECT_EQ(val(inst->last_sheet), nullptr);
            EXPECT_EQ(val(s2->context), nullptr);
        }
        EXPECT_TRUE(shown.empty());
        if (own) EXPECT_FALSE(own->messages.empty());
        EXPECT_EQ(detached_count(nullptr), 0u);
        // A later operation finds the sheet unconnected, not a dead context.
        CVN_HCTX ctx = nullptr;
        EXPECT_EQ(cslGetHctxFromSheet(n, "S2", &ctx), CSL_NOT_CONNECTED);
        EXPECT_EQ(cslConnect(n, "S2", "admin", kPassword, "127.0.0.1", "Acme", "Plan", CSL_OP_QUIET), 0);
        EXPECT_EQ(cslDisconnect(n, "S2", CSL_OP_QUIET), 0);
        if (own) {
            EXPECT_EQ(cslTerminate(n), 0);
            forget(n);
        }
    }
}

// 1013095 says the server lost a login: with sheets of two users nothing is
// disconnected; with one login every sheet is.
TEST_F(ServerMessagesTest, LostLoginDisconnectsOnlyWhenEverySheetIsThatLogin) {
    struct Case {
        const char* second_user;
        const char* second_password;
        bool disconnected;
    };
    const Case cases[] = {{"viewer", kViewerPassword, false}, {"ADMIN", kPassword, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second_user);
        shown.clear();
        CslSheetConnection* s1 = connect("S1");
        CslSheetConnection* s2 = connect("S2", c.second_user, c.second_password);
        ASSERT_NE(s1, nullptr);
        ASSERT_NE(s2, nullptr);
        cvn::testserver::Fault gone;
        gone.request_code = 11504;
        gone.message = cvn::testserver::ScriptedMessage{kLoginGone, 4, {}, {}, 0};
        server_->add_fault(gone);
        {
            OperationScope operation;
            ui::Driver d;
            EXPECT_EQ(CvnSetAlias(s1->context, "Default"), static_cast<std::int32_t>(kLoginGone));
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].sheets_left, !c.disconnected);
        EXPECT_EQ(inst_->first_sheet == nullptr, c.disconnected);
        EXPECT_EQ(detached_count(nullptr), 0u);
        if (!c.disconnected) {
            EXPECT_EQ(cslDisconnect(n_, "S1", CSL_OP_QUIET), 0);
            EXPECT_EQ(cslDisconnect(n_, "S2", CSL_OP_QUIET), 0);
        }
    }
    EXPECT_EQ(server_->requests(10001).size(), 2u) << "only the two quiet disconnects log out";
}

// The connection breaks while a disconnect logs out: the broken-connection
// step meets the running disconnect (3001) and stops; the other sheet keeps
// its connection, the disconnected one is gone.
TEST_F(ServerMessagesTest, BrokenConnectionDuringADisconnectStopsAt3001) {
    (void)connect("S1");
    CslSheetConnection* s2 = connect("S2");
    cvn::testserver::Fault drop;
    drop.request_code = 10001;
    drop.drop_after_bytes = 0;
    server_->add_fault(drop);
    // While the box shows, the first disconnect is still running: a second
    // one is refused at once.
    std::vector<std::int32_t> inner;
    (void)testing::set_message_box_seam([&](const testing::BoxRequest& b) {
        shown.push_back({std::string(b.text), std::string(b.caption), inst_->first_sheet != nullptr, 0});
        inner.push_back(disconnect_sheet(*inst_, *s2, false, false).code());
        return testing::system_message_box(b);
    });
    {
        ui::Driver d;
        EXPECT_EQ(cslDisconnect(n_, "S1", CSL_OP_MACRO), 0);
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown[0].sheets_left);
    EXPECT_EQ(inner, std::vector<std::int32_t>(shown.size(), CSL_DISCONNECT_BUSY));
    EXPECT_EQ(find_sheet(*inst_, "S1"), nullptr);
    EXPECT_EQ(find_sheet(*inst_, "S2"), s2);
    EXPECT_NE(val(s2->context), nullptr);
    EXPECT_EQ(val(inst_->first_sheet), s2);
    EXPECT_EQ(detached_count(nullptr), 0u);
}

// A table answer with two unknown members: one question; No keeps the
// second away; the next operation (re-armed) asks again.
TEST_F(ServerMessagesTest, UnknownMembersOfATableAnswerAskOncePerOperation) {
    testing::global_options()->display_unknowns = 1;
    testing::global_options()->unknown_answer = 1;
    CslSheetConnection* s = connect("[Book1]Sheet1");
    ASSERT_NE(s, nullptr);
    Grid g(4, 3);
    g.text(0, 1, "Actual");
    g.text(1, 1, "Qtr1");
    g.text(1, 2, "Qtr2");
    g.text(2, 0, "Bostn");
    g.text(3, 0, "Chicagoo");
    const auto retrieve = [&] {
        ASSERT_EQ(begin_request(*inst_, g.range(), inst_->maxRows, inst_->maxColumns), 0);
        ASSERT_EQ(add_command(*inst_, CSL_CMD_RETRIEVE, 0), 0);
        ASSERT_EQ(add_options(*inst_, 0), 0);
        ASSERT_EQ(encode_cells(*inst_, g.range(), g.table()), 0);
        AnswerBlock answer;
        ASSERT_EQ(exchange_table(*inst_, *s, AnswerRoad::Table, answer), 0);
        EXPECT_EQ(CSLHFree(answer.bytes), 0);
        rearm_unknown_members();  // the operation ends
    };
    {
        ui::Driver d;
        d.answer_message_box(ui::IDNO, "Tato položka");
        retrieve();
        EXPECT_TRUE(d.unused().empty());
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find("Bostn"), std::string::npos) << shown[0].text;
    EXPECT_EQ(shown[0].text.find("Chicagoo"), std::string::npos);
    {
        ui::Driver d;
        d.answer_message_box(ui::IDYES, "Bostn").answer_message_box(ui::IDYES, "Chicagoo");
        retrieve();
        EXPECT_TRUE(d.unused().empty());
    }
    EXPECT_EQ(shown.size(), 3u);
}

}  // namespace
}  // namespace cvn::sheet::test
