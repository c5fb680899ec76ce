// Link records to listable items and descriptors to new entries: each link
// kind with its fields, cuts of over-long texts and names (never inside a
// character), records without names, unknown kinds skipped, and every
// allocation failing in turn leaving nothing behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cvn/test/test_session.hpp"
#include "cvnapi_instance.h"
#include "link_items.hpp"

namespace cvn::anx {
namespace {

// Each test gets its own instance whose allocator is the test heap, so a leak in the code under
// test shows up as a block count above base, and a chosen allocation can be made to fail.
class LinkItemsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CvnInitRec rec{};
        rec.api_version = CVNAPI_VERSION;
        rec.message_db_path = CVN_MDB_FILE;
        rec.alloc_fn = &test::TestHeap::allocate;
        rec.realloc_fn = &test::TestHeap::reallocate;
        rec.free_fn = &test::TestHeap::release;
        ASSERT_EQ(CvnInit(&rec, &instance), 0);
        // Taken after CvnInit, so blocks the instance itself holds are not counted against the
        // items and entries built later.
        base = heap.live_blocks();
    }
    // Runs before the fixture's members are destroyed, so the heap still exists when the instance
    // gives back its blocks.
    void TearDown() override { CvnTerm(instance); }

    test::TestHeap heap;
    CVN_HINSTANCE instance = nullptr;
    std::size_t base = 0;
};

// Fills a fixed record field the way a full one can arrive: the rest is zeroed, but a text of N
// bytes or more takes the whole field and leaves no terminating NUL.
template <std::size_t N>
void set(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N));
}

std::string text_of(const CvnAnxDescriptor* d) {
    return reinterpret_cast<const char*>(&d->text);
}
// Text and description share one buffer, with the description starting at byte 512. A note may run
// past that point (599 characters are expected below), so this is meaningful only for the other
// kinds.
std::string description_of(const CvnAnxDescriptor* d) {
    return reinterpret_cast<const char*>(&d->text) + 512;
}

// One entry of each kind with the names "Jan" and "Sales", and a kind 9 one.
struct Records {
    // Byte 24 of each block is set to 1 to 5, which lets a test tell from an item's address which
    // link it came from.
    std::uint8_t address[5][32]{};
    char name1[4] = "Jan";
    char name2[6] = "Sales";
    // The pointers refer to this object's own arrays, so a copied Records would still point into
    // the original; the tests construct one in place and change it there.
    char* names[2] = {name1, name2};
    char part_text[8] = "Part-A";
    char part_user[6] = "alice";
    CslLinkPartition partition{};
    CslLinkNote note{};
    CslLinkFile file{}, url{};
    CslLinkDrillThrough drill{};
    CslLinkEntry entries[6]{};

    Records() {
        for (int i = 0; i < 5; ++i) address[i][24] = static_cast<std::uint8_t>(i + 1);
        partition.server = part_text;
        partition.user = part_user;
        // Only the low 16 bits are expected in the item: 0x10002 comes out as attributes 2.
        partition.value88 = 0x10002;
        partition.members = names;
        note.header0 = 1000;
        note.header4 = 7;
        set(note.note, "a note");
        set(note.creator, "bob");
        note.value88 = 2;
        note.members = names;
        file.header0 = 2000;
        set(file.path, "C:\\docs\\plan.xls");
        set(file.description, "the plan");
        set(file.creator, "carol");
        file.value88 = 0;
        file.members = names;
        // Copied once the file is filled in, so the URL has the same description, creator, time
        // and names, and only the path differs.
        url = file;
        set(url.path, "http://example.invalid/");
        // Despite the field names, zero0 is expected back as the modified time (3000) and one, set
        // to 2 below, as the attributes. The service becomes the item's description and the server
        // its user.
        drill.zero0 = 3000;
        set(drill.description, "report text");
        set(drill.service, "report");
        set(drill.server, "dave");
        drill.one = 2;
        drill.members = names;
        drill.context_count = 2;
        entries[0] = {CSL_LINK_PARTITION, address[0], &partition};
        // Shares address and record with the note after it. As this entry is skipped, item i lines
        // up with address[i] for all five items.
        entries[1] = {9, address[1], &note};  // unknown kind
        entries[2] = {CSL_LINK_NOTE, address[1], &note};
        entries[3] = {CSL_LINK_FILE, address[2], &file};
        entries[4] = {CSL_LINK_URL, address[3], &url};
        entries[5] = {CSL_LINK_DRILL_THROUGH, address[4], &drill};
    }
};

