// Logins, logouts, the server version and the active application and
// database against the test server on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>

#include "cvn/api/security_fixture.hpp"
#include "call_checks.hpp"
#include "cvn/test/loopback_listener.hpp"
#include "cvn/test/sandbox_server.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnapi_login.h"
#include "cvnapi_stream.h"
#include "cvnnet_status.h"
#include "cvnnet_framing.h"
#include "cvnnet_transport.h"

using cvn::test::ApiWorld;
using cvn::test::val;
using cvn::testserver::LoggedRequest;

namespace {

constexpr const char* kAdminPassword = "Pw-admin-4711";
constexpr const char* kViewerPassword = "Pw-viewer-4711";
// The admin's access level in the sample data.
constexpr std::uint16_t kAdminAccess = 311;

// An API world whose agent port is the test server's.
class ServerWorld : public cvn::test::ServerApiWorld {
public:
    explicit ServerWorld(std::uint16_t max_contexts = 0)
        : ServerApiWorld(kAdminPassword, kViewerPassword,
                         [max_contexts](CvnInitRec& init) { init.max_contexts = max_contexts; }) {}

    std::int32_t login(const char* user, const char* password, CVN_HCTX* ctx, std::uint16_t* count = nullptr,
                       CvnAppDb** pairs = nullptr, const char* host = "127.0.0.1") {
        char server[32];
        std::strcpy(server, host);
        char name[32];
        std::strcpy(name, user);
        std::uint16_t n = 0;
        CvnAppDb* list = nullptr;
        const std::int32_t rc = CvnLogin(h, server, name, password, &n, &list, ctx);
        if (count != nullptr) *count = n;
        if (pairs != nullptr) {
            *pairs = list;
        } else if (list != nullptr) {
            EXPECT_EQ(CvnFree(h, list), 0);
        }
        return rc;
    }
    CVN_HCTX login_admin() {
        CVN_HCTX ctx = nullptr;
        EXPECT_EQ(login("admin", kAdminPassword, &ctx), 0);
        return ctx;
    }

    std::uint32_t client_id() const {
        std::ifstream in(client_id_file(), std::ios::binary);
        std::uint32_t v = 0;
        in.read(reinterpret_cast<char*>(&v), 4);
        return v;
    }

    // No captured message may show a password.
    void expect_no_password_in_messages() const {
        for (const auto& m : capture.messages()) {
            for (const char* pw : {kAdminPassword, kViewerPassword, "Pw-new-0815"}) {
                EXPECT_EQ(m.text.find(pw), std::string::npos) << m.text;
                EXPECT_EQ(m.header.find(pw), std::string::npos) << m.header;
            }
        }
    }
};

struct WantItem {
    std::uint16_t type;
    std::string text;     // strings
    std::uint32_t value;  // numbers
};

void expect_items(const LoggedRequest& r, const std::vector<WantItem>& want) {
    EXPECT_TRUE(r.refused.empty()) << r.refused;
    EXPECT_EQ(r.items_expected, want.size());
    ASSERT_EQ(r.items.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.items[i].type, want[i].type);
        if (want[i].type == 10) {
            EXPECT_EQ(r.items[i].str(), want[i].text);
        } else if (want[i].type == 9 || want[i].type == 1) {
            EXPECT_EQ(r.items[i].u8(), want[i].value);
        } else if (want[i].type == 4) {
            EXPECT_EQ(r.items[i].u16(), want[i].value);
        } else {
            EXPECT_EQ(r.items[i].u32(), want[i].value);
        }
    }
}

}  // namespace

