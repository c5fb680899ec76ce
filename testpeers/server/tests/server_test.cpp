// The server on loopback, driven by a test that plays the client with raw
// hand-written bytes: the login exchange byte for byte, the session and
// active-pair requests, malformed packets, scripted faults, open-ended and
// large messages both ways, and the program run as a child process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cvn/test/sandbox_server.hpp"
#include "cvn/test/support.hpp"
#include "cvn/testserver/child.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/record_item.hpp"
#include "cvn/testserver/server.hpp"
#include "cvn/testserver/loopback_client.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define CVNTS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CVNTS_ASAN 1
#endif
#endif
#ifdef CVNTS_ASAN
// The sanitizer runtime's count of live heap bytes (its allocator interface).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace cvn::testserver {
namespace {

using cvn::test::hex;
using cvn::test::to_hex;
using namespace std::chrono_literals;

using RawClient = LoopbackClient;

Bytes request(std::uint16_t code, std::uint32_t key, std::initializer_list<Item> items,
              bool open_ended = false) {
    MessageWriter w;
    w.open_request(code, open_ended ? kOpenEnded : static_cast<std::uint16_t>(items.size()), key);
    for (const Item& i : items) w.add(i);
    w.end();
    return w.stream();
}

Bytes login_request(std::string_view user, std::string_view password) {
    return request(10004, 0,
                   {make_u8(kFlag9, 0), make_string(user), make_string(password), make_u32(kLong6, 0x50200),
                    make_u32(kLong6, 0x50200)});
}

// The closing request, 28 bytes: header and request block of code 10040.
const char* const kCloseRequest =
    "ff 00 0c 00 00 00 00 00 00 00 00 00 00 00 01 00"
    "64 00 08 00 38 27 00 00 00 00 00 08";
// Its answer: an empty response.
const char* const kEmptyResponse = "ff 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";

ServerOptions test_options() {
    ServerOptions o;
    o.passwords.passwords["admin"] = "secret";
    o.passwords.passwords["viewer"] = "look";
    o.request_log = kTestRequestLog;
    return o;
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override { start(test_options()); }
    void start(ServerOptions o) {
        server_ = std::make_unique<Server>(std::move(o));
        std::string error;
        ASSERT_TRUE(server_->start(error)) << error;
        ASSERT_NE(server_->agent_port(), 0);
    }
    // Logs in over a fresh connection and returns the login key.
    std::uint32_t login(std::string_view user, std::string_view password) {
        RawClient c(server_->agent_port());
        c.send(login_request(user, password));
        const Message m = c.read_reply();
        return m.items.empty() || m.items[0].type != kLoginKey11 ? 0 : m.items[0].u32();
    }
    std::unique_ptr<Server> server_;
};

TEST_F(ServerTest, AnswersAHandWrittenLoginExchangeByteForByte) {
    RawClient c(server_->agent_port());
    ASSERT_TRUE(c.connected());
    c.send(hex(
        "ff 00 36 00 00 00 00 00 00 00 00 00 05 00 06 00"  // off 0  payload 54, 5 items expected, 6 in packet
        "64 00 08 00 14 27 00 00 00 00 00 08"              // off 16 request block: 10004, key 0, 2048
        "09 00 01 00 00"                                   // off 28 login flag byte 0
        "0a 00 06 00 61 64 6d 69 6e 00"                    // off 33 "admin"
        "0a 00 07 00 73 65 63 72 65 74 00"                 // off 43 "secret"
        "06 00 04 00 00 02 05 00"                          // off 54 library version 0x50200
        "06 00 04 00 00 02 05 00"));                       // off 62 caller's API version 0x50200
    const Bytes want =
        hex("ff 00 34 00 00 00 00 00 00 00 00 00 04 00 04 00"  // off 0  payload 52, 4 items expected and in
                                                               // packet
            "0b 00 04 00 01 00 01 00"                          // off 16 login key 0x00010001
            "04 00 06 00 05 00 00 00 02 00"                    // off 24 version 5.0.2
            "04 00 02 00 01 00"                                // off 34 one application database pair
            "32 00 18 00 ff 00 3f 00 76 00"  // off 40 record item: 24 bytes, kind 63, 18 + 100
            "0a 00 05 00 41 63 6d 65 00"     // off 50 "Acme"
            "0a 00 05 00 50 6c 61 6e 00");   // off 59 "Plan"
    EXPECT_EQ(to_hex(c.read_bytes(want.size())), to_hex(want));

    c.send(hex(kCloseRequest));
    EXPECT_EQ(to_hex(c.read_bytes(16)), to_hex(hex(kEmptyResponse)));

    const auto log = server_->request_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].code, 10004);
    EXPECT_EQ(log[0].service, "CORVANE0");
    EXPECT_EQ(log[0].items_expected, 5);
    const std::uint16_t types[] = {kFlag9, kString10, kString10, kLong6, kLong6};
    ASSERT_EQ(log[0].items.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(log[0].items[i].type, types[i]) << i;
    EXPECT_EQ(log[0].items[1].str(), "admin");
    EXPECT_EQ(log[0].items[4].u32(), 0x50200u);
    EXPECT_EQ(log[1].code, 10040);
    EXPECT_EQ(log[1].connection, log[0].connection);  // one connection, two requests
    auto m = server_->model();
    ASSERT_NE(m->find_login(0x00010001), nullptr);
    EXPECT_EQ(m->find_login(0x00010001)->api_version, 0x50200u);
}

