// Large items: the 2032-byte threshold between an ordinary item and type-13
// fragments, the 19/20 free bytes before a first fragment, fragments read
// back from hand-built packets (known and unknown totals), and a large item
// both ways through the test server's own framing.
#include <gtest/gtest.h>

#include <functional>

#include "cvn/testserver/server.hpp"
#include "cvn/net/framing.hpp"
#include "framing_fixture.hpp"

using cvn::test::concat;
using cvn::test::hex;
using cvn::test::NetSession;
using cvn::test::pattern;
using cvn::test::RawPeer;
using cvn::test::slice;
using cvn::test::to_hex;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The packets sent for a response holding a first item of `first` bytes
// (none when 0) and a second item of `second` bytes, both type 12.
Bytes sent_response(std::size_t first, std::size_t second) {
    RawPeer peer;
    {
        NetSession s;
        cvn::test::connect_to(s, peer.port());
        const Bytes a = pattern(first, 1), b = pattern(second, 2);
        EXPECT_EQ(nxNetSendResponse(&s.sb, 0, first > 0 ? 2 : 1), 0);
        if (first > 0) {
            EXPECT_EQ(nxNetSendData(&s.sb, a.data(), 12, static_cast<std::uint32_t>(a.size())), 0);
        }
        EXPECT_EQ(nxNetSendHugeData(&s.sb, b.data(), 12, static_cast<std::uint32_t>(b.size())), 0);
        EXPECT_EQ(nxNetAsyncDisconnect(&s.sb), 0);
    }
    return peer.seen();
}

}  // namespace

