// The sibling sort and the match tables: orders with and without case,
// the shared member's place, limits and refusals, comparisons that are no
// order at all, allocation failure, and the match lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine_world.hpp"
#include "cvn/outline/hash_check.hpp"
#include "name_compare.hpp"
#include "name_hash.hpp"
#include "sort_routine.hpp"
#include "tree.hpp"

namespace cvn::outline::test {
namespace {

using cvn::test::TestHeap;
using cvn::test::TestSession;

// Lists the children in sibling order. A shared member (storage 3) gets a trailing "*", so that it
// can be told from an ordinary member of the same name.
std::vector<std::string> children(const CvnOtlItem* parent) {
    std::vector<std::string> out;
    for (const CvnOtlItem* c = first_child(parent); c != nullptr; c = next_sibling(c)) {
        out.push_back(std::string(c->info.name) + (c->info.storage == 3 ? "*" : ""));
    }
    return out;
}

using Names = std::vector<std::string>;

TEST(SiblingSort, OrdersByNameWithTheCaseRule) {
    const struct {
        const char* name;
        const char* outline;
        std::uint16_t type;
        Names want;
    } kCases[] = {
        {"one child", "D\n  x\n", 0, {"x"}},
        {"with case", "outline case-sensitive\nD\n  b\n  a\n  A\n", 0, {"A", "a", "b"}},
        {"with case, descending", "outline case-sensitive\nD\n  b\n  a\n  A\n", 1, {"b", "a", "A"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TestHeap heap;
        TestSession session;
        OutlinePtr o = build(*session, c.outline);
        CvnOtlItem* parent = find(o.get(), "D");
        EXPECT_EQ(nxShrOtlSortChildren(o.get(), parent, c.type, nullptr, nullptr), 0);
        EXPECT_EQ(children(parent), c.want);
        // Sorting changes only the order of siblings, so the name hash must still agree with the
        // tree afterwards.
        EXPECT_EQ(check_hash(o.get()), "");
    }
    // Without case b comes last; A and a in either order.
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, "outline case-sensitive\nD\n  b\n  A\n");
    o->case_sensitive = 0;  // names compare without case from here
    CvnOtlItem* d = find(o.get(), "D");
    otlAddSiblingItem(
        find(o.get(), "A"),
        [&] {
            CvnOtlItem* i = nullptr;
            (void)otlNewItem(session.get(), &i);
            std::strcpy(i->info.name, "a");
            return i;
        }(),
        0);
    EXPECT_EQ(nxShrOtlSortChildren(o.get(), d, 0, nullptr, nullptr), 0);
    const Names got = children(d);
    EXPECT_EQ(got.back(), "b");
    // With case ignored, A and a compare equal and the test fixes no order between them. The first
    // two names are therefore compared as a set, and only the place of b is exact.
    EXPECT_EQ(std::set<std::string>(got.begin(), got.begin() + 2), (std::set<std::string>{"A", "a"}));
}

TEST(SiblingSort, TheSharedMemberFirstAscendingLastDescending) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, "D\n  P\n    M\n  Q\n    Z\n    M shared\n    M2\n    A\n");
    CvnOtlItem* q = find(o.get(), "Q");
    // The shared M is reached through its neighbour Z, because the member under P has the same
    // name and a lookup by name could not say which one is meant.
    CvnOtlItem* shared = find(o.get(), "Z")->next.item;
    // A second, non-shared "M" beside the shared one.
    std::strcpy(find(o.get(), "M2")->info.name, "M");
    EXPECT_EQ(nxShrOtlSortChildren(o.get(), q, 0, nullptr, nullptr), 0);
    EXPECT_EQ(children(q), (Names{"A", "M*", "M", "Z"}));
    EXPECT_EQ(o->sort_direction, 0);
    EXPECT_EQ(nxShrOtlSortChildren(o.get(), q, 1, nullptr, nullptr), 0);
    // Descending is the exact reverse of the ascending result, ties included: M* M becomes M M*. A
    // sort that reversed only the name comparison and kept the shared member first would fail
    // here.
    EXPECT_EQ(children(q), (Names{"Z", "M", "M*", "A"}));
    EXPECT_EQ(o->sort_direction, 1);
    EXPECT_EQ(shared->parent.item, q);
}

TEST(SiblingSort, RefusalsInOrderAndNothingToSort) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, "outline read-only\nD\n  b\n  a\n");
    auto compare = [](CVN_HMEMBER, CVN_HMEMBER, void*) -> int32_t { return 0; };
    // Several arguments are wrong at once to fix the order of the checks: type 3 is invalid too,
    // yet read-only is answered first. The next call passes a comparison, so that a missing one
    // cannot be the reason for its refusal.
    EXPECT_EQ(nxShrOtlSortChildren(o.get(), nullptr, 3, nullptr, nullptr), CVNOTL_READ_ONLY);
    o->read_only = 0;
    EXPECT_EQ(nxShrOtlSortChildren(o.get(), nullptr, 3, compare, nullptr), CVNOTL_BAD_SORT_TYPE);
    EXPECT_EQ(nxShrOtlSortChildren(o.get(), nullptr, 2, nullptr, nullptr), CVNOTL_NO_COMPARE);
    EXPECT_EQ(nxShrOtlSortChildren(nullptr, nullptr, 0, nullptr, nullptr), CVNOTL_NO_OUTLINE);
    // Types 0 and 1 ignore a comparison given.
    auto never = [](CVN_HMEMBER, CVN_HMEMBER, void*) -> int32_t {
        ADD_FAILURE() << "the caller's comparison is used for a name sort";
        return 0;
    };
    EXPECT_EQ(nxShrOtlSortChildren(o.get(), find(o.get(), "D"), 0, never, nullptr), 0);
    EXPECT_EQ(children(find(o.get(), "D")), (Names{"a", "b"}));
    const std::size_t calls = heap.calls();
    EXPECT_EQ(nxShrOtlSortChildren(o.get(), find(o.get(), "a"), 0, nullptr, nullptr), 0) << "no children";
    EXPECT_EQ(heap.calls(), calls) << "nothing to sort allocates nothing";
    // A null parent stands for the root. An outline that has no root yet counts as having nothing
    // to sort and is not an error.
    CvnOtlData* bare = nullptr;
    ASSERT_EQ(otlCreateOutlineData(session.get(), &bare), 0);
    EXPECT_EQ(nxShrOtlSortChildren(bare, nullptr, 0, nullptr, nullptr), 0) << "no root";
    EXPECT_EQ(otlFreeOutlineData(session.get(), bare), 0);
}

