// An allocation that throws inside the client API's own code while an
// instance starts or a local context is made: the call answers the
// out-of-memory status (a locale call that fails answers its step's code),
// hands back no handle and keeps nothing it made, so LeakSanitizer finds no
// block of a failed call. This file replaces the program's operator new.
#include <gtest/gtest.h>

#include <string>

#include "api_fixture.hpp"
#include "cvn/test/failing_new.hpp"
#include "cvnsys_base.h"

namespace {

constexpr const char* kApi = "libcvnapi.";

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

}  // namespace
