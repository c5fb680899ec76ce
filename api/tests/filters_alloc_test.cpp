// Every allocation of the filter, lock and calculation list calls can fail:
// with a caller's allocator that fails the first, second, ... allocation
// after the login, each call answers the allocator's status, hands back
// count 0 and NULL, leaves the context idle and keeps no block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "cvnapi.h"
#include "cvn/api/security_fixture.hpp"

using cvn::test::val;

namespace {

constexpr std::int32_t kAllocRefused = 4242;  // the caller's allocator's own status

// The caller's allocator: counts the blocks it holds and fails the
// fail_at-th allocation (0: none) since the count was reset.
int g_fail_at = 0;
// Advances only while g_fail_at is nonzero, so allocations made during login and shutdown are not
// counted.
int g_allocs = 0;
// Set once a refusal has really been handed out; it stays false when the operation finished before
// reaching allocation g_fail_at.
bool g_failed = false;
std::set<void*> g_live;

std::int32_t failing_alloc(std::uint32_t size, void** block) {
    // Exactly one allocation fails per run: with g_fail_at 2, the first call counts 1 and passes,
    // the second counts 2 and is refused, and a third counts 3 and passes again.
    if (g_fail_at != 0 && ++g_allocs == g_fail_at) {
        g_failed = true;
        *block = nullptr;
        return kAllocRefused;
    }
    *block = std::malloc(size == 0 ? 1 : size);
    if (*block == nullptr) return kAllocRefused;
    g_live.insert(*block);
    return 0;
}
std::int32_t failing_realloc(std::uint32_t size, void** block) {
    // Shares the counter with failing_alloc. A refusal leaves *block alone, as realloc itself
    // does: the old block stays valid, stays in g_live and is still the caller's to free.
    if (g_fail_at != 0 && ++g_allocs == g_fail_at) {
        g_failed = true;
        return kAllocRefused;
    }
    // A size of 0 becomes 1 because realloc to 0 may free the block and return NULL, which would
    // look like a failure here.
    void* p = std::realloc(*block, size == 0 ? 1 : size);
    if (p == nullptr) return kAllocRefused;
    // The erase must come before the insert: realloc may return the same address, and the reverse
    // order would then drop a block that is still held.
    g_live.erase(*block);
    g_live.insert(p);
    *block = p;
    return 0;
}
std::int32_t counted_free(void* block) {
    g_live.erase(block);
    std::free(block);
    return 0;
}

// An admin login of a test server whose instance allocates through the
// failing allocator.
class AllocWorld : public cvn::test::ApiWorld {
public:
    AllocWorld() : server_(options()) {
        // The allocator's state is global and outlives a fixture, so failures are switched off
        // before anything is started.
        g_fail_at = 0;
        EXPECT_TRUE(cvn::test::start_server_for(server_, sandbox));
        init.alloc_fn = &failing_alloc;
        init.realloc_fn = &failing_realloc;
        init.free_fn = &counted_free;
        h = start_ok();
        char host[32] = "127.0.0.1";
        char user[32] = "admin";
        std::uint16_t n = 0;
        CvnAppDb* pairs = nullptr;
        EXPECT_EQ(CvnLogin(h, host, user, cvn::test::kSecAdminPassword, &n, &pairs, &ctx), 0);
        if (pairs != nullptr) {
            EXPECT_EQ(CvnFree(h, pairs), 0);
        }
    }
    ~AllocWorld() {
        // Shutdown must run with failures off. server_ is a member, so it is destroyed only after
        // this body, and end_all still has a server to talk to.
        g_fail_at = 0;
        end_all();
    }

    cvn::testserver::Server& server() { return server_; }
    CVN_HINSTANCE h = nullptr;
    CVN_HCTX ctx = nullptr;

private:
    static cvn::testserver::ServerOptions options() {
        cvn::testserver::ServerOptions o;
        o.passwords.passwords = {{"admin", cvn::test::kSecAdminPassword}};
        return o;
    }
    cvn::testserver::Server server_;
};

}  // namespace

