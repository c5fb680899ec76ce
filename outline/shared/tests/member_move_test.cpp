// Moving members: the refusals, subtrees moved to another dimension with
// and without their shared namesakes, generations and levels afterwards,
// and the move record.
#include <gtest/gtest.h>

#include <string>

#include "engine_world.hpp"
#include "cvn/outline/hash_check.hpp"

namespace cvn::outline::test {
namespace {

using cvn::test::TestHeap;
using cvn::test::TestSession;

constexpr std::string_view kTree =
    "outline tracking\n"
    "Product\n"
    "  Drinks\n"
    "    Cola\n"
    "      Can\n"
    "    Diet\n"
    "      Cola shared\n"
    "  Food\n"
    "Groups\n"
    "  Fizzy\n"
    "    Soda\n"
    "    Tea shared\n"
    "  Tea\n";

TEST(MoveMember, Refusals) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, kTree);
    const struct {
        const char* name;
        const char* member;
        const char* parent;
        const char* prev;
    } kCases[] = {
        {"under itself", "Drinks", "Drinks", nullptr},
        {"under a descendant", "Drinks", "Can", nullptr},
        {"after itself", "Food", nullptr, "Food"},
        {"after a member below itself", "Drinks", nullptr, "Diet"},
        {"a shared member to the top", "Tea shared", nullptr, nullptr},
        {"a shared member after a dimension", "Tea shared", nullptr, "Product"},
        {"a member without its shared member to another dimension", "Cola", "Groups", nullptr},
        {"a shared member without its member to another dimension", "Diet", "Fizzy", nullptr},
        {"a member with shared members outside to the top", "Tea", nullptr, nullptr},
    };
    CvnOtlItem* shared_tea = find(o.get(), "Fizzy")->child.item->next.item;
    const std::string before = dump(o.get());
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CvnOtlItem* m = std::string(c.member) == "Tea shared" ? shared_tea : find(o.get(), c.member);
        EXPECT_EQ(nxShrOtlMoveMember(o.get(), m, c.parent ? find(o.get(), c.parent) : nullptr,
                                     c.prev ? find(o.get(), c.prev) : nullptr),
                  CVNOTL_BAD_MOVE);
        EXPECT_EQ(dump(o.get()), before);
    }
    o->read_only = 1;
    EXPECT_EQ(nxShrOtlMoveMember(o.get(), find(o.get(), "Food"), nullptr, nullptr), CVNOTL_READ_ONLY);
}

TEST(MoveMember, SubtreesLevelsAndRecords) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, kTree);
    o->verified = 1;
    // Within a dimension.
    ASSERT_EQ(nxShrOtlMoveMember(o.get(), find(o.get(), "Cola"), nullptr, find(o.get(), "Diet")), 0);
    EXPECT_EQ(val(find(o.get(), "Can")->info.generation), 4);
    EXPECT_EQ(val(find(o.get(), "Drinks")->info.level), 2);
    // A dimension moved after another, and a subtree with its shared
    // namesake inside it moved to another dimension.
    ASSERT_EQ(nxShrOtlMoveMember(o.get(), find(o.get(), "Product"), nullptr, find(o.get(), "Groups")), 0);
    ASSERT_EQ(nxShrOtlMoveMember(o.get(), find(o.get(), "Drinks"), nullptr, find(o.get(), "Fizzy")), 0);
    EXPECT_EQ(val(find(o.get(), "Drinks")->info.generation), 2);
    EXPECT_EQ(val(find(o.get(), "Can")->info.generation), 4);
    EXPECT_EQ(val(find(o.get(), "Product")->info.level), 1);
    EXPECT_EQ(val(find(o.get(), "Groups")->info.level), 3);
    EXPECT_EQ(o->root->child.item, find(o.get(), "Groups"));
    // A member with a shared member whose member lies outside it.
    ASSERT_EQ(nxShrOtlMoveMember(o.get(), find(o.get(), "Fizzy"), nullptr, nullptr), CVNOTL_BAD_MOVE);
    EXPECT_EQ(check_hash(o.get()), "");
    EXPECT_EQ(o->verified, 0);
    EXPECT_EQ(edit_log(o.get()),
              "M 3 3 Cola,Drinks,-,Drinks,Diet,-; "
              "M 1 1 Product,-,-,-,Groups,-; "
              "M 2 2 Drinks,Product,-,Groups,Fizzy,-; ");
}