TEST(Login, LoginSetActiveVersionLogout) {
    ServerWorld w;
    ASSERT_NE(w.h, nullptr);
    CVN_HCTX ctx = nullptr;
    std::uint16_t count = 0;
    CvnAppDb* pairs = nullptr;
    ASSERT_EQ(w.login("admin", kAdminPassword, &ctx, &count, &pairs), 0);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(pairs[0].application, "Acme");
    EXPECT_STREQ(pairs[0].database, "Plan");
    EXPECT_EQ(CvnFree(w.h, pairs), 0);

    const CvnContextRec rec = *ctx;
    EXPECT_EQ(val(rec.login_key), 0x00010001u);
    EXPECT_EQ(val(rec.version[0]), 5);
    EXPECT_EQ(val(rec.version[1]), 0);
    EXPECT_EQ(val(rec.version[2]), 2);
    EXPECT_EQ(val(rec.local), 0);
    EXPECT_STREQ(ctx->session->server, "127.0.0.1");
    EXPECT_STREQ(ctx->session->user, "admin");

    auto logins = w.server().requests(10004);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].login_key, w.client_id()) << "the client id file gives the login request's key";
    // The server's log keeps the password masked; the login's success shows it arrived.
    expect_items(logins[0],
                 {{9, "", 0}, {10, "admin", 0}, {10, "***", 0}, {6, "", 0x50200}, {6, "", 0x50200}});

    // Set active: access level, and the application's service on its port.
    std::uint16_t access = 99;
    ASSERT_EQ(CvnSetActive(ctx, "Acme", "Plan", &access), 0);
    EXPECT_EQ(access, kAdminAccess);
    auto sets = w.server().requests(10011);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].login_key, 0x00010001u);
    expect_items(sets[0], {{10, "Acme", 0}, {10, "Plan", 0}});
    EXPECT_STREQ(ctx->session->application, "Acme");
    EXPECT_STREQ(ctx->session->database, "Plan");
    // The next call to the application goes to the port of the reply.
    w.server().clear_request_log();
    CvnSessionBlock& sb = *ctx->session;
    ASSERT_EQ(nxNetConnect(&sb, sb.server, "Acme"), 0);
    ASSERT_EQ(nxNetSendRequest(&sb, 10020, 0, ctx->login_key), 0);
    (void)nxNetReceiveResponse(&sb);
    (void)nxNetDisconnect(&sb);
    ASSERT_TRUE(w.server().wait_for_requests(10020, 1, std::chrono::seconds(5)));
    EXPECT_EQ(w.server().requests(10020).at(0).service, "Acme");
    w.server().clear_request_log();

    // The version is asked once and kept.
    ctx->version[0] = 0;
    std::uint16_t v[3] = {};
    ASSERT_EQ(CvnGetVersion(ctx, &v[0], &v[1], &v[2]), 0);
    ASSERT_EQ(CvnGetVersion(ctx, &v[0], &v[1], &v[2]), 0);
    EXPECT_EQ(v[0], 5);
    EXPECT_EQ(v[2], 2);
    EXPECT_EQ(w.server().requests(10020).size(), 1u);
    expect_items(w.server().requests(10020)[0], {});

    // Get active: copies of the names.
    char* app = nullptr;
    char* db = nullptr;
    ASSERT_EQ(CvnGetActive(ctx, &app, &db, &access), 0);
    EXPECT_STREQ(app, "Acme");
    EXPECT_STREQ(db, "Plan");
    EXPECT_EQ(access, kAdminAccess);
    EXPECT_EQ(CvnFree(w.h, app), 0);
    EXPECT_EQ(CvnFree(w.h, db), 0);

    // Clear active keeps the access level.
    ASSERT_EQ(CvnClearActive(ctx), 0);
    EXPECT_EQ(w.server().requests(10012).size(), 1u);
    CvnActiveLogin active{};
    ASSERT_EQ(CvnGetActiveEx(ctx, &active), 0);
    EXPECT_STREQ(active.application, "");
    EXPECT_STREQ(active.database, "");
    EXPECT_STREQ(active.user, "admin");
    EXPECT_EQ(val(active.access_level), kAdminAccess);
    w.server().clear_request_log();
    ASSERT_EQ(CvnGetActive(ctx, &app, &db, &access), 0);
    EXPECT_EQ(app, nullptr);
    EXPECT_EQ(db, nullptr);
    EXPECT_EQ(access, 0);
    EXPECT_TRUE(w.server().request_log().empty()) << "nothing is asked without an active pair";

    ASSERT_EQ(CvnLogout(ctx), 0);
    auto logouts = w.server().requests(10001);
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_EQ(logouts[0].login_key, 0x00010001u);
    expect_items(logouts[0], {});
    EXPECT_FALSE(cvn::api::context_live(ctx));
    EXPECT_EQ(w.h->contexts[0], nullptr);
    w.expect_no_password_in_messages();
}