TEST(LargeItem, ThresholdAndFreeBytesRuleMatchHandWrittenPackets) {
    struct Case {
        const char* name;
        std::size_t first, second;
        std::function<Bytes(const Bytes& a, const Bytes& b)> expected;
    };
    const Case kCases[] = {
        {"2028 bytes + 4 = 2032: an ordinary item in an empty packet", 0, 2028,
         [](const Bytes&, const Bytes& b) {
             return concat(
                 {hex("ff 00 f0 07 00 00 00 00 00 00 00 00 01 00 01 00"  // payload 2032, last, 1 item
                      "0c 00 ec 07"),                                    // type 12, 2028 bytes
                  b});
         }},
        {"2029 bytes: a large item in two packets", 0, 2029,
         [](const Bytes&, const Bytes& b) {
             return concat(
                 {hex("ff 00 f0 07 00 00 00 00 01 00 00 00 01 00 02 00"  // payload 2032, more, 2 items
                      "0d 00 06 00 0c 00 ed 07 00 00"                    // first fragment: type 12, 2029
                      "0d 00 e2 07"),                                    // 2018 bytes of data
                  slice(b, 0, 2018),
                  hex("ff 00 0f 00 00 00 00 00 00 00 00 00 00 00 01 00"  // payload 15, last, 1 item
                      "0d 00 0b 00"),                                    // the last 11 bytes
                  slice(b, 2018, 11)});
         }},
        {"20 free bytes: the first fragment goes into the packet", 2008, 3000,
         [](const Bytes& a, const Bytes& b) {
             return concat({hex("ff 00 f0 07 00 00 00 00 01 00 00 00 02 00 03 00"  // 2 expected, 3 in packet
                                "0c 00 d8 07"),                                    // first item, 2008 bytes
                            a,
                            hex("0d 00 06 00 0c 00 b8 0b 00 00"  // first fragment: 3000
                                "0d 00 06 00"),                  // 6 bytes fill the packet
                            slice(b, 0, 6),
                            hex("ff 00 f0 07 00 00 00 00 01 00 00 00 00 00 01 00"
                                "0d 00 ec 07"),  // 2028 bytes
                            slice(b, 6, 2028),
                            hex("ff 00 ca 03 00 00 00 00 00 00 00 00 00 00 01 00"  // payload 970
                                "0d 00 c6 03"),                                    // the last 966 bytes
                            slice(b, 2034, 966)});
         }},
        {"19 free bytes: the packet goes out first", 2009, 3000,
         [](const Bytes& a, const Bytes& b) {
             return concat({hex("ff 00 dd 07 00 00 00 00 01 00 00 00 02 00 01 00"  // payload 2013, 1 item
                                "0c 00 d9 07"),
                            a,
                            hex("ff 00 f0 07 00 00 00 00 01 00 00 00 00 00 02 00"
                                "0d 00 06 00 0c 00 b8 0b 00 00"
                                "0d 00 e2 07"),  // 2018 bytes
                            slice(b, 0, 2018),
                            hex("ff 00 da 03 00 00 00 00 00 00 00 00 00 00 01 00"  // payload 986
                                "0d 00 d6 03"),                                    // the last 982 bytes
                            slice(b, 2018, 982)});
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Bytes seen = sent_response(c.first, c.second);
        const Bytes want = c.expected(pattern(c.first, 1), pattern(c.second, 2));
        ASSERT_EQ(seen.size(), want.size());
        EXPECT_TRUE(seen == want) << to_hex(seen).substr(0, 200);
    }
}

TEST(LargeItem, FragmentsAreJoinedWithKnownAndUnknownTotals) {
    const Bytes data = pattern(3000, 3);
    for (const char* total : {"b8 0b 00 00", "ff ff ff ff"}) {
        SCOPED_TRACE(total);
        const Bytes reply = concat({hex(std::string("ff 00 f0 07 00 00 00 00 01 00 00 00 02 00 02 00"
                                                    "0d 00 06 00 0c 00 ") +
                                        total + "0d 00 e2 07"),
                                    slice(data, 0, 2018),
                                    hex("ff 00 e0 03 00 00 00 00 00 00 00 00 00 00 02 00"  // payload 992
                                        "0d 00 d6 03"),                                    // 982 bytes
                                    slice(data, 2018, 982), hex("04 00 02 00 07 00")});  // then a type-4 item
        RawPeer peer(reply, 0);
        NetSession s;
        cvn::test::connect_to(s, peer.port());
        ASSERT_EQ(nxNetReceiveResponse(&s.sb), 0);
        Bytes got;
        cvn::net::VectorItemBuffer buffer(got);
        cvn::net::ReceivedItem item;
        ASSERT_EQ(cvn::net::receive_item(s.sb, 12, buffer, item).code(), 0);
        EXPECT_TRUE(item.large);
        EXPECT_EQ(item.type, 12);
        ASSERT_EQ(item.length, 3000u);
        got.resize(item.length);
        EXPECT_TRUE(got == data);
        EXPECT_EQ(to_hex(cvn::test::read_item(s.sb, 4, 2).bytes), "07 00");
        EXPECT_FALSE(cvn::test::read_item(s.sb, 0, 0).present);
    }
}

TEST(LargeItem, RefusedLargeItemStaysReadable) {
    const Bytes data = pattern(2100);
    const Bytes reply =
        concat({hex("ff 00 f0 07 00 00 00 00 01 00 00 00 01 00 02 00"
                    "0d 00 06 00 0c 00 34 08 00 00"  // 2100 bytes of type 12
                    "0d 00 e2 07"),
                slice(data, 0, 2018), hex("ff 00 56 00 00 00 00 00 00 00 00 00 00 00 01 00 0d 00 52 00"),
                slice(data, 2018, 82)});
    RawPeer peer(reply, 0);
    NetSession s;
    cvn::test::connect_to(s, peer.port());
    ASSERT_EQ(nxNetReceiveResponse(&s.sb), 0);
    EXPECT_EQ(cvn::test::read_item(s.sb, 10, 0).status, CVNNET_UNEXPECTED_ITEM);
    const auto item = cvn::test::read_item(s.sb, 12, 2100);
    EXPECT_EQ(item.status, 0);
    EXPECT_TRUE(item.bytes == data);
}

// A large item both ways between our framing and the test server's own: the
// server logs the joined item and sends it back, in either byte order.
TEST(LargeItem, TravelsBothWaysThroughTheTestServer) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian server" : "little-endian server");
        cvn::testserver::ServerOptions options;
        options.data_file = "-";
        options.big_endian_replies = big;
        options.request_log = cvn::testserver::kTestRequestLog;
        cvn::testserver::Server server(options);
        server.handlers().add(15300, "echo", cvn::testserver::Service::Any,
                              [](cvn::testserver::Exchange& ex) {
                                  cvn::testserver::Reply r;
                                  for (const auto& item : ex.request().items) r.add(item);
                                  ex.reply(r);
                              });
        std::string error;
        ASSERT_TRUE(server.start(error)) << error;
        NetSession s;
        cvn::test::connect_to(s, server.agent_port());

        const Bytes data = pattern(5000, 7);
        const std::uint32_t value = 0x01020304;
        ASSERT_EQ(nxNetSendRequest(&s.sb, 15300, 2, 9), 0);
        ASSERT_EQ(nxNetSendHugeData(&s.sb, data.data(), 12, static_cast<std::uint32_t>(data.size())), 0);
        ASSERT_EQ(nxNetSendData(&s.sb, &value, 6, 0), 0);
        ASSERT_EQ(nxNetReceiveResponse(&s.sb), 0);
        const auto back = cvn::test::read_item(s.sb, 12, data.size());
        EXPECT_EQ(back.status, 0);
        EXPECT_TRUE(back.bytes == data);
        EXPECT_EQ(to_hex(cvn::test::read_item(s.sb, 6, 4).bytes), "04 03 02 01");
        EXPECT_FALSE(cvn::test::read_item(s.sb, 0, 0).present);
        EXPECT_EQ(nxNetDisconnect(&s.sb), 0);

        const auto log = server.requests(15300);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].refused, "");
        EXPECT_EQ(log[0].login_key, 9u);
        ASSERT_EQ(log[0].items.size(), 2u);
        EXPECT_TRUE(log[0].items[0].large);
        EXPECT_TRUE(log[0].items[0].data == data);
        EXPECT_EQ(log[0].items[1].u32(), value);
        EXPECT_EQ(s.capture.size(), 0u);
    }
}