TEST_F(LinkItemsTest, EachLinkKindWithItsFields) {
    Records r;
    LinkItems items;
    ASSERT_EQ(build_items(instance, r.entries, 6, 2, items), kAnxOk);
    ASSERT_EQ(items.size(), 5u);  // the unknown kind is skipped, the others kept in order
    struct Want {
        std::int16_t kind;
        std::string user, text, description;
        std::uint32_t modified;
        std::uint16_t flags, word;
        std::uint8_t id;
    };
    const Want want[] = {
        {1000, "alice", "Part-A", "", 0, 2, 0, 1},
        {0, "bob", "a note", "", 1000, 2, 7, 2},
        {1, "carol", "C:\\docs\\plan.xls", "the plan", 2000, 0, 0, 3},
        {2, "carol", "http://example.invalid/", "the plan", 2000, 0, 0, 4},
        {1100, "dave", "report text", "report", 3000, 2, 0, 5},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const AnxLinkItem& it = *items[i];
        const CvnAnxDescriptor* d = it.desc();
        EXPECT_EQ(it.kind, want[i].kind);
        EXPECT_EQ(+d->kind, static_cast<std::uint16_t>(want[i].kind));
        EXPECT_EQ(std::string(d->user), want[i].user);
        EXPECT_EQ(text_of(d), want[i].text);
        // A note has no description part; its text may occupy those bytes.
        if (want[i].kind != 0) {
            EXPECT_EQ(description_of(d), want[i].description);
        }
        EXPECT_EQ(+d->modified, want[i].modified);
        EXPECT_EQ(+d->attributes, want[i].flags);
        EXPECT_EQ(+d->storage_flags, want[i].word);
        EXPECT_EQ(it.address_bytes()[24], want[i].id);
        EXPECT_NE(it.address_bytes(), r.address[i]);  // its own copy
        // The descriptor carries the same 32 address bytes as the item, not just a matching id.
        EXPECT_EQ(std::memcmp(&d->address, it.address_bytes(), 32), 0);
        ASSERT_EQ(+d->member_count, 2u);
        EXPECT_STREQ(d->member_names[0], "Jan");
        EXPECT_STREQ(d->member_names[1], "Sales");
    }
    // The items must be released here, since their blocks would otherwise still be live when the
    // count is compared.
    items.clear();
    EXPECT_EQ(heap.live_blocks(), base);
}

TEST_F(LinkItemsTest, OverLongTextsAndNamesAreCutWhole) {
    Records r;
    set(r.note.note, std::string(700, 'n'));  // fills the field, no NUL
    std::string name(100, 'm');
    std::string two_byte = std::string(79, 'x') + "\xc5\xa1" + "yy";  // the 80th character is two bytes
    r.names[0] = name.data();
    r.names[1] = two_byte.data();
    LinkItems items;
    ASSERT_EQ(build_items(instance, &r.entries[2], 1, 2, items), kAnxOk);
    const CvnAnxDescriptor* d = items[0]->desc();
    EXPECT_EQ(text_of(d), std::string(599, 'n'));
    EXPECT_EQ(std::string(d->member_names[0]), std::string(80, 'm'));
    // 80 characters would be 81 bytes: the two-byte one does not fit its slot whole.
    EXPECT_EQ(std::string(d->member_names[1]), std::string(79, 'x'));
    // The second argument counts characters and the optional third limits bytes. The text is 3
    // characters in 4 bytes, so a limit of 3 characters keeps it whole, while 3 bytes would split
    // the last character, which is dropped instead.
    EXPECT_EQ(cut_chars("ab\xc5\xa1", 3), "ab\xc5\xa1");
    EXPECT_EQ(cut_chars("ab\xc5\xa1", 2), "ab");
    EXPECT_EQ(cut_chars("ab\xc5\xa1", 3, 3), "ab");
}

TEST_F(LinkItemsTest, NoNamesOrCountZeroGiveNoBlock) {
    Records r;
    r.note.members = nullptr;
    LinkItems items;
    ASSERT_EQ(build_items(instance, &r.entries[2], 1, 2, items), kAnxOk);
    EXPECT_EQ(+items[0]->desc()->member_count, 0u);
    EXPECT_EQ(+items[0]->desc()->member_names, nullptr);
    // The opposite case: the file record still has its names, but the caller's count is 0.
    ASSERT_EQ(build_items(instance, &r.entries[3], 1, 0, items), kAnxOk);
    EXPECT_EQ(+items[0]->desc()->member_count, 0u);
    EXPECT_EQ(+items[0]->desc()->member_names, nullptr);
}