TEST_F(ServerTest, RefusesLoginsWithTheServersMessageNumbers) {
    server_->model()->find_user("viewer")->must_change_password = true;
    struct Case {
        const char* name;
        const char* user;
        const char* password;
        std::uint32_t want;
    };
    const Case kCases[] = {
        {"wrong password", "admin", "guess", kMsgWrongPassword},
        {"unknown user", "nobody", "secret", kMsgUnknownUser},
        {"password change required", "viewer", "look", kMsgPasswordChangeRequired},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RawClient cl(server_->agent_port());
        cl.send(login_request(c.user, c.password));
        const Message m = cl.read_reply();
        EXPECT_EQ(m.status, c.want);  // an error's number also rides in the header
        ASSERT_EQ(m.items.size(), 1u);
        EXPECT_EQ(m.items[0].type, kServerMessage200);
        EXPECT_EQ(m.items[0].u32(), c.want);
        EXPECT_EQ(m.items[0].u16(2), kLevelError);
        // The client then runs its closing exchange on the same connection.
        cl.send(hex(kCloseRequest));
        EXPECT_EQ(to_hex(cl.read_bytes(16)), to_hex(hex(kEmptyResponse)));
    }
    EXPECT_TRUE(server_->model()->logins().empty());
}

TEST_F(ServerTest, LoginWithNewPasswordChangesItAndLogsIn) {
    server_->model()->find_user("viewer")->must_change_password = true;
    RawClient c(server_->agent_port());
    c.send(request(15024, 0,
                   {make_u8(kFlag9, 0), make_string("viewer"), make_string("look"), make_string("fresh"),
                    make_u32(kLong6, 0x50200), make_u32(kLong6, 0x50000)}));
    const Message m = c.read_reply();
    ASSERT_EQ(m.items.size(), 4u);
    EXPECT_EQ(m.items[0].type, kLoginKey11);
    EXPECT_NE(login("viewer", "fresh"), 0u);
    EXPECT_EQ(login("viewer", "look"), 0u);
}

TEST_F(ServerTest, SetActiveAnswersAccessAndTheApplicationServicePort) {
    const std::uint32_t key = login("admin", "secret");
    ASSERT_NE(key, 0u);
    EXPECT_EQ(server_->application_port("Acme"), 0);  // started on first use
    {
        RawClient c(server_->agent_port());
        c.send(request(10011, key, {make_string("acme"), make_string("plan")}));
        const Message m = c.read_reply();
        ASSERT_EQ(m.items.size(), 2u);
        EXPECT_EQ(m.items[0].type, kShort4);
        EXPECT_EQ(m.items[0].u16(), 311);  // admin's access level in the sample
        EXPECT_EQ(m.items[1].type, kShort4);
        EXPECT_EQ(m.items[1].u16(), server_->application_port("Acme"));
        EXPECT_NE(m.items[1].u16(), 0);
    }
    {
        auto model = server_->model();
        EXPECT_EQ(model->find_login(key)->app, "Acme");
        EXPECT_EQ(model->find_login(key)->db, "Plan");
    }
    // The application's service speaks the same framing.
    {
        RawClient app(server_->application_port("Acme"));
        ASSERT_TRUE(app.connected());
        app.send(hex(kCloseRequest));
        EXPECT_EQ(to_hex(app.read_bytes(16)), to_hex(hex(kEmptyResponse)));
        // Agent requests are not served there.
        app.send(request(10011, key, {make_string("Acme"), make_string("Plan")}));
        EXPECT_EQ(app.read_reply().status, kMsgUnknownRequest);
    }
    EXPECT_TRUE(server_->wait_for_requests(10040, 1, 5s));
    EXPECT_EQ(server_->requests(10040).back().service, "Acme");

    struct Case {
        const char* name;
        std::uint32_t key;
        const char* app;
        const char* db;
        std::uint32_t want;
    };
    const Case kCases[] = {
        {"unknown application", key, "Nope", "Plan", kMsgUnknownApplication},
        {"unknown database", key, "Acme", "Nope", kMsgUnknownDatabase},
        {"no login", 0x7777, "Acme", "Plan", kMsgNotLoggedIn},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RawClient cl(server_->agent_port());
        cl.send(request(10011, c.key, {make_string(c.app), make_string(c.db)}));
        EXPECT_EQ(cl.read_reply().status, c.want);
    }
    EXPECT_EQ(server_->model()->find_login(key)->app, "Acme");  // refusals changed nothing

    RawClient cl(server_->agent_port());
    cl.send(request(10012, key, {}));
    EXPECT_TRUE(cl.read_reply().items.empty());
    EXPECT_EQ(server_->model()->find_login(key)->app, "");
}

