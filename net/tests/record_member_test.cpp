// The member records against hand-built record items: the member
// information record in its API 4.0 and 5.0 forms, and the extended member
// information record: fields selected by its masks, its strings, groups of
// pairs and name list allocated on receipt and released again, and peers
// whose counts the record or the items cannot hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/test/support.hpp"
#include "cvnnet_records.h"
#include "cvnnet_status.h"
#include "cvn/net/record_codec.hpp"
#include "cvn/net/record_layout.hpp"
#include "record_test_support.hpp"

using namespace cvn::net::records;
using cvn::net::records::test::as;
using cvn::net::records::test::split_record;
using cvn::net::records::test::val;
using cvn::test::hex;
using cvn::test::to_hex;

namespace {

// Member information record (kind 83): the API 4.0 part, then the 5.0 part.
const std::string kMemberHead =
    "0a 00 05 00 4a 61 6e 00 00"  // name "Jan" (the NUL travels; one byte spare is kept)
    "04 00 02 00 02 00"           // level 2
    "04 00 02 00 01 00"           // generation 1
    "04 00 02 00 03 00"           // consolidation 3
    "09 00 01 00 01"              // flag T
    "09 00 01 00 00"              // flag E
    "09 00 01 00 05"              // currency conversion (its high byte does not travel)
    "0a 00 01 00 00"              // currency member ""
    "04 00 02 00 0a 00"           // words 172 .. 182: 10 .. 15
    "04 00 02 00 0b 00"
    "04 00 02 00 0c 00"
    "04 00 02 00 0d 00"
    "04 00 02 00 0e 00"
    "04 00 02 00 0f 00";
const std::string kMemberTail =
    "0a 00 03 00 6e 62 00"      // member text "nb"
    "06 00 04 00 04 00 00 00";  // child count 4

TEST(MemberRecords, MemberInformationFollowsTheApiVersion) {
    const struct {
        std::uint32_t api;
        std::string item;
        std::size_t size;
        std::size_t items;
    } kCases[] = {
        {CVN_API_40, "ff 00 53 00 1c 01" + kMemberHead, 184, 14},                // size 184 + 100
        {CVN_API_50, "ff 00 53 00 20 02" + kMemberHead + kMemberTail, 444, 16},  // size 444 + 100
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.api);
        EXPECT_EQ(split_record(hex(c.item)).items.size(), c.items);
        DecodedRecord d;
        ASSERT_EQ(decode_record(hex(c.item), CVN_REC_MEMBER_INFO, c.api, d).code(), 0);
        ASSERT_EQ(d.bytes.size(), c.size);
        CvnMemberInfo m{};
        std::memcpy(&m, d.bytes.data(), d.bytes.size());
        EXPECT_STREQ(m.head.name, "Jan");
        EXPECT_EQ(val(m.head.level), 2);
        EXPECT_EQ(val(m.head.currency_conversion), 5);  // the high byte does not travel
        EXPECT_EQ(val(m.head.dimension_category), 15);
        EXPECT_STREQ(m.note, c.api == CVN_API_40 ? "" : "nb");
        EXPECT_EQ(val(m.child_count), c.api == CVN_API_40 ? 0u : 4u);
    }
}

// ---- extended member information (kind 90) ----

// A heap that knows its live blocks and can fail its n-th allocation.
class TrackingBlocks final : public BlockAllocator {
public:
    std::set<void*> live;
    int calls = 0;
    int fail_at = 0;
    cvn::Status allocate(std::size_t size, void** block) override {
        if (++calls == fail_at) return cvn::Status(1130001);
        *block = std::calloc(1, size);
        live.insert(*block);
        return cvn::Status();
    }
    void release(void* block) noexcept override {
        if (block == nullptr) return;
        EXPECT_EQ(live.erase(block), 1u) << "released a block twice or one not allocated";
        std::free(block);
    }
};

constexpr std::uint32_t kAllOfA = 0x7FFFFFFF;
constexpr std::uint32_t kAllOfB = 0x1;

