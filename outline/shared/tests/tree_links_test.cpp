// Linking and unlinking items: generations and levels as the tree changes,
// and a chain of the deepest possible outline built, walked and freed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine_world.hpp"
#include "cvn/outline/hash_check.hpp"
#include "tree.hpp"

namespace cvn::outline::test {
namespace {

using cvn::test::TestHeap;
using cvn::test::TestSession;

// Makes an unlinked item that the caller must link into an outline or free with otlFreeItem. A
// failed allocation is recorded as a test failure and null comes back. A short name is padded with
// zeros by strncpy, and the copy stops one byte before the end of the array.
CvnOtlItem* new_item(CvnSessionBlock* session, const char* name) {
    CvnOtlItem* item = nullptr;
    EXPECT_EQ(otlNewItem(session, &item), 0);
    if (item != nullptr) std::strncpy(item->info.name, name, sizeof item->info.name - 1);
    return item;
}

// The dump from the root line on.
std::string tree(const CvnOtlData* outline) {
    const std::string all = dump(outline);
    std::size_t at = 0;
    // Each round moves to the start of the next line, so two rounds skip the two lines ahead of
    // the root. Without a newline, npos + 1 wraps to 0 and the search starts over at the front
    // instead of running past the end.
    for (int line = 0; line < 2; ++line) at = all.find('\n', at) + 1;
    return all.substr(at);
}

// One row of the table: an outline text that build() reads, a change made to the result, and the
// tree expected afterwards.
struct LinkCase {
    const char* name;
    const char* outline;
    // The change, given the session and the outline.
    std::function<void(CvnSessionBlock*, CvnOtlData*)> change;
    // Compared with tree() as a whole, so it pins the generation and level of the items the change
    // did not touch too.
    const char* want;
};

TEST(TreeLinks, GenerationsAndLevelsFollowEachLinkAndUnlink) {
    const LinkCase kCases[] = {
        {"a first child goes ahead of existing children",
         "Time\n"
         "  Q1\n"
         "    Jan\n",
         [](CvnSessionBlock* s, CvnOtlData* o) { otlAddChildItem(find(o, "Time"), new_item(s, "Q0"), 1); },
         "\"Database (undefined)\" gen=0 lev=3\n"
         "Time gen=1 lev=2 dense\n"
         "  Q0 gen=2 lev=0\n"
         "  Q1 gen=2 lev=1\n"
         "    Jan gen=3 lev=0\n"},
        {"a subtree inserted among siblings takes their generations, the following ones keep theirs",
         "A\n"
         "  A1\n"
         "  A2\n"
         "    A21\n"
         "B\n"
         "  B1\n"
         "    B11\n"
         "      B111\n",
         [](CvnSessionBlock*, CvnOtlData* o) {
             // B1 has to be unlinked before it gets its new place. That drops B from level 3 to 0;
             // linking B1 (level 2) after A1 then lifts A from 2 to 3 and brings the root back to
             // 4. B1 had generation 2 already, so the numbers below it stay.
             CvnOtlItem* moved = find(o, "B1");
             unlink_item(moved, true);
             otlAddSiblingItem(find(o, "A1"), moved, 1);
         },
         "\"Database (undefined)\" gen=0 lev=4\n"
         "A gen=1 lev=3 dense\n"
         "  A1 gen=2 lev=0\n"
         "  B1 gen=2 lev=2\n"
         "    B11 gen=3 lev=1\n"
         "      B111 gen=4 lev=0\n"
         "  A2 gen=2 lev=1\n"
         "    A21 gen=3 lev=0\n"
         "B gen=1 lev=0 dense\n"},
        {"a subtree linked after a dimension becomes a dimension, its items renumbered from 1",
         "A\n"
         "  A1\n"
         "    A11\n"
         "B\n",
         [](CvnSessionBlock*, CvnOtlData* o) {
             // Unlinking takes A from level 2 to 0. As a sibling of A, the moved item goes from
             // generation 2 to 1 and A11 from 3 to 2, while their levels stay 1 and 0 because
             // nothing below them changed.
             CvnOtlItem* moved = find(o, "A1");
             unlink_item(moved, true);
             otlAddSiblingItem(find(o, "A"), moved, 1);
         },
         "\"Database (undefined)\" gen=0 lev=2\n"
         "A gen=1 lev=0 dense\n"
         "A1 gen=1 lev=1 dense\n"
         "  A11 gen=2 lev=0\n"
         "B gen=1 lev=0 dense\n"},
        {"a leaf under a leaf raises each ancestor whose level was not higher",
         "D\n"
         "  P\n"
         "    L\n"
         "  Q\n"
         "    R\n"
         "      S\n",
         [](CvnSessionBlock* s, CvnOtlData* o) { otlAddChildItem(find(o, "L"), new_item(s, "N"), 1); },
         "\"Database (undefined)\" gen=0 lev=4\n"
         "D gen=1 lev=3 dense\n"
         "  P gen=2 lev=2\n"
         "    L gen=3 lev=1\n"
         "      N gen=4 lev=0\n"
         "  Q gen=2 lev=2\n"
         "    R gen=3 lev=1\n"
         "      S gen=4 lev=0\n"},
        {"a leaf under the deepest leaf raises every ancestor up to the root",
         "D\n"
         "  P\n"
         "    L\n",
         [](CvnSessionBlock* s, CvnOtlData* o) { otlAddChildItem(find(o, "L"), new_item(s, "N"), 1); },
         "\"Database (undefined)\" gen=0 lev=4\n"
         "D gen=1 lev=3 dense\n"
         "  P gen=2 lev=2\n"
         "    L gen=3 lev=1\n"
         "      N gen=4 lev=0\n"},
        {"without adjusting levels only generations are set",
         "D\n"
         "  P\n",
         [](CvnSessionBlock* s, CvnOtlData* o) { otlAddChildItem(find(o, "P"), new_item(s, "N"), 0); },
         "\"Database (undefined)\" gen=0 lev=2\n"
         "D gen=1 lev=1 dense\n"
         "  P gen=2 lev=0\n"
         "    N gen=3 lev=0\n"},
        {"unlinking an only child lowers the ancestors only as far as their heights change",
         "D\n"
         "  P\n"
         "    L\n"
         "      M\n"
         "  Q\n"
         "    R\n"
         "      S\n",
         [](CvnSessionBlock* s, CvnOtlData* o) {
             // Without M, L falls from 1 to 0 and P from 2 to 1. D stays at 3 because Q still has
             // level 2, so the climb can end there. Unlinking does not free the item, hence the
             // call after it.
             CvnOtlItem* m = find(o, "M");
             unlink_item(m, true);
             EXPECT_EQ(otlFreeItem(s, m, o->alias_table_count), 0);
         },
         "\"Database (undefined)\" gen=0 lev=4\n"
         "D gen=1 lev=3 dense\n"
         "  P gen=2 lev=1\n"
         "    L gen=3 lev=0\n"
         "  Q gen=2 lev=2\n"
         "    R gen=3 lev=1\n"
         "      S gen=4 lev=0\n"},
        {"unlinking the deepest subtree lowers the root",
         "D\n"
         "  P\n"
         "    L\n"
         "E\n",
         [](CvnSessionBlock* s, CvnOtlData* o) {
             // P takes L along, so both are released here with one call. D falls from 2 to 0 and
             // the root from 3 to 1.
             CvnOtlItem* p = find(o, "P");
             unlink_item(p, true);
             EXPECT_EQ(free_sibling_list(*s, p, o->alias_table_count).code(), 0);
         },
         "\"Database (undefined)\" gen=0 lev=1\n"
         "D gen=1 lev=0 dense\n"
         "E gen=1 lev=0 dense\n"},
        {"a sibling after the last child becomes the parent's last child; unlinking it gives the tail back",
         "D\n"
         "  A\n"
         "  B\n"
         "E\n"
         "  C\n",
         [](CvnSessionBlock* s, CvnOtlData* o) {
             // B was the last child, so linking after it must also move the parent's record of its
             // last child. A stale record would still show the right tree in the dump, which is
             // why it is asked for directly.
             otlAddSiblingItem(find(o, "B"), new_item(s, "Z"), 1);
             CVN_HMEMBER last = nullptr;
             EXPECT_EQ(nxShrOtlGetLastChild(o, find(o, "D"), &last), 0);
             EXPECT_EQ(last, find(o, "Z"));
             CvnOtlItem* c = find(o, "C");
             // C is the only child of E, so taking it out must leave E with no last child at all,
             // not with a pointer to C.
             unlink_item(c, true);
             EXPECT_EQ(nxShrOtlGetLastChild(o, find(o, "E"), &last), 0);
             EXPECT_EQ(last, nullptr);
             otlAddSiblingItem(find(o, "Z"), c, 1);
             // A null member asks for the last dimension. It is still E, as C came in below D and
             // not among the dimensions.
             EXPECT_EQ(nxShrOtlGetLastChild(o, nullptr, &last), 0);
             EXPECT_EQ(last, find(o, "E"));
         },
         "\"Database (undefined)\" gen=0 lev=2\n"
         "D gen=1 lev=1 dense\n"
         "  A gen=2 lev=0\n"
         "  B gen=2 lev=0\n"
         "  Z gen=2 lev=0\n"
         "  C gen=2 lev=0\n"
         "E gen=1 lev=0 dense\n"},
        {"unlinking a first child moves the parent's link to the next one",
         "D\n"
         "  A\n"
         "  B\n"
         "  C\n",
         [](CvnSessionBlock* s, CvnOtlData* o) {
             // Passing false leaves the levels alone, which does no harm here: B and C stay below
             // D, so D keeps level 1. The links of the removed item must be cleared, or it would
             // still point into the outline.
             CvnOtlItem* a = find(o, "A");
             unlink_item(a, false);
             EXPECT_EQ(a->parent.item, nullptr);
             EXPECT_EQ(a->next.item, nullptr);
             EXPECT_EQ(otlFreeItem(s, a, 1), 0);
             // C is the other end of the list. With A and C gone, B is first and last child at
             // once, which check_tails goes over below.
             CvnOtlItem* b = find(o, "C");
             unlink_item(b, true);
             EXPECT_EQ(otlFreeItem(s, b, 1), 0);
         },
         "\"Database (undefined)\" gen=0 lev=2\n"
         "D gen=1 lev=1 dense\n"
         "  B gen=2 lev=0\n"},
    };
    for (const LinkCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TestHeap heap;
        TestSession session;
        OutlinePtr outline = build(*session, c.outline);
        ASSERT_TRUE(outline);
        c.change(session.get(), outline.get());
        EXPECT_EQ(tree(outline.get()), c.want);
        EXPECT_EQ(check_tails(outline.get()), "");
        // The outline has to be closed before the blocks are counted. An item that a change
        // unlinked but did not free belongs to no outline and would show up in the count.
        outline.reset();
        EXPECT_EQ(heap.live_blocks(), 0u);
    }
}

// Null in either place is answered with 0 and changes neither the outline nor the item.
TEST(TreeLinks, NullParentOrPreviousSiblingDoesNothing) {
    TestHeap heap;
    TestSession session;
    OutlinePtr outline = build(*session, "D\n  A\n");
    CvnOtlItem* item = new_item(session.get(), "X");
    const std::string before = dump(outline.get());
    EXPECT_EQ(otlAddChildItem(nullptr, item, 1), 0);
    EXPECT_EQ(otlAddSiblingItem(nullptr, item, 1), 0);
    EXPECT_EQ(otlAddChildItem(find(outline.get(), "A"), nullptr, 1), 0);
    EXPECT_EQ(otlAddSiblingItem(find(outline.get(), "A"), nullptr, 1), 0);
    EXPECT_EQ(item->parent.item, nullptr);
    // Generation 0 shows that the item was not numbered by the calls that had no place to link it
    // to.
    EXPECT_EQ(val(item->info.generation), 0);
    EXPECT_EQ(dump(outline.get()), before);
    // The item was linked nowhere, so closing the outline would not release it.
    EXPECT_EQ(otlFreeItem(session.get(), item, 1), 0);
}

TEST(TreeLinks, AChainAsDeepAsGenerationsGoIsBuiltCountedAndFreed) {
    constexpr std::uint32_t kDepth = 65535;  // generations 1 to 65535 below the root
    TestHeap heap;
    TestSession session;
    CvnOutlineInfo rec{};
    CVN_HOUTLINE outline = nullptr;
    ASSERT_EQ(nxShrOtlNewOutline(session.get(), &rec, &outline), 0);
    CvnOtlItem* dimension = new_item(session.get(), "C1");
    ASSERT_NE(dimension, nullptr);
    // Levels are not adjusted while the chain grows. Each new deepest item would raise all items
    // above it, about 65535 * 65534 / 2, or 2.1 billion, updates in all.
    otlAddChildItem(outline->root, dimension, 0);
    CvnOtlItem* deepest = dimension;
    // The counter is wider than 16 bits on purpose: a 16-bit one would wrap from 65535 to 0 and
    // the loop would not end. An allocation failure stops the test at once, since the next link
    // needs the item.
    for (std::uint32_t g = 2; g <= kDepth; ++g) {
        CvnOtlItem* item = nullptr;
        ASSERT_EQ(otlNewItem(session.get(), &item), 0);
        std::snprintf(item->info.name, sizeof item->info.name, "C%u", g);
        otlAddChildItem(deepest, item, 0);
        deepest = item;
    }
    EXPECT_EQ(val(deepest->info.generation), kDepth);
    // The count runs from C1 at generation 1 down to C65535, so it just fits the 16-bit result.
    // One generation more would wrap to 0.
    std::uint16_t gens = 0;
    EXPECT_EQ(nxShrOtlCountGens(nullptr, dimension, &gens), 0);
    EXPECT_EQ(gens, kDepth);
    CVN_HMEMBER found = nullptr;
    EXPECT_EQ(nxShrOtlFindDim(nullptr, deepest, &found), 0);
    EXPECT_EQ(found, dimension);
    // A leaf added next to the deepest item, levels adjusted, raises every
    // item above it; taking it out again changes no height.
    CvnOtlItem* leaf = new_item(session.get(), "leaf");
    // All levels are still 0 at this point, as the chain was linked without adjusting them. This
    // one link sets them: C65534 becomes 1, C1 becomes 65534 and the root 65535.
    otlAddChildItem(find(outline, "C65534"), leaf, 1);
    EXPECT_EQ(val(leaf->info.generation), kDepth);
    EXPECT_EQ(val(dimension->info.level), kDepth - 1);
    EXPECT_EQ(val(outline->root->info.level), kDepth);
    // C65535 is still below C65534, so the heights hold without the leaf.
    unlink_item(leaf, true);
    EXPECT_EQ(val(dimension->info.level), kDepth - 1);
    EXPECT_EQ(otlFreeItem(session.get(), leaf, 1), 0);
    // An exact count, 65535 + 1 + 12 = 65548, with the leaf already freed. A change to what an
    // outline or an item allocates has to be followed here.
    EXPECT_EQ(heap.live_blocks(), kDepth + 1 + 12);
    // Closing must cope with 65535 nested generations; a walk that called itself once per
    // generation would need as many stack frames.
    EXPECT_EQ(nxShrOtlCloseOutline(outline), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// A pre-order sort of any set of items gives them in the order of a walk
// over the outline: on random outlines of wide and deep lists, sets of
// items some of which lie below others, and sets of one, two or all items.
TEST(PreorderSort, GivesTheWalksOrder) {
    TestHeap heap;
    TestSession session;
    // Fixed seeds make the random outlines repeatable, and the trace names the seed that failed.
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::string text;
        int serial = 0;
        // Held in a std::function because a lambda cannot name itself, and this one calls itself
        // for the next depth.
        std::function<void(int)> members = [&](int depth) {
            // A dimension gets 0 to 39 children, a deeper list 0 to 7. Three in ten members above
            // depth 6 try for children of their own, which keeps the outline small enough to sort
            // five times per seed.
            const int n = static_cast<int>(rng() % (depth == 1 ? 40 : 8));
            for (int i = 0; i < n; ++i) {
                // Two spaces per depth make the indentation that build() reads, and the serial
                // number keeps the names unique across the outline.
                text += std::string(static_cast<std::size_t>(depth) * 2, ' ') + "M" +
                        std::to_string(serial++) + "\n";
                if (depth < 6 && rng() % 100 < 30) members(depth + 1);
            }
        };
        for (int d = 0; d < 3; ++d) {
            text += "D" + std::to_string(d) + "\n";
            members(1);
        }
        OutlinePtr o = build(*session, text);
        ASSERT_NE(o, nullptr);
        std::vector<CvnOtlItem*> walk;
        for (CvnOtlItem* i = o->root; i != nullptr; i = preorder_next(i, o->root, false)) walk.push_back(i);
        // Each share picks from the walk in order, so the picked list is already the expected
        // result. A small share may pick nothing, and the sort must accept an empty set too.
        for (const std::size_t percent : {0, 1, 5, 50, 100}) {
            std::vector<CvnOtlItem*> want;
            for (CvnOtlItem* i : walk) {
                if (rng() % 100 < percent) want.push_back(i);
            }
            // At 0 percent nothing is picked, so the set becomes the two items farthest apart
            // below the root: the first dimension and the last item of the walk.
            if (percent == 0 && walk.size() > 2) want = {walk[1], walk.back()};
            std::vector<CvnOtlItem*> items = want;
            std::shuffle(items.begin(), items.end(), rng);
            ASSERT_TRUE(preorder_sort(items.data(), items.size()));
            EXPECT_EQ(items, want) << percent << "% of\n" << text;
        }
    }
}

}  // namespace
}  // namespace cvn::outline::test
