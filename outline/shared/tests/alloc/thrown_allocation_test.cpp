// An allocation that throws deep inside an export of the outline engine (the
// file reader's and writer's lists, the name hash's sort) comes back as the
// out-of-memory status 1130203 instead of reaching the C caller; the engine
// keeps no block and leaves no file behind, and the same call works once
// memory is there again. Only the shipped engine's own allocations are
// refused (the test session's heap is not).
#include <cstring>
#include <filesystem>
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

}  // namespace
