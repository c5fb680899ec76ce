// Formulas, comments, user attributes, generation and level names and
// dynamic-time-series members: refusal tables in the order the checks run,
// the listings' four selections, the cut name slots, and the read-only
// outline and verified flag of every change.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "engine_world.hpp"
#include "cvn/outline/hash_check.hpp"

namespace cvn::outline::test {
namespace {

using cvn::test::TestHeap;
using cvn::test::TestSession;

using Call = std::function<std::int32_t(CVN_HOUTLINE)>;
// One step of a table: the call is wrapped as a function of the outline, so functions with
// different arguments fit in one list. A want of 0 means the change is accepted.
struct Row {
    const char* name;
    Call call;
    std::int32_t want;
};

// Runs each row on the outline, checking the status, that a refusal leaves
// the outline as it was, and the hash.
void run_rows(CVN_HOUTLINE o, std::initializer_list<Row> rows) {
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Taken anew for each row, so that the changes of earlier accepted rows count as the
        // unchanged state.
        const std::string before = dump(o);
        EXPECT_EQ(r.call(o), r.want);
        // Accepted rows are not compared, since an accepted call may leave the outline the same,
        // as when adding an attribute that is already there.
        if (r.want != 0) {
            EXPECT_EQ(dump(o), before);
        }
        EXPECT_EQ(check_hash(o), "");
    }
}

// Covers which members may have a formula, the limit on comments, and how formula, last formula
// and comment stay independent of each other.
TEST(MemberTexts, FormulasAndComments) {
    TestHeap heap;
    TestSession session;
    // L needs the child c, since a label-only member without children is an error. The member m
    // starts with a last formula but no formula, so the two can be told apart.
    OutlinePtr o = build(*session, "D\n  m last-formula=old\n  L label-only\n    c\n  S shared\n");
    CvnOtlItem* m = find(o.get(), "m");
    CvnOtlItem* l = find(o.get(), "L");
    CvnOtlItem* s = find(o.get(), "S");
    // This is the longest comment accepted; one more byte, 8193, is refused.
    const std::string comment(8192, 'c');
    // The deletion has to come before the row that sets a formula: at that point m has only its
    // last formula, which does not count as one to delete.
    run_rows(
        o.get(),
        {
            {"formula: empty", [&](CVN_HOUTLINE x) { return nxShrOtlSetMemberFormula(x, m, ""); },
             CVNOTL_EMPTY_FORMULA},
            {"formula: label-only", [&](CVN_HOUTLINE x) { return nxShrOtlSetMemberFormula(x, l, "c * 2;"); },
             CVNOTL_NO_FORMULA_HERE},
            {"formula: shared", [&](CVN_HOUTLINE x) { return nxShrOtlSetMemberFormula(x, s, "1;"); },
             CVNOTL_NO_FORMULA_HERE},
            {"formula: delete none", [&](CVN_HOUTLINE x) { return nxShrOtlDeleteMemberFormula(x, m); },
             CVNOTL_NO_FORMULA},
            {"formula: set", [&](CVN_HOUTLINE x) { return nxShrOtlSetMemberFormula(x, m, "c + 1;"); }, 0},
            {"comment: 8193 bytes",
             [&](CVN_HOUTLINE x) { return nxShrOtlSetMemberCommentEx(x, m, (comment + "c").c_str()); },
             CVNOTL_COMMENT_TOO_LONG},
            {"comment: 8192 bytes",
             [&](CVN_HOUTLINE x) { return nxShrOtlSetMemberCommentEx(x, m, comment.c_str()); }, 0},
        });
    char* text = nullptr;
    ASSERT_EQ(nxShrOtlGetMemberFormula(o.get(), m, &text), 0);
    EXPECT_STREQ(text, "c + 1;");
    EXPECT_EQ(TestHeap::release(text), 0);
    ASSERT_EQ(nxShrOtlGetMemberLastFormula(o.get(), m, &text), 0);
    EXPECT_STREQ(text, "old") << "the last formula stays";
    EXPECT_EQ(TestHeap::release(text), 0);
    ASSERT_EQ(nxShrOtlGetMemberCommentEx(o.get(), m, &text), 0);
    EXPECT_EQ(std::strlen(text), 8192u);
    EXPECT_EQ(TestHeap::release(text), 0);
    // Empty text is treated differently here than for a formula: an empty formula is refused,
    // while an empty comment is accepted and deletes the old one.
    EXPECT_EQ(nxShrOtlSetMemberCommentEx(o.get(), m, ""), 0);
    EXPECT_EQ(m->comment, nullptr) << "an empty comment removes it";
    // Set again because the earlier changes may have cleared it, so the check after the deletion
    // has something to show.
    o->verified = 1;
    EXPECT_EQ(nxShrOtlDeleteMemberFormula(o.get(), m), 0);
    EXPECT_EQ(m->formula, nullptr);
    EXPECT_EQ(o->verified, 1) << "deleting a formula leaves the verified flag";
}

// Attribute names are matched without regard to case, limited to 80 bytes and refused on shared
// members. The rows build up the list that is read back at the end.
TEST(MemberTexts, UserAttributes) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, "D\n  m uda=Big\n  S shared\nE\n  D\n");
    CvnOtlItem* m = find(o.get(), "m");
    CvnOtlItem* s = find(o.get(), "S");
    // Starting from Big, adding BIG changes nothing, 40 two-byte characters (80 bytes) and Diet
    // are added, and deleting big removes Big. Two attributes remain. The 41 characters would be
    // 82 bytes and are refused.
    run_rows(
        o.get(),
        {
            {"breaking the name rule", [&](CVN_HOUTLINE x) { return nxShrOtlSetUserAttribute(x, m, "(x"); },
             CVNOTL_BAD_ATTRIBUTE},
            {"41 two-byte characters",
             [&](CVN_HOUTLINE x) { return nxShrOtlSetUserAttribute(x, m, two_byte_chars(41).c_str()); },
             CVNOTL_BAD_ATTRIBUTE},
            {"on a shared member", [&](CVN_HOUTLINE x) { return nxShrOtlSetUserAttribute(x, s, "Big"); },
             CVNOTL_SHARED_ATTRIBUTE},
            {"delete one not there",
             [&](CVN_HOUTLINE x) { return nxShrOtlDeleteUserAttribute(x, m, "Small"); }, CVNOTL_NO_ATTRIBUTE},
            {"one already there in other capitals",
             [&](CVN_HOUTLINE x) { return nxShrOtlSetUserAttribute(x, m, "BIG"); }, 0},
            {"40 two-byte characters",
             [&](CVN_HOUTLINE x) { return nxShrOtlSetUserAttribute(x, m, two_byte_chars(40).c_str()); }, 0},
            {"a new one", [&](CVN_HOUTLINE x) { return nxShrOtlSetUserAttribute(x, m, "Diet"); }, 0},
            {"delete in other capitals",
             [&](CVN_HOUTLINE x) { return nxShrOtlDeleteUserAttribute(x, m, "big"); }, 0},
        });
    // A 200-byte attribute added without checks comes back cut to 80 bytes.
    ASSERT_EQ(otlAddUserAttribute(session.get(), m, std::string(200, 'a').c_str()), 0);
    std::uint16_t count = 0;
    char* slots = nullptr;
    ASSERT_EQ(nxShrOtlGetUserAttributes(o.get(), m, &count, &slots), 0);
    // The two left by the rows and the long one added directly make three. A fourth would mean
    // that BIG had been stored beside Big.
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(std::string(slots), two_byte_chars(40));
    // Each slot is 81 bytes, 80 for the name and one for the terminator, so the slots start at 0,
    // 81 and 162.
    EXPECT_STREQ(slots + 81, "Diet");
    // The string ends at the slot's terminator, so equality shows that the 200 bytes were cut to
    // 80 and closed properly.
    EXPECT_EQ(std::string(slots + 162), std::string(80, 'a'));
    EXPECT_EQ(TestHeap::release(slots), 0);
}

