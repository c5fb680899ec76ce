// Table transfer against the test server on loopback: blocks of boundary
// sizes both ways, the kept connection, the blocks a large answer makes,
// cell tables, cascades and the refusals that leave the context's
// state alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cvn/table_blocks.hpp"
#include "cvnapi.h"
#include "stream_world.hpp"

using cvn::test::StreamWorld;
using cvn::testserver::Exchange;
using cvn::testserver::Reply;

namespace {

std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    return v;
}

TEST(TableTransfer, BlocksOfBoundarySizesRoundTripByteExact) {
    StreamWorld w;
    // A packet holds 2048 bytes: 16 of header, 6 per item head, and the
    // request block before the first item of a request; 2028 to 2030 sit on
    // the edge of a lone item, the larger ones need several packets.
    const std::size_t kSizes[] = {0, 1, 2007, 2008, 2009, 2025, 2026, 2027, 2028, 2029, 2030, 4100, 70001};
    std::uint8_t seed = 1;
    for (std::size_t n : kSizes) {
        SCOPED_TRACE(n);
        const auto block = pattern(n, seed++);
        w.server().clear_request_log();
        const std::uint8_t dummy = 0;
        ASSERT_EQ(cVNSendTable(w.ctx, n ? block.data() : &dummy, static_cast<std::uint32_t>(n), 0), 0);
        EXPECT_EQ(w.pending(), CVN_PENDING_TABLE);
        EXPECT_TRUE(w.connected());
        void* answer = reinterpret_cast<void*>(1);
        ASSERT_EQ(cVNGetTable(w.ctx, &answer, 0), 0);
        EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
        EXPECT_FALSE(w.connected());

        const auto sent = w.server().requests(10105);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].service, "Acme");
        EXPECT_EQ(sent[0].login_key, cvn::test::val(w.ctx->login_key));
        ASSERT_EQ(sent[0].items.size(), 1u);
        EXPECT_EQ(sent[0].items[0].type, 12);
        EXPECT_EQ(sent[0].items[0].data, block) << "the server received the block byte for byte";
        if (n == 0) {
            EXPECT_EQ(answer, nullptr);
        } else {
            ASSERT_NE(answer, nullptr);
            EXPECT_TRUE(std::equal(block.begin(), block.end(), static_cast<const std::uint8_t*>(answer)));
            EXPECT_EQ(CvnFree(w.h, answer), 0);
        }
    }
}

// The library's blocks through an allocator given in the init record: the
// live ones with their sizes, and how many large ones were made.
struct LargeBlocks {
    static constexpr std::size_t kLarge = 1 << 20;
    std::mutex mutex;
    std::map<void*, std::size_t> live;
    int large_allocations = 0;
    std::size_t largest = 0;  // the largest block made since it was last cleared

    std::vector<std::size_t> live_large() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::size_t> out;
        for (const auto& [block, size] : live)
            if (size >= kLarge) out.push_back(size);
        return out;
    }
};
LargeBlocks g_blocks;

std::int32_t blocks_alloc(std::uint32_t size, void** block) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) return 1;
    std::lock_guard<std::mutex> lock(g_blocks.mutex);
    g_blocks.live[p] = size;
    g_blocks.largest = std::max<std::size_t>(g_blocks.largest, size);
    if (size >= LargeBlocks::kLarge) ++g_blocks.large_allocations;
    *block = p;
    return 0;
}
std::int32_t blocks_free(void* block) {
    if (block == nullptr) return 0;
    {
        std::lock_guard<std::mutex> lock(g_blocks.mutex);
        g_blocks.live.erase(block);
    }
    std::free(block);
    return 0;
}
std::int32_t blocks_realloc(std::uint32_t size, void** block) {
    void* fresh = nullptr;
    if (blocks_alloc(size, &fresh) != 0) return 1;
    if (*block != nullptr) {
        std::size_t old = 0;
        {
            std::lock_guard<std::mutex> lock(g_blocks.mutex);
            old = g_blocks.live[*block];
        }
        std::memcpy(fresh, *block, std::min<std::size_t>(old, size));
        (void)blocks_free(*block);
    }
    *block = fresh;
    return 0;
}

