// Servers that stall or misbehave: every wait for their bytes ends after the
// time the delay and retry count settings allow (set short here), with the
// receive error and the connection closed; a stream of empty packets is
// refused; and a peer that stops reading cannot hold a send.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cvn/socket_driver.hpp"
#include "cvnnet_msg.h"
#include "cvn/net/framing.hpp"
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
// of 2 GB, carries 4 bytes and says more packets follow.
const std::vector<std::uint8_t> kHugeItemStart =
    hex("ff 00"        // marker
        "12 00"        // payload length 18
        "00 00 00 00"  // status
        "01 00 00 00"  // more packets follow, reserved
        "01 00"        // items expected 1
        "02 00"        // items in packet 2
        "0d 00 06 00"  // first fragment: type 13, length 6
        "0c 00"        //   inner type 12
        "00 00 00 80"  //   total 0x80000000
        "0d 00 04 00"  // data fragment, 4 bytes
        "01 02 03 04");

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
