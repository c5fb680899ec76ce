// Connecting sheets against the test server on loopback: the direct login
// with every parameter, the stored parameters a NULL keeps, quiet calls that
// never open the dialog, the password that reaches every instance's sheets,
// and the handles and parameters behind a connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cvn/test/app_db_names.hpp"
#include "cvn/test/sandbox_server.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnapi.h"
#include "cvnapi_autologin.h"
#include "cvnapi_stream.h"
#include "cvn/sheet/layer_fixture.hpp"
#include "mbtext32.h"
#include "connection.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/driver.hpp"
#include "sheets.hpp"

namespace cvn::sheet::test {
namespace {

constexpr const char* kPassword = "Pw-layer-conn-3";

class ConnectionTest : public LayerTest {
protected:
    void SetUp() override {
        cvn::testserver::ServerOptions opts;
        opts.request_log = cvn::testserver::kTestRequestLog;
        opts.passwords.passwords = {{"admin", kPassword}, {"viewer", "Pw-layer-view-3"}};
        server_ = std::make_unique<cvn::testserver::Server>(opts);
        // Read by the client API instance each cslInit starts.
        ASSERT_TRUE(cvn::test::start_server_for(*server_, LayerEnvironment::sandbox()));
    }
    void TearDown() override {
        LayerTest::TearDown();
        server_.reset();
    }
    CslSheetConnection* record(std::uint16_t n, const char* sheet) {
        CslInstance* inst = nullptr;
        CslSheetConnection* rec = nullptr;
        (void)cslGetInfo(n, sheet, &inst, &rec);
        return rec;
    }
    std::unique_ptr<cvn::testserver::Server> server_;
};

TEST_F(ConnectionTest, AllParametersLogInDirectly) {
    TestAdapter a(CSL_MODE_NO_UI);
    const std::uint16_t n = start(a);
    server_->model()->client_settings = 0x5A5Au;
    CslSheetConnection* made = record(n, "[Book1]Sheet1");  // the prologue makes the record
    ASSERT_NE(made, nullptr);
    std::strcpy(made->options.alias_table, "Default");
    ASSERT_EQ(cslConnect(n, "[Book1]Sheet1", "admin", kPassword, "127.0.0.1", "Acme", "Plan", 0), 0);
    for (std::uint16_t code : {10004, 10060}) EXPECT_EQ(server_->requests(code).size(), 1u) << code;
    EXPECT_EQ(server_->requests(11504).size(), 1u);  // the sheet's alias table

    CslSheetConnection* rec = record(n, "[Book1]Sheet1");
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(val(rec->connected), 1);
    EXPECT_EQ(val(rec->client_settings), 0x5A5Au);
    EXPECT_NE(val(rec->database_record), nullptr);

    char user[31] = "x", password[101] = "x", server[31] = "x", app[9] = "x", db[9] = "x";
    ASSERT_EQ(cslGetConnectInfo(n, "[Book1]Sheet1", user, password, server, app, db), 0);
    EXPECT_STREQ(user, "Admin");  // the direct path title-cases server and user
    EXPECT_STREQ(password, kPassword);
    EXPECT_STREQ(server, "127.0.0.1");
    EXPECT_STREQ(app, "Acme");
    EXPECT_STREQ(db, "Plan");
    EXPECT_EQ(cslGetConnectInfo(n, "[Book1]Sheet1", nullptr, nullptr, nullptr, nullptr, nullptr), 0);

    CVN_HCTX ctx = nullptr;
    EXPECT_EQ(cslGetHctxFromSheet(n, "[Book1]Sheet1", &ctx), 0);
    EXPECT_EQ(ctx, val(rec->context));
    EXPECT_NE(ctx, nullptr);
    CVN_HINSTANCE api = nullptr;
    EXPECT_EQ(cslGetInstFromSS(n, &api), 0);
    EXPECT_EQ(api, val(testing::instance(n)->api_instance));
    EXPECT_EQ(cslGetInstFromSS(0x7777, &api), 0);
    EXPECT_EQ(api, nullptr);

    // An unconnected sheet: nothing to tell, -4 for its context.
    char untouched[31] = "keep";
    EXPECT_EQ(cslGetConnectInfo(n, "[Book1]Sheet2", untouched, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(untouched, "keep");
    ctx = reinterpret_cast<CVN_HCTX>(&untouched);
    EXPECT_EQ(cslGetHctxFromSheet(n, "[Book1]Sheet2", &ctx), CSL_NOT_CONNECTED);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(cslConnect(0x7777, "S", "admin", kPassword, "127.0.0.1", "Acme", "Plan", 0),
              CSL_UNKNOWN_INSTANCE);
}

// NULL server and user keep the stored ones; a quiet call without a
// password never opens the dialog and answers the client API's 1030400.
TEST_F(ConnectionTest, NullKeepsStoredNamesAndQuietCallsNeverAsk) {
    TestAdapter a(CSL_MODE_NO_UI);
    const std::uint16_t n = start(a);
    ASSERT_EQ(cslConnect(n, "S1", "admin", kPassword, "127.0.0.1", "Acme", "Plan", 0), 0);
    ASSERT_EQ(cslConnect(n, "S1", nullptr, kPassword, nullptr, "Acme", "Plan", 0), 0);
    EXPECT_STREQ(record(n, "S1")->server, "127.0.0.1");
    EXPECT_STREQ(record(n, "S1")->user, "Admin");

    EXPECT_EQ(cslConnect(n, "S2", "admin", nullptr, "127.0.0.1", "Acme", "Plan", CSL_OP_QUIET),
              CVNAPI_LOGIN_INCOMPLETE);
    EXPECT_EQ(val(record(n, "S2")->context), nullptr);
    EXPECT_EQ(cslConnect(n, "S3", "admin", "wrong", "127.0.0.1", "Acme", "Plan", CSL_OP_QUIET),
              cvn::testserver::kMsgWrongPassword);
}

// A login's password reaches the sheets of every instance that log in to
// the same server as the same user (names compared without case).
TEST_F(ConnectionTest, PasswordReachesTheSheetsOfEveryInstance) {
    TestAdapter first(CSL_MODE_NO_UI);
    TestAdapter second(CSL_MODE_NO_UI);
    const std::uint16_t n1 = start(first);
    const std::uint16_t n2 = start(second);
    EXPECT_NE(cslConnect(n1, "Old", "ADMIN", "stale", "127.0.0.1", "Acme", "Plan", CSL_OP_QUIET), 0);
    EXPECT_NE(cslConnect(n1, "Other", "viewer", "stale", "127.0.0.1", "Acme", "Plan", CSL_OP_QUIET), 0);
    ASSERT_EQ(cslConnect(n2, "New", "admin", kPassword, "127.0.0.1", "Acme", "Plan", 0), 0);
    EXPECT_STREQ(record(n1, "Old")->password, kPassword);
    EXPECT_STREQ(record(n1, "Other")->password, "stale");
}

// A server name over its 30 bytes is refused whole with the client API's
// message by each way the layer takes one: the direct connect, the connect
// whose login dialog would follow, and the password change. Nothing is
// stored, resolved or sent; a name that fits once its end blanks are gone
// connects as before.
TEST_F(ConnectionTest, AServerNameTooLongIsRefusedWhole) {
    namespace ui = cvn::winui;
    const std::string kTooLong[] = {"127.0.0.1" + std::string(21, ' ') + "db-02.lan",  // 39 bytes
                                    "db-server-01.analytics.example.com",
                                    "  db-server-01.eu-west.analytics.example  "};
    for (const bool no_ui : {true, false}) {
        // One adapter at a time: the test adapter in force takes the
        // callbacks.
        TestAdapter a(no_ui ? CSL_MODE_NO_UI : CSL_MODE_INTERACTIVE);
        const std::uint16_t n = start(a);
        CslSheetConnection* rec = record(n, "S");
        ASSERT_NE(rec, nullptr);
        std::strcpy(rec->server, "kept-server");
        std::strcpy(rec->user, "Kept");
        std::strcpy(rec->password, "kept-pw");
        std::strcpy(rec->application, "KeptApp");
        for (const std::string& name : kTooLong) {
            SCOPED_TRACE(name + (no_ui ? " (no UI)" : " (interactive)"));
            const std::string whole(name.substr(
                name.find_first_not_of(' '), name.find_last_not_of(' ') - name.find_first_not_of(' ') + 1));
            const std::string text =
                "Name [" + whole +
                "] is longer than its limit (8 bytes for an application or database name, 30 for a server, "
                "user or group name, 31 for a latest-period member, 50 for an alias table name, 80 for a "
                "member or dimension name, 120 for a file name)";
            struct Way {
                const char* what;
                std::function<std::int32_t()> call;
            };
            const Way ways[] = {
                {"connect",
                 [&] { return cslConnect(n, "S", "admin", kPassword, name.c_str(), "Acme", "Plan", 0); }},
                {"quiet connect",
                 [&] {
                     return cslConnect(n, "S", "admin", kPassword, name.c_str(), "Acme", "Plan",
                                       CSL_OP_QUIET);
                 }},
                {"connect without a password",
                 [&] { return cslConnect(n, "S", "admin", nullptr, name.c_str(), "Acme", "Plan", 0); }},
                {"password change",
                 [&] {
                     return cslLoginSetPassword(n, "S", name.c_str(), "admin", kPassword, "Nove-heslo-1");
                 }},
            };
            for (const Way& w : ways) {
                SCOPED_TRACE(w.what);
                a.messages.clear();
                ui::Driver d;
                d.answer_message_box(ui::IDOK, "longer than its limit");
                EXPECT_EQ(w.call(), CVNAPI_NAME_TOO_LONG);
                for (const std::string& step : d.log())
                    EXPECT_EQ(step.find("LOGIN_DLG"), std::string::npos) << "no login dialog";
                std::vector<std::string> seen;
                for (const auto& m : a.messages)
                    if (m.number == CVNAPI_NAME_TOO_LONG) seen.push_back(m.text);
                for (const auto& b : d.message_boxes()) seen.push_back(b.text);
                ASSERT_FALSE(seen.empty()) << "the refusal is shown";
                for (const std::string& t : seen) EXPECT_EQ(t, text);
                EXPECT_STREQ(rec->server, "kept-server");
                EXPECT_STREQ(rec->user, "Kept");
                EXPECT_STREQ(rec->password, "kept-pw");
                EXPECT_STREQ(rec->application, "KeptApp");
                EXPECT_EQ(val(rec->context), nullptr);
            }
        }
        EXPECT_TRUE(server_->request_log().empty()) << "nothing was sent";
        // The end blanks of a name are not counted: this one fits.
        const std::string padded = "127.0.0.1" + std::string(25, ' ');
        ASSERT_EQ(cslConnect(n, "S", "admin", kPassword, padded.c_str(), "Acme", "Plan", 0), 0);
        EXPECT_STREQ(rec->server, "127.0.0.1");
        EXPECT_STREQ(rec->password, kPassword);
        EXPECT_STREQ(rec->application, "Acme");
        EXPECT_EQ(server_->requests(10004).size(), 1u);
        EXPECT_EQ(cslTerminate(n), 0);
        forget(n);
        server_->clear_request_log();
    }
}

// An application or database name over the 8 bytes its field keeps is
// refused whole with the client API's words by each way the layer takes
// one (the direct connect, the quiet one, the connect whose login dialog
// would follow), in both adapter modes, though the server also holds the
// database the cut names would name; nothing is stored or sent and the
// sheet stays unconnected. Names of 8 bytes, one of two-byte letters,
// connect whole.
TEST_F(ConnectionTest, AnApplicationOrDatabaseNameTooLongIsRefusedWhole) {
    namespace ui = cvn::winui;
    {
        auto m = server_->model();
        ASSERT_TRUE(cvn::test::add_fitting_app_db_names(m));
    }
    const std::vector<cvn::test::AppDbName> kTooLong = cvn::test::too_long_app_db_names();
    const std::string kLimit =
        "] is longer than its limit (8 bytes for an application or database name, 30 for a server, user or "
        "group name, 31 for a latest-period member, 50 for an alias table name, 80 for a member or dimension "
        "name, 120 for a file name)";
    for (const bool no_ui : {true, false}) {
        TestAdapter a(no_ui ? CSL_MODE_NO_UI : CSL_MODE_INTERACTIVE);
        const std::uint16_t n = start(a);
        CslSheetConnection* rec = record(n, "S");
        ASSERT_NE(rec, nullptr);
        std::strcpy(rec->server, "kept-server");
        std::strcpy(rec->user, "Kept");
        std::strcpy(rec->application, "KeptApp");
        std::strcpy(rec->database, "KeptDb");
        for (const auto& c : kTooLong) {
            const char* app = c.application.c_str();
            const char* db = c.database.c_str();
            struct Way {
                const char* what;
                std::function<std::int32_t()> call;
            };
            const Way ways[] = {
                {"connect", [&] { return cslConnect(n, "S", "admin", kPassword, "127.0.0.1", app, db, 0); }},
                {"quiet connect",
                 [&] { return cslConnect(n, "S", "admin", kPassword, "127.0.0.1", app, db, CSL_OP_QUIET); }},
                {"connect without a password",
                 [&] { return cslConnect(n, "S", "admin", nullptr, "127.0.0.1", app, db, 0); }},
            };
            for (const Way& w : ways) {
                SCOPED_TRACE(c.application + "/" + c.database + " " + w.what +
                             (no_ui ? " (no UI)" : " (interactive)"));
                a.messages.clear();
                ui::Driver d;
                d.answer_message_box(ui::IDOK, "longer than its limit");
                EXPECT_EQ(w.call(), CVNAPI_NAME_TOO_LONG);
                for (const std::string& step : d.log())
                    EXPECT_EQ(step.find("LOGIN_DLG"), std::string::npos) << "no login dialog";
                std::vector<std::string> seen;
                for (const auto& m : a.messages)
                    if (m.number == CVNAPI_NAME_TOO_LONG) seen.push_back(m.text);
                for (const auto& b : d.message_boxes()) seen.push_back(b.text);
                ASSERT_FALSE(seen.empty()) << "the refusal is shown";
                for (const std::string& t : seen) EXPECT_EQ(t, "Name [" + c.quoted + kLimit);
                EXPECT_STREQ(rec->server, "kept-server");
                EXPECT_STREQ(rec->application, "KeptApp");
                EXPECT_STREQ(rec->database, "KeptDb");
                EXPECT_EQ(val(rec->context), nullptr);
                EXPECT_EQ(val(rec->connected), 0);
            }
        }
        EXPECT_TRUE(server_->request_log().empty()) << "nothing was sent";
        for (const cvn::test::AppDbName& fits : cvn::test::fitting_app_db_names()) {
            const std::string& app = fits.application;
            const std::string& db = fits.database;
            SCOPED_TRACE(app);
            const std::string sheet = "Fits " + app;
            ASSERT_EQ(
                cslConnect(n, sheet.c_str(), "admin", kPassword, "127.0.0.1", app.c_str(), db.c_str(), 0), 0);
            CslSheetConnection* made = record(n, sheet.c_str());
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(std::string(made->application), app);
            EXPECT_EQ(std::string(made->database), db);
            EXPECT_EQ(val(made->connected), 1);
            bool active = false;  // the server made that very database active
            {
                auto m = server_->model();
                for (const auto& [key, login] : m->logins())
                    active = active || (login.app == app && login.db == db);
            }
            EXPECT_TRUE(active);
        }
        EXPECT_EQ(cslTerminate(n), 0);
        forget(n);
        server_->clear_request_log();
    }
}

// A user name over its 30 bytes or a password over its 100 is refused
// whole with the client API's words by each way the layer takes one (the
// direct connect, the quiet one, the connect whose login dialog would
// follow, the password change), in both adapter modes; nothing is stored or
// sent. A user of 30 bytes of two-byte letters with a password of 100
// connects, and the record keeps both whole.
TEST_F(ConnectionTest, AUserNameOrPasswordTooLongIsRefusedWhole) {
    namespace ui = cvn::winui;
    const std::string czech30 = "Ščřžýáíéúůěňťďó";  // 15 x 2 bytes
    std::string password100;
    for (int i = 0; i < 50; ++i) password100 += "ř";
    {
        auto m = server_->model();
        cvn::testserver::User u;
        u.name = czech30;
        u.password = password100;
        u.access = 2;
        m->users.push_back(u);
    }
    const std::string kLimit =
        "] is longer than its limit (8 bytes for an application or database name, 30 for a server, user or "
        "group name, 31 for a latest-period member, 50 for an alias table name, 80 for a member or dimension "
        "name, 120 for a file name)";
    const std::string long_users[] = {std::string(31, 'u'), czech30 + "x"};
    const std::string long_password = password100 + "x";
    for (const bool no_ui : {true, false}) {
        TestAdapter a(no_ui ? CSL_MODE_NO_UI : CSL_MODE_INTERACTIVE);
        const std::uint16_t n = start(a);
        CslSheetConnection* rec = record(n, "S");
        ASSERT_NE(rec, nullptr);
        std::strcpy(rec->server, "kept-server");
        std::strcpy(rec->user, "Kept");
        std::strcpy(rec->password, "kept-pw");
        struct Way {
            std::string what;
            std::function<std::int32_t()> call;
            std::int32_t want;
            std::string text;
        };
        std::vector<Way> ways;
        for (const std::string& user : long_users) {
            const std::string text = "Name [" + user + kLimit;
            ways.push_back({"connect " + user,
                            [&, user] {
                                return cslConnect(n, "S", user.c_str(), kPassword, "127.0.0.1", "Acme",
                                                  "Plan", 0);
                            },
                            CVNAPI_NAME_TOO_LONG, text});
            ways.push_back({"quiet connect " + user,
                            [&, user] {
                                return cslConnect(n, "S", user.c_str(), kPassword, "127.0.0.1", "Acme",
                                                  "Plan", CSL_OP_QUIET);
                            },
                            CVNAPI_NAME_TOO_LONG, text});
            ways.push_back({"connect without a password " + user,
                            [&, user] {
                                return cslConnect(n, "S", user.c_str(), nullptr, "127.0.0.1", "Acme", "Plan",
                                                  0);
                            },
                            CVNAPI_NAME_TOO_LONG, text});
            ways.push_back({"password change " + user,
                            [&, user] {
                                return cslLoginSetPassword(n, "S", "127.0.0.1", user.c_str(), kPassword,
                                                           "Nove-heslo-1");
                            },
                            CVNAPI_NAME_TOO_LONG, text});
        }
        const std::string password_text = "Password is longer than its limit of 100 bytes";
        ways.push_back({"connect with a long password",
                        [&] {
                            return cslConnect(n, "S", "admin", long_password.c_str(), "127.0.0.1", "Acme",
                                              "Plan", 0);
                        },
                        CVNAPI_PASSWORD_TOO_LONG, password_text});
        ways.push_back(
            {"connect with a long password, no server",
             [&] { return cslConnect(n, "S", "admin", long_password.c_str(), nullptr, "Acme", "Plan", 0); },
             CVNAPI_PASSWORD_TOO_LONG, password_text});
        for (const Way& w : ways) {
            SCOPED_TRACE(w.what + (no_ui ? " (no UI)" : " (interactive)"));
            a.messages.clear();
            ui::Driver d;
            d.answer_message_box(ui::IDOK, "longer than its limit");
            EXPECT_EQ(w.call(), w.want);
            for (const std::string& step : d.log())
                EXPECT_EQ(step.find("LOGIN_DLG"), std::string::npos) << "no login dialog";
            std::vector<std::string> seen;
            for (const auto& m : a.messages)
                if (m.number == w.want) seen.push_back(m.text);
            for (const auto& b : d.message_boxes()) seen.push_back(b.text);
            ASSERT_FALSE(seen.empty()) << "the refusal is shown";
            for (const std::string& t : seen) EXPECT_EQ(t, w.text);
            EXPECT_STREQ(rec->server, "kept-server");
            EXPECT_STREQ(rec->user, "Kept");
            EXPECT_STREQ(rec->password, "kept-pw");
            EXPECT_EQ(val(rec->context), nullptr);
        }
        EXPECT_TRUE(server_->request_log().empty()) << "nothing was sent";
        // Blanks around a user name are not counted; 30 bytes connect.
        const std::string padded = "  " + czech30 + "  ";
        ASSERT_EQ(cslConnect(n, "S", padded.c_str(), password100.c_str(), "127.0.0.1", "Acme", "Plan", 0), 0);
        EXPECT_EQ(std::strlen(rec->user), 30u);
        EXPECT_EQ(std::string(rec->password), password100);
        EXPECT_EQ(server_->requests(10004).size(), 1u);
        // Another sheet connects with the stored parameters, whole.
        CslSheetConnection* other = nullptr;
        ASSERT_EQ(prologue(n, "Other", true, false, nullptr, &other), 0);
        EXPECT_EQ(server_->requests(10004).size(), 2u);
        EXPECT_EQ(cslTerminate(n), 0);
        forget(n);
        server_->clear_request_log();
    }
}

// A new password that no later connect could send (over 100 bytes, the
// sheet record's field) is refused in words before anything is sent; one of
// 100 bytes of two-byte letters is set, stored whole, and connects.
TEST_F(ConnectionTest, ANewPasswordNoLoginCanSendIsRefused) {
    TestAdapter a(CSL_MODE_NO_UI);
    const std::uint16_t n = start(a);
    std::string password100;
    for (int i = 0; i < 50; ++i) password100 += "ž";
    ASSERT_EQ(cslConnect(n, "S", "admin", kPassword, "127.0.0.1", "Acme", "Plan", 0), 0);
    server_->clear_request_log();
    for (const std::string& over : {password100 + "x", std::string(300, 'p')}) {
        a.messages.clear();
        EXPECT_EQ(cslLoginSetPassword(n, "S", nullptr, nullptr, nullptr, over.c_str()),
                  CVNAPI_PASSWORD_TOO_LONG);
        ASSERT_FALSE(a.messages.empty());
        EXPECT_EQ(a.messages.back().text, "Password is longer than its limit of 100 bytes");
        EXPECT_STREQ(record(n, "S")->password, kPassword);
    }
    EXPECT_TRUE(server_->request_log().empty()) << "nothing was sent";
    EXPECT_EQ(server_->model()->find_user("admin")->password, kPassword);
    ASSERT_EQ(cslLoginSetPassword(n, "S", nullptr, nullptr, nullptr, password100.c_str()), 0);
    EXPECT_EQ(server_->model()->find_user("admin")->password, password100);
    EXPECT_EQ(std::string(record(n, "S")->password), password100);
    EXPECT_EQ(cslConnect(n, "S2", "admin", password100.c_str(), "127.0.0.1", "Acme", "Plan", CSL_OP_QUIET),
              0);
    CslSheetConnection* other = nullptr;
    EXPECT_EQ(prologue(n, "S3", true, false, nullptr, &other), 0) << "the stored password connects";
}

TEST_F(ConnectionTest, SetLocaleIsTheClientApis) {
    {
        cvn::test::ScopedEnv lang("CVNLANG", std::string("C"));
        const std::int32_t rc = cslSetLocale();
        EXPECT_TRUE(rc == GC_OK || rc == GC_ALREADY) << rc;
    }
    {
        cvn::test::ScopedEnv lang("CVNLANG", std::string("no-such-locale"));
        EXPECT_EQ(cslSetLocale(), GC_E_LOCALE);
    }
    const std::int32_t rc = cslSetLocale();
    EXPECT_TRUE(rc == GC_OK || rc == GC_ALREADY) << rc;
}

}  // namespace
}  // namespace cvn::sheet::test

namespace cvn::sheet::test {
namespace {

// The prologue of an operation that needs the server connects an
// unconnected sheet where the last connected sheet is, without a dialog;
// in a fresh no-UI instance, or for a quiet call, missing parameters fail
// instead of opening the dialog.
TEST_F(ConnectionTest, PrologueConnectsFromTheLastConnectedSheet) {
    TestAdapter a(CSL_MODE_NO_UI);
    const std::uint16_t n = start(a);
    ASSERT_EQ(cslConnect(n, "First", "admin", kPassword, "127.0.0.1", "Acme", "Plan", 0), 0);
    const std::size_t logins = server_->requests(10004).size();
    CslSheetConnection* s = nullptr;
    ASSERT_EQ(prologue(n, "Second", true, false, nullptr, &s), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(val(s->context), nullptr);
    EXPECT_STREQ(s->user, "Admin");
    EXPECT_STREQ(s->database, "Plan");
    EXPECT_EQ(server_->requests(10004).size(), logins + 1);
    EXPECT_EQ(val(testing::instance(n)->last_sheet), s);

    TestAdapter fresh(CSL_MODE_NO_UI);
    const std::uint16_t m = start(fresh);
    EXPECT_EQ(prologue(m, "Lonely", true, false, nullptr, &s), CVNAPI_LOGIN_INCOMPLETE);
    EXPECT_EQ(val(s->context), nullptr);
    EXPECT_EQ(prologue(m, "Lonely", false, false, nullptr, &s), CSL_NOT_CONNECTED);

    TestAdapter interactive(CSL_MODE_INTERACTIVE);
    const std::uint16_t k = start(interactive);
    EXPECT_EQ(prologue(k, "Quiet", true, false, nullptr, &s, CSL_OP_QUIET), CVNAPI_LOGIN_INCOMPLETE);
}

// The quiet disconnect logs out, frees the record (ASan: with its undo
// copy) and forgets it as the last connected sheet; unconnected and unknown
// sheets answer -4, the dialog form -14 in no-UI mode (no dialogs there).
TEST_F(ConnectionTest, DisconnectLogsOutAndFreesTheRecord) {
    TestAdapter a(CSL_MODE_NO_UI);
    const std::uint16_t n = start(a);
    ASSERT_EQ(cslConnect(n, "S1", "admin", kPassword, "127.0.0.1", "Acme", "Plan", 0), 0);
    CslSheetConnection* rec = record(n, "S1");
    CslCellTable t = nullptr;
    ASSERT_EQ(CSLAlloc2Dim(2, 2, &t), 0);
    rec->undo = t;
    rec->undo_range = CslRange{1, 1, 2, 2};
    EXPECT_EQ(cslDisconnect(n, "S1", 0), CSL_DIALOG_FAILED);
    EXPECT_EQ(server_->requests(10001).size(), 0u);

    EXPECT_EQ(cslDisconnect(n, "s1", CSL_OP_MACRO), 0);  // names without regard to case
    EXPECT_EQ(server_->requests(10001).size(), 1u);
    EXPECT_EQ(val(testing::instance(n)->last_sheet), nullptr);
    EXPECT_EQ(val(testing::instance(n)->first_sheet), nullptr);
    EXPECT_EQ(val(testing::instance(n)->databases), nullptr);  // its only user released it

    EXPECT_EQ(cslDisconnect(n, "S1", CSL_OP_QUIET), CSL_NOT_CONNECTED);
    EXPECT_EQ(cslDisconnect(n, "Never", CSL_OP_QUIET), CSL_NOT_CONNECTED);
    (void)record(n, "Unconnected");
    EXPECT_EQ(cslDisconnect(n, "Unconnected", CSL_OP_QUIET), CSL_NOT_CONNECTED);
    EXPECT_EQ(cslDisconnect(0x7777, "S1", CSL_OP_QUIET), CSL_UNKNOWN_INSTANCE);
    EXPECT_EQ(server_->requests(10001).size(), 1u);
}

// A running calculation or SQL query refuses the quiet disconnect with the
// layer's text at level 4; the connection stays and a later disconnect,
// once the process has ended, works.
TEST_F(ConnectionTest, RunningProcessRefusesTheDisconnect) {
    struct Case {
        std::int16_t state;
        std::int32_t rc;
        const char* text;
    };
    const Case cases[] = {
        {1, CSL_CALC_RUNNING, "Před odpojením je třeba zrušit kalkulaci."},
        {2, CSL_SQL_RUNNING, "Před odpojením je třeba zrušit dotaz SQL."},
    };
    TestAdapter a(CSL_MODE_NO_UI);
    const std::uint16_t n = start(a);
    ASSERT_EQ(cslConnect(n, "S1", "admin", kPassword, "127.0.0.1", "Acme", "Plan", 0), 0);
    CslSheetConnection* rec = record(n, "S1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        a.messages.clear();
        rec->async_state = c.state;
        EXPECT_EQ(cslDisconnect(n, "S1", CSL_OP_MACRO), c.rc);
        ASSERT_EQ(a.messages.size(), 1u);
        EXPECT_EQ(a.messages[0].number, 0);
        EXPECT_EQ(a.messages[0].level, 4);
        EXPECT_EQ(a.messages[0].text, c.text);
        EXPECT_EQ(record(n, "S1"), rec);
        EXPECT_NE(val(rec->context), nullptr);
        EXPECT_EQ(server_->requests(10001).size(), 0u);
    }
    rec->async_state = 0;
    EXPECT_EQ(cslDisconnect(n, "S1", CSL_OP_MACRO), 0);
    EXPECT_EQ(server_->requests(10001).size(), 1u);
}

// With the ask flag the user decides: No keeps the connection and the
// process (-16), Yes cancels the process (10501) and disconnects.
TEST_F(ConnectionTest, AskedDisconnectCancelsTheProcessOnYes) {
    TestAdapter a(CSL_MODE_INTERACTIVE);
    const std::uint16_t n = start(a);
    ASSERT_EQ(cslConnect(n, "S1", "admin", kPassword, "127.0.0.1", "Acme", "Plan", CSL_OP_QUIET), 0);
    CslInstance* inst = testing::instance(n);
    CslSheetConnection* rec = record(n, "S1");
    ASSERT_EQ(CvnCalc(rec->context, 1, "running=50"), 0);  // a calculation the server runs
    rec->async_state = 1;
    {
        winui::Driver d;
        d.answer_message_box(winui::IDNO, "Probíhá kalkulace. Chcete kalkulaci zrušit?");
        EXPECT_EQ(disconnect_sheet(*inst, *rec, true, false), CSL_CALC_RUNNING);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_EQ(val(rec->async_state), 1);
        EXPECT_EQ(server_->requests(10501).size(), 0u);
    }
    {
        winui::Driver d;
        d.answer_message_box(winui::IDYES, "Probíhá kalkulace. Chcete kalkulaci zrušit?");
        EXPECT_EQ(disconnect_sheet(*inst, *rec, true, false), 0);
        EXPECT_TRUE(d.unused().empty());
    }
    EXPECT_EQ(server_->requests(10501).size(), 1u);
    EXPECT_EQ(server_->requests(10001).size(), 1u);
    EXPECT_EQ(val(inst->first_sheet), nullptr);
}

// The broken-connection form keeps the record for its caller: no logout,
// the record unlinked, nothing freed but the undo copy.
TEST_F(ConnectionTest, KeepRecordDisconnectSendsNoLogout) {
    TestAdapter a(CSL_MODE_NO_UI);
    const std::uint16_t n = start(a);
    ASSERT_EQ(cslConnect(n, "S1", "admin", kPassword, "127.0.0.1", "Acme", "Plan", 0), 0);
    CslSheetConnection* rec = record(n, "S1");
    rec->async_state = 1;  // nothing is asked nor refused: the server is gone
    ASSERT_EQ(disconnect_sheet(*testing::instance(n), *rec, true, true), 0);
    EXPECT_EQ(server_->requests(10001).size(), 0u);
    EXPECT_EQ(val(rec->context), nullptr);
    EXPECT_EQ(val(rec->connected), 0);
    EXPECT_EQ(val(rec->database_record), nullptr);
    EXPECT_EQ(val(testing::instance(n)->first_sheet), nullptr);
    EXPECT_EQ(val(testing::instance(n)->last_sheet), nullptr);
    CSLFree(rec);
}

TEST_F(ConnectionTest, RestoreLastConnectionTakesAConnectedSheet) {
    TestAdapter a(CSL_MODE_NO_UI);
    const std::uint16_t n = start(a);
    ASSERT_EQ(cslConnect(n, "S1", "admin", kPassword, "127.0.0.1", "Acme", "Plan", 0), 0);
    ASSERT_EQ(cslConnect(n, "S2", "admin", kPassword, "127.0.0.1", "Acme", "Plan", 0), 0);
    EXPECT_EQ(val(testing::instance(n)->last_sheet), record(n, "S2"));
    EXPECT_EQ(cslRestoreLastConnection(n, "S1"), 0);
    EXPECT_EQ(val(testing::instance(n)->last_sheet), record(n, "S1"));
    EXPECT_EQ(cslRestoreLastConnection(n, "S3"), CSL_NOT_CONNECTED);
    EXPECT_EQ(val(testing::instance(n)->last_sheet), record(n, "S1"));
    EXPECT_EQ(cslRestoreLastConnection(0x7777, "S1"), CSL_UNKNOWN_INSTANCE);
}

// The new password: refused without one (nothing sent); arguments not given
// come from the record; success stores it in the matching records and ends
// the login it made.
TEST_F(ConnectionTest, LoginSetPasswordChangesTheStoredPasswords) {
    TestAdapter a(CSL_MODE_NO_UI);
    const std::uint16_t n = start(a);
    EXPECT_EQ(cslLoginSetPassword(n, "S1", "127.0.0.1", "admin", kPassword, ""), CSL_BAD_ITEM);
    EXPECT_EQ(cslLoginSetPassword(n, "S1", "127.0.0.1", "admin", kPassword, nullptr), CSL_BAD_ITEM);
    EXPECT_EQ(cslLoginSetPassword(n, "Nowhere", nullptr, "admin", kPassword, "Pw-new-1"), CSL_BAD_ITEM);
    EXPECT_EQ(server_->request_log().size(), 0u);
    EXPECT_EQ(cslLoginSetPassword(0x7777, "S1", "127.0.0.1", "admin", kPassword, "Pw-new-1"),
              CSL_UNKNOWN_INSTANCE);

    ASSERT_EQ(cslConnect(n, "S1", "admin", kPassword, "127.0.0.1", "Acme", "Plan", 0), 0);
    ASSERT_EQ(cslConnect(n, "S2", "admin", kPassword, "127.0.0.1", "Acme", "Plan", 0), 0);
    const std::size_t logouts = server_->requests(10001).size();
    ASSERT_EQ(cslLoginSetPassword(n, "S1", nullptr, "", nullptr, "Pw-new-1"), 0);
    EXPECT_EQ(server_->requests(15024).size(), 1u);
    EXPECT_EQ(server_->requests(10001).size(), logouts + 1);
    EXPECT_STREQ(record(n, "S1")->password, "Pw-new-1");
    EXPECT_STREQ(record(n, "S2")->password, "Pw-new-1");
    // The server has it: the old one no longer logs in, the new one does.
    EXPECT_NE(cslConnect(n, "S3", "admin", kPassword, "127.0.0.1", "Acme", "Plan", CSL_OP_QUIET), 0);
    EXPECT_EQ(cslConnect(n, "S4", "admin", "Pw-new-1", "127.0.0.1", "Acme", "Plan", CSL_OP_QUIET), 0);
    // A wrong old password is the server's refusal; nothing stored changes.
    EXPECT_EQ(cslLoginSetPassword(n, "S4", nullptr, nullptr, "wrong", "Pw-new-2"),
              cvn::testserver::kMsgWrongPassword);
    EXPECT_STREQ(record(n, "S4")->password, "Pw-new-1");
}

// An old password left out comes from the record only for the record's own
// server and user (names compared without case): a change for another user
// of the same server without the old password is refused before anything
// is sent, so the stored password of one user never goes as another's.
TEST_F(ConnectionTest, LoginSetPasswordTakesTheStoredPasswordOnlyForItsOwnUser) {
    TestAdapter a(CSL_MODE_NO_UI);
    const std::uint16_t n = start(a);
    constexpr const char* kViewer = "Pw-layer-view-3";
    constexpr const char* kNew = "Pw-layer-new-6";
    struct Row {
        const char* name;
        const char* server;
        const char* user;
        const char* old_password;
        std::int32_t want;
        const char* changed;  // the user whose password the server now holds as kNew, or null
    };
    const Row rows[] = {
        {"another user, no old password", nullptr, "viewer", nullptr, CSL_BAD_ITEM, nullptr},
        {"another user, an empty old password", "127.0.0.1", "viewer", "", CSL_BAD_ITEM, nullptr},
        {"another server, no old password", "localhost", nullptr, nullptr, CSL_BAD_ITEM, nullptr},
        {"another user, the old password given", nullptr, "viewer", kViewer, 0, "viewer"},
        {"the record's user in other letters", "127.0.0.1", "ADMIN", nullptr, 0, "admin"},
        {"nothing named", nullptr, nullptr, nullptr, 0, "admin"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server_->model()->find_user("admin")->password = kPassword;
        server_->model()->find_user("viewer")->password = kViewer;
        ASSERT_EQ(cslConnect(n, "S", "admin", kPassword, "127.0.0.1", "Acme", "Plan", CSL_OP_QUIET), 0);
        server_->clear_request_log();
        EXPECT_EQ(cslLoginSetPassword(n, "S", row.server, row.user, row.old_password, kNew), row.want);
        EXPECT_EQ(server_->requests(15024).size(), row.changed != nullptr ? 1u : 0u);
        for (const char* user : {"admin", "viewer"}) {
            const bool changed = row.changed != nullptr && std::strcmp(row.changed, user) == 0;
            EXPECT_EQ(server_->model()->find_user(user)->password == kNew, changed) << user;
        }
        EXPECT_STREQ(record(n, "S")->password,
                     row.changed != nullptr && std::strcmp(row.changed, "admin") == 0 ? kNew : kPassword);
    }
}

void set_redizaroz(std::uint16_t n, std::int32_t on) {
    CslGlobalOptionsChange change{};
    change.redizaroz = &on;
    ASSERT_EQ(cslSetGlobalOptions(n, &change), 0);
}

// RedizAroz: its refusals each with their text at level 4; a restore
// writes the copy back (mode 2) with screen updating off and empties what
// the caller's range holds to the right of and below it.
TEST_F(ConnectionTest, RedizArozWritesTheCopyBackAndBlanksTheStrips) {
    TestAdapter a(CSL_MODE_INTERACTIVE);
    const std::uint16_t n = start(a);
    const CslRange data{1, 1, 4, 5};
    EXPECT_EQ(cslRedizAroz(n, "[Book1]Sheet1", &data, 0), CSL_NOT_CONNECTED);
    ASSERT_EQ(cslConnect(n, "[Book1]Sheet1", "admin", kPassword, "127.0.0.1", "Acme", "Plan", CSL_OP_QUIET),
              0);
    set_redizaroz(n, 0);
    EXPECT_EQ(cslRedizAroz(n, "[Book1]Sheet1", &data, 0), CSL_REDIZAROZ_OFF);
    set_redizaroz(n, 1);
    EXPECT_EQ(cslRedizAroz(n, "[Book1]Sheet1", &data, 0), CSL_NOTHING_TO_RESTORE);
    ASSERT_EQ(a.messages.size(), 3u);
    const char* texts[] = {"Neexistují informace pro operaci Anulace (aktivní list není připojen).",
                           "Operace Anulace není povolena.",
                           "Pro tento list neexistují informace pro operaci Anulace."};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(a.messages[i].number, 0);
        EXPECT_EQ(a.messages[i].level, 4);
        EXPECT_EQ(a.messages[i].text, texts[i]);
    }

    Sheet& sheet = a.sheets["[Book1]Sheet1"];
    for (std::int32_t r = 1; r <= 4; ++r)
        for (std::int32_t c = 1; c <= 5; ++c) sheet.set(r, c, SheetCell::of_text("new"));
    CslSheetConnection* rec = record(n, "[Book1]Sheet1");
    give_undo_copy(*rec, CslRange{1, 1, 2, 3}, false);
    a.calls.clear();
    ASSERT_EQ(cslRedizAroz(n, "[Book1]Sheet1", &data, 0), 0);
    std::vector<std::string> writes;
    for (const Call& c : a.calls_of("writeRange")) writes.push_back(c.args);
    EXPECT_EQ(writes,
              (std::vector<std::string>{"[Book1]Sheet1 1,1,2,3 mode=2 styles=0 adjust=" +
                                            std::to_string(val(rec->options.adjust_columns)) + " count=0",
                                        "[Book1]Sheet1 1,4,4,2 mode=2 styles=0 adjust=0 count=0",
                                        "[Book1]Sheet1 3,1,2,3 mode=2 styles=0 adjust=0 count=0"}));
    const auto updating = a.calls_of("setScreenUpdating");
    ASSERT_EQ(updating.size(), 2u);
    EXPECT_EQ(updating[0].args, "0");
    EXPECT_EQ(updating[1].args, "1");
    EXPECT_TRUE(a.screen_updating);
    for (std::int32_t r = 1; r <= 4; ++r)
        for (std::int32_t c = 1; c <= 5; ++c) {
            SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
            const SheetCell* cell = sheet.at(r, c);
            if (r <= 2 && c <= 3) {
                ASSERT_NE(cell, nullptr);
                EXPECT_EQ(cell->text, "u");
            } else {
                EXPECT_TRUE(cell == nullptr || cell->kind == SheetCell::Kind::Empty);
            }
        }
    EXPECT_EQ(val(rec->undo), nullptr);
    EXPECT_EQ(cslRedizAroz(n, "[Book1]Sheet1", &data, 0), CSL_NOTHING_TO_RESTORE);

    // A copy made for a range the caller gave restores that range only.
    give_undo_copy(*rec, CslRange{1, 1, 2, 3}, true);
    a.calls.clear();
    ASSERT_EQ(cslRedizAroz(n, "[Book1]Sheet1", &data, 0), 0);
    EXPECT_EQ(a.calls_of("writeRange").size(), 1u);
    // cslClearUndoBuffer leaves nothing to restore.
    give_undo_copy(*rec, CslRange{1, 1, 2, 3}, false);
    EXPECT_EQ(cslClearUndoBuffer(n, "[Book1]Sheet1"), 0);
    EXPECT_EQ(cslRedizAroz(n, "[Book1]Sheet1", &data, 0), CSL_NOTHING_TO_RESTORE);
}

// The login dialog of the client API: an empty password opens it with the
// stored server and user; Cancel puts server, application, database and
// user back and answers 1; a quiet call never opens it; OK logs in with
// what the user typed.
TEST_F(ConnectionTest, EmptyPasswordOpensTheLoginDialog) {
    namespace ui = cvn::winui;
    TestAdapter a(CSL_MODE_INTERACTIVE);
    const std::uint16_t n = start(a);
    CslSheetConnection* rec = record(n, "S");
    ASSERT_NE(rec, nullptr);
    std::strcpy(rec->server, "127.0.0.1");
    std::strcpy(rec->user, "Admin");
    std::strcpy(rec->application, "Acme");
    std::strcpy(rec->database, "Plan");
    {
        ui::Driver d;
        d.when("LOGIN_DLG")
            .run([](ui::Hwnd dlg) {
                EXPECT_EQ(ui::get_dlg_item_text(dlg, 101), "127.0.0.1");
                EXPECT_EQ(ui::get_dlg_item_text(dlg, 102), "Admin");
                EXPECT_EQ(ui::get_dlg_item_text(dlg, 103), "");
            })
            .set_text(101, "elsewhere")
            .press(ui::IDCANCEL);
        EXPECT_EQ(cslConnect(n, "S", nullptr, "", nullptr, "Other", "Db", 0), 1);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_TRUE(d.errors().empty());
    }
    EXPECT_STREQ(rec->server, "127.0.0.1");
    EXPECT_STREQ(rec->user, "Admin");
    EXPECT_STREQ(rec->application, "Acme");
    EXPECT_STREQ(rec->database, "Plan");
    EXPECT_STREQ(rec->password, "");
    EXPECT_EQ(val(rec->context), nullptr);
    EXPECT_EQ(server_->requests(10004).size(), 0u);
    {
        ui::Driver d;
        d.when("LOGIN_DLG").press(ui::IDCANCEL);
        EXPECT_EQ(cslConnect(n, "S", nullptr, nullptr, nullptr, "Acme", "Plan", CSL_OP_QUIET),
                  CVNAPI_LOGIN_INCOMPLETE);
        EXPECT_EQ(d.unused().size(), 1u) << "the dialog never opened";
    }
    {
        ui::Driver d;
        d.when("LOGIN_DLG").set_text(103, kPassword).press(ui::IDOK).press(ui::IDOK);
        EXPECT_EQ(cslConnect(n, "S", nullptr, nullptr, nullptr, "Acme", "Plan", 0), 0);
        EXPECT_TRUE(d.unused().empty());
    }
    EXPECT_NE(val(rec->context), nullptr);
    EXPECT_EQ(val(rec->connected), 1);
    EXPECT_STREQ(rec->password, kPassword) << "what the user typed is kept";
    EXPECT_STREQ(rec->database, "Plan");
    EXPECT_EQ(server_->requests(10060).size(), 1u);
}

// What the server receives in logins (10004) and password changes (15024)
// from now on: every text item, the passwords unmasked.
class LoginListener {
public:
    explicit LoginListener(cvn::testserver::Server& server) {
        for (std::uint16_t code : {std::uint16_t{10004}, std::uint16_t{15024}})
            server.handlers().wrap(
                code, [this](cvn::testserver::Exchange& x, const cvn::testserver::Handler& handler) {
                    {
                        const std::lock_guard<std::mutex> lock(mutex_);
                        for (const auto& item : x.request().items) texts_.push_back(item.str());
                    }
                    handler(x);
                });
    }
    bool received(const std::string& text) const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return std::find(texts_.begin(), texts_.end(), text) != texts_.end();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

// A connect that goes through the login dialog keeps the password it had
// only beside the server and user it had: reconnecting to another server
// (the same test server under another host name) as a user with an empty
// password leaves the record without the first server's password, so a
// later password change with nothing named never sends it to the second
// host. The same server and user keep it.
TEST_F(ConnectionTest, KeptPasswordStaysWithItsServerAndUser) {
    namespace ui = cvn::winui;
    server_->model()->find_user("viewer")->password = "";
    TestAdapter a(CSL_MODE_INTERACTIVE);
    const std::uint16_t n = start(a);
    ASSERT_EQ(cslConnect(n, "S", "admin", kPassword, "127.0.0.1", "Acme", "Plan", 0), 0);
    CslSheetConnection* rec = record(n, "S");
    const LoginListener second_host(*server_);
    {
        // The dialog opens on the sheet's login with the password empty;
        // picking the database again keeps server and user.
        ui::Driver d;
        d.when("LOGIN_DLG").double_click_item(105, 0);
        ASSERT_EQ(cslConnect(n, "S", nullptr, "", nullptr, nullptr, nullptr, 0), 0);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_TRUE(d.errors().empty()) << ::testing::PrintToString(d.errors());
    }
    EXPECT_STREQ(rec->server, "127.0.0.1");
    EXPECT_STREQ(rec->password, kPassword) << "the same login keeps its password";
    {
        // Another host and user, the password left empty: the first
        // double-click logs in from the fields, the second picks the pair.
        ui::Driver d;
        d.when("LOGIN_DLG")
            .set_text(101, "localhost")
            .set_text(102, "viewer")
            .double_click_item(105, 0)
            .double_click_item(105, 0);
        ASSERT_EQ(cslConnect(n, "S", nullptr, "", nullptr, nullptr, nullptr, 0), 0);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_TRUE(d.errors().empty()) << ::testing::PrintToString(d.errors());
    }
    EXPECT_STREQ(rec->server, "localhost");
    EXPECT_STREQ(rec->user, "viewer");
    EXPECT_STREQ(rec->password, "");
    char password[101] = "x";
    ASSERT_EQ(cslGetConnectInfo(n, "S", nullptr, password, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(password, "");

    // Nothing named: there is no old password for the second host.
    EXPECT_EQ(cslLoginSetPassword(n, "S", nullptr, nullptr, nullptr, "Pw-layer-new-4"), CSL_BAD_ITEM);
    EXPECT_FALSE(second_host.received(kPassword)) << "the first server's password went to the second host";
    EXPECT_EQ(server_->model()->find_user("viewer")->password, "");
}

// A password another instance sets for the same server and user while the
// login dialog is open is newer than the empty one the connect started
// with: the record keeps it, not the password it held before.
TEST_F(ConnectionTest, PasswordChangedWhileTheDialogIsOpenIsKept) {
    namespace ui = cvn::winui;
    TestAdapter first(CSL_MODE_INTERACTIVE);
    TestAdapter second(CSL_MODE_NO_UI);
    const std::uint16_t n1 = start(first);
    const std::uint16_t n2 = start(second);
    ASSERT_EQ(cslConnect(n1, "S", "admin", kPassword, "127.0.0.1", "Acme", "Plan", 0), 0);
    ASSERT_EQ(cslConnect(n2, "T", "admin", kPassword, "127.0.0.1", "Acme", "Plan", 0), 0);
    constexpr const char* kNew = "Pw-layer-new-5";
    ui::Driver d;
    d.when("LOGIN_DLG")
        .run([&](ui::Hwnd) { EXPECT_EQ(cslLoginSetPassword(n2, "T", nullptr, nullptr, nullptr, kNew), 0); })
        .double_click_item(105, 0);
    ASSERT_EQ(cslConnect(n1, "S", nullptr, "", nullptr, nullptr, nullptr, 0), 0);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_EQ(server_->model()->find_user("admin")->password, kNew);
    EXPECT_STREQ(record(n1, "S")->password, kNew);
    EXPECT_STREQ(record(n2, "T")->password, kNew);
}

// A cancelled dialog puts the kept server and user back, and with them
// their own password, not one typed for another server in the call.
TEST_F(ConnectionTest, CancelledLoginPutsBackTheKeptPasswordWithItsServer) {
    namespace ui = cvn::winui;
    TestAdapter a(CSL_MODE_INTERACTIVE);
    const std::uint16_t n = start(a);
    CslSheetConnection* rec = record(n, "S");  // the prologue makes the record
    ASSERT_NE(rec, nullptr);
    std::strcpy(rec->server, "127.0.0.1");
    std::strcpy(rec->user, "Admin");
    std::strcpy(rec->password, kPassword);
    ui::Driver d;
    d.when("LOGIN_DLG").press(ui::IDCANCEL);
    // No user: the dialog asks; the password is meant for the other host.
    EXPECT_EQ(cslConnect(n, "S", "", "Pw-for-localhost", "localhost", "Acme", "Plan", 0), 1);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_STREQ(rec->server, "127.0.0.1");
    EXPECT_STREQ(rec->user, "Admin");
    EXPECT_STREQ(rec->password, kPassword);
}

// A fresh interactive instance has no sheet to connect like: the
// prologue's auto-connect opens the login dialog.
TEST_F(ConnectionTest, FreshInstanceAutoConnectAsksTheUser) {
    namespace ui = cvn::winui;
    TestAdapter a(CSL_MODE_INTERACTIVE);
    const std::uint16_t n = start(a);
    ui::Driver d;
    d.when("LOGIN_DLG")
        .set_text(101, "127.0.0.1")
        .set_text(102, "admin")
        .set_text(103, kPassword)
        .press(ui::IDOK)
        .press(ui::IDOK);
    CslSheetConnection* s = nullptr;
    ASSERT_EQ(prologue(n, "First", true, false, nullptr, &s), 0);
    EXPECT_TRUE(d.unused().empty());
    ASSERT_NE(s, nullptr);
    EXPECT_NE(val(s->context), nullptr);
    EXPECT_STREQ(s->application, "Acme");
    EXPECT_EQ(val(testing::instance(n)->last_sheet), s);
}

// An empty alias table on a connected sheet is stored and applied as
// "Default".
TEST_F(ConnectionTest, EmptyAliasTableAppliesDefault) {
    TestAdapter a(CSL_MODE_NO_UI);
    const std::uint16_t n = start(a);
    ASSERT_EQ(cslConnect(n, "S", "admin", kPassword, "127.0.0.1", "Acme", "Plan", 0), 0);
    const std::size_t before = server_->requests(11504).size();
    CslSheetOptionsChange change{};
    change.alias_table = "";
    ASSERT_EQ(cslSetSheetOptions(n, "S", &change, 0), 0);
    const auto sent = server_->requests(11504);
    ASSERT_EQ(sent.size(), before + 1);
    bool named = false;
    for (const auto& item : sent.back().items)
        if (item.str() == "Default") named = true;
    EXPECT_TRUE(named);
    EXPECT_STREQ(record(n, "S")->options.alias_table, "Default");
}

// A sheet reconnected to another database leaves its first database record
// (freed with its style set at the last release) and shares the record of
// a sheet already connected there.
TEST_F(ConnectionTest, ReconnectToAnotherDatabaseSharesItsRecord) {
    {
        auto model = server_->model();
        for (auto& app : model->applications) {
            if (app.name != "Acme") continue;
            cvn::testserver::Database copy = app.databases.front();
            copy.name = "Plan2";
            app.databases.push_back(copy);
        }
    }
    CountingStyles::install();
    TestAdapter a(CSL_MODE_INTERACTIVE);
    const std::uint16_t n = start(a);
    CslInstance* inst = testing::instance(n);
    ASSERT_EQ(cslConnect(n, "S1", "admin", kPassword, "127.0.0.1", "Acme", "Plan", CSL_OP_QUIET), 0);
    ASSERT_EQ(cslConnect(n, "S2", "admin", kPassword, "127.0.0.1", "Acme", "Plan2", CSL_OP_QUIET), 0);
    CslSheetConnection* s1 = record(n, "S1");
    CslSheetConnection* s2 = record(n, "S2");
    EXPECT_NE(val(s1->database_record), val(s2->database_record));
    EXPECT_EQ(CountingStyles::reads, 2);

    ASSERT_EQ(cslConnect(n, "S1", "admin", kPassword, "127.0.0.1", "Acme", "Plan2", CSL_OP_QUIET), 0);
    EXPECT_EQ(val(s1->database_record), val(s2->database_record));
    EXPECT_EQ(val(s2->database_record->users), 2);
    EXPECT_STREQ(s2->database_record->database, "Plan2");
    EXPECT_EQ(val(inst->databases), val(s2->database_record));
    EXPECT_EQ(val(inst->databases->next), nullptr) << "the first database's record is gone";
    EXPECT_EQ(CountingStyles::frees, 1);
    EXPECT_EQ(CountingStyles::reads, 2);
}

}  // namespace
}  // namespace cvn::sheet::test
