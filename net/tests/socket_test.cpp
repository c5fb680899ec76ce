// The socket driver on loopback: connecting by service name, the connect
// retries and their sleeps, sending and receiving raw bytes, a peer that
// closes mid-exchange, the closing exchange's bytes, resolution and the host
// tests.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cvn/net/item_messages.hpp"
#include "cvnnet_framing.h"
#include "socket_driver.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnnet_msg.h"
#include "transport_fixture.hpp"

using cvn::test::FullQueueListener;
using cvn::test::hex;
using cvn::test::LoopbackListener;
using cvn::test::NetSession;
using cvn::test::node_of;
using cvn::test::state_of;

namespace {

constexpr std::int32_t kLoopback = 0x7F000001;

// The agent entry pointing at port, as the client API enters it.
void enter_agent(NetSession& s, std::uint16_t port) {
    s.sb.agent_port = port;
    ASSERT_EQ(nxNetSetName(&s.sb, nullptr, "CORVANE0", nullptr, 0), 0);
}

// A started session whose one exchange has `rounds` rounds of 100 ms, with
// the agent entry at port.
void timed_session(NetSession& s, std::uint16_t port, std::uint16_t rounds) {
    ASSERT_EQ(s.init(), 0);
    s.sb.retry_count = rounds;
    s.sb.delay = 100;
    enter_agent(s, port);
}

std::span<const std::uint8_t> bytes_of(const char* text) {
    return {reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)};
}

}  // namespace

TEST(SocketDriver, ConnectsByAgentNameAndMovesRawBytesBothWays) {
    LoopbackListener echo([](int fd) { cvn::test::write_all(fd, cvn::test::read_exact(fd, 5)); });
    ASSERT_TRUE(echo.ok());
    NetSession s;
    ASSERT_EQ(s.init(), 0);
    enter_agent(s, echo.port());

    ASSERT_EQ(nxNetConnect(&s.sb, "127.0.0.1", "CORVANE0"), 0);
    std::uint8_t connected = 0;
    ASSERT_EQ(nxNetIsConnected(&s.sb, &connected), 0);
    EXPECT_EQ(connected, 1);

    CvnNetSession& node = *node_of(s.sb);
    ASSERT_EQ(cvn::net::send_bytes(s.sb, node, bytes_of("hello")).code(), 0);
    std::uint8_t back[5] = {};
    ASSERT_EQ(cvn::net::receive_bytes(s.sb, node, back).code(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 5), "hello");

    EXPECT_EQ(nxNetAsyncDisconnect(&s.sb), 0);
    ASSERT_EQ(nxNetIsConnected(&s.sb, &connected), 0);
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(cvn::net::node_socket(node), -1);
    EXPECT_TRUE(s.sleeps.empty());
    EXPECT_EQ(s.capture.size(), 0u);
}

TEST(SocketDriver, RefusedPortTriesThreeTimesSleepingTwiceThenReports1042006) {
    NetSession s;
    ASSERT_EQ(s.init(), 0);
    const std::uint16_t refused = cvn::test::refused_port();
    enter_agent(s, refused);

    EXPECT_EQ(nxNetConnect(&s.sb, "127.0.0.1", "CORVANE0"), CVNNET_SOCK_CONNECT);
    EXPECT_EQ(s.sleeps, (std::vector<std::uint32_t>{200, 200}));
    ASSERT_EQ(s.capture.numbers(), (std::vector<std::uint32_t>{CVNNET_SOCK_CONNECT}));
    const auto msg = s.capture.messages()[0];
    EXPECT_EQ(msg.level, CVN_MSG_ERROR);
    // The text names the host and the port that refused.
    EXPECT_EQ(msg.text, "System error " + std::to_string(ECONNREFUSED) +
                            " (Connection refused; the port is the AgentPort setting of " +
                            s.sandbox.pevra() +
                            "/bin/corvane.cfg, 1423 where it sets none; is a server listening at 127.0.0.1:" +
                            std::to_string(refused) +
                            "?) connecting to host and port [127.0.0.1:" + std::to_string(refused) + "]");

    // The node stays, unconnected and closed.
    ASSERT_NE(node_of(s.sb), nullptr);
    EXPECT_EQ(node_of(s.sb)->connected, 0);
    EXPECT_EQ(cvn::net::node_socket(*node_of(s.sb)), -1);
}

