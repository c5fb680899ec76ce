// The name hash: values and buckets by hand, sorted entries with growth in
// steps of 200, removal primitives, the case rule of the lookups, shared
// members by walk and by hash position, and the deepest leaf below a member.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine_world.hpp"
#include "cvn/outline/hash_check.hpp"
#include "name_hash.hpp"

namespace cvn::outline::test {
namespace {

using cvn::test::TestHeap;
using cvn::test::TestSession;

TEST(NameHash, ValuesAndBucketsAsComputedByHand) {
    const struct {
        const char* text;
        std::uint16_t value;
        std::uint16_t bucket;
    } kCases[] = {
        {"A", 65, 65},             // 'A'
        {"ab", 2081, 87},          // 65 x 31 + 66; case folded to upper
        {"AB", 2081, 87},          // the same
        {"Jan", 7671, 692},        // (74 x 31 + 65) x 31 + 78 = 73207 - 65536
        {"\xC3\xA9", 63558, 747},  // 0xFFC3 = 65475; 65475 x 31 + 0xFFA9 = 2095174 mod 65536
        {"\xC3\x89", 63526, 715},  // capital e-acute: no folding above 0x7F
        // Longer texts, by the same rule byte after byte (four-byte steps and a rest).
        {"January", 60490, 670},
        {"JANUARY", 60490, 670},
        {"Qtr1 \xC3\xA9t\xC3\xA9!", 57195, 366},
        {"Member 000123", 48712, 856},
        {"", 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(name_hash_value(c.text), c.value);
        EXPECT_EQ(name_bucket(c.text), c.bucket);
    }
}

// The byte rule itself, one byte after another.
std::uint16_t hash_by_the_rule(const std::string& text) {
    std::uint32_t h = 0;
    for (const unsigned char b : text) {
        const std::uint32_t v = b >= 0x80 ? 0xFF00u + b : (b >= 'a' && b <= 'z' ? b - 0x20u : b);
        h = (h * 31 + v) % 65536;
    }
    return static_cast<std::uint16_t>(h);
}

TEST(NameHash, TextsOfEveryLengthHashByTheByteRule) {
    // Every length up to past the longest name, each position holding in
    // turn the bytes where the case folding and the high-byte term change.
    const unsigned char kBytes[] = {'a', 'z', 'A',  'Z',  '`',  '{',  '@', '[',
                                    '0', ' ', 0x7F, 0x80, 0xC3, 0xFF, 0x01};
    for (std::size_t length = 0; length <= 90; ++length) {
        for (std::size_t shift = 0; shift < sizeof kBytes; ++shift) {
            std::string text;
            for (std::size_t i = 0; i < length; ++i)
                text += static_cast<char>(kBytes[(i + shift) % sizeof kBytes]);
            SCOPED_TRACE(::testing::Message() << "length " << length << ", shift " << shift);
            EXPECT_EQ(name_hash_value(text.c_str()), hash_by_the_rule(text));
        }
    }
}

// Items of a test bucket: every one named the same text, which sends them
// to one bucket.
struct SameTextItems {
    std::vector<CvnOtlItem> items;
    explicit SameTextItems(std::size_t n) : items(n) {
        for (auto& i : items) std::strcpy(i.info.name, "Same");
    }
};

TEST(NameHash, BucketsGrowBy200AndAFailedGrowthChangesNothing) {
    TestHeap heap;
    TestSession session;
    OutlinePtr outline = build(*session, "");
    SameTextItems t(401);
    CvnOtlHashBucket& b = outline->hash[name_bucket("Same")];
    for (std::size_t i = 0; i < 199; ++i) {
        ASSERT_EQ(hash_insert(*session, *outline, &t.items[i], 0, t.items[i].info.name).code(), 0);
    }
    EXPECT_EQ(b.count, 199u);
    EXPECT_EQ(b.capacity, 200u);
    // The 200th entry would fill the array: it grows first, and a failure
    // leaves the bucket as it was.
    CvnOtlHashEntry* before = b.entries;
    heap.fail_at(1, kHeapRefused);
    EXPECT_EQ(hash_insert(*session, *outline, &t.items[199], 0, t.items[199].info.name).code(), kHeapRefused);
    EXPECT_EQ(b.count, 199u);
    EXPECT_EQ(b.capacity, 200u);
    EXPECT_EQ(b.entries, before);
    heap.fail_at(0);
    ASSERT_EQ(hash_insert(*session, *outline, &t.items[199], 0, t.items[199].info.name).code(), 0);
    EXPECT_EQ(b.count, 200u);
    EXPECT_EQ(b.capacity, 400u);
    // Removal finds each one by item and table.
    EXPECT_TRUE(hash_remove(*outline, &t.items[5], 0, "Same"));
    EXPECT_FALSE(hash_remove(*outline, &t.items[5], 0, "Same"));
    EXPECT_FALSE(hash_remove(*outline, &t.items[6], 1, "Same"));
    EXPECT_EQ(b.count, 199u);
    for (std::size_t i = 0; i < 200; ++i) {
        if (i == 5) continue;
        EXPECT_TRUE(hash_remove(*outline, &t.items[i], 0, "same")) << i;
    }
    EXPECT_EQ(b.count, 0u);
}

// An entry whose text equals others goes at the index where a halving
// search over the whole bucket (middle (lo + hi) / 2) first meets one of
// them, not at the start of their run: this order decides which of equal
// entries a find meets first and the positions the hash walk hands out.
TEST(NameHash, EqualTextsGoWhereTheHalvingSearchMeetsThem) {
    TestHeap heap;
    TestSession session;
    OutlinePtr outline = build(*session, "");
    SameTextItems t(6);
    for (auto& i : t.items) {
        ASSERT_EQ(hash_insert(*session, *outline, &i, 0, i.info.name).code(), 0);
    }
    // By hand: 1 | 2 1 | 3 2 1 | 3 4 2 1 (middle 1 of 3) | 3 5 4 2 1 (middle
    // 1 of 0..3) | 3 5 6 4 2 1 (middle 2 of 0..4).
    const std::size_t kWant[] = {2, 4, 5, 3, 1, 0};
    const CvnOtlHashBucket& b = outline->hash[name_bucket("Same")];
    ASSERT_EQ(b.count, 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(b.entries[i].item, &t.items[kWant[i]]) << i;
    EXPECT_EQ(hash_first_equal(*outline, "SAME"), 0);
}

constexpr std::string_view kShared =
    "aliastable Long\n"
    "Market\n"
    "  East alias.Default=E alias.Long=Eastern combo.Long=EastX=East,Actual\n"
    "    Boston\n"
    "    Miami\n"
    "  West\n"
    "    Miami shared\n"
    "  South\n"
    "    Miami shared\n"
    "    Dallas\n";

// An entry's key is made a word at a time: every length from empty to past
// the key, with the bytes on both sides of 'A'..'Z' and 'a'..'z' and the
// same bytes with the top bit set (never folded), must give the key that
// folding byte by byte gives, and be found under the other case.
TEST(NameHash, EntryKeysOfEveryLengthAndBoundaryByte) {
    TestHeap heap;
    TestSession session;
    OutlinePtr outline = build(*session, "");
    const std::string bytes =
        "@AZ[`az{\xC0\xC1\xDA\xDB\xE0\xE1\xFA\xFB"
        "09";
    std::vector<CvnOtlItem> items(2 * (kKeyBytes + 6));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::size_t len = i / 2;
        std::string name;
        for (std::size_t k = 0; k < len; ++k) name += bytes[(k + 7 * (i % 2)) % bytes.size()];
        std::strcpy(items[i].info.name, name.c_str());
        ASSERT_EQ(hash_insert(*session, *outline, &items[i], 0, items[i].info.name).code(), 0);
    }
    for (int b = 0; b < CVN_OTL_HASH_BUCKETS; ++b) {
        for (std::uint32_t e = 0; e < outline->hash[b].count; ++e) {
            const CvnOtlHashEntry& entry = outline->hash[b].entries[e];
            SCOPED_TRACE(entry.text);
            const NameKey want = name_key(entry.text);
            EXPECT_EQ(entry.key_head, want.head);
            EXPECT_EQ(entry_key(entry).rest, want.rest);
        }
    }
    for (const CvnOtlItem& i : items) {
        std::string other = i.info.name;
        for (char& c : other) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 0x20);
            else if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 0x20);
        }
        SCOPED_TRACE(other);
        const std::int32_t at = hash_first_equal(*outline, other.c_str());
        ASSERT_GE(at, 0);
        EXPECT_EQ(compare_nocase(outline->hash[name_bucket(other.c_str())].entries[at].text, i.info.name), 0);
    }
}

