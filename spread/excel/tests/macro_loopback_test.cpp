// The macro functions and CvnCell end to end: the host stand-in loads the
// add-in, which drives the real spreadsheet layer and client API against
// the test server on loopback (started and stopped here, its port in the
// sandbox's corvane.cfg).
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "cvn/excel/host.hpp"
#include "cvn/test/sandbox_server.hpp"
#include "cvn/test/support.hpp"
#include "cvn/testserver/server.hpp"
#include "cvn/w32/clock.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"

namespace cvn::excel {
namespace {

constexpr const char* kPassword = "Pw-xl-macro-8";
constexpr std::uint16_t kCellTable = 10106;

class MacroLoopbackTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        cvn::testserver::ServerOptions opts;
        opts.request_log = cvn::testserver::kTestRequestLog;
        opts.passwords.passwords = {{"admin", kPassword}};
        server_ = std::make_unique<cvn::testserver::Server>(opts);
        ASSERT_TRUE(cvn::test::start_server_for(*server_, sandbox_));
        host_ = std::make_unique<Host>();
        host_->set_version(GetParam());
        ASSERT_EQ(host_->load_addin(CVNEXCEL_FILE), 1) << ::testing::PrintToString(cvn::winui::ui_log());
        host_->clear_errors();
        // The member names the formulas read.
        host().type("A1", "Jan");
        host().type("B1", "Revenue");
        host().type("C1", "Boston");
        host().type("D1", "Tools");
        host().type("C2", "Miami");
        host().type("C3", "Atlanta");
    }
    void TearDown() override {
        if (host_ != nullptr) {
            EXPECT_EQ(host_->close_addin(CVNEXCEL_FILE), 1);
            EXPECT_EQ(host_->outstanding_results(), 0u);
            host_.reset();
        }
        if (server_ != nullptr) server_->stop();
    }
    Host& host() { return *host_; }

    CallResult connect() {
        return host().call("CvnConnect", {Arg::missing(), Arg::of(Value::str("admin")),
                                          Arg::of(Value::str(kPassword)), Arg::of(Value::str("127.0.0.1")),
                                          Arg::of(Value::str("Acme")), Arg::of(Value::str("Plan"))});
    }
    // The connections the cell table requests came on.
    std::set<std::uint64_t> cell_connections() const {
        std::set<std::uint64_t> out;
        for (const auto& r : server_->requests(kCellTable)) out.insert(r.connection);
        return out;
    }

    cvn::test::Sandbox sandbox_;
    cvn::test::ScopedEnv layer_file_{"CVN_SHEET_LIBRARY", std::string(CVNSHEET_FILE)};
    cvn::test::ScopedEnv messages_{"PEVRAMSGPATH", std::string(CVN_MDB_FILE)};
    cvn::w32::ManualClock clock_;
    cvn::winui::Driver driver_;
    std::unique_ptr<cvn::testserver::Server> server_;
    std::unique_ptr<Host> host_;
};

TEST_P(MacroLoopbackTest, CellFormulasShowTheDatabaseValues) {
    // Not connected yet: the layer answers -4 and the cell shows #N/A.
    host().type("F1", "=CvnCell(A1,B1,C1,D1,\"Actual\")");
    EXPECT_EQ(host().value("F1"), Value::err(XLE_NA));
    ASSERT_EQ(connect().value, Value::number(0));
    host().type("F2", "=CvnCell(A1,B1,C2,D1,\"Actual\")");
    host().type("F3", "=CvnCell(A1,B1,C3,D1,\"Actual\")");
    host().recalc();
    EXPECT_EQ(host().value("F1"), Value::number(120));
    EXPECT_EQ(host().value("F2"), Value::str("#Missing"));
    EXPECT_EQ(host().value("F3"), Value::number(0));
    // A server message instead of each answer: its number, #VALUE!.
    cvn::testserver::Fault fault;
    fault.request_code = kCellTable;
    fault.times = -1;
    fault.message = cvn::testserver::ScriptedMessage{1051032, 4, "", "", 0};
    server_->add_fault(fault);
    host().recalc();
    EXPECT_EQ(host().value("F1"), Value::err(XLE_VALUE));
    EXPECT_EQ(host().value("F3"), Value::err(XLE_VALUE));
    server_->clear_faults();
    host().recalc();
    EXPECT_EQ(host().value("F1"), Value::number(120));
    EXPECT_TRUE(host().errors().empty()) << ::testing::PrintToString(host().errors());
}

