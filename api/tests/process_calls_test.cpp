// The process-wide calls (tried from an outside C program as well), literal
// names, the allocator exchange, CvnInit when each of its allocations fails,
// and the server-wide calls against the test server on loopback: ending
// another login, shutting the server down, and the drop after an
// asynchronous logout.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "cvn/api/api_fixture.hpp"
#include "call_checks.hpp"
#include "instance.hpp"
#include "cvn/session.hpp"
#include "cvn/test/sandbox_server.hpp"
#include "cvn/test/test_session.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnapi_active.h"
#include "cvnapi_apps.h"
#include "cvnapi_context.h"
#include "cvnapi_login.h"
#include "cvnnet_framing.h"
#include "cvnnet_transport.h"
#include "cvnsys_mem.h"

using cvn::test::ApiWorld;
using cvn::test::TestHeap;
using cvn::test::val;
using namespace std::chrono_literals;
namespace ts = cvn::testserver;

namespace {

constexpr const char* kAdminPassword = "Pw-admin-0042";
constexpr const char* kViewerPassword = "Pw-viewer-0042";

// A string literal as the char* the C interface takes: it stays in
// read-only memory, so any write to it crashes the test.
char* literal(const char* text) {
    return const_cast<char*>(text);
}

// An API world on a test server of its own, its agent port in corvane.cfg.
class ServerWorld : public ApiWorld {
public:
    explicit ServerWorld(std::uint16_t max_contexts = 0) : server(options()) {
        EXPECT_TRUE(cvn::test::start_server_for(server, sandbox));
        init.max_contexts = max_contexts;
        h = start_ok();
    }
    ~ServerWorld() { end_all(); }

    CVN_HCTX login(const char* user, const char* password) {
        std::uint16_t count = 0;
        CvnAppDb* pairs = nullptr;
        CVN_HCTX ctx = nullptr;
        EXPECT_EQ(CvnLogin(h, literal("127.0.0.1"), literal(user), password, &count, &pairs, &ctx), 0);
        if (pairs != nullptr) {
            EXPECT_EQ(CvnFree(h, pairs), 0);
        }
        return ctx;
    }

    // Slots of the context table in use.
    int contexts_in_use() const {
        int n = 0;
        for (std::uint16_t i = 0; i < h->max_contexts; ++i) n += h->contexts[i] != nullptr ? 1 : 0;
        return n;
    }

    ts::Server server;
    CVN_HINSTANCE h = nullptr;

private:
    static ts::ServerOptions options() {
        ts::ServerOptions o;
        o.request_log = ts::kTestRequestLog;
        o.passwords.passwords = {{"admin", kAdminPassword}, {"viewer", kViewerPassword}};
        return o;
    }
};

}  // namespace

// The calls an outside C program makes: the default session block before
// and after its first CvnInit, the path (too long, exactly 121 characters),
// the version, the locale set and read back, a list freed through the
// instance's allocator, the instance check, a login with string literals
// and an allocator exchange on its context (see tools/process_calls.c).
TEST(ProcessCalls, AnOutsideCProgram) {
    ServerWorld w;
    EXPECT_EQ(cvn::test::run_program({CVNAPI_C_PROBE, kAdminPassword}), 0);
}

