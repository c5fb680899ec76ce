// Packets and messages against hand-built bytes: the writer's packets and
// fragments, the reader's items, and every way a client packet can be
// malformed.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "cvn/test/support.hpp"
#include "cvn/testserver/framing.hpp"
#include "cvn/testserver/record_item.hpp"

namespace cvn::testserver {
namespace {

using cvn::test::hex;
using cvn::test::to_hex;

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A packet header in little-endian order, written out field by field.
Bytes header(std::uint16_t payload, std::uint32_t status, std::uint16_t more, std::uint16_t expected,
             std::uint16_t in_packet) {
    Bytes h = {0xFF, 0x00};
    auto put16 = [&](std::uint16_t v) {
        h.push_back(static_cast<std::uint8_t>(v));
        h.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    put16(payload);
    put16(static_cast<std::uint16_t>(status));
    put16(static_cast<std::uint16_t>(status >> 16));
    put16(more);
    put16(0);
    put16(expected);
    put16(in_packet);
    return h;
}

Bytes item_header(std::uint16_t type, std::uint16_t len) {
    return {static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(type >> 8),
            static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8)};
}

Bytes filled(std::size_t n, std::uint8_t seed = 0) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

// A login request for user "admin", password "secret", API 5.0.2.
const char* const kLoginRequest =
    "ff 00 36 00 00 00 00 00"           // off 0  marker, payload 54, status 0
    "00 00 00 00 05 00 06 00"           // off 8  last packet, reserved, 5 items expected, 6 in packet
    "64 00 08 00 14 27"                 // off 16 request block: type 100, length 8, code 10004
    "00 00 00 00 00 08"                 // off 22 login key 0, packet size 2048
    "09 00 01 00 00"                    // off 28 login flag byte 0
    "0a 00 06 00 61 64 6d 69 6e 00"     // off 33 "admin"
    "0a 00 07 00 73 65 63 72 65 74 00"  // off 43 "secret"
    "06 00 04 00 00 02 05 00"           // off 54 library version 0x50200
    "06 00 04 00 00 02 05 00";          // off 62 caller's API version 0x50200

TEST(MessageReader, ReadsAHandBuiltLoginRequest) {
    MemorySource src(hex(kLoginRequest));
    Message m;
    std::string error;
    ASSERT_EQ(read_message(src, true, m, error), ReadStatus::Ok) << error;
    EXPECT_TRUE(m.has_request_block);
    EXPECT_EQ(m.request_code, 10004);
    EXPECT_EQ(m.login_key, 0u);
    EXPECT_EQ(m.packet_size, 2048);
    EXPECT_EQ(m.items_expected, 5);
    ASSERT_EQ(m.items.size(), 5u);
    EXPECT_EQ(m.items[0].type, kFlag9);
    EXPECT_EQ(m.items[1].str(), "admin");
    EXPECT_EQ(m.items[2].str(), "secret");
    EXPECT_EQ(m.items[3].type, kLong6);
    EXPECT_EQ(m.items[4].u32(), 0x50200u);
    EXPECT_EQ(src.remaining(), 0u);
}

TEST(MessageWriter, WritesTheLoginRequestByteForByte) {
    MessageWriter w;
    w.open_request(10004, 5, 0);
    w.add(make_u8(kFlag9, 0));
    w.add(make_string("admin"));
    w.add(make_string("secret"));
    w.add(make_u32(kLong6, 0x50200));
    w.add(make_u32(kLong6, 0x50200));
    w.end();
    EXPECT_EQ(to_hex(w.stream()), to_hex(hex(kLoginRequest)));
}

TEST(MessageWriter, EmptyResponseIsABareHeader) {
    MessageWriter w;
    w.open_response(0, 0);
    w.end();
    EXPECT_EQ(to_hex(w.stream()), to_hex(header(0, 0, 0, 0, 0)));
}

TEST(MessageWriter, ErrorMessagePutsItsNumberInTheHeaderAndEndsTheMessage) {
    MessageWriter w;
    w.add(make_server_message(1051005, 4, "admin", ""));
    w.end();  // nothing more: the error's packet was the last
    const Bytes want =
        hex("ff 00 11 00 7d 09 10 00"  // marker, payload 17, status 1051005
            "00 00 00 00 00 00 01 00"  // last, reserved, 0 expected, 1 item
            "c8 00 07 00"              // type 200, length = texts only (6 + 1)
            "7d 09 10 00 04 00"        // number, level 4
            "61 64 6d 69 6e 00 00");   // "admin", ""
    EXPECT_EQ(to_hex(w.stream()), to_hex(want));
}

TEST(MessageWriter, ServerMessageArgumentsAreCutTo512Bytes) {
    const std::string long1(600, 'a');
    const std::string long2(600, 'b');
    const Item m = make_server_message(7, 2, long1, long2);
    // number, level, 510 + NUL, then only the NUL of the second: 512 text bytes
    EXPECT_EQ(m.data.size(), 6u + 511 + 1);
}

// Packet layout of a response whose first item leaves `free` bytes in the
// first packet, followed by a large item of `total` bytes.
struct LargeCase {
    const char* name;
    std::size_t first_len;  // binary item before the large one (0: none)
    std::size_t total;      // large item data length
    std::vector<std::size_t> packet_payloads;
    std::vector<std::uint16_t> packet_items;
};

TEST(MessageWriter, CutsLargeItemsIntoFragmentsAtTheRightBoundaries) {
    const LargeCase kCases[] = {
        // 2028 + 4 = 2032 fills an empty packet: still an ordinary item.
        {"exactly fits", 0, 2028, {2032}, {1}},
        // One byte more: first fragment (10) + 2018 + 4, then the last 11 bytes.
        {"one byte more", 0, 2029, {2032, 15}, {2, 1}},
        // 19 free bytes: the packet goes out before the first fragment.
        {"19 free", 2009, 3000, {2013, 2032, 986}, {1, 2, 1}},
        // 20 free bytes: first fragment (10) and a 6-byte fragment go in.
        {"20 free", 2008, 3000, {2032, 2032, 970}, {3, 1, 1}},
    };
    for (const LargeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        MessageWriter w;
        w.open_response(0, c.first_len ? 2 : 1);
        if (c.first_len) w.add(make_item(kBinary12, filled(c.first_len)));
        w.add(make_item(kBinary12, filled(c.total, 3)));
        w.end();
        ASSERT_EQ(w.packets().size(), c.packet_payloads.size());
        for (std::size_t i = 0; i < w.packets().size(); ++i) {
            PacketHeader h;
            ASSERT_TRUE(parse_header(w.packets()[i], h));
            EXPECT_EQ(h.payload_length, c.packet_payloads[i]) << "packet " << i;
            EXPECT_EQ(h.items_in_packet, c.packet_items[i]) << "packet " << i;
            EXPECT_EQ(h.more, i + 1 < w.packets().size() ? 1 : 0) << "packet " << i;
            EXPECT_EQ(h.items_expected, i == 0 ? (c.first_len ? 2 : 1) : 0) << "packet " << i;
            EXPECT_EQ(w.packets()[i].size(), kHeaderBytes + h.payload_length);
        }
        MemorySource src(w.stream());
        Message m;
        std::string error;
        ASSERT_EQ(read_message(src, false, m, error), ReadStatus::Ok) << error;
        ASSERT_EQ(m.items.size(), c.first_len ? 2u : 1u);
        EXPECT_EQ(m.items.back().data, filled(c.total, 3));
        EXPECT_EQ(m.items.back().large, c.total + 4 > 2032);
    }
}

TEST(MessageWriter, FirstFragmentBytesAreAsDrawn) {
    MessageWriter w;
    w.open_response(0, 1);
    w.add(make_item(kBinary12, filled(2029)));
    w.end();
    const Bytes& p0 = w.packets()[0];
    // off 16: fragment type 13, length 6, inner type 12, total 2029
    EXPECT_EQ(to_hex(Bytes(p0.begin() + 16, p0.begin() + 26)), to_hex(hex("0d 00 06 00 0c 00 ed 07 00 00")));
    // off 26: data fragment of 2032 - 10 - 4 = 2018 bytes
    EXPECT_EQ(to_hex(Bytes(p0.begin() + 26, p0.begin() + 30)), to_hex(hex("0d 00 e2 07")));
    const Bytes& p1 = w.packets()[1];
    const Bytes data = filled(2029);
    EXPECT_EQ(to_hex(p1), to_hex(concat({header(15, 0, 0, 0, 1), item_header(13, 11),
                                         Bytes(data.begin() + 2018, data.end())})));
}

// Hand-built: request 30001, open-ended; a 3000-byte binary block split as
// the transport does, then a string after it, ended in the last packet.
Bytes open_ended_large_request(const Bytes& data) {
    const std::size_t first_chunk = 2032 - 12 - 10 - 4;  // 2006
    const Bytes p0 = concat({header(2032, 0, 1, 0xFFFF, 3),
                             hex("64 00 08 00 31 75 07 00 00 00 00 08"),  // code 30001, key 7
                             hex("0d 00 06 00 0c 00 b8 0b 00 00"),        // inner 12, total 3000
                             item_header(13, first_chunk), Bytes(data.begin(), data.begin() + first_chunk)});
    const std::size_t rest = 3000 - first_chunk;  // 994
    const Bytes p1 =
        concat({header(static_cast<std::uint16_t>(rest + 4 + 7), 0, 0, 0, 2), item_header(13, rest),
                Bytes(data.begin() + first_chunk, data.end()), hex("0a 00 03 00 6f 6b 00")});
    return concat({p0, p1});
}

TEST(MessageReader, ReadsAnOpenEndedRequestWithALargeItemAcrossPackets) {
    const Bytes data = filled(3000, 1);
    MemorySource src(open_ended_large_request(data));
    Message m;
    std::string error;
    ASSERT_EQ(read_message(src, true, m, error), ReadStatus::Ok) << error;
    EXPECT_EQ(m.request_code, 30001);
    EXPECT_EQ(m.login_key, 7u);
    EXPECT_EQ(m.items_expected, kOpenEnded);
    EXPECT_EQ(m.packets, 2u);
    ASSERT_EQ(m.items.size(), 2u);
    EXPECT_EQ(m.items[0].type, kBinary12);
    EXPECT_TRUE(m.items[0].large);
    EXPECT_EQ(m.items[0].data, data);
    EXPECT_EQ(m.items[1].str(), "ok");
}

TEST(MessageReader, FillsTheLargeItemIntoTheKeptRoomWithoutItsOldBytes) {
    // A connection's kept memory, larger than the item and full of an
    // earlier item's bytes: the item takes it, and holds its own bytes only.
    const Bytes data = filled(3000, 1);
    Bytes room(5000, 0xAA);
    const std::uint8_t* const kept = room.data();
    MemorySource src(open_ended_large_request(data));
    Message m;
    std::string error;
    ASSERT_EQ(read_message(src, true, m, error, {}, &room), ReadStatus::Ok) << error;
    ASSERT_EQ(m.items.size(), 2u);
    EXPECT_EQ(m.items[0].data, data);
    EXPECT_EQ(m.items[0].data.data(), kept);
    EXPECT_EQ(m.items[1].str(), "ok");
    EXPECT_EQ(room.capacity(), 0u);
}

TEST(MessageReader, ReadsServerMessagesByTheirNulsNotTheirLength) {
    const Bytes bytes = concat({header(20, 0, 0, 1, 2),
                                hex("c8 00 03 00 2a 00 00 00 03 00 61 00 62 00"),  // 42, level 3, "a", "b"
                                hex("04 00 02 00 09 00")});                        // u16 9
    MemorySource src(bytes);
    Message m;
    std::string error;
    ASSERT_EQ(read_message(src, false, m, error), ReadStatus::Ok) << error;
    ASSERT_EQ(m.items.size(), 2u);
    EXPECT_EQ(m.items[0].type, kServerMessage200);
    EXPECT_EQ(m.items[0].u32(), 42u);
    EXPECT_EQ(m.items[1].u16(), 9);
}

TEST(MessageReader, ReadsABigEndianClientAndKeepsItemsLittleEndian) {
    const Bytes bytes =
        hex("00 ff 00 1c 00 00 00 00 00 00 00 00 00 02 00 03"  // header, big-endian: payload 28, 2 expected,
                                                               // 3 items
            "00 64 00 08 27 38 00 00 00 05 08 00"              // request block: 10040, key 5, 2048
            "00 06 00 04 00 05 02 00"                          // type 6: 0x50200
            "00 04 00 04 00 01 00 02");                        // type 4: two u16, 1 and 2
    MemorySource src(bytes);
    Message m;
    std::string error;
    ASSERT_EQ(read_message(src, true, m, error), ReadStatus::Ok) << error;
    EXPECT_TRUE(m.swapped);
    EXPECT_EQ(m.request_code, 10040);
    EXPECT_EQ(m.login_key, 5u);
    EXPECT_EQ(m.packet_size, 2048);
    ASSERT_EQ(m.items.size(), 2u);
    EXPECT_EQ(m.items[0].u32(), 0x50200u);
    EXPECT_EQ(m.items[1].u16(0), 1);
    EXPECT_EQ(m.items[1].u16(1), 2);
}

TEST(MessageWriter, BigEndianRepliesSwapHeadersItemsAndRecordFields) {
    MessageWriter w(2048, true);
    w.open_response(0, 2);
    w.add(make_u32(kLoginKey11, 0x01020304));
    w.add(make_app_db_pair("A", "B"));
    w.end();
    const Bytes want =
        hex("00 ff 00 1e 00 00 00 00 00 00 00 00 00 02 00 02"  // header: payload 30, 2 expected, 2 items
            "00 0b 00 04 01 02 03 04"                          // login key
            "00 32 00 12 00 ff 00 3f 00 76"                    // record item, 18 bytes: marker, kind 63, 118
            "00 0a 00 02 41 00 00 0a 00 02 42 00");            // "A", "B"
    EXPECT_EQ(to_hex(w.stream()), to_hex(want));
    // And our reader turns it back.
    MemorySource src(w.stream());
    Message m;
    std::string error;
    ASSERT_EQ(read_message(src, false, m, error), ReadStatus::Ok) << error;
    EXPECT_EQ(m.items[0].u32(), 0x01020304u);
    EXPECT_EQ(to_hex(m.items[1].data), to_hex(make_app_db_pair("A", "B").data));
}

TEST(MessageReader, EveryTruncationOfARequestIsABrokenFrame) {
    const Bytes full = hex(kLoginRequest);
    for (std::size_t n = 1; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        MemorySource src(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)));
        Message m;
        std::string error;
        EXPECT_EQ(read_message(src, true, m, error), ReadStatus::BrokenFrame);
    }
    MemorySource empty(Bytes{});
    Message m;
    std::string error;
    EXPECT_EQ(read_message(empty, true, m, error), ReadStatus::Closed);
}