TEST_P(MacroLoopbackTest, FastCellKeepsOneConnectionUntilTheLayersTimer) {
    ASSERT_EQ(connect().value, Value::number(0));
    host().set_calculation(3);  // manual: both formulas go in one recalculation
    host().type("F1", "=CvnCell(A1,B1,C1,D1,\"Actual\")");
    host().type("F2", "=CvnCell(A1,B1,C3,D1,\"Actual\")");
    server_->clear_request_log();
    host().recalc();
    EXPECT_EQ(host().value("F1"), Value::number(120));
    EXPECT_EQ(host().value("F2"), Value::number(0));
    ASSERT_EQ(server_->requests(kCellTable).size(), 2u);
    const std::set<std::uint64_t> first = cell_connections();
    EXPECT_EQ(first.size(), 1u);
    // The layer's timer finds the session idle and ends it: the next
    // recalculation connects afresh.
    for (int i = 0; i < 4; ++i) {
        clock_.advance(1000);
        (void)cvn::winui::pump_messages();
    }
    server_->clear_request_log();
    host().recalc();
    EXPECT_EQ(host().value("F1"), Value::number(120));
    const std::set<std::uint64_t> second = cell_connections();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(*second.begin(), *first.begin());
}

// A macro run: connect, then retrieve a laid-out range into the sheet.
TEST_P(MacroLoopbackTest, ConnectThenRetrieveFillsTheRange) {
    host().type("B5", "Actual");
    host().type("B6", "Jan");
    host().type("C6", "Feb");
    host().type("A7", "Boston");
    host().type("A8", "Miami");
    ASSERT_EQ(connect().value, Value::number(0));
    const CallResult r = host().call("CvnRetrieve", {Arg::missing(), Arg::ref("", {{4, 7, 0, 2}})});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, Value::number(0));
    // The grid the server answered went into the cells, the same values a
    // CvnCell formula shows for them.
    EXPECT_EQ(host().value("A7"), Value::str("Boston"));
    EXPECT_EQ(host().value("B8").kind, Value::Kind::Text) << host().dump();  // Miami is missing
    EXPECT_EQ(host().value("B7").kind, Value::Kind::Number) << host().dump();
    host().type("F7", "=CvnCell(B6,A7,B5)");
    EXPECT_EQ(host().value("F7"), host().value("B7"));
    EXPECT_TRUE(host().errors().empty()) << ::testing::PrintToString(host().errors());
}

// The CvnConnect macro with an application or database name longer than
// the 8 bytes a connection keeps: refused whole in the client API's words,
// no login sent, the sheet left unconnected, though the server holds the
// database the cut names would name. Names of 8 bytes connect.
TEST_P(MacroLoopbackTest, ConnectRefusesAnApplicationOrDatabaseNameTooLongWhole) {
    {
        auto m = server_->model();
        ASSERT_TRUE(m->copy_application("Acme", "Acme1234"));
        ASSERT_TRUE(m->rename_database("Acme1234", "Plan", "Plan1234"));
    }
    const struct {
        const char *application, *database, *quoted;
    } kNames[] = {
        {"Acme1234X", "Plan1234", "Acme1234X"},
        {"Acme1234", "Plan1234X", "Plan1234X"},
        {"Acme1234", "Plan1234", nullptr},
    };
    for (const auto& c : kNames) {
        SCOPED_TRACE(std::string(c.application) + "/" + c.database);
        const std::size_t logins = server_->requests(10004).size();
        cvn::winui::Driver d;
        d.answer_message_box(cvn::winui::IDOK, "longer than its limit");
        const CallResult r =
            host().call("CvnConnect", {Arg::missing(), Arg::of(Value::str("admin")),
                                       Arg::of(Value::str(kPassword)), Arg::of(Value::str("127.0.0.1")),
                                       Arg::of(Value::str(c.application)), Arg::of(Value::str(c.database))});
        if (c.quoted != nullptr) {
            EXPECT_EQ(r.value, Value::number(1030009));
            EXPECT_EQ(server_->requests(10004).size(), logins) << "no login was sent";
            ASSERT_EQ(d.message_boxes().size(), 1u);
            EXPECT_EQ(
                d.message_boxes()[0].text.rfind(std::string("Name [") + c.quoted + "] is longer than", 0), 0u)
                << d.message_boxes()[0].text;
            EXPECT_EQ(host().call("CvnDisconnect", {Arg::missing()}).value, Value::number(-4))
                << "the sheet is not connected";
            continue;
        }
        EXPECT_EQ(r.value, Value::number(0));
        EXPECT_EQ(host().call("CvnDisconnect", {Arg::missing()}).value, Value::number(0));
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, MacroLoopbackTest, ::testing::Values("5.0", "8.0"));

}  // namespace
}  // namespace cvn::excel