// A caller's record whose every field, string and list is set.
struct CallerRecord {
    CvnMemberInfoEx rec{};
    char s[16][8] = {};
    CvnMemberPair pairs[3] = {};
    CvnNameNode names[2] = {};
    CallerRecord(std::uint32_t mask_a, std::uint32_t mask_b) {
        for (int i = 0; i < 16; ++i) std::snprintf(s[i], sizeof s[i], "s%d", i);
        CvnMemberInfoShort& h = rec.info.head;
        std::strcpy(h.name, "Member");
        h.level = 3;
        h.generation = 4;
        h.consolidation = 5;
        h.flag_t = 6;
        h.flag_e = 7;
        h.currency_conversion = 8;
        std::strcpy(h.currency, "Cur");
        h.time_balance = 20;
        h.skip = 21;
        h.storage = 22;
        h.dense_sparse = 23;
        h.dimension_type = 24;
        h.dimension_category = 25;
        std::strcpy(rec.info.note, "note");
        rec.info.child_count = 9;
        rec.str444 = s[0];
        rec.str448 = nullptr;  // travels as ""
        rec.str452 = s[2];
        // Three groups: two pairs, none, one pair.
        rec.group_count = 3;
        rec.pair_counts[0] = 2;
        rec.pair_counts[1] = 0;
        rec.pair_counts[2] = 1;
        pairs[0] = {s[3], s[4], &pairs[1]};
        pairs[1] = {s[5], s[6], nullptr};
        pairs[2] = {s[7], s[8], nullptr};
        rec.groups[0] = {s[9], &pairs[0]};
        rec.groups[1] = {s[10], nullptr};
        rec.groups[2] = {s[11], &pairs[2]};
        rec.name_count = 2;
        names[0] = {s[12], &names[1]};
        names[1] = {s[13], nullptr};
        rec.names = &names[0];
        rec.dword588 = 588;
        rec.dword594 = 594;
        rec.dword598 = 598;
        rec.str602 = s[14];
        rec.str606 = s[15];
        rec.str610 = s[1];
        rec.str614 = s[2];
        rec.str618 = s[3];
        rec.mask_a = mask_a;
        rec.mask_b = mask_b;
        rec.dword630 = 630;
        rec.flag634 = 1;
    }
};

std::string text(const char* p) {
    return p == nullptr ? std::string("(null)") : std::string(p);
}

CvnMemberInfoEx as_ex(const DecodedRecord& d) {
    CvnMemberInfoEx out{};
    EXPECT_EQ(d.bytes.size(), sizeof out);
    std::memcpy(&out, d.bytes.data(), std::min(sizeof out, d.bytes.size()));
    return out;
}

std::vector<std::uint8_t> encode_ex(const CvnMemberInfoEx& rec) {
    std::vector<std::uint8_t> out;
    EXPECT_EQ(encode_record(*find_kind(CVN_REC_MEMBER_INFO_EX), &rec, CVN_API_50, out).code(), 0);
    return out;
}

std::vector<std::uint8_t> items_of(const std::vector<std::uint8_t>& bytes) {
    return std::vector<std::uint8_t>(bytes.begin() + 6, bytes.end());
}

void release(DecodedRecord& d, TrackingBlocks& blocks) {
    release_blocks(*find_kind(CVN_REC_MEMBER_INFO_EX), d.bytes.data(), d.bytes.size(), blocks);
}