TEST(NameHash, BuiltOutlinesHoldEveryNameAndAlias) {
    TestHeap heap;
    TestSession session;
    OutlinePtr outline = build(*session, kShared);
    EXPECT_EQ(check_hash(outline.get()), "");
    // Remove one table's entries of East, then the whole item.
    CvnOtlItem* east = find(outline.get(), "East");
    hash_remove_table(*outline, east, 1);
    EXPECT_EQ(general_find(*outline, "Eastern", FindFilter{nullptr, false, true, 0, nullptr}), nullptr);
    EXPECT_EQ(general_find(*outline, "EastX", FindFilter{nullptr, false, true, 0, nullptr}), nullptr);
    EXPECT_EQ(general_find(*outline, "E", FindFilter{nullptr, false, true, 1, nullptr}), east);
    hash_remove_item(*outline, east);
    EXPECT_EQ(general_find(*outline, "East", FindFilter{}), nullptr);
    // A subtree's entries.
    hash_remove_list(*outline, find(outline.get(), "West"));
    EXPECT_EQ(general_find(*outline, "South", FindFilter{}), nullptr);
    EXPECT_EQ(general_find(*outline, "Dallas", FindFilter{}), nullptr);
    EXPECT_EQ(general_find(*outline, "Market", FindFilter{}), find(outline.get(), "Market"));
}