// Collects the attributes of a member and everything below it, each once and without regard to
// case. Big and big count as one, the shared member's Odd is included, and Market's attributes
// stay out.
TEST(MemberTexts, DimensionAttributesOfALocalOutline) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session,
                         "Product uda=Big\n  Cola uda=big uda=Diet\n  S shared uda=Odd\nMarket uda=Region\n  "
                         "East uda=Coastal\n");
    CvnMemberQueryRec query{};
    // Written in lower case although the outline has Product: the name is found regardless of
    // case.
    query.dimension = "product";
    CvnMemberQueryCounts counts{};
    char* names = nullptr;
    ASSERT_EQ(nxShrOtlGetDimensionUserAttributes(o.get(), &query, &counts, &names), 0);
    ASSERT_EQ(counts.returned, 3u);
    EXPECT_STREQ(names, "Big");
    EXPECT_STREQ(names + 81, "Diet");
    EXPECT_STREQ(names + 162, "Odd");
    EXPECT_EQ(TestHeap::release(names), 0);
    // A member below the dimension is accepted as the starting point. One name comes back, where
    // the whole of Market would give two, Region and Coastal.
    query.dimension = "East";
    ASSERT_EQ(nxShrOtlGetDimensionUserAttributes(o.get(), &query, &counts, &names), 0);
    EXPECT_EQ(counts.returned, 1u);
    EXPECT_EQ(TestHeap::release(names), 0);
    query.dimension = "Nowhere";
    EXPECT_EQ(nxShrOtlGetDimensionUserAttributes(o.get(), &query, &counts, &names), CVNOTL_NOT_DIMENSION);
    // The pointer still held the address released above, so null here shows that the failing call
    // cleared it.
    EXPECT_EQ(names, nullptr);
    query.dimension = "Product";
    // Repeats the call with allocations failing. The exchange sets names to null as it releases
    // the block, so a later round cannot release it again. The live blocks are counted after all
    // earlier results were released.
    fail_each_allocation(
        heap, [&] { return nxShrOtlGetDimensionUserAttributes(o.get(), &query, &counts, &names); },
        [&] { EXPECT_EQ(TestHeap::release(std::exchange(names, nullptr)), 0); }, heap.live_blocks());
}

