// The bytes the transport writes, against packets written out by hand: the
// 28-byte request, a request with items, an open-ended request, responses,
// the items refused without touching the send buffer, and sending into a
// closed connection.
#include <gtest/gtest.h>

#include <cstring>

#include "socket_driver.hpp"
#include "cvnnet_msg.h"
#include "framing_fixture.hpp"

using cvn::test::hex;
using cvn::test::NetSession;
using cvn::test::RawPeer;
using cvn::test::to_hex;

namespace {

// Runs `body` on a session connected to a raw peer and answers every byte
// the peer received, once the session has closed.
template <class Body>
std::vector<std::uint8_t> sent_by(Body&& body) {
    RawPeer peer;
    {
        NetSession s;
        cvn::test::connect_to(s, peer.port());
        body(s);
        EXPECT_EQ(nxNetAsyncDisconnect(&s.sb), 0);
    }
    return peer.seen();
}

}  // namespace

TEST(PacketWriter, RequestWithoutItemsIsOne28BytePacket) {
    const auto seen =
        sent_by([](NetSession& s) { EXPECT_EQ(nxNetSendRequest(&s.sb, 10001, 0, 0x0A0B0C0D), 0); });
    EXPECT_EQ(to_hex(seen), to_hex(hex("ff 00"        // off 0  marker
                                       "0c 00"        // off 2  payload length 12
                                       "00 00 00 00"  // off 4  status
                                       "00 00"        // off 8  last packet
                                       "00 00"        // off 10 reserved
                                       "00 00"        // off 12 items expected 0
                                       "01 00"        // off 14 items in packet 1
                                       "64 00 08 00"  // off 16 request block: type 100, length 8
                                       "11 27"        // off 20 request code 10001
                                       "0d 0c 0b 0a"  // off 22 login key
                                       "00 08")));    // off 26 packet size 2048
}

TEST(PacketWriter, RequestWithItemsGoesOutWhenTheCountIsReached) {
    const auto seen = sent_by([](NetSession& s) {
        const std::uint16_t count = 0x0102;
        const std::int32_t value = -2;
        ASSERT_EQ(nxNetSendRequest(&s.sb, 10011, 3, 7), 0);
        ASSERT_EQ(nxNetSendData(&s.sb, "ab", 10, 0), 0);  // natural length: with the NUL
        ASSERT_EQ(nxNetSendData(&s.sb, &count, 4, 0), 0);
        ASSERT_EQ(nxNetSendData(&s.sb, &value, 6, 0), 0);  // the third item sends the packet
    });
    EXPECT_EQ(to_hex(seen),
              to_hex(hex("ff 00 21 00 00 00 00 00 00 00 00 00"  // payload 33, last packet
                         "03 00 04 00"                          // off 12 items expected 3, items in packet 4
                         "64 00 08 00 1b 27 07 00 00 00 00 08"  // off 16 request block 10011, key 7
                         "0a 00 03 00 61 62 00"                 // off 28 string "ab" with its NUL
                         "04 00 02 00 02 01"                    // off 35 type 4: 0x0102
                         "06 00 04 00 fe ff ff ff")));          // off 41 type 6: -2
}

TEST(PacketWriter, OpenEndedRequestIsSentOnlyByTheNullItem) {
    const auto seen = sent_by([](NetSession& s) {
        const std::uint8_t flag = 1;
        ASSERT_EQ(nxNetSendRequest(&s.sb, 10100, -1, 0), 0);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(nxNetSendData(&s.sb, &flag, 9, 0), 0);
        EXPECT_EQ(s.sb.session_node->write_cursor - s.sb.session_node->send_buffer, 43)
            << "still in the buffer";
        ASSERT_EQ(nxNetSendData(&s.sb, nullptr, 0, 0), 0);
    });
    EXPECT_EQ(to_hex(seen), to_hex(hex("ff 00 1b 00 00 00 00 00 00 00 00 00"  // payload 27, last packet
                                       "ff ff 04 00"  // off 12 items expected 0xFFFF, 4 in packet
                                       "64 00 08 00 74 27 00 00 00 00 00 08"
                                       "09 00 01 00 01"
                                       "09 00 01 00 01"
                                       "09 00 01 00 01")));
}

TEST(PacketWriter, ResponseCarriesItsStatusAndOpensAContinuation) {
    const auto seen = sent_by([](NetSession& s) {
        ASSERT_EQ(nxNetSendResponse(&s.sb, 0x1234, 0), 0);  // no items: out at once
        ASSERT_EQ(nxNetSendResponse(&s.sb, 0, -1), 0);
        ASSERT_EQ(nxNetSendData(&s.sb, "xy", 12, 2), 0);
        ASSERT_EQ(nxNetSendData(&s.sb, nullptr, 0, 0), 0);
    });
    EXPECT_EQ(to_hex(seen), to_hex(hex("ff 00 00 00 34 12 00 00 00 00 00 00 00 00 00 00"  // status 0x1234
                                       "ff 00 06 00 00 00 00 00 00 00 00 00 ff ff 01 00"
                                       "0c 00 02 00 78 79")));
}

