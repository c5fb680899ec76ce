// Adding and renaming members: the placements, the refusals in the order
// they run, the outline exactly as before after a refusal or a failing
// allocation, shared members renamed with their member, and the edit log
// with its folded renames; renames of members with many shared members
// against renaming them one at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine_world.hpp"
#include "cvn/outline/hash_check.hpp"
#include "name_hash.hpp"
#include "tree.hpp"

namespace cvn::outline::test {
namespace {

using cvn::test::TestHeap;
using cvn::test::TestSession;

CvnMemberInfo record(const std::string& name, std::uint16_t storage = 0) {
    CvnMemberInfo r{};
    std::memcpy(r.head.name, name.data(), std::min<std::size_t>(name.size(), sizeof r.head.name));
    r.head.storage = storage;
    return r;
}

std::string names_in_order(const CvnOtlData* o) {
    std::string out;
    for (const CvnOtlItem* d = o->root->child.item; d != nullptr; d = d->next.item) {
        out += d->info.name;
        out += "(";
        for (const CvnOtlItem* c = d->child.item; c != nullptr; c = c->next.item)
            out += std::string(c->info.name) + " ";
        out += ") ";
    }
    return out;
}

TEST(AddMember, ThreePlacements) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, "Market\n  East\n  West\n");
    o->verified = 1;
    CvnMemberInfo r = record("North");
    r.head.time_balance = 2;  // an accounts field outside accounts: stored 0
    CVN_HMEMBER m = nullptr;
    ASSERT_EQ(nxShrOtlAddMember(o.get(), &r, find(o.get(), "Market"), nullptr, &m, 0), 0);
    EXPECT_EQ(m, find(o.get(), "North"));
    r = record("South");
    ASSERT_EQ(nxShrOtlAddMember(o.get(), &r, nullptr, find(o.get(), "East"), &m, 0), 0);
    r = record("Product");
    r.head.dimension_type = 1;
    ASSERT_EQ(nxShrOtlAddMember(o.get(), &r, nullptr, nullptr, &m, 0), 0);
    EXPECT_EQ(names_in_order(o.get()), "Product() Market(North East South West ) ");
    EXPECT_EQ(val(find(o.get(), "South")->info.generation), 2);
    EXPECT_EQ(val(find(o.get(), "Market")->info.level), 1);
    EXPECT_EQ(val(find(o.get(), "North")->info.time_balance), 0);
    EXPECT_EQ(val(find(o.get(), "Product")->info.dimension_type), 1);
    EXPECT_EQ(check_hash(o.get()), "");
    EXPECT_EQ(o->verified, 0);
    EXPECT_EQ(edit_log(o.get()), "") << "tracking off records nothing";
}

