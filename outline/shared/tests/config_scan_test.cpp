// The dense/sparse configuration scan: the stored-member count and the
// formula-token count on their own, whole scans of one to three dimensions
// worked out by hand, a dimension with formulas but no stored member, the
// dimension limit, and a failing allocation changing nothing.
#include <gtest/gtest.h>

#include <string>

#include "config_scan.hpp"
#include "engine_world.hpp"

namespace cvn::outline::test {
namespace {

using cvn::test::TestHeap;
using cvn::test::TestSession;

// The dense/sparse field of each dimension, in order ("0 1 ...").
std::string fields(const CvnOtlData* o) {
    std::string out;
    for (const CvnOtlItem* d = o->root->child.item; d != nullptr; d = d->next.item) {
        if (!out.empty()) out += ' ';
        out += std::to_string(d->info.dense_sparse);
    }
    return out;
}

// A dimension of n leaves below it.
std::string wide_dimension(const char* head, int n) {
    std::string text = std::string(head) + "\n";
    for (int i = 0; i < n; ++i) text += "  m" + std::to_string(i) + "\n";
    return text;
}

constexpr const char* kYear =
    "Year time\n  Q1\n    Jan\n    Feb\n    Mar\n  Q2\n    Apr\n    May\n    Jun\n";  // S = 9

TEST(ConfigurationScan, StoredMembers) {
    TestHeap heap;
    TestSession session;
    struct Row {
        const char* text;
        std::uint32_t stored;
    };
    const Row rows[] = {
        {"P\n  a\n  b ~\n  c ~\n", 3},                  // one "+" and the rest "~": P holds nothing
        {"P\n  a\n  b\n  c ~\n", 4},                    // two "+": P is stored
        {"P\n  a -\n  b ~\n", 3},                       // a "-" child: P is stored
        {"P formula=\"a\"\n  a\n  b ~\n", 3},           // a formula makes it stored
        {"P label-only\n  a\n  b\n", 2},                // label only
        {"P\n  a dynamic-calc\n  b never-share\n", 2},  // dynamic calc not stored, never shared is
        {"P dynamic-store\n  a\n", 1},                  // one "+" child alone
        {"P never-share\n  a\n  b ~\n", 3},             // never shared always counts
        {"P\n  a\n  c\nQ\n  b shared\n", 3},            // only the dimension's own subtree
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        OutlinePtr o = build(*session, row.text);
        EXPECT_EQ(stored_count(o->root->child.item), row.stored);
    }
}

TEST(ConfigurationScan, FormulaTokenRuns) {
    struct Row {
        const char* formula;
        std::uint32_t runs;
    };
    const Row rows[] = {
        {"Sales + Cost", 1},
        {"\"Sales-East\" + Cost", 1},  // the minus inside quotes is no delimiter
        {"@ABS(Sales - Cost)", 2},     // the leading at sign is a run of its own
        {"a;\r\n\tb", 1},
        {"\"a b\"", 0},
        {"x+\"y\"+z", 2},  // the quote ends a run
        {"", 0},
        {nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.formula != nullptr ? row.formula : "(null)");
        EXPECT_EQ(formula_tokens(row.formula), row.runs);
    }
}

TEST(ConfigurationScan, BestAssignmentStored) {
    TestHeap heap;
    TestSession session;
    struct Row {
        std::string text;
        const char* fields;
    };
    const Row rows[] = {
        // One dimension: dense 1000 - 25 against sparse -1000 - 25.
        {"D sparse\n  a\n  b\n", "0"},
        // S = 0 with a formula (the formula term is then 0): dense still wins.
        {"D label-only sparse\n  x dynamic-calc formula=\"a + b\"\n  y dynamic-calc\n", "0"},
        // Year dense +8 with B = 72 (+1) and Market sparse (+2/2) = 10 beats
        // both dense: +8 with B = 72072 (+1) = 9.
        {std::string(kYear) + wide_dimension("Market country", 1000), "0 1"},
        // Three dimensions: Market sparse scores 8 + 4 + 2/3 with B = 216
        // (+4); all dense has B = 216216, no block term: 12.
        {std::string(kYear) + "Measures accounts sparse\n  Sales\n  Cost\n" +
             wide_dimension("Market country", 1000),
         "0 0 1"},
        // Many formula runs per stored member keep a small dimension dense.
        {std::string(kYear) + "Calc sparse formula=\"a+b-c*d/e\"\n", "0 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.substr(0, 60));
        OutlinePtr o = build(*session, row.text);
        EXPECT_EQ(configuration_scan(*session, *o).code(), 0);
        EXPECT_EQ(fields(o.get()), row.fields);
    }
    OutlinePtr empty = build(*session, "");
    EXPECT_EQ(configuration_scan(*session, *empty).code(), 0);
}

TEST(ConfigurationScan, TwentySixDimensionsAreRefused) {
    TestHeap heap;
    TestSession session;
    std::string text;
    for (int d = 0; d < 26; ++d) text += "D" + std::to_string(d) + (d % 2 != 0 ? " sparse\n" : "\n");
    OutlinePtr o = build(*session, text);
    const std::string before = fields(o.get());
    EXPECT_EQ(configuration_scan(*session, *o).code(), CVNOTL_TOO_MANY_DIMS);
    EXPECT_EQ(fields(o.get()), before);
}

TEST(ConfigurationScan, AFailingAllocationChangesNothing) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, std::string(kYear) + "Market country\n  East\n  West\n");
    fail_each_step_unchanged(heap, o.get(), [&] { return configuration_scan(*session, *o).code(); });
}

}  // namespace
}  // namespace cvn::outline::test