TEST(PacketWriter, RefusedItemsLeaveTheSendBufferAlone) {
    const auto seen = sent_by([](NetSession& s) {
        const std::uint8_t byte = 5;
        EXPECT_EQ(nxNetSendData(&s.sb, &byte, 1, 0), CVNNET_NO_OPEN_MESSAGE) << "no open message";
        ASSERT_EQ(nxNetSendRequest(&s.sb, 10001, 1, 0), 0);
        EXPECT_EQ(nxNetSendData(&s.sb, &byte, 12, 0), CVNNET_BAD_ITEM_TYPE)
            << "a block has no natural length";
        EXPECT_EQ(nxNetSendData(&s.sb, &byte, 77, 0), CVNNET_BAD_ITEM_TYPE) << "unknown type";
        ASSERT_EQ(nxNetSendData(&s.sb, &byte, 2, 0), 0);
        EXPECT_EQ(nxNetSendData(&s.sb, &byte, 2, 0), CVNNET_NO_OPEN_MESSAGE) << "the count was reached";
    });
    EXPECT_EQ(to_hex(seen), to_hex(hex("ff 00 11 00 00 00 00 00 00 00 00 00 01 00 02 00"
                                       "64 00 08 00 11 27 00 00 00 00 00 08"
                                       "02 00 01 00 05")));
}

TEST(PacketWriter, SendingIntoAClosedConnectionIsAnError) {
    RawPeer peer;
    NetSession s;
    cvn::test::connect_to(s, peer.port());
    ASSERT_EQ(nxNetAsyncDisconnect(&s.sb), 0);
    s.capture.clear();
    EXPECT_EQ(nxNetSendRequest(&s.sb, 10001, 0, 0), CVNNET_SOCK_SEND);
    ASSERT_EQ(nxNetSendRequest(&s.sb, 10001, 1, 0), 0) << "nothing is sent before the count is reached";
    const std::uint32_t v = 1;
    EXPECT_EQ(nxNetSendData(&s.sb, &v, 6, 0), CVNNET_SOCK_SEND);
    EXPECT_EQ(s.capture.numbers(), (std::vector<std::uint32_t>{CVNNET_SOCK_SEND, CVNNET_SOCK_SEND}));
    // Nothing to send through: no node at all answers 0 as before.
    NetSession bare;
    ASSERT_EQ(bare.init(), 0);
    EXPECT_EQ(nxNetSendRequest(&bare.sb, 10001, 0, 0), 0);
    EXPECT_EQ(nxNetSendRequest(nullptr, 10001, 0, 0), CVNNET_NULL_SESSION);
}

TEST(PacketWriter, ServerMessagesGoInFrontOfTheResponse) {
    const auto seen = sent_by([](NetSession& s) {
        ASSERT_EQ(nxNetSendMessage(&s.sb, 1051001, 3, "app", CVN_ARG_STRING, nullptr, 0), 0);
        ASSERT_EQ(nxNetSendResponse(&s.sb, 0, 1), 0);
        const std::uint16_t v = 9;
        ASSERT_EQ(nxNetSendData(&s.sb, &v, 4, 0), 0);
        // A level-4 message puts its number in the header and goes out at once.
        EXPECT_EQ(nxNetSendMessage(&s.sb, 1051002, 4, "x", CVN_ARG_STRING, "yz", CVN_ARG_STRING), 1051002);
    });
    EXPECT_EQ(to_hex(seen),
              to_hex(hex("ff 00 15 00 00 00 00 00 00 00 00 00 01 00 02 00"  // payload 21, 2 items
                         "c8 00 05 00"        // off 16 server message, texts 5 bytes
                         "79 09 10 00 03 00"  // off 20 number 1051001, level 3
                         "61 70 70 00 00"     // off 26 "app", ""
                         "04 00 02 00 09 00"  // off 31 the response's item
                         // second message: the level-4 one alone
                         "ff 00 0f 00 7a 09 10 00 00 00 00 00 00 00 01 00"
                         "c8 00 05 00 7a 09 10 00 04 00 78 00 79 7a 00")));
}

TEST(PacketWriter, ServerMessageTextsAreCutTo512Bytes) {
    const std::string long1(600, 'a'), long2(600, 'b');
    const auto seen = sent_by([&](NetSession& s) {
        ASSERT_EQ(
            nxNetSendMessage(&s.sb, 1051001, 2, long1.c_str(), CVN_ARG_STRING, long2.c_str(), CVN_ARG_STRING),
            0);
        ASSERT_EQ(nxNetSendResponse(&s.sb, 0, 0), 0);
    });
    ASSERT_EQ(seen.size(), 16u + 4 + 6 + 512);
    EXPECT_EQ(to_hex(cvn::test::slice(seen, 16, 4)), "c8 00 00 02");  // texts 512 bytes
    EXPECT_EQ(seen[16 + 10 + 510], 0) << "argument 1 cut to 510 characters";
    EXPECT_EQ(seen[16 + 10 + 511], 0) << "argument 2 left with no room";
}