// A dimension moved among the dimensions stays its own dimension: its
// members' shared members in other dimensions do not hold it back. Moving
// such a member into another dimension still does.
TEST(MoveMember, ADimensionReorderIsNoChangeOfDimension) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session,
                         "outline tracking\n"
                         "Product\n"
                         "  Cola\n"
                         "    Can\n"
                         "Markets\n"
                         "  East\n"
                         "    Cola shared\n");
    ASSERT_EQ(nxShrOtlMoveMember(o.get(), find(o.get(), "Product"), nullptr, find(o.get(), "Markets")), 0);
    EXPECT_EQ(o->root->child.item, find(o.get(), "Markets"));
    EXPECT_EQ(val(find(o.get(), "Can")->info.generation), 3);
    ASSERT_EQ(nxShrOtlMoveMember(o.get(), find(o.get(), "Product"), nullptr, nullptr), 0);
    EXPECT_EQ(o->root->child.item, find(o.get(), "Product"));
    const std::string before = dump(o.get());
    EXPECT_EQ(nxShrOtlMoveMember(o.get(), find(o.get(), "Cola"), find(o.get(), "Markets"), nullptr),
              CVNOTL_BAD_MOVE);
    EXPECT_EQ(nxShrOtlMoveMember(o.get(), find(o.get(), "Cola"), nullptr, nullptr), CVNOTL_BAD_MOVE);
    EXPECT_EQ(dump(o.get()), before);
    EXPECT_EQ(check_hash(o.get()), "");
}

// A move into another dimension is refused when a shared member and its
// member would end up in two dimensions, the same whether the subtree is a
// small part of the outline (its items looked up one by one), most of it
// (the shared members of the whole outline looked at instead), or large
// enough that the check changes its way halfway.
TEST(MoveMember, SharedNamesakesCheckedAlikeWhateverPartOfTheOutlineMoves) {
    TestHeap heap;
    TestSession session;
    const struct {
        const char* name;
        const char* member;
        const char* parent;
        const char* prev;
        std::int32_t want;
    } kCases[] = {
        {"a member without its shared member", "Cola", "Groups", nullptr, CVNOTL_BAD_MOVE},
        {"a shared member without its member", "Diet", "Fizzy", nullptr, CVNOTL_BAD_MOVE},
        {"a member with its shared member", "Drinks", nullptr, "Fizzy", 0},
        {"a shared member whose member stays", "Fizzy", nullptr, nullptr, CVNOTL_BAD_MOVE},
        {"a member whose shared member stays", "Tea", nullptr, nullptr, CVNOTL_BAD_MOVE},
        {"a member without namesakes", "Food", "Groups", nullptr, 0},
    };
    // Leaves added to the outline: the subtrees are then small beside it,
    // or one of them (Fizzy, whose shared member's member lies outside) is
    // large.
    std::string padding;
    for (int i = 0; i < 400; ++i) padding += "  P" + std::to_string(i) + "\n";
    std::string leaves;
    for (int i = 0; i < 200; ++i) leaves += "    F" + std::to_string(i) + "\n";
    std::string large_fizzy(kTree);
    large_fizzy.insert(large_fizzy.find("    Soda\n"), leaves);
    const std::pair<const char*, std::string> kOutlines[] = {
        {"the outline alone", std::string(kTree)},
        {"beside a large dimension", std::string(kTree) + "Pad\n" + padding},
        {"with a large subtree", large_fizzy},
    };
    for (const auto& [outline, text] : kOutlines) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(outline) + ": " + c.name);
            OutlinePtr o = build(*session, text);
            const std::string before = dump(o.get());
            EXPECT_EQ(nxShrOtlMoveMember(o.get(), find(o.get(), c.member),
                                         c.parent ? find(o.get(), c.parent) : nullptr,
                                         c.prev ? find(o.get(), c.prev) : nullptr),
                      c.want);
            if (c.want != 0) EXPECT_EQ(dump(o.get()), before);
            EXPECT_EQ(check_hash(o.get()), "");
        }
    }
}

TEST(MoveMember, EachFailingAllocationLeavesTheOutlineAsItWas) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, kTree);
    o->verified = 1;
    // The move record and its five texts are made before anything moves.
    fail_each_step_unchanged(heap, o.get(), [&] {
        return nxShrOtlMoveMember(o.get(), find(o.get(), "Drinks"), nullptr, find(o.get(), "Fizzy"));
    });
    EXPECT_EQ(val(find(o.get(), "Can")->info.generation), 4);
    EXPECT_EQ(check_hash(o.get()), "");
    EXPECT_EQ(o->verified, 0);
    EXPECT_EQ(edit_log(o.get()), "M 2 2 Drinks,Product,-,Groups,Fizzy,-; ");
}

}  // namespace
}  // namespace cvn::outline::test