// A table's answer is joined straight into the block handed out: once the
// connection has brought a large table whole, a large table after a small
// one makes one large block, the answer, and nothing large stays with the
// connection once the answer is freed.
TEST(TableTransfer, LargeTableAfterASmallOneMakesOnlyItsAnswer) {
    cvn::testserver::ServerOptions options;
    options.passwords.passwords = {{"admin", StreamWorld::kPassword}};
    options.table_echo = true;
    cvn::testserver::Server server(options);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    cvn::test::ApiWorld w;
    w.init.alloc_fn = blocks_alloc;
    w.init.realloc_fn = blocks_realloc;
    w.init.free_fn = blocks_free;
    CVN_HINSTANCE h = nullptr;
    CVN_HCTX ctx = w.start_and_login(server.agent_port(), StreamWorld::kPassword, "Acme", "Plan", h);
    ASSERT_NE(ctx, nullptr);
    EXPECT_TRUE(g_blocks.live_large().empty());

    const auto small = pattern(1000, 3);
    const auto large = pattern(3 << 20, 5);
    auto round_trip = [&](const std::vector<std::uint8_t>& block) {
        void* answer = nullptr;
        ASSERT_EQ(cVNSendTable(ctx, block.data(), static_cast<std::uint32_t>(block.size()), 1), 0);
        ASSERT_EQ(cVNGetTable(ctx, &answer, 1), 0);
        ASSERT_NE(answer, nullptr);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), static_cast<const std::uint8_t*>(answer)));
        EXPECT_EQ(CvnFree(h, answer), 0);
    };
    round_trip(large);
    EXPECT_TRUE(g_blocks.live_large().empty()) << "nothing large is left with the connection";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const int before = g_blocks.large_allocations;
        round_trip(small);
        round_trip(large);
        EXPECT_EQ(g_blocks.large_allocations - before, 1) << "the answer alone";
        EXPECT_TRUE(g_blocks.live_large().empty());
    }
    ASSERT_EQ(CvnLogout(ctx), 0);
    EXPECT_EQ(w.end(h), 0);
}