TEST_F(ServerTest, VersionAndLogouts) {
    const std::uint32_t k1 = login("admin", "secret");
    const std::uint32_t k2 = login("viewer", "look");
    const std::uint32_t k3 = login("viewer", "look");
    ASSERT_TRUE(k1 && k2 && k3);
    EXPECT_EQ(k2, k1 + 1);  // keys are handed out in sequence
    RawClient c(server_->agent_port());
    c.send(request(10020, k1, {}));
    const Message v = c.read_reply();
    ASSERT_EQ(v.items.size(), 1u);
    EXPECT_EQ(to_hex(v.items[0].data), "05 00 00 00 02 00");

    c.send(request(10001, k1, {}));
    EXPECT_TRUE(c.read_reply().items.empty());
    c.send(request(10001, k1, {}));
    EXPECT_EQ(c.read_reply().status, kMsgNotLoggedIn);
    // After an asynchronous logout the server answers, then drops the
    // connection: the client closes without the closing request.
    c.send(request(10006, k2, {make_u32(kLong6, 2), make_u32(kLoginKey11, k2), make_u32(kLoginKey11, k3)}));
    EXPECT_TRUE(c.read_reply().items.empty());
    EXPECT_TRUE(c.at_eof());
    EXPECT_TRUE(server_->model()->logins().empty());
    {
        RawClient d(server_->agent_port());
        d.send(request(10006, k2, {make_u32(kLong6, 3), make_u32(kLoginKey11, k2)}));
        EXPECT_EQ(d.read_reply().status, kMsgMalformedRequest);
        EXPECT_TRUE(d.at_eof());
    }
    const std::uint32_t k4 = login("viewer", "look");
    RawClient e(server_->agent_port());
    e.send(request(10005, k4, {}));
    EXPECT_TRUE(e.read_reply().items.empty());
    EXPECT_TRUE(e.at_eof());
    EXPECT_EQ(server_->model()->find_login(k4), nullptr);
}

// Ending another login (10002): a supervisor ends anyone's, a user only its
// own user's; the ended key stops working at once.
TEST_F(ServerTest, LogoutOfAnotherLogin) {
    const std::uint32_t admin = login("admin", "secret");
    const std::uint32_t viewer = login("viewer", "look");
    const std::uint32_t viewer2 = login("viewer", "look");
    ASSERT_TRUE(admin && viewer && viewer2);
    RawClient c(server_->agent_port());
    c.send(request(10002, viewer, {make_u32(kLong6, admin)}));
    EXPECT_EQ(c.read_reply().status, kMsgNotPermitted);
    c.send(request(10002, viewer, {make_u32(kLong6, viewer2)}));
    EXPECT_TRUE(c.read_reply().items.empty());
    c.send(request(10002, admin, {make_u32(kLong6, viewer)}));
    const Message ok = c.read_reply();
    EXPECT_EQ(ok.status, 0u);
    EXPECT_TRUE(ok.items.empty());
    c.send(request(10002, viewer, {make_u32(kLong6, viewer2)}));
    EXPECT_EQ(c.read_reply().status, kMsgNotLoggedIn);
    c.send(request(10002, admin, {make_u32(kLong6, 0x7777)}));
    EXPECT_EQ(c.read_reply().status, kMsgNotLoggedIn);
    c.send(request(10002, admin, {make_string("x")}));
    EXPECT_EQ(c.read_reply().status, kMsgMalformedRequest);
    EXPECT_NE(server_->model()->find_login(admin), nullptr);
}

