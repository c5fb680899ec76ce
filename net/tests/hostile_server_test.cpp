// Servers that stall or misbehave: every exchange ends within the time the
// delay and retry count settings allow (set short here), however the
// server's bytes trickle in, with the receive error and the connection
// closed; a stream of empty packets is refused; an item larger than its
// reader takes is refused unread; a malformed reply closes the connection
// without the closing exchange; and a peer that stops reading cannot hold a
// send.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "socket_driver.hpp"
#include "cvnnet_msg.h"
#include "cvn/net/item_messages.hpp"
#include "framing_fixture.hpp"

using cvn::test::hex;
using cvn::test::LoopbackListener;
using cvn::test::NetSession;
using cvn::test::read_item;

namespace {

using Clock = std::chrono::steady_clock;

// 10 rounds of 20 ms: a peer has 200 ms to send what is waited for.
void short_waits(NetSession& s) {
    s.sb.delay = 20;
    s.sb.retry_count = 10;
}

// Serves one connection: writes `bytes`, then neither writes nor reads
// until the client has closed its side.
LoopbackListener stalling_peer(std::vector<std::uint8_t> bytes) {
    return LoopbackListener([bytes](int fd) {
        cvn::test::write_all(fd, bytes);
        pollfd p{fd, POLLRDHUP, 0};
        (void)::poll(&p, 1, 30000);
    });
}

// First packet of a response whose large item (type 12) announces a total
// of 1 GB, carries 4 bytes and says more packets follow.
const std::vector<std::uint8_t> kHugeItemStart =
    hex("ff 00"        // marker
        "12 00"        // payload length 18
        "00 00 00 00"  // status
        "01 00 00 00"  // more packets follow, reserved
        "01 00"        // items expected 1
        "02 00"        // items in packet 2
        "0d 00 06 00"  // first fragment: type 13, length 6
        "0c 00"        //   inner type 12
        "00 00 00 40"  //   total 0x40000000
        "0d 00 04 00"  // data fragment, 4 bytes
        "01 02 03 04");

// A packet flagged "more" that holds one server message of level 1
// (number 1040001, both texts empty).
const std::vector<std::uint8_t> kMessageMorePacket =
    hex("ff 00 0c 00 00 00 00 00 01 00 00 00 00 00 01 00"
        "c8 00 02 00"  // server message item, texts 2 bytes
        "81 de 0f 00"  // number 1040001
        "01 00"        // level 1
        "00 00");      // two empty texts

// A packet flagged "more" that holds one data fragment of 100 bytes.
std::vector<std::uint8_t> fragment_more_packet() {
    return cvn::test::concat(
        {hex("ff 00 68 00 00 00 00 00 01 00 00 00 00 00 01 00 0d 00 64 00"), cvn::test::pattern(100)});
}

// Serves one connection: reads `skip` bytes (the client's request), writes
// `first`, then `each` every millisecond for as long as the client keeps
// the connection (at most 30 s): every packet arrives well inside the
// settings' wait, so only a deadline for the whole exchange ends the call.
LoopbackListener trickling_peer(std::size_t skip, std::vector<std::uint8_t> first,
                                std::vector<std::uint8_t> each) {
    return LoopbackListener([=](int fd) {
        (void)cvn::test::read_exact(fd, skip);
        if (!cvn::test::write_all(fd, first)) return;
        const Clock::time_point give_up = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < give_up && cvn::test::write_all(fd, each))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
}

// An empty packet that says more packets follow.
const std::vector<std::uint8_t> kEmptyMorePacket = hex("ff 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00");

}  // namespace

TEST(HostileServer, StalledRepliesEndWithTheReceiveErrorAndCloseTheConnection) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> sent;  // what the server sends before it stalls
        bool response_read;              // the first packet arrives whole
    };
    const Case kCases[] = {
        {"silent after accept", {}, false},
        {"a short header, then nothing", hex("ff 00 10 00 00"), false},
        {"a header announcing a payload that never comes",
         hex("ff 00 10 00 00 00 00 00 00 00 00 00 01 00 01 00"), false},
        {"a 2 GB large item announced, then nothing", kHugeItemStart, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LoopbackListener peer = stalling_peer(c.sent);
        NetSession s;
        cvn::test::connect_to(s, peer.port());
        short_waits(s);
        const Clock::time_point start = Clock::now();
        std::int32_t status = nxNetReceiveResponse(&s.sb);
        if (c.response_read) {
            ASSERT_EQ(status, 0);
            const auto item = read_item(s.sb, 12, 0);
            EXPECT_FALSE(item.present);
            status = item.status;
        }
        EXPECT_EQ(status, CVNNET_SOCK_RECEIVE_SHORT);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(20)) << "the wait is bounded by the settings";
        EXPECT_EQ(s.capture.numbers(), (std::vector<std::uint32_t>{CVNNET_SOCK_RECEIVE_SHORT}));
        ASSERT_EQ(s.capture.messages().size(), 1u);
        // The number of a closed connection, the text of a time-out: the
        // server and how long it was waited for.
        const std::string text = s.capture.messages()[0].text;
        const std::string head =
            "The server at [127.0.0.1:" + std::to_string(peer.port()) + "] did not answer in ";
        ASSERT_TRUE(text.starts_with(head) && text.ends_with(" seconds")) << text;
        const double waited = std::stod(text.substr(head.size()));
        EXPECT_GE(waited, 0.0);
        EXPECT_LE(waited, std::chrono::duration<double>(Clock::now() - start).count());
        EXPECT_EQ(cvn::net::node_socket(*s.sb.session_node), -1) << "a stream out of step is closed";
        EXPECT_EQ(s.sb.session_node->connected, 0);
        // Nothing more is waited for: the disconnect has no socket to talk to.
        EXPECT_EQ(nxNetDisconnect(&s.sb), 0);
    }
}

