// An allocation that throws deep inside an export of the outline engine (the
// file reader's and writer's lists, the name hash's sort) comes back as the
// out-of-memory status 1130203 instead of reaching the C caller; the engine
// keeps no block and leaves no file behind, and the same call works once
// memory is there again. Only the shipped engine's own allocations are
// refused (the test session's heap is not).
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "cvn/test/failing_new.hpp"
#include "cvn/test/outline_files.hpp"
#include "cvn/test/support.hpp"
#include "cvn/test/test_session.hpp"
#include "cvnoutshr.h"

namespace {

constexpr const char* kEngine = "libcvnoutshr.";

TEST(OutlineThrownAllocation, AnOpenOrWriteThatRunsOutOfMemoryAnswersItAndKeepsNothing) {
    cvn::test::TestHeap heap;
    cvn::test::TestSession session;
    cvn::test::TempDir dir;
    dir.write("full.otl", cvn::test::outline_fixture("full"));
    const std::string in = dir.file("full.otl");

    CVN_HOUTLINE opened = nullptr;
    const int open_refusals = cvn::test::refuse_each_allocation(
        kEngine, [&] { return nxShrOtlOpenOutline(session.get(), in.c_str(), 0, &opened); },
        [&](std::int32_t rc, bool refused, long allowed) {
            SCOPED_TRACE("open, allocations allowed: " + std::to_string(allowed));
            if (!refused) {
                ASSERT_EQ(rc, 0);
                ASSERT_NE(opened, nullptr);
                return;
            }
            EXPECT_EQ(rc, CVNSD_NO_MEMORY);
            EXPECT_EQ(opened, nullptr);
            EXPECT_EQ(heap.live_blocks(), 0u);
        });
    EXPECT_GT(open_refusals, 0);
    ASSERT_NE(opened, nullptr);

    const std::size_t outline_blocks = heap.live_blocks();
    const std::string out = dir.file("out.otl");
    const int write_refusals = cvn::test::refuse_each_allocation(
        kEngine, [&] { return nxShrOtlWriteOutline(opened, out.c_str(), 1); },
        [&](std::int32_t rc, bool refused, long allowed) {
            SCOPED_TRACE("write, allocations allowed: " + std::to_string(allowed));
            EXPECT_EQ(rc, refused ? CVNSD_NO_MEMORY : 0);
            EXPECT_EQ(std::filesystem::exists(out), !refused);
            // Nothing but the outline and, after a write, nothing half-made.
            std::size_t files = 0;
            for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
            EXPECT_EQ(files, refused ? 1u : 2u);
            EXPECT_EQ(heap.live_blocks(), outline_blocks);
        });
    EXPECT_GT(write_refusals, 0);

    EXPECT_EQ(nxShrOtlCloseOutline(opened), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

}  // namespace