// Builds dimension D with children M0 to M(n-1) in shuffled order. The generator is taken by
// reference, so successive calls get different orders from one seed. The numbers are not padded,
// so name order is not numeric order: M10 sorts before M9.
OutlinePtr with_children(CvnSessionBlock& session, std::uint32_t n, std::mt19937& rng) {
    std::string text = "D\n";
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (std::uint32_t i : order) text += "  M" + std::to_string(i) + "\n";
    return build(session, text);
}

TEST(SiblingSort, TheLimitIs16383Children) {
    std::mt19937 rng(7);
    TestHeap heap;
    TestSession session;
    OutlinePtr o = with_children(*session, 16384, rng);
    CvnOtlItem* d = find(o.get(), "D");
    const Names before = children(d);
    // 16384 children are one too many. The refusal must come before anything is relinked, which
    // the unchanged order shows.
    EXPECT_EQ(nxShrOtlSortChildren(o.get(), d, 0, nullptr, nullptr), CVNOTL_TOO_MANY_CHILDREN);
    EXPECT_EQ(children(d), before);
    // One fewer sorts, and comes back ordered.
    CvnOtlItem* last = nullptr;
    ASSERT_EQ(nxShrOtlGetLastChild(o.get(), d, &last), 0);
    // The item leaves the hash first, then its siblings, and is freed last. Freed any earlier, it
    // would leave the hash or the sibling links pointing at released memory.
    hash_remove_item(*o, last);
    unlink_item(last, true);
    ASSERT_EQ(otlFreeItem(session.get(), last, 1), 0);
    Names before_sort = children(d);
    EXPECT_EQ(nxShrOtlSortChildren(o.get(), d, 0, nullptr, nullptr), 0);
    Names got = children(d);
    Names sorted = got;
    std::sort(before_sort.begin(), before_sort.end());
    Names same = got;
    std::sort(same.begin(), same.end());
    EXPECT_EQ(same, before_sort) << "a permutation of the children";
    // The names differ in their digits only, so no two compare equal without case. There is just
    // one right order, and the result can be compared with it exactly.
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return compare_nocase(a.c_str(), b.c_str()) < 0;
    });
    EXPECT_EQ(got, sorted);
    EXPECT_EQ(got.size(), 16383u);
    EXPECT_EQ(dump(o.get()).find("!!"), std::string::npos);
}