// The length-giving reads take a block up to the bound their caller gives
// and refuse a longer one as an item larger than the reader takes (1040000,
// the connection closed) before memory is made for it: no block the size
// of the refused one, nor larger than the bound, is ever made.
TEST(TableTransfer, BlockReadsRefuseABlockPastTheirBound) {
    cvn::testserver::ServerOptions options;
    options.passwords.passwords = {{"admin", StreamWorld::kPassword}};
    options.table_echo = true;
    cvn::testserver::Server server(options);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    cvn::test::ApiWorld w;
    w.init.alloc_fn = blocks_alloc;
    w.init.realloc_fn = blocks_realloc;
    w.init.free_fn = blocks_free;
    CVN_HINSTANCE h = nullptr;
    CVN_HCTX ctx = w.start_and_login(server.agent_port(), StreamWorld::kPassword, "Acme", "Plan", h);
    ASSERT_NE(ctx, nullptr);

    constexpr std::uint32_t kBound = 1u << 20;
    using Read = std::int32_t (*)(CVN_HCTX, void**, std::uint32_t*, std::uint32_t);
    struct Road {
        const char* name;
        Read read;
    };
    const Road roads[] = {
        {"table", [](CVN_HCTX c, void** a, std::uint32_t* n,
                     std::uint32_t max) { return cvn::api::get_table_block(c, a, n, false, max); }},
        {"cell", &cvn::api::get_cell_table_block},
        {"cascade", &cvn::api::get_cascade_table_block},
    };
    // Sizes within the bound, one past it, and far past it.
    const std::uint32_t kSizes[] = {100, kBound - 1, kBound, kBound + 1, 16 * kBound};
    std::uint8_t seed = 1;
    for (const Road& road : roads) {
        for (const std::uint32_t size : kSizes) {
            SCOPED_TRACE(std::string(road.name) + " " + std::to_string(size));
            const auto block = pattern(size, seed++);
            ASSERT_EQ(cVNSendTable(ctx, block.data(), size, 0), 0);
            {
                std::lock_guard<std::mutex> lock(g_blocks.mutex);
                g_blocks.largest = 0;
            }
            void* answer = reinterpret_cast<void*>(1);
            std::uint32_t length = 7;
            const std::int32_t rc = road.read(ctx, &answer, &length, kBound);
            if (size <= kBound) {
                ASSERT_EQ(rc, 0);
                ASSERT_NE(answer, nullptr);
                EXPECT_EQ(length, size);
                EXPECT_TRUE(std::equal(block.begin(), block.end(), static_cast<const std::uint8_t*>(answer)));
                EXPECT_EQ(CvnFree(h, answer), 0);
            } else {
                EXPECT_EQ(rc, 1040000);
                EXPECT_EQ(answer, nullptr);
                EXPECT_EQ(length, 0u);
                std::uint8_t connected = 1;
                (void)nxNetIsConnected(ctx->session, &connected);
                EXPECT_EQ(connected, 0);
                std::lock_guard<std::mutex> lock(g_blocks.mutex);
                EXPECT_LE(g_blocks.largest, kBound);
            }
            // The transfer ends however the read went.
            EXPECT_EQ(cVNCellEnd(ctx), 0);
            EXPECT_EQ(cvn::test::val(ctx->pending), CVN_PENDING_IDLE);
        }
    }
    ASSERT_EQ(CvnLogout(ctx), 0);
    EXPECT_EQ(w.end(h), 0);
}

TEST(TableTransfer, KeptConnectionIsOneConnectionForTheServer) {
    StreamWorld w;
    const auto block = pattern(3000, 9);
    void* answer = nullptr;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(cVNSendTable(w.ctx, block.data(), 3000, 1), 0);
        ASSERT_EQ(cVNGetTable(w.ctx, &answer, 1), 0);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(CvnFree(w.h, answer), 0);
        EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
        EXPECT_TRUE(w.connected()) << "kept for the next operation";
    }
    EXPECT_EQ(w.server().requests(10105).size(), 3u);
    EXPECT_EQ(w.connections_of(10105), 1u);
    EXPECT_TRUE(w.server().requests(10040).empty()) << "no close so far";

    // Without the flag the next send makes its own connection, and the read
    // without it closes.
    const std::uint64_t closed = w.server().closed_connections();
    ASSERT_EQ(cVNSendTable(w.ctx, block.data(), 3000, 0), 0);
    EXPECT_GE(w.closed_at_least(closed + 1), closed + 1) << "the kept connection was closed first";
    ASSERT_EQ(cVNGetTable(w.ctx, &answer, 0), 0);
    EXPECT_EQ(CvnFree(w.h, answer), 0);
    EXPECT_FALSE(w.connected());
    EXPECT_EQ(w.connections_of(10105), 2u);
}