// The exchange keeps each function in the form its style byte names: a
// caller's function goes in with the caller's style, the built-in one comes
// back to the record and restores the built-in style.
TEST(ProcessCalls, SetAllocFuncsExchangesAndRestores) {
    ApiWorld w;
    CVN_HINSTANCE h = w.start_ok();
    CVN_HCTX ctx = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(h, nullptr, nullptr, &ctx), 0);
    CvnSessionBlock& sb = *ctx->session;
    ASSERT_EQ(sb.alloc_style, CVN_ALLOC_BUILTIN);

    TestHeap heap;
    CvnInitRec rec{};
    rec.alloc_fn = &TestHeap::allocate;
    rec.realloc_fn = &TestHeap::reallocate;
    rec.free_fn = &TestHeap::release;
    ASSERT_EQ(cVNSetAllocFuncs(ctx, &rec), 0);
    EXPECT_EQ(sb.alloc_style, CVN_ALLOC_CALLER);
    EXPECT_EQ(sb.realloc_style, CVN_ALLOC_CALLER);
    EXPECT_EQ(sb.free_style, CVN_ALLOC_CALLER);
    EXPECT_NE(val(rec.alloc_fn), &TestHeap::allocate);
    void* block = nullptr;
    ASSERT_EQ(cvn::net::session_alloc(sb, 16, &block).code(), 0);
    EXPECT_TRUE(heap.is_live(block));
    ASSERT_EQ(cvn::net::session_realloc(sb, 64, &block).code(), 0);
    EXPECT_TRUE(heap.is_live(block));
    ASSERT_EQ(cvn::net::session_free(sb, block).code(), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);

    ASSERT_EQ(cVNSetAllocFuncs(ctx, &rec), 0);
    EXPECT_EQ(val(rec.alloc_fn), &TestHeap::allocate);
    EXPECT_EQ(val(rec.realloc_fn), &TestHeap::reallocate);
    EXPECT_EQ(val(rec.free_fn), &TestHeap::release);
    EXPECT_EQ(sb.alloc_style, CVN_ALLOC_BUILTIN);
    EXPECT_EQ(sb.free_style, CVN_ALLOC_BUILTIN);
    EXPECT_EQ(val(sb.alloc_fn.builtin), &CvnSdMemAlloc);
    ASSERT_EQ(cvn::net::session_alloc(sb, 16, &block).code(), 0);
    EXPECT_FALSE(heap.is_live(block));
    ASSERT_EQ(cvn::net::session_free(sb, block).code(), 0);

    // Any pending code is accepted.
    ctx->pending = CVN_PENDING_TABLE;
    EXPECT_EQ(cVNSetAllocFuncs(ctx, &rec), 0);
    EXPECT_EQ(cVNSetAllocFuncs(ctx, &rec), 0);
    ctx->pending = CVN_PENDING_IDLE;
    EXPECT_EQ(CvnDeleteLocalContext(ctx), 0);
}

namespace {

// Fails the n-th allocation of the instance's own records (0: none).
int g_builtin_calls = 0;
int g_builtin_fail_at = 0;
std::int32_t count_builtin(std::uint32_t) {
    return ++g_builtin_calls == g_builtin_fail_at ? 1130203 : 0;
}

}  // namespace

// Every allocation CvnInit makes failing in turn, its own records first and
// then those through the caller's allocator: each leaves no instance,
// nothing allocated and the live count as it was, so that the instance made
// afterwards is still the machine's first.
TEST(ProcessCalls, CvnInitWhenEachAllocationFails) {
    ApiWorld w;
    TestHeap heap;
    w.init.alloc_fn = &TestHeap::allocate;
    w.init.realloc_fn = &TestHeap::reallocate;
    w.init.free_fn = &TestHeap::release;
    cvn::api::set_builtin_alloc_hook(&count_builtin);
    int failures = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE(n);
        g_builtin_calls = 0;
        g_builtin_fail_at = n;
        CVN_HINSTANCE h = nullptr;
        const std::int32_t rc = CvnInit(&w.init, &h);
        if (g_builtin_calls < n) {  // all of them have failed once
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(CvnTerm(h), 0);
            break;
        }
        EXPECT_EQ(rc, 1130203);
        EXPECT_EQ(h, nullptr);
        ++failures;
    }
    EXPECT_EQ(failures, 3);  // instance record, template, status pair
    g_builtin_fail_at = 0;
    cvn::api::set_builtin_alloc_hook(nullptr);

    int caller_failures = 0;
    for (std::size_t n = 1; n < 200; ++n) {
        SCOPED_TRACE(n);
        heap.fail_at(n);
        CVN_HINSTANCE h = nullptr;
        const std::int32_t rc = CvnInit(&w.init, &h);
        if (rc == 0) {
            EXPECT_EQ(h->instance_id & 0xFF, 1);  // no earlier attempt stayed counted
            EXPECT_EQ(CvnTerm(h), 0);
            break;
        }
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(heap.live_blocks(), 0u);
        ++caller_failures;
    }
    heap.fail_at(0);
    EXPECT_GT(caller_failures, 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// Read-only literals for every name argument; names that need trimming in
// writable buffers change as before.
TEST(ProcessCalls, LoginWithLiteralsAndWithNamesToTrim) {
    ServerWorld w;
    CVN_HCTX ctx = w.login("admin", kAdminPassword);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(CvnLogout(ctx), 0);

    char server[] = "  127.0.0.1 ";
    char user[] = " admin  ";
    std::uint16_t count = 0;
    CvnAppDb* pairs = nullptr;
    ASSERT_EQ(CvnLogin(w.h, server, user, kAdminPassword, &count, &pairs, &ctx), 0);
    EXPECT_STREQ(server, "127.0.0.1");
    EXPECT_STREQ(user, "admin");
    EXPECT_EQ(CvnFree(w.h, pairs), 0);
    EXPECT_EQ(CvnLogout(ctx), 0);

    // A 31-character user is refused whole and left as it was.
    char long_user[] = "abcdefghijklmnopqrstuvwxyz01234";
    EXPECT_EQ(CvnLogin(w.h, literal("127.0.0.1"), long_user, "x", &count, &pairs, &ctx),
              CVNAPI_NAME_TOO_LONG);
    EXPECT_STREQ(long_user, "abcdefghijklmnopqrstuvwxyz01234");
    const auto numbers = w.capture.numbers();
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), CVNAPI_NAME_TOO_LONG), numbers.end());

    // The in-place edits leave read-only names that need none alone.
    cvn::api::trim_name(nullptr, literal("Plan B"));
    cvn::api::title_case_name(nullptr, literal("Plan B"));
    cvn::api::trim_name(nullptr, literal(""));
}