// User and group lists (15000) of an application or database: the users
// whose own level or a grant gives them access there, and the groups a
// grant names or one of whose members is listed; without an application
// everyone. Unknown names are refused.
TEST_F(ServerTest, UserAndGroupListsHonourTheirFilter) {
    {
        auto m = server_->model();
        m->users.push_back(User{"guest", "g", 0, false, {}});
        m->users.push_back(User{"auditor", "a", 0, false, {}});
        m->groups.push_back(Group{"outsiders", {"guest"}});
        m->db_access.push_back(AccessGrant{"auditor", "Acme", "Plan", {1, 0}, ""});
    }
    const std::uint32_t key = login("admin", "secret");
    RawClient c(server_->agent_port());
    auto count = [&](std::uint16_t entry, std::string_view app, std::string_view db) {
        c.send(request(15000, key, {make_u16s(kShort4, {entry}), make_string(app), make_string(db)}));
        const Message m = c.read_reply();
        if (m.status != 0) return -static_cast<int>(m.status);
        return m.items.empty() ? -1 : static_cast<int>(m.items[0].u16());
    };
    EXPECT_EQ(count(1, "", ""), 4);      // admin, viewer, guest, auditor
    EXPECT_EQ(count(1, "Acme", ""), 3);  // guest has no access
    EXPECT_EQ(count(1, "Acme", "Plan"), 3);
    EXPECT_EQ(count(2, "", ""), 2);      // planners, outsiders
    EXPECT_EQ(count(2, "Acme", ""), 1);  // planners only
    EXPECT_EQ(count(1, "Nope", ""), -static_cast<int>(kMsgUnknownApplication));
    EXPECT_EQ(count(1, "Acme", "Nope"), -static_cast<int>(kMsgUnknownDatabase));
}

// Shutdown (13005): refused for a wrong password, an unknown user and a
// user without the supervisor's level; a supervisor's ends the server after
// the empty answer, with the other connections dropped.
TEST_F(ServerTest, ShutdownByASupervisorEndsTheServerAfterTheReply) {
    auto shutdown = [](std::string_view user, std::string_view password) {
        return request(13005, 0, {make_string(user), make_string(password), make_u32(kLong6, 0x50200)});
    };
    RawClient idle(server_->agent_port());
    ASSERT_TRUE(idle.connected());
    {
        RawClient c(server_->agent_port());
        c.send(shutdown("admin", "wrong"));
        EXPECT_EQ(c.read_reply().status, kMsgWrongPassword);
        c.send(shutdown("nobody", "x"));
        EXPECT_EQ(c.read_reply().status, kMsgUnknownUser);
        c.send(shutdown("viewer", "look"));
        EXPECT_EQ(c.read_reply().status, kMsgNotPermitted);
        EXPECT_FALSE(server_->shut_down());
        c.send(shutdown("admin", "secret"));
        const Message m = c.read_reply();
        EXPECT_EQ(m.status, 0u);
        EXPECT_TRUE(m.items.empty());
        EXPECT_TRUE(c.at_eof());
    }
    ASSERT_TRUE(server_->wait_for_shutdown(5s));
    EXPECT_TRUE(idle.at_eof());
    RawClient late(server_->agent_port());
    EXPECT_FALSE(late.connected());
    // The password item is kept masked in the log.
    for (const LoggedRequest& r : server_->requests(13005)) EXPECT_NE(r.items.at(1).str(), "secret");
    server_->stop();
}

TEST_F(ServerTest, RefusesMalformedRequestsWithoutFallingOver) {
    {
        // Sound frame, bad body: refused, and the connection stays usable.
        RawClient c(server_->agent_port());
        c.send(hex("ff 00 05 00 00 00 00 00 00 00 00 00 01 00 01 00  09 00 01 00 00"));
        const Message m = c.read_reply();
        EXPECT_EQ(m.status, kMsgMalformedRequest);
        c.send(hex(kCloseRequest));
        EXPECT_EQ(to_hex(c.read_bytes(16)), to_hex(hex(kEmptyResponse)));
        // Wrong item types for a known request.
        c.send(request(10004, 0, {make_string("admin")}));
        EXPECT_EQ(c.read_reply().status, kMsgMalformedRequest);
        // An unknown request code.
        c.send(request(9999, 0, {}));
        EXPECT_EQ(c.read_reply().status, kMsgUnknownRequest);
    }
    {
        // Broken frame: the connection is dropped.
        RawClient c(server_->agent_port());
        c.send(hex("12 34 56 78 00 00 00 00 00 00 00 00 00 00 00 00"));
        EXPECT_TRUE(c.at_eof());
    }
    {
        // A client that goes away in the middle of a packet.
        RawClient c(server_->agent_port());
        c.send(hex("ff 00 36 00 00 00 00 00 00 00 00 00 05 00 06 00 64 00"));
    }
    // Still serving.
    EXPECT_NE(login("admin", "secret"), 0u);
    const auto log = server_->request_log();
    std::size_t refused = 0;
    for (const auto& e : log) refused += e.refused.empty() ? 0 : 1;
    EXPECT_GE(refused, 2u);
    EXPECT_EQ(log.front().refused.rfind("bad body", 0), 0u) << log.front().refused;
}

