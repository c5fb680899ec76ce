// Deleting members and dimensions: shared namesakes go with their member,
// the checks in their order and modes, the outline exactly as before after
// a refusal or a failing allocation, the delete records, and the delete
// pass over marked members.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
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

// What a case marks of the group after the flat member's leaves.
enum class GroupMark { None, Group, Below };

// Outline text of a flat member: n leaves "C0" ... under `parent` (at
// `indent`), then a group with a child of its own, marked as asked.
std::string flat_text(const std::string& parent, const std::string& indent, int n,
                      const std::function<bool(int)>& leaf_marked, GroupMark group) {
    std::string text = indent + parent + "\n";
    for (int i = 0; i < n; ++i)
        text += indent + "  C" + std::to_string(i) + (leaf_marked(i) ? " mark=1" : "") + "\n";
    text += indent + "  Group" + (group == GroupMark::Group ? " mark=1" : "") + "\n";
    text += indent + "    Sub" + (group == GroupMark::Below ? " mark=1" : "") + "\n";
    text += indent + "      SubLeaf\n";
    return text;
}

// The leaves of a flat parent go while the group that holds its level comes
// after them: the outline is then the one built without them (levels,
// generations, last children, hash), whether the group stays, goes too or
// loses what it holds (its level falls, and with it the flat member's).
TEST(DeleteMarked, LeavesOfAFlatParentWhoseGroupComesLast) {
    TestHeap heap;
    TestSession session;
    constexpr int kLeaves = 40;
    const struct {
        const char* name;
        const char* parent;  // the flat member; a dimension when "Flat"
        std::function<bool(int)> marked;
        GroupMark group;
        std::uint16_t level;  // the flat member's, after
    } kCases[] = {
        {"every second leaf, the group stays", "Flat", [](int i) { return i % 2 == 0; }, GroupMark::None, 3},
        {"every leaf but the first, the group stays", "Flat", [](int i) { return i != 0; }, GroupMark::None,
         3},
        {"every second leaf and the group", "Flat", [](int i) { return i % 2 == 1; }, GroupMark::Group, 1},
        {"all but the last leaf and the group", "Flat", [](int i) { return i != kLeaves - 1; },
         GroupMark::Group, 1},
        {"every second leaf and what the group holds", "Flat", [](int i) { return i % 2 == 0; },
         GroupMark::Below, 1},
        {"below a dimension whose level falls with the group's", "Inner", [](int i) { return i % 3 != 0; },
         GroupMark::Group, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const bool nested = std::string(c.parent) != "Flat";
        const std::string head = nested ? "Dim\n  Other\n" : "";
        const std::string indent = nested ? "  " : "";
        const std::string tail = "Market\n  East\n";
        OutlinePtr o = build(*session, head + flat_text(c.parent, indent, kLeaves, c.marked, c.group) + tail);
        OutlinePtr want =
            build(*session, head +
                                flat_text(
                                    c.parent, indent, 0, [](int) { return false; }, GroupMark::None) +
                                tail);
        ASSERT_NE(o, nullptr);
        ASSERT_NE(want, nullptr);
        // The expected outline: the kept leaves linked in order before the
        // group, without what the case deletes of it.
        CvnOtlItem* parent = find(want.get(), c.parent);
        if (c.group != GroupMark::None) {
            const char* gone = c.group == GroupMark::Group ? "Group" : "Sub";
            ASSERT_EQ(nxShrOtlDeleteMember(want.get(), find(want.get(), gone), 0), 0);
        }
        CvnOtlItem* prev = nullptr;
        for (int i = 0; i < kLeaves; ++i) {
            if (c.marked(i)) continue;
            CvnMemberInfo info{};
            const std::string name = "C" + std::to_string(i);
            std::snprintf(info.head.name, sizeof info.head.name, "%s", name.c_str());
            CvnOtlItem* added = nullptr;
            ASSERT_EQ(nxShrOtlAddMember(want.get(), &info, parent, prev, &added, 0), 0);
            prev = added;
        }
        EXPECT_EQ(nxShrOtlDeleteMarked(o.get(), c.parent), 0);
        EXPECT_EQ(dump_members(o.get()), dump_members(want.get()));
        EXPECT_EQ(check_hash(o.get()), "");
        const CvnOtlItem* flat = find(o.get(), c.parent);
        int last_kept = kLeaves - 1;
        while (c.marked(last_kept)) --last_kept;
        EXPECT_EQ(flat->last_child,
                  find(o.get(),
                       c.group == GroupMark::Group ? "C" + std::to_string(last_kept) : std::string("Group")));
        EXPECT_EQ(val(flat->info.level), c.level);
    }
}

// A random outline: dimensions of members down to four deep, some with an
// alias, some of them shared members of names met earlier, some marked; levels as linking
// leaves them, or with every seventh member's level rewritten, as a caller
// that links without adjusting levels leaves them.
std::string random_outline(std::mt19937& rng, std::vector<std::string>& names) {
    std::string text;
    std::vector<std::string> plain;
    int serial = 0;
    auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
    const int dimensions = 2 + static_cast<int>(rng() % 2);
    for (int d = 0; d < dimensions; ++d) {
        const std::string dim = "D" + std::to_string(d);
        text += dim + "\n";
        names.push_back(dim);
        std::function<void(int)> members = [&](int depth) {
            const int n = static_cast<int>(rng() % (depth == 1 ? 16 : 6));
            for (int i = 0; i < n; ++i) {
                const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
                const std::string mark = chance(40) ? " mark=1" : "";
                if (!plain.empty() && chance(12)) {
                    text += indent + plain[rng() % plain.size()] + " shared" + mark + "\n";
                    continue;
                }
                const std::string name = "M" + std::to_string(serial++);
                const std::string alias = chance(30) ? " alias.Default=Alias" + name : "";
                text += indent + name + alias + mark + "\n";
                plain.push_back(name);
                names.push_back(name);
                // A dimension's first members mostly leaves: the member that
                // holds its level then often comes after many others.
                if (depth < 4 && chance(depth == 1 && i < 9 ? 5 : 35)) members(depth + 1);
            }
        };
        members(1);
    }
    return text;
}

// Gives every stride-th name the same random level in each outline, as a
// caller that links without adjusting levels leaves them.
void rewrite_levels(std::mt19937& rng, const std::vector<std::string>& names, std::size_t stride,
                    std::initializer_list<CvnOtlData*> outlines) {
    for (std::size_t k = 0; k < names.size(); k += stride) {
        const auto level = static_cast<std::uint16_t>(rng() % 4);
        for (CvnOtlData* o : outlines) find(o, names[k])->info.level = level;
    }
}

// The delete pass over marked members agrees, on random outlines, with
// deleting each topmost marked member in turn as it is met: the same tree,
// levels, generations, last children and hash entries in the same order,
// levels of an outline that a caller linked without adjusting them
// included.
TEST(DeleteMarked, AgreesWithDeletingEachMarkedMemberInTurn) {
    TestHeap heap;
    TestSession session;
    for (std::uint32_t seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::vector<std::string> names;
        const std::string text = random_outline(rng, names);
        const bool rewritten = seed % 2 == 0;
        const std::string start = names[rng() % names.size()];
        OutlinePtr pass = build(*session, text);
        OutlinePtr each = build(*session, text);
        ASSERT_NE(pass, nullptr);
        ASSERT_NE(each, nullptr);
        if (rewritten) rewrite_levels(rng, names, 7, {pass.get(), each.get()});
        // The start member stays (its own deletion is a case above).
        find(pass.get(), start)->mark = 0;
        find(each.get(), start)->mark = 0;
        const std::int32_t rc = nxShrOtlDeleteMarked(pass.get(), start.c_str());
        // One at a time: the first marked item of the walk from the start
        // member (and its following siblings unless it is a dimension).
        const CvnOtlItem* first = find(each.get(), start);
        const bool with_siblings = first->parent.item != each->root;
        std::int32_t each_rc = 0;
        for (;;) {
            CvnOtlItem* marked = nullptr;
            for (CvnOtlItem* i = const_cast<CvnOtlItem*>(first); i != nullptr && marked == nullptr;
                 i = preorder_next(i, first, with_siblings)) {
                if (i->mark != 0) marked = i;
            }
            if (marked == nullptr) break;
            each_rc = nxShrOtlDeleteMember(each.get(), marked, 0);
            if (each_rc != 0) break;
        }
        EXPECT_EQ(rc, each_rc);
        EXPECT_EQ(dump(pass.get()), dump(each.get())) << text;
        EXPECT_EQ(check_hash(pass.get()), "");
        EXPECT_EQ(hash_entries(pass.get()), hash_entries(each.get()));
    }
}

// A delete takes the shared namesakes of its subtree in the order the name
// hash gives them: on random outlines, levels rewritten or not, the outline
// comes out as when each namesake is deleted first, one call each, in
// pre-order, and then the member.
TEST(DeleteMember, SharedNamesakesInAnyOrderLeaveTheSameOutline) {
    TestHeap heap;
    TestSession session;
    for (std::uint32_t seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::vector<std::string> names;
        const std::string text = random_outline(rng, names);
        OutlinePtr one = build(*session, text);
        OutlinePtr each = build(*session, text);
        ASSERT_NE(one, nullptr);
        ASSERT_NE(each, nullptr);
        if (seed % 2 == 0) rewrite_levels(rng, names, 5, {one.get(), each.get()});
        // A member high enough to hold several names: a dimension's child.
        const std::string name = names[rng() % names.size()];
        CvnOtlItem* member = find(one.get(), name);
        CvnOtlItem* twin = find(each.get(), name);
        ASSERT_EQ(member->info.storage == 3, false);
        const std::int32_t rc = nxShrOtlDeleteMember(one.get(), member, 0);

        std::vector<std::string> inside;
        for (const CvnOtlItem* i = twin; i != nullptr; i = preorder_next(i, twin, false)) {
            if (i->info.storage != 3) inside.emplace_back(i->info.name);
        }
        auto in_subtree = [&](const CvnOtlItem* i) {
            for (; i != nullptr; i = i->parent.item) {
                if (i == twin) return true;
            }
            return false;
        };
        std::vector<CvnOtlItem*> namesakes;
        CvnOtlItem* top = each->root->child.item;
        for (CvnOtlItem* i = top; i != nullptr;) {
            const bool named = i->info.storage == 3 && !in_subtree(i) &&
                               std::find(inside.begin(), inside.end(), i->info.name) != inside.end();
            if (named) namesakes.push_back(i);
            i = named ? preorder_skip(i, top, true) : preorder_next(i, top, true);
        }
        std::int32_t each_rc = 0;
        for (CvnOtlItem* shared : namesakes) {
            if ((each_rc = nxShrOtlDeleteMember(each.get(), shared, 0)) != 0) break;
        }
        if (each_rc == 0) each_rc = nxShrOtlDeleteMember(each.get(), twin, 0);
        ASSERT_EQ(rc, each_rc);
        if (rc != 0) continue;
        EXPECT_EQ(dump(one.get()), dump(each.get())) << text << "deleted " << name;
        EXPECT_EQ(check_hash(one.get()), "");
        EXPECT_EQ(hash_entries(one.get()), hash_entries(each.get()));
    }
}

// Each item remembers a child that held its level when an unlink last
// looked, so that the next unlink need not look again. On random outlines,
// levels rewritten or not, a run of single deletes, moves and adds leaves
// the same levels as the same run on a copy whose remembered children are
// forgotten before every edit: a remembered child that has moved, been
// deleted or changed its level is never taken for one that holds.
TEST(DeleteMember, RememberedLevelHoldersNeverChangeALevel) {
    TestHeap heap;
    TestSession session;
    for (std::uint32_t seed = 1; seed <= 100; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::vector<std::string> names;
        const std::string text = random_outline(rng, names);
        OutlinePtr kept = build(*session, text);
        OutlinePtr fresh = build(*session, text);
        ASSERT_NE(kept, nullptr);
        ASSERT_NE(fresh, nullptr);
        if (seed % 2 == 0) rewrite_levels(rng, names, 6, {kept.get(), fresh.get()});
        int added = 0;
        for (int step = 0; step < 60; ++step) {
            for (CvnOtlItem* i = fresh->root; i != nullptr; i = preorder_next(i, fresh->root, false))
                i->level_holder = nullptr;
            const std::string& a = names[rng() % names.size()];
            const std::string& b = names[rng() % names.size()];
            const unsigned what = rng() % 4;
            std::string trace = std::to_string(what) + " " + a + " " + b;
            SCOPED_TRACE(trace);
            auto run = [&](CvnOtlData* o) -> std::int32_t {
                CvnOtlItem* x = find(o, a);
                CvnOtlItem* y = find(o, b);
                if (x == nullptr || x == o->root) return -1;
                switch (what) {
                    case 0:
                    case 1:
                        return nxShrOtlDeleteMember(o, x, 0);
                    case 2:
                        // Under y as its first child, or after y.
                        if (y == nullptr || y == o->root) return -1;
                        return rng() % 2 == 0 ? nxShrOtlMoveMember(o, x, y, nullptr)
                                              : nxShrOtlMoveMember(o, x, nullptr, y);
                    default: {
                        CvnMemberInfo info{};
                        std::snprintf(info.head.name, sizeof info.head.name, "New%d", added);
                        CvnOtlItem* item = nullptr;
                        return nxShrOtlAddMember(o, &info, x, nullptr, &item, 0);
                    }
                }
            };
            // The same random choices for both.
            const std::uint32_t state = static_cast<std::uint32_t>(rng());
            rng.seed(state);
            const std::int32_t rc = run(kept.get());
            rng.seed(state);
            ASSERT_EQ(run(fresh.get()), rc);
            if (what == 3 && rc == 0) names.push_back("New" + std::to_string(added++));
            ASSERT_EQ(dump(kept.get()), dump(fresh.get())) << text;
        }
        EXPECT_EQ(check_hash(kept.get()), "");
    }
}

}  // namespace
}  // namespace cvn::outline::test
