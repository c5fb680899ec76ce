// The session's receive and send blocks on a real connection: replies that
// arrive together in one segment or one byte per segment, a connection that
// drops inside a batch of packets, and packets batched on the sending side
// that reach the peer exactly as if each had gone out alone.
#include <gtest/gtest.h>
#include <netinet/tcp.h>

#include "socket_driver.hpp"
#include "cvn/testserver/framing.hpp"
#include "cvnnet_msg.h"
#include "cvn/net/item_messages.hpp"
#include "framing_fixture.hpp"

using cvn::test::LoopbackListener;
using cvn::test::NetSession;
using cvn::test::RawPeer;
using cvn::test::read_item;

namespace {

namespace ts = cvn::testserver;

// A reply as the test server's own writer (which shares no code with ours)
// cuts it: a string, a large binary item of n bytes across several packets,
// and a 32-bit value.
std::vector<std::uint8_t> reply_bytes(std::size_t n, std::uint8_t seed, std::uint32_t tail) {
    ts::MessageWriter w;
    w.open_response(0, 3);
    w.add(ts::make_string("first"));
    w.add(ts::make_item(12, cvn::test::pattern(n, seed)));
    w.add(ts::make_u32(6, tail));
    w.end();
    return w.stream();
}

// Reads one reply of reply_bytes(n, seed, tail) through the exports.
void expect_reply(CvnSessionBlock& sb, std::size_t n, std::uint8_t seed, std::uint32_t tail) {
    ASSERT_EQ(nxNetReceiveResponse(&sb), 0);
    const auto text = read_item(sb, 10, 6);
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(std::string(text.bytes.begin(), text.bytes.end()), std::string("first\0", 6));
    const auto block = read_item(sb, 12, n);
    EXPECT_EQ(block.status, 0);
    EXPECT_EQ(block.bytes, cvn::test::pattern(n, seed));
    const auto value = read_item(sb, 6, 4);
    EXPECT_EQ(value.status, 0);
    ASSERT_EQ(value.bytes.size(), 4u);
    EXPECT_EQ(value.bytes[0] | value.bytes[1] << 8 | value.bytes[2] << 16 | value.bytes[3] << 24,
              static_cast<int>(tail));
    EXPECT_FALSE(read_item(sb, 0, 0).present) << "the reply ends after its three items";
}

// Connects the session to a listener whose handler writes to the client.
void connect_to_listener(NetSession& s, const LoopbackListener& peer) {
    ASSERT_TRUE(peer.ok());
    cvn::test::connect_to(s, peer.port());
}

}  // namespace