TEST_F(ServerTest, ScriptedFaults) {
    const std::uint32_t key = login("admin", "secret");
    // An error instead of the reply, once.
    server_->add_fault({10020, 1, ScriptedMessage{1051999, 4, "arg", "", 0}, std::nullopt, 0ms});
    {
        RawClient c(server_->agent_port());
        c.send(request(10020, key, {}));
        EXPECT_EQ(to_hex(c.read_bytes(31)),
                  to_hex(hex(
                      "ff 00 0f 00 5f 0d 10 00 00 00 00 00 00 00 01 00"  // payload 15, status 1051999, 1 item
                      "c8 00 05 00 5f 0d 10 00 04 00 61 72 67 00 00")));  // "arg", ""
        c.send(request(10020, key, {}));
        EXPECT_EQ(c.read_reply().items.size(), 1u);  // the fault hit once only
    }
    // A warning between the reply's items.
    server_->add_fault({10011, 1, ScriptedMessage{1051998, 3, "w", "", 1}, std::nullopt, 0ms});
    {
        RawClient c(server_->agent_port());
        c.send(request(10011, key, {make_string("Acme"), make_string("Plan")}));
        const Message m = c.read_reply();
        EXPECT_EQ(m.items_expected, 2);  // the message is not counted
        ASSERT_EQ(m.items.size(), 3u);
        EXPECT_EQ(m.items[0].type, kShort4);
        EXPECT_EQ(m.items[1].type, kServerMessage200);
        EXPECT_EQ(m.items[1].u32(), 1051998u);
        EXPECT_EQ(m.items[2].type, kShort4);
    }
    // A failure within the reply: the items before it, then the failure.
    {
        Fault fault{10011, 1, ScriptedMessage{1051996, 4, "f", "", 1}, std::nullopt, 0ms};
        fault.within_reply = true;
        server_->add_fault(fault);
        RawClient c(server_->agent_port());
        c.send(request(10011, key, {make_string("Acme"), make_string("Plan")}));
        const Message m = c.read_reply();
        EXPECT_EQ(m.status, 1051996u);
        EXPECT_EQ(m.items_expected, 1);  // the items sent
        ASSERT_EQ(m.items.size(), 2u);
        EXPECT_EQ(m.items[0].type, kShort4);
        EXPECT_EQ(m.items[1].type, kServerMessage200);
        EXPECT_EQ(m.items[1].u32(), 1051996u);
        c.send(request(10011, key, {make_string("Acme"), make_string("Plan")}));
        EXPECT_EQ(c.read_reply().items.size(), 2u);  // the fault hit once only
    }
    // The connection dropped after 10 bytes of the reply.
    server_->add_fault({10020, 1, std::nullopt, 10, 0ms});
    {
        RawClient c(server_->agent_port());
        c.send(request(10020, key, {}));
        EXPECT_EQ(c.read_bytes(64).size(), 10u);
    }
    // A held reply still arrives whole.
    server_->add_fault({10020, 1, std::nullopt, std::nullopt, 20ms});
    {
        RawClient c(server_->agent_port());
        c.send(request(10020, key, {}));
        EXPECT_EQ(c.read_reply().items.size(), 1u);
    }
    // Any request (code 0), every time, until cleared.
    server_->add_fault({0, -1, ScriptedMessage{1051997, 7, "", "", 0}, std::nullopt, 0ms});
    for (int i = 0; i < 2; ++i) {
        RawClient c(server_->agent_port());
        c.send(hex(kCloseRequest));
        EXPECT_EQ(c.read_reply().status, 1051997u);
    }
    server_->clear_faults();
    RawClient c(server_->agent_port());
    c.send(hex(kCloseRequest));
    EXPECT_EQ(to_hex(c.read_bytes(16)), to_hex(hex(kEmptyResponse)));
}

TEST_F(ServerTest, StopCutsAHeldReplyShort) {
    server_->add_fault({10020, 1, std::nullopt, std::nullopt, std::chrono::milliseconds(600000)});
    RawClient c(server_->agent_port());
    c.send(request(10020, 0, {}));
    ASSERT_TRUE(server_->wait_for_requests(10020, 1, 5s));
    server_->stop();  // returns at once, not after ten minutes
    EXPECT_TRUE(c.at_eof());
    EXPECT_FALSE(server_->running());
}

// A handler registered by the test: echoes its request's items in an
// open-ended reply, then reads one continuation message and answers with
// the number of its items.
void echo(Exchange& ex) {
    Reply r;
    r.open_ended();
    for (const Item& i : ex.request().items) r.add(i);
    ex.reply(r);
}

void count_continuation(Exchange& ex) {
    ex.reply(Reply{});
    Message more;
    if (!ex.read_continuation(more)) return;
    Reply r;
    r.u32(kLong6, static_cast<std::uint32_t>(more.items.size()));
    ex.reply(r);
}

Bytes filled(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 13);
    return b;
}