// Time has generations 1 to 3 and levels 2 to 0 from top to bottom. Generation 2 and level 1 are
// already named, which leaves generation 3 and level 0 free for the accepted rows.
constexpr std::string_view kTime =
    "Time time gen.2=Quarter lev.1=Sums\n"
    "  Q1\n"
    "    Jan\n"
    "Market\n"
    "  East alias.Default=Orient\n";

// Most refusal rows that name an order break two rules at once, so the status tells which check
// runs first. The accepted rows come last and supply the names that are read and deleted
// afterwards.
TEST(LevelNames, NamingRefusalsInOrder) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, kTime);
    o->verified = 1;
    const auto gen = [](const char* dim, std::uint16_t n, std::string name) {
        // The name is captured by value as a string. The row runs only after the table is built,
        // when a pointer into a temporary such as two_byte_chars(41) would no longer be valid.
        return [=](CVN_HOUTLINE x) { return nxShrOtlSetGenName(x, dim, n, name.c_str()); };
    };
    // Works like gen, but for levels, which count from 0 at the leaves; number 0 is therefore
    // valid here and refused for generations.
    const auto lev = [](const char* dim, std::uint16_t n, std::string name) {
        return [=](CVN_HOUTLINE x) { return nxShrOtlSetLevelName(x, dim, n, name.c_str()); };
    };
    // The name is checked first, then the dimension, generation 0, an already named number, and
    // last the use of the name elsewhere. A name must be free across the generations and levels of
    // all dimensions and must not be a member name or an alias, in any capitals.
    run_rows(o.get(),
             {
                 {"a bad name before an unknown dimension", gen("Nope", 0, "-x"), CVNOTL_BAD_GEN_NAME},
                 {"41 two-byte characters", gen("Time", 3, two_byte_chars(41)), CVNOTL_BAD_GEN_NAME},
                 {"an unknown dimension before generation 0", gen("Nope", 0, "Months"), CVNOTL_NOT_DIMENSION},
                 {"a member that is no dimension", gen("Q1", 3, "Months"), CVNOTL_NOT_DIMENSION},
                 {"generation 0 before a used name", gen("time", 0, "Quarter"), CVNOTL_GENERATION_ZERO},
                 {"a named number before a used name", gen("Time", 2, "Sums"), CVNOTL_NUMBER_NAMED},
                 {"a generation name in other capitals", gen("Market", 2, "QUARTER"), CVNOTL_GEN_NAME_USED},
                 {"a level name of another dimension", lev("Market", 0, "sums"), CVNOTL_GEN_NAME_USED},
                 {"a member name", gen("Time", 3, "east"), CVNOTL_NAME_IS_MEMBER},
                 {"an alias", gen("Time", 3, "Orient"), CVNOTL_NAME_IS_MEMBER},
                 {"level 0 is valid", lev("Time", 0, "Leaves"), 0},
                 {"generation 3", gen("Time", 3, "Months"), 0},
                 {"40 two-byte characters", gen("Market", 1, two_byte_chars(40)), 0},
             });
    EXPECT_EQ(o->verified, 0);
    char* text = nullptr;
    EXPECT_EQ(nxShrOtlGetGenName(o.get(), "Time", 3, &text), 0);
    EXPECT_STREQ(text, "Months");
    EXPECT_EQ(TestHeap::release(text), 0);
    // Generation 3 has just been named, but level 3 has not: the two numberings are separate, and
    // a number without a name gives an error.
    EXPECT_EQ(nxShrOtlGetLevelName(o.get(), "Time", 3, &text), CVNOTL_NO_GEN_NAME);
    EXPECT_EQ(nxShrOtlGetGenName(o.get(), "Nope", 3, &text), CVNOTL_NOT_DIMENSION);
    // The last row removes the name Months that the first table gave to generation 3, so it
    // depends on that table having run.
    run_rows(o.get(),
             {
                 {"delete: not a dimension",
                  [](CVN_HOUTLINE x) { return nxShrOtlDeleteGenName(x, "Jan", 3); }, CVNOTL_NOT_DIMENSION},
                 {"delete: no such name",
                  [](CVN_HOUTLINE x) { return nxShrOtlDeleteLevelName(x, "Time", 2); }, CVNOTL_NO_GEN_NAME},
                 {"delete", [](CVN_HOUTLINE x) { return nxShrOtlDeleteGenName(x, "Time", 3); }, 0},
             });
    EXPECT_EQ(nxShrOtlGetGenName(o.get(), "Time", 3, &text), CVNOTL_NO_GEN_NAME);
}