TEST(SocketDriver, ConfiguredDelayIsTheSleepBetweenConnectTries) {
    NetSession s;
    s.write_config("NetDelay 350\n");
    ASSERT_EQ(s.init(), 0);
    enter_agent(s, cvn::test::refused_port());
    EXPECT_EQ(nxNetConnect(&s.sb, "127.0.0.1", "CORVANE0"), CVNNET_SOCK_CONNECT);
    EXPECT_EQ(s.sleeps, (std::vector<std::uint32_t>{350, 350}));
}

TEST(SocketDriver, PeerClosingMidExchangeIsSeenAtOnce) {
    // The peer reads the request, answers 3 of the 8 bytes expected, closes.
    LoopbackListener peer([](int fd) {
        (void)cvn::test::read_exact(fd, 4);
        cvn::test::write_all(fd, {1, 2, 3});
    });
    NetSession s;
    ASSERT_EQ(s.init(), 0);
    enter_agent(s, peer.port());
    ASSERT_EQ(nxNetConnect(&s.sb, "127.0.0.1", "CORVANE0"), 0);
    CvnNetSession& node = *node_of(s.sb);
    ASSERT_EQ(cvn::net::send_bytes(s.sb, node, bytes_of("ping")).code(), 0);

    std::uint8_t answer[8] = {};
    EXPECT_EQ(cvn::net::receive_bytes(s.sb, node, answer).code(), CVNNET_SOCK_RECEIVE_SHORT);
    EXPECT_TRUE(s.sleeps.empty()) << "a closed peer must not be waited for";
    EXPECT_EQ(s.capture.numbers(), (std::vector<std::uint32_t>{CVNNET_SOCK_RECEIVE_SHORT}));
    EXPECT_EQ(answer[0], 1);
    EXPECT_EQ(answer[2], 3);
}

