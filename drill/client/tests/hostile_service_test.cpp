// Drill-through services that misbehave on purpose, scripted byte by byte
// on loopback: replies with more cells, filter values or report entries
// than the client holds for one reply are refused before the client takes
// memory for them, each with its own number and the message database's
// text naming the limit passed, and a connection reset
// in the middle of a block is reported as the reset, not as the failure of
// the closing request that follows it.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cvnnet_status.h"
#include "cvn/dtapi/drill_sample.hpp"
#include "cvn/test/loopback_listener.hpp"
#include "service_session.hpp"
#include "transport.hpp"

namespace cvn::dtapi::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Item {
    std::uint16_t type;
    Bytes data;
};

Item number(std::int32_t v, std::uint16_t type = 5) {
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return {type, b};
}

Item text(const std::string& t) {
    Bytes b(t.begin(), t.end());
    b.push_back(0);
    return {10, b};
}

void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// The items as a response: packets of at most 2048 bytes (a 16-byte header,
// then items of type, length and data), each but the last flagged "more";
// an item too large for a packet goes as type-13 fragments, the first
// naming its type and total. `last` false flags the last packet "more" as
// well: the reply goes on.
Bytes response(const std::vector<Item>& items, bool last = true) {
    constexpr std::size_t kPacket = 2048;
    std::vector<Bytes> packets;
    Bytes packet(16, 0);
    std::uint16_t in_packet = 0;
    const auto close_packet = [&] {
        put16(packet, 0, 0x00FF);
        put16(packet, 2, static_cast<std::uint16_t>(packet.size() - 16));
        put16(packet, 14, in_packet);
        packets.push_back(packet);
        packet.assign(16, 0);
        in_packet = 0;
    };
    const auto add = [&](std::uint16_t type, const std::uint8_t* data, std::size_t n) {
        const std::size_t at = packet.size();
        packet.resize(at + 4);
        put16(packet, at, type);
        put16(packet, at + 2, static_cast<std::uint16_t>(n));
        packet.insert(packet.end(), data, data + n);
        ++in_packet;
    };
    for (const Item& it : items) {
        const std::size_t n = it.data.size();
        if (n + 4 <= kPacket - 16) {
            if (packet.size() + 4 + n > kPacket) close_packet();
            add(it.type, it.data.data(), n);
            continue;
        }
        if (kPacket - packet.size() < 20) close_packet();
        Bytes head(6);
        put16(head, 0, it.type);
        const auto total = static_cast<std::uint32_t>(n);
        std::memcpy(head.data() + 2, &total, 4);
        add(13, head.data(), head.size());
        std::size_t off = 0;
        while (n - off + 4 > kPacket - packet.size()) {
            const std::size_t take = kPacket - packet.size() - 4;
            add(13, it.data.data() + off, take);
            off += take;
            close_packet();
        }
        add(13, it.data.data() + off, n - off);
    }
    close_packet();
    put16(packets.front(), 12, static_cast<std::uint16_t>(std::min<std::size_t>(items.size(), 0xFFFE)));
    Bytes out;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        if (i + 1 < packets.size() || !last) put16(packets[i], 8, 1);
        out.insert(out.end(), packets[i].begin(), packets[i].end());
    }
    return out;
}

// Reads one message of the client (a request, or the closing request):
// packets until one is not flagged "more". False when the client closed.
bool read_message(int fd) {
    for (;;) {
        const Bytes head = cvn::test::read_exact(fd, 16);
        if (head.size() < 16) return false;
        const std::size_t payload = head[2] | (head[3] << 8);
        if (cvn::test::read_exact(fd, payload).size() < payload) return false;
        if ((head[8] | head[9]) == 0) return true;
    }
}

// The reply to a login: status 0 and a session id.
Bytes login_reply() {
    return response({number(0), number(7, 11)});
}

// A peer that serves one connection after another: for the k-th, it reads
// the request and runs script[k] on the socket; when that answers true, it
// then answers the closing request with an empty response.
class HostilePeer {
public:
    using Step = std::function<bool(int fd)>;
    explicit HostilePeer(std::vector<Step> script)
        : script_(std::move(script)), listener_([this](int fd) { serve(fd); }) {}
    std::uint16_t port() const { return listener_.port(); }

    static Step send(Bytes bytes) {
        return [bytes](int fd) {
            (void)cvn::test::write_all(fd, bytes);
            return true;
        };
    }

private:
    void serve(int fd) {
        const std::size_t k = served_++;
        if (k >= script_.size() || !read_message(fd)) return;
        if (script_[k](fd) && read_message(fd)) (void)cvn::test::write_all(fd, response({}));
    }

    std::vector<Step> script_;
    std::size_t served_ = 0;
    cvn::test::LoopbackListener listener_;  // last: its thread uses the members above
};

// A service session logged in to the peer (its first connection).
class HostileWorld {
public:
    explicit HostileWorld(std::vector<HostilePeer::Step> after_login)
        : peer(with_login(std::move(after_login))) {
        transport = std::make_unique<Transport>(session.user_context());
        EXPECT_TRUE(transport->start(CVN_MDB_FILE, kDefaultServiceName, peer.port()).ok());
        session.set_block(transport->block());
        EXPECT_TRUE(session.login(kHost, peer.port(), kUser, kPassword).ok()) << session.failure().text;
    }

    // The session goes before its transport: it logs out no more.
    ~HostileWorld() { session.set_block(nullptr); }
    HostileWorld(const HostileWorld&) = delete;
    HostileWorld& operator=(const HostileWorld&) = delete;

