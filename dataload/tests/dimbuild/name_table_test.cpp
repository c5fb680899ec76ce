// The dimension build's name tables and member transaction list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cvn/test/test_session.hpp"
#include "dimbuild_names.hpp"
#include "dimbuild_trans.hpp"

namespace cvn::share {
namespace {

using cvn::test::TestHeap;
using cvn::test::TestSession;

TEST(DimBuildNames, BucketsByTheHash) {
    // h = h x 17 + c in 16 bits, upper-cased below 0x80, signed above.
    EXPECT_EQ(name_bucket("ab"), (65u * 17 + 66) % 101);
    EXPECT_EQ(name_bucket("AB"), name_bucket("ab"));
    EXPECT_EQ(name_bucket("\xC3"), 65475u % 101);                                 // -61 kept in 16 bits
    EXPECT_EQ(name_bucket("\xC3\xA9"), ((65475u * 17 + 65449u) & 0xFFFF) % 101);  // then -87
    EXPECT_EQ(name_bucket(""), 0u);
    std::string many(400, '\xFF');
    for (const std::string& name :
         {many, std::string("\xE6\x97\xA5\xE6\x9C\xAC"), std::string("caf\xC3\xA9")}) {
        EXPECT_LT(name_bucket(name.c_str()), kNameBuckets);
    }
}

TEST(DimBuildNames, GrowsPastItsStepInOrder) {
    TestHeap heap;
    TestSession session;
    NameTable table{};
    const NameCompare cmp{0, false};
    // 450 names of one bucket, inserted in a scrambled order.
    std::vector<std::string> names;
    for (int i = 0; names.size() < 450; ++i) {
        std::string n = "n" + std::to_string(i * 7919 % 100003);
        if (name_bucket(n.c_str()) == 7) names.push_back(n);
    }
    for (const std::string& n : names) {
        ASSERT_EQ(add_name(*session, table, cmp, n.c_str(), nullptr, 1, 2), 0);
    }
    // The same name with parents sorts after the one without.
    ASSERT_EQ(add_name(*session, table, cmp, names[0].c_str(), "Parent", 3, 0), 0);
    ASSERT_EQ(add_name(*session, table, cmp, names[0].c_str(), nullptr, 1, 2), 0);  // already there
    const NameBucket& b = table.buckets[7];
    EXPECT_EQ(b.count, 451);
    EXPECT_EQ(b.capacity, 600);
    for (int i = 1; i < b.count; ++i) {
        const int c = cmp(b.entries[i - 1].name, b.entries[i].name);
        EXPECT_TRUE(c < 0 || (c == 0 && b.entries[i - 1].second == nullptr && b.entries[i].second != nullptr))
            << i;
    }
    for (const std::string& n : names) {
        const NameEntry* e = find_name(table, cmp, n.c_str());
        ASSERT_NE(e, nullptr) << n;
        EXPECT_EQ(e->second, nullptr);
    }
    // Lookups ignore letter case unless the outline is case-sensitive.
    std::string upper = names[5];
    upper[0] = 'N';
    EXPECT_NE(find_name(table, cmp, upper.c_str()), nullptr);
    EXPECT_EQ(find_name(table, NameCompare{0, true}, upper.c_str()), nullptr);
    ASSERT_EQ(remove_name(*session, table, cmp, names[0].c_str()), 0);
    EXPECT_EQ(find_name(table, cmp, names[0].c_str()), nullptr);
    EXPECT_EQ(b.count, 449);
    EXPECT_EQ(clear_names(*session, table, true), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST(DimBuildNames, FailedGrowthKeepsTheTable) {
    TestHeap heap;
    TestSession session;
    NameTable table{};
    const NameCompare cmp{0, false};
    heap.fail_at(1, 1130777);
    EXPECT_EQ(add_name(*session, table, cmp, "a", nullptr, 0, 0), 1130777);
    EXPECT_EQ(find_name(table, cmp, "a"), nullptr);
    heap.fail_at(2, 1130777);  // the array grows, the name copy fails
    EXPECT_EQ(add_name(*session, table, cmp, "a", nullptr, 0, 0), 1130777);
    EXPECT_EQ(find_name(table, cmp, "a"), nullptr);
    heap.fail_at(0);
    EXPECT_EQ(clear_names(*session, table, true), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// The transactions' order after each placement, by their member names.
std::vector<std::string> order(const TransList& list) {
    std::vector<std::string> out;
    for (const CvnShrMbrTrans* t = list.head; t != nullptr; t = t->next) {
        out.emplace_back(static_cast<const CvnShrTransAdd*>(t->detail)->name);
        if (t->next == nullptr) {
            EXPECT_EQ(t, list.tail);
        }
    }
    return out;
}

TEST(DimBuildTransactions, PositionsAndCutBack) {
    TestHeap heap;
    TestSession session;
    TransList list;
    auto add = [&](const char* name, std::uint16_t position) {
        CvnShrMbrTrans* t = nullptr;
        ASSERT_EQ(make_add(*session, name, "P", 0, 0, &t), 0);
        place_trans(list, t, position);
    };
    add("z", kAppendMarkPoint);  // first node: no insertion point
    EXPECT_EQ(list.insertion, nullptr);
    add("y", kInsertAfterPoint);  // no point: at the head
    EXPECT_EQ(order(list), (std::vector<std::string>{"y", "z"}));
    add("a", kAppend);
    add("b", kAppendMarkPoint);  // the point is now "a"
    add("c", kInsertAfterPoint);
    add("d", kInsertAfterPoint);
    EXPECT_EQ(order(list), (std::vector<std::string>{"y", "z", "a", "d", "c", "b"}));
    // Cut back to nothing: the point goes too, so the next record's first
    // position-3 node lands at the head instead of after a freed node.
    EXPECT_EQ(cut_trans(*session, list, nullptr), 0);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.insertion, nullptr);
    add("x", kAppend);
    add("w", kInsertAfterPoint);
    EXPECT_EQ(order(list), (std::vector<std::string>{"w", "x"}));
    // Cut back to a kept node.
    add("v", kAppendMarkPoint);
    EXPECT_EQ(cut_trans(*session, list, list.head->next), 0);
    EXPECT_EQ(order(list), (std::vector<std::string>{"w", "x"}));
    EXPECT_EQ(list.insertion, nullptr);
    EXPECT_EQ(cut_trans(*session, list, nullptr), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST(DimBuildTransactions, MadeNodesLeaveNothingWhenAnAllocationFails) {
    TestHeap heap;
    TestSession session;
    // Detail record, node, name, parent: four allocations each.
    for (std::size_t n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        CvnShrMbrTrans* t = nullptr;
        heap.fail_at(n, 1130777);
        EXPECT_EQ(make_add(*session, "m", "p", 0, 0, &t), n == 5 ? 0 : 1130777);
        if (n == 5) {
            EXPECT_EQ(nxShrFreeMbrTrans(session.get(), t), 0);
        }
        heap.fail_at(n, 1130777);
        EXPECT_EQ(make_move(*session, "m", "p", 0, &t), n == 5 ? 0 : 1130777);
        if (n == 5) {
            EXPECT_EQ(nxShrFreeMbrTrans(session.get(), t), 0);
        }
        EXPECT_EQ(heap.live_blocks(), 0u);
    }
}

}  // namespace
}  // namespace cvn::share
