// An allocation that throws inside the client API's own code while an
// instance starts or a local context is made: the call answers the
// out-of-memory status (a locale call that fails answers its step's code),
// hands back no handle and keeps nothing it made, so LeakSanitizer finds no
// block of a failed call. This file replaces the program's operator new.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cvn/api/api_fixture.hpp"
#include "cvn/test/failing_new.hpp"
#include "cvn/test/sandbox_server.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnapi_login.h"
#include "cvnsys_base.h"

namespace {

constexpr const char* kApi = "libcvnapi.";
// The caller's allocator functions of failing_new.hpp live in this program.
constexpr const char* kThisProgram = "cvnapi_alloc_tests";
// Every allocation of the thread counts: the system layer's texts are
// made by the C++ run time on its behalf.
constexpr const char* kAnyModule = nullptr;

// The start's wait between tries to make the client id file: memory comes
// back while it waits (a shortage that passes).
void memory_returns(std::uint32_t) noexcept {
    cvn::test::g_new_allowance.store(-1);
}

std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ApiThrownAllocation, AStartOrLocalContextThatRunsOutOfMemoryAnswersItAndKeepsNothing) {
    cvn::test::ApiWorld w;
    CVN_HINSTANCE h = nullptr;
    const int start_refusals = cvn::test::refuse_each_allocation(
        kApi, [&] { return w.start(&h); },
        [&](std::int32_t rc, bool refused, long allowed) {
            SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
            if (!refused) {
                EXPECT_EQ(rc, 0);
                return;
            }
            const bool expected =
                rc == CVNSD_NO_MEMORY || rc == CVNAPI_LOCALE_SET || rc == CVNAPI_LOCALE_HANDLE;
            EXPECT_TRUE(expected) << "answer " << rc;
            EXPECT_EQ(h, nullptr);
        });
    EXPECT_GT(start_refusals, 0);
    ASSERT_NE(h, nullptr);

    CVN_HCTX ctx = nullptr;
    const int context_refusals = cvn::test::refuse_each_allocation(
        kApi, [&] { return CvnCreateLocalContext(h, nullptr, nullptr, &ctx); },
        [&](std::int32_t rc, bool refused, long allowed) {
            SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
            EXPECT_EQ(rc, refused ? CVNSD_NO_MEMORY : 0);
            EXPECT_EQ(ctx == nullptr, refused);
        });
    EXPECT_GT(context_refusals, 0);
    EXPECT_EQ(CvnDeleteLocalContext(ctx), 0);
}

// Memory running out while a start checks for the client id file must not
// pass for a missing file: were it taken so, the next try, once memory is
// back, would truncate and rewrite the machine's id. An instance delivered
// while memory is still short ends cleanly (the handle table's clean-up
// needs no memory).
TEST(ApiThrownAllocation, AStartWhoseFileCheckRunsOutOfMemoryKeepsTheClientIdFile) {
    cvn::test::ApiWorld w;
    cvn::api::set_sleep_hook(&memory_returns);
    w.sandbox.dir().write("windows/Corvane.id", cvn::test::hex("01 02 03 04"));
    const int refusals = cvn::test::refuse_each_allocation(
        kAnyModule,
        [&] {
            CVN_HINSTANCE h = nullptr;
            const std::int32_t rc = CvnInit(&w.init, &h);
            if (h != nullptr) (void)CvnTerm(h);
            return rc;
        },
        [&](std::int32_t, bool, long allowed) {
            SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
            EXPECT_EQ(file_bytes(w.client_id_file()), cvn::test::hex("01 02 03 04"));
        });
    EXPECT_GT(refusals, 0);
}