    static std::vector<HostilePeer::Step> with_login(std::vector<HostilePeer::Step> steps) {
        steps.insert(steps.begin(), HostilePeer::send(login_reply()));
        return steps;
    }

    HostilePeer peer;
    ServiceSession session;
    std::unique_ptr<Transport> transport;
};

std::vector<DescriptorBytes> one_column() {
    return {with_choices(DescriptorBytes{}, {1, 0, 1, false, ""})};
}

// N and C as the service claims them, then `texts` one-character texts.
Bytes counted_texts(std::int32_t n, std::int32_t c, std::size_t texts) {
    std::vector<Item> items = {number(0), number(n), number(c)};
    for (std::size_t i = 0; i < texts; ++i) items.push_back(text("x"));
    return response(items);
}

TEST(HostileService, RepliesBeyondTheCapsAreRefusedWithTheLimitPassed) {
    struct Case {
        const char* name;
        Bytes reply;
        std::function<Status(ServiceSession&)> request;
        std::int32_t number;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"a data block of more cells than a block holds", counted_texts(0x7FFFFFFF, 1, kMaxBlockCells + 1),
         [](ServiceSession& s) {
             std::int32_t row = 0;
             DataBlock block;
             const Status st = s.report_data(101, one_column(), true, row, block);
             EXPECT_TRUE(block.cells.empty());
             EXPECT_EQ(row, 0);
             return st;
         },
         CVNDT_REPLY_CELLS, "Drill-through reply refused: a data block of more than 131072 cells"},
        {"more filter values than a reply holds", counted_texts(0x7FFFFFFF, 1, kMaxFilterValues + 1),
         [](ServiceSession& s) {
             std::vector<std::string> values;
             const DescriptorBytes d{};
             const Status st = s.filter_values(&d, values);
             EXPECT_TRUE(values.empty());
             return st;
         },
         CVNDT_REPLY_VALUES, "Drill-through reply refused: more than 65536 values of one column"},
        {"filter values of more bytes than a reply holds",
         [] {
             std::vector<Item> items = {number(0), number(0x7FFFFFFF), number(1)};
             const std::string big(kTextItemMax - 1, 'v');
             for (std::size_t i = 0; i <= kMaxFilterBytes / big.size(); ++i) items.push_back(text(big));
             return response(items);
         }(),
         [](ServiceSession& s) {
             std::vector<std::string> values;
             const DescriptorBytes d{};
             return s.filter_values(&d, values);
         },
         CVNDT_REPLY_VALUE_BYTES,
         "Drill-through reply refused: more than 16777216 bytes of values of one column"},
        {"more report entries than a list holds",
         [] {
             std::vector<Item> items = {number(0)};
             for (std::size_t i = 0; i <= kMaxReportEntries; ++i) items.push_back({50, Bytes(100, 0)});
             return response(items);
         }(),
         [](ServiceSession& s) {
             std::vector<WireEntry> out;
             const Status st = s.list_reports("c", std::vector<std::string>{"m"}, nullptr, out);
             EXPECT_TRUE(out.empty());
             return st;
         },
         CVNDT_REPLY_ENTRIES, "Drill-through reply refused: more than 4096 report entries"},
        {"more columns than a report holds",
         [] {
             std::vector<Item> items = {number(0)};
             for (std::size_t i = 0; i <= kMaxDescriptors; ++i) items.push_back({50, Bytes(456, 0)});
             return response(items);
         }(),
         [](ServiceSession& s) {
             std::vector<DescriptorBytes> out;
             const Status st = s.report_columns(WireEntry{}, out);
             EXPECT_TRUE(out.empty());
             return st;
         },
         CVNDT_REPLY_COLUMNS, "Drill-through reply refused: a report of more than 4096 columns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileWorld w({HostilePeer::send(c.reply)});
        EXPECT_EQ(c.request(w.session).code(), c.number);
        EXPECT_EQ(w.session.failure().number, c.number);
        // The text the user reads is the message database's, with the cap.
        EXPECT_EQ(w.session.failure().text, std::string("{CVNNET MESSAGE} ") + c.text);
    }
}

TEST(HostileService, TextItemsBeyondTheirCapAreRefusedUnread) {
    HostileWorld w({HostilePeer::send(
        response({number(0), number(2), number(1), text(std::string(kTextItemMax, 'c'))}))});
    std::int32_t row = 0;
    DataBlock block;
    EXPECT_EQ(w.session.report_data(101, one_column(), true, row, block).code(), CVNNET_FIRST);
    EXPECT_TRUE(block.cells.empty());
}

TEST(HostileService, AResetInTheMiddleOfABlockIsReportedAsTheReset) {
    // The first packet of a block, flagged "more", then a reset.
    const Bytes first = response({number(0), number(101), number(1), text("a"), text("b")}, false);
    HostileWorld w({[first](int fd) {
        (void)cvn::test::write_all(fd, first);
        // Time for the client to take the packet and wait for the next one;
        // then the socket is closed with a reset.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const linger reset{1, 0};
        (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        return false;
    }});
    std::int32_t row = 0;
    DataBlock block;
    const Status s = w.session.report_data(101, one_column(), true, row, block);
    EXPECT_EQ(s.code(), CVNNET_SOCK_RECEIVE);
    EXPECT_EQ(w.session.failure().number, CVNNET_SOCK_RECEIVE) << w.session.failure().text;
    EXPECT_TRUE(block.cells.empty());
}

}  // namespace
}  // namespace cvn::dtapi::test
