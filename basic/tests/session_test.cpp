// The session exports against the test server: login texts and their
// write-back, copied texts, the active texts, and contexts that leave
// nothing allocated when they end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "basic_world.hpp"
#include "cvn/test/test_session.hpp"
#include "pending_slot.hpp"

namespace cvn::basic::test {
namespace {

TEST(BasicLogin, LoginTextsAreSentTrimmedAndWrittenBack) {
    struct Case {
        const char* name;
        const char* server;
        const char* user;
        std::int32_t want;
        const char* want_server;  // the caller's string after the call
        const char* want_user;
        bool server_seen_empty;  // the agent got an empty server name
    };
    const Case kCases[] = {
        {"trailing blanks trimmed", "127.0.0.1   ", "admin  ", 0, "127.0.0.1", "admin", false},
        {"as given", "127.0.0.1", "admin", 0, "127.0.0.1", "admin", false},
        {"user starting with a blank is sent empty", "127.0.0.1", " admin", 1051012, "127.0.0.1", " admin",
         false},
    };
    BasicWorld w;
    w.server();
    const std::int32_t h = w.start();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        BasicString server(c.server);
        BasicString user(c.user);
        BasicString password(kAdminPassword);
        std::int16_t count = -1;
        std::int32_t ctx = -1;
        const std::int32_t rc = w.basic.call(CvbLogin, Long{h}, server, user, password, &count, &ctx);
        EXPECT_EQ(rc, c.want);
        // The whole Basic string comes back at its length; the text is what
        // the binding left in it.
        EXPECT_EQ(server.length(), std::strlen(c.server));
        EXPECT_EQ(server.text(), c.want_server);
        EXPECT_EQ(user.text(), c.want_user);
        if (rc == 0) {
            EXPECT_EQ(count, 1) << "Acme Plan";
            ASSERT_NE(BasicWorld::context(ctx), nullptr);
            const PendingSlot* slot = slot_of(*BasicWorld::context(ctx));
            ASSERT_NE(slot, nullptr);
            EXPECT_EQ(val(slot->kind), 17);
            EXPECT_EQ(val(slot->count), 1u);
            EXPECT_EQ(w.basic.call(CvbLogout, Long{ctx}), 0);
        } else {
            EXPECT_EQ(count, -1);
            EXPECT_EQ(ctx, -1);
        }
    }
}

namespace {

// The login exports that take a server and a user, each called with the
// texts given and the test server's admin password.
using BasicLoginCall = std::function<std::int32_t(BasicString& server, BasicString& user)>;
std::vector<std::pair<const char*, BasicLoginCall>> basic_login_calls(BasicWorld& w, std::int32_t h) {
    return {
        {"CvbLogin",
         [&w, h](BasicString& server, BasicString& user) {
             BasicString password(kAdminPassword);
             std::int16_t count = -1;
             std::int32_t ctx = -1;
             return w.basic.call(CvbLogin, Long{h}, server, user, password, &count, &ctx);
         }},
        {"CvbLoginSetPassword",
         [&w, h](BasicString& server, BasicString& user) {
             BasicString password(kAdminPassword);
             BasicString new_password("Nove-heslo-1");
             std::int16_t count = -1;
             std::int32_t ctx = -1;
             return w.basic.call(CvbLoginSetPassword, Long{h}, server, user, password, new_password, &count,
                                 &ctx);
         }},
        {"CvbAutoLogin",
         [&w, h](BasicString& server, BasicString& user) {
             BasicString password(kAdminPassword);
             BasicString app("Acme");
             BasicString db("Plan");
             std::int16_t access = -1;
             std::int32_t ctx = -1;
             return w.basic.call(CvbAutoLogin, Long{h}, server, user, password, app, db,
                                 Long{CVN_AUTOLOGIN_NO_DIALOG}, &access, &ctx);
         }},
        {"CvbShutdownServer",
         [&w, h](BasicString& server, BasicString& user) {
             BasicString password(kAdminPassword);
             return w.basic.call(CvbShutdownServer, Long{h}, server, user, password);
         }},
    };
}

// Each login export refuses the name too long whole: 1030009 with the name
// quoted as typed, and the caller's text (field) left as it was.
void expect_login_refuses_whole(BasicWorld& w, std::int32_t h, const std::string& name, bool as_server) {
    for (const auto& [what, call] : basic_login_calls(w, h)) {
        SCOPED_TRACE(std::string(what) + " [" + name + "]");
        BasicString server(as_server ? name.c_str() : "127.0.0.1");
        BasicString user(as_server ? "admin" : name.c_str());
        EXPECT_EQ(call(server, user), CVNAPI_NAME_TOO_LONG);
        EXPECT_EQ((as_server ? server : user).whole(), name) << "the caller's text is left as it was";
        const BasicWorld::Popped m = w.pop(h);
        EXPECT_EQ(m.number, CVNAPI_NAME_TOO_LONG);
        EXPECT_NE(m.text.find("Name [" + name + "] is longer than its limit"), std::string::npos) << m.text;
    }
}

}  // namespace

// A server name over 30 bytes goes to the client API whole from every
// login export: refused there with the name quoted as typed, nothing sent,
// and the caller's text left as it was; cut, it would name another machine
// (the first one 127.0.0.1).
TEST(BasicLogin, AServerNameTooLongIsRefusedWhole) {
    BasicWorld w;
    w.server();
    const std::int32_t h = w.start();
    const std::string kTooLong[] = {"127.0.0.1" + std::string(21, ' ') + "db-02.lan",  // 39 bytes
                                    "db-server-01.eu-west.analytics.example"};         // 38 bytes
    for (const std::string& name : kTooLong) expect_login_refuses_whole(w, h, name, true);
    EXPECT_TRUE(w.server().request_log().empty()) << "nothing was sent";
}

// A user name over 30 bytes goes to the client API whole from every login
// export and is refused there, quoted as typed, with nothing sent; so is a
// new password over the 100 bytes a login can send. A new password of 100
// bytes of two-byte letters is set and logs in.
TEST(BasicLogin, AUserNameOrNewPasswordTooLongIsRefusedWhole) {
    BasicWorld w;
    w.server();
    const std::int32_t h = w.start();
    std::string password100;
    for (int i = 0; i < 50; ++i) password100 += "ř";
    const std::string kUsers[] = {std::string(31, 'u'), "Ščřžýáíéúůěňťďó" + std::string("x")};
    for (const std::string& name : kUsers) expect_login_refuses_whole(w, h, name, false);
    const auto set_password = [&](const std::string& fresh) {
        BasicString server("127.0.0.1");
        BasicString user("admin");
        BasicString password(kAdminPassword);
        BasicString new_password(fresh.c_str());
        std::int16_t count = -1;
        std::int32_t ctx = -1;
        const std::int32_t rc =
            w.basic.call(CvbLoginSetPassword, Long{h}, server, user, password, new_password, &count, &ctx);
        if (rc == 0) EXPECT_EQ(w.basic.call(CvbLogout, Long{ctx}), 0);
        return rc;
    };
    EXPECT_EQ(set_password(password100 + "x"), CVNAPI_PASSWORD_TOO_LONG);
    const BasicWorld::Popped m = w.pop(h);
    EXPECT_NE(m.text.find("Password is longer than its limit of 100 bytes"), std::string::npos) << m.text;
    EXPECT_TRUE(w.server().request_log().empty()) << "nothing was sent";
    ASSERT_EQ(set_password(password100), 0);
    BasicString server("127.0.0.1");
    BasicString user("admin");
    BasicString password(password100.c_str());
    std::int16_t count = -1;
    std::int32_t ctx = -1;
    ASSERT_EQ(w.basic.call(CvbLogin, Long{h}, server, user, password, &count, &ctx), 0);
    EXPECT_EQ(w.basic.call(CvbLogout, Long{ctx}), 0);
}

// A password set through the bindings loses its trailing blanks (a fixed-
// length Basic string pads it) as the login texts do, so the same Basic
// text logs in afterwards.
TEST(BasicLogin, APasswordSetWithTrailingBlanksIsSentTrimmedAndLogsIn) {
    BasicWorld w;
    w.server();
    const std::int32_t h = w.start();
    const std::int32_t admin = w.login(h);
    const char* const kPadded = "Nové-heslo-7    ";
    BasicString user("admin  ");
    BasicString fresh(kPadded);
    ASSERT_EQ(w.basic.call(CvbSetPassword, Long{admin}, user, fresh), 0);
    EXPECT_EQ(fresh.text(), "Nové-heslo-7") << "trimmed in place, as every Basic text that is sent";
    {
        auto model = w.server().model();
        const cvn::testserver::User* u = model->find_user("admin");
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->password, "Nové-heslo-7") << "what the server received";
    }
    EXPECT_EQ(w.basic.call(CvbLogout, Long{admin}), 0);
    BasicString server("127.0.0.1");
    BasicString login_user("admin");
    BasicString password(kPadded);
    std::int16_t count = -1;
    std::int32_t ctx = -1;
    ASSERT_EQ(w.basic.call(CvbLogin, Long{h}, server, login_user, password, &count, &ctx), 0);
    EXPECT_EQ(w.basic.call(CvbLogout, Long{ctx}), 0);
}

