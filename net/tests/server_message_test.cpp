// Server message items inside responses, through the test server: levels
// below 4 are reported and skipped wherever they stand, a level-4 message
// ends the call with its number after the closing exchange and the close,
// and a big-endian server is read correctly.
#include <gtest/gtest.h>

#include <thread>

#include "cvn/testserver/server.hpp"
#include "cvnnet_msg.h"
#include "framing_fixture.hpp"

using cvn::test::NetSession;
using cvn::test::read_item;
using cvn::test::to_hex;
using cvn::testserver::Exchange;
using cvn::testserver::Fault;
using cvn::testserver::Reply;
using cvn::testserver::ScriptedMessage;

namespace {

constexpr std::uint16_t kTestRequest = 15300;

// A test server whose request 15300 answers a type-6 number and a string.
class ServerFixture {
public:
    explicit ServerFixture(bool big_endian = false) : server_(options(big_endian)) {
        server_.handlers().add(kTestRequest, "test", cvn::testserver::Service::Any, [](Exchange& ex) {
            ex.reply(Reply().u32(6, 0x12345678).u16s(4, {1, 2}).str("abc"));
        });
        std::string error;
        started_ = server_.start(error);
        EXPECT_TRUE(started_) << error;
    }
    cvn::testserver::Server& server() { return server_; }
    bool started() const { return started_; }

private:
    static cvn::testserver::ServerOptions options(bool big_endian) {
        cvn::testserver::ServerOptions o;
        o.request_log = cvn::testserver::kTestRequestLog;  // the tests read what the server saw
        o.data_file = "-";
        o.big_endian_replies = big_endian;
        return o;
    }
    cvn::testserver::Server server_;
    bool started_ = false;
};

// Sends the test request and reads the whole answer; the statuses of the
// response and of each read, and the items' bytes.
struct Answer {
    std::int32_t response = 0;
    std::vector<std::string> items;
    std::int32_t last = 0;
};
Answer ask(NetSession& s) {
    Answer a;
    EXPECT_EQ(nxNetSendRequest(&s.sb, kTestRequest, 0, 0x00010001), 0);
    a.response = nxNetReceiveResponse(&s.sb);
    if (a.response != 0) return a;
    const std::pair<std::uint16_t, std::size_t> kItems[] = {{6, 4}, {4, 4}, {10, 4}};
    for (const auto& [type, length] : kItems) {
        auto item = read_item(s.sb, type, length);
        a.last = item.status;
        if (item.status != 0) return a;
        a.items.push_back(to_hex(item.bytes));
    }
    a.last = read_item(s.sb, 0, 0).present ? -2 : 0;
    return a;
}

const std::vector<std::string> kItemsRead = {"78 56 34 12", "01 00 02 00", "61 62 63 00"};

}  // namespace

TEST(ServerMessage, BelowLevel4IsReportedAndSkippedWhereverItStands) {
    for (std::size_t position : {0u, 1u, 3u}) {
        SCOPED_TRACE(position);
        ServerFixture f;
        ASSERT_TRUE(f.started());
        ScriptedMessage m;
        m.number = 1051001;
        m.level = 3;
        m.arg1 = "Sample";
        m.arg2 = "Basic";
        m.position = position;
        f.server().add_fault(Fault{kTestRequest, 1, m, std::nullopt, {}});
        NetSession s;
        cvn::test::connect_to(s, f.server().agent_port());
        const Answer a = ask(s);
        EXPECT_EQ(a.response, 0);
        EXPECT_EQ(a.last, 0);
        EXPECT_EQ(a.items, kItemsRead);
        const auto messages = s.capture.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].number, 1051001u);
        EXPECT_EQ(messages[0].level, 3);
        EXPECT_EQ(nxNetDisconnect(&s.sb), 0);
    }
}

TEST(ServerMessage, Level4EndsTheCallWithItsNumberThenClosesPolitely) {
    ServerFixture f;
    ASSERT_TRUE(f.started());
    ScriptedMessage m;
    m.number = 1051030;
    m.level = 4;
    m.arg1 = "Sample";
    f.server().add_fault(Fault{kTestRequest, 1, m, std::nullopt, {}});
    NetSession s;
    cvn::test::connect_to(s, f.server().agent_port());
    const Answer a = ask(s);
    EXPECT_EQ(a.response, 1051030);
    const auto messages = s.capture.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].number, 1051030u);
    EXPECT_EQ(messages[0].level, 4);
    // The peer saw the closing request, then the close.
    EXPECT_TRUE(f.server().wait_for_requests(10040, 1, std::chrono::seconds(5)));
    for (int i = 0; i < 500 && f.server().closed_connections() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(f.server().closed_connections(), 1u);
    EXPECT_EQ(cvn::net::node_socket(*s.sb.session_node), -1);
    EXPECT_EQ(s.sb.session_node->connected, 0);
    const auto log = f.server().request_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].code, kTestRequest);
    EXPECT_EQ(log[1].code, 10040);
    // The message is over: a further read finds nothing, the socket is closed.
    EXPECT_FALSE(read_item(s.sb, 0, 0).present);
}

TEST(ServerMessage, BigEndianServerIsReadCorrectly) {
    ServerFixture f(true);
    ASSERT_TRUE(f.started());
    ScriptedMessage m;
    m.number = 1051001;
    m.level = 2;
    m.arg1 = "x";
    m.position = 2;
    f.server().add_fault(Fault{kTestRequest, 1, m, std::nullopt, {}});
    NetSession s;
    cvn::test::connect_to(s, f.server().agent_port());
    const Answer a = ask(s);
    EXPECT_EQ(a.response, 0);
    EXPECT_EQ(a.last, 0);
    EXPECT_EQ(a.items, kItemsRead);
    const auto messages = s.capture.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].number, 1051001u) << "number and level swapped too";
    EXPECT_EQ(messages[0].level, 2);
    EXPECT_EQ(nxNetDisconnect(&s.sb), 0);
    EXPECT_TRUE(f.server().wait_for_requests(10040, 1, std::chrono::seconds(5)));
}