TEST(HostileServer, EndlessEmptyPacketsAreRefusedAsMalformed) {
    LoopbackListener peer([](int fd) {
        std::vector<std::uint8_t> many;
        for (int i = 0; i < 64; ++i)
            many.insert(many.end(), kEmptyMorePacket.begin(), kEmptyMorePacket.end());
        while (cvn::test::write_all(fd, many)) {
        }
    });
    NetSession s;
    cvn::test::connect_to(s, peer.port());
    EXPECT_EQ(nxNetReceiveResponse(&s.sb), CVNNET_FIRST);
    EXPECT_EQ(cvn::net::node_socket(*s.sb.session_node), -1);
}

TEST(HostileServer, AFewEmptyPacketsInsideAMessageAreStillRead) {
    // Two empty packets flagged "more", then the packet with the item.
    std::vector<std::uint8_t> reply = kEmptyMorePacket;
    reply.insert(reply.end(), kEmptyMorePacket.begin(), kEmptyMorePacket.end());
    const std::vector<std::uint8_t> last =
        hex("ff 00 06 00 00 00 00 00 00 00 00 00 00 00 01 00 04 00 02 00 34 12");
    reply.insert(reply.end(), last.begin(), last.end());
    cvn::test::RawPeer peer(reply, 0);
    NetSession s;
    cvn::test::connect_to(s, peer.port());
    ASSERT_EQ(nxNetReceiveResponse(&s.sb), 0);
    const auto value = read_item(s.sb, 4, 2);
    EXPECT_EQ(value.status, 0);
    EXPECT_EQ(cvn::test::to_hex(value.bytes), "34 12");
}