// Writes a listing as number, colon, name and semicolon for each entry, so that whole listings can
// be compared as one string. A refusal becomes its status as text.
std::string listing(CVN_HOUTLINE o, const char* dim, std::uint16_t selection, bool generations = true) {
    // Starts at 99 so that a successful call that failed to set the count would not pass as an
    // empty list.
    std::uint32_t count = 99;
    CvnOtlNameRecord* names = nullptr;
    const std::int32_t rc = generations ? nxShrOtlGetGenNames(o, dim, selection, &count, &names)
                                        : nxShrOtlGetLevelNames(o, dim, selection, &count, &names);
    if (rc != 0) return "error " + std::to_string(rc);
    std::string out;
    for (std::uint32_t i = 0; i < count; ++i)
        out += std::to_string(val(names[i].number)) + ":" + names[i].name + ";";
    // An empty listing must come with a null pointer, and a filled one with a block for the caller
    // to release.
    EXPECT_EQ(count == 0, names == nullptr);
    EXPECT_EQ(TestHeap::release(names), 0);
    return out;
}

// Selection 0 gives the stored name where there is one and the default elsewhere, 1 only stored
// names, 2 the default for every number, 3 the default only for numbers without a stored name.
// Selection 4 is refused.
TEST(LevelNames, ListingsWithTheirFourSelections) {
    TestHeap heap;
    TestSession session;
    const struct {
        const char* text;
        bool generations;
        // The index is the selection. In the first case Quarter replaces Gen2,Year in selection 0,
        // stands alone in 1, and leaves a gap at 2 in selection 3. In the second case the stored
        // name equals the default apart from capitals, so it counts as no name of its own and is
        // shown in the default spelling.
        const char* want[5];
    } kCases[] = {
        {"Year gen.2=Quarter\n  Q1\n    Jan\n",
         true,
         {"1:Gen1,Year;2:Quarter;3:Gen3,Year;", "2:Quarter;", "1:Gen1,Year;2:Gen2,Year;3:Gen3,Year;",
          "1:Gen1,Year;3:Gen3,Year;", "error 1060069"}},
        {"Year gen.2=gen2,YEAR\n  Q1\n    Jan\n",
         true,
         {"1:Gen1,Year;2:Gen2,Year;3:Gen3,Year;", "", "1:Gen1,Year;2:Gen2,Year;3:Gen3,Year;",
          "1:Gen1,Year;2:Gen2,Year;3:Gen3,Year;", "error 1060069"}},
        {"Year lev.0=Months gen.1=Top\n  Q1\n    Jan\n",
         false,
         {"0:Months;1:Lev1,Year;2:Lev2,Year;", "0:Months;", "0:Lev0,Year;1:Lev1,Year;2:Lev2,Year;",
          "1:Lev1,Year;2:Lev2,Year;", "error 1060069"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        OutlinePtr o = build(*session, c.text);
        for (std::uint16_t sel = 0; sel < 5; ++sel) {
            SCOPED_TRACE(sel);
            EXPECT_EQ(listing(o.get(), "Year", sel, c.generations), c.want[sel]);
        }
        // An unknown dimension is refused before there is anything to list.
        EXPECT_EQ(listing(o.get(), "Nope", 0), "error 1060057");
        std::uint32_t count = 0;
        CvnOtlNameRecord* names = nullptr;
        fail_each_allocation(
            heap, [&] { return nxShrOtlGetGenNames(o.get(), "Year", 0, &count, &names); },
            [&] { EXPECT_EQ(TestHeap::release(std::exchange(names, nullptr)), 0); }, heap.live_blocks());
    }
    // Default names of a dimension with a 78-byte name are cut to 80 bytes.
    const std::string long_name(78, 'N');
    OutlinePtr o = build(*session, long_name + "\n");
    // The prefix Gen1, with its comma takes 5 bytes, so 75 of the 78 letters still fit into 80.
    EXPECT_EQ(listing(o.get(), long_name.c_str(), 2), "1:Gen1," + long_name.substr(0, 75) + ";");
}

// Enabling a member ties it to a generation of the time dimension and gives that generation a
// name; disabling takes both back. The test follows Q-T-D through this cycle and then lists
// several enabled members.
TEST(DynamicTimeSeries, EnableDisableAndList) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, "Time time\n  Q1\n    Jan\n      W1\nMarket\n");
    const auto enable = [](const char* name, std::uint16_t gen, std::uint8_t on) {
        return [=](CVN_HOUTLINE x) { return nxShrOtlEnableDTSMember(x, name, gen, on); };
    };
    // The order matters: enabling Q-T-D names generation 3, which is why H-T-D is then refused
    // there. Disabling must give the generation in use, but for W-T-D, which was never enabled, it
    // succeeds and does nothing.
    run_rows(o.get(),
             {
                 {"an unknown DTS member", enable("Q-T-X", 3, 1), CVNOTL_NOT_DTS_MEMBER},
                 {"Q-T-D at generation 3", enable("q-t-d", 3, 1), 0},
                 {"H-T-D at a named generation", enable("H-T-D", 3, 1), CVNOTL_NUMBER_NAMED},
                 {"disable with another generation", enable("Q-T-D", 2, 0), CVNOTL_DTS_NOT_AT_GENERATION},
                 {"disable a disabled member", enable("W-T-D", 2, 0), 0},
             });
    char* text = nullptr;
    ASSERT_EQ(nxShrOtlGetGenName(o.get(), "Time", 3, &text), 0);
    EXPECT_STREQ(text, "Quarter");
    EXPECT_EQ(TestHeap::release(text), 0);
    // Only Q-T-D counts: neither the refused H-T-D nor the disabling of W-T-D changed the number.
    EXPECT_EQ(o->dts_enabled_count, 1);
    o->verified = 1;
    EXPECT_EQ(nxShrOtlEnableDTSMember(o.get(), "Q-T-D", 3, 0), 0);
    EXPECT_EQ(o->verified, 0);
    EXPECT_EQ(nxShrOtlGetGenName(o.get(), "Time", 3, &text), CVNOTL_NO_GEN_NAME);
    // Entry 4 is that of Q-T-D. After disabling, its generation is 0xFFFF, which stands for none,
    // and not 0.
    EXPECT_EQ(val(o->dts[4]->generation), 0xFFFF);
    EXPECT_EQ(o->dts[4]->enabled, 0);
    EXPECT_EQ(o->dts_enabled_count, 0);

    std::uint16_t count = 9;
    // A non-null start value that is never followed, so the null check shows that an empty list
    // clears the pointer.
    CvnOtlDtsRecord* records = reinterpret_cast<CvnOtlDtsRecord*>(&heap);
    EXPECT_EQ(nxShrOtlGetEnabledDTSMembers(o.get(), &count, &records), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(records, nullptr);
    // Enabled as M, H, Q at generations 3, 1 and 2, yet expected back as H, Q, M: the list does
    // not keep the order of enabling.
    ASSERT_EQ(nxShrOtlEnableDTSMember(o.get(), "M-T-D", 3, 1), 0);
    ASSERT_EQ(nxShrOtlEnableDTSMember(o.get(), "H-T-D", 1, 1), 0);
    ASSERT_EQ(nxShrOtlEnableDTSMember(o.get(), "Q-T-D", 2, 1), 0);
    ASSERT_EQ(nxShrOtlGetEnabledDTSMembers(o.get(), &count, &records), 0);
    ASSERT_EQ(count, 3u);
    const std::pair<const char*, std::uint16_t> kWant[] = {{"H-T-D", 1}, {"Q-T-D", 2}, {"M-T-D", 3}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(records[i].name, kWant[i].first);
        EXPECT_EQ(val(records[i].generation), kWant[i].second);
    }
    EXPECT_EQ(TestHeap::release(records), 0);
    // Cleared after the release so that the clean-up below cannot release the same block a second
    // time.
    records = nullptr;
    fail_each_allocation(
        heap, [&] { return nxShrOtlGetEnabledDTSMembers(o.get(), &count, &records); },
        [&] { EXPECT_EQ(TestHeap::release(std::exchange(records, nullptr)), 0); }, heap.live_blocks());

    // Without a time dimension both calls are refused. The listing does not report an empty list,
    // as it does when a time dimension has nothing enabled.
    OutlinePtr none = build(*session, "Market\n");
    EXPECT_EQ(nxShrOtlGetEnabledDTSMembers(none.get(), &count, &records), CVNOTL_NO_TIME_DIM);
    EXPECT_EQ(nxShrOtlEnableDTSMember(none.get(), "Q-T-D", 2, 1), CVNOTL_NO_TIME_DIM);
}

// The read-only check comes before the others. Level 0 has no name to delete and generation 2 is
// already named, which would give other errors for those rows, yet each row must return the
// read-only status.
TEST(MemberTexts, ReadOnlyOutlinesRefuseEveryChange) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, "outline read-only\nTime time gen.2=Quarter\n  m formula=x uda=U\n");
    CvnOtlItem* m = find(o.get(), "m");
    // A zeroed record is enough, because the call is refused before any of its fields could be
    // stored.
    CvnMemberInfo info{};
    run_rows(o.get(),
             {
                 {"member info", [&](CVN_HOUTLINE x) { return nxShrOtlSetMemberInfo(x, m, &info, 0); },
                  CVNOTL_READ_ONLY},
                 {"formula", [&](CVN_HOUTLINE x) { return nxShrOtlSetMemberFormula(x, m, "y"); },
                  CVNOTL_READ_ONLY},
                 {"delete formula", [&](CVN_HOUTLINE x) { return nxShrOtlDeleteMemberFormula(x, m); },
                  CVNOTL_READ_ONLY},
                 {"comment", [&](CVN_HOUTLINE x) { return nxShrOtlSetMemberCommentEx(x, m, "c"); },
                  CVNOTL_READ_ONLY},
                 {"attribute", [&](CVN_HOUTLINE x) { return nxShrOtlSetUserAttribute(x, m, "V"); },
                  CVNOTL_READ_ONLY},
                 {"delete attribute", [&](CVN_HOUTLINE x) { return nxShrOtlDeleteUserAttribute(x, m, "U"); },
                  CVNOTL_READ_ONLY},
                 {"generation name", [](CVN_HOUTLINE x) { return nxShrOtlSetGenName(x, "Time", 1, "Top"); },
                  CVNOTL_READ_ONLY},
                 {"level name", [](CVN_HOUTLINE x) { return nxShrOtlSetLevelName(x, "Time", 0, "Low"); },
                  CVNOTL_READ_ONLY},
                 {"delete generation name",
                  [](CVN_HOUTLINE x) { return nxShrOtlDeleteGenName(x, "Time", 2); }, CVNOTL_READ_ONLY},
                 {"delete level name", [](CVN_HOUTLINE x) { return nxShrOtlDeleteLevelName(x, "Time", 0); },
                  CVNOTL_READ_ONLY},
                 {"DTS", [](CVN_HOUTLINE x) { return nxShrOtlEnableDTSMember(x, "Q-T-D", 2, 1); },
                  CVNOTL_READ_ONLY},
             });
}

}  // namespace
}  // namespace cvn::outline::test
