// Connecting grids against the test server on loopback: the quiet login,
// the argument checks, the server's refusals, the login dialog with the
// connection written back into the caller's buffers, the disconnect, the
// client API handles behind a connection and the password change.
#include <string.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "cvn/testserver/messages.hpp"
#include "cvnapi.h"
#include "grid_fixture.hpp"

namespace {

// The wipes the grid's code (linked into this program) asks for while a
// test records them: each one's size and whether its bytes held the text
// looked for, noted before they are cleared.
struct WipeWatch {
    std::string secret;
    std::vector<std::size_t> wiped_holding_secret;
};
WipeWatch* g_wipe_watch = nullptr;

// Records into a watch for its lifetime.
struct Watching {
    explicit Watching(WipeWatch& w) { g_wipe_watch = &w; }
    ~Watching() { g_wipe_watch = nullptr; }
    Watching(const Watching&) = delete;
    Watching& operator=(const Watching&) = delete;
};

}  // namespace

// This program's own explicit_bzero, in place of the C library's: it notes
// the wipe, then clears the bytes as the library does.
extern "C" void explicit_bzero(void* s, size_t n) noexcept {
    auto* bytes = static_cast<char*>(s);
    if (g_wipe_watch != nullptr && !g_wipe_watch->secret.empty() &&
        std::string_view(bytes, strnlen(bytes, n)) == g_wipe_watch->secret)
        g_wipe_watch->wiped_holding_secret.push_back(n);
    std::memset(s, 0, n);
    __asm__ __volatile__("" : : "r"(s) : "memory");
}

