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

}  // namespace