// An empty server name (or one of blanks only) names this machine, on a
// fresh instance as after logins to a named server: each login, the
// application's service and the logout reach the test server on loopback.
TEST(Login, AnEmptyServerNameReachesThisMachineOnEveryCall) {
    ServerWorld w;
    const char* const kServers[] = {"", "127.0.0.1", "", "   "};
    for (const char* server : kServers) {
        SCOPED_TRACE(std::string("server \"") + server + "\"");
        CVN_HCTX ctx = nullptr;
        ASSERT_EQ(w.login("admin", kAdminPassword, &ctx, nullptr, nullptr, server), 0);
        const std::string expected = server[0] == ' ' ? "" : server;
        EXPECT_EQ(std::string(ctx->session->server), expected);
        std::uint16_t access = 0;
        EXPECT_EQ(CvnSetActive(ctx, "Acme", "Plan", &access), 0);
        // The application's service on the port the agent gave.
        CvnSessionBlock& sb = *ctx->session;
        EXPECT_EQ(nxNetConnect(&sb, sb.server, "Acme"), 0);
        EXPECT_EQ(nxNetDisconnect(&sb), 0);
        std::uint16_t v[3] = {};
        ctx->version[0] = 0;  // asked again, of the agent
        EXPECT_EQ(CvnGetVersion(ctx, &v[0], &v[1], &v[2]), 0);
        EXPECT_EQ(v[0], 5);
        EXPECT_EQ(CvnLogout(ctx), 0);
    }
    EXPECT_EQ(w.server().requests(10004).size(), std::size(kServers));
}

TEST(Login, WrongPasswordGivesTheServersMessage) {
    ServerWorld w;
    CVN_HCTX ctx = reinterpret_cast<CVN_HCTX>(0x1);
    std::uint16_t count = 7;
    CvnAppDb* pairs = reinterpret_cast<CvnAppDb*>(0x1);
    EXPECT_EQ(w.login("admin", kViewerPassword, &ctx, &count, &pairs), 1051005);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(pairs, nullptr);
    EXPECT_EQ(w.h->contexts[0], nullptr) << "a failed login leaves the slot free";
    ASSERT_EQ(w.capture.numbers(), (std::vector<std::uint32_t>{1051005}));
    EXPECT_EQ(w.capture.messages()[0].level, CVN_MSG_ERROR);
    w.expect_no_password_in_messages();
}

TEST(Login, SetPasswordSendsBothPasswords) {
    ServerWorld w;
    char server[] = "  127.0.0.1 ";
    char user[] = "viewer";
    std::uint16_t count = 0;
    CvnAppDb* pairs = nullptr;
    CVN_HCTX ctx = nullptr;
    ASSERT_EQ(CvnLoginSetPassword(w.h, server, user, kViewerPassword, "Pw-new-0815", &count, &pairs, &ctx),
              0);
    EXPECT_STREQ(server, "127.0.0.1") << "trimmed in place";
    auto reqs = w.server().requests(15024);
    ASSERT_EQ(reqs.size(), 1u);
    expect_items(reqs[0], {{9, "", 0},
                           {10, "viewer", 0},
                           {10, "***", 0},  // passwords masked in the server's log; the
                           {10, "***", 0},  // login with the new one below shows they arrived
                           {6, "", 0x50200},
                           {6, "", 0x50200}});
    EXPECT_EQ(CvnFree(w.h, pairs), 0);
    ASSERT_EQ(CvnLogout(ctx), 0);
    CVN_HCTX again = nullptr;
    EXPECT_EQ(w.login("viewer", "Pw-new-0815", &again), 0);
    w.expect_no_password_in_messages();
}

TEST(Login, ArgumentsAreCheckedInOrder) {
    ServerWorld w;
    char server[] = "127.0.0.1";
    char user[] = "admin";
    std::uint16_t count = 0;
    CvnAppDb* pairs = nullptr;
    CVN_HCTX ctx = nullptr;
    struct Case {
        const char* name;
        std::int32_t rc;
        const char* text;
    };
    const Case kCases[] = {
        {"no server", CvnLogin(w.h, nullptr, user, "x", &count, &pairs, &ctx),
         "Argument 2 of CvnLogin is missing"},
        {"no password", CvnLogin(w.h, server, user, nullptr, &count, &pairs, &ctx),
         "Argument 4 of CvnLogin is missing"},
        {"no context out", CvnLogin(w.h, server, user, "x", &count, &pairs, nullptr),
         "Argument 7 of CvnLogin is missing"},
        {"no new password", CvnLoginSetPassword(w.h, server, user, "x", nullptr, &count, &pairs, &ctx),
         "Argument 5 of CvnLoginSetPassword is missing"},
    };
    const auto messages = w.capture.messages();
    ASSERT_EQ(messages.size(), std::size(kCases));
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(kCases[i].name);
        EXPECT_EQ(kCases[i].rc, CVNAPI_MISSING_ARG);
        EXPECT_EQ(messages[i].text, kCases[i].text);
    }
    EXPECT_EQ(CvnLogin(nullptr, server, user, "x", &count, &pairs, &ctx), CVNAPI_BAD_INSTANCE);
    EXPECT_TRUE(w.server().request_log().empty());
}