TEST(SiblingSort, ANullParentSortsTheDimensions) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, "Time\n  Q1\nAccounts\nScenario\n");
    EXPECT_EQ(nxShrOtlSortChildren(o.get(), nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(children(o->root), (Names{"Accounts", "Scenario", "Time"}));
    // Time moves from first to last place and must take its subtree along, with Q1 still at
    // generation 2.
    EXPECT_EQ(val(find(o.get(), "Q1")->info.generation), 2);
}

TEST(SiblingSort, ComparisonsThatAreNoOrderKeepTheChildren) {
    std::mt19937 rng(11);
    struct Cmp {
        const char* name;
        CvnOtlCompareFunc fn;
    };
    // A lambda converts to a plain function pointer only if it captures nothing. The generator is
    // static so that the "random" comparison can use it without a capture.
    static std::mt19937 noise(5);
    const Cmp kCmps[] = {
        {"always 0", [](CVN_HMEMBER, CVN_HMEMBER, void*) -> int32_t { return 0; }},
        {"always -1", [](CVN_HMEMBER, CVN_HMEMBER, void*) -> int32_t { return -1; }},
        {"always 1", [](CVN_HMEMBER, CVN_HMEMBER, void*) -> int32_t { return 1; }},
        {"random",
         [](CVN_HMEMBER, CVN_HMEMBER, void*) -> int32_t { return static_cast<int32_t>(noise() % 3) - 1; }},
    };
    for (const Cmp& c : kCmps) {
        for (std::uint32_t n : {2u, 3u, 50u, 1000u}) {
            SCOPED_TRACE(std::string(c.name) + " over " + std::to_string(n));
            TestHeap heap;
            TestSession session;
            OutlinePtr o = with_children(*session, n, rng);
            CvnOtlItem* d = find(o.get(), "D");
            Names before = children(d);
            const std::int32_t rc = nxShrOtlSortChildren(o.get(), d, 2, c.fn, nullptr);
            // Either answer is accepted, since no order can be right under such comparisons. What
            // counts is that the sort ends and that each child is still there once, which
            // comparing both lists in sorted form shows.
            EXPECT_TRUE(rc == 0 || rc == 1);
            Names after = children(d);
            std::sort(before.begin(), before.end());
            std::sort(after.begin(), after.end());
            EXPECT_EQ(after, before);
            EXPECT_EQ(dump(o.get()).find("!!"), std::string::npos);
        }
    }
}

TEST(SiblingSort, RandomNamesComeBackOrderedByTheCallersComparison) {
    std::mt19937 rng(3);
    TestHeap heap;
    TestSession session;
    OutlinePtr o = with_children(*session, 3000, rng);
    CvnOtlItem* d = find(o.get(), "D");
    // By the number after "M", descending.
    auto by_number = [](CVN_HMEMBER a, CVN_HMEMBER b, void* user) -> int32_t {
        // The pointer is never dereferenced. The odd value only proves that the caller's argument
        // reaches each comparison unchanged.
        EXPECT_EQ(user, reinterpret_cast<void*>(0x1234));
        const long x = std::stol(a->info.name + 1);
        const long y = std::stol(b->info.name + 1);
        // For M5 against M7 this gives 1 - 0 = 1, so M5 goes after M7. A name sort could not pass
        // for this one: descending by name, M99 comes before M100, while by number M100 comes
        // first.
        return (x < y) - (x > y);
    };
    EXPECT_EQ(nxShrOtlSortChildren(o.get(), d, 2, by_number, reinterpret_cast<void*>(0x1234)), 0);
    const Names got = children(d);
    ASSERT_EQ(got.size(), 3000u);
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], "M" + std::to_string(2999 - i));
}

TEST(SiblingSort, AFailedChildArrayLeavesTheTreeUnchanged) {
    TestHeap heap;
    TestSession session(cvn::test::AllocStyle::Builtin);
    OutlinePtr o = build(*session, "D\n  c\n  b\n  a\n");
    const std::string before = dump(o.get());
    const std::size_t live_before = heap.live_blocks();
    heap.fail_at(1, kHeapRefused);
    // The first allocation of a sort is the array of children. It is refused before any link is
    // touched, so the dump must be the same as before.
    EXPECT_EQ(nxShrOtlSortChildren(o.get(), find(o.get(), "D"), 0, nullptr, nullptr), kHeapRefused);
    EXPECT_EQ(dump(o.get()), before);
    // Without room for the sort keys the items are compared directly.
    heap.fail_at(2, kHeapRefused);
    // The second allocation is optional: when it is refused, the sort still answers 0 with the
    // right order. The live block count below shows that the child array was released on both
    // paths.
    EXPECT_EQ(nxShrOtlSortChildren(o.get(), find(o.get(), "D"), 0, nullptr, nullptr), 0);
    heap.fail_at(0);
    EXPECT_EQ(children(find(o.get(), "D")), (Names{"a", "b", "c"}));
    EXPECT_EQ(heap.live_blocks(), live_before);
}