TEST(HostileServer, APeerThatStopsReadingCannotHoldASend) {
    // The peer reads nothing until the test is over: the client's close
    // cannot pass a full window, so it is not waited for.
    std::atomic<bool> over{false};
    LoopbackListener peer([&over](int) {
        while (!over) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    struct Over {
        std::atomic<bool>& flag;
        ~Over() { flag = true; }  // before the listener's thread is joined
    } end_peer{over};
    NetSession s;
    cvn::test::connect_to(s, peer.port());
    short_waits(s);
    // Far more than the socket buffers of both sides hold.
    const std::vector<std::uint8_t> data = cvn::test::pattern(64 << 20);
    ASSERT_EQ(nxNetSendRequest(&s.sb, 10105, 1, 0), 0);
    EXPECT_EQ(nxNetSendData(&s.sb, data.data(), 12, static_cast<std::uint32_t>(data.size())),
              CVNNET_SOCK_SEND_SHORT);
    EXPECT_EQ(cvn::net::node_socket(*s.sb.session_node), -1);
}

TEST(HostileServer, ATricklingServerCannotHoldAnExchangePastItsDeadline) {
    // A first packet with one item (type 4, 2 bytes) whose message goes on.
    const std::vector<std::uint8_t> item_then_more =
        hex("ff 00 06 00 00 00 00 00 01 00 00 00 02 00 01 00 04 00 02 00 34 12");
    struct Case {
        const char* name;
        std::size_t request_bytes;  // what the peer reads before it writes
        std::vector<std::uint8_t> first;
        std::vector<std::uint8_t> each;
        std::int32_t (*call)(CvnSessionBlock& sb);
    };
    const Case kCases[] = {
        {"server messages leading the reply, each in a packet flagged more", 0, kMessageMorePacket,
         kMessageMorePacket, [](CvnSessionBlock& sb) { return nxNetReceiveResponse(&sb); }},
        {"server messages between two items", 0, item_then_more, kMessageMorePacket,
         [](CvnSessionBlock& sb) {
             EXPECT_EQ(nxNetReceiveResponse(&sb), 0);
             EXPECT_EQ(read_item(sb, 4, 2).status, 0);
             return read_item(sb, 4, 2).status;
         }},
        {"a 1 GB large item whose fragments trickle in", 0, kHugeItemStart, fragment_more_packet(),
         [](CvnSessionBlock& sb) {
             EXPECT_EQ(nxNetReceiveResponse(&sb), 0);
             std::vector<std::uint8_t> bytes;
             cvn::net::VectorItemBuffer buffer(bytes);
             cvn::net::ReceivedItem got;
             const cvn::Status st = cvn::net::receive_item(sb, 12, buffer, got);
             // What arrived is held, not what was announced.
             EXPECT_LE(bytes.size(), std::size_t{1} << 20);
             return st.code();
         }},
        {"server messages answering the closing request", 28, kMessageMorePacket, kMessageMorePacket,
         [](CvnSessionBlock& sb) {
             // The closing exchange's failure is not the disconnect's status.
             EXPECT_EQ(nxNetDisconnect(&sb), 0);
             return cvn::net::node_socket(*sb.session_node) == -1 ? std::int32_t{CVNNET_SOCK_RECEIVE_SHORT}
                                                                  : 0;
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LoopbackListener peer = trickling_peer(c.request_bytes, c.first, c.each);
        NetSession s;
        cvn::test::connect_to(s, peer.port());
        short_waits(s);
        if (c.request_bytes == 0) ASSERT_EQ(nxNetSendRequest(&s.sb, 10020, 0, 0), 0);
        EXPECT_EQ(c.call(s.sb), CVNNET_SOCK_RECEIVE_SHORT);
        EXPECT_EQ(cvn::net::node_socket(*s.sb.session_node), -1) << "a stream cut short is closed";
        EXPECT_EQ(s.sb.session_node->connected, 0);
    }
}

TEST(HostileServer, AClosingRequestWithoutAReplyCostsNoMoreThanWhatIsLeftOfTheCall) {
    // One exchange has 2 s here (40 rounds of 50 ms). The server drips its
    // reply (server messages of level 1 in packets flagged more, then the
    // item) and never answers the closing request; the call, its close
    // included, ends within its one time, and the answer that came stands.
    const std::vector<std::uint8_t> last_packet =
        hex("ff 00 06 00 00 00 00 00 00 00 00 00 00 00 01 00 04 00 02 00 34 12");
    struct Case {
        const char* name;
        int drip_packets;  // packets before the last, 100 ms apart
        bool held;         // the caller holds one time for the whole call
        std::chrono::milliseconds most;
    };
    const Case kCases[] = {
        // Before, each of these closes waited a whole exchange's time of its own.
        {"an answer at once, a held call", 0, true, std::chrono::milliseconds(1500)},
        {"an answer at once, no held call", 0, false, std::chrono::milliseconds(1500)},
        {"an answer dripped over 1.4 s, a held call", 14, true, std::chrono::milliseconds(2700)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> close_seen{false};
        LoopbackListener peer([&](int fd) {
            (void)cvn::test::read_exact(fd, 28);  // the request
            for (int i = 0; i < c.drip_packets; ++i) {
                if (!cvn::test::write_all(fd, kMessageMorePacket)) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (!cvn::test::write_all(fd, last_packet)) return;
            if (cvn::test::read_exact(fd, 28).size() == 28) close_seen = true;
            pollfd p{fd, POLLRDHUP, 0};
            (void)::poll(&p, 1, 30000);  // silent until the client has gone
        });
        NetSession s;
        cvn::test::connect_to(s, peer.port());
        s.sb.delay = 50;
        s.sb.retry_count = 40;
        const Clock::time_point start = Clock::now();
        if (c.held) cvn::net::hold_call_time(s.sb);
        ASSERT_EQ(nxNetSendRequest(&s.sb, 10020, 0, 0), 0);
        ASSERT_EQ(nxNetReceiveResponse(&s.sb), 0);
        const auto item = read_item(s.sb, 4, 2);
        EXPECT_EQ(item.status, 0);
        EXPECT_EQ(cvn::test::to_hex(item.bytes), "34 12");
        EXPECT_FALSE(read_item(s.sb, 0, 0).present);
        EXPECT_EQ(nxNetDisconnect(&s.sb), 0) << "the answer had come: the silent close fails nothing";
        if (c.held) cvn::net::release_call_time(s.sb);
        EXPECT_LT(Clock::now() - start, c.most);
        EXPECT_TRUE(close_seen) << "the closing request was sent";
        EXPECT_EQ(cvn::net::node_socket(*s.sb.session_node), -1);
        EXPECT_EQ(s.sb.session_node->connected, 0);
    }
}

TEST(HostileServer, TheExchangeClockRunsOnlyInsideTheTransport) {
    // The reply's items arrive in two packets; the caller takes longer than
    // the exchange's whole time between its reads, and loses nothing.
    const std::vector<std::uint8_t> reply =
        hex("ff 00 06 00 00 00 00 00 01 00 00 00 02 00 01 00 04 00 02 00 34 12"
            "ff 00 06 00 00 00 00 00 00 00 00 00 00 00 01 00 04 00 02 00 78 56");
    cvn::test::RawPeer peer(reply, 0);
    NetSession s;
    cvn::test::connect_to(s, peer.port());
    short_waits(s);
    ASSERT_EQ(nxNetReceiveResponse(&s.sb), 0);
    EXPECT_EQ(read_item(s.sb, 4, 2).status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto second = read_item(s.sb, 4, 2);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(cvn::test::to_hex(second.bytes), "78 56");
}

TEST(HostileServer, AMalformedReplyClosesTheConnectionWithoutTheClosingExchange) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> reply;
        bool response_read;  // the malformed part is met by the first item read
    };
    const Case kCases[] = {
        {"an item running past its packet's payload",
         hex("ff 00 06 00 00 00 00 00 00 00 00 00 01 00 01 00 04 00 64 00 34 12"), true},
        {"a leading server message without its texts' NULs",
         hex("ff 00 0a 00 00 00 00 00 00 00 00 00 01 00 01 00 c8 00 02 00 81 de 0f 00 02 00"), false},
        {"fragments that end before their announced total",
         hex("ff 00 12 00 00 00 00 00 00 00 00 00 01 00 02 00"
             "0d 00 06 00 0c 00 10 00 00 00 0d 00 04 00 01 02 03 04"),
         true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        cvn::test::RawPeer peer(c.reply);
        NetSession s;
        cvn::test::connect_to(s, peer.port());
        short_waits(s);
        std::int32_t status = nxNetReceiveResponse(&s.sb);
        if (c.response_read) {
            ASSERT_EQ(status, 0);
            status = read_item(s.sb, 0, 0).status;
        }
        EXPECT_EQ(status, CVNNET_FIRST);
        EXPECT_EQ(cvn::net::node_socket(*s.sb.session_node), -1) << "the stream cannot be put back in step";
        EXPECT_EQ(nxNetDisconnect(&s.sb), 0);
        EXPECT_TRUE(peer.seen().empty()) << "no closing request goes to a connection out of step";
    }
}

TEST(HostileServer, ItemsLargerThanTheirReaderTakesAreRefusedUnread) {
    // Responses of one item each (large ones with a fragment or two).
    struct Case {
        const char* name;
        std::vector<std::uint8_t> reply;
        std::uint16_t expected;
        cvn::net::ItemLimit limit;
        std::int32_t status;
    };
    const Case kCases[] = {
        {"the login key as an 8-byte item",
         hex("ff 00 0c 00 00 00 00 00 00 00 00 00 01 00 01 00 0b 00 08 00 01 02 03 04 05 06 07 08"),
         11,
         {4, false},
         CVNNET_FIRST},
        {"the login key announced as a 4,294,965,324-byte large item",
         hex("ff 00 12 00 00 00 00 00 01 00 00 00 01 00 02 00"
             "0d 00 06 00 0b 00 4c f8 ff ff 0d 00 04 00 01 02 03 04"),
         11,
         {4, false},
         CVNNET_FIRST},
        {"the three numbers of a version as 8 bytes",
         hex("ff 00 0c 00 00 00 00 00 00 00 00 00 01 00 01 00 04 00 08 00 05 00 02 00 00 00 09 00"),
         4,
         {6, false},
         CVNNET_FIRST},
        {"a record as a large item where only whole items are taken",
         hex("ff 00 12 00 00 00 00 00 01 00 00 00 01 00 02 00"
             "0d 00 06 00 32 00 b8 0b 00 00 0d 00 04 00 01 02 03 04"),
         50,
         {cvn::net::kMaxLargeItemBytes, false},
         CVNNET_FIRST},
        {"a block announced past the largest item of all (2 GiB)",
         hex("ff 00 12 00 00 00 00 00 01 00 00 00 01 00 02 00"
             "0d 00 06 00 0c 00 00 00 00 80 0d 00 04 00 01 02 03 04"),
         12,
         {},
         CVNNET_FIRST},
        {"a text of unknown total that outgrows its reader",
         hex("ff 00 22 00 00 00 00 00 00 00 00 00 01 00 02 00"
             "0d 00 06 00 0a 00 ff ff ff ff 0d 00 14 00"
             "41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 00"),
         10,
         {16, true},
         CVNNET_FIRST},
        {"the login key of exactly its 4 bytes",
         hex("ff 00 08 00 00 00 00 00 00 00 00 00 01 00 01 00 0b 00 04 00 01 02 03 04"),
         11,
         {4, false},
         0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        cvn::test::RawPeer peer(c.reply);
        NetSession s;
        cvn::test::connect_to(s, peer.port());
        short_waits(s);
        ASSERT_EQ(nxNetReceiveResponse(&s.sb), 0);
        std::vector<std::uint8_t> bytes;
        cvn::net::VectorItemBuffer buffer(bytes);
        cvn::net::ReceivedItem got;
        EXPECT_EQ(cvn::net::receive_item(s.sb, c.expected, buffer, got, c.limit).code(), c.status);
        EXPECT_LE(bytes.capacity(), std::size_t{16}) << "nothing is sized by what the peer announces";
        if (c.status == 0) {
            EXPECT_EQ(cvn::test::to_hex(bytes), "01 02 03 04");
            continue;
        }
        EXPECT_TRUE(got.end);
        EXPECT_EQ(cvn::net::node_socket(*s.sb.session_node), -1);
        EXPECT_TRUE(peer.seen().empty()) << "the connection is closed without the closing exchange";
    }
}