// Ending another login (10002): a supervisor's ends the viewer's, whose key
// then stops working; the viewer may not end the supervisor's.
TEST(ServerWide, LogoutUserEndsAnotherLogin) {
    ServerWorld w;
    CVN_HCTX admin = w.login("admin", kAdminPassword);
    CVN_HCTX viewer = w.login("viewer", kViewerPassword);
    ASSERT_TRUE(admin && viewer);
    const std::uint32_t admin_key = admin->login_key;
    const std::uint32_t viewer_key = viewer->login_key;

    EXPECT_EQ(CvnLogoutUser(viewer, admin_key), ts::kMsgNotPermitted);
    EXPECT_EQ(CvnLogoutUser(admin, viewer_key), 0);
    const auto sent = w.server.requests(10002);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].login_key, admin_key);
    ASSERT_EQ(sent[1].items.size(), 1u);
    EXPECT_EQ(sent[1].items[0].type, 6);
    EXPECT_EQ(sent[1].items[0].u32(), viewer_key);

    std::uint16_t count = 0;
    CvnAppName* apps = nullptr;
    EXPECT_EQ(CvnListApplications(viewer, &count, &apps), ts::kMsgNotLoggedIn);
    EXPECT_EQ(CvnLogoutUser(admin, viewer_key), ts::kMsgNotLoggedIn);
    EXPECT_EQ(CvnLogoutUser(nullptr, viewer_key), CVNAPI_BAD_CONTEXT);
    CVN_HCTX local = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(w.h, nullptr, nullptr, &local), 0);
    EXPECT_EQ(CvnLogoutUser(local, viewer_key), CVNAPI_LOCAL_CONTEXT);
    EXPECT_EQ(CvnDeleteLocalContext(local), 0);
}