TEST(FiltersAllocation, EveryFailureIsReportedAndLeavesNothing) {
    AllocWorld w;
    ASSERT_NE(w.ctx, nullptr);
    {
        auto m = w.server().model();
        // Two rows and two users give the row and user reads entries to return; the row operation
        // below counts on exactly two.
        m->filters.push_back(
            {"Acme", "Plan", "north", 1, 2, {{"Jan", 1}, {"Feb", 2}}, {"viewer", "planners"}});
        m->filters.push_back({"Acme", "Plan", "south", 0, 0, {}, {}});
        m->locks.push_back({"Acme", "Plan", "admin", 1, 7, 8});
        m->locks.push_back({"Acme", "Plan", "viewer", 2, 9, 10});
        m->calc_lists.push_back({"viewer", "Acme", "Plan", 0, {"CalcAll"}});
    }
    // Each operation frees what it got and reports its count of entries.
    std::uint16_t count = 0;
    char* names = nullptr;
    using Op = std::function<std::int32_t()>;
    const auto listing = [&](const Op& call) {
        // The wrapped call is copied because the returned lambda outlives the parameter; count and
        // names are shared by reference with the call inside.
        return [&, call] {
            // Both outputs start with wrong values, so the 0 and NULL checked after a failure must
            // have been written by the call.
            count = 9;
            names = reinterpret_cast<char*>(&count);
            const std::int32_t rc = call();
            if (rc != 0) {
                EXPECT_EQ(count, 0);
                EXPECT_EQ(names, nullptr);
            } else if (names != nullptr) {
                EXPECT_EQ(CvnFree(w.h, names), 0);
            }
            return rc;
        };
    };
    CvnLockInfo* locks = nullptr;
    std::uint8_t flag = 0;
    char user[32] = "viewer";
    struct Case {
        const char* name;
        Op op;
    };
    const Case cases[] = {
        {"filter names", listing([&] { return CvnListFilters(w.ctx, "Acme", "Plan", &count, &names); })},
        {"users of a filter",
         listing([&] { return CvnGetFilterList(w.ctx, "Acme", "Plan", "north", &count, &names); })},
        {"calculation list",
         listing([&] { return CvnGetCalcList(w.ctx, user, "Acme", "Plan", &flag, &count, &names); })},
        {"locks",
         [&] {
             count = 9;
             locks = reinterpret_cast<CvnLockInfo*>(&count);
             const std::int32_t rc = CvnListLocks(w.ctx, "Acme", "Plan", &count, &locks);
             if (rc != 0) {
                 EXPECT_EQ(count, 0);
                 EXPECT_EQ(locks, nullptr);
             } else {
                 EXPECT_EQ(count, 2);
                 EXPECT_EQ(CvnFree(w.h, locks), 0);
             }
             return rc;
         }},
        {"a filter's rows",
         [&] {
             std::uint16_t access = 0;
             if (std::int32_t rc = CvnGetFilter(w.ctx, "Acme", "Plan", "north", &flag, &access); rc != 0)
                 return rc;
             int rows = 0;
             for (;;) {
                 // Non-null before each read, so a NULL row, whether at the end or on failure,
                 // comes from the call.
                 char* row = reinterpret_cast<char*>(&rows);
                 const std::int32_t rc = CvnGetFilterRow(w.ctx, &row, &access);
                 if (rc != 0) {
                     EXPECT_EQ(row, nullptr);
                     return rc;
                 }
                 // Status 0 with a NULL row marks the end of the rows.
                 if (row == nullptr) break;
                 ++rows;
                 EXPECT_EQ(CvnFree(w.h, row), 0);
             }
             EXPECT_EQ(rows, 2);
             return 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An operation with three allocations runs four times: runs 1 to 3 each lose one
        // allocation, and run 4 meets no refusal, must succeed and ends the loop.
        for (int fail_at = 1;; ++fail_at) {
            ASSERT_LT(fail_at, 100) << "the operation never succeeds";
            // Blocks from the login are still held, so each run is compared with its own starting
            // set, not with an empty one.
            const std::set<void*> before = g_live;
            g_allocs = 0;
            g_failed = false;
            g_fail_at = fail_at;
            const std::int32_t rc = c.op();
            g_fail_at = 0;
            EXPECT_EQ(val(w.ctx->pending), CVN_PENDING_IDLE) << "failing allocation " << fail_at;
            EXPECT_EQ(g_live, before) << "failing allocation " << fail_at;
            // The loop ends on g_failed, not on rc, so an operation that swallows a refusal and
            // returns 0 is caught by the status check below.
            if (!g_failed) {
                EXPECT_EQ(rc, 0);
                break;
            }
            EXPECT_EQ(rc, kAllocRefused) << "failing allocation " << fail_at;
        }
    }
}