TEST(MessageReader, RefusesMalformedPackets) {
    struct Case {
        const char* name;
        const char* bytes;
        ReadStatus want;
    };
    const Case kCases[] = {
        {"bad marker", "fe 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", ReadStatus::BrokenFrame},
        {"no request block", "ff 00 05 00 00 00 00 00 00 00 00 00 01 00 01 00  09 00 01 00 00",
         ReadStatus::BadBody},
        {"empty first packet", "ff 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", ReadStatus::BadBody},
        {"request block of 12 bytes",
         "ff 00 10 00 00 00 00 00 00 00 00 00 00 00 01 00  64 00 0c 00 14 27 00 00 00 00 00 08 00 00 00 00",
         ReadStatus::BadBody},
        {"tiny packet size",
         "ff 00 0c 00 00 00 00 00 00 00 00 00 00 00 01 00  64 00 08 00 14 27 00 00 00 00 10 00",
         ReadStatus::BadBody},
        {"item length past the payload",
         "ff 00 11 00 00 00 00 00 00 00 00 00 01 00 02 00  64 00 08 00 14 27 00 00 00 00 00 08  0a 00 09 00 "
         "61",
         ReadStatus::BadBody},
        {"more items claimed than present",
         "ff 00 0c 00 00 00 00 00 00 00 00 00 01 00 02 00  64 00 08 00 14 27 00 00 00 00 00 08",
         ReadStatus::BadBody},
        {"bytes after the last item",
         "ff 00 0e 00 00 00 00 00 00 00 00 00 00 00 01 00  64 00 08 00 14 27 00 00 00 00 00 08 00 00",
         ReadStatus::BadBody},
        {"count differs from the header",
         "ff 00 11 00 00 00 00 00 00 00 00 00 02 00 02 00  64 00 08 00 14 27 00 00 00 00 00 08  09 00 01 00 "
         "00",
         ReadStatus::BadBody},
        {"second request block",
         "ff 00 18 00 00 00 00 00 00 00 00 00 01 00 02 00  64 00 08 00 14 27 00 00 00 00 00 08"
         "  64 00 08 00 14 27 00 00 00 00 00 08",
         ReadStatus::BadBody},
        {"first fragment not 6 bytes",
         "ff 00 15 00 00 00 00 00 00 00 00 00 01 00 02 00  64 00 08 00 14 27 00 00 00 00 00 08"
         "  0d 00 05 00 0c 00 10 00 00",
         ReadStatus::BadBody},
        {"large item of total 0",
         "ff 00 16 00 00 00 00 00 00 00 00 00 01 00 02 00  64 00 08 00 14 27 00 00 00 00 00 08"
         "  0d 00 06 00 0c 00 00 00 00 00",
         ReadStatus::BadBody},
        {"message ends inside a large item",
         "ff 00 1a 00 00 00 00 00 00 00 00 00 01 00 03 00  64 00 08 00 14 27 00 00 00 00 00 08"
         "  0d 00 06 00 0c 00 10 00 00 00  0d 00 00 00",
         ReadStatus::BadBody},
        {"fragments past the total",
         "ff 00 1c 00 00 00 00 00 00 00 00 00 01 00 03 00  64 00 08 00 14 27 00 00 00 00 00 08"
         "  0d 00 06 00 0c 00 01 00 00 00  0d 00 02 00 aa bb",
         ReadStatus::BadBody},
        {"server message without its NULs",
         "ff 00 14 00 00 00 00 00 00 00 00 00 00 00 02 00  64 00 08 00 14 27 00 00 00 00 00 08"
         "  c8 00 00 00 01 00 00 00",
         ReadStatus::BadBody},
        {"payload past the packet size", "ff 00 ff ff 00 00 00 00 00 00 00 00 00 00 00 00",
         ReadStatus::BrokenFrame},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        MemorySource src(hex(c.bytes));
        Message m;
        std::string error;
        EXPECT_EQ(read_message(src, true, m, error), c.want);
        EXPECT_FALSE(error.empty());
    }
}

