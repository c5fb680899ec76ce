/*
 * Looks ordinals up in a small sorted table and checks both the rows found and the null given for
 * gaps. The rows hold function addresses with the type erased, so a caller must cast one back to
 * its own type before calling.
 */
#include "cvn/ordinal_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct Row {
    std::uint16_t ordinal;
    const char* name;
    cvn::OrdinalAddress address;
};

int first() {
    return 1;
}
double second(int x) {
    return x * 2.0;
}

// Gaps (1, 4), a row with no address and the highest ordinal a table can
// hold: the lookup must find exactly the rows that are there.
const Row kRows[] = {
    {2, "first", cvn::ordinal_address(&first)},
    {3, "second", cvn::ordinal_address(&second)},
    {5, "absent", nullptr},
    {65535, "last", cvn::ordinal_address(&first)},
};

TEST(OrdinalTable, FindsTheRowsThatAreThereAndNoOther) {
    struct Case {
        std::uint16_t ordinal;
        const char* want;  // null: no row
    };
    const Case kCases[] = {
        {0, nullptr},  {1, nullptr}, {2, "first"},     {3, "second"},   {4, nullptr},
        {5, "absent"}, {6, nullptr}, {65534, nullptr}, {65535, "last"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.ordinal);
        const Row* r = cvn::find_ordinal(kRows, c.ordinal);
        if (c.want == nullptr) {
            EXPECT_EQ(r, nullptr);
        } else {
            ASSERT_NE(r, nullptr);
            EXPECT_STREQ(r->name, c.want);
            EXPECT_EQ(r->ordinal, c.ordinal);
        }
    }
}

TEST(OrdinalTable, AnAddressCastsBackToTheExportItHolds) {
    const Row* r = cvn::find_ordinal(kRows, 3);
    ASSERT_NE(r, nullptr);
    // The cast must name exactly the type of second, since a call through another function type is
    // undefined.
    const auto call = reinterpret_cast<double (*)(int)>(r->address);
    EXPECT_EQ(call(21), 42.0);
    // The row is found but its address is null, so a caller must check both.
    EXPECT_EQ(cvn::find_ordinal(kRows, 5)->address, nullptr);
}

}  // namespace