TEST(NameHash, TableIndexesMoveDownAfterATableIsDeleted) {
    TestHeap heap;
    TestSession session;
    OutlinePtr outline = build(*session,
                               "aliastable T1\naliastable T2\n"
                               "D alias.Default=d0 alias.T1=d1 alias.T2=d2 combo.T2=dx=D,E\n");
    CvnOtlItem* d = find(outline.get(), "D");
    hash_remove_table(*outline, d, 1);  // table T1 goes
    hash_renumber_after_table(*outline, 1);
    FindFilter f{nullptr, false, true, 0, nullptr};
    f.table = 2;  // T2 now sits at index 2 (table 1)
    EXPECT_EQ(general_find(*outline, "d2", f), d);
    EXPECT_EQ(general_find(*outline, "dx", f), d);
    f.table = 3;
    EXPECT_EQ(general_find(*outline, "d2", f), nullptr);
    f.table = 1;
    EXPECT_EQ(general_find(*outline, "d0", f), d);
}

TEST(NameHash, TheCaseRuleDecidesWhatCollides) {
    TestHeap heap;
    TestSession session;
    {
        OutlinePtr o = build(*session, "D\n  Abc\n");
        CVN_HMEMBER m = nullptr;
        EXPECT_EQ(nxShrOtlFindMember(o.get(), "ABC", &m), 0);
        EXPECT_EQ(m, find(o.get(), "Abc")) << "without case ABC is Abc";
        EXPECT_EQ(nxShrOtlFindMember(o.get(), "corvane UNIVERSE member", &m), 0);
        EXPECT_EQ(m, o->root);
        EXPECT_EQ(general_find(*o, "Database (undefined)", FindFilter{}), nullptr)
            << "the root is never hashed";
    }
    {
        OutlinePtr o = build(*session, "outline case-sensitive\nD\n  Abc\n  ABC\n");
        EXPECT_EQ(check_hash(o.get()), "");
        CVN_HMEMBER m = nullptr;
        EXPECT_EQ(nxShrOtlFindMember(o.get(), "ABC", &m), 0);
        EXPECT_STREQ(m->info.name, "ABC");
        EXPECT_EQ(nxShrOtlFindMember(o.get(), "Abc", &m), 0);
        EXPECT_STREQ(m->info.name, "Abc");
        EXPECT_EQ(nxShrOtlFindMember(o.get(), "abc", &m), 0);
        EXPECT_EQ(m, nullptr);
    }
}