// Shutdown through a temporary context that is gone again on every path:
// refusals, a full table, missing arguments, success (the server ends after
// its answer) and a server that is no longer there.
TEST(ServerWide, ShutdownServer) {
    ServerWorld w(2);
    CVN_HCTX kept = w.login("viewer", kViewerPassword);
    ASSERT_NE(kept, nullptr);

    struct Case {
        const char* user;
        const char* password;
        std::int32_t answer;
    };
    const Case refusals[] = {
        {"admin", "wrong", ts::kMsgWrongPassword},
        {"nobody", "x", ts::kMsgUnknownUser},
        {"viewer", kViewerPassword, ts::kMsgNotPermitted},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.user);
        EXPECT_EQ(CvnShutdownServer(w.h, literal("127.0.0.1"), literal(c.user), c.password), c.answer);
        EXPECT_EQ(w.contexts_in_use(), 1);
    }
    EXPECT_EQ(CvnShutdownServer(w.h, literal("127.0.0.1"), literal("admin"), nullptr), CVNAPI_MISSING_ARG);
    EXPECT_EQ(CvnShutdownServer(w.h, nullptr, literal("admin"), kAdminPassword), CVNAPI_MISSING_ARG);
    EXPECT_EQ(CvnShutdownServer(nullptr, literal("127.0.0.1"), literal("admin"), kAdminPassword),
              CVNAPI_BAD_INSTANCE);

    // A full table leaves no room for the temporary context.
    CVN_HCTX second = w.login("viewer", kViewerPassword);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(CvnShutdownServer(w.h, literal("127.0.0.1"), literal("admin"), kAdminPassword),
              CVNAPI_NO_FREE_CONTEXT);
    EXPECT_FALSE(w.server.shut_down());
    EXPECT_EQ(CvnLogout(second), 0);

    char server[] = " 127.0.0.1";
    ASSERT_EQ(CvnShutdownServer(w.h, server, literal("admin"), kAdminPassword), 0);
    EXPECT_STREQ(server, "127.0.0.1");
    EXPECT_EQ(w.contexts_in_use(), 1);
    EXPECT_TRUE(w.server.wait_for_shutdown(5s));
    const auto sent = w.server.requests(13005);
    ASSERT_FALSE(sent.empty());
    const ts::LoggedRequest& last = sent.back();
    EXPECT_EQ(last.items_expected, 3);
    ASSERT_EQ(last.items.size(), 3u);
    EXPECT_EQ(last.items[0].str(), "admin");
    EXPECT_NE(last.items[1].str(), kAdminPassword);  // kept masked
    EXPECT_EQ(last.items[2].type, 6);
    EXPECT_EQ(last.items[2].u32(), 0x50200u);

    // The server is gone: the transport's failure, and still no context left.
    EXPECT_NE(CvnShutdownServer(w.h, literal("127.0.0.1"), literal("admin"), kAdminPassword), 0);
    EXPECT_EQ(w.contexts_in_use(), 1);
}

// After answering an asynchronous logout the server drops the connection:
// a client that goes on on it finds it gone.
TEST(ServerWide, ConnectionIsDroppedAfterAnAsynchronousLogout) {
    ServerWorld w;
    CVN_HCTX ctx = w.login("admin", kAdminPassword);
    ASSERT_NE(ctx, nullptr);
    CvnSessionBlock* sb = ctx->session;
    const std::uint32_t key = ctx->login_key;
    ASSERT_EQ(nxNetConnect(sb, "127.0.0.1", "CORVANE0"), 0);
    ASSERT_EQ(nxNetSendRequest(sb, 10005, 0, key), 0);
    ASSERT_EQ(nxNetReceiveResponse(sb), 0);
    (void)nxNetSendRequest(sb, 10020, 0, key);
    EXPECT_NE(nxNetReceiveResponse(sb), 0);
    EXPECT_EQ(nxNetAsyncDisconnect(sb), 0);
    EXPECT_TRUE(w.server.model()->logins().empty());
}

// The client settings word from the active application's service (10060,
// no items; one 32-bit value back).
TEST(ServerWide, ClientSettingsWord) {
    ServerWorld w;
    CVN_HCTX ctx = w.login("admin", kAdminPassword);
    ASSERT_NE(ctx, nullptr);
    std::uint16_t access = 0;
    ASSERT_EQ(CvnSetActive(ctx, "Acme", "Plan", &access), 0);
    w.server.model()->client_settings = 0x00C0FFEEu;
    std::uint32_t word = 7;
    ASSERT_EQ(cVNGetClientSettings(ctx, &word), 0);
    EXPECT_EQ(word, 0x00C0FFEEu);
    const auto sent = w.server.requests(10060);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].service, "Acme");
    EXPECT_EQ(sent[0].items_expected, 0);
    EXPECT_TRUE(sent[0].items.empty());
    EXPECT_EQ(sent[0].login_key, val(ctx->login_key));

    EXPECT_EQ(cVNGetClientSettings(ctx, nullptr), CVNAPI_MISSING_ARG);
    EXPECT_EQ(cVNGetClientSettings(nullptr, &word), CVNAPI_BAD_CONTEXT);
}
