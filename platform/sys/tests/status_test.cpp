// The test framework's printing of a Status: a failed comparison shows the
// status number, not the object's bytes.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "cvn/status.hpp"

namespace {

TEST(StatusPrinting, AFailedComparisonShowsTheNumbers) {
    // Compared with a number, as most tests do.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(cvn::Status(1130203), 1130001), "Which is: 1130203");
    // Success is named; a negative answer keeps its sign.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(cvn::Status(), cvn::Status(-15)), "Which is: 0 (ok)");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(cvn::Status(), cvn::Status(-15)), "Which is: -15");
    EXPECT_EQ(::testing::PrintToString(cvn::Status(9)), "9");
}

}  // namespace
