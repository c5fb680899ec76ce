// Reading messages from hand-built packets: items by type, the end of a
// message against a zero-length item, a refused item that stays readable,
// open-ended messages, a peer of the other byte order, the server side's
// request block, the record item adapter, and a table of malformed packets
// that must fail cleanly.
#include <gtest/gtest.h>

#include "socket_driver.hpp"
#include "cvnnet_msg.h"
#include "cvn/net/item_messages.hpp"
#include "framing_fixture.hpp"
#include "cvn/net/record_transport.hpp"

using cvn::test::hex;
using cvn::test::NetSession;
using cvn::test::RawPeer;
using cvn::test::read_item;
using cvn::test::to_hex;

namespace {

// A response of three items and a zero-length one, little-endian.
const std::vector<std::uint8_t> kResponse =
    hex("ff 00"                    // off 0  marker
        "1a 00"                    // off 2  payload length 26
        "00 00 00 00"              // off 4  status
        "00 00 00 00"              // off 8  last packet, reserved
        "04 00"                    // off 12 items expected 4
        "04 00"                    // off 14 items in packet 4
        "0a 00 04 00 61 62 63 00"  // off 16 string "abc"
        "04 00 02 00 34 12"        // off 24 type 4: 0x1234
        "06 00 04 00 78 56 34 12"  // off 30 type 6: 0x12345678
        "0c 00 00 00");            // off 38 zero-length block

}  // namespace

TEST(PacketReader, ReadsItemsThenTellsAnEmptyItemFromTheEnd) {
    RawPeer peer(kResponse, 0);
    NetSession s;
    cvn::test::connect_to(s, peer.port());
    ASSERT_EQ(nxNetReceiveResponse(&s.sb), 0);

    auto str = read_item(s.sb, 10, 4);
    EXPECT_EQ(str.status, 0);
    EXPECT_EQ(to_hex(str.bytes), "61 62 63 00");
    // Refused for its type, the item stays unread and a second read finds it.
    EXPECT_EQ(read_item(s.sb, 6, 0).status, CVNNET_UNEXPECTED_ITEM);
    auto two = read_item(s.sb, 4, 2);
    EXPECT_EQ(two.status, 0);
    EXPECT_EQ(to_hex(two.bytes), "34 12");

    cvn::net::SessionItemBuffer buffer(s.sb);
    cvn::net::ReceivedItem item;
    ASSERT_EQ(cvn::net::receive_item(s.sb, 0, buffer, item).code(), 0);
    EXPECT_FALSE(item.end);
    EXPECT_EQ(item.type, 6);
    EXPECT_EQ(item.length, 4u);
    ASSERT_EQ(cvn::net::receive_item(s.sb, 12, buffer, item).code(), 0);
    EXPECT_FALSE(item.end) << "a zero-length item is an item";
    EXPECT_EQ(item.length, 0u);
    ASSERT_EQ(cvn::net::receive_item(s.sb, 0, buffer, item).code(), 0);
    EXPECT_TRUE(item.end);
    // Through the export both read as a NULL out pointer with status 0.
    auto end = read_item(s.sb, 0, 0);
    EXPECT_EQ(end.status, 0);
    EXPECT_FALSE(end.present);
    EXPECT_EQ(s.capture.size(), 0u) << "1040004 is a level-6 message, not shown";
}

