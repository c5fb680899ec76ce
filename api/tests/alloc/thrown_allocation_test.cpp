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

#include "api_fixture.hpp"
#include "cvn/test/failing_new.hpp"
#include "cvnsys_base.h"

namespace {

constexpr const char* kApi = "libcvnapi.";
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

}  // namespace