TEST_F(ServerTest, OpenEndedAndLargeMessagesBothWays) {
    server_->handlers().add(30001, "echo", Service::Any, echo);
    RawClient c(server_->agent_port());
    // Hand-built open-ended request: a 5000-byte block as fragments, then a
    // string; the message ends with an empty last packet, as when the client
    // sends its NULL item right after a full packet.
    const Bytes data = filled(5000, 5);
    Bytes stream =
        hex("ff 00 f0 07 00 00 00 00 01 00 00 00 ff ff 03 00"  // payload 2032, more, open-ended, 3 items
            "64 00 08 00 31 75 00 00 00 00 00 08"              // request 30001
            "0d 00 06 00 0c 00 88 13 00 00"                    // first fragment: type 12, total 5000
            "0d 00 d6 07");                                    // 2006 bytes
    stream.insert(stream.end(), data.begin(), data.begin() + 2006);
    stream.insert(stream.end(),
                  {0xff, 0x00, 0xf0, 0x07, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0,  // 2032, more, 1 item
                   0x0d, 0x00, 0xec, 0x07});                                    // 2028 bytes
    stream.insert(stream.end(), data.begin() + 2006, data.begin() + 4034);
    const Bytes tail =
        hex("ff 00 d1 03 00 00 00 00 01 00 00 00 00 00 02 00"  // payload 977, more, 2 items
            "0d 00 c6 03");                                    // the last 966 bytes
    stream.insert(stream.end(), tail.begin(), tail.end());
    stream.insert(stream.end(), data.begin() + 4034, data.end());
    const Bytes str = hex("0a 00 03 00 68 69 00");  // "hi"
    stream.insert(stream.end(), str.begin(), str.end());
    const Bytes last = hex("ff 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    stream.insert(stream.end(), last.begin(), last.end());
    c.send(stream);

    // The reply, open-ended, carries the block back as fragments.
    const Bytes first = c.read_bytes(16 + 10);
    EXPECT_EQ(to_hex(first), to_hex(hex("ff 00 f0 07 00 00 00 00 01 00 00 00 ff ff 02 00"
                                        "0d 00 06 00 0c 00 88 13 00 00")));
    const Bytes frag = c.read_bytes(4);
    EXPECT_EQ(to_hex(frag), "0d 00 e2 07");  // 2032 - 10 - 4 = 2018 bytes
    EXPECT_EQ(c.read_bytes(2018), Bytes(data.begin(), data.begin() + 2018));
    Bytes rest = c.read_bytes(16 + 4 + 2028 + 16 + 4 + 954 + 7);
    EXPECT_EQ(rest.size(), 16u + 4 + 2028 + 16 + 4 + 954 + 7);

    const auto log = server_->requests(30001);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].items_expected, kOpenEnded);
    ASSERT_EQ(log[0].items.size(), 2u);
    EXPECT_TRUE(log[0].items[0].large);
    EXPECT_EQ(log[0].items[0].type, kBinary12);
    EXPECT_EQ(log[0].items[0].data, data);
    EXPECT_EQ(log[0].items[1].str(), "hi");
}

TEST_F(ServerTest, HandlersReadContinuationMessages) {
    server_->handlers().add(30002, "count", Service::Agent, count_continuation);
    RawClient c(server_->agent_port());
    c.send(request(30002, 0, {make_string("file")}));
    EXPECT_TRUE(c.read_reply().items.empty());
    MessageWriter w;
    w.open_response(0, kOpenEnded);
    for (int i = 0; i < 3; ++i) w.add(make_item(kBinary12, filled(1000, 1)));
    w.end();
    c.send(w.stream());
    const Message m = c.read_reply();
    ASSERT_EQ(m.items.size(), 1u);
    EXPECT_EQ(m.items[0].u32(), 3u);
    const auto log = server_->request_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_FALSE(log[1].has_request_block);
    EXPECT_EQ(log[1].items.size(), 3u);
}