// A peer that accepts and closes before a byte of an answer: the user is
// told which peer closed and that it did so before answering, whether it
// closed (end of the connection) or reset it (the request unread).
TEST(SocketDriver, APeerClosingBeforeAnsweringIsNamed) {
    struct Case {
        const char* name;
        bool reset;
    };
    // The reset comes after the request is read: one at once could reach
    // the client while its connect is still being checked, which makes it a
    // refused connection instead.
    const Case kCases[] = {{"closed at once", false}, {"reset after the request", true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LoopbackListener peer([&](int fd) {
            if (c.reset) {
                (void)cvn::test::read_exact(fd, 4);
                const linger hard{1, 0};
                (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            }
        });
        NetSession s;
        ASSERT_EQ(s.init(), 0);
        enter_agent(s, peer.port());
        ASSERT_EQ(nxNetConnect(&s.sb, "127.0.0.1", "CORVANE0"), 0);
        CvnNetSession& node = *node_of(s.sb);
        for (int i = 0; i < 500 && peer.accepted() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Gone before the send, the send fails; else the receive.
        std::int32_t failed = cvn::net::send_bytes(s.sb, node, bytes_of("ping")).code();
        if (failed == 0) {
            std::uint8_t answer[8] = {};
            failed = cvn::net::receive_bytes(s.sb, node, answer).code();
            EXPECT_TRUE(failed == CVNNET_SOCK_RECEIVE_SHORT || failed == CVNNET_SOCK_RECEIVE) << failed;
        } else {
            EXPECT_EQ(failed, CVNNET_SOCK_SEND);
        }
        ASSERT_EQ(s.capture.size(), 1u);
        const std::string text = s.capture.messages()[0].text;
        const std::string want = "The peer at [127.0.0.1:" + std::to_string(peer.port()) +
                                 "] closed the connection before answering (";
        EXPECT_EQ(text.substr(0, want.size()), want) << text;
        EXPECT_TRUE(text.ends_with("(it ended the connection)") ||
                    text.ends_with("(system error 104 (Connection reset by peer))") ||
                    text.ends_with("(system error 32 (Broken pipe))"))
            << text;
    }
    // A peer that answered and then closed is no peer that did not answer.
    LoopbackListener partial([](int fd) {
        (void)cvn::test::read_exact(fd, 4);
        cvn::test::write_all(fd, {1, 2, 3});
    });
    NetSession s;
    ASSERT_EQ(s.init(), 0);
    enter_agent(s, partial.port());
    ASSERT_EQ(nxNetConnect(&s.sb, "127.0.0.1", "CORVANE0"), 0);
    ASSERT_EQ(cvn::net::send_bytes(s.sb, *node_of(s.sb), bytes_of("ping")).code(), 0);
    std::uint8_t answer[8] = {};
    EXPECT_EQ(cvn::net::receive_bytes(s.sb, *node_of(s.sb), answer).code(), CVNNET_SOCK_RECEIVE_SHORT);
    EXPECT_EQ(s.capture.messages().at(0).text, "Connection closed while receiving");
}

// A peer gone in the middle of a reply: the disconnect that follows sends
// nothing on the dead connection, so the one failure is one message.
TEST(SocketDriver, DisconnectAfterAFailedReceiveSendsNothing) {
    struct Case {
        const char* name;
        bool reset;  // the peer resets the connection instead of closing it
    };
    const Case kCases[] = {{"peer closed", false}, {"peer reset", true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> after;  // what reaches the peer after the failure
        std::atomic<bool> peer_done{false};
        LoopbackListener peer([&](int fd) {
            (void)cvn::test::read_exact(fd, 4);
            if (c.reset) {
                const linger hard{1, 0};
                (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            } else {
                cvn::test::write_all(fd, {1, 2, 3});
                ::shutdown(fd, SHUT_WR);
                std::uint8_t b[64];
                for (ssize_t n; (n = ::read(fd, b, sizeof b)) > 0;) after.insert(after.end(), b, b + n);
            }
            peer_done = true;
        });
        NetSession s;
        ASSERT_EQ(s.init(), 0);
        enter_agent(s, peer.port());
        ASSERT_EQ(nxNetConnect(&s.sb, "127.0.0.1", "CORVANE0"), 0);
        CvnNetSession& node = *node_of(s.sb);
        ASSERT_EQ(cvn::net::send_bytes(s.sb, node, bytes_of("ping")).code(), 0);
        std::uint8_t answer[8] = {};
        const std::int32_t failed = cvn::net::receive_bytes(s.sb, node, answer).code();
        EXPECT_TRUE(failed == 1042017 || failed == 1042013) << failed;
        EXPECT_EQ(nxNetDisconnect(&s.sb), 0);
        EXPECT_EQ(s.capture.numbers(), (std::vector<std::uint32_t>{static_cast<std::uint32_t>(failed)}))
            << "the failure is reported once";
        EXPECT_EQ(cvn::net::node_socket(node), -1);
        for (int i = 0; i < 500 && !peer_done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(peer_done);
        EXPECT_TRUE(after.empty()) << "no closing request on a dead connection";
    }
}

// With PEVRAPATH not set, the settings file looked for is "\PEVRA\bin\
// corvane.cfg", which nobody made: a refused connection says that the
// variable is not set and which port that leaves, and asks whether a
// server listens where the connection went, instead of naming that file.
TEST(SocketDriver, ARefusedConnectionWithoutPevrapathSaysSo) {
    const std::uint16_t refused = cvn::test::refused_port();
    ASSERT_NE(::access("/PEVRA/bin/corvane.cfg", F_OK), 0) << "this machine has a settings file there";
    struct Case {
        const char* name;
        std::uint16_t port;
        std::string middle;
    };
    std::vector<Case> cases = {
        {"a port the program set", refused, "no corvane.cfg is read (the default port is 1423)"},
    };
    // The default port itself, where nothing on this machine listens on it.
    if (const int fd = ::socket(AF_INET, SOCK_STREAM, 0); fd >= 0) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(kLoopback);
        sa.sin_port = htons(1423);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 && errno == ECONNREFUSED)
            cases.push_back(
                {"the default port", 1423, "no corvane.cfg is read and the port is the default 1423"});
        ::close(fd);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetSession s;
        const cvn::test::ScopedEnv unset("PEVRAPATH", std::nullopt);
        ASSERT_EQ(s.init(), 0);
        enter_agent(s, c.port);
        EXPECT_EQ(nxNetConnect(&s.sb, "127.0.0.1", "CORVANE0"), CVNNET_SOCK_CONNECT);
        ASSERT_EQ(s.capture.size(), 1u);
        const std::string at = "127.0.0.1:" + std::to_string(c.port);
        EXPECT_EQ(s.capture.messages()[0].text,
                  "System error 111 (Connection refused; PEVRAPATH is not set, so " + c.middle +
                      "; is a server listening at " + at + "?) connecting to host and port [" + at + "]");
    }
}

// A listener whose accept queue is full never answers the handshake: the
// connect fails with 1042006 (system error ETIMEDOUT) once the time of one
// exchange has passed, not after the kernel's own connect time-outs.
TEST(SocketDriver, ConnectToAFullAcceptQueueFailsWithinOneExchangeTime) {
    FullQueueListener listener;
    ASSERT_TRUE(listener.full()) << "the accept queue did not fill";

    NetSession s;
    timed_session(s, listener.port(), 10);  // one exchange's time: 1 s
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(nxNetConnect(&s.sb, "127.0.0.1", "CORVANE0"), 1042006);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(20)) << "bounded by the exchange's time, not the kernel's";
    ASSERT_EQ(s.capture.numbers(), (std::vector<std::uint32_t>{1042006}));
    // The text names the host and how long the connect waited for it.
    const std::string text = s.capture.messages()[0].text;
    const std::string head =
        "System error " + std::to_string(ETIMEDOUT) + " (Connection timed out; no answer in ";
    const std::string tail =
        " seconds) connecting to host and port [127.0.0.1:" + std::to_string(listener.port()) + "]";
    ASSERT_TRUE(text.starts_with(head) && text.ends_with(tail)) << text;
    const double waited = std::stod(text.substr(head.size(), text.size() - head.size() - tail.size()));
    EXPECT_GE(waited, 0.9) << "the one exchange's time of 1 s was waited out";
    EXPECT_LE(waited, std::chrono::duration<double>(took).count() + 0.1);
    EXPECT_TRUE(s.sleeps.empty()) << "no time was left for another try";
    EXPECT_EQ(cvn::net::node_socket(*node_of(s.sb)), -1);
}

// A connect that completes late (the queue frees after 300 ms, and the
// kernel repeats the handshake about a second in) leaves its exchange only
// what is left of the one time: a server that then never answers holds the
// request and its reply no longer than the time from the connect's start.
// Alike when the call holds its time from the connect on, as the client
// API's calls do.
TEST(SocketDriver, AConnectThatCompletesLateLeavesItsExchangeOnlyWhatIsLeft) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    constexpr milliseconds kOneTime(2000);  // 20 rounds of 100 ms
    constexpr milliseconds kSlack(450);
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "time held by the call" : "the transport alone");
        FullQueueListener listener;
        ASSERT_TRUE(listener.full()) << "the accept queue did not fill";
        NetSession s;
        timed_session(s, listener.port(), 20);
        listener.open_queue(milliseconds(300));
        const auto start = Clock::now();
        ASSERT_EQ(nxNetConnect(&s.sb, "127.0.0.1", "CORVANE0"), 0);
        const auto connected = Clock::now() - start;
        ASSERT_GE(connected, milliseconds(500)) << "the connect waited for the queue";
        ASSERT_LT(connected, kOneTime) << "the kernel repeated the handshake in time";
        if (held) cvn::net::hold_call_time(s.sb);
        ASSERT_EQ(nxNetSendRequest(&s.sb, 10001, 0, 0), 0);
        EXPECT_NE(nxNetReceiveResponse(&s.sb), 0);
        const auto took = Clock::now() - start;
        EXPECT_LT(took, kOneTime + kSlack) << "connect and exchange share the one time";
        EXPECT_GE(took, kOneTime - milliseconds(100)) << "the exchange had what the connect left";
        if (held) cvn::net::release_call_time(s.sb);
        (void)nxNetAsyncDisconnect(&s.sb);
    }
}