TEST(PacketReader, EmptyPayloadIsTheEndAtTheFirstRead) {
    RawPeer peer(hex("ff 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), 0);
    NetSession s;
    cvn::test::connect_to(s, peer.port());
    ASSERT_EQ(nxNetReceiveResponse(&s.sb), 0);
    auto end = read_item(s.sb, 4, 0);
    EXPECT_EQ(end.status, 0);
    EXPECT_FALSE(end.present);
}

TEST(PacketReader, OpenEndedMessageEndsWithTheLastPacket) {
    RawPeer peer(hex("ff 00 05 00 00 00 00 00 01 00 00 00 ff ff 01 00"  // more packets follow
                     "09 00 01 00 01"
                     "ff 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00"  // an empty packet, still more
                     "ff 00 0a 00 00 00 00 00 00 00 00 00 00 00 02 00"  // last packet
                     "09 00 01 00 00"
                     "09 00 01 00 01"),
                 0);
    NetSession s;
    cvn::test::connect_to(s, peer.port());
    ASSERT_EQ(nxNetReceiveResponse(&s.sb), 0);
    std::vector<std::string> flags;
    for (;;) {
        auto f = read_item(s.sb, 9, 1);
        ASSERT_EQ(f.status, 0);
        if (!f.present) break;
        flags.push_back(to_hex(f.bytes));
    }
    EXPECT_EQ(flags, (std::vector<std::string>{"01", "00", "01"}));
}

TEST(PacketReader, ByteSwappedPeerIsReadByTheExpectedType) {
    RawPeer peer(
        hex("00 ff"                                // marker written big-endian
            "00 24"                                // payload length 36
            "00 00 00 00 00 01 00 00 00 04 00 04"  // status, more 1 (not swapped), expected 4, items 4
            "00 06 00 04 12 34 56 78"              // type 6: 0x12345678
            "00 06 00 04 12 34 56 78"              // the same, read with expected type 0
            "00 08 00 08 3f f0 00 00 00 00 00 00"  // type 8: 1.0
            "00 0a 00 04 61 62 63 00"              // string, never swapped
            "00 ff 00 0c 00 00 00 00 00 00 00 00 00 00 00 01"  // last packet
            "00 04 00 08 00 01 00 02 00 03 00 04"),            // type 4: four values
        0);
    NetSession s;
    cvn::test::connect_to(s, peer.port());
    ASSERT_EQ(nxNetReceiveResponse(&s.sb), 0);
    EXPECT_EQ(to_hex(read_item(s.sb, 6, 4).bytes), "78 56 34 12");
    EXPECT_EQ(to_hex(read_item(s.sb, 0, 4).bytes), "12 34 56 78") << "expected type 0: as received";
    const auto one = read_item(s.sb, 8, 8).bytes;
    double d = 0;
    std::memcpy(&d, one.data(), 8);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(to_hex(read_item(s.sb, 10, 4).bytes), "61 62 63 00");
    EXPECT_EQ(to_hex(read_item(s.sb, 4, 8).bytes), "01 00 02 00 03 00 04 00");
    EXPECT_FALSE(read_item(s.sb, 0, 0).present);
}

TEST(PacketReader, ServerReadsTheRequestBlockInEitherByteOrder) {
    struct Case {
        const char* name;
        const char* bytes;
        std::uint16_t code, count;
        std::uint32_t key;
        std::uint16_t packet_size;
    };
    const Case kCases[] = {
        {"little-endian",
         "ff 00 11 00 00 00 00 00 00 00 00 00 02 00 02 00"
         "64 00 08 00 1b 27 44 33 22 11 00 04"  // 10011, key 0x11223344, packet size 1024
         "09 00 01 00 01",
         10011, 2, 0x11223344, 1024},
        {"big-endian",
         "00 ff 00 11 00 00 00 00 00 00 00 00 ff ff 00 02"
         "00 64 00 08 27 1b 11 22 33 44 08 00"  // packet size 2048
         "00 09 00 01 01",
         10011, 0xFFFF, 0x11223344, 2048},
        {"no request block: a continuation",
         "ff 00 05 00 00 00 00 00 00 00 00 00 01 00 01 00"
         "09 00 01 00 01",
         0, 0, 0, 2048},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RawPeer peer(hex(c.bytes), 0);
        NetSession s;
        cvn::test::connect_to(s, peer.port());
        std::uint16_t code = 1, count = 1;
        std::uint32_t key = 1;
        ASSERT_EQ(nxNetReceiveRequest(&s.sb, &code, &count, &key), 0);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(s.sb.session_node->packet_size, c.packet_size);
        EXPECT_EQ(to_hex(read_item(s.sb, 9, 1).bytes), "01") << "the item after the block";
    }
}

TEST(RecordTransport, SinkAndSourceCarryItemsWithTheirLengths) {
    RawPeer peer(hex("ff 00 0f 00 00 00 00 00 00 00 00 00 02 00 02 00"
                     "32 00 07 00 ff 00 33 00 64 00 00"  // record item of 7 bytes
                     "32 00 00 00"),                     // zero-length record item
                 39);                                    // the peer reads the request, then closes
    std::vector<std::uint8_t> seen;
    {
        NetSession s;
        cvn::test::connect_to(s, peer.port());
        cvn::net::TransportItemSink sink(s.sb);
        ASSERT_EQ(nxNetSendRequest(&s.sb, 10001, -1, 0), 0);
        const std::uint8_t rec[3] = {1, 2, 3};
        ASSERT_EQ(sink.send_item(50, rec).code(), 0);
        ASSERT_EQ(sink.send_item(50, {}).code(), 0) << "a zero-length item is sent as one";
        ASSERT_EQ(sink.end_message().code(), 0);

        ASSERT_EQ(nxNetReceiveResponse(&s.sb), 0);
        cvn::net::TransportItemSource source(s.sb);
        std::vector<std::uint8_t> data;
        bool present = false;
        EXPECT_EQ(source.receive_item(4, data, present).code(), CVNNET_UNEXPECTED_ITEM);
        ASSERT_EQ(source.receive_item(50, data, present).code(), 0);
        EXPECT_TRUE(present);
        EXPECT_EQ(to_hex(data), "ff 00 33 00 64 00 00");
        ASSERT_EQ(source.receive_item(50, data, present).code(), 0);
        EXPECT_FALSE(present);
        EXPECT_TRUE(data.empty());
        ASSERT_EQ(source.receive_item(50, data, present).code(), 0);
        EXPECT_FALSE(present);
        ASSERT_EQ(nxNetAsyncDisconnect(&s.sb), 0);
    }
    EXPECT_EQ(to_hex(peer.seen()), to_hex(hex("ff 00 17 00 00 00 00 00 00 00 00 00 ff ff 03 00"
                                              "64 00 08 00 11 27 00 00 00 00 00 08"
                                              "32 00 03 00 01 02 03"
                                              "32 00 00 00")));
}

// A peer that answers in another protocol (a web server at the port the
// settings name) is named as not being a Corvane agent, with the host and
// port that answered; the status stays the transport's.
TEST(PacketReader, APeerOfAnotherProtocolIsNamed) {
    RawPeer peer(std::vector<std::uint8_t>{'H', 'T', 'T', 'P', '/', '1', '.', '0', ' ', '4', '0', '0',  ' ',
                                           'B', 'a', 'd', ' ', 'R', 'e', 'q', 'u', 'e', 's', 't', '\r', '\n'},
                 0);
    NetSession s;
    cvn::test::connect_to(s, peer.port());
    EXPECT_EQ(nxNetReceiveResponse(&s.sb), CVNNET_FIRST);
    EXPECT_EQ(cvn::net::node_socket(*s.sb.session_node), -1);
    ASSERT_EQ(s.capture.numbers(), (std::vector<std::uint32_t>{CVNNET_FIRST}));
    EXPECT_EQ(s.capture.messages()[0].text,
              "The peer at [127.0.0.1:" + std::to_string(peer.port()) +
                  "] is not a Corvane agent: what it sent is not the Corvane protocol");
}

// Malformed answers: each fails with its status, reads nothing outside the
// receive buffer (AddressSanitizer watches), and a broken header closes the
// connection.
TEST(PacketReader, MalformedPacketsFailCleanly) {
    struct Case {
        const char* name;
        const char* bytes;
        std::int32_t want;
        bool closes;
    };
    const Case kCases[] = {
        {"payload length past the buffer",
         "ff 00 f1 07 00 00 00 00 00 00 00 00 01 00 01 00"
         "09 00 01 00 01",
         CVNNET_FIRST, true},
        {"not our marker",
         "fe 00 05 00 00 00 00 00 00 00 00 00 01 00 01 00"
         "09 00 01 00 01",
         CVNNET_FIRST, true},
        {"item data past the payload",
         "ff 00 08 00 00 00 00 00 00 00 00 00 01 00 01 00"
         "0c 00 10 00 01 02 03 04",
         CVNNET_FIRST, false},
        {"item head past the payload",
         "ff 00 02 00 00 00 00 00 00 00 00 00 01 00 01 00"
         "0c 00",
         CVNNET_FIRST, false},
        {"more items counted than the payload holds",
         "ff 00 05 00 00 00 00 00 00 00 00 00 02 00 02 00"
         "09 00 01 00 01",
         CVNNET_FIRST, false},
        {"server message without its NULs",
         "ff 00 0c 00 00 00 00 00 00 00 00 00 00 00 01 00"
         "c8 00 02 00 a0 e8 0f 00 03 00 61 62",
         CVNNET_FIRST, false},
        {"server message with one NUL only",
         "ff 00 0c 00 00 00 00 00 00 00 00 00 00 00 01 00"
         "c8 00 02 00 a0 e8 0f 00 03 00 61 00",
         CVNNET_FIRST, false},
        {"server message cut inside its number",
         "ff 00 06 00 00 00 00 00 00 00 00 00 00 00 01 00"
         "c8 00 00 00 a0 e8",
         CVNNET_FIRST, false},
        {"fragments past the announced total",
         "ff 00 1e 00 00 00 00 00 00 00 00 00 01 00 02 00"
         "0d 00 06 00 0c 00 04 00 00 00"                                 // large block of 4 bytes
         "0d 00 10 00 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f",  // 16 bytes of data
         CVNNET_FIRST, false},
        {"fragments short of the announced total",
         "ff 00 12 00 00 00 00 00 00 00 00 00 01 00 02 00"
         "0d 00 06 00 0c 00 00 10 00 00"  // 4096 bytes announced
         "0d 00 04 00 00 01 02 03",       // the message ends after 4
         CVNNET_FIRST, false},
        {"first fragment of the wrong length",
         "ff 00 08 00 00 00 00 00 00 00 00 00 01 00 01 00"
         "0d 00 04 00 0c 00 00 10",
         CVNNET_FIRST, false},
        {"header cut short", "ff 00 05 00 00 00 00 00 00 00", CVNNET_SOCK_RECEIVE_SHORT, false},
        {"payload cut short",
         "ff 00 09 00 00 00 00 00 00 00 00 00 01 00 01 00"
         "0a 00 05 00 61",
         CVNNET_SOCK_RECEIVE_SHORT, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RawPeer peer(hex(c.bytes), 0);  // the peer closes once its bytes are written
        NetSession s;
        cvn::test::connect_to(s, peer.port());
        std::int32_t status = nxNetReceiveResponse(&s.sb);
        for (int guard = 0; status == 0 && guard < 10; ++guard) {
            void* data = nullptr;
            status = nxNetReceiveData(&s.sb, &data, 0);
            if (data != nullptr) (void)cvn::net::session_free(s.sb, data);
            if (status == 0 && data == nullptr) break;
        }
        EXPECT_EQ(status, c.want);
        if (c.closes) {
            EXPECT_EQ(cvn::net::node_socket(*s.sb.session_node), -1);
        }
        // Nothing is left to read: the message is over either way.
        auto after = read_item(s.sb, 0, 0);
        EXPECT_FALSE(after.present);
    }
}