TEST(BasicLogin, TextStartingWithABlankIsSentEmptyAndWrittenBackEmpty) {
    BasicWorld w;
    cvn::testserver::ServerOptions options;
    options.passwords.passwords["viewer"] = "";
    w.server(options);
    const std::int32_t h = w.start();
    BasicString server("127.0.0.1");
    BasicString user("viewer");
    BasicString password(" secret");
    std::int16_t count = 0;
    std::int32_t ctx = 0;
    ASSERT_EQ(w.basic.call(CvbLogin, Long{h}, server, user, password, &count, &ctx), 0);
    // The empty text sent is copied back: a NUL over the first character;
    // the Basic string keeps its length.
    EXPECT_EQ(password.whole(), std::string(1, '\0') + "secret");
    EXPECT_EQ(password.text(), "");
    EXPECT_EQ(w.basic.call(CvbLogout, Long{ctx}), 0);

    // The same for a server name (an empty name is this machine).
    BasicString blank_server(" 127.0.0.1");
    BasicString user2("viewer");
    BasicString password2("");
    ASSERT_EQ(w.basic.call(CvbLogin, Long{h}, blank_server, user2, password2, &count, &ctx), 0);
    EXPECT_EQ(blank_server.text(), "");
    EXPECT_EQ(blank_server.length(), 10u);
}