TEST(MemberInfoEx, EverySelectedGroupRoundTripsAndIsReleased) {
    const CallerRecord caller(kAllOfA, kAllOfB);
    const auto bytes = encode_ex(caller.rec);
    // Masks 2, 16 numbers and texts of step 2, 3 of step 3, groups (1 + 3
    // names + 3 counts + 6 strings), 4 strings, names (1 + 2), 3 strings, 3 of step 8.
    EXPECT_EQ(split_record(bytes).items.size(), 2u + 16 + 3 + 13 + 4 + 3 + 3 + 3);
    // (2 x 3 pairs + 2 names) x 31 + 9294
    EXPECT_EQ(split_record(bytes).size_field, 8 * 31 + 9294 + 100);

    TrackingBlocks blocks;
    DecodedRecord d;
    ASSERT_EQ(decode_record(bytes, CVN_REC_MEMBER_INFO_EX, CVN_API_50, d, &blocks).code(), 0);
    const CvnMemberInfoEx r = as_ex(d);
    EXPECT_EQ(0, std::memcmp(&r.info, &caller.rec.info, sizeof r.info));
    EXPECT_EQ(text(r.str444), "s0");
    EXPECT_EQ(text(r.str448), "");
    EXPECT_EQ(text(r.str452), "s2");
    ASSERT_EQ(val(r.group_count), 3u);
    EXPECT_EQ(val(r.pair_counts[0]), 2u);
    EXPECT_EQ(val(r.pair_counts[1]), 0u);
    EXPECT_EQ(val(r.pair_counts[2]), 1u);
    const CvnMemberGroup g0 = r.groups[0], g1 = r.groups[1], g2 = r.groups[2];
    EXPECT_EQ(text(g0.name), "s9");
    ASSERT_NE(val(g0.pairs), nullptr);
    EXPECT_EQ(text(g0.pairs->first) + text(g0.pairs->second), "s3s4");
    ASSERT_NE(g0.pairs->next, nullptr);
    EXPECT_EQ(text(g0.pairs->next->first) + text(g0.pairs->next->second), "s5s6");
    EXPECT_EQ(g0.pairs->next->next, nullptr);
    EXPECT_EQ(text(g1.name), "s10");
    EXPECT_EQ(val(g1.pairs), nullptr);  // an empty group has its name and no node
    EXPECT_EQ(text(g2.name), "s11");
    ASSERT_NE(val(g2.pairs), nullptr);
    EXPECT_EQ(text(g2.pairs->first) + text(g2.pairs->second), "s7s8");
    EXPECT_EQ(val(r.groups[3].name), nullptr);
    ASSERT_EQ(val(r.name_count), 2u);
    const CvnNameNode* names = r.names;
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(text(names->name), "s12");
    ASSERT_NE(names->next, nullptr);
    EXPECT_EQ(text(names->next->name), "s13");
    EXPECT_EQ(names->next->next, nullptr);
    EXPECT_EQ(val(r.dword588), 588u);
    EXPECT_EQ(val(r.gap592), 0);
    EXPECT_EQ(val(r.dword594), 594u);
    EXPECT_EQ(val(r.dword598), 598u);
    EXPECT_EQ(text(r.str602) + text(r.str606) + text(r.str610) + text(r.str614) + text(r.str618),
              "s14s15s1s2s3");
    EXPECT_EQ(val(r.mask_a), kAllOfA);
    EXPECT_EQ(val(r.mask_b), kAllOfB);
    EXPECT_EQ(val(r.dword630), 630u);
    EXPECT_EQ(val(r.flag634), 1);

    // The received record sends back the same items.
    EXPECT_EQ(to_hex(encode_ex(r)), to_hex(bytes));
    // 19 strings (the NULL one included), 3 pair nodes, 2 name nodes.
    EXPECT_EQ(blocks.live.size(), 24u);
    release(d, blocks);
    EXPECT_TRUE(blocks.live.empty());
}