TEST(ServerOrder, AnswersInBigEndianWhenAsked) {
    ServerOptions o = test_options();
    o.big_endian_replies = true;
    Server s(o);
    std::string error;
    ASSERT_TRUE(s.start(error)) << error;
    RawClient c(s.agent_port());
    c.send(hex(kCloseRequest));
    EXPECT_EQ(to_hex(c.read_bytes(16)), "00 ff 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    c.send(login_request("admin", "secret"));
    const Message m = c.read_reply();
    EXPECT_TRUE(m.swapped);
    ASSERT_EQ(m.items.size(), 4u);
    EXPECT_EQ(m.items[0].u32(), 0x00010001u);
    EXPECT_EQ(m.items[1].u16(0), 5);
}

TEST(ServerProcess, RunsAsAChildOnAFreePortWithItsPasswordFromTheEnvironment) {
    cvn::test::ScopedEnv pw("CVNTS_ADMIN_PASSWORD", "child-secret");
    ChildServer child;
    std::string error;
    ASSERT_TRUE(child.start({}, error)) << error;
    ASSERT_NE(child.port(), 0);
    {
        RawClient c(child.port());
        ASSERT_TRUE(c.connected());
        c.send(login_request("admin", "child-secret"));
        const Message m = c.read_reply();
        ASSERT_EQ(m.items.size(), 4u);
        EXPECT_EQ(m.items[0].type, kLoginKey11);
        c.send(hex(kCloseRequest));
        EXPECT_EQ(to_hex(c.read_bytes(16)), to_hex(hex(kEmptyResponse)));
    }
    EXPECT_EQ(child.stop(), 0);
    EXPECT_EQ(child.stop(), -1);
}

TEST(ServerProcess, EndsByItselfAfterASupervisorsShutdown) {
    cvn::test::ScopedEnv pw("CVNTS_ADMIN_PASSWORD", "child-secret");
    ChildServer child;
    std::string error;
    ASSERT_TRUE(child.start({}, error)) << error;
    {
        RawClient c(child.port());
        ASSERT_TRUE(c.connected());
        c.send(request(13005, 0,
                       {make_string("admin"), make_string("child-secret"), make_u32(kLong6, 0x50200)}));
        EXPECT_EQ(c.read_reply().status, 0u);
        EXPECT_TRUE(c.at_eof());
    }
    // The program ends cleanly after the answer.
    EXPECT_EQ(child.stop(), 0);
}

TEST(ServerProcess, ReportsADataFileItCannotRead) {
    ChildServer child;
    std::string error;
    EXPECT_FALSE(child.start({"--data", "/nonexistent/sample.txt"}, error));
    EXPECT_FALSE(error.empty());
}

// Memory the process holds: the sanitizer's count of live heap bytes when
// it runs (its quarantine keeps freed blocks resident), else the resident
// set size.
std::size_t memory_in_use() {
#ifdef CVNTS_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            std::size_t kb = 0;
            in >> kb;
            return kb * 1024;
        }
        in.ignore(4096, '\n');
    }
    return 0;
#endif
}

