// The raw client of the drill-through service's tests: requests built by
// hand, byte by byte (packet headers, the request block and every item), sent
// on 127.0.0.1; each request on its own connection followed by the
// transport's closing request, as the drill-through client does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/drillsvc/service.hpp"
#include "cvn/testserver/grid_answer_reader.hpp"
#include "cvn/testserver/loopback_client.hpp"

namespace cvn::drillsvc::test {

using testserver::Bytes;
using testserver::Item;
using testserver::LoopbackClient;
using testserver::Message;

// Little-endian integers appended by hand (the test server's test helpers).
using testserver::gridtest::put16;
using testserver::gridtest::put32;
inline std::uint32_t get32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
inline void set32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// A text into a fixed field of b at `at` (NUL and zeros behind it).
inline void set_text(Bytes& b, std::size_t at, std::size_t width, std::string_view s) {
    for (std::size_t i = 0; i < width; ++i) b[at + i] = i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0;
}

// An item of a request: type and data as they go on the wire.
struct RawItem {
    std::uint16_t type = 0;
    Bytes data;
};
inline RawItem text(std::string_view s) {
    RawItem i{10, Bytes(s.begin(), s.end())};
    i.data.push_back(0);
    return i;
}
inline RawItem record(Bytes b) {
    return RawItem{50, std::move(b)};
}

// A request as the transport sends it, in packets of at most 2048 bytes:
//   header   off 0 marker 0x00FF, 2 payload length, 4 status 0, 8 more flag,
//            10 reserved, 12 items expected (first packet), 14 items in packet
//   block    u16 type 100, u16 length 8, u16 code, u32 login key, u16 2048
//   items    u16 type, u16 length, data
// `announced` replaces the item count of the header.
inline Bytes request_bytes(std::uint16_t code, std::uint32_t key, const std::vector<RawItem>& items,
                           std::optional<std::uint16_t> announced = std::nullopt) {
    struct Packet {
        Bytes payload;
        std::uint16_t count = 0;
    };
    std::vector<Packet> packets(1);
    put16(packets[0].payload, 100);
    put16(packets[0].payload, 8);
    put16(packets[0].payload, code);
    put32(packets[0].payload, key);
    put16(packets[0].payload, 2048);
    packets[0].count = 1;
    for (const RawItem& it : items) {
        if (packets.back().payload.size() + 4 + it.data.size() > 2048 - 16) packets.emplace_back();
        Bytes& p = packets.back().payload;
        put16(p, it.type);
        put16(p, static_cast<std::uint32_t>(it.data.size()));
        p.insert(p.end(), it.data.begin(), it.data.end());
        ++packets.back().count;
    }
    Bytes out;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        put16(out, 0x00FF);
        put16(out, static_cast<std::uint32_t>(packets[i].payload.size()));
        put32(out, 0);
        put16(out, i + 1 < packets.size() ? 1 : 0);
        put16(out, 0);
        put16(out, i == 0 ? announced.value_or(static_cast<std::uint16_t>(items.size())) : 0);
        put16(out, packets[i].count);
        out.insert(out.end(), packets[i].payload.begin(), packets[i].payload.end());
    }
    return out;
}

// The 28 bytes of the closing request: header, then the request block of
// code 10040 with login key 0.
inline Bytes closing_bytes() {
    return request_bytes(kReqClosing, 0, {});
}

// One packet of a reply, its header read by hand.
struct RawPacket {
    std::uint16_t marker = 0, payload = 0, more = 0, expected = 0, count = 0;
    std::uint32_t status = 0;
    Bytes bytes;  // header and payload
};

// Reads the packets of one reply up to the one without the more flag.
inline std::vector<RawPacket> read_packets(LoopbackClient& c) {
    std::vector<RawPacket> out;
    for (;;) {
        RawPacket p;
        p.bytes = c.read_bytes(16);
        if (p.bytes.size() != 16) {
            ADD_FAILURE() << "reply ended inside a packet header";
            return out;
        }
        auto u16 = [&](std::size_t at) {
            return static_cast<std::uint16_t>(p.bytes[at] | p.bytes[at + 1] << 8);
        };
        p.marker = u16(0);
        p.payload = u16(2);
        p.status = get32(p.bytes, 4);
        p.more = u16(8);
        p.expected = u16(12);
        p.count = u16(14);
        const Bytes body = c.read_bytes(p.payload);
        p.bytes.insert(p.bytes.end(), body.begin(), body.end());
        out.push_back(p);
        if (body.size() != p.payload) {
            ADD_FAILURE() << "reply ended inside a packet";
            return out;
        }
        if (p.more == 0) return out;
    }
}