TEST(BasicLogin, LoginSetPasswordLeavesTheCallersTexts) {
    BasicWorld w;
    w.server();
    const std::int32_t h = w.start();
    BasicString server("127.0.0.1  ");
    BasicString user("viewer ");
    BasicString password("Acme-viewer-5   ");
    BasicString new_password("Acme-viewer-6  ");
    std::int16_t count = 0;
    std::int32_t ctx = 0;
    ASSERT_EQ(w.basic.call(CvbLoginSetPassword, Long{h}, server, user, password, new_password, &count, &ctx),
              0);
    EXPECT_EQ(server.whole(), "127.0.0.1  ");
    EXPECT_EQ(user.whole(), "viewer ");
    EXPECT_EQ(password.whole(), "Acme-viewer-5   ");
    EXPECT_EQ(new_password.whole(), "Acme-viewer-6  ");
    ASSERT_NE(BasicWorld::context(ctx), nullptr);
    EXPECT_EQ(w.basic.call(CvbLogout, Long{ctx}), 0);
    // The trimmed new password is the one set.
    BasicString again("Acme-viewer-6");
    BasicString user2("viewer");
    BasicString server2("127.0.0.1");
    EXPECT_EQ(w.basic.call(CvbLogin, Long{h}, server2, user2, again, &count, &ctx), 0);

    // A NULL or ended instance: 1030000 at once.
    EXPECT_EQ(w.basic.call(CvbLoginSetPassword, Long{0}, server, user, password, new_password, &count, &ctx),
              CVNAPI_BAD_INSTANCE);
    EXPECT_EQ(server.whole(), "127.0.0.1  ");
}

