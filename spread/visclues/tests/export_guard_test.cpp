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
using cvn::test::FailingNew;

namespace {

TEST(CluesExportGuard, AThrownAllocationInAStyleWriteAnswersOne) {
    CluesWorld w;
    w.set_dimensions({"Time", "Market"});
    ASSERT_EQ(w.read(), 0);
    ASSERT_EQ(vicWriteStyles(&w.db), 0);
    const std::string whole = w.profile();

    int refusals = 0;
    bool fine = false;
    for (long allowed = 0; allowed < 400 && !fine; ++allowed) {
        SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
        w.write_profile("");
        std::int32_t rc = 0;
        bool refused = false;
        {
            FailingNew fail(allowed, "libcvnclues.");
            rc = vicWriteStyles(&w.db);
            refused = FailingNew::refused();
        }
        if (refused) {
            ++refusals;
            EXPECT_EQ(rc, 1);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(w.profile(), whole);
            fine = true;
        }
    }
    EXPECT_GT(refusals, 0);
    EXPECT_TRUE(fine);
}

}  // namespace