TEST(SortRoutine, ScoreRecordsByDescendingDouble) {
    struct Score {
        double value;
        char rest[24];
    };
    static_assert(sizeof(Score) == 32);
    std::mt19937 rng(9);
    // 500 records share at most 100 different values, so ties are certain. The final check looks
    // at the values alone and lets tied records stand in any order.
    std::vector<Score> scores(500);
    for (std::size_t i = 0; i < scores.size(); ++i) {
        scores[i].value = static_cast<double>(rng() % 100);
        std::snprintf(scores[i].rest, sizeof scores[i].rest, "%zu", i);
    }
    EXPECT_EQ(sort_elements(
                  scores.data(), static_cast<std::uint32_t>(scores.size()),
                  [](const Score& a, const Score& b) { return (a.value < b.value) - (a.value > b.value); }),
              0);
    EXPECT_TRUE(std::is_sorted(scores.begin(), scores.end(),
                               [](const Score& a, const Score& b) { return a.value > b.value; }));
}

// ---- match tables ----

constexpr std::string_view kMarket =
    "Market\n"
    "  East\n"
    "    Boston\n"
    "    Miami\n"
    "  West\n"
    "    Denver\n"
    "    Miami shared\n"
    "Product\n"
    "  Cola\n";

TEST(MatchTables, FindMatchGivesTheParentOfTheMemberAtOrBelowTheName) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, kMarket);
    // An earlier descending sort must not change the table's order.
    ASSERT_EQ(nxShrOtlSortChildren(o.get(), find(o.get(), "West"), 1, nullptr, nullptr), 0);
    // The sort above left the outline's sort direction at descending, but the lookups below need
    // the table in ascending order. The dimension has seven items, Market itself included, and six
    // of them are entered.
    ASSERT_EQ(nxShrOtlSetMatchDim(o.get(), "Market"), 0);
    // Boston Denver East Market Miami West (the shared Miami left out).
    EXPECT_EQ(o->match_tables[0].count, 6u);
    const struct {
        const char* text;
        const char* want;
    } kCases[] = {
        {"Chicago", "East"},   // between Boston and Denver: Boston's parent
        {"Denver", "West"},    // exact
        {"Aachen", "East"},    // before all: the first entry, Boston
        {"Market", "Market"},  // the dimension item: its first child East, whose parent is Market
        {"Newark", "East"},    // between Miami and West: Miami's parent
        {"Zurich", "Market"},  // after all: West, whose parent is Market
    };
    // Newark shows why the shared member is left out. The entry at or below it is Miami, whose
    // parent is East; the shared Miami would have given West.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        char buffer[CVN_OTL_NAME_SIZE] = "untouched";
        EXPECT_EQ(nxShrOtlFindMatch(o.get(), c.text, "Market", buffer), 0);
        EXPECT_STREQ(buffer, c.want);
    }
    char buffer[CVN_OTL_NAME_SIZE] = "untouched";
    // An answer of 1 means there is no table to search, while an empty table answers 0. In both
    // cases the buffer is not written, so a caller cannot take 0 alone as proof of a match.
    EXPECT_EQ(nxShrOtlFindMatch(o.get(), "x", "Product", buffer), 1) << "no table";
    EXPECT_EQ(nxShrOtlFindMatch(o.get(), "x", "Nowhere", buffer), 1) << "no dimension";
    EXPECT_STREQ(buffer, "untouched");
    // An empty table leaves the buffer as it is.
    o->match_tables[0].count = 0;
    EXPECT_EQ(nxShrOtlFindMatch(o.get(), "x", "Market", buffer), 0);
    EXPECT_STREQ(buffer, "untouched");
    o->match_tables[0].count = 6;
    EXPECT_EQ(nxShrOtlCleanMatch(o.get()), 0);
    EXPECT_EQ(o->match_tables, nullptr);
    EXPECT_EQ(nxShrOtlFindMatch(o.get(), "x", "Market", buffer), 1);
}

TEST(MatchTables, OneSlotPerDimensionAndRebuildsReplace) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, kMarket);
    EXPECT_EQ(nxShrOtlSetMatchDim(o.get(), "Nowhere"), 1);
    ASSERT_EQ(nxShrOtlSetMatchDim(o.get(), "Market"), 0);
    // There are two slots because the outline has two dimensions, Market and Product.
    EXPECT_EQ(o->match_table_count, 2);
    const std::size_t live = heap.live_blocks();
    ASSERT_EQ(nxShrOtlSetMatchDim(o.get(), "Market"), 0) << "the old table is replaced";
    EXPECT_EQ(heap.live_blocks(), live);
    // Product can take the second slot only because the rebuild of Market reused the first. With
    // both taken, East is refused though it exists, unlike Nowhere, which fails while both slots
    // are still free.
    ASSERT_EQ(nxShrOtlSetMatchDim(o.get(), "Product"), 0);
    EXPECT_EQ(nxShrOtlSetMatchDim(o.get(), "East"), 1) << "no free slot";
    // Freed with the outline.
}

}  // namespace
}  // namespace cvn::outline::test
