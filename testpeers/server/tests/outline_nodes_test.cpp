// The flat outline the search requests and the report engine work on: name
// patterns, generation and level names with their default forms, and names
// by the outline's letter-case rule with regular members before shared ones.
#include "outline_nodes.hpp"

#include <gtest/gtest.h>

#include "cvn/testserver/sample_data.hpp"

namespace cvn::testserver {
namespace {

// Each pattern runs twice over the same text, with letter case folded and then exact, so a row
// with two different results is one that case alone decides. "?" takes exactly one character and
// "*" a run of any length, also none.
TEST(MatchPattern, WildcardsAndLetterCase) {
    struct Case {
        const char* pattern;
        const char* text;
        bool folded;
        bool exact;
    };
    const Case kCases[] = {
        {"Boston", "Boston", true, true},
        {"boston", "Boston", true, false},
        {"Bost", "Boston", false, false},  // no wildcard: the whole text
        {"*", "", true, true},
        {"*", "Boston", true, true},
        {"", "", true, true},
        {"", "B", false, false},
        {"?", "", false, false},
        {"?", "B", true, true},
        {"B?ston", "Boston", true, true},
        {"B???ton", "Boston", false, false},
        {"*on", "Boston", true, true},
        {"*ON", "Boston", true, false},
        {"B*t*n", "Boston", true, true},
        {"*a*a*", "Atlanta", true, true},
        {"*a*a*a*", "Atlanta", true, false},  // two a's after the A with case
        {"a*", "Atlanta", true, false},
        {"*x", "Boston", false, false},
        {"**?", "B", true, true},
        {"*?*?*", "B", false, false},
        {"Dock\\*", "Dock\\Yard", true, true},  // a backslash is an ordinary byte
        {"Ou\xc5\x99*",
         "Ou\xc5\x99"
         "ad",
         true, true},  // bytes of UTF-8 text
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
        EXPECT_EQ(match_pattern(c.pattern, c.text, false), c.folded);
        EXPECT_EQ(match_pattern(c.pattern, c.text, true), c.exact);
    }
}

TEST(FlatOutline, GenerationAndLevelNamesWithTheirDefaultForms) {
    Model m;
    std::string error;
    ASSERT_TRUE(load_sample_file(sample_data_path(), {}, m, error)) << error;
    const FlatOutline outline(*m.find_database("Acme", "Plan"));
    const std::size_t time = outline.find_dimension("time");
    const std::size_t region = outline.find_dimension("Region");
    // find_dimension reports a miss as kNoNode, which must not be used as an index below.
    ASSERT_NE(time, kNoNode);
    ASSERT_NE(region, kNoNode);
    struct Case {
        std::size_t dim;
        const char* name;
        bool generation;
        int want;  // -1: not a name of the dimension
    };
    // A name counts only for the kind asked for and for its own dimension: Lev1,Time is no
    // generation, and Gen3,Region is no name of Time. Gen99999 does not fit the 16-bit result and
    // must be refused, not cut down to 34463.
    const Case kCases[] = {
        {time, "Quarters", true, 2},      {time, "quarters", true, 2},  // folded outline
        {time, "Months", false, 0},       {time, "Months", true, -1},
        {time, "Gen3,Time", true, 3},     {time, "GEN3,time", true, 3},
        {time, "Lev1,Time", false, 1},    {time, "Lev1,Time", true, -1},
        {time, "Gen3,Region", true, -1},  {region, "Gen4,Region", true, 4},
        {region, "Gen,Region", true, -1}, {region, "Gen99999,Region", true, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A value that no row expects, so a call that reports success without setting the number
        // fails the check below.
        std::uint16_t number = 777;
        EXPECT_EQ(outline.level_number(c.dim, c.name, c.generation, number), c.want >= 0);
        if (c.want >= 0) {
            EXPECT_EQ(number, c.want);
        }
    }
    // Generations count down from the dimension as 1, levels count up from the lowest members as
    // 0. Boston is therefore three steps below Region, and Region itself is at level 3.
    EXPECT_EQ(outline[outline.find("Boston")].generation, 4);
    EXPECT_EQ(outline[outline.find("Market")].level, 2);
    EXPECT_EQ(outline[region].level, 3);
}

TEST(FlatOutline, RegularMembersBeforeSharedOnesAndTheCaseRule) {
    Model m;
    std::string error;
    ASSERT_TRUE(
        load_sample_text("application A\ndatabase A B case-sensitive\ndimension A B Geo\n"
                         "  South\n    Oslo share=3\n  North alias.Default=Nord\n    Oslo\n",
                         {}, m, error))
        << error;
    const FlatOutline outline(*m.find_database("A", "B"));
    const std::size_t oslo = outline.find("Oslo");
    ASSERT_NE(oslo, kNoNode);
    EXPECT_FALSE(outline[oslo].is_shared());
    EXPECT_EQ(outline[outline[oslo].parent].name, "North");
    EXPECT_EQ(outline.find_in(0, "Oslo"), oslo);
    // The database is case-sensitive, so "oslo" finds nothing here, while the sample's outline
    // above accepts "time" for Time. The same rule makes the alias "NORD" miss.
    EXPECT_EQ(outline.find("oslo"), kNoNode);
    EXPECT_EQ(outline.find_by_alias(kNoNode, "Nord"), outline.find("North"));
    EXPECT_EQ(outline.find_by_alias(0, "NORD"), kNoNode);
    EXPECT_EQ(outline.alias(outline.find("North"), "default"), "Nord");  // table names fold
}

}  // namespace
}  // namespace cvn::testserver