// A server name longer than 30 bytes is refused with its text, before
// anything is resolved or sent: cut to 30, it could name another machine.
// Blanks inside the name count (made one space, the first one would be
// 127.0.0.1 and something after it); those around it do not. A very long
// name is quoted by its first 120 bytes, never cut inside a character, and
// its length.
TEST(Login, AServerNameTooLongIsRefusedAsTyped) {
    ServerWorld w;
    const std::string kLong = std::string(119, 'h') + "ž" + std::string(179, 'x');  // 300 bytes
    const struct {
        std::string name;
        std::string quoted;
    } kNames[] = {
        {std::string(23, 'h') + ".example", std::string(23, 'h') + ".example"},  // 31 bytes
        {"db-server-01.eu-west.analytics.example", "db-server-01.eu-west.analytics.example"},
        {"127.0.0.1" + std::string(21, ' ') + "db-02.lan", "127.0.0.1" + std::string(21, ' ') + "db-02.lan"},
        {"  \tdb-server-01.eu-west.analytics.example ", "db-server-01.eu-west.analytics.example"},
        {kLong, std::string(119, 'h') + "... (300 bytes)"},
    };
    for (const auto& [name, quoted] : kNames) {
        SCOPED_TRACE(name);
        w.capture.clear();
        std::string server = name;
        char user[] = "admin";
        std::uint16_t count = 0;
        CvnAppDb* pairs = nullptr;
        CVN_HCTX ctx = nullptr;
        EXPECT_EQ(CvnLogin(w.h, server.data(), user, kAdminPassword, &count, &pairs, &ctx),
                  CVNAPI_NAME_TOO_LONG);
        EXPECT_EQ(ctx, nullptr);
        EXPECT_EQ(server, name) << "the caller's name is not cut";
        ASSERT_EQ(w.capture.numbers(), std::vector<std::uint32_t>{CVNAPI_NAME_TOO_LONG});
        EXPECT_EQ(w.capture.messages()[0].level, CVN_MSG_ERROR);
        EXPECT_EQ(
            w.capture.messages()[0].text,
            "Name [" + quoted +
                "] is longer than its limit (8 bytes for an application or database name, 30 for a server, "
                "user or group name, 31 for a latest-period member, 50 for an alias table name, 80 for a "
                "member or dimension name, 120 for a file name)");
        EXPECT_EQ(CvnShutdownServer(w.h, server.data(), user, kAdminPassword), CVNAPI_NAME_TOO_LONG);
    }
    EXPECT_TRUE(w.server().request_log().empty());
}

// A user name longer than 30 bytes is refused with its text before
// anything is sent (cut, it is another user's name, and the password would
// go to that account), by each call that takes one; 30 bytes of two-byte
// letters log in.
TEST(Login, AUserNameTooLongIsRefusedAsTyped) {
    ServerWorld w;
    const std::string czech30 = "Ščřžýáíéúůěňťďó";  // 15 x 2 bytes
    {
        auto m = w.server().model();
        cvn::testserver::User u;
        u.name = czech30;
        u.password = "Pw-czech-30";
        u.access = 1;
        m->users.push_back(u);
    }
    for (const std::string& name : {std::string(31, 'u'), czech30 + "x", "  " + czech30 + "x "}) {
        SCOPED_TRACE(name);
        std::string user = name;
        char server[] = "127.0.0.1";
        std::uint16_t count = 0;
        CvnAppDb* pairs = nullptr;
        CVN_HCTX ctx = nullptr;
        w.capture.clear();
        EXPECT_EQ(CvnLogin(w.h, server, user.data(), "Pw-czech-30", &count, &pairs, &ctx),
                  CVNAPI_NAME_TOO_LONG);
        EXPECT_EQ(
            CvnLoginSetPassword(w.h, server, user.data(), "Pw-czech-30", "Pw-new-1", &count, &pairs, &ctx),
            CVNAPI_NAME_TOO_LONG);
        EXPECT_EQ(CvnShutdownServer(w.h, server, user.data(), "Pw-czech-30"), CVNAPI_NAME_TOO_LONG);
        EXPECT_EQ(ctx, nullptr);
        EXPECT_EQ(user, name) << "the caller's name is not cut";
        ASSERT_EQ(w.capture.size(), 3u);
        for (const auto& m : w.capture.messages()) {
            EXPECT_EQ(m.level, CVN_MSG_ERROR);
            EXPECT_NE(m.text.find("Name [" +
                                  std::string(name.c_str() + name.find_first_not_of(' '),
                                              name.find_last_not_of(' ') - name.find_first_not_of(' ') + 1) +
                                  "] is longer than its limit"),
                      std::string::npos)
                << m.text;
        }
    }
    EXPECT_TRUE(w.server().request_log().empty()) << "nothing was sent";
    CVN_HCTX ctx = nullptr;
    ASSERT_EQ(w.login(czech30.c_str(), "Pw-czech-30", &ctx), 0);
    EXPECT_EQ(CvnLogout(ctx), 0);
}

