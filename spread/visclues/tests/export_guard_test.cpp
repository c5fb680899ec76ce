// An allocation that throws deep inside an export of the library comes back
// as its failure answer (1) instead of ending the host: each allocation the
// library makes while writing the styles refused in turn, then the same call
// with enough memory answers 0 and writes the profile whole.
#include <gtest/gtest.h>

#include <string>

#include "clues_world.hpp"
#include "cvn/test/failing_new.hpp"
#include "style_model.hpp"

using cvn::clues::test::CluesWorld;

namespace {

TEST(CluesExportGuard, AThrownAllocationInAStyleWriteAnswersOne) {
    CluesWorld w;
    w.set_dimensions({"Time", "Market"});
    ASSERT_EQ(w.read(), 0);
    ASSERT_EQ(vicWriteStyles(&w.db), 0);
    const std::string whole = w.profile();

    const int refusals = cvn::test::refuse_each_allocation(
        "libcvnclues.",
        [&] {
            w.write_profile("");
            return vicWriteStyles(&w.db);
        },
        [&](std::int32_t rc, bool refused, long allowed) {
            SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
            EXPECT_EQ(rc, refused ? 1 : 0);
            if (!refused) EXPECT_EQ(w.profile(), whole);
        });
    EXPECT_GT(refusals, 0);
}

// Reading the styles rebuilds the dimension entries from the client API's
// dimension list, reading each dimension's profile key while it holds the
// list. Every allocation of the read refused in turn, the client API's and
// the profile reader's too: a refusal inside the library answers 1, one
// that makes the API refuse the list reads no entries (0), and the list is
// given back either way (the leak check at exit sees one that is kept).
TEST(CluesExportGuard, AStyleReadWhoseAllocationsAreRefusedKeepsNoDimensionList) {
    CluesWorld w;
    w.set_dimensions({"Time", "Market"});
    w.write_profile(
        "[olap1:Acme:Plan]\r\nVCBitmask=65535\r\nVCDimensionTime=Base,-10,80,0,0,0,0,255,3,0,0,1,1\r\n");
    const int refusals = cvn::test::refuse_each_allocation(
        nullptr, [&] { return w.read(); },
        [&](std::int32_t rc, bool refused, long allowed) {
            SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
            if (refused) {
                EXPECT_TRUE(rc == 0 || rc == 1) << rc;
            } else {
                EXPECT_EQ(rc, 0);
            }
        });
    EXPECT_GT(refusals, 0);
    ASSERT_NE(w.set(), nullptr);
    EXPECT_EQ(w.set()->dimensionCount, 2u);
}

}  // namespace