TEST(MessageReader, BadBodyIsReadToItsLastPacketSoTheStreamStaysInStep) {
    // A bad first packet with the more flag set, a second packet, then a
    // sound request: the reader consumes both packets of the bad message.
    const Bytes bad = concat({header(5, 0, 1, 1, 1), hex("09 00 01 00 00"), header(0, 0, 0, 0, 0)});
    MemorySource src(concat({bad, hex(kLoginRequest)}));
    Message m;
    std::string error;
    EXPECT_EQ(read_message(src, true, m, error), ReadStatus::BadBody);
    EXPECT_EQ(read_message(src, true, m, error), ReadStatus::Ok) << error;
    EXPECT_EQ(m.request_code, 10004);
}

// A source that brings its bytes in pieces of a fixed size into one buffer,
// as a connection's recv does, and lends a payload in place only when the
// piece at hand holds all of it. Bringing the next piece scribbles over the
// last one, so a view kept past the call after it reads garbage.
class PieceSource final : public ByteSource {
public:
    PieceSource(Bytes bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
    std::size_t read_full(std::uint8_t* dst, std::size_t n) override {
        std::size_t got = 0;
        while (got < n) {
            if (next_ == buffer_.size() && !bring()) break;
            const std::size_t k = std::min(n - got, buffer_.size() - next_);
            std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(next_), k, dst + got);
            next_ += k;
            got += k;
        }
        return got;
    }
    std::span<const std::uint8_t> read_in_place(std::size_t n) override {
        if (n == 0 || (next_ == buffer_.size() && !bring()) || buffer_.size() - next_ < n) return {};
        const std::span<const std::uint8_t> view(buffer_.data() + next_, n);
        next_ += n;
        ++lent_;
        return view;
    }
    std::size_t lent() const { return lent_; }

private:
    bool bring() {
        if (brought_ == bytes_.size()) return false;
        std::fill(buffer_.begin(), buffer_.end(), std::uint8_t{0xEE});
        const std::size_t n = std::min(piece_, bytes_.size() - brought_);
        buffer_.reserve(piece_);
        buffer_.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(brought_),
                       bytes_.begin() + static_cast<std::ptrdiff_t>(brought_ + n));
        brought_ += n;
        next_ = 0;
        return true;
    }

    Bytes bytes_;
    std::size_t piece_;
    Bytes buffer_;
    std::size_t brought_ = 0;
    std::size_t next_ = 0;
    std::size_t lent_ = 0;
};