TEST(BufferedReader, TwoRepliesInOneSegmentAreReadOneAfterTheOther) {
    struct Case {
        const char* name;
        std::size_t first;   // large item bytes of the first reply
        std::size_t second;  // of the second
    };
    const Case kCases[] = {
        {"small replies, both in one packet each", 10, 20},
        {"first spans packets, second small", 5000, 30},
        {"both span packets", 4100, 6200},
        {"together larger than the receive block", 70000, 3000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> both = reply_bytes(c.first, 1, 0x11223344);
        const std::vector<std::uint8_t> second = reply_bytes(c.second, 7, 0x55667788);
        both.insert(both.end(), second.begin(), second.end());
        RawPeer peer(both, 0);  // one write of both replies
        NetSession s;
        cvn::test::connect_to(s, peer.port());
        expect_reply(s.sb, c.first, 1, 0x11223344);
        expect_reply(s.sb, c.second, 7, 0x55667788);
        EXPECT_EQ(s.capture.size(), 0u);
    }
}

TEST(BufferedReader, ReplySplitAtEveryByteIsReadWhole) {
    // Every byte its own segment: no delay before a short send, one send per byte.
    std::vector<std::uint8_t> both = reply_bytes(4500, 3, 0xCAFEF00D);
    const std::vector<std::uint8_t> second = reply_bytes(3, 9, 42);
    both.insert(both.end(), second.begin(), second.end());
    LoopbackListener peer([&both](int fd) {
        const int on = 1;
        (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        for (std::uint8_t b : both) {
            if (!cvn::test::write_all(fd, {b})) return;
        }
        (void)cvn::test::read_exact(fd, 1);  // until the client closes
    });
    NetSession s;
    connect_to_listener(s, peer);
    expect_reply(s.sb, 4500, 3, 0xCAFEF00D);
    expect_reply(s.sb, 3, 9, 42);
    EXPECT_EQ(s.capture.size(), 0u);
}

TEST(BufferedReader, ConnectionDroppedInsideABatchGivesTheShortReceiveError) {
    const std::vector<std::uint8_t> reply = reply_bytes(9000, 5, 1);  // five packets
    struct Case {
        const char* name;
        std::size_t sent;  // bytes of the reply the peer sends before it closes
    };
    const Case kCases[] = {
        {"inside the third packet's payload", 2 * 2048 + 700},
        {"inside the fourth packet's header", 3 * 2048 + 5},
        {"after the fourth packet", 4 * 2048},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.sent, reply.size());
        RawPeer peer(cvn::test::slice(reply, 0, c.sent), 0);  // closes after writing
        NetSession s;
        cvn::test::connect_to(s, peer.port());
        ASSERT_EQ(nxNetReceiveResponse(&s.sb), 0);
        EXPECT_EQ(read_item(s.sb, 10, 6).status, 0);
        const auto block = read_item(s.sb, 12, 9000);
        EXPECT_EQ(block.status, CVNNET_SOCK_RECEIVE_SHORT);
        EXPECT_FALSE(block.present) << "the partial item is freed, not handed out";
        EXPECT_EQ(s.capture.numbers(), (std::vector<std::uint32_t>{CVNNET_SOCK_RECEIVE_SHORT}));
        // Disconnecting drops what was read ahead with the connection.
        EXPECT_EQ(nxNetDisconnect(&s.sb), 0);
        EXPECT_EQ(s.sb.session_node->receive_next, 0u);
        EXPECT_EQ(s.sb.session_node->receive_fill, 0u);
    }
}

TEST(BatchedSender, PacketsOfAnAbandonedMessageLeaveBeforeTheNextRequest) {
    // A request announcing two items whose first (a large item) already
    // filled packets; the second never comes, and a new request is opened.
    RawPeer peer;
    NetSession s;
    cvn::test::connect_to(s, peer.port());
    const std::vector<std::uint8_t> data = cvn::test::pattern(5000);
    ASSERT_EQ(nxNetSendRequest(&s.sb, 15001, 2, 0), 0);
    ASSERT_EQ(nxNetSendData(&s.sb, data.data(), 12, 5000), 0);
    ASSERT_EQ(nxNetSendRequest(&s.sb, 15002, 0, 0), 0);
    EXPECT_EQ(nxNetAsyncDisconnect(&s.sb), 0);

    // The same bytes as our writer's packets one by one: the two full
    // packets of the first message, then the second request's 28 bytes.
    ts::MessageWriter w;
    w.open_request(15001, 2, 0);
    w.add(ts::make_item(12, data));
    const std::vector<ts::Bytes> first = w.packets();
    ASSERT_EQ(first.size(), 2u);
    ts::MessageWriter close;
    close.open_request(15002, 0, 0);
    close.end();
    std::vector<std::uint8_t> want = first[0];
    want.insert(want.end(), first[1].begin(), first[1].end());
    const ts::Bytes second = close.stream();
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(cvn::test::to_hex(peer.seen()), cvn::test::to_hex(want));
}

TEST(BatchedSender, MessageOfManyPacketsArrivesByteForByteAsTheWritersPackets) {
    RawPeer peer;
    NetSession s;
    cvn::test::connect_to(s, peer.port());
    // Large enough for more than one full send block.
    const std::vector<std::uint8_t> data = cvn::test::pattern(200000, 11);
    ASSERT_EQ(nxNetSendRequest(&s.sb, 10105, 1, 0x00010001), 0);
    ASSERT_EQ(nxNetSendData(&s.sb, data.data(), 12, 200000), 0);
    EXPECT_EQ(nxNetAsyncDisconnect(&s.sb), 0);

    ts::MessageWriter w;
    w.open_request(10105, 1, 0x00010001);
    w.add(ts::make_item(12, data));
    w.end();
    EXPECT_EQ(peer.seen(), w.stream());
}