TEST(BasicLogin, NullInstanceCallsTheClientApiAndWritesNothing) {
    BasicWorld w;
    BasicString server("127.0.0.1  ");
    BasicString user("admin");
    BasicString password(kAdminPassword);
    std::int16_t count = -1;
    std::int32_t ctx = -1;
    EXPECT_EQ(w.basic.call(CvbLogin, Long{0}, server, user, password, &count, &ctx), CVNAPI_BAD_INSTANCE);
    EXPECT_EQ(server.whole(), "127.0.0.1  ") << "no conversion for a NULL handle";
    EXPECT_EQ(count, -1);
    EXPECT_EQ(ctx, -1);
    EXPECT_EQ(w.basic.call(CvbShutdownServer, Long{0}, server, user, password), CVNAPI_BAD_INSTANCE);
}

TEST(BasicLogin, ShutdownServerSendsLoginTextsAndWritesNothingBack) {
    BasicWorld w;
    w.server();
    const std::int32_t h = w.start();
    BasicString server("127.0.0.1  ");
    BasicString user("admin");
    BasicString password(kAdminPassword);
    ASSERT_EQ(w.basic.call(CvbShutdownServer, Long{h}, server, user, password), 0);
    EXPECT_TRUE(w.server().wait_for_shutdown(std::chrono::seconds(5)));
    // Trimmed in place, as every login text is, but not written back.
    EXPECT_EQ(server.whole(), std::string("127.0.0.1") + std::string(2, '\0'));
    EXPECT_EQ(user.whole(), "admin");
}

TEST(BasicActive, ActiveTextsFillTheirBuffers) {
    BasicWorld w;
    w.server();
    const std::int32_t h = w.start();
    const std::int32_t ctx = w.login(h);
    BasicString app("Acme   ");
    BasicString db("Plan ");
    std::int16_t access = -1;
    ASSERT_EQ(w.basic.call(CvbSetActive, Long{ctx}, app, db, &access), 0);
    EXPECT_EQ(access, kAdminAccess);
    EXPECT_EQ(app.whole(), std::string("Acme") + std::string(3, '\0')) << "trimmed in place";

    // A 4-byte buffer takes "Acme" with no terminator.
    BasicString app4("wxyz");
    BasicString db9(spaces(9));
    std::int16_t level = -1;
    ASSERT_EQ(w.basic.call(CvbGetActive, Long{ctx}, app4, Integer{4}, db9, Integer{9}, &level), 0);
    EXPECT_EQ(app4.whole(), "Acme");
    EXPECT_EQ(db9.whole(), std::string("Plan") + '\0' + "    ");
    EXPECT_EQ(level, kAdminAccess);

    // A length of 0 makes no call, and still clears the stack of the call
    // before (a refused End leaves a message there).
    ASSERT_EQ(w.basic.call(CvbEndReport, Long{ctx}), CVNAPI_CONTEXT_BUSY);
    w.server().clear_request_log();
    BasicString a2("abc");
    BasicString d2("def");
    ASSERT_EQ(w.basic.call(CvbGetActive, Long{ctx}, a2, Integer{0}, d2, Integer{3}, &level), 0);
    EXPECT_EQ(a2.whole(), std::string("\0bc", 3));
    EXPECT_EQ(d2.whole(), std::string("\0ef", 3));
    EXPECT_TRUE(w.server().requests(10020).empty());
    EXPECT_EQ(w.pop(h).number, 0) << "the stack holds this call's messages only";

    // No active pair: both buffers cleared.
    ASSERT_EQ(w.basic.call(CvbClearActive, Long{ctx}), 0);
    BasicString a3("abcd");
    BasicString d3("efgh");
    ASSERT_EQ(w.basic.call(CvbGetActive, Long{ctx}, a3, Integer{4}, d3, Integer{4}, &level), 0);
    EXPECT_EQ(a3.whole(), std::string(4, '\0'));
    EXPECT_EQ(d3.whole(), std::string(4, '\0'));
}