TEST(NameHash, FindMemberSkipsSharedMembersAndAliases) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, kShared);
    CVN_HMEMBER m = nullptr;
    EXPECT_EQ(nxShrOtlFindMember(o.get(), "miami", &m), 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(val(m->info.storage), 0);
    EXPECT_STREQ(m->parent.item->info.name, "East");
    EXPECT_EQ(nxShrOtlFindMember(o.get(), "Eastern", &m), 0);
    EXPECT_EQ(m, nullptr) << "aliases are not searched";
    // A shared member through its parent's name.
    EXPECT_EQ(nxShrOtlFindMemberParentCombo(o.get(), "Miami", "South", &m), 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(val(m->info.storage), 3);
    EXPECT_STREQ(m->parent.item->info.name, "South");
    EXPECT_EQ(nxShrOtlFindMemberParentCombo(o.get(), "Miami", "Market", &m), 0);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(nxShrOtlFindMemberParentCombo(o.get(), "East", "Database (undefined)", &m), 0);
    EXPECT_EQ(m, nullptr) << "a parent must not be the root";
    EXPECT_EQ(nxShrOtlFindMember(nullptr, "x", &m), CVNOTL_NO_OUTLINE);
    EXPECT_EQ(nxShrOtlFindMember(o.get(), nullptr, &m), CVNOTL_NULL_ARG);
}

TEST(NameHash, SharedMembersByWalkAndByHashPosition) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, kShared);
    CvnOtlItem* miami = nullptr;
    ASSERT_EQ(nxShrOtlFindMember(o.get(), "Miami", &miami), 0);
    // The walk: from the member, then from each shared one.
    std::vector<std::string> walk;
    CVN_HMEMBER at = miami;
    for (int guard = 0; guard < 5; ++guard) {
        CVN_HMEMBER next = nullptr;
        ASSERT_EQ(nxShrOtlGetNextSharedMember(o.get(), at, &next), 0);
        if (next == nullptr) break;
        walk.push_back(next->parent.item->info.name);
        at = next;
    }
    EXPECT_EQ(walk, (std::vector<std::string>{"West", "South"}));
    // The hash: position -1, then the returned position + 1.
    std::vector<std::string> hashed;
    std::int32_t position = -1;
    for (int guard = 0; guard < 5; ++guard) {
        CVN_HMEMBER next = nullptr;
        ASSERT_EQ(nxShrOtlGetNextSharedMemberUsingHash(o.get(), "MIAMI", &next, &position), 0);
        if (next == nullptr) break;
        hashed.push_back(next->parent.item->info.name);
        ++position;
    }
    EXPECT_EQ(hashed.size(), 2u);
    EXPECT_EQ(std::set<std::string>(hashed.begin(), hashed.end()), (std::set<std::string>{"West", "South"}));
    // Read-only outlines refuse both.
    o->read_only = 1;
    CVN_HMEMBER next = nullptr;
    position = -1;
    EXPECT_EQ(nxShrOtlGetNextSharedMember(o.get(), miami, &next), CVNOTL_READ_ONLY);
    EXPECT_EQ(nxShrOtlGetNextSharedMemberUsingHash(o.get(), "Miami", &next, &position), CVNOTL_READ_ONLY);
}

TEST(NameHash, TheDeepestLeafBelowAMember) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session,
                         "Time\n"
                         "  Q1\n"
                         "    Jan\n"
                         "  Q2\n"
                         "    Apr\n"
                         "Flat\n");
    const struct {
        const char* name;
        std::int32_t want;
        const char* parent;
        std::uint16_t generation;
    } kCases[] = {
        {"Time", 0, "Q1", 3},    // Jan and Apr share generation 3: the first in the walk
        {"Q2", 0, "Q2", 3},      // Q2's subtree only (no sibling follows)
        {"Flat", 0, "Flat", 1},  // a leaf dimension names itself
        {"Nowhere", 1, "untouched", 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        char buffer[CVN_OTL_NAME_SIZE] = "untouched";
        std::uint16_t generation = 0;
        EXPECT_EQ(nxShrOtlFindParentLowMbr(o.get(), c.name, buffer, &generation), c.want);
        EXPECT_STREQ(buffer, c.parent);
        EXPECT_EQ(generation, c.generation);
    }
}

}  // namespace
}  // namespace cvn::outline::test