// The typed items of packets read by hand (the test server's reader).
inline Message parse_packets(const std::vector<RawPacket>& packets) {
    Bytes all;
    for (const RawPacket& p : packets) all.insert(all.end(), p.bytes.begin(), p.bytes.end());
    testserver::MemorySource src(all);
    Message m;
    std::string error;
    EXPECT_EQ(testserver::read_message(src, false, m, error), testserver::ReadStatus::Ok) << error;
    return m;
}

inline std::int32_t int_of(const Item& i) {
    EXPECT_EQ(i.type, 5) << "a count or status item is type 5";
    return static_cast<std::int32_t>(i.u32());
}

// One request on its own connection: the reply's packets and items, after
// which the closing request gets its empty answer and the service ends the
// connection.
struct Exchange {
    std::vector<RawPacket> packets;
    Message reply;

    std::int32_t status() const { return reply.items.empty() ? -1 : int_of(reply.items[0]); }
    // The refusal text (the item after a non-zero status).
    std::string text() const { return reply.items.size() > 1 ? reply.items[1].str() : std::string(); }
    // Items after the status.
    std::vector<Item> rest() const {
        return reply.items.empty() ? std::vector<Item>{}
                                   : std::vector<Item>(reply.items.begin() + 1, reply.items.end());
    }
};

inline Exchange call_raw(std::uint16_t port, const Bytes& request) {
    Exchange x;
    LoopbackClient c(port);
    EXPECT_TRUE(c.connected());
    c.send(request);
    x.packets = read_packets(c);
    x.reply = parse_packets(x.packets);
    c.send(closing_bytes());
    const Bytes closing = c.read_bytes(16);
    // The empty answer: marker, payload 0, status 0, last packet, no items.
    EXPECT_EQ(closing, (Bytes{0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(c.at_eof()) << "the connection ends after the closing request";
    return x;
}

inline Exchange call(std::uint16_t port, std::uint16_t code, std::uint32_t key,
                     const std::vector<RawItem>& items) {
    return call_raw(port, request_bytes(code, key, items));
}

// A data or filter values block: N, C and the texts.
struct Block {
    std::int32_t n = -1;
    std::int32_t c = -1;
    std::vector<std::string> texts;
};
inline Block block_of(const Exchange& x) {
    Block b;
    EXPECT_EQ(x.status(), 0) << x.text();
    const std::vector<Item> r = x.rest();
    if (!r.empty()) b.n = int_of(r[0]);
    if (r.size() > 1) b.c = int_of(r[1]);
    for (std::size_t i = 2; i < r.size(); ++i) {
        EXPECT_EQ(r[i].type, 10);
        b.texts.push_back(r[i].str());
    }
    return b;
}

inline std::uint32_t login(std::uint16_t port, std::string_view user, std::string_view password,
                           std::string_view host = "localhost") {
    const Exchange x = call(
        port, kReqLogin, kNoSession,
        {text("DSN=" + std::string(host) + ";UID=" + std::string(user) + ";PWD=" + std::string(password))});
    if (x.status() != 0 || x.reply.items.size() != 2 || x.reply.items[1].type != 11) {
        ADD_FAILURE() << "login refused: " << x.status() << " " << x.text();
        return 0;
    }
    return x.reply.items[1].u32();
}

// The records of type 50 after the status.
inline std::vector<Bytes> records_of(const Exchange& x) {
    std::vector<Bytes> out;
    EXPECT_EQ(x.status(), 0) << x.text();
    for (const Item& i : x.rest()) {
        EXPECT_EQ(i.type, 50);
        out.push_back(i.data);
    }
    return out;
}

// Offsets of the column descriptor the tests change.
inline constexpr std::size_t kDisplayAt = 184;
inline constexpr std::size_t kSortAt = 188;
inline constexpr std::size_t kDirectionAt = 192;
inline constexpr std::size_t kFilterOnlyAt = 196;
inline constexpr std::size_t kConditionAt = 200;

// A descriptor as received with the client's choices put in.
inline Bytes choose(Bytes d, std::int32_t display, std::int32_t sort = 0, std::int32_t direction = 1,
                    std::string_view condition = {}, std::uint32_t filter_only = 0) {
    set32(d, kDisplayAt, static_cast<std::uint32_t>(display));
    set32(d, kSortAt, static_cast<std::uint32_t>(sort));
    set32(d, kDirectionAt, static_cast<std::uint32_t>(direction));
    set32(d, kFilterOnlyAt, filter_only);
    set_text(d, kConditionAt, 256, condition);
    return d;
}

// The data request head: report id at offset 0, 452 zero bytes.
inline Bytes head(std::uint32_t report_id) {
    Bytes h(456, 0);
    set32(h, 0, report_id);
    return h;
}

}  // namespace cvn::drillsvc::test