TEST(MemberInfoEx, MasksSelectTheFieldsThatTravel) {
    const struct {
        const char* what;
        std::uint32_t mask_a, mask_b;
        std::vector<std::uint16_t> types;  // item types after the two masks
    } kCases[] = {
        {"nothing", 0, 0, {}},
        {"bit 28 of mask A selects nothing", 0x10000000, 0, {}},
        {"mask A bit 0: name and child count", 0x1, 0, {10, 6}},
        {"mask A bit 15: child count alone", 0x8000, 0, {6}},
        {"mask B bit 0: the word at 630", 0, 0x1, {6}},
        {"mask A bit 0 in mask B selects no name", 0, 0x8000, {}},
        {"step 3 in its order", 0x70000, 0, {6, 10, 6}},
        {"one string of step 7", 0x4000000, 0, {10}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const CallerRecord caller(c.mask_a, c.mask_b);
        const auto bytes = encode_ex(caller.rec);
        const auto wire = split_record(bytes);
        ASSERT_GE(wire.items.size(), 2u);
        std::vector<std::uint16_t> types;
        for (std::size_t i = 2; i < wire.items.size(); ++i) types.push_back(wire.items[i].type);
        EXPECT_EQ(types, c.types);

        TrackingBlocks blocks;
        DecodedRecord d;
        ASSERT_EQ(decode_record(bytes, CVN_REC_MEMBER_INFO_EX, CVN_API_50, d, &blocks).code(), 0);
        if (c.mask_a == 0 && c.mask_b == 0) {
            // Zeros apart from the masks, which are zero too.
            EXPECT_EQ(to_hex(d.bytes), to_hex(std::vector<std::uint8_t>(sizeof(CvnMemberInfoEx), 0)));
        }
        // The same items go back (the declared size follows counts that did not travel).
        EXPECT_EQ(to_hex(items_of(encode_ex(as_ex(d)))), to_hex(items_of(bytes)));
        release(d, blocks);
        EXPECT_TRUE(blocks.live.empty());
    }
}

// Mask A 0x010A0001, mask B 1: the name, the child count, the string at
// 618, two groups (one pair, none), a name list of one, the word at 630.
const std::string kMemberInfoEx =
    "ff 00 5a 00 0f 25"         // kind 90, size (2 x 1 + 1) x 31 + 9294 + 100
    "06 00 04 00 01 00 0a 01"   // mask A
    "06 00 04 00 01 00 00 00"   // mask B
    "0a 00 02 00 6d 00"         // member name "m"
    "06 00 04 00 03 00 00 00"   // child count 3
    "0a 00 02 00 74 00"         // string at 618 "t"
    "06 00 04 00 02 00 00 00"   // group count 2
    "0a 00 02 00 61 00"         // group 0 name "a"
    "06 00 04 00 01 00 00 00"   //   pair count 1
    "0a 00 02 00 78 00"         //   "x"
    "0a 00 02 00 79 00"         //   "y"
    "0a 00 02 00 62 00"         // group 1 name "b"
    "06 00 04 00 00 00 00 00"   //   pair count 0
    "06 00 04 00 01 00 00 00"   // name list count 1
    "0a 00 02 00 6e 00"         //   "n"
    "06 00 04 00 07 00 00 00";  // word at 630

TEST(MemberInfoEx, HandBuiltRecordDecodesAndEncodesBack) {
    TrackingBlocks blocks;
    DecodedRecord d;
    ASSERT_EQ(decode_record(hex(kMemberInfoEx), CVN_REC_MEMBER_INFO_EX, CVN_API_50, d, &blocks).code(), 0);
    const CvnMemberInfoEx r = as_ex(d);
    EXPECT_STREQ(r.info.head.name, "m");
    EXPECT_EQ(val(r.info.child_count), 3u);
    EXPECT_EQ(text(r.str618), "t");
    EXPECT_EQ(val(r.group_count), 2u);
    const CvnMemberGroup g0 = r.groups[0], g1 = r.groups[1];
    EXPECT_EQ(text(g0.name) + text(g0.pairs->first) + text(g0.pairs->second), "axy");
    EXPECT_EQ(text(g1.name), "b");
    EXPECT_EQ(val(g1.pairs), nullptr);
    EXPECT_EQ(text(r.names->name), "n");
    EXPECT_EQ(val(r.dword630), 7u);
    EXPECT_EQ(val(r.str444), nullptr);
    EXPECT_EQ(to_hex(encode_ex(r)), to_hex(hex(kMemberInfoEx)));
    release(d, blocks);
    EXPECT_TRUE(blocks.live.empty());
}

// The fixture with the n-th (from 1) occurrence of the item `from` replaced by `to`.
std::string with_item(std::string item, const std::string& from, int n, const std::string& to) {
    std::size_t at = std::string::npos;
    for (int i = 0; i < n; ++i) {
        at = item.find(from, at == std::string::npos ? 0 : at + 1);
        if (at == std::string::npos) {
            ADD_FAILURE() << from << " occurs fewer than " << n << " times";
            return item;
        }
    }
    item.replace(at, from.size(), to);
    return item;
}
const std::string kCountOf1 = "06 00 04 00 01 00 00 00";  // mask B, then the pair count, then the name count
const std::string kCountOf0 = "06 00 04 00 00 00 00 00";  // the pair count of group 1

TEST(MemberInfoEx, HostileCountsAreRefusedAndNothingLeaks) {
    const struct {
        const char* what;
        std::string item;
    } kCases[] = {
        {"eleven groups", with_item(kMemberInfoEx, "06 00 04 00 02 00 00 00", 1, "06 00 04 00 0b 00 00 00")},
        {"a pair count beyond the items", with_item(kMemberInfoEx, kCountOf1, 2, "06 00 04 00 00 01 00 00")},
        {"a name count of 0xFFFFFFFF", with_item(kMemberInfoEx, kCountOf1, 3, "06 00 04 00 ff ff ff ff")},
        {"a string cut short after nodes were hung",
         with_item(kMemberInfoEx, "0a 00 02 00 6e 00", 1, "0a 00 29 00 6e 00")},
        {"a string where a count belongs", with_item(kMemberInfoEx, kCountOf0, 1, "0a 00 01 00 00")},
        {"a count of the wrong width", with_item(kMemberInfoEx, kCountOf0, 1, "06 00 02 00 00 00")},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        TrackingBlocks blocks;
        DecodedRecord d;
        EXPECT_EQ(decode_record(hex(c.item), CVN_REC_MEMBER_INFO_EX, CVN_API_50, d, &blocks).code(),
                  CVNNET_RECORD_FIELD_TYPE);
        EXPECT_TRUE(blocks.live.empty());
    }
    // An allocation failing at each step gives its status and leaves nothing behind.
    for (int fail = 1; fail <= 8; ++fail) {
        SCOPED_TRACE(fail);
        TrackingBlocks blocks;
        blocks.fail_at = fail;
        DecodedRecord d;
        EXPECT_EQ(decode_record(hex(kMemberInfoEx), CVN_REC_MEMBER_INFO_EX, CVN_API_50, d, &blocks).code(),
                  1130001);
        EXPECT_TRUE(blocks.live.empty());
    }
}

// The declared size wraps at 16 bits for long lists; the receiver ignores it.
TEST(MemberInfoEx, WrappedDeclaredSizeDoesNotSizeTheRecord) {
    CallerRecord caller(0x1000000, 0);
    caller.rec.group_count = 0;
    std::vector<CvnNameNode> nodes(2200);
    for (std::size_t i = 0; i < nodes.size(); ++i)
        nodes[i] = {caller.s[0], i + 1 < nodes.size() ? &nodes[i + 1] : nullptr};
    caller.rec.name_count = static_cast<std::uint32_t>(nodes.size());
    caller.rec.names = nodes.data();
    const auto bytes = encode_ex(caller.rec);
    EXPECT_EQ(split_record(bytes).size_field, static_cast<std::uint16_t>(2200 * 31 + 9294 + 100));
    TrackingBlocks blocks;
    DecodedRecord d;
    ASSERT_EQ(decode_record(bytes, CVN_REC_MEMBER_INFO_EX, CVN_API_50, d, &blocks).code(), 0);
    EXPECT_EQ(d.bytes.size(), sizeof(CvnMemberInfoEx));
    EXPECT_EQ(val(as_ex(d).name_count), 2200u);
    release(d, blocks);
    EXPECT_TRUE(blocks.live.empty());
}

TEST(MemberInfoEx, CallerRecordsThatCannotTravelAreRefused) {
    std::vector<std::uint8_t> out;
    CallerRecord many(0x80000, 0);
    many.rec.group_count = 11;
    EXPECT_EQ(encode_record(*find_kind(CVN_REC_MEMBER_INFO_EX), &many.rec, CVN_API_50, out).code(),
              CVNNET_RECORD_FIELD_TYPE);
    CallerRecord short_chain(0x1000000, 0);
    short_chain.rec.name_count = 3;  // two nodes
    EXPECT_EQ(encode_record(*find_kind(CVN_REC_MEMBER_INFO_EX), &short_chain.rec, CVN_API_50, out).code(),
              CVNNET_RECORD_FIELD_TYPE);
    // Without an allocator a record of strings cannot be received.
    DecodedRecord d;
    EXPECT_EQ(decode_record(hex(kMemberInfoEx), CVN_REC_MEMBER_INFO_EX, CVN_API_50, d).code(),
              CVNNET_RECORD_FIELD_TYPE);
}

}  // namespace