TEST(TableTransfer, KeptConnectionIsClosedWhenAnotherCallConnects) {
    // After a kept table exchange the context is idle but still connected.
    // A call that makes its own exchange (on the agent, or on the
    // application) must end that connection, not leak it: the server sees
    // it closed, with no request on it after the table's.
    struct Case {
        const char* name;
        std::int32_t (*call)(StreamWorld&);
        std::uint16_t code;
    };
    const Case kCases[] = {
        {"agent exchange",
         [](StreamWorld& w) {
             std::uint16_t count = 0;
             CvnObjectInfo* list = nullptr;
             const std::int32_t rc = CvnListObjects(w.ctx, 1, "Acme", "Plan", &count, &list);
             if (list != nullptr) (void)CvnFree(w.h, list);
             return rc;
         },
         0},
        {"application exchange",
         [](StreamWorld& w) {
             std::uint8_t valid = 0;
             return CvnCheckMemberName(w.ctx, "Time", &valid);
         },
         11012},
        {"table send without the flag",
         [](StreamWorld& w) {
             const std::uint8_t b[2] = {1, 2};
             void* answer = nullptr;
             std::int32_t rc = cVNSendTable(w.ctx, b, 2, 0);
             if (rc == 0) rc = cVNGetTable(w.ctx, &answer, 0);
             if (answer != nullptr) (void)CvnFree(w.h, answer);
             return rc;
         },
         10105},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        StreamWorld w;
        const auto block = pattern(100, 4);
        void* answer = nullptr;
        ASSERT_EQ(cVNSendTable(w.ctx, block.data(), 100, 1), 0);
        ASSERT_EQ(cVNGetTable(w.ctx, &answer, 1), 0);
        EXPECT_EQ(CvnFree(w.h, answer), 0);
        ASSERT_TRUE(w.connected());
        const std::uint64_t kept = w.server().requests(10105).at(0).connection;
        const std::uint64_t closed = w.server().closed_connections();

        EXPECT_EQ(c.call(w), 0);
        EXPECT_FALSE(w.connected());
        // The kept connection and the call's own one are both seen closed.
        EXPECT_GE(w.closed_at_least(closed + 2), closed + 2);
        std::size_t on_kept = 0;
        for (const auto& r : w.server().request_log()) on_kept += r.connection == kept;
        EXPECT_LE(on_kept, 2u) << "the table request, at most the closing request";
        if (c.code != 0) {
            EXPECT_NE(w.server().requests(c.code).back().connection, kept);
        }
    }
}