TEST(SocketDriver, ClosedSocketSendsNothingAndReceivesMinusOne) {
    NetSession s;
    ASSERT_EQ(s.init(), 0);
    ASSERT_EQ(nxNetNewSession(&s.sb), 0);
    CvnNetSession& node = *node_of(s.sb);
    EXPECT_EQ(cvn::net::send_bytes(s.sb, node, bytes_of("x")).code(), 0);
    std::uint8_t one[1];
    EXPECT_EQ(cvn::net::receive_bytes(s.sb, node, one).code(), -1);
    EXPECT_EQ(s.capture.size(), 0u);
}

TEST(SocketDriver, DisconnectSendsTheClosingRequestAndDropsTheReplysServerMessages) {
    // Closing request: request 10040, no items, login key 0, one 28-byte packet.
    const std::vector<std::uint8_t> kCloseRequest =
        hex("ff 00"        // off 0  marker
            "0c 00"        // off 2  payload length 12
            "00 00 00 00"  // off 4  status
            "00 00"        // off 8  last packet
            "00 00"        // off 10 reserved
            "00 00"        // off 12 items expected 0
            "01 00"        // off 14 items in packet 1
            "64 00 08 00"  // off 16 request block item: type 100, length 8
            "38 27"        // off 20 request code 10040
            "00 00 00 00"  // off 22 login key 0
            "00 08");      // off 26 packet size 2048
    // Reply: one packet holding a level-2 server message item.
    const std::vector<std::uint8_t> kReply =
        hex("ff 00 0d 00 00 00 00 00 00 00 00 00 00 00 01 00"  // header: payload 13, 1 item
            "c8 00 02 00"                                      // item type 200, text length 2
            "a0 e8 0f 00"                                      // number 1042592
            "02 00"                                            // level 2
            "61 00 00");                                       // "a", ""
    std::vector<std::uint8_t> seen;
    LoopbackListener peer([&](int fd) {
        seen = cvn::test::read_exact(fd, kCloseRequest.size());
        cvn::test::write_all(fd, kReply);
    });
    NetSession s;
    ASSERT_EQ(s.init(), 0);
    enter_agent(s, peer.port());
    ASSERT_EQ(nxNetConnect(&s.sb, "127.0.0.1", "CORVANE0"), 0);
    EXPECT_EQ(nxNetDisconnect(&s.sb), 0);
    EXPECT_EQ(cvn::test::to_hex(seen), cvn::test::to_hex(kCloseRequest));
    EXPECT_EQ(s.capture.size(), 0u) << "the reply's server messages are dropped";
    EXPECT_EQ(node_of(s.sb)->connected, 0);
}