TEST(AddMember, RefusalsLeaveTheOutlineAsItWas) {
    TestHeap heap;
    TestSession session;
    const std::string base =
        "Market gen.2=Cities\n"
        "  East alias.Default=Orient\n"
        "Product\n"
        "  Cola\n";
    const struct {
        const char* name;
        std::string outline;
        CvnMemberInfo record;
        const char* parent;
        std::int32_t want;
    } kCases[] = {
        {"a name breaking the rule", base, record("-x"), "Market", CVNOTL_BAD_MEMBER_NAME},
        {"41 two-byte characters", base, record(two_byte_chars(41)), "Market", CVNOTL_BAD_MEMBER_NAME},
        {"a name without a NUL in its field", base, record(std::string(81, 'n')), "Market",
         CVNOTL_BAD_MEMBER_NAME},
        {"an operator above 5", base,
         [] {
             CvnMemberInfo r = record("New");
             r.head.consolidation = 6;
             return r;
         }(),
         "Market", CVNOTL_BAD_OPERATOR},
        {"a fifth dimension of a currency outline", "outline currency\nA\nB\nC\nD\n", record("E"), nullptr,
         CVNOTL_CURRENCY_DIMS},
        {"another member's alias", base, record("orient"), "Product", CVNOTL_NAME_IN_USE},
        {"another member's name", base, record("COLA"), "Market", CVNOTL_NAME_IN_USE},
        {"a shared member named like an alias", base, record("Orient", 3), "Product",
         CVNOTL_SHARED_WITHOUT_BASE},
        {"a shared member without its member", base, record("Nobody", 3), "Product",
         CVNOTL_SHARED_WITHOUT_BASE},
        {"a name equal to a generation name", base, record("cities"), "Product", CVNOTL_NAME_IS_GEN_NAME},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        OutlinePtr o = build(*session, c.outline);
        o->verified = 1;
        const std::string before = dump(o.get());
        CVN_HMEMBER m = reinterpret_cast<CVN_HMEMBER>(&heap);
        EXPECT_EQ(nxShrOtlAddMember(o.get(), &c.record, c.parent ? find(o.get(), c.parent) : nullptr, nullptr,
                                    &m, 0),
                  c.want);
        EXPECT_EQ(m, nullptr);
        EXPECT_EQ(dump(o.get()), before);
        EXPECT_EQ(check_hash(o.get()), "");
    }
    OutlinePtr o = build(*session, "outline read-only\nMarket\n");
    CvnMemberInfo r = record("New");
    CVN_HMEMBER m = nullptr;
    EXPECT_EQ(nxShrOtlAddMember(o.get(), &r, nullptr, nullptr, &m, 0), CVNOTL_READ_ONLY);
}

TEST(AddMember, EachFailingAllocationLeavesTheOutlineAsItWas) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, "outline tracking\nMarket\n  East\n");
    const std::string before = dump(o.get());
    CvnMemberInfo r = record("West");
    std::strcpy(r.note, "a note");
    fail_each_step_unchanged(heap, o.get(), [&] {
        CVN_HMEMBER m = nullptr;
        return nxShrOtlAddMember(o.get(), &r, nullptr, find(o.get(), "East"), &m, 0);
    });
    EXPECT_EQ(edit_log(o.get()), "A 2 0 West,Market,East,-; ");
}

TEST(RenameMember, SharedMembersFollowTheirMember) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, "Product\n  Cola\n  Diet\n    Cola shared\nGroups\n  Cola shared\n");
    o->verified = 1;
    EXPECT_EQ(nxShrOtlRenameMember(o.get(), find(o.get(), "Cola"), "(bad"), CVNOTL_BAD_MEMBER_NAME);
    EXPECT_EQ(nxShrOtlRenameMember(o.get(), find(o.get(), "Cola"), ""), CVNOTL_BAD_MEMBER_NAME);
    EXPECT_EQ(nxShrOtlRenameMember(o.get(), find(o.get(), "Cola"), two_byte_chars(41).c_str()),
              CVNOTL_BAD_MEMBER_NAME);
    EXPECT_EQ(o->verified, 1);
    const std::string before = dump(o.get());
    fail_each_step_unchanged(heap, o.get(),
                             [&] { return nxShrOtlRenameMember(o.get(), find(o.get(), "Cola"), "Soda"); });
    EXPECT_EQ(check_hash(o.get()), "");
    EXPECT_EQ(o->verified, 0);
    std::string after = dump(o.get());
    EXPECT_EQ(after.find("Cola"), std::string::npos) << after;
    CVN_HMEMBER m = nullptr;
    EXPECT_EQ(nxShrOtlFindMember(o.get(), "soda", &m), 0);
    EXPECT_EQ(m, find(o.get(), "Soda"));
    // A shared member alone.
    CvnOtlItem* shared = find(o.get(), "Groups")->child.item;
    EXPECT_EQ(nxShrOtlRenameMember(o.get(), shared, "Pop"), 0);
    EXPECT_STREQ(find(o.get(), "Diet")->child.item->info.name, "Soda");
    EXPECT_EQ(check_hash(o.get()), "");
    o->read_only = 1;
    EXPECT_EQ(nxShrOtlRenameMember(o.get(), shared, "Fizz"), CVNOTL_READ_ONLY);
}