// A new password longer than any login can send (100 bytes, the field
// every login keeps it in) is refused before anything is sent: set, it
// would lock the user out of every later login from the spreadsheet. One
// of 100 bytes of two-byte letters is set and logs in.
TEST(Login, ANewPasswordNoLoginCanSendIsRefused) {
    ServerWorld w;
    std::string at_limit;
    for (int i = 0; i < 50; ++i) at_limit += "ž";
    ASSERT_EQ(at_limit.size(), 100u);
    char server[] = "127.0.0.1";
    char user[] = "viewer";
    std::uint16_t count = 0;
    CvnAppDb* pairs = nullptr;
    CVN_HCTX ctx = nullptr;
    for (const std::string& over : {at_limit + "x", std::string(101, 'p'), std::string(5000, 'p')}) {
        w.capture.clear();
        EXPECT_EQ(CvnLoginSetPassword(w.h, server, user, kViewerPassword, over.c_str(), &count, &pairs, &ctx),
                  CVNAPI_PASSWORD_TOO_LONG);
        EXPECT_EQ(ctx, nullptr);
        ASSERT_EQ(w.capture.size(), 1u);
        EXPECT_EQ(w.capture.messages()[0].text, "Password is longer than its limit of 100 bytes");
    }
    EXPECT_TRUE(w.server().request_log().empty()) << "nothing was sent";
    ASSERT_EQ(CvnLoginSetPassword(w.h, server, user, kViewerPassword, at_limit.c_str(), &count, &pairs, &ctx),
              0);
    if (pairs != nullptr) EXPECT_EQ(CvnFree(w.h, pairs), 0);
    ASSERT_EQ(CvnLogout(ctx), 0);
    CVN_HCTX again = nullptr;
    EXPECT_EQ(w.login("viewer", at_limit.c_str(), &again), 0);
    EXPECT_EQ(CvnLogout(again), 0);
}

// The login password travels as one text item, in no fixed field: one
// longer than any field of the system reaches the server whole, for a
// login and for a shutdown request, and a shorter start of it does not log
// in.
TEST(Login, ALoginPasswordOfAnyLengthIsSentWhole) {
    ServerWorld w;
    std::string long_password;
    for (int i = 0; i < 150; ++i) long_password += "ž";  // 300 bytes
    {
        auto m = w.server().model();
        m->find_user("viewer")->password = long_password;
    }
    CVN_HCTX ctx = nullptr;
    ASSERT_EQ(w.login("viewer", long_password.c_str(), &ctx), 0);
    EXPECT_EQ(CvnLogout(ctx), 0);
    const std::string cut = long_password.substr(0, 100);
    EXPECT_EQ(w.login("viewer", cut.c_str(), &ctx), 1051005) << "a shorter start is another password";
    char server[] = "127.0.0.1";
    char user[] = "viewer";
    // viewer may not shut the server down: the agent refuses it for its
    // rights (1051040), having found the password right; cut, the password
    // would have been refused (1051005).
    EXPECT_EQ(CvnShutdownServer(w.h, server, user, long_password.c_str()), 1051040);
    EXPECT_EQ(CvnShutdownServer(w.h, server, user, cut.c_str()), 1051005);
}