// A caller whose allocate and reallocate functions throw std::bad_alloc
// when memory runs out (a C++ caller's operator new) instead of answering a
// status: every call that takes memory through them answers the
// out-of-memory status, hands nothing back and keeps nothing, and the
// process goes on. Start, login (transport buffers, the pair list), the
// memory calls and a call that hands copies back, each allocation refused
// in turn.
TEST(ApiThrownAllocation, ACallersAllocatorThatThrowsAnswersOutOfMemory) {
    cvn::test::ApiWorld w;
    cvn::testserver::ServerOptions options;
    options.passwords.passwords = {{"admin", "Pw-admin-4711"}};
    cvn::testserver::Server server(options);
    ASSERT_TRUE(cvn::test::start_server_for(server, w.sandbox));
    w.init.alloc_fn = &cvn::test::new_block_alloc;
    w.init.realloc_fn = &cvn::test::new_block_realloc;
    w.init.free_fn = &cvn::test::new_block_free;

    // CvnInit itself: the world's start keeps its handles in a list of this
    // program, whose growth would count as the caller's allocation.
    CVN_HINSTANCE h = nullptr;
    const int start_refusals = cvn::test::refuse_each_allocation(
        kThisProgram, [&] { return CvnInit(&w.init, &h); },
        [&](std::int32_t rc, bool refused, long allowed) {
            SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
            if (refused && rc == CVNAPI_CLIENT_ID_FILE) {
                // The client id file's report ran short: the instance is
                // still delivered, as on any failure to make that file.
                ASSERT_NE(h, nullptr);
                EXPECT_EQ(CvnTerm(h), 0);
                h = nullptr;
                return;
            }
            EXPECT_EQ(rc, refused ? CVNSD_NO_MEMORY : 0);
            EXPECT_EQ(h == nullptr, refused);
        });
    EXPECT_GT(start_refusals, 0);
    ASSERT_NE(h, nullptr);

    CVN_HCTX ctx = nullptr;
    const int login_refusals = cvn::test::refuse_each_allocation(
        kThisProgram,
        [&] {
            char host[32] = "127.0.0.1";
            char user[32] = "admin";
            std::uint16_t count = 0;
            CvnAppDb* pairs = nullptr;
            const std::int32_t rc = CvnLogin(h, host, user, "Pw-admin-4711", &count, &pairs, &ctx);
            if (pairs != nullptr) (void)CvnFree(h, pairs);
            return rc;
        },
        [&](std::int32_t rc, bool refused, long allowed) {
            SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
            if (refused) {
                EXPECT_NE(rc, 0);
                EXPECT_EQ(ctx, nullptr);
            } else {
                EXPECT_EQ(rc, 0);
            }
        });
    EXPECT_GT(login_refusals, 0);
    ASSERT_NE(ctx, nullptr);
    std::uint16_t access = 0;
    ASSERT_EQ(CvnSetActive(ctx, "Acme", "Plan", &access), 0);

    const int copy_refusals = cvn::test::refuse_each_allocation(
        kThisProgram,
        [&] {
            char* app = nullptr;
            char* db = nullptr;
            std::uint16_t level = 0;
            const std::int32_t rc = CvnGetActive(ctx, &app, &db, &level);
            if (app != nullptr) (void)CvnFree(h, app);
            if (db != nullptr) (void)CvnFree(h, db);
            return rc;
        },
        [&](std::int32_t rc, bool refused, long allowed) {
            SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
            EXPECT_EQ(rc, refused ? CVNSD_NO_MEMORY : 0);
        });
    EXPECT_GT(copy_refusals, 0);

    void* block = nullptr;
    {
        cvn::test::FailingNew fail(0, kThisProgram);
        EXPECT_EQ(CvnAlloc(h, 64, &block), CVNSD_NO_MEMORY);
    }
    EXPECT_EQ(block, nullptr);
    ASSERT_EQ(CvnAlloc(h, 64, &block), 0);
    void* const kept = block;
    {
        cvn::test::FailingNew fail(0, kThisProgram);
        EXPECT_EQ(CvnRealloc(h, 128, &block), CVNSD_NO_MEMORY);
    }
    EXPECT_EQ(block, kept) << "a failed reallocation leaves the old block";
    EXPECT_EQ(CvnFree(h, block), 0);
    EXPECT_EQ(CvnLogout(ctx), 0);
    EXPECT_EQ(CvnTerm(h), 0);
}

}  // namespace