// A drill-through report lists the cell's member names, as many as the
// caller's count, whatever number of member texts the report itself
// carries: fewer texts than names (the layer's usual report) or none at all
// never refuse the object manager.
TEST_F(LinkItemsTest, AReportListsTheCellsNamesWhateverTextsItCarries) {
    // The field texts goes into the report's context_count and count is the argument of
    // build_items. With 3 texts and a count of 1, one name is listed; with no name array, none is,
    // even for a count of 2.
    struct Case {
        const char* name;
        bool with_names;
        std::int32_t texts;  // the report's own member texts
        std::uint16_t count;
        std::uint32_t listed;
    };
    const Case cases[] = {
        {"fewer texts than names", true, 1, 2, 2}, {"no texts", true, 0, 2, 2},
        {"a negative text count", true, -1, 1, 1}, {"as many texts as names", true, 2, 2, 2},
        {"more texts than names", true, 3, 1, 1},  {"no names", false, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Records r;
        if (!c.with_names) r.drill.members = nullptr;
        r.drill.context_count = c.texts;
        LinkItems items;
        // Builds the URL and then the report, so the report is items[1] and its text count must
        // not spoil the item before it.
        ASSERT_EQ(build_items(instance, &r.entries[4], 2, c.count, items), kAnxOk);
        ASSERT_EQ(items.size(), 2u);
        const CvnAnxDescriptor* d = items[1]->desc();
        EXPECT_EQ(d->kind, kObjDrillThrough);
        EXPECT_EQ(+d->member_count, c.listed);
        EXPECT_EQ(d->member_names == nullptr, c.listed == 0);
        if (c.listed > 0) EXPECT_STREQ(d->member_names[0], "Jan");
        if (c.listed > 1) EXPECT_STREQ(d->member_names[1], "Sales");
        items.clear();
        EXPECT_EQ(heap.live_blocks(), base);
    }
}

TEST_F(LinkItemsTest, DescriptorToNewEntry) {
    struct Case {
        std::uint16_t kind;
        std::uint16_t link_kind;
    };
    const Case cases[] = {{kObjNote, CSL_LINK_NOTE}, {kObjFile, CSL_LINK_FILE}, {kObjUrl, CSL_LINK_URL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CvnAnxDescriptor d{};
        d.kind = c.kind;
        std::memset(d.user, 'u', sizeof d.user);  // no NUL: read within the field
        char* text = reinterpret_cast<char*>(&d.text);
        std::memset(text, 't', sizeof d.text);
        if (c.kind != kObjNote) {
            // The description takes bytes 512 to 591. Bytes 592 to 598 keep their 't', so reading
            // past the 80 bytes would show in the result, which is expected to be 79 'd' to leave
            // room for the NUL.
            std::memset(text + 512, 'd', 80);
            text[600 - 1] = 'd';
        }
        CslLinkEntry* e = nullptr;
        ASSERT_EQ(build_entry(instance, d, &e), kAnxOk);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind, c.link_kind);
        // A new entry has no address yet, so the whole block is expected to be zero.
        for (int i = 0; i < 32; ++i) EXPECT_EQ(e->address_block[i], 0);
        if (c.kind == kObjNote) {
            const auto* r = static_cast<const CslLinkNote*>(e->record);
            EXPECT_EQ(std::string(r->creator), std::string(30, 'u'));
            EXPECT_EQ(std::string(r->note), std::string(599, 't'));
        } else {
            // URL entries use the file record too, so one cast serves both kinds.
            const auto* r = static_cast<const CslLinkFile*>(e->record);
            EXPECT_EQ(std::string(r->creator), std::string(30, 'u'));
            EXPECT_EQ(std::string(r->path), std::string(511, 't'));
            EXPECT_EQ(std::string(r->description), std::string(79, 'd'));
            EXPECT_EQ(+r->header0, 0);
        }
        EXPECT_TRUE(heap.is_live(e));
        // Must release the record along with the entry, as the count has to return to base; r is
        // not to be used after this.
        free_entry(instance, e);
        EXPECT_EQ(heap.live_blocks(), base);
    }
}

TEST_F(LinkItemsTest, EachAllocationFailingInTurnLeavesNothing) {
    Records r;
    // Fails the first allocation, then the second, and so on, until n exceeds the number
    // build_items makes and the call succeeds. That way each failure point is passed once without
    // the test knowing how many there are.
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        heap.fail_at(n);
        LinkItems items;
        const std::int32_t got = build_items(instance, r.entries, 6, 2, items);
        if (got == kAnxOk) {
            EXPECT_EQ(items.size(), 5u);
            break;
        }
        EXPECT_EQ(got, kAnxNoMemory);
        // Items finished before the failing allocation are dropped as well: the caller gets the
        // full list or an empty one.
        EXPECT_TRUE(items.empty());
        EXPECT_EQ(heap.live_blocks(), base);
        // Stops the loop if the build should never succeed.
        ASSERT_LT(n, 100u);
    }
    // Zero turns the failing off, so the setting left from the last round does not carry over.
    heap.fail_at(0);
    CvnAnxDescriptor d{};
    d.kind = kObjFile;
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        heap.fail_at(n);
        CslLinkEntry* e = nullptr;
        const std::int32_t got = build_entry(instance, d, &e);
        if (got == kAnxOk) {
            // Switched off before the entry is freed, so that the clean-up and the final count run
            // on a normally working heap.
            heap.fail_at(0);
            free_entry(instance, e);
            break;
        }
        EXPECT_EQ(got, kAnxNoMemory);
        // On failure the caller's pointer stays null, so there is nothing to free.
        EXPECT_EQ(e, nullptr);
        EXPECT_EQ(heap.live_blocks(), base);
        ASSERT_LT(n, 10u);
    }
    EXPECT_EQ(heap.live_blocks(), base);
}

}  // namespace
}  // namespace cvn::anx