// A peer that accepts the connection and closes it at once: the login's
// message names the peer and says it closed before answering.
TEST(Login, APeerThatClosesAtOnceIsNamed) {
    cvn::test::LoopbackListener peer([](int) {});
    ApiWorld w;
    w.sandbox.dir().write("pevra/bin/corvane.cfg", "AgentPort " + std::to_string(peer.port()) + "\n");
    CVN_HINSTANCE h = w.start_ok();
    char server[] = "127.0.0.1";
    char user[] = "admin";
    std::uint16_t count = 0;
    CvnAppDb* pairs = nullptr;
    CVN_HCTX ctx = nullptr;
    const std::int32_t rc = CvnLogin(h, server, user, "x", &count, &pairs, &ctx);
    EXPECT_TRUE(rc == CVNNET_SOCK_SEND || rc == CVNNET_SOCK_RECEIVE || rc == CVNNET_SOCK_RECEIVE_SHORT) << rc;
    EXPECT_EQ(ctx, nullptr);
    const std::string want = "The peer at [127.0.0.1:" + std::to_string(peer.port()) +
                             "] closed the connection before answering (";
    const auto messages = w.capture.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text.substr(0, want.size()), want) << messages[0].text;
}

TEST(Login, FullTableRefusesAndFreesAgain) {
    ServerWorld w(1);
    CVN_HCTX first = w.login_admin();
    ASSERT_NE(first, nullptr);
    const std::uint16_t first_slot = first->context_id & 0xFF;
    CVN_HCTX second = nullptr;
    w.capture.clear();
    EXPECT_EQ(w.login("viewer", kViewerPassword, &second), CVNAPI_NO_FREE_CONTEXT);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(w.capture.messages().at(0).text, "No free context: at most 1 contexts");
    EXPECT_TRUE(w.server().requests(10004).size() == 1) << "nothing was sent for the refused login";
    first->version[0] = 0;
    std::uint16_t v[3];
    EXPECT_EQ(CvnGetVersion(first, &v[0], &v[1], &v[2]), 0) << "the first context keeps working";
    ASSERT_EQ(CvnLogout(first), 0);
    CVN_HCTX third = w.login_admin();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->context_id & 0xFF, first_slot);
}

TEST(Login, LocalAndServerContextsRefuseEachOthersCalls) {
    ServerWorld w;
    CVN_HCTX server_ctx = w.login_admin();
    CVN_HCTX local = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(w.h, nullptr, nullptr, &local), 0);
    EXPECT_EQ(CvnDeleteLocalContext(server_ctx), CVNAPI_NOT_LOCAL);
    EXPECT_TRUE(cvn::api::context_live(server_ctx));
    EXPECT_EQ(CvnLogout(local), CVNAPI_LOCAL_CONTEXT);
    std::uint16_t v[3];
    EXPECT_EQ(CvnGetVersion(local, &v[0], &v[1], &v[2]), CVNAPI_LOCAL_CONTEXT);
    std::uint16_t access = 0;
    EXPECT_EQ(CvnSetActive(local, "Acme", "Plan", &access), CVNAPI_LOCAL_CONTEXT);
    // Which refusal wins: busy before local.
    local->pending = CVN_PENDING_STRINGS;
    EXPECT_EQ(CvnLogout(local), CVNAPI_CONTEXT_BUSY);
    local->pending = 0;
    EXPECT_EQ(CvnDeleteLocalContext(local), 0);
}

TEST(SetActive, RefusalsLeaveThePairUnchanged) {
    ServerWorld w;
    CVN_HCTX ctx = w.login_admin();
    std::uint16_t access = 0;
    ASSERT_EQ(CvnSetActive(ctx, "Acme", "Plan", &access), 0);
    struct Case {
        const char* name;
        const char* app;
        const char* db;
        std::int32_t want;
    };
    const Case kCases[] = {
        {"database of 9 bytes", "Acme", "Plan12345", CVNAPI_NAME_TOO_LONG},
        {"blank in application", "Ac me", "Plan", CVNAPI_NAME_BLANK},
        {"unknown application", "Nowhere", "Plan", 1051030},
        {"unknown database", "Acme", "Nowhere", 1051031},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        access = 99;
        EXPECT_EQ(CvnSetActive(ctx, c.app, c.db, &access), c.want);
        EXPECT_STREQ(ctx->session->application, "Acme");
        EXPECT_STREQ(ctx->session->database, "Plan");
    }
    EXPECT_EQ(CvnSetActive(ctx, "Acme", "Plan", nullptr), CVNAPI_MISSING_ARG);
}