void expect_same_message(const Message& got, const Message& want) {
    EXPECT_EQ(got.has_request_block, want.has_request_block);
    EXPECT_EQ(got.request_code, want.request_code);
    EXPECT_EQ(got.login_key, want.login_key);
    EXPECT_EQ(got.packet_size, want.packet_size);
    EXPECT_EQ(got.items_expected, want.items_expected);
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.swapped, want.swapped);
    EXPECT_EQ(got.packets, want.packets);
    ASSERT_EQ(got.items.size(), want.items.size());
    for (std::size_t i = 0; i < got.items.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        EXPECT_EQ(got.items[i].type, want.items[i].type);
        EXPECT_EQ(got.items[i].large, want.items[i].large);
        EXPECT_EQ(to_hex(got.items[i].data), to_hex(want.items[i].data));
    }
}

TEST(MessageReader, ReadsTheSameMessagesHoweverTheStreamIsCut) {
    // Requests one after the other on a connection: a login, a large item
    // across two packets, a big-endian request, a malformed message and a
    // request of many packets with a 5000-byte item.
    MessageWriter w;
    w.open_request(10105, 1, 9);
    w.add(make_item(kBinary12, filled(5000, 5)));
    w.end();
    const Bytes stream =
        concat({hex(kLoginRequest), open_ended_large_request(filled(3000, 1)),
                hex("00 ff 00 14 00 00 00 00 00 00 00 00 00 01 00 02"
                    "00 64 00 08 27 38 00 00 00 05 08 00"
                    "00 06 00 04 00 05 02 00"),
                header(5, 0, 1, 1, 1), hex("09 00 01 00 00"), header(0, 0, 0, 0, 0), w.stream()});
    const ReadStatus kWant[] = {ReadStatus::Ok, ReadStatus::Ok, ReadStatus::Ok, ReadStatus::BadBody,
                                ReadStatus::Ok};
    std::vector<Message> want;
    MemorySource whole(stream);
    for (ReadStatus st : kWant) {
        Message m;
        std::string error;
        ASSERT_EQ(read_message(whole, true, m, error), st) << error;
        want.push_back(std::move(m));
    }
    ASSERT_EQ(whole.remaining(), 0u);

    for (std::size_t piece :
         {std::size_t{1}, std::size_t{7}, std::size_t{16}, std::size_t{100}, std::size_t{2047},
          std::size_t{2048}, std::size_t{2049}, std::size_t{4096}, stream.size()}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        PieceSource src(stream, piece);
        for (std::size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE("message " + std::to_string(i));
            Message m;
            std::string error;
            ASSERT_EQ(read_message(src, true, m, error), kWant[i]) << error;
            expect_same_message(m, want[i]);
        }
        Message m;
        std::string error;
        EXPECT_EQ(read_message(src, true, m, error), ReadStatus::Closed);
        // Pieces big enough to hold whole packets lend them in place.
        if (piece >= 2048) {
            EXPECT_GT(src.lent(), 0u);
        }
    }
}

TEST(MessageReader, CapsTheBytesOfOneMessage) {
    MessageWriter w;
    w.open_request(1, kOpenEnded, 0);
    w.add(make_item(kBinary12, filled(5000)));
    w.end();
    MemorySource src(w.stream());
    Message m;
    std::string error;
    ReadLimits limits;
    limits.max_message_bytes = 4096;
    EXPECT_EQ(read_message(src, true, m, error, limits), ReadStatus::TooLarge);
}

}  // namespace
}  // namespace cvn::testserver