namespace cvn::grid::test {
namespace {

using GridConnectTest = ServerGridTest;

char* lit(const char* text) {
    return const_cast<char*>(text);
}

// Quiet connect with literals: nothing may be written back into them.
TEST_F(GridConnectTest, QuietConnectLogsInAndWritesNothingBack) {
    MessageRecorder m;
    CVNG_HINSTANCE inst = start(m);
    CVNG_HGRID g = new_grid(inst);
    char password[CVNG_PASSWORD_SIZE];
    std::snprintf(password, sizeof password, "%s", kAdminPassword);
    ASSERT_EQ(CvnGConnect(g, lit("127.0.0.1"), lit("ADMIN"), password, lit("acme"), lit("plan"),
                          CVNG_CONNECT_QUIET),
              0);
    EXPECT_EQ(server_->requests(10004).size(), 1u) << "one login";
    EXPECT_STREQ(password, kAdminPassword);
    CVN_HCTX ctx = nullptr;
    ASSERT_EQ(CvnGGetAPIContext(g, &ctx), 0);
    ASSERT_NE(ctx, nullptr);
    char* app = nullptr;
    char* db = nullptr;
    std::uint16_t access = 0;
    ASSERT_EQ(CvnGetActive(ctx, &app, &db, &access), 0);
    EXPECT_STRCASEEQ(app, "Acme");
    EXPECT_STRCASEEQ(db, "Plan");
    CVN_HINSTANCE api = nullptr;
    ASSERT_EQ(CvnGGetAPIInstance(inst, &api), 0);
    (void)CvnFree(api, app);
    (void)CvnFree(api, db);
    EXPECT_TRUE(m.messages.empty());
}

// A server that stops answering after the login: the alias table's step
// (11504) or the client settings' step (10060) runs out of time, and the
// connect fails instead of answering 0 with a connection that is gone; the
// login is logged out again and the grid stays unconnected.
TEST_F(GridConnectTest, AConnectStepThatGetsNoAnswerFailsTheConnect) {
    struct Case {
        const char* name;
        std::uint16_t silent_request;
        bool alias_table;
    };
    const Case kCases[] = {
        {"the alias table step", 11504, true},
        {"the client settings step", 10060, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        server_->clear_faults();
        server_->clear_request_log();
        cvn::testserver::Fault silent;
        silent.request_code = c.silent_request;
        silent.delay = std::chrono::seconds(60);  // cut short when the server stops
        server_->add_fault(silent);
        MessageRecorder m;
        CVNG_HINSTANCE inst = start(m);
        CVN_HINSTANCE api = nullptr;
        ASSERT_EQ(CvnGGetAPIInstance(inst, &api), 0);
        api->session_template->delay = 50;  // 1 s a call
        api->session_template->retry_count = 20;
        CVNG_HGRID g = new_grid(inst);
        if (c.alias_table) {
            ASSERT_EQ(CvnGSetGridOption(g, CVNG_OPT_ALIAS_TABLE, reinterpret_cast<intptr_t>("Default")), 0);
        }
        char server[] = "127.0.0.1", user[] = "admin", password[CVNG_PASSWORD_SIZE] = {}, app[] = "Acme",
             db[] = "Plan";
        std::snprintf(password, sizeof password, "%s", kAdminPassword);
        EXPECT_EQ(CvnGConnect(g, server, user, password, app, db, CVNG_CONNECT_QUIET), CVNG_LAYER_FAILED);
        EXPECT_EQ(server_->requests(c.silent_request).size(), 1u);
        CVN_HCTX ctx = nullptr;
        EXPECT_EQ(CvnGGetAPIContext(g, &ctx), CVNG_NO_API_CONTEXT) << "the grid is not connected";
        EXPECT_EQ(server_->requests(10001).size(), 1u) << "the login was logged out again";
    }
}

TEST_F(GridConnectTest, FlagsAndQuietTextsAreCheckedBeforeTheLayerIsCalled) {
    MessageRecorder m;
    CVNG_HINSTANCE inst = start(m);
    CVNG_HGRID g = new_grid(inst);
    struct Case {
        const char* name;
        int position;  // the text made NULL or empty (2 server ... 6 database); 0 none
        bool empty;
        std::uint32_t flags;
        std::int32_t want;
        const char* text;
    };
    const Case kCases[] = {
        {"flags 2", 0, false, 2, CVNG_BAD_FLAGS, "Do [CvnGConnect] byla předána neplatná volba"},
        {"flags -1", 0, false, 0xFFFFFFFF, CVNG_BAD_FLAGS, "Do [CvnGConnect] byla předána neplatná volba"},
        {"null server", 2, false, 1, CVNG_NULL_ARGUMENT, "Argument NULL (2) byl předán do [CvnGConnect]"},
        {"null user", 3, false, 1, CVNG_NULL_ARGUMENT, "Argument NULL (3) byl předán do [CvnGConnect]"},
        {"null password", 4, false, 1, CVNG_NULL_ARGUMENT, "Argument NULL (4) byl předán do [CvnGConnect]"},
        {"null application", 5, false, 1, CVNG_NULL_ARGUMENT,
         "Argument NULL (5) byl předán do [CvnGConnect]"},
        {"null database", 6, false, 1, CVNG_NULL_ARGUMENT, "Argument NULL (6) byl předán do [CvnGConnect]"},
        {"empty server", 2, true, 1, CVNG_EMPTY_ARGUMENT,
         "Prázdný řetězcový argument (2) byl předán do [CvnGConnect]"},
        {"empty application", 5, true, 1, CVNG_EMPTY_ARGUMENT,
         "Prázdný řetězcový argument (5) byl předán do [CvnGConnect]"},
        {"empty database", 6, true, 1, CVNG_EMPTY_ARGUMENT,
         "Prázdný řetězcový argument (6) byl předán do [CvnGConnect]"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        m.messages.clear();
        char texts[5][CVNG_PASSWORD_SIZE] = {"127.0.0.1", "admin", "", "Acme", "Plan"};
        std::snprintf(texts[2], sizeof texts[2], "%s", kAdminPassword);
        char* args[5] = {texts[0], texts[1], texts[2], texts[3], texts[4]};
        if (c.position != 0) {
            if (c.empty)
                args[c.position - 2][0] = '\0';
            else
                args[c.position - 2] = nullptr;
        }
        EXPECT_EQ(CvnGConnect(g, args[0], args[1], args[2], args[3], args[4], c.flags), c.want);
        ASSERT_EQ(m.messages.size(), 1u);
        EXPECT_EQ(m.messages[0].number, c.want);
        EXPECT_EQ(m.messages[0].level, 4);
        EXPECT_EQ(m.messages[0].user_data, static_cast<std::int32_t>(m.user_data()));
        EXPECT_EQ(m.messages[0].text, c.text);
        EXPECT_EQ(m.messages[0].header, c.text);
    }
    EXPECT_EQ(server_->requests(10004).size(), 0u) << "no login was tried";
    CVN_HCTX ctx = nullptr;
    EXPECT_EQ(CvnGGetAPIContext(g, &ctx), CVNG_NO_API_CONTEXT) << "still unconnected";
}

// A refused login: the server's message reaches the callback with the
// caller's user data, the call gives 1100027 without a message of its own.
TEST_F(GridConnectTest, WrongPasswordGives1100027AfterTheServersMessage) {
    MessageRecorder m;
    CVNG_HINSTANCE inst = start(m);
    CVNG_HGRID g = new_grid(inst);
    EXPECT_EQ(CvnGConnect(g, lit("127.0.0.1"), lit("admin"), lit("wrong"), lit("Acme"), lit("Plan"),
                          CVNG_CONNECT_QUIET),
              CVNG_LAYER_FAILED);
    const auto refused = m.of(cvn::testserver::kMsgWrongPassword);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].user_data, static_cast<std::int32_t>(m.user_data()));
    EXPECT_TRUE(m.of(CVNG_LAYER_FAILED).empty());
    CVN_HCTX ctx = nullptr;
    EXPECT_EQ(CvnGGetAPIContext(g, &ctx), CVNG_NO_API_CONTEXT);
}

// A server name over its 30 bytes reaches the layer whole from the grid's
// connect and password change, and is refused there with the client API's
// message quoting it: nothing is sent, and no cut name is logged in to.
TEST_F(GridConnectTest, AServerNameTooLongIsRefusedWhole) {
    MessageRecorder m;
    CVNG_HINSTANCE inst = start(m);
    CVNG_HGRID g = new_grid(inst);
    const std::string kTooLong[] = {"127.0.0.1" + std::string(21, ' ') + "db-02.lan",  // 39 bytes
                                    "db-server-01.analytics.example.com"};
    for (const std::string& name : kTooLong) {
        SCOPED_TRACE(name);
        const std::string text = "Name [" + name + "] is longer than its limit";
        std::string server = name;
        m.messages.clear();
        EXPECT_EQ(CvnGConnect(g, server.data(), lit("admin"), lit(kAdminPassword), lit("Acme"), lit("Plan"),
                              CVNG_CONNECT_QUIET),
                  CVNG_LAYER_FAILED);
        ASSERT_EQ(m.of(CVNAPI_NAME_TOO_LONG).size(), 1u);
        EXPECT_EQ(m.of(CVNAPI_NAME_TOO_LONG)[0].text.rfind(text, 0), 0u)
            << m.of(CVNAPI_NAME_TOO_LONG)[0].text;
        EXPECT_EQ(server, name);
        CVN_HCTX ctx = nullptr;
        EXPECT_EQ(CvnGGetAPIContext(g, &ctx), CVNG_NO_API_CONTEXT);

        m.messages.clear();
        EXPECT_EQ(CvnGLoginSetPass(g, name.c_str(), "admin", kAdminPassword, "Pw-other-9"),
                  CVNG_LAYER_FAILED);
        ASSERT_EQ(m.of(CVNAPI_NAME_TOO_LONG).size(), 1u);
        EXPECT_EQ(m.of(CVNAPI_NAME_TOO_LONG)[0].text.rfind(text, 0), 0u)
            << m.of(CVNAPI_NAME_TOO_LONG)[0].text;
    }
    EXPECT_TRUE(server_->request_log().empty()) << "nothing was sent";
}

// An application or database name over the 8 bytes a connection keeps
// reaches the layer whole from the grid's connect and is refused there with
// the client API's message quoting it, though the server holds the
// database the cut names would name: nothing is sent and the grid stays
// unconnected. The names of 8 bytes connect.
TEST_F(GridConnectTest, AnApplicationOrDatabaseNameTooLongIsRefusedWhole) {
    {
        auto model = server_->model();
        ASSERT_TRUE(model->copy_application("Acme", "Acme1234"));
        ASSERT_TRUE(model->rename_database("Acme1234", "Plan", "Plan1234"));
    }
    MessageRecorder m;
    CVNG_HINSTANCE inst = start(m);
    CVNG_HGRID g = new_grid(inst);
    const struct {
        const char *application, *database, *quoted;
    } kTooLong[] = {{"Acme1234X", "Plan1234", "Acme1234X"}, {"Acme1234", "Plan1234X", "Plan1234X"}};
    for (const auto& c : kTooLong) {
        SCOPED_TRACE(c.quoted);
        std::string app = c.application, db = c.database;
        m.messages.clear();
        EXPECT_EQ(CvnGConnect(g, lit("127.0.0.1"), lit("admin"), lit(kAdminPassword), app.data(), db.data(),
                              CVNG_CONNECT_QUIET),
                  CVNG_LAYER_FAILED);
        ASSERT_EQ(m.of(CVNAPI_NAME_TOO_LONG).size(), 1u);
        const std::string text = std::string("Name [") + c.quoted + "] is longer than its limit";
        EXPECT_EQ(m.of(CVNAPI_NAME_TOO_LONG)[0].text.rfind(text, 0), 0u)
            << m.of(CVNAPI_NAME_TOO_LONG)[0].text;
        EXPECT_EQ(app, c.application);
        EXPECT_EQ(db, c.database);
        CVN_HCTX ctx = nullptr;
        EXPECT_EQ(CvnGGetAPIContext(g, &ctx), CVNG_NO_API_CONTEXT);
    }
    EXPECT_TRUE(server_->request_log().empty()) << "nothing was sent";
    EXPECT_EQ(CvnGConnect(g, lit("127.0.0.1"), lit("admin"), lit(kAdminPassword), lit("Acme1234"),
                          lit("Plan1234"), CVNG_CONNECT_QUIET),
              CVNG_OK);
}

TEST_F(GridConnectTest, PasswordThatMustBeChangedIsPassedThrough) {
    server_->model()->find_user("viewer")->must_change_password = true;
    MessageRecorder m;
    CVNG_HINSTANCE inst = start(m);
    CVNG_HGRID g = new_grid(inst);
    EXPECT_EQ(CvnGConnect(g, lit("127.0.0.1"), lit("viewer"), lit(kViewerPassword), lit("Acme"), lit("Plan"),
                          CVNG_CONNECT_QUIET),
              cvn::testserver::kMsgPasswordChangeRequired);
}

// Flags 0 without a password: the layer's login dialog asks for it; the
// connection made is written into the caller's buffers, while texts that
// already hold it (literals here) are left alone.
TEST_F(GridConnectTest, DialogLoginWritesTheConnectionBack) {
    MessageRecorder m;
    CVNG_HINSTANCE inst = start(m);
    CVNG_HGRID g = new_grid(inst);
    driver_->when("LOGIN_DLG")
        .set_text(103, kAdminPassword)
        .press(cvn::winui::IDOK)   // logs in and lists the pairs
        .press(cvn::winui::IDOK);  // makes the selected pair active
    char password[CVNG_PASSWORD_SIZE] = "";
    char application[CVNG_APPLICATION_SIZE] = "";
    char database[CVNG_DATABASE_SIZE] = "xxxxxxxx";
    WipeWatch watch{kAdminPassword, {}};
    {
        const Watching watching(watch);
        ASSERT_EQ(CvnGConnect(g, lit("127.0.0.1"), lit("admin"), password, application, database,
                              CVNG_CONNECT_DIALOG),
                  0);
    }
    // The layer's copy of the password, read back for the caller's buffer,
    // was wiped whole before the call returned.
    EXPECT_NE(std::count(watch.wiped_holding_secret.begin(), watch.wiped_holding_secret.end(),
                         std::size_t{CVNG_PASSWORD_SIZE}),
              0);
    EXPECT_TRUE(driver_->unused().empty());
    EXPECT_TRUE(driver_->errors().empty()) << ::testing::PrintToString(driver_->errors());
    driver_.reset();  // the dialog was expected
    EXPECT_STREQ(password, kAdminPassword);
    EXPECT_STREQ(application, "Acme");
    EXPECT_STREQ(database, "Plan");
    CVN_HCTX ctx = nullptr;
    EXPECT_EQ(CvnGGetAPIContext(g, &ctx), 0);
    EXPECT_NE(ctx, nullptr);
}

TEST_F(GridConnectTest, DisconnectLogsOutOnceAndChecksItsFlags) {
    MessageRecorder m;
    CVNG_HINSTANCE inst = start(m);
    CVNG_HGRID g = connected_grid(inst);
    EXPECT_EQ(CvnGDisconnect(g, 1), CVNG_BAD_FLAGS);
    ASSERT_EQ(m.messages.size(), 1u);
    EXPECT_EQ(m.messages[0].text, "Do [CvnGDisconnect] byla předána neplatná volba");
    EXPECT_EQ(server_->requests(10001).size(), 0u);

    EXPECT_EQ(CvnGDisconnect(g, 0), 0);
    EXPECT_EQ(server_->requests(10001).size(), 1u) << "the logout";
    CVN_HCTX ctx = nullptr;
    EXPECT_EQ(CvnGGetAPIContext(g, &ctx), CVNG_NO_API_CONTEXT);
    EXPECT_EQ(CvnGDisconnect(g, 0), CVNG_LAYER_FAILED);
    EXPECT_EQ(m.messages.size(), 1u) << "a failed layer call reports nothing";
    // Destroying the unconnected grid logs out no more.
    EXPECT_EQ(CvnGDestroyGrid(g), 0);
    EXPECT_EQ(server_->requests(10001).size(), 1u);
}

TEST_F(GridConnectTest, LoginSetPassChangesThePassword) {
    MessageRecorder m;
    CVNG_HINSTANCE inst = start(m);
    CVNG_HGRID g = connected_grid(inst);
    const char* fresh = "Pw-grid-new-8";
    EXPECT_EQ(CvnGLoginSetPass(g, "127.0.0.1", "admin", kAdminPassword, fresh), 0);
    EXPECT_EQ(server_->model()->find_user("admin")->password, fresh);
    EXPECT_EQ(CvnGLoginSetPass(g, "127.0.0.1", "admin", "wrong", "Pw-other-9"), CVNG_LAYER_FAILED);
    EXPECT_EQ(server_->model()->find_user("admin")->password, fresh);

    CVNG_HGRID other = new_grid(inst);
    EXPECT_EQ(CvnGConnect(other, lit("127.0.0.1"), lit("admin"), lit(fresh), lit("Acme"), lit("Plan"),
                          CVNG_CONNECT_QUIET),
              0);
}

// An old password left empty is taken from the grid's login only for the
// grid's own server and user: naming another server (here the same
// listener under another name) or another user without the old password is
// refused before anything is sent, so the stored password never goes to a
// server or as a user the caller names; the program's message callback
// learns why. Given the old password, the other server is asked as named.
TEST_F(GridConnectTest, LoginSetPassSendsTheStoredPasswordOnlyForTheGridsOwnLogin) {
    MessageRecorder m;
    CVNG_HINSTANCE inst = start(m);
    CVNG_HGRID g = connected_grid(inst);
    constexpr std::uint16_t kSetPassword = 15024;
    constexpr const char* kWhy =
        "Do [CvnGLoginSetPass] nebylo předáno staré heslo: uložené heslo mřížky patří jinému serveru";
    constexpr const char* kWhyUser =
        "Do [CvnGLoginSetPass] nebylo předáno staré heslo: uložené heslo mřížky patří jinému uživateli";
    struct Row {
        const char* name;
        const char* server;
        const char* user;
        const char* old_password;
        const char* new_password;
        std::int32_t want;
        std::size_t sent;
        const char* message;  // what the callback receives, or null
    };
    const Row rows[] = {
        {"another server, no old password", "localhost", "admin", "", "Pw-grid-new-1", CVNG_LAYER_FAILED, 0,
         kWhy},
        {"another server, old password NULL", "localhost", "admin", nullptr, "Pw-grid-new-1",
         CVNG_LAYER_FAILED, 0, kWhy},
        {"another user, no old password", "127.0.0.1", "viewer", "", "Pw-grid-new-1", CVNG_LAYER_FAILED, 0,
         kWhyUser},
        {"another user, no server named", nullptr, "viewer", nullptr, "Pw-grid-new-1", CVNG_LAYER_FAILED, 0,
         kWhyUser},
        {"no new password: the layer's refusal, nothing to explain", "localhost", "admin", nullptr, "",
         CVNG_LAYER_FAILED, 0, nullptr},
        {"the grid's own server and user in other letters, no old password", "127.0.0.1", "ADMIN", "",
         "Pw-grid-new-2", 0, 1, nullptr},
        {"another server, old password given", "localhost", "admin", "Pw-grid-new-2", "Pw-grid-new-3", 0, 1,
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server_->clear_request_log();
        m.messages.clear();
        EXPECT_EQ(CvnGLoginSetPass(g, row.server, row.user, row.old_password, row.new_password), row.want);
        EXPECT_EQ(server_->requests(kSetPassword).size(), row.sent);
        if (row.message == nullptr) {
            EXPECT_TRUE(m.messages.empty()) << ::testing::PrintToString(m.messages.size());
            continue;
        }
        ASSERT_EQ(m.messages.size(), 1u);
        EXPECT_EQ(m.messages[0].number, CVNG_LAYER_FAILED);
        EXPECT_EQ(m.messages[0].level, 4);
        EXPECT_EQ(m.messages[0].text, row.message);
        EXPECT_EQ(m.messages[0].header, row.message);
    }
    EXPECT_EQ(server_->model()->find_user("admin")->password, "Pw-grid-new-3");
}

}  // namespace
}  // namespace cvn::grid::test