TEST(TableTransfer, CellTablesStayInTransferUntilCellEnd) {
    StreamWorld w;
    const auto first = pattern(10, 1);
    const auto cells = pattern(2500, 2);
    ASSERT_EQ(cVNSendTable(w.ctx, first.data(), 10, 0), 0);
    // Accepted in table transfer, on the same connection; the answer read
    // next is the cell table's (a new response replaces an unread one).
    ASSERT_EQ(cVNSendCellTable(w.ctx, cells.data(), 2500), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_TABLE);
    void* answer = nullptr;
    ASSERT_EQ(cVNGetCellTable(w.ctx, &answer), 0);
    ASSERT_NE(answer, nullptr);
    EXPECT_TRUE(std::equal(cells.begin(), cells.end(), static_cast<const std::uint8_t*>(answer)));
    EXPECT_EQ(CvnFree(w.h, answer), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_TABLE);
    EXPECT_TRUE(w.connected());
    // A second cell table on the open connection.
    ASSERT_EQ(cVNSendCellTable(w.ctx, first.data(), 10), 0);
    ASSERT_EQ(cVNGetCellTable(w.ctx, &answer), 0);
    ASSERT_NE(answer, nullptr);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), static_cast<const std::uint8_t*>(answer)));
    EXPECT_EQ(CvnFree(w.h, answer), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_TABLE);
    EXPECT_EQ(w.connections_of(10106), 1u);
    EXPECT_EQ(w.server().requests(10106).at(0).connection, w.server().requests(10105).at(0).connection);

    const std::uint64_t closed = w.server().closed_connections();
    EXPECT_EQ(cVNCellEnd(w.ctx), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_FALSE(w.connected());
    EXPECT_EQ(w.closed_at_least(closed + 1), closed + 1);
    // Again on an idle, unconnected context: nothing to do.
    EXPECT_EQ(cVNCellEnd(w.ctx), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
}

TEST(TableTransfer, CascadeReadsBlocksUntilTheEnd) {
    StreamWorld w;
    w.server().handlers().add(10105, "cascade", cvn::testserver::Service::Application, [](Exchange& ex) {
        Reply r;
        for (std::uint8_t i = 1; i <= 3; ++i) r.binary(std::vector<std::uint8_t>(100u * i, i));
        ex.reply(r);
    });
    const std::uint8_t cmd[4] = {1, 2, 3, 4};
    ASSERT_EQ(cVNSendTable(w.ctx, cmd, 4, 0), 0);
    void* answer = nullptr;
    for (std::uint8_t i = 1; i <= 3; ++i) {
        SCOPED_TRACE(int(i));
        ASSERT_EQ(cVNGetCascadeTable(w.ctx, &answer), 0);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(static_cast<std::uint8_t*>(answer)[100u * i - 1], i);
        EXPECT_EQ(CvnFree(w.h, answer), 0);
        EXPECT_EQ(w.pending(), CVN_PENDING_TABLE);
    }
    EXPECT_EQ(cVNGetCascadeTable(w.ctx, &answer), 1);
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_FALSE(w.connected());
}

TEST(TableTransfer, RefusalsAndFailuresLeaveTheContextIdle) {
    StreamWorld w;
    const std::uint8_t block[3] = {7, 8, 9};
    void* answer = nullptr;

    // A server refusal is the send's status; nothing stays open.
    cvn::testserver::Fault refuse;
    refuse.request_code = 10105;
    refuse.message = cvn::testserver::ScriptedMessage{1051099, 4, "no grid", ""};
    w.server().add_fault(refuse);
    EXPECT_EQ(cVNSendTable(w.ctx, block, 3, 0), 1051099);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_FALSE(w.connected());

    // A read on an idle, unconnected context reaches no connection.
    EXPECT_EQ(cVNGetTable(w.ctx, &answer, 0), -1);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);

    // A peer that drops the answer half-way: the read fails, the context is idle.
    cvn::testserver::Fault cut;
    cut.request_code = 10105;
    cut.drop_after_bytes = 20;
    w.server().add_fault(cut);
    const auto big = pattern(5000, 3);
    const std::int32_t sent = cVNSendTable(w.ctx, big.data(), 5000, 0);
    if (sent == 0) {
        EXPECT_NE(cVNGetTable(w.ctx, &answer, 0), 0);
        EXPECT_EQ(answer, nullptr);
    }
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_FALSE(w.connected());

    // Argument and state checks, in argument order.
    w.capture.clear();
    EXPECT_EQ(cVNSendTable(w.ctx, nullptr, 3, 0), CVNAPI_MISSING_ARG);
    EXPECT_EQ(cVNGetTable(w.ctx, nullptr, 0), CVNAPI_MISSING_ARG);
    EXPECT_EQ(cVNGetCascadeTable(w.ctx, nullptr), CVNAPI_MISSING_ARG);
    w.ctx->pending = CVN_PENDING_STRINGS;
    EXPECT_EQ(cVNSendTable(w.ctx, block, 3, 0), CVNAPI_CONTEXT_BUSY);
    EXPECT_EQ(cVNSendCellTable(w.ctx, block, 3), CVNAPI_CONTEXT_BUSY);
    EXPECT_EQ(cVNGetTable(w.ctx, &answer, 0), CVNAPI_CONTEXT_BUSY);
    EXPECT_EQ(w.pending(), CVN_PENDING_STRINGS) << "a refused call changes nothing";
    EXPECT_EQ(cVNCellEnd(w.ctx), 0) << "any state";
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_EQ(cVNSendTable(nullptr, block, 3, 0), CVNAPI_BAD_CONTEXT);
    EXPECT_EQ(cVNCellEnd(nullptr), CVNAPI_BAD_CONTEXT);
    EXPECT_TRUE(w.server().requests(10105).size() <= 2u);
}

}  // namespace
