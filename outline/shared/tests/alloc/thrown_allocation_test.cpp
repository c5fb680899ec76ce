// An allocation that throws deep inside an export of the outline engine (the
// file reader's and writer's lists, the name hash's sort, a delete's lists
// of the shared members it takes) comes back as the
// out-of-memory status 1130203 instead of reaching the C caller; the engine
// keeps no block and leaves no file behind, and the same call works once
// memory is there again. Only the shipped engine's own allocations are
// refused (the test session's heap is not).
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "cvn/test/failing_new.hpp"
#include "cvn/test/outline_files.hpp"
#include "cvn/test/support.hpp"
#include "cvn/test/test_session.hpp"
#include "cvnoutshr.h"

namespace {

constexpr const char* kEngine = "libcvnoutshr.";

TEST(OutlineThrownAllocation, AnOpenOrWriteThatRunsOutOfMemoryAnswersItAndKeepsNothing) {
    cvn::test::TestHeap heap;
    cvn::test::TestSession session;
    cvn::test::TempDir dir;
    dir.write("full.otl", cvn::test::outline_fixture("full"));
    const std::string in = dir.file("full.otl");

    CVN_HOUTLINE opened = nullptr;
    const int open_refusals = cvn::test::refuse_each_allocation(
        kEngine, [&] { return nxShrOtlOpenOutline(session.get(), in.c_str(), 0, &opened); },
        [&](std::int32_t rc, bool refused, long allowed) {
            SCOPED_TRACE("open, allocations allowed: " + std::to_string(allowed));
            if (!refused) {
                ASSERT_EQ(rc, 0);
                ASSERT_NE(opened, nullptr);
                return;
            }
            EXPECT_EQ(rc, CVNSD_NO_MEMORY);
            EXPECT_EQ(opened, nullptr);
            EXPECT_EQ(heap.live_blocks(), 0u);
        });
    EXPECT_GT(open_refusals, 0);
    ASSERT_NE(opened, nullptr);

    const std::size_t outline_blocks = heap.live_blocks();
    const std::string out = dir.file("out.otl");
    const int write_refusals = cvn::test::refuse_each_allocation(
        kEngine, [&] { return nxShrOtlWriteOutline(opened, out.c_str(), 1); },
        [&](std::int32_t rc, bool refused, long allowed) {
            SCOPED_TRACE("write, allocations allowed: " + std::to_string(allowed));
            EXPECT_EQ(rc, refused ? CVNSD_NO_MEMORY : 0);
            EXPECT_EQ(std::filesystem::exists(out), !refused);
            // Nothing but the outline and, after a write, nothing half-made.
            std::size_t files = 0;
            for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
            EXPECT_EQ(files, refused ? 1u : 2u);
            EXPECT_EQ(heap.live_blocks(), outline_blocks);
        });
    EXPECT_GT(write_refusals, 0);

    EXPECT_EQ(nxShrOtlCloseOutline(opened), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// The first item below `from` named name, in pre-order.
CVN_HMEMBER walk_to(CVN_HMEMBER from, const char* name) {
    for (CVN_HMEMBER i = from; i != nullptr; i = i->next.item) {
        if (std::strcmp(i->info.name, name) == 0) return i;
        if (CVN_HMEMBER below = walk_to(i->child.item, name)) return below;
    }
    return nullptr;
}

// A read outline's name hash is built at its first lookup. While memory
// for it runs out, each lookup answers the out-of-memory status and a
// change that needs the hash is refused whole; taking an alias out needs no
// memory and holds. Once memory is there, the lookups answer for the
// outline as it then stands.
TEST(OutlineThrownAllocation, AHashThatCannotBeBuiltYetAnswersItAndLosesNoChange) {
    cvn::test::TestHeap heap;
    cvn::test::TestSession session;
    cvn::test::TempDir dir;
    dir.write("full.otl", cvn::test::outline_fixture("full"));
    CVN_HOUTLINE o = nullptr;
    ASSERT_EQ(nxShrOtlOpenOutline(session.get(), dir.file("full.otl").c_str(), 0, &o), 0);
    CVN_HMEMBER east = walk_to(o->root, "East");
    CVN_HMEMBER qtr2 = walk_to(o->root, "Qtr2");
    ASSERT_NE(east, nullptr);
    ASSERT_NE(qtr2, nullptr);
    CVN_HMEMBER found = nullptr;
    {
        cvn::test::FailingNew refuse(0, kEngine);
        EXPECT_EQ(nxShrOtlFindMember(o, "Jan", &found), CVNSD_NO_MEMORY);
        EXPECT_EQ(found, nullptr);
        EXPECT_EQ(nxShrOtlFindAlias(o, "Eastern", nullptr, &found), CVNSD_NO_MEMORY);
        EXPECT_EQ(nxShrOtlRenameMember(o, qtr2, "Spring"), CVNSD_NO_MEMORY);
        EXPECT_STREQ(qtr2->info.name, "Qtr2");
        EXPECT_EQ(nxShrOtlDeleteMemberAlias(o, east, "Default"), 0);
        EXPECT_TRUE(cvn::test::FailingNew::refused());
    }
    struct Lookup {
        const char* text;
        bool alias;
        CVN_HMEMBER want;
    };
    const Lookup lookups[] = {
        {"Jan", false, walk_to(o->root, "Jan")},
        {"Qtr2", false, qtr2},
        {"Spring", false, nullptr},
        {"East", false, east},
        {"Eastern", true, nullptr},  // taken out while the hash waited
        {"E", true, east},           // its alias in another table stays
        {"Quarter 1", true, walk_to(o->root, "Qtr1")},
    };
    for (const Lookup& l : lookups) {
        SCOPED_TRACE(l.text);
        found = reinterpret_cast<CVN_HMEMBER>(&found);
        const std::int32_t rc =
            l.alias ? nxShrOtlFindAlias(o, l.text, nullptr, &found) : nxShrOtlFindMember(o, l.text, &found);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(found, l.want);
    }
    ASSERT_EQ(nxShrOtlRenameMember(o, qtr2, "Spring"), 0);
    ASSERT_EQ(nxShrOtlFindMember(o, "Spring", &found), 0);
    EXPECT_EQ(found, qtr2);
    EXPECT_EQ(nxShrOtlCloseOutline(o), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// An outline where Cola of Drinks has shared members under Diet and
// Fizzy (a shared member lies in its member's dimension): deleting Drinks
// takes both with it. Built through the exports.
CVN_HOUTLINE shared_outline(CvnSessionBlock* session) {
    CVN_HOUTLINE o = nullptr;
    CvnOutlineInfo info{};
    if (nxShrOtlNewOutline(session, &info, &o) != 0) return nullptr;
    struct Line {
        const char* name;
        const char* parent;  // NULL: a dimension
        std::uint16_t storage;
    };
    const Line lines[] = {
        {"Product", nullptr, 0}, {"Drinks", "Product", 0}, {"Cola", "Drinks", 0},   {"Tea", "Drinks", 0},
        {"Diet", "Product", 0},  {"Cola", "Diet", 3},      {"Fizzy", "Product", 0}, {"Cola", "Fizzy", 3},
        {"Soda", "Fizzy", 0},    {"Market", nullptr, 0},   {"East", "Market", 0},
    };
    for (const Line& l : lines) {
        CvnMemberInfo m{};
        std::strcpy(m.head.name, l.name);
        m.head.storage = l.storage;
        CVN_HMEMBER parent = l.parent == nullptr ? nullptr : walk_to(o->root, l.parent);
        CVN_HMEMBER prev = parent == nullptr ? o->root->last_child : parent->last_child;
        CVN_HMEMBER added = nullptr;
        if (nxShrOtlAddMember(o, &m, prev == nullptr ? parent : nullptr, prev, &added, 0) != 0) {
            (void)nxShrOtlCloseOutline(o);
            return nullptr;
        }
    }
    return o;
}

// The tree as text: each member's depth, name, storage kind, generation
// and level, in pre-order, and whether each name is found by name.
std::string snapshot(CVN_HOUTLINE o) {
    std::string out;
    std::function<void(CVN_HMEMBER, int)> walk = [&](CVN_HMEMBER first, int depth) {
        for (CVN_HMEMBER i = first; i != nullptr; i = i->next.item) {
            CVN_HMEMBER found = nullptr;
            const std::int32_t rc = nxShrOtlFindMember(o, i->info.name, &found);
            out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + i->info.name + " s" +
                   std::to_string(i->info.storage) + " g" + std::to_string(i->info.generation) + " l" +
                   std::to_string(i->info.level) + (rc == 0 && found != nullptr ? "" : " (not found)") + "\n";
            walk(i->child.item, depth + 1);
        }
    };
    walk(o->root->child.item, 0);
    return out;
}

// Whole-outline verification finds no fault.
bool verifies(CVN_HOUTLINE o) {
    std::uint32_t flags = 0;
    std::uint32_t count = 0;
    CvnOtlVerifyEntry* list = nullptr;
    // A list is made only for members with flags: none here.
    const std::int32_t rc = nxShrOtlVerifyOutline(o, &flags, &count, &list);
    return rc == 0 && flags == 0 && count == 0 && list == nullptr && o->verified != 0;
}

// Deleting a member whose shared members go with it, alone and in the
// dimension build's delete pass over marked members: each allocation the
// delete makes, of the engine's own containers and of the session's heap,
// refused in turn, answers the out-of-memory status and leaves the
// outline as it was, and it verifies; then the delete goes through.
TEST(OutlineThrownAllocation, ADeleteThatRunsOutOfMemoryAnswersItAndChangesNothing) {
    cvn::test::TestHeap heap;
    cvn::test::TestSession session;
    const struct {
        const char* name;
        std::function<std::int32_t(CVN_HOUTLINE)> run;
    } kDeletes[] = {
        {"delete member",
         [](CVN_HOUTLINE o) { return nxShrOtlDeleteMember(o, walk_to(o->root, "Drinks"), 0); }},
        {"delete marked",
         [](CVN_HOUTLINE o) {
             // Drinks and the shared Colas stay marked: the first delete
             // takes the others' items with it.
             if (nxShrOtlMarkDim(o, "Product") != 0) return -1;
             for (const char* kept : {"Product", "Diet", "Fizzy", "Soda"}) {
                 if (nxShrOtlMarkMbr(o, kept, 0) != 0) return -1;
             }
             return nxShrOtlDeleteMarked(o, "Product");
         }},
    };
    const std::string after =
        "Product s0 g1 l2\n"
        "  Diet s0 g2 l0\n"
        "  Fizzy s0 g2 l1\n"
        "    Soda s0 g3 l0\n"
        "Market s0 g1 l1\n"
        "  East s0 g2 l0\n";
    for (const auto& d : kDeletes) {
        SCOPED_TRACE(d.name);
        CVN_HOUTLINE o = shared_outline(session.get());
        ASSERT_NE(o, nullptr);
        const std::string before = snapshot(o);
        ASSERT_TRUE(verifies(o));
        // The engine's containers.
        const int refusals = cvn::test::refuse_each_allocation(
            kEngine, [&] { return d.run(o); },
            [&](std::int32_t rc, bool refused, long allowed) {
                SCOPED_TRACE("engine allocations allowed: " + std::to_string(allowed));
                if (!refused) return;
                EXPECT_EQ(rc, CVNSD_NO_MEMORY);
                EXPECT_EQ(snapshot(o), before);
                EXPECT_TRUE(verifies(o));
            });
        EXPECT_GT(refusals, 0);
        EXPECT_EQ(snapshot(o), after);
        EXPECT_TRUE(verifies(o));
        EXPECT_EQ(nxShrOtlCloseOutline(o), 0);

        // The session's heap.
        o = shared_outline(session.get());
        ASSERT_NE(o, nullptr);
        for (std::size_t n = 1;; ++n) {
            SCOPED_TRACE("heap allocation " + std::to_string(n) + " refused");
            ASSERT_LT(n, 50u);
            heap.fail_at(n);
            const std::int32_t rc = d.run(o);
            heap.fail_at(0);
            if (rc == 0) break;
            EXPECT_EQ(rc, CVNSD_NO_MEMORY);
            EXPECT_EQ(snapshot(o), before);
            EXPECT_TRUE(verifies(o));
        }
        EXPECT_EQ(snapshot(o), after);
        EXPECT_TRUE(verifies(o));
        EXPECT_EQ(nxShrOtlCloseOutline(o), 0);
    }
    EXPECT_EQ(heap.live_blocks(), 0u);
}

}  // namespace
