// Every allocation of a server information record or a variable listing
// can fail: with the caller's allocator refusing the first, second, ...
// allocation in turn, each failure is a status, no out argument is set and
// no block is left behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "cvn/api/api_fixture.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnapi.h"

using cvn::test::val;

namespace {

constexpr const char* kPassword = "Pw-srvinfo-alloc-9";
constexpr std::int32_t kRefused = 1130203;  // what the allocator below answers

// A caller allocator that tracks live blocks and can refuse the n-th
// allocation from the moment it is armed.
struct Allocs {
    std::map<void*, std::uint32_t> live;
    int fail_in = 0;  // 0: never

    static Allocs& get() {
        static Allocs a;
        return a;
    }
    bool refuse() { return fail_in > 0 && --fail_in == 0; }
    static std::int32_t alloc(std::uint32_t size, void** block) {
        Allocs& a = get();
        if (a.refuse()) return kRefused;
        *block = std::malloc(size == 0 ? 1 : size);
        if (*block == nullptr) return kRefused;
        a.live[*block] = size;
        return 0;
    }
    static std::int32_t realloc(std::uint32_t size, void** block) {
        Allocs& a = get();
        if (a.refuse()) return kRefused;
        void* grown = std::realloc(*block, size == 0 ? 1 : size);
        if (grown == nullptr) return kRefused;
        a.live.erase(*block);
        a.live[grown] = size;
        *block = grown;
        return 0;
    }
    static std::int32_t free(void* block) {
        get().live.erase(block);
        std::free(block);
        return 0;
    }
};

}  // namespace

TEST(ServerInfoAllocation, EveryAllocationCanFail) {
    cvn::testserver::ServerOptions options;
    options.passwords.passwords = {{"admin", kPassword}};
    cvn::testserver::Server server(options);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    cvn::test::ApiWorld w;
    w.sandbox.dir().write("pevra/bin/corvane.cfg", "AgentPort " + std::to_string(server.agent_port()) + "\n");
    Allocs::get() = Allocs{};
    w.init.alloc_fn = &Allocs::alloc;
    w.init.realloc_fn = &Allocs::realloc;
    w.init.free_fn = &Allocs::free;
    CVN_HINSTANCE h = w.start_ok();
    char host[32] = "127.0.0.1";
    char user[32] = "admin";
    std::uint16_t n = 0;
    CvnAppDb* pairs = nullptr;
    CVN_HCTX ctx = nullptr;
    ASSERT_EQ(CvnLogin(h, host, user, kPassword, &n, &pairs, &ctx), 0);
    if (pairs != nullptr) {
        EXPECT_EQ(CvnFree(h, pairs), 0);
    }

    CvnVariableRec scope;
    std::memset(&scope, 0, sizeof scope);
    std::memcpy(scope.application, "Acme", 4);
    std::memcpy(scope.database, "Plan", 4);
    // Each call hands back at most one block, whose address is in *out.
    struct Case {
        const char* name;
        std::function<std::int32_t(void**)> call;
    };
    const Case cases[] = {
        {"CvnGetOSResources",
         [&](void** out) { return CvnGetOSResources(ctx, reinterpret_cast<CvnSdOSResources**>(out)); }},
        {"CvnGetSysCfg", [&](void** out) { return CvnGetSysCfg(ctx, reinterpret_cast<NxSysCfg**>(out)); }},
        {"CvnGetConfigValues",
         [&](void** out) { return CvnGetConfigValues(ctx, reinterpret_cast<CvnUtilConfigValues**>(out)); }},
        {"CvnListVariables",
         [&](void** out) {
             std::uint32_t count = 0;
             const std::int32_t rc =
                 CvnListVariables(ctx, &scope, &count, reinterpret_cast<CvnVariableRec**>(out));
             EXPECT_EQ(count, rc == 0 ? 3u : 0u);
             return rc;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t live_before = Allocs::get().live.size();
        for (int fail_at = 1;; ++fail_at) {
            SCOPED_TRACE(fail_at);
            Allocs::get().fail_in = fail_at;
            void* out = &out;
            const std::int32_t rc = c.call(&out);
            const bool ran_through = Allocs::get().fail_in > 0;
            Allocs::get().fail_in = 0;
            if (ran_through) {
                // No allocation failed: the call succeeded with its block.
                ASSERT_EQ(rc, 0);
                ASSERT_NE(out, nullptr);
                EXPECT_EQ(CvnFree(h, out), 0);
                EXPECT_EQ(Allocs::get().live.size(), live_before);
                EXPECT_GT(fail_at, 1) << "the call allocates nothing";
                break;
            }
            EXPECT_NE(rc, 0);
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(Allocs::get().live.size(), live_before);
            EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
            ASSERT_LT(fail_at, 200);
        }
    }
    EXPECT_EQ(CvnLogout(ctx), 0);
}