TEST(Logout, AsyncLogoutMultipleSendsWhatItAnnounces) {
    ServerWorld w;
    CVN_HCTX a = w.login_admin();
    CVN_HCTX b = w.login_admin();
    CVN_HCTX c = w.login_admin();
    ASSERT_TRUE(a && b && c);
    const std::uint32_t key_b = b->login_key;
    const std::uint32_t key_c = c->login_key;

    // Count 0 sends the count alone and frees nothing.
    ASSERT_EQ(CvnAsyncLogoutMultiple(a, nullptr, 0), 0);
    auto reqs = w.server().requests(10006);
    ASSERT_EQ(reqs.size(), 1u);
    expect_items(reqs[0], {{6, "", 0}});

    // A context that fails its check stops the call before anything is sent.
    CvnContextRec foreign{};
    CVN_HCTX bad_list[] = {b, &foreign};
    EXPECT_EQ(CvnAsyncLogoutMultiple(a, bad_list, 2), CVNAPI_BAD_CONTEXT);
    EXPECT_EQ(w.server().requests(10006).size(), 1u);
    EXPECT_TRUE(cvn::api::context_live(b));

    CVN_HCTX list[] = {b, c, b};
    ASSERT_EQ(CvnAsyncLogoutMultiple(a, list, 3), 0);
    reqs = w.server().requests(10006);
    ASSERT_EQ(reqs.size(), 2u);
    expect_items(reqs[1], {{6, "", 2}, {11, "", key_b}, {11, "", key_c}});
    EXPECT_FALSE(cvn::api::context_live(b));
    EXPECT_FALSE(cvn::api::context_live(c));
    EXPECT_TRUE(cvn::api::context_live(a));
}

TEST(Logout, AsyncLogoutMultipleAnswersTheServersRefusal) {
    ServerWorld w;
    CVN_HCTX a = w.login_admin();
    CVN_HCTX b = w.login_admin();
    cvn::testserver::Fault fault;
    fault.request_code = 10006;
    fault.message = cvn::testserver::ScriptedMessage{1051004, 4, "", "", 0};
    w.server().add_fault(fault);
    CVN_HCTX list[] = {b};
    EXPECT_EQ(CvnAsyncLogoutMultiple(a, list, 1), 1051004);
    EXPECT_FALSE(cvn::api::context_live(b)) << "the listed contexts end whatever the agent answered";
}

TEST(Logout, AsyncLogoutAndRefusedLogout) {
    ServerWorld w;
    CVN_HCTX a = w.login_admin();
    ASSERT_EQ(CvnAsyncLogout(a), 0);
    EXPECT_EQ(w.server().requests(10005).size(), 1u);
    EXPECT_FALSE(cvn::api::context_live(a));

    CVN_HCTX b = w.login_admin();
    cvn::testserver::Fault fault;
    fault.request_code = 10001;
    fault.message = cvn::testserver::ScriptedMessage{1051004, 4, "", "", 0};
    w.server().add_fault(fault);
    EXPECT_EQ(CvnLogout(b), 1051004);
    EXPECT_TRUE(cvn::api::context_live(b)) << "a refused logout leaves the context usable";
    b->version[0] = 0;
    std::uint16_t v[3];
    EXPECT_EQ(CvnGetVersion(b, &v[0], &v[1], &v[2]), 0);
    EXPECT_EQ(CvnLogout(b), 0);
}