TEST(SocketDriver, DisconnectWithoutNodeAnswers0) {
    NetSession s;
    ASSERT_EQ(s.init(), 0);
    EXPECT_EQ(nxNetDisconnect(&s.sb), 0);
    EXPECT_EQ(nxNetAsyncDisconnect(&s.sb), 0);
    EXPECT_EQ(node_of(s.sb), nullptr);
}

TEST(SocketDriver, ServiceMissingFromNameTableReports1042015) {
    NetSession s;
    ASSERT_EQ(s.init(), 0);
    EXPECT_EQ(nxNetConnect(&s.sb, "127.0.0.1", "SAMPLE"), CVNNET_SOCK_NO_SERVICE);
    ASSERT_EQ(s.capture.size(), 1u);
    EXPECT_EQ(s.capture.messages()[0].text,
              "Service [SAMPLE] is not in the name table (no active application is set when it is empty)");
}

TEST(SocketDriver, ResolutionRules) {
    struct Case {
        const char* name;
        const char* host;
        std::map<std::string, std::int32_t> answers;
        std::int32_t want;
        std::vector<std::string> resolver_calls;
        std::vector<std::uint32_t> sleeps;
    };
    const Case kCases[] = {
        {"dotted address needs no resolver", "127.0.0.1", {}, 0, {}, {}},
        {"name through the resolver", "agent-host", {{"agent-host", kLoopback}}, 0, {"agent-host"}, {}},
        {"try again three times",
         "busy",
         {{"busy", EAI_AGAIN}},
         CVNNET_SOCK_RESOLVE,
         {"busy", "busy", "busy"},
         {200, 200}},
        {"unknown name at once", "nowhere", {}, CVNNET_SOCK_RESOLVE, {"nowhere"}, {}},
        {"a dotted address with more of the name after a blank is not that address",
         "127.0.0.1 db-02.lan",
         {{"127.0.0.1 db-02.lan", kLoopback}},
         CVNNET_SOCK_RESOLVE,
         {},
         {}},
        {"blanks after a dotted address change nothing", "127.0.0.1  ", {}, 0, {}, {}},
        {"NodeName placeholder is never a target",
         "xxxxx",
         {{"xxxxx", kLoopback}},
         CVNNET_SOCK_RESOLVE,
         {},
         {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        NetSession s;
        ASSERT_EQ(s.init(), 0);
        s.fake_resolver(c.answers);
        std::uint32_t address = 0;
        EXPECT_EQ(cvn::net::resolve_host(s.sb, c.host, address).code(), c.want);
        EXPECT_EQ(s.resolved, c.resolver_calls);
        EXPECT_EQ(s.sleeps, c.sleeps);
        if (c.want == 0) {
            EXPECT_EQ(address, htonl(kLoopback));
        } else {
            ASSERT_EQ(s.capture.size(), 1u);
            EXPECT_NE(s.capture.messages()[0].text.find(std::string("[") + c.host + "]"), std::string::npos);
        }
    }
}

// The texts a user sees when a typed host cannot be reached: the system's or
// the resolver's words beside the number, the host as it was typed, and
// what to do where the name itself shows the mistake.
TEST(SocketDriver, FailedConnectsSayWhatFailedInWords) {
    const std::uint16_t refused = cvn::test::refused_port();
    const std::string port = std::to_string(refused);
    struct Case {
        const char* name;
        const char* host;
        std::map<std::string, std::int32_t> answers;
        std::int32_t want;
        std::string text;
    };
    const Case kCases[] = {
        {"nothing listens at the agent's port: the file it came from is named",
         "127.0.0.1",
         {},
         CVNNET_SOCK_CONNECT,
         "System error 111 (Connection refused; the port is the AgentPort setting of "
         "<pevra>/bin/corvane.cfg, 1423 where it sets none; is a server listening at 127.0.0.1:" +
             port + "?) connecting to host and port [127.0.0.1:" + port + "]"},
        {"a host longer than 30 bytes is refused as given, not cut and resolved",
         "db-server-01.eu-west.analytics.example",
         {{"db-server-01.eu-west.analytics", kLoopback}},
         CVNNET_SOCK_RESOLVE,
         "Host name [db-server-01.eu-west.analytics.example] is longer than 30 bytes and is not resolved"},
        {"a name with a blank inside is refused as typed, not cut at the blank",
         "127.0.0.1 db-02.lan",
         {{"127.0.0.1 db-02.lan", kLoopback}},
         CVNNET_SOCK_RESOLVE,
         "System error -2 (Name or service not known: a host name holds no blank) resolving host "
         "[127.0.0.1 db-02.lan:" +
             port + "]"},
        {"a name the resolver does not know",
         "nowhere",
         {{"nowhere", EAI_NONAME}},
         CVNNET_SOCK_RESOLVE,
         "System error -2 (Name or service not known) resolving host [nowhere:" + port + "]"},
        {"a host typed with its port is echoed as typed",
         "127.0.0.1:1423",
         {},
         CVNNET_SOCK_RESOLVE,
         "System error -2 (Name or service not known: a host name holds no port; the port is the AgentPort "
         "setting of corvane.cfg) resolving host [127.0.0.1:1423]"},
        {"a host with IPv6 addresses only",
         "v6-only",
         {{"v6-only", EAI_ADDRFAMILY}},
         CVNNET_SOCK_RESOLVE,
         "System error -9 (Address family for hostname not supported: the client reaches IPv4 addresses "
         "only) "
         "resolving host [v6-only:" +
             port + "]"},
        {"an IPv6 address",
         "::1",
         {{"::1", EAI_ADDRFAMILY}},
         CVNNET_SOCK_RESOLVE,
         "System error -9 (Address family for hostname not supported: the client reaches IPv4 addresses "
         "only) "
         "resolving host [::1]"},
        {"a resolver that cannot be reached",
         "far-away",
         {{"far-away", EAI_FAIL}},
         CVNNET_SOCK_RESOLVE,
         "System error -4 (Non-recoverable failure in name resolution) resolving host [far-away:" + port +
             "]"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        NetSession s;
        ASSERT_EQ(s.init(), 0);
        s.fake_resolver(c.answers);
        enter_agent(s, refused);
        EXPECT_EQ(nxNetConnect(&s.sb, c.host, "CORVANE0"), c.want);
        ASSERT_EQ(s.capture.size(), 1u);
        std::string want = c.text;
        if (const std::size_t at = want.find("<pevra>"); at != std::string::npos)
            want.replace(at, 7, s.sandbox.pevra());
        EXPECT_EQ(s.capture.messages()[0].text, want);
        if (c.want == CVNNET_SOCK_RESOLVE && std::strlen(c.host) > 30) EXPECT_TRUE(s.resolved.empty());
    }
}

TEST(SocketDriver, ConnectCachesTheAddressOfAnEntryForOneHost) {
    LoopbackListener peer([](int) {});
    NetSession s;
    ASSERT_EQ(s.init(), 0);
    s.fake_resolver({{"agent-host", kLoopback}, {"second-host", kLoopback}});
    const std::uint16_t port = peer.port();
    ASSERT_EQ(nxNetSetName(&s.sb, "agent-host", "Sample", &port, 0), 0);
    ASSERT_EQ(nxNetSetName(&s.sb, nullptr, "Demo", &port, 0), 0);

    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(nxNetConnect(&s.sb, "agent-host", "Sample"), 0);
        ASSERT_EQ(nxNetAsyncDisconnect(&s.sb), 0);
    }
    EXPECT_EQ(s.resolved, (std::vector<std::string>{"agent-host"}));
    EXPECT_EQ(state_of(s.sb)->names->address_cached, 1);

    // An entry for any host resolves each host it is used with.
    s.resolved.clear();
    ASSERT_EQ(nxNetConnect(&s.sb, "agent-host", "Demo"), 0);
    ASSERT_EQ(nxNetAsyncDisconnect(&s.sb), 0);
    s.capture.clear();
    EXPECT_EQ(nxNetConnect(&s.sb, "unknown-host", "Demo"), CVNNET_SOCK_RESOLVE);
    EXPECT_EQ(s.resolved, (std::vector<std::string>{"agent-host", "unknown-host"}));
    // An unknown host is reported with the port it was to reach.
    ASSERT_EQ(s.capture.size(), 1u);
    EXPECT_NE(s.capture.messages()[0].text.find("[unknown-host:" + std::to_string(port) + "]"),
              std::string::npos)
        << s.capture.messages()[0].text;
}

TEST(SocketHosts, LocalHostTests) {
    char own[256] = {};
    ASSERT_EQ(::gethostname(own, sizeof own - 1), 0);
    NetSession s;
    s.write_config("NodeName cube-node\n");
    ASSERT_EQ(s.init(), 0);
    s.fake_resolver({{"alias-of-loopback", kLoopback}, {own, 0x7F000101}, {"elsewhere", 0x0A000001}});

    char name[31] = {};
    ASSERT_EQ(nxNetGetLocalHost(&s.sb, name), 0);
    EXPECT_STREQ(name, "cube-node");

    struct Case {
        const char* name;
        const char* host;
        std::int32_t want;
        std::uint8_t local;
    };
    const Case kCases[] = {
        {"node name in other case, no resolver", "CUBE-NODE", 0, 1},
        {"name of the loopback address", "alias-of-loopback", 0, 1},
        {"this machine's host name", own, 0, 1},
        {"another machine", "elsewhere", 0, 0},
        {"empty name", "", CVNNET_EMPTY_HOST, 0},
        {"unknown name", "nowhere", CVNNET_SOCK_RESOLVE, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        s.resolved.clear();
        std::uint8_t local = 9;
        EXPECT_EQ(nxNetIsLocalHost(&s.sb, c.host, &local), c.want);
        EXPECT_EQ(local, c.local);
        if (std::string(c.name).find("no resolver") != std::string::npos) {
            EXPECT_TRUE(s.resolved.empty());
        }
    }

    std::uint8_t same = 0;
    EXPECT_EQ(nxNetIsSameHost(&s.sb, "alias-of-loopback", own, &same), 0);
    EXPECT_EQ(same, 1);
    EXPECT_EQ(nxNetIsSameHost(&s.sb, "alias-of-loopback", "elsewhere", &same), 0);
    EXPECT_EQ(same, 0);
    EXPECT_EQ(nxNetIsSameHost(&s.sb, "Elsewhere", "elsewhere", &same), 0);
    EXPECT_EQ(same, 1);
}

TEST(SocketHosts, ReceiveErrorIsOnly1042013) {
    const std::pair<std::int32_t, std::uint8_t> kCases[] = {
        {CVNNET_SOCK_RECEIVE, 1}, {CVNNET_SOCK_RECEIVE_SHORT, 0}, {0, 0}, {-1, 0}};
    for (const auto& [status, want] : kCases) {
        std::uint8_t flag = 9;
        EXPECT_EQ(nxNetIsReceiveError(status, &flag), 0);
        EXPECT_EQ(flag, want) << status;
    }
}

TEST(SocketHosts, SelectsReportWhetherTheSocketIsReady) {
    LoopbackListener peer([](int fd) {
        cvn::test::write_all(fd, {7});
        (void)cvn::test::read_exact(fd, 1);
    });
    NetSession s;
    ASSERT_EQ(s.init(), 0);
    enter_agent(s, peer.port());
    s.sb.delay = 2000;
    ASSERT_EQ(nxNetConnect(&s.sb, "127.0.0.1", "CORVANE0"), 0);
    std::uint8_t ready = 0;
    EXPECT_EQ(nxNetReadSelect(&s.sb, &ready), 0);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(nxNetWriteSelect(&s.sb, &ready), 0);
    EXPECT_EQ(ready, 1);
    std::uint8_t one = 0;
    ASSERT_EQ(cvn::net::send_bytes(s.sb, *node_of(s.sb), std::span(&one, 1)).code(), 0);
}

TEST(SocketDriver, TestServerSeesTheConnectAndTheClosingRequest) {
    cvn::testserver::ServerOptions options;
    options.request_log = cvn::testserver::kTestRequestLog;
    cvn::testserver::Server server(options);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    NetSession s;
    ASSERT_EQ(s.init(), 0);
    enter_agent(s, server.agent_port());
    ASSERT_EQ(nxNetConnect(&s.sb, "127.0.0.1", "CORVANE0"), 0);
    EXPECT_EQ(nxNetDisconnect(&s.sb), 0);
    ASSERT_TRUE(server.wait_for_requests(10040, 1, std::chrono::seconds(5)));
    const auto closes = server.requests(10040);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].service, "CORVANE0");
    EXPECT_EQ(closes[0].refused, "");
    EXPECT_EQ(s.capture.size(), 0u);
    server.stop();
}
