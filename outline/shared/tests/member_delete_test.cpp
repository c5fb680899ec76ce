// Deleting members and dimensions: shared namesakes go with their member,
// the checks in their order and modes, the outline exactly as before after
// a refusal or a failing allocation, the delete records, and the delete
// pass over marked members.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine_world.hpp"
#include "cvn/outline/hash_check.hpp"

namespace cvn::outline::test {
namespace {

using cvn::test::TestHeap;
using cvn::test::TestSession;

constexpr std::string_view kShares =
    "outline tracking\n"
    "Product\n"
    "  Drinks\n"
    "    Cola alias.Default=Coke\n"
    "    Tea\n"
    "  Diet\n"
    "    Cola shared\n"
    "Groups\n"
    "  Fizzy\n"
    "    Cola shared\n"
    "    Soda\n";

TEST(DeleteMember, SharedNamesakesGoWithTheirMember) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, kShares);
    o->verified = 1;
    const std::string before = dump(o.get());
    fail_each_step_unchanged(heap, o.get(),
                             [&] { return nxShrOtlDeleteMember(o.get(), find(o.get(), "Drinks"), 0); });
    EXPECT_EQ(check_hash(o.get()), "");
    EXPECT_EQ(find(o.get(), "Cola"), nullptr);
    EXPECT_EQ(find(o.get(), "Diet")->child.item, nullptr);
    EXPECT_EQ(find(o.get(), "Fizzy")->child.item, find(o.get(), "Soda"));
    EXPECT_EQ(val(find(o.get(), "Diet")->info.level), 0) << "levels follow";
    EXPECT_EQ(edit_log(o.get()), "D 2 0 Drinks,-; ") << "only the member is recorded";
    EXPECT_EQ(o->verified, 0);
}

TEST(DeleteMember, ChecksInOrderAndModes) {
    TestHeap heap;
    TestSession session;
    const std::string text =
        "Accounts accounts\n"
        "  Stock tb-last\n"
        "Time time\n"
        "  Q1\n"
        "Dyn dynamic-calc time\n"
        "Product\n"
        "  L label-only\n"
        "    Only\n"
        "  Base\n"
        "  M label-only\n"
        "    Base shared\n";
    const struct {
        const char* name;
        const char* member;
        std::uint16_t mode;
        std::int32_t want;
    } kCases[] = {
        {"the only child of a label-only member", "Only", 0, CVNOTL_LABEL_ONLY_CHILD},
        {"mode 2 acts as 0", "Only", 2, CVNOTL_LABEL_ONLY_CHILD},
        {"mode 1 skips it", "Only", 1, 0},
        {"the time dimension with a time-balance code", "Time", 0, CVNOTL_TIME_BALANCE},
        {"mode 1 skips that too", "Time", 1, 0},
        {"a dynamic dimension, also over the time check", "Dyn", 0, CVNOTL_DYNAMIC_DIMENSION},
        {"a dynamic dimension in mode 1", "Dyn", 1, CVNOTL_DYNAMIC_DIMENSION},
        {"a shared namesake that is a label-only member's only child", "Base", 0, CVNOTL_LABEL_ONLY_CHILD},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        OutlinePtr o = build(*session, text);
        const std::string before = dump(o.get());
        EXPECT_EQ(nxShrOtlDeleteMember(o.get(), find(o.get(), c.member), c.mode), c.want);
        if (c.want != 0) {
            EXPECT_EQ(dump(o.get()), before);
        } else {
            EXPECT_EQ(find(o.get(), c.member), nullptr);
        }
        EXPECT_EQ(check_hash(o.get()), "");
    }
    OutlinePtr o = build(*session, "outline read-only\n" + text);
    EXPECT_EQ(nxShrOtlDeleteMember(o.get(), find(o.get(), "Q1"), 0), CVNOTL_READ_ONLY);
}