TEST(Logout, AServerThatNeverAnswersTheClosingRequestCostsACallNoMoreThanItsOneTime) {
    // One exchange has 2 s here (40 rounds of 50 ms). The agent answers the
    // login (at once, or after 1.4 s) and the logout, but never a closing
    // request: each call still ends within its one time, and the answers
    // that came stand. Before, every close waited 2 s of its own.
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        milliseconds login_delay;
        milliseconds login_most;
    };
    const Case kCases[] = {
        {"the login answered at once", milliseconds(0), milliseconds(1500)},
        {"the login answered after 1.4 s", milliseconds(1400), milliseconds(2700)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ServerWorld w;
        w.h->session_template->delay = 50;
        w.h->session_template->retry_count = 40;
        cvn::testserver::Fault silent_close;
        silent_close.request_code = 10040;
        silent_close.times = -1;
        silent_close.delay = std::chrono::seconds(60);  // cut short when the server stops
        w.server().add_fault(silent_close);
        if (c.login_delay.count() > 0) {
            cvn::testserver::Fault slow_login;
            slow_login.request_code = 10004;
            slow_login.delay = c.login_delay;
            w.server().add_fault(slow_login);
        }
        CVN_HCTX ctx = nullptr;
        Clock::time_point start = Clock::now();
        ASSERT_EQ(w.login("admin", kAdminPassword, &ctx), 0);
        EXPECT_LT(Clock::now() - start, c.login_most);
        EXPECT_TRUE(cvn::api::context_live(ctx));

        start = Clock::now();
        EXPECT_EQ(CvnLogout(ctx), 0);
        EXPECT_LT(Clock::now() - start, milliseconds(1500));
        EXPECT_FALSE(cvn::api::context_live(ctx));
        EXPECT_EQ(w.server().requests(10001).size(), 1u);
        EXPECT_TRUE(w.server().wait_for_requests(10040, 2, std::chrono::seconds(10)))
            << "both calls sent their closing request";
    }
}

// An agent whose accept queue is full for a while (the connect completes
// about a second in, when the kernel repeats the handshake) and that then
// never answers: the login ends by its one time from the connect's start
// (2 s here, 20 rounds of 100 ms), not after the connect's wait and a fresh
// time of its own.
TEST(Login, AConnectThatCompletesLateLeavesTheLoginOnlyWhatIsLeftOfItsTime) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    cvn::test::FullQueueListener agent;
    ASSERT_TRUE(agent.full()) << "the accept queue did not fill";
    ApiWorld w;
    w.sandbox.dir().write("pevra/bin/corvane.cfg", "AgentPort " + std::to_string(agent.port()) + "\n");
    CVN_HINSTANCE h = w.start_ok();
    h->session_template->delay = 100;
    h->session_template->retry_count = 20;
    agent.open_queue(milliseconds(300));
    char server[32] = "127.0.0.1";
    char user[32] = "admin";
    std::uint16_t count = 0;
    CvnAppDb* pairs = nullptr;
    CVN_HCTX ctx = nullptr;
    const Clock::time_point start = Clock::now();
    EXPECT_NE(CvnLogin(h, server, user, kAdminPassword, &count, &pairs, &ctx), 0);
    const auto took = Clock::now() - start;
    EXPECT_LT(took, milliseconds(2450)) << "the connect and the login share one time";
    EXPECT_GE(took, milliseconds(1900)) << "the login had what the connect left";
    EXPECT_EQ(ctx, nullptr);
}

TEST(CvnTerm, LogsOutServerContexts) {
    ServerWorld w;
    CVN_HCTX a = w.login_admin();
    CVN_HCTX b = w.login_admin();
    b->pending = CVN_PENDING_PROCESS;
    CVN_HCTX local = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(w.h, nullptr, nullptr, &local), 0);
    ASSERT_EQ(w.end(w.h), 0);
    EXPECT_EQ(w.server().requests(10001).size(), 2u) << "the busy context was aborted, then logged out";
    EXPECT_FALSE(cvn::api::context_live(a));
    EXPECT_FALSE(cvn::api::context_live(b));
    EXPECT_FALSE(cvn::api::context_live(local));
}

// A database request before CvnSetActive has no application service to
// reach: the status is the missing service's, and its text tells the user
// that no active application is set.
TEST(ActiveDatabase, ReportBeforeSetActiveSaysNoActiveApplicationIsSet) {
    ServerWorld w;
    CVN_HCTX ctx = w.login_admin();
    ASSERT_NE(ctx, nullptr);
    w.capture.clear();
    char spec[] = "<ROW (Measures) Profit !";
    EXPECT_EQ(CvnReport(ctx, 0, 0, spec), CVNNET_SOCK_NO_SERVICE);
    ASSERT_EQ(w.capture.numbers(), (std::vector<std::uint32_t>{CVNNET_SOCK_NO_SERVICE}));
    EXPECT_NE(w.capture.messages()[0].text.find("no active application is set"), std::string::npos)
        << w.capture.messages()[0].text;
    EXPECT_EQ(CvnLogout(ctx), 0);
}
