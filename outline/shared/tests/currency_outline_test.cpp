// Currency outline generation: the refusals in their order, the generated
// outline against one built by hand (the time copy with its texts and
// aliases but no generation names, then the three currency dimensions),
// distinct currency names and categories, and a failing allocation at each
// step freeing everything with the source untouched.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine_world.hpp"
#include "name_hash.hpp"

namespace cvn::outline::test {
namespace {

using cvn::test::TestHeap;
using cvn::test::TestSession;

// Source for the generation tests. It repeats currencies on purpose: Rate sits on Sales and Cost,
// USD on USA and East, while Units has none. The generation name on Year is there to show that it
// isn't carried over.
constexpr const char* kSource =
    "outline case-sensitive\n"
    "Year time alias.Default=Yr gen.2=Quarters\n"
    "  Qtr1 formula=\"Jan + Feb\" note=first comment=\"a comment\" uda=Big alias.Default=Q1\n"
    "    Jan tb-first\n"
    "    Feb\n"
    "  Qtr2 ~ combo.Default=Second=Qtr2\n"
    "Measures accounts\n"
    "  Sales currency=Rate\n"
    "  Units\n"
    "  Cost currency=Rate\n"
    "  Other currency=Fx\n"
    "Market country\n"
    "  USA currency=USD\n"
    "    East currency=USD\n"
    "  Canada currency=CAD\n";

// Only the time dimension is copied; Measures and Market survive just as the currency names found
// on their members. Each name appears once, in order of first appearance, so Sales, Cost and Other
// give Rate, then Fx.
constexpr const char* kExpected =
    "outline case-sensitive currency auto-dense-sparse\n"
    "Year time alias.Default=Yr\n"
    "  Qtr1 formula=\"Jan + Feb\" note=first comment=\"a comment\" uda=Big alias.Default=Q1\n"
    "    Jan tb-first\n"
    "    Feb\n"
    "  Qtr2 ~ combo.Default=Second=Qtr2\n"
    "CurCategory accounts dense\n"
    "  Rate\n"
    "  Fx\n"
    "CurName country dense\n"
    "  USD\n"
    "  CAD\n"
    "CurType currency-type sparse\n";

// The dump without the verification flags, which the hand-built outline
// never received.
std::string plain(const CvnOtlData* o) {
    std::string d = dump(o);
    // The search resumes at the same position because the erase pulls the following text into it:
    // "a verify=1 b" becomes "a b".
    for (std::size_t at = d.find(" verify="); at != std::string::npos; at = d.find(" verify=", at)) {
        // Starts one past the match, since the match itself begins with a space and would
        // otherwise end at once with nothing erased.
        const std::size_t end = d.find_first_of(" \n", at + 1);
        d.erase(at, end - at);
    }
    return d;
}

TEST(CurrencyOutline, RefusalsInOrder) {
    TestHeap heap;
    TestSession session;
    struct Row {
        const char* text;
        std::int32_t status;
    };
    // Where a row breaks several rules, the status shows which check runs first: the first row has
    // all three dimensions yet fails as a currency outline, and the last lacks both time and
    // country but reports time.
    const Row rows[] = {
        {"outline currency\nMeasures accounts\nYear time\nMarket country\n", CVNOTL_CURRENCY_SOURCE},
        {"Year time\nMarket country\n", CVNOTL_NO_ACCOUNTS_DIM},
        {"Measures accounts\nYear time\n", CVNOTL_NO_COUNTRY_DIM},
        {"Measures accounts\nMarket country\n", CVNOTL_NO_TIME_DIM},
        {"Measures accounts\n", CVNOTL_NO_TIME_DIM},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        OutlinePtr o = build(*session, row.text);
        const std::string before = dump(o.get());
        // A non-null placeholder, only ever compared, so the null seen afterwards proves that a
        // refusal clears the output handle.
        CVN_HOUTLINE made = reinterpret_cast<CVN_HOUTLINE>(&heap);
        EXPECT_EQ(nxShrOtlGenerateCurrencyOutline(o.get(), &made), row.status);
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(dump(o.get()), before);
    }
    OutlinePtr o = build(*session, kSource);
    // This source generates successfully in the next test, so the flag alone causes the refusal.
    o->read_only = 1;
    CVN_HOUTLINE made = nullptr;
    EXPECT_EQ(nxShrOtlGenerateCurrencyOutline(o.get(), &made), CVNOTL_READ_ONLY);
    EXPECT_EQ(nxShrOtlGenerateCurrencyOutline(nullptr, &made), CVNOTL_NO_OUTLINE);
    EXPECT_EQ(nxShrOtlGenerateCurrencyOutline(o.get(), nullptr), CVNOTL_NULL_ARG);
}

TEST(CurrencyOutline, TimeCopyThenTheThreeCurrencyDimensions) {
    TestHeap heap;
    TestSession session;
    OutlinePtr source = build(*session, kSource);
    const std::string before = dump(source.get());
    CVN_HOUTLINE made = nullptr;
    ASSERT_EQ(nxShrOtlGenerateCurrencyOutline(source.get(), &made), 0);
    OutlinePtr generated(made);
    OutlinePtr expected = build(*session, kExpected);
    EXPECT_EQ(plain(generated.get()), plain(expected.get()));
    EXPECT_EQ(dump(source.get()), before) << "the source is never changed";
    EXPECT_EQ(check_hash(generated.get()), "");
    EXPECT_EQ(generated->outline_type, 1);
    EXPECT_EQ(generated->auto_dense_sparse, 1);
    EXPECT_EQ(generated->case_sensitive, 1);
    EXPECT_EQ(generated->session, source->session);
    // Aliases and combination aliases of the copies are found by name.
    FindFilter f;
    // With names off, a hit can come only from an alias entry.
    f.names = false;
    f.aliases = true;
    EXPECT_EQ(general_find(*generated, "Q1", f), find(generated.get(), "Qtr1"));
    EXPECT_EQ(general_find(*generated, "Second", f), find(generated.get(), "Qtr2"));
    // Generations count down from the dimension (Year 1, Qtr1 2, Jan 3), levels up from the leaves
    // (Jan 0, Qtr1 1, Year 2).
    EXPECT_EQ(val(find(generated.get(), "Jan")->info.generation), 3);
    EXPECT_EQ(val(find(generated.get(), "Year")->info.level), 2);
    // A currency outline cannot be the source of another.
    CVN_HOUTLINE again = nullptr;
    EXPECT_EQ(nxShrOtlGenerateCurrencyOutline(generated.get(), &again), CVNOTL_CURRENCY_SOURCE);
}

TEST(CurrencyOutline, EachFailingAllocationFreesEverything) {
    TestHeap heap;
    TestSession session;
    OutlinePtr source = build(*session, kSource);
    const std::string before = dump(source.get());
    // Taken after the source is built, so its blocks belong to the baseline and any extra block is
    // a leak from generation.
    const std::size_t base = heap.live_blocks();
    CVN_HOUTLINE made = nullptr;
    const std::size_t calls = fail_each_allocation(
        heap, [&] { return nxShrOtlGenerateCurrencyOutline(source.get(), &made); },
        [&] {
            // Runs after the successful attempt as well as the failing ones. The exchange leaves
            // the handle null, so no outline is closed twice.
            EXPECT_EQ(dump(source.get()), before);
            (void)nxShrOtlCloseOutline(std::exchange(made, nullptr));
        },
        base);
    // The helper returns 0 when it stops early, so this also proves that the loop got as far as a
    // successful run.
    EXPECT_GT(calls, 20u);
}

}  // namespace
}  // namespace cvn::outline::test
