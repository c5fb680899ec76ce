// Outlines read from a file keep their items and hash entries in blocks of
// the session allocator: the name hash comes out entry for entry as
// entering the items one by one makes it (runs of names equal without case
// included), members deleted from such an outline give their slots to the
// next members added, and an open that fails at any allocation leaves
// nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine_world.hpp"
#include "cvn/outline/hash_check.hpp"
#include "name_hash.hpp"
#include "outline_file_support.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define CVNOTL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CVNOTL_TEST_ASAN 1
#endif
#endif
#ifdef CVNOTL_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace cvn::outline::test {
namespace {

using cvn::test::TempDir;
using cvn::test::TestHeap;
using cvn::test::TestSession;

// Every bucket as "name/table/text" words, in bucket order.
std::vector<std::string> buckets(const CvnOtlData* o) {
    std::vector<std::string> out;
    for (int b = 0; b < CVN_OTL_HASH_BUCKETS; ++b) {
        std::string line;
        for (std::uint32_t i = 0; i < o->hash[b].count; ++i) {
            const CvnOtlHashEntry& e = o->hash[b].entries[i];
            line += std::string(e.item->info.name) + "/" + std::to_string(e.table) + "/" + e.text + " ";
        }
        out.push_back(line);
    }
    return out;
}

// An outline text of `fill` plain members under ten parents, with every
// fifth member holding an alias.
std::string filled(int fill, std::string_view head = "") {
    std::string text(head);
    text += "Big\n";
    for (int p = 0; p < 10; ++p) {
        text += "  Parent" + std::to_string(p) + "\n";
        for (int m = p; m < fill; m += 10) {
            text += "    Member" + std::to_string(m);
            if (m % 5 == 0) text += " alias.Default=Other" + std::to_string(m);
            text += "\n";
        }
    }
    return text;
}

OutlinePtr reopen(CvnSessionBlock& session, const TempDir& dir, const CvnOtlData* o) {
    const std::string path = dir.file("out.otl");
    EXPECT_EQ(nxShrOtlWriteOutline(const_cast<CvnOtlData*>(o), path.c_str(), 1), 0);
    CvnOtlData* out = nullptr;
    EXPECT_EQ(open_file(session, path, &out), 0);
    return OutlinePtr(out);
}

// Names equal without case (all case forms of several words in a
// case-sensitive outline, shared members of one name under many parents)
// stand in their buckets in the order entering them one by one gives,
// among enough other names that the search meets them at many places.
TEST(OutlineBlocks, HashOfAnOpenedOutlineIsTheOneByOneHash) {
    TestHeap heap;
    TestSession session;
    TempDir dir;
    std::string text = filled(2000, "outline case-sensitive\n");
    text += "Forms\n";
    for (const std::string word : {"abc", "kq", "zyxw"}) {
        for (unsigned mask = 0; mask < (1u << word.size()); ++mask) {
            std::string form = word;
            for (std::size_t i = 0; i < form.size(); ++i) {
                if ((mask >> i) & 1u) form[i] = static_cast<char>(form[i] - 'a' + 'A');
            }
            text += "  " + form + (mask % 3 == 0 ? " alias.Default=" + form + "x" : "") + "\n";
        }
    }
    text += "Shares\n  Base\n";
    for (int p = 0; p < 12; ++p) text += "  Holder" + std::to_string(p) + "\n    Base shared\n";
    OutlinePtr built = build(*session, text);
    ASSERT_NE(built, nullptr);
    OutlinePtr opened = reopen(*session, dir, built.get());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(check_hash(opened.get()), "");
    const auto want = buckets(built.get());
    const auto got = buckets(opened.get());
    for (int b = 0; b < CVN_OTL_HASH_BUCKETS; ++b) EXPECT_EQ(got[b], want[b]) << "bucket " << b;
    // The shared members come back from the hash in that order too.
    std::vector<const CvnOtlItem*> from_built, from_opened;
    for (auto [o, list] : {std::pair{built.get(), &from_built}, std::pair{opened.get(), &from_opened}}) {
        std::int32_t at = -1;
        for (;;) {
            CvnOtlItem* m = nullptr;
            ASSERT_EQ(nxShrOtlGetNextSharedMemberUsingHash(o, "Base", &m, &at), 0);
            if (m == nullptr) break;
            list->push_back(m);
            ++at;
        }
    }
    ASSERT_EQ(from_built.size(), 12u);
    ASSERT_EQ(from_opened.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_STREQ(from_opened[i]->parent.item->info.name, from_built[i]->parent.item->info.name);
}

// A read outline's name hash is built at its first lookup, from the items
// as the file gave them: a move made before it leaves the shared members in
// the order a hash built by the read itself gives, and an item entered
// through the item primitives before it stands in the hash once.
TEST(OutlineBlocks, AHashBuiltAtTheFirstLookupIsTheOneTheReadWouldHaveBuilt) {
    TestHeap heap;
    TestSession session;
    TempDir dir;
    std::string text = "Shares\n  Base\n";
    for (int p = 0; p < 4; ++p) text += "  Holder" + std::to_string(p) + "\n    Base shared\n";
    OutlinePtr built = build(*session, text);
    ASSERT_NE(built, nullptr);
    const auto holders_in_hash_order = [](CvnOtlData* o) {
        std::string order;
        std::int32_t at = -1;
        for (;;) {
            CvnOtlItem* m = nullptr;
            EXPECT_EQ(nxShrOtlGetNextSharedMemberUsingHash(o, "Base", &m, &at), 0);
            if (m == nullptr) return order;
            order += std::string(m->parent.item->info.name) + " ";
            ++at;
        }
    };
    // Holder3 moves to the front of Shares, once after a lookup and once
    // before any.
    std::string after_lookup;
    for (const bool looked_up_first : {true, false}) {
        SCOPED_TRACE(looked_up_first ? "looked up before the move" : "moved first");
        OutlinePtr o = reopen(*session, dir, built.get());
        ASSERT_NE(o, nullptr);
        CvnOtlItem* shares = o->root->child.item;
        CvnOtlItem* holder3 = shares->last_child;
        ASSERT_STREQ(holder3->info.name, "Holder3");
        if (looked_up_first) {
            CvnOtlItem* base = nullptr;
            ASSERT_EQ(nxShrOtlFindMember(o.get(), "Base", &base), 0);
            ASSERT_EQ(base, shares->child.item);
        }
        ASSERT_EQ(nxShrOtlMoveMember(o.get(), holder3, shares, nullptr), 0);
        ASSERT_EQ(shares->child.item, holder3);
        const std::string order = holders_in_hash_order(o.get());
        EXPECT_EQ(check_hash(o.get()), "");
        if (looked_up_first) {
            after_lookup = order;
            EXPECT_EQ(std::count(order.begin(), order.end(), ' '), 4) << order;
        } else {
            EXPECT_EQ(order, after_lookup);
        }
    }
    OutlinePtr o = reopen(*session, dir, built.get());
    ASSERT_NE(o, nullptr);
    CvnOtlItem* item = nullptr;
    ASSERT_EQ(otlNewItem(session.get(), &item), 0);
    std::strcpy(item->info.name, "Added");
    item->info.generation = 2;
    ASSERT_EQ(otlAddChildItem(o->root->child.item, item, 1), 0);
    ASSERT_EQ(otlHashAddItem(session.get(), o.get(), item), 0);
    EXPECT_EQ(check_hash(o.get()), "");
    CvnOtlItem* found = nullptr;
    ASSERT_EQ(nxShrOtlFindMember(o.get(), "Added", &found), 0);
    EXPECT_EQ(found, item);
}

// Names of `prefix` and a number that fall in one bucket.
std::vector<std::string> in_bucket(std::uint16_t bucket, const std::string& prefix, std::size_t count) {
    std::vector<std::string> out;
    for (int n = 0; out.size() < count; ++n) {
        const std::string name = prefix + std::to_string(n);
        if (name_bucket(name.c_str()) == bucket) out.push_back(name);
    }
    return out;
}

// One bucket crowded well past the few entries of most buckets: names and
// aliases longer than the entry key that agree in all its bytes, short
// names, the case forms of some of them (case-sensitive outline), and one
// name shared under several parents: the bucket comes out entry for entry
// as entering the items one by one makes it.
TEST(OutlineBlocks, ACrowdedBucketOfAnOpenedOutlineIsTheOneByOneHash) {
    TestHeap heap;
    TestSession session;
    TempDir dir;
    const std::uint16_t crowded = name_bucket("Crowd");
    const auto long_names = in_bucket(crowded, "CrowdedMemberx", 40);
    const auto aliases = in_bucket(crowded, "CrowdedAliasesx", 15);
    const auto short_names = in_bucket(crowded, "Cr", 15);
    std::string text = "outline case-sensitive\nCrowd\n";
    for (std::size_t i = 0; i < long_names.size(); ++i) {
        text += "  " + long_names[i];
        if (i < aliases.size()) text += " alias.Default=" + aliases[i];
        text += "\n";
    }
    for (std::size_t i = 0; i < 4; ++i) {
        std::string upper = long_names[i];
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        text += "  " + upper + "\n";
        text += "  " + short_names[i] + "\n";
        text += "  " + std::string(1, 'c') + short_names[i].substr(1) + "\n";
    }
    for (std::size_t i = 4; i < short_names.size(); ++i) text += "  " + short_names[i] + "\n";
    for (int p = 0; p < 6; ++p)
        text += "  Holder" + std::to_string(p) + "\n    " + long_names[7] + " shared\n";
    OutlinePtr built = build(*session, text);
    ASSERT_NE(built, nullptr);
    ASSERT_GT(built->hash[crowded].count, 60u);
    OutlinePtr opened = reopen(*session, dir, built.get());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(check_hash(opened.get()), "");
    EXPECT_EQ(buckets(opened.get())[crowded], buckets(built.get())[crowded]);
}

// Deleting members of an opened outline puts their slots on the free list
// (poisoned under the address sanitizer); the members added next take
// them, and after that new slots come from the blocks. Renaming, aliases
// and formulas of such members, and deleting them again, keep the hash
// whole; closing returns every block.
TEST(OutlineBlocks, DeletedMembersGiveTheirSlotsToNewOnes) {
    TestHeap heap;
    TestSession session;
    TempDir dir;
    OutlinePtr built = build(*session, filled(600));
    OutlinePtr o = reopen(*session, dir, built.get());
    built.reset();
    ASSERT_NE(o, nullptr);
    const std::size_t live_after_open = heap.live_blocks();

    CvnOtlItem* parent = find(o.get(), "Parent5");
    std::set<const void*> freed{parent};
    for (CvnOtlItem* m = parent->child.item; m != nullptr; m = m->next.item) freed.insert(m);
    ASSERT_EQ(freed.size(), 61u);
    ASSERT_EQ(nxShrOtlDeleteMember(o.get(), parent, 0), 0);
    EXPECT_EQ(check_hash(o.get()), "");
    EXPECT_EQ(find(o.get(), "Member5"), nullptr);
#ifdef CVNOTL_TEST_ASAN
    for (const void* slot : freed)
        EXPECT_TRUE(__asan_address_is_poisoned(slot)) << "a deleted member is poisoned";
#endif
    EXPECT_EQ(heap.live_blocks(), live_after_open - 60) << "the deleted members' aliases went back";

    CvnOtlItem* big = find(o.get(), "Big");
    CvnOtlItem* last = nullptr;
    std::set<const void*> reused;
    for (int i = 0; i < 62; ++i) {
        CvnMemberInfo info{};
        std::snprintf(info.head.name, sizeof info.head.name, "New%d", i);
        CvnOtlItem* m = nullptr;
        ASSERT_EQ(nxShrOtlAddMember(o.get(), &info, big, last, &m, 0), 0);
        if (i < 61) {
            EXPECT_TRUE(freed.count(m) != 0) << "New" << i << " takes a freed slot";
        } else {
            EXPECT_TRUE(freed.count(m) == 0) << "the free list is used up";
        }
        reused.insert(m);
        last = m;
    }
    EXPECT_EQ(reused.size(), 62u);
    CvnOtlItem* renamed = find(o.get(), "New7");
    ASSERT_EQ(nxShrOtlRenameMember(o.get(), renamed, "Renamed7"), 0);
    ASSERT_EQ(nxShrOtlSetMemberAlias(o.get(), renamed, "Default", "Alias7", 0), 0);
    ASSERT_EQ(nxShrOtlSetMemberFormula(o.get(), renamed, "Member1 * 2;"), 0);
    ASSERT_EQ(nxShrOtlSetMemberAlias(o.get(), find(o.get(), "Member10"), "Default", "Changed10", 0), 0);
    EXPECT_EQ(check_hash(o.get()), "");
    ASSERT_EQ(nxShrOtlDeleteMember(o.get(), renamed, 0), 0);
    ASSERT_EQ(nxShrOtlDeleteMember(o.get(), find(o.get(), "Parent4"), 0), 0);
    EXPECT_EQ(check_hash(o.get()), "");
    CvnOtlItem* found = nullptr;
    ASSERT_EQ(nxShrOtlFindMember(o.get(), "Renamed7", &found), 0);
    EXPECT_EQ(found, nullptr);
    ASSERT_EQ(nxShrOtlFindMember(o.get(), "New9", &found), 0);
    EXPECT_EQ(found, find(o.get(), "New9"));
    o.reset();
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// An open of an outline whose items fill several blocks, failing at each
// allocating call in turn, answers the allocator's status and leaves no
// block behind, in both allocator styles.
TEST(OutlineBlocks, OpenFailsAtEachAllocation) {
    for (cvn::test::AllocStyle style : kBothStyles) {
        TestHeap heap;
        TestSession session(style);
        TempDir dir;
        {
            OutlinePtr built = build(*session, filled(1500));
            ASSERT_EQ(nxShrOtlWriteOutline(built.get(), dir.file("big.otl").c_str(), 1), 0);
        }
        ASSERT_EQ(heap.live_blocks(), 0u);
        CvnOtlData* out = nullptr;
        const std::size_t calls = fail_each_allocation(
            heap,
            [&] {
                const std::int32_t rc = open_file(*session, dir.file("big.otl"), &out);
                if (rc != 0) {
                    EXPECT_EQ(out, nullptr);
                }
                return rc;
            },
            [&] {
                if (out != nullptr) {
                    EXPECT_EQ(check_hash(out), "");
                }
                (void)nxShrOtlCloseOutline(out);
                out = nullptr;
            });
        // 1,511 items and their hash in a few blocks; the 300 aliases are
        // texts of their own.
        EXPECT_GT(calls, 300u);
        EXPECT_LT(calls, 400u);
    }
}

}  // namespace
}  // namespace cvn::outline::test