// A pool of eight workers serves 200 clients connecting at once: the ones
// beyond the pool wait in the listen queue and are served in turn, none
// refused, and no more threads are made than the pool allows.
TEST(ServerPool, TwoHundredClientsAtOnceAreAllServedByABoundedPool) {
    ServerOptions o = test_options();
    o.max_workers = 8;
    Server server(o);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    constexpr int kClients = 200;
    std::atomic<int> ready{0};
    std::atomic<int> errors{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&] {
            ++ready;
            while (ready < kClients) std::this_thread::yield();
            RawClient c(server.agent_port());
            if (!c.connected()) {
                ++errors;
                return;
            }
            c.send(login_request("admin", "secret"));
            const Message m = c.read_reply();
            if (m.status != 0 || m.items.empty() || m.items[0].type != kLoginKey11) ++errors;
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(server.model()->logins().size(), static_cast<std::size_t>(kClients));
    EXPECT_LE(server.worker_count(), 8u);
}

// The highest descriptor number open in this process.
int highest_descriptor() {
    int high = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        high = std::max(high, std::stoi(e.path().filename().string()));
    return high;
}

// With no descriptor left for a waiting connection the listener stays
// readable while accept fails: the server rests instead of spinning on it,
// and serves the connection once a descriptor is free again. While the
// limit is tight the test makes plain system calls only (the sanitizers'
// own checks need a descriptor now and then).
TEST(ServerPool, RestsWhileTheSystemHasNoDescriptorLeftThenServes) {
    Server server(test_options());
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    const std::uint16_t port = server.agent_port();
    {
        // One exchange first, so that the accept loop and a worker are
        // running before the limit is tight (a thread's start runs
        // sanitizer checks that want a descriptor).
        RawClient warm(port);
        warm.send(login_request("admin", "secret"));
        ASSERT_FALSE(warm.read_reply().items.empty());
    }
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(spare, 0);
    // Every descriptor number below the limit taken but one, which the
    // client's socket takes: the server's accept finds none.
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(highest_descriptor() + 2);
    std::vector<int> fillers;
    fillers.reserve(static_cast<std::size_t>(tight.rlim_cur));

    ::setrlimit(RLIMIT_NOFILE, &tight);
    for (int f; (f = ::dup(spare)) >= 0;) fillers.push_back(f);
    if (!fillers.empty()) {
        ::close(fillers.back());
        fillers.pop_back();
    }
    const int fd = RawClient::connect_to(port);
    rusage before{}, after{};
    timespec wall_before{}, wall_after{};
    ::getrusage(RUSAGE_SELF, &before);
    ::clock_gettime(CLOCK_MONOTONIC, &wall_before);
    const timespec rest{0, 400'000'000};
    ::nanosleep(&rest, nullptr);
    ::getrusage(RUSAGE_SELF, &after);
    ::clock_gettime(CLOCK_MONOTONIC, &wall_after);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    for (const int f : fillers) ::close(f);
    ::close(spare);

    RawClient c(fd);
    ASSERT_TRUE(c.connected());
    EXPECT_GE(server.accept_backoffs(), 1u);
    // A loop polling the readable listener again at once uses the whole
    // interval; resting, it uses next to nothing.
    const auto usec = [](const timeval& t) { return t.tv_sec * 1'000'000L + t.tv_usec; };
    const long cpu =
        usec(after.ru_utime) + usec(after.ru_stime) - usec(before.ru_utime) - usec(before.ru_stime);
    const long wall = (wall_after.tv_sec - wall_before.tv_sec) * 1'000'000L +
                      (wall_after.tv_nsec - wall_before.tv_nsec) / 1000;
    EXPECT_LT(cpu, wall / 10) << "cpu " << cpu << " us in " << wall << " us";

    c.send(login_request("admin", "secret"));
    const Message m = c.read_reply();
    ASSERT_FALSE(m.items.empty());
    EXPECT_EQ(m.items[0].type, kLoginKey11);
}

// The request log under load: it keeps only the latest requests it is set
// to keep, never a password, and keeps nothing when it is off (the default);
// the server's memory stays flat after the first thousand requests.
TEST(ServerLog, BoundedMaskedFlatAndOffByDefault) {
    struct Case {
        const char* name;
        std::size_t log_size;
        std::size_t want;  // entries after the requests
    };
    const Case kCases[] = {{"off by default", 0, 0}, {"bounded", 100, 100}};
    // The run takes its time on purpose (some seconds under the sanitizers):
    // an unbounded log grows by some hundred bytes a request, so it takes
    // thousands of requests to stand clear of the allocator's own movement.
    constexpr int kWarmup = 1000;
    constexpr int kRequests = 10000;
    // Far below what keeping each request would take (some hundred bytes
    // each) and above what the allocator's own bookkeeping moves.
    constexpr std::size_t kGrowthBound = 1u << 20;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ServerOptions o = test_options();
        o.request_log = c.log_size;
        Server s(o);
        std::string error;
        ASSERT_TRUE(s.start(error)) << error;
        // Logins and password changes on one connection.
        RawClient client(s.agent_port());
        ASSERT_TRUE(client.connected());
        std::uint32_t key = 0;
        std::size_t after_warmup = 0;
        for (int i = 0; i < kRequests; ++i) {
            if (i == kWarmup) after_warmup = memory_in_use();
            if (i % 2 == 0) {
                client.send(login_request("admin", "secret"));
                const Message reply = client.read_reply();
                ASSERT_FALSE(reply.items.empty()) << "login " << i;
                key = reply.items[0].u32();
            } else {
                client.send(request(15006, key, {make_string("viewer"), make_string("n3w-pw")}));
                ASSERT_TRUE(client.read_reply().items.empty()) << "password change " << i;
            }
        }
        const std::size_t at_end = memory_in_use();
        EXPECT_LT(at_end, after_warmup + kGrowthBound)
            << "from " << after_warmup << " to " << at_end << " bytes";
        const std::vector<LoggedRequest> log = s.request_log();
        EXPECT_EQ(log.size(), c.want);
        for (const LoggedRequest& e : log) {
            if (e.code == 10004) {
                ASSERT_EQ(e.items.size(), 5u);
                EXPECT_EQ(e.items[1].str(), "admin");
                EXPECT_EQ(e.items[2].str(), "***") << "the password is masked";
            } else {
                ASSERT_EQ(e.code, 15006);
                ASSERT_GE(e.items.size(), 2u);
                EXPECT_EQ(e.items[1].str(), "***") << "the new password is masked";
            }
            for (const auto& item : e.items) {
                EXPECT_NE(item.str(), "secret");
                EXPECT_NE(item.str(), "n3w-pw");
            }
        }
        s.stop();
    }
}

// The tests' way to a server: started, and the sandbox's config holding its
// agent port; a server that cannot start fails with its error and leaves the
// config as it was.
TEST(SandboxServer, PointsTheConfigAtAStartedServerOnly) {
    cvn::test::Sandbox sandbox;
    const std::string cfg = "pevra/bin/corvane.cfg";
    Server server(ServerOptions{});
    ASSERT_TRUE(cvn::test::start_server_for(server, sandbox));
    EXPECT_EQ(sandbox.dir().read(cfg), "AgentPort " + std::to_string(server.agent_port()) + "\n");

    sandbox.dir().write(cfg, "AgentPort 1\n");
    ServerOptions unreadable;
    unreadable.data_file = sandbox.dir().file("missing.txt");
    Server broken(unreadable);
    const ::testing::AssertionResult r = cvn::test::start_server_for(broken, sandbox);
    EXPECT_FALSE(r);
    EXPECT_NE(std::string(r.message()).find("missing.txt"), std::string::npos) << r.message();
    EXPECT_EQ(sandbox.dir().read(cfg), "AgentPort 1\n");
}

}  // namespace
}  // namespace cvn::testserver