// The shared members renamed with their member are those whose name is its
// name under the outline's case rule, wherever they stand (deep in another
// dimension, among the siblings of a flat parent); a name that only
// begins like it stays.
TEST(RenameMember, SharedNamesakesAnywhereFollowUnderTheCaseRule) {
    TestHeap heap;
    TestSession session;
    const std::string body =
        "Product\n"
        "  Cola\n"
        "  Colas\n"
        "  Diet\n"
        "    Cola shared\n"
        "    COLA shared\n"
        "Groups\n"
        "  Fizzy\n"
        "    Deep\n"
        "      cola shared\n"
        "  Flat\n"
        "    A1\n"
        "    A2\n"
        "    Cola shared\n"
        "    A3\n"
        "    Colas shared\n";
    const struct {
        const char* name;
        const char* settings;
        const char* renamed;  // the body's shared lines as they should read
    } kCases[] = {
        {"without case", "", "Soda,Soda,Soda,Soda"},
        {"case-sensitive", "outline case-sensitive\n", "Soda,COLA,cola,Soda"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        OutlinePtr o = build(*session, c.settings + body);
        ASSERT_EQ(nxShrOtlRenameMember(o.get(), find(o.get(), "Cola"), "Soda"), 0);
        EXPECT_EQ(check_hash(o.get()), "");
        std::string want = body;
        std::size_t at = want.find("  Cola\n");
        want.replace(at, 6, "  Soda");
        std::string names = c.renamed;
        for (const char* was : {"Cola shared", "COLA shared", "cola shared", "Cola shared"}) {
            const std::size_t comma = names.find(',');
            const std::string now = names.substr(0, comma) + " shared";
            names = comma == std::string::npos ? "" : names.substr(comma + 1);
            at = want.find(was, at);
            want.replace(at, std::strlen(was), now);
            at += now.size();
        }
        OutlinePtr expected = build(*session, c.settings + want);
        EXPECT_EQ(dump(o.get()), dump(expected.get()));
    }
}

TEST(RenameMember, EachFailingAllocationLeavesTheOutlineAndItsLogAsTheyWere) {
    TestHeap heap;
    TestSession session;
    const struct {
        const char* name;
        bool add_first;  // add X under Market (tracked) before the rename
        const char* from;
        const char* log;
    } kCases[] = {
        {"a new rename record", false, "A", "R 2 0 Y,A; "},
        {"folded into the add record", true, "X", "A 2 0 Y,Market,-,-; "},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        OutlinePtr o = build(*session, "outline tracking\nMarket\n  A\n");
        if (c.add_first) {
            CvnMemberInfo r = record("X");
            ASSERT_EQ(nxShrOtlAddMember(o.get(), &r, find(o.get(), "Market"), nullptr, nullptr, 0), 0);
        }
        const std::string log_before = edit_log(o.get());
        fail_each_step_unchanged(heap, o.get(), [&] {
            const std::int32_t rc = nxShrOtlRenameMember(o.get(), find(o.get(), c.from), "Y");
            if (rc != 0) EXPECT_EQ(edit_log(o.get()), log_before);
            return rc;
        });
        EXPECT_EQ(edit_log(o.get()), c.log);
        o.reset();
        EXPECT_EQ(heap.live_blocks(), 0u);
    }
}

TEST(EditLog, AddsAndFoldedRenames) {
    TestHeap heap;
    TestSession session;
    const struct {
        const char* name;
        std::function<void(CVN_HOUTLINE)> steps;
        const char* want;
    } kCases[] = {
        {"add X then rename X to Y leaves one add naming Y",
         [](CVN_HOUTLINE o) {
             CvnMemberInfo r = record("X");
             CVN_HMEMBER m = nullptr;
             ASSERT_EQ(nxShrOtlAddMember(o, &r, find(o, "Market"), nullptr, &m, 0), 0);
             ASSERT_EQ(nxShrOtlRenameMember(o, m, "Y"), 0);
         },
         "A 2 0 Y,Market,-,-; "},
        {"rename A to B then B to C leaves one rename A to C",
         [](CVN_HOUTLINE o) {
             ASSERT_EQ(nxShrOtlRenameMember(o, find(o, "A"), "B"), 0);
             ASSERT_EQ(nxShrOtlRenameMember(o, find(o, "B"), "c"), 0);
         },
         "R 2 0 c,A; "},
        {"a later record naming the added member follows the rename",
         [](CVN_HOUTLINE o) {
             CvnMemberInfo r = record("X");
             CVN_HMEMBER m = nullptr;
             ASSERT_EQ(nxShrOtlAddMember(o, &r, find(o, "Market"), nullptr, &m, 0), 0);
             r = record("Z");
             ASSERT_EQ(nxShrOtlAddMember(o, &r, nullptr, m, nullptr, 0), 0);
             ASSERT_EQ(nxShrOtlRenameMember(o, m, "Y"), 0);
         },
         "A 2 0 Y,Market,-,-; A 2 0 Z,Market,Y,-; "},
        {"a dimension with the member that receives the data",
         [](CVN_HOUTLINE o) {
             CvnMemberInfo r = record("Scenario");
             CVN_HMEMBER m = nullptr;
             ASSERT_EQ(nxShrOtlAddDimension(o, &r, find(o, "Market"), "Actual", &m), 0);
             ASSERT_EQ(nxShrOtlRenameMember(o, find(o, "A"), "B"), 0);
         },
         "A 1 0 Scenario,-,Market,Actual; R 2 0 B,A; "},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        OutlinePtr o = build(*session, "outline tracking\nMarket\n  A\n");
        c.steps(o.get());
        EXPECT_EQ(edit_log(o.get()), c.want);
        EXPECT_EQ(check_hash(o.get()), "");
    }
}

// An outline for renames: dimension Base holds B0 to B4 (some with an
// alias) and a leaf; dimensions S1 and S2 hold lists of sibling parents,
// some a level deeper, each holding leaves and shared copies of B names in
// any case spelling, at most one copy of a name per parent.
std::string shares_outline(std::mt19937& rng, const std::string& settings) {
    std::string text = settings + "Base\n";
    for (int b = 0; b < 5; ++b) {
        text += "  B" + std::to_string(b) +
                (rng() % 2 == 0 ? " alias.Default=Alias" + std::to_string(b) : "") + "\n";
    }
    text += "  Leaf\n";
    int serial = 0;
    for (int d = 1; d <= 2; ++d) {
        text += "S" + std::to_string(d) + "\n";
        const int parents = 1 + static_cast<int>(rng() % 40);
        for (int p = 0; p < parents; ++p) {
            const bool deeper = rng() % 5 == 0;
            text += "  P" + std::to_string(serial++) + "\n";
            if (deeper) text += "    P" + std::to_string(serial++) + "\n";
            const std::string indent = deeper ? "      " : "    ";
            for (int b = 0; b < 5; ++b) {
                if (rng() % 3 == 0) text += indent + "L" + std::to_string(serial++) + "\n";
                if (rng() % 2 != 0) continue;
                std::string name = "B" + std::to_string(b);
                if (rng() % 4 == 0) name[0] = 'b';
                text += indent + name + " shared\n";
            }
        }
    }
    return text;
}

// The first of prefix0, prefix1, ... whose name hash bucket is that of
// name.
std::string same_bucket(const std::string& prefix, const std::string& name) {
    for (int k = 0;; ++k) {
        const std::string candidate = prefix + std::to_string(k);
        if (name_bucket(candidate.c_str()) == name_bucket(name.c_str())) return candidate;
    }
}

// A rename the slow way: the shared members bearing the member's name,
// found through the hash and put in pre-order by comparing them two at a
// time, each renamed alone (its entry out, the name written, its entry in
// again); then the member through the rename call, the renamed shared
// members hidden from it for that call by another storage kind.
std::int32_t rename_one_at_a_time(CvnOtlData* o, CvnOtlItem* member, const std::string& name) {
    std::vector<CvnOtlItem*> shared;
    if (member->info.storage != 3) {
        (void)each_name_holder(*o, member->info.name, [&](CvnOtlItem* i) {
            if (i->info.storage == 3) shared.push_back(i);
        });
        std::sort(shared.begin(), shared.end(), preorder_before);
    }
    for (CvnOtlItem* i : shared) {
        EXPECT_TRUE(hash_remove(*o, i, 0, i->info.name));
        std::memset(i->info.name, 0, sizeof i->info.name);
        std::memcpy(i->info.name, name.data(), name.size());
        EXPECT_EQ(hash_insert(*o->session, *o, i, 0, i->info.name).code(), 0);
        i->info.storage = 0;
    }
    const std::int32_t rc = nxShrOtlRenameMember(o, member, name.c_str());
    for (CvnOtlItem* i : shared) i->info.storage = 3;
    return rc;
}

// A member with shared members renamed in one call gives the outline, the
// name hash (every bucket's entries in their order) and the edit log that
// renaming them one at a time in pre-order, then the member, gives: on
// random outlines, without case and with it, tracked or not, two renames
// in turn (the second folded into the first's record) to each kind of
// name.
TEST(RenameMember, SharedMembersGiveWhatRenamingOneAtATimeGives) {
    TestHeap heap;
    TestSession session;
    const struct {
        const char* name;
        // The new name of member B<b>, another B name given by <other>.
        std::function<std::string(int b, int other)> new_name;
    } kCases[] = {
        {"a name not in use", [](int b, int) { return "Fresh" + std::to_string(b); }},
        {"another member's name in other case (entries of it in the bucket)",
         [](int, int other) { return "b" + std::to_string(other); }},
        {"another member's alias", [](int, int other) { return "alias" + std::to_string(other); }},
        {"its own name in other case (the same bucket and run)",
         [](int b, int) { return "b" + std::to_string(b); }},
        {"a name of its bucket before it",
         [](int b, int) { return same_bucket("A", "B" + std::to_string(b)); }},
        {"a name of its bucket after it",
         [](int b, int) { return same_bucket("Z", "B" + std::to_string(b)); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        for (std::uint32_t seed = 1; seed <= 30; ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            std::mt19937 rng(seed);
            const std::string settings = std::string(seed % 3 == 0 ? "outline case-sensitive\n" : "") +
                                         (seed % 2 == 0 ? "outline tracking\n" : "");
            const std::string text = shares_outline(rng, settings);
            OutlinePtr one = build(*session, text);
            OutlinePtr each = build(*session, text);
            ASSERT_NE(one, nullptr);
            ASSERT_NE(each, nullptr);
            const int b = static_cast<int>(rng() % 5);
            const int other = (b + 1 + static_cast<int>(rng() % 4)) % 5;
            CvnOtlItem* member = find(one.get(), "B" + std::to_string(b));
            CvnOtlItem* twin = find(each.get(), "B" + std::to_string(b));
            for (const std::string& to : {c.new_name(b, other), std::string("Second") + std::to_string(b)}) {
                SCOPED_TRACE("to " + to);
                ASSERT_EQ(nxShrOtlRenameMember(one.get(), member, to.c_str()), 0);
                ASSERT_EQ(rename_one_at_a_time(each.get(), twin, to), 0);
                EXPECT_EQ(dump(one.get()), dump(each.get())) << text;
                EXPECT_EQ(check_hash(one.get()), "");
                EXPECT_EQ(hash_entries(one.get()), hash_entries(each.get())) << text;
                EXPECT_EQ(edit_log(one.get()), edit_log(each.get()));
            }
        }
    }
}

}  // namespace
}  // namespace cvn::outline::test
