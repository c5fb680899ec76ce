// Large items: the 2032-byte threshold between an ordinary item and type-13
// fragments, the 19/20 free bytes before a first fragment, fragments read
// back from hand-built packets (known and unknown totals), joined straight
// into the reader's block, sent from the caller's memory, and a large item
// both ways through the test server's own framing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "cvn/net/item_messages.hpp"
#include "cvn/session_node.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnsys_mem.h"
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

namespace {

// One response message holding large type-12 items, cut into packets as
// our writer cuts them: a first fragment and data fragments filling each
// 2032-byte payload.
Bytes large_items_reply(const std::vector<Bytes>& items) {
    struct Packet {
        Bytes payload;
        std::uint16_t items = 0;
    };
    std::vector<Packet> packets(1);
    auto put = [&](std::uint16_t type, const std::uint8_t* data, std::size_t n) {
        if (packets.back().payload.size() + 4 + n > 2032) packets.emplace_back();
        Bytes& p = packets.back().payload;
        for (const std::uint16_t v : {type, static_cast<std::uint16_t>(n)}) {
            p.push_back(static_cast<std::uint8_t>(v));
            p.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        p.insert(p.end(), data, data + n);
        ++packets.back().items;
    };
    for (const Bytes& item : items) {
        if (packets.back().payload.size() + 20 > 2032) packets.emplace_back();
        const auto total = static_cast<std::uint32_t>(item.size());
        const std::uint8_t first[6] = {12,
                                       0,
                                       static_cast<std::uint8_t>(total),
                                       static_cast<std::uint8_t>(total >> 8),
                                       static_cast<std::uint8_t>(total >> 16),
                                       static_cast<std::uint8_t>(total >> 24)};
        put(13, first, sizeof first);
        for (std::size_t at = 0; at < item.size();) {
            std::size_t room = 2032 - packets.back().payload.size();
            if (room <= 4) {
                packets.emplace_back();
                room = 2032;
            }
            const std::size_t n = std::min(item.size() - at, room - 4);
            put(13, item.data() + at, n);
            at += n;
        }
    }
    Bytes out;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const bool last = i + 1 == packets.size();
        const auto payload = static_cast<std::uint16_t>(packets[i].payload.size());
        const std::uint16_t expected = i == 0 ? static_cast<std::uint16_t>(items.size()) : 0;
        const std::uint16_t header[] = {
            0x00FF, payload, 0, 0, static_cast<std::uint16_t>(last ? 0 : 1), 0, expected, packets[i].items};
        for (const std::uint16_t v : header) {
            out.push_back(static_cast<std::uint8_t>(v));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        out.insert(out.end(), packets[i].payload.begin(), packets[i].payload.end());
    }
    return out;
}

// The session allocator's blocks, followed: live blocks by address, and
// whether each freed block came back cleared.
struct BlockWatch {
    static inline std::map<void*, std::uint32_t> live;
    static inline std::map<void*, bool> freed_clear;
    static inline std::vector<std::uint32_t> made;  // sizes of the blocks made, in order
    static std::int32_t alloc(CvnSdStatus* st, std::uint32_t reserved, std::uint32_t size, void** out) {
        const std::int32_t rc = CvnSdMemAlloc(st, reserved, size, out);
        if (rc == 0) {
            live[*out] = size;
            made.push_back(size);
        }
        return rc;
    }
    static std::int32_t realloc(CvnSdStatus* st, std::uint32_t size, void* old, void** out) {
        const std::int32_t rc = CvnSdMemRealloc(st, size, old, out);
        if (rc == 0) {
            live.erase(old);
            live[*out] = size;
            made.push_back(size);
        }
        return rc;
    }
    static std::int32_t free(CvnSdStatus* st, void* block) {
        if (auto it = live.find(block); it != live.end()) {
            const auto* b = static_cast<const std::uint8_t*>(block);
            freed_clear[block] = std::all_of(b, b + it->second, [](std::uint8_t v) { return v == 0; });
            live.erase(it);
        }
        return CvnSdMemFree(st, block);
    }
    static void install(CvnSessionBlock& sb) {
        live.clear();
        freed_clear.clear();
        made.clear();
        sb.alloc_fn.builtin = &alloc;
        sb.realloc_fn.builtin = &realloc;
        sb.free_fn.builtin = &free;
    }
};

}  // namespace

// Large items are joined straight into the reader's block: while one is
// read, no other block holds it, and a block it outgrows goes back to the
// allocator cleared. A known total is taken at once up to 1 MB, or up to
// the largest item the node has received whole; beyond that the block
// grows with the bytes that arrive.
TEST(LargeItem, JoinsIntoTheReadersBlockAndLeavesNothingBehind) {
    constexpr std::uint32_t kMB = 1u << 20;
    const std::vector<Bytes> items = {pattern(3000, 1), pattern(2500, 2), pattern(kMB + 3000, 3),
                                      pattern(kMB + 2000, 4), pattern(5000, 5)};
    RawPeer peer(large_items_reply(items), 0);
    NetSession s;
    BlockWatch::install(s.sb);
    cvn::test::connect_to(s, peer.port());
    ASSERT_EQ(nxNetReceiveResponse(&s.sb), 0);
    struct Step {
        const char* name;
        std::vector<std::uint32_t> made;  // the blocks made while the item is read
    };
    const Step steps[] = {
        {"a small item: one block of its size", {3000}},
        {"the next one: a block of its own", {2500}},
        {"past 1 MB, the first time: 1 MB, then grown to the total", {kMB, kMB + 3000}},
        {"a total the node has received before: at once", {kMB + 2000}},
        {"a small one after it", {5000}},
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(steps[i].name);
        const std::size_t live_before = BlockWatch::live.size();
        BlockWatch::made.clear();
        BlockWatch::freed_clear.clear();
        {
            cvn::net::SessionItemBuffer buffer(s.sb);
            cvn::net::ReceivedItem item;
            ASSERT_EQ(cvn::net::receive_item(s.sb, 12, buffer, item).code(), 0);
            ASSERT_EQ(item.length, items[i].size());
            EXPECT_TRUE(std::equal(items[i].begin(), items[i].end(), buffer.data()));
            EXPECT_EQ(BlockWatch::made, steps[i].made);
            EXPECT_EQ(BlockWatch::live.size(), live_before + 1) << "the reader's block alone";
        }
        EXPECT_EQ(BlockWatch::live.size(), live_before);
        EXPECT_EQ(BlockWatch::freed_clear.size(), steps[i].made.size());
        for (const auto& [block, clear] : BlockWatch::freed_clear) EXPECT_TRUE(clear) << "freed cleared";
    }
}

// A large item's fragments that fill their packets go out from the
// caller's memory, in batches of many packets; the bytes on the wire are
// those of packets cut one by one, and each call has sent all it took
// from the caller before it returns: the caller's bytes are overwritten
// right after each call.
TEST(LargeItem, SentFromTheCallersMemoryAsPacketsCutOneByOne) {
    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;
    };
    const Case kCases[] = {
        {"one item of many batches", {600000}},
        {"a short large item, then one of many batches", {2029, 700001}},
        {"the message goes on after an item of many batches", {600000, 3000, 4057}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> items;
        for (std::size_t i = 0; i < c.sizes.size(); ++i)
            items.push_back(pattern(c.sizes[i], static_cast<std::uint8_t>(i + 1)));
        RawPeer peer;
        {
            NetSession s;
            cvn::test::connect_to(s, peer.port());
            ASSERT_EQ(nxNetSendResponse(&s.sb, 0, static_cast<std::int16_t>(items.size())), 0);
            for (const Bytes& item : items) {
                Bytes held = item;
                ASSERT_EQ(nxNetSendHugeData(&s.sb, held.data(), 12, static_cast<std::uint32_t>(held.size())),
                          0);
                std::fill(held.begin(), held.end(), std::uint8_t{0xEE});
            }
            EXPECT_EQ(nxNetAsyncDisconnect(&s.sb), 0);
        }
        const Bytes seen = peer.seen();
        const Bytes want = large_items_reply(items);
        ASSERT_EQ(seen.size(), want.size());
        EXPECT_TRUE(seen == want);
    }
}