TEST(BasicSession, VersionAndUserCalls) {
    BasicWorld w;
    w.server();
    const std::int32_t h = w.start();
    const std::int32_t ctx = w.login(h);
    std::int16_t v[3] = {-1, -1, -1};
    ASSERT_EQ(w.basic.call(CvbGetVersion, Long{ctx}, &v[0], &v[1], &v[2]), 0);
    EXPECT_EQ(v[0], 5);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 2);
    BasicString nobody("nobody");
    EXPECT_NE(w.basic.call(CvbResetUser, Long{ctx}, nobody), 0);
}

TEST(BasicSession, LogoutAndDeleteLeaveNothingAllocated) {
    BasicWorld w;
    w.server();
    cvn::test::TestHeap heap;
    CVN_HINSTANCE inst = nullptr;
    const std::int32_t h = heap_instance(inst);
    // A login and logout straight through the client API first: what the
    // instance keeps from its first login (the transport's tables) stays.
    {
        char server[32] = "127.0.0.1";
        char user[32] = "admin";
        std::uint16_t n = 0;
        CvnAppDb* pairs = nullptr;
        CVN_HCTX direct = nullptr;
        ASSERT_EQ(CvnLogin(inst, server, user, kAdminPassword, &n, &pairs, &direct), 0);
        if (pairs != nullptr) {
            EXPECT_EQ(CvnFree(inst, pairs), 0);
        }
        ASSERT_EQ(CvnLogout(direct), 0);
    }
    const std::size_t before = heap.live_blocks();

    const std::int32_t ctx = w.login(h);
    EXPECT_GT(heap.live_blocks(), before) << "the slot and the login's pairs";
    EXPECT_EQ(w.basic.call(CvbLogout, Long{ctx}), 0);
    EXPECT_EQ(heap.live_blocks(), before);

    std::int32_t local = 0;
    ASSERT_EQ(w.basic.call(CvbCreateLocalContext, Long{h}, Long{0}, Long{0}, &local), 0);
    EXPECT_EQ(w.basic.call(CvbDeleteLocalContext, Long{local}), 0);
    EXPECT_EQ(heap.live_blocks(), before);

    // Contexts still open at CvbTerm lose their slots with them.
    (void)w.login(h);
    ASSERT_EQ(w.basic.call(CvbCreateLocalContext, Long{h}, Long{0}, Long{0}, &local), 0);
    EXPECT_EQ(w.basic.call(CvbTerm, Long{h}), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST(BasicProgram, StartsLogsInReadsMessagesAndEnds) {
    // What a Basic program does: start an instance with a stack, log in,
    // make a database active, read the messages of a failing call, end.
    BasicWorld w;
    w.server();
    Record r = init_record(true, 20);
    std::int32_t h = 0;
    ASSERT_EQ(w.basic.call(CvbInit, r, &h), 0);
    const std::int32_t ctx = w.login(h);
    ASSERT_NE(ctx, 0);
    BasicString app("Nope");
    BasicString db("Plan");
    std::int16_t access = 0;
    const std::int32_t rc = w.basic.call(CvbSetActive, Long{ctx}, app, db, &access);
    ASSERT_NE(rc, 0);
    BasicWorld::Popped p = w.pop(h);
    EXPECT_EQ(p.number, rc);
    while (p.number != 0) p = w.pop(h);
    EXPECT_EQ(w.basic.call(CvbLogout, Long{ctx}), 0);
    EXPECT_EQ(w.basic.call(CvbTerm, Long{h}), 0);
    EXPECT_EQ(BasicWorld::instance(h), nullptr);
}

}  // namespace
}  // namespace cvn::basic::test
