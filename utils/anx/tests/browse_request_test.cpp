// The browse request object: member combination and title texts, the
// choice of an item or of a new object, and destruction freeing what it
// holds exactly once.
#include <gtest/gtest.h>

#include <cstring>

#include "browse_request.hpp"
#include "cvn/test/test_session.hpp"
#include "cvnapi_context.h"
#include "cvnapi_instance.h"

namespace cvn::anx {
namespace {

// Runs the browse request against an instance whose allocator is a counting test heap. SetUp
// installs the heap's functions, opens the instance and notes the live blocks as base. Each test
// builds its requests inside its own body, and the ownership test compares the count with base
// once a request has gone out of scope. TearDown closes the instance last.
class BrowseRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        CvnInitRec rec{};
        rec.api_version = CVNAPI_VERSION;
        rec.message_db_path = CVN_MDB_FILE;
        rec.alloc_fn = &test::TestHeap::allocate;
        rec.realloc_fn = &test::TestHeap::reallocate;
        rec.free_fn = &test::TestHeap::release;
        ASSERT_EQ(CvnInit(&rec, &instance), 0);
        // Counted after CvnInit, so blocks the instance itself holds don't show up as leaks.
        base = heap.live_blocks();
    }
    void TearDown() override { CvnTerm(instance); }
    LinkItems two_notes() {
        // Static, so the addresses and the note outlive this call, whatever pointers the returned
        // items keep.
        static std::uint8_t address[2][32] = {{}, {}};
        static CslLinkNote note{};
        std::strcpy(note.note, "n");
        // Reads back as address.number 9 below and tells the second note from the first.
        address[1][24] = 9;
        const CslLinkEntry entries[2] = {{CSL_LINK_NOTE, address[0], &note},
                                         {CSL_LINK_NOTE, address[1], &note}};
        LinkItems items;
        EXPECT_EQ(build_items(instance, entries, 2, 0, items), kAnxOk);
        return items;
    }
    // Destroyed only after TearDown has run, so CvnTerm can still release into it.
    test::TestHeap heap;
    CVN_HINSTANCE instance = nullptr;
    std::size_t base = 0;
};

TEST_F(BrowseRequestTest, MemberCombinationAndTitle) {
    AnxBrowseRequest r(instance, nullptr, ":", ";");
    char a[] = "Jan", b[] = "Sales", c[] = "Actual";
    char* names[] = {a, b, c};
    ASSERT_EQ(r.set_members(names, 3), kAnxOk);
    EXPECT_EQ(r.member_combination(), "Jan;Sales;Actual");
    EXPECT_EQ(r.member_count(), 3);
    EXPECT_STREQ(r.member_name(1), "Sales");
    CvnActiveLogin login{};
    std::strcpy(login.server, "srv");
    std::strcpy(login.application, "Sample");
    std::strcpy(login.database, "Basic");
    r.set_title(login);
    EXPECT_EQ(r.title(), "srv:Sample:Basic");
    EXPECT_EQ(r.mode(), kModeFull);
    // No names: an empty combination and no block.
    ASSERT_EQ(r.set_members(nullptr, 3), kAnxOk);
    // The null array wins over the count of 3 passed with it.
    EXPECT_EQ(r.member_combination(), "");
    EXPECT_EQ(r.member_count(), 0);
    // Out of memory: nothing changes.
    ASSERT_EQ(r.set_members(names, 2), kAnxOk);
    // The request holds two names while the failing call brings three, so a half-done update would
    // show in the text.
    heap.fail_at(1);
    EXPECT_EQ(r.set_members(names, 3), kAnxNoMemory);
    heap.fail_at(0);
    EXPECT_EQ(r.member_combination(), "Jan;Sales");
}

TEST_F(BrowseRequestTest, DestructionFreesTheChosenDescriptorOnce) {
    {
        AnxBrowseRequest r(instance, nullptr, ":", ";");
        r.set_items(two_notes());
        CvnAnxDescriptor d{};
        d.kind = kObjUrl;
        ASSERT_EQ(r.choose_new(d), kAnxOk);
        EXPECT_EQ(r.action(), kActionNewObject);
        // The new descriptor is a heap block held by the request; the count after the scope shows
        // that the destructor released it.
        EXPECT_TRUE(heap.is_live(r.chosen()));
    }
    EXPECT_EQ(heap.live_blocks(), base);
    {
        AnxBrowseRequest r(instance, nullptr, ":", ";");
        r.set_items(two_notes());
        r.choose(1, kActionShowReport);
        EXPECT_EQ(r.action(), kActionShowReport);
        EXPECT_EQ(+r.chosen()->address.number, 9);  // the item's own, not a copy
        // Two items give indexes 0 and 1, so 5 selects nothing and the action asked for is
        // dropped.
        r.choose(5, kActionOpenPartition);
        EXPECT_EQ(r.action(), kActionNone);
        r.add_temporary_file("/tmp/~anx1.txt");
        EXPECT_EQ(r.temporary_files().size(), 1u);
    }
    EXPECT_EQ(heap.live_blocks(), base);
}

}  // namespace
}  // namespace cvn::anx