TEST(DeleteDimension, KeptMemberAndRecord) {
    TestHeap heap;
    TestSession session;
    const std::string text =
        "outline tracking\n"
        "Scenario\n"
        "  Actual\n"
        "  Plan never-share\n"
        "  Total label-only\n"
        "    Budget\n";
    const struct {
        const char* name;
        const char* dimension;
        const char* kept;
        std::int32_t want;
        const char* log;
    } kCases[] = {
        {"not a dimension", "Actual", nullptr, CVNOTL_NOT_DIMENSION, ""},
        {"a kept member that holds no data of its own", "Scenario", "Plan", CVNOTL_DYNAMIC_MEMBERS, ""},
        {"a label-only kept member", "Scenario", "Total", 0, "D 1 0 Scenario,Total; "},
        {"a kept member", "Scenario", "actual", 0, "D 1 0 Scenario,actual; "},
        {"none kept", "Scenario", nullptr, 0, "D 1 0 Scenario,-; "},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        OutlinePtr o = build(*session, text);
        EXPECT_EQ(nxShrOtlDeleteDimension(o.get(), find(o.get(), c.dimension), c.kept), c.want);
        EXPECT_EQ(edit_log(o.get()), c.log);
        EXPECT_EQ(check_hash(o.get()), "");
    }
    OutlinePtr o = build(*session, "outline read-only\n" + text);
    EXPECT_EQ(nxShrOtlDeleteDimension(o.get(), find(o.get(), "Actual"), nullptr), CVNOTL_NOT_DIMENSION)
        << "the dimension check comes before the read-only one";
    EXPECT_EQ(nxShrOtlDeleteDimension(o.get(), find(o.get(), "Scenario"), nullptr), CVNOTL_READ_ONLY);
    OutlinePtr untracked = build(*session, "Scenario\n  Actual\n");
    EXPECT_EQ(nxShrOtlDeleteDimension(untracked.get(), find(untracked.get(), "Scenario"), "Actual"), 0);
    EXPECT_EQ(edit_log(untracked.get()), "") << "tracking off records nothing";
}

TEST(DeleteDimension, EachFailingAllocationKeepsTheDimensionAndTheLog) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, "outline tracking\nScenario\n  Actual\nMarket\n  East\n");
    // The delete record and its two texts are made before anything goes.
    fail_each_step_unchanged(heap, o.get(), [&] {
        const std::int32_t rc = nxShrOtlDeleteDimension(o.get(), find(o.get(), "Scenario"), "actual");
        if (rc != 0) EXPECT_EQ(edit_log(o.get()), "");
        return rc;
    });
    EXPECT_EQ(edit_log(o.get()), "D 1 0 Scenario,actual; ");
    o.reset();
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST(DeleteMarked, KeepsWhatTheBuildUnmarked) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session,
                         "Product\n"
                         "  Drinks\n"
                         "    Cola\n"
                         "    Tea\n"
                         "  Food\n"
                         "    Bread\n"
                         "  Old\n"
                         "    Older\n"
                         "Groups\n"
                         "  Cola shared\n");
    ASSERT_EQ(nxShrOtlMarkDim(o.get(), "Product"), 0);
    for (const char* keep : {"Product", "Drinks", "Tea", "Food"})
        ASSERT_EQ(nxShrOtlMarkMbr(o.get(), keep, 0), 0);
    EXPECT_EQ(nxShrOtlDeleteMarked(o.get(), "Product"), 0);
    EXPECT_EQ(check_hash(o.get()), "");
    for (const char* gone : {"Cola", "Bread", "Old", "Older"})
        EXPECT_EQ(find(o.get(), gone), nullptr) << gone;
    for (const char* kept : {"Product", "Drinks", "Tea", "Food", "Groups"})
        EXPECT_NE(find(o.get(), kept), nullptr) << kept;
    EXPECT_EQ(find(o.get(), "Groups")->child.item, nullptr) << "Cola's shared member went with it";
    EXPECT_EQ(nxShrOtlDeleteMarked(o.get(), "Nowhere"), 0);
    // A marked shared member listed after its member goes with the member
    // and is not deleted a second time.
    OutlinePtr s = build(*session,
                         "Product\n"
                         "  A\n"
                         "    Cola\n"
                         "  B\n"
                         "    Cola shared\n"
                         "    Tea\n");
    ASSERT_EQ(nxShrOtlMarkDim(s.get(), "Product"), 0);
    for (const char* keep : {"Product", "B", "Tea"}) ASSERT_EQ(nxShrOtlMarkMbr(s.get(), keep, 0), 0);
    EXPECT_EQ(nxShrOtlDeleteMarked(s.get(), "Product"), 0);
    EXPECT_EQ(check_hash(s.get()), "");
    EXPECT_EQ(find(s.get(), "A"), nullptr);
    EXPECT_EQ(find(s.get(), "B")->child.item, find(s.get(), "Tea"));
    // The first failure ends the pass.
    OutlinePtr f = build(*session, "Product\n  L label-only\n    Only\n  After\n");
    ASSERT_EQ(nxShrOtlMarkDim(f.get(), "Product"), 0);
    ASSERT_EQ(nxShrOtlMarkMbr(f.get(), "Product", 0), 0);
    ASSERT_EQ(nxShrOtlMarkMbr(f.get(), "L", 0), 0);
    EXPECT_EQ(nxShrOtlDeleteMarked(f.get(), "Product"), CVNOTL_LABEL_ONLY_CHILD);
    EXPECT_NE(find(f.get(), "After"), nullptr);
}

}  // namespace
}  // namespace cvn::outline::test
