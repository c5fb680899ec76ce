// The record catalogue: every table step lies inside its record, covers its
// bytes exactly once and carries its width with the right item type; every
// kind travels with the item count and size field its layout states, for
// each API version, and comes back as the record it was.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "cvn/test/support.hpp"
#include "cvnnet_records.h"
#include "cvn/net/record_codec.hpp"
#include "cvn/net/record_layout.hpp"
#include "record_test_support.hpp"

using namespace cvn::net::records;
using cvn::net::records::test::RecordFiller;
using cvn::net::records::test::split_record;

namespace {

// Two hand-written sets of expectations are held against the layout tables that find_kind returns.
// The structural tests walk a kind's steps without encoding anything: cover counts how often each
// byte is filled, and the byte loops then want one mark everywhere except in the listed gaps,
// which want none. The travel test runs the codec instead: a filled record is encoded, the raw
// items are counted, and the decoded bytes are compared with the source. Smaller tests pin the
// gate rules, the unknown kinds and the exchanged kinds that the walks and the codec depend on.
struct Gap {
    std::size_t offset, width;
};
struct KindSize {
    std::uint16_t kind;
    std::size_t size;            // the record with one entry in each counted array
    std::vector<Gap> gaps = {};  // byte ranges that do not travel
};
// The sizes come from sizeof on the public structs, not from the layouts, so a struct and its
// table that drift apart leave a byte unmarked or a step past the end. A gap is an offset and a
// width: {84, 2} means that bytes 84 and 85 must stay unmarked.
const KindSize kKindSizes[] = {
    {CVN_REC_USER_INFO, sizeof(CvnUserInfo)},
    {CVN_REC_APP_ACCESS, sizeof(CvnAppAccess)},
    {CVN_REC_DB_ACCESS, sizeof(CvnDbAccess)},
    {CVN_REC_LOCK_INFO, sizeof(CvnLockInfo)},
    {CVN_REC_GLOBAL_STATE, sizeof(CvnGlobalState)},
    {CVN_REC_PROCESS_STATE, sizeof(CvnProcessState)},
    {CVN_REC_OS_RESOURCES, sizeof(CvnSdOSResources)},
    {CVN_REC_SYS_CFG, sizeof(NxSysCfg)},
    {CVN_REC_APP_CFG, sizeof(NxAppCfg)},
    {CVN_REC_REQ_ACTIVITY, sizeof(CvnReqActivity)},
    {CVN_REC_CONFIG_VALUES, sizeof(CvnUtilConfigValues)},
    {CVN_REC_DSN_INFO, sizeof(CvnDsnInfo)},
    {CVN_REC_SQL_TABLE, sizeof(CvnSqlTable)},
    {CVN_REC_SQL_COLUMN, sizeof(CvnSqlColumn)},
    {CVN_REC_OBJECT_INFO, sizeof(CvnObjectInfo)},
    {CVN_REC_APP_INFO, sizeof(CvnAppInfo)},
    {CVN_REC_APP_STATE, sizeof(CvnAppState)},
    {CVN_REC_DB_INFO, sizeof(CvnUtilDbInfo)},
    {CVN_REC_DB_STATS, sizeof(CvnUtilDbStats)},
    {CVN_REC_DB_STATE, sizeof(CvnDbState), {{84, 2}}},
    {CVN_REC_APP_DB, sizeof(CvnAppDb)},
    {CVN_REC_APP_INFO_EX, sizeof(CvnAppInfoEx)},
    {CVN_REC_FILE_INFO, sizeof(CvnUtilFileInfo)},
    {CVN_REC_SM_STATS_ENTRY, sizeof(CvnSMStatsEntry)},
    {CVN_REC_SM_STATS_SUMMARY, sizeof(CvnSdLocalTime)},
    {CVN_REC_DB_STATUS, sizeof(CvnDbStatus)},
    {CVN_REC_CURRENCY_RATE_INFO, sizeof(CvnCurrencyRateInfo)},
    {CVN_REC_SERVER_MEMBER_INFO, sizeof(CvnServerMemberInfo)},
    {CVN_REC_DIM_INFO, sizeof(CvnDimInfo)},
    {CVN_REC_MEMBER_QUERY, sizeof(CvnMemberQuery), {{340, 8}}},
    {CVN_REC_OUTLINE_INFO, sizeof(CvnOutlineInfo)},
    {CVN_REC_MEMBER_INFO, sizeof(CvnMemberInfo), {{90, 1}}},
    {CVN_REC_PARTITION_INFO, sizeof(CvnPartitionInfo)},
    // A zeroed descriptor is a cell note: its text area is one field.
    {CVN_REC_PACKED_ANNEX, sizeof(CvnPackedAnnex)},
    {CVN_REC_PACKED_CELL_ADDRESS, sizeof(CvnPackedCellAddress)},
    {CVN_REC_ANNEX, sizeof(CvnAnnex), {{28, 4}, {36, 4}}},
    {CVN_REC_CELL_ADDRESS, sizeof(CvnCellAddress), {{20, 4}, {28, 4}}},
};

bool in_gap(const KindSize& k, std::size_t at) {
    for (const Gap& g : k.gaps) {
        // The lower bound is tested first because the offsets are unsigned: a byte before the gap
        // would wrap in the subtraction. For {84, 2}, bytes 84 and 85 give 0 and 1 and match,
        // while 86 gives 2 and does not.
        if (at >= g.offset && at - g.offset < g.width) return true;
    }
    return false;
}

// Conditional steps read their condition from this buffer, so the walk takes the variant that a
// zeroed record selects.
const std::vector<std::uint8_t> kZeros(8192, 0);

// States the byte width of each item type apart from the layout tables, so that the tables are not
// checked against themselves. An unlisted type gives 0, which fails the comparison in cover for
// any field with a width. Strings must be kept out by the caller, since their width belongs to the
// field and not to the type.
std::uint32_t natural_width(std::uint16_t item) {
    switch (item) {
        case 1:
        case 2:
        case 9:
            return 1;
        case 3:
        case 4:
            return 2;
        case 5:
        case 6:
        case 7:
        case 11:
            return 4;
        case 8:
            return 8;
        default:
            return 0;
    }
}

// Marks the bytes each step of one entry (or the record) fills; a byte
// filled twice or a width that does not suit the item type fails.
void cover(std::span<const FieldStep> steps, std::size_t base, std::uint32_t v, std::vector<int>& marks) {
    for (const FieldStep& s : steps) {
        // Steps closed for this version are skipped, since they may describe the same bytes in
        // another form or lie past the end of the shorter record. The direction matters for
        // versions between 4.0 and 5.0; the tests here walk with exactly 4.0 and 5.0.1.
        if (!gate_open(s.gate, v, Direction::Receive)) continue;
        if (!when_holds(s.when, RecordView{kZeros.data(), kZeros.size()})) continue;
        std::size_t width = s.width;
        // This is a non-fatal check, so a wrong width is reported and the bytes are still marked
        // with the width the table gives.
        if (s.kind == StepKind::Field && s.item != cvn::net::wire(cvn::net::ItemType::String)) {
            EXPECT_EQ(s.width, natural_width(s.item)) << "field at " << base + s.offset;
        }
        if (s.kind == StepKind::Array) {
            const ArrayLayout& a = *s.array;
            // A count width of 0 means a fixed array, whose entries are all walked. A counted
            // array is walked once, to match the single entry in the struct's size. In the
            // database state record the count at 224 is 4 bytes wide, so its entry starts at 228
            // and the one walked entry must reach 498.
            const std::uint32_t n = a.count_width == 0 ? a.fixed : 1;
            for (std::uint32_t i = 0; i < n; ++i)
                cover(a.entry, base + s.offset + i * a.entry_size, v, marks);
            // The entries have already marked their own bytes; marking the array step as well
            // would count them twice.
            continue;
        }
        for (std::size_t i = 0; i < width; ++i) {
            // The bound must be checked before the increment, which would otherwise write past the
            // vector. A failure leaves just this call of cover: an outer call goes on with its
            // next entry, and the test still reports the unmarked bytes.
            ASSERT_LT(base + s.offset + i, marks.size())
                << "field at " << base + s.offset << " passes the record";
            // Counting instead of setting a flag lets an overlap show up as 2.
            ++marks[base + s.offset + i];
        }
    }
}

TEST(RecordCatalogue, StepsCoverEachRecordExactlyOnce) {
    for (const KindSize& k : kKindSizes) {
        SCOPED_TRACE(k.kind);
        const KindLayout* layout = find_kind(k.kind);
        ASSERT_NE(layout, nullptr);
        std::vector<int> marks(k.size, 0);
        // At 5.0.1 the walk is held against the full struct size; fields that end with an earlier
        // version are left to the other tests.
        cover(layout->steps, 0, CVN_API_501, marks);
        for (std::size_t i = 0; i < marks.size(); ++i)
            EXPECT_EQ(marks[i], in_gap(k, i) ? 0 : 1) << "byte " << i;
    }
}

// The mark vector is cut to the 4.0 size, so a later field that is not gated off fails the bound
// check in cover. The user info record, for example, ends with a 4-byte field at offset 68, which
// gives 72.
TEST(RecordCatalogue, Api40LayoutsEndWhereTheirRecordsEnd) {
    const struct {
        std::uint16_t kind;
        std::size_t size;
    } kCases[] = {{CVN_REC_USER_INFO, 72},
                  {CVN_REC_GLOBAL_STATE, 17},
                  {CVN_REC_DB_STATE, CVN_DB_STATE_SIZE_40},
                  {CVN_REC_MEMBER_INFO, CVN_MEMBER_INFO_SIZE_40}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.kind);
        std::vector<int> marks(c.size, 0);
        cover(find_kind(c.kind)->steps, 0, CVN_API_40, marks);
        for (std::size_t i = 0; i < marks.size(); ++i) {
            // These are the gaps of kKindSizes again; both lie below the 4.0 sizes, so they must
            // stay unmarked here too.
            const bool gap = (c.kind == CVN_REC_DB_STATE && (i == 84 || i == 85)) ||
                             (c.kind == CVN_REC_MEMBER_INFO && i == 90);
            EXPECT_EQ(marks[i], gap ? 0 : 1) << "byte " << i;
        }
    }
}

TEST(RecordCatalogue, GatesFollowTheApiVersionAndDirection) {
    constexpr auto S = Direction::Send;
    constexpr auto R = Direction::Receive;
    const struct {
        Gate gate;
        std::uint32_t v;
        Direction dir;
        bool open;
    } kCases[] = {
        {Gate::Always, 0, S, true},
        {Gate::NotApi40, CVN_API_40, R, false},
        {Gate::NotApi40, 0x40001, R, true},
        {Gate::NotApi40, CVN_API_501, S, true},
        {Gate::Api50, 0x4FFFF, S, false},
        {Gate::Api50, CVN_API_50, R, true},
        // Versions between 4.0 and 5.0 send the 4.0 layout but expect the 5.0 one.
        {Gate::Send50Recv40, 0x48000, S, false},
        {Gate::Send50Recv40, 0x48000, R, true},
        {Gate::Send50Recv40, CVN_API_40, R, false},
        {Gate::Send50Recv40, CVN_API_50, S, true},
        {Gate::Send50RecvNot40, 0x48000, S, false},
        {Gate::Send50RecvNot40, 0x48000, R, true},
        {Gate::Send50RecvNot40, CVN_API_40, R, false},
        {Gate::Below501, CVN_API_50, S, true},
        {Gate::Below501, CVN_API_501, R, false},
        {Gate::Never, CVN_API_40, S, false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(gate_open(c.gate, c.v, c.dir), c.open)
            << static_cast<int>(c.gate) << " " << std::hex << c.v << " " << (c.dir == S ? "send" : "receive");
    }
}

TEST(RecordCatalogue, KindsOutsideTheCatalogueAreUnknown) {
    // 50 and 91 lie just outside the numbers in use, while 72 and 87 are holes between known
    // kinds, so a plain range check in find_kind would not be enough.
    for (const std::uint16_t kind : {0, 50, 72, 87, 91, 0xFFFF}) EXPECT_EQ(find_kind(kind), nullptr) << kind;
}

// The exchange works both ways, 85 with 88 and 86 with 89, and a kind without a partner maps to
// itself.
TEST(RecordCatalogue, ExchangedKinds) {
    EXPECT_EQ(exchanged_kind(85), 88);
    EXPECT_EQ(exchanged_kind(88), 85);
    EXPECT_EQ(exchanged_kind(86), 89);
    EXPECT_EQ(exchanged_kind(89), 86);
    EXPECT_EQ(exchanged_kind(51), 51);
}

// Each kind, API version and entry count: the number of field items, the
// size field (declared size + 100) and the size of the record received.
// Kinds 85, 86, 88 and 89 are received under their exchanged kinds and
// travel in record_annex_test.cpp; kind 90 in record_member_test.cpp.
struct TravelCase {
    std::uint16_t kind;
    std::uint32_t api;
    // The number of entries given to the filler for counted arrays; 0 covers the case where the
    // received record still has room for an entry that was not sent.
    std::uint32_t entries;
    std::size_t items;
    std::uint16_t size_field;
    // Kept apart from the size field because the two need not differ by 100. An application record
    // without names declares 50, travels with 150 and is received as 59 bytes.
    std::size_t received;
};
// Rows of one kind can be checked against each other. The database state record has 25 items and 4
// more for each entry, so five entries give 45. Its size is 228 + 5 * 270 = 1578, and the size
// field holds 1678. With no entry it stays at 498, the size with one.
const TravelCase kTravel[] = {
    {CVN_REC_USER_INFO, CVN_API_40, 0, 12, 174, 72},
    {CVN_REC_USER_INFO, CVN_API_50, 0, 16, 334, 234},
    {CVN_REC_USER_INFO, CVN_API_501, 0, 16, 334, 234},
    {CVN_REC_APP_ACCESS, CVN_API_40, 0, 4, 144, 44},
    {CVN_REC_DB_ACCESS, CVN_API_50, 0, 6, 184, 84},
    {CVN_REC_LOCK_INFO, CVN_API_501, 0, 4, 141, 41},
    {CVN_REC_GLOBAL_STATE, CVN_API_40, 0, 8, 125, 17},
    {CVN_REC_GLOBAL_STATE, 0x4FFFF, 0, 8, 125, 17},
    {CVN_REC_GLOBAL_STATE, CVN_API_50, 0, 12, 125, 25},
    {CVN_REC_PROCESS_STATE, CVN_API_50, 0, 5, 114, 14},
    {CVN_REC_OS_RESOURCES, CVN_API_50, 0, 25, 993, 893},
    {CVN_REC_OS_RESOURCES, CVN_API_50, 1, 34, 993, 893},
    {CVN_REC_OS_RESOURCES, CVN_API_50, 3, 52, 1761, 1661},
    {CVN_REC_SYS_CFG, CVN_API_50, 0, 27, 911, 811},
    {CVN_REC_SYS_CFG, CVN_API_50, 2, 43, 1149, 1049},
    {CVN_REC_APP_CFG, CVN_API_50, 0, 12, 404, 304},
    {CVN_REC_APP_CFG, CVN_API_50, 2, 28, 642, 542},
    {CVN_REC_REQ_ACTIVITY, CVN_API_50, 0, 19, 353, 253},
    {CVN_REC_REQ_ACTIVITY, CVN_API_50, 1, 40, 363, 253},
    {CVN_REC_REQ_ACTIVITY, CVN_API_50, 3, 82, 669, 539},
    {CVN_REC_CONFIG_VALUES, CVN_API_50, 0, 1, 391, 291},
    {CVN_REC_CONFIG_VALUES, CVN_API_50, 2, 5, 678, 578},
    {CVN_REC_DSN_INFO, CVN_API_50, 0, 5, 299, 199},
    {CVN_REC_SQL_TABLE, CVN_API_50, 0, 4, 489, 389},
    {CVN_REC_SQL_COLUMN, CVN_API_50, 0, 11, 757, 657},
    {CVN_REC_OBJECT_INFO, CVN_API_501, 0, 16, 189, 89},
    {CVN_REC_APP_INFO, CVN_API_50, 0, 6, 150, 59},
    {CVN_REC_APP_INFO, CVN_API_50, 1, 7, 159, 59},
    {CVN_REC_APP_INFO, CVN_API_50, 2, 8, 168, 68},
    {CVN_REC_APP_STATE, CVN_API_40, 0, 9, 196, 96},
    {CVN_REC_APP_STATE, CVN_API_50, 0, 10, 196, 96},
    {CVN_REC_DB_INFO, CVN_API_50, 0, 74, 778, 678},
    {CVN_REC_DB_STATS, CVN_API_50, 0, 22, 349, 349},
    {CVN_REC_DB_STATS, CVN_API_50, 2, 30, 531, 531},
    {CVN_REC_DB_STATE, CVN_API_40, 0, 16, 299, 199},
    {CVN_REC_DB_STATE, CVN_API_50, 0, 25, 598, 498},
    {CVN_REC_DB_STATE, CVN_API_50, 1, 29, 598, 498},
    {CVN_REC_DB_STATE, CVN_API_501, 5, 45, 1678, 1578},
    {CVN_REC_APP_DB, CVN_API_50, 0, 2, 118, 18},
    {CVN_REC_APP_INFO_EX, CVN_API_50, 0, 5, 148, 48},
    {CVN_REC_FILE_INFO, CVN_API_50, 0, 8, 259, 159},
    {CVN_REC_SM_STATS_ENTRY, CVN_API_50, 0, 3, 398, 298},
    {CVN_REC_SM_STATS_SUMMARY, CVN_API_50, 0, 8, 118, 18},
    {CVN_REC_DB_STATUS, CVN_API_50, 0, 4, 122, 22},
    {CVN_REC_CURRENCY_RATE_INFO, CVN_API_50, 0, 5, 505, 405},
    {CVN_REC_SERVER_MEMBER_INFO, CVN_API_50, 0, 16, 766, 666},
    {CVN_REC_DIM_INFO, CVN_API_50, 0, 7, 277, 177},
    {CVN_REC_MEMBER_QUERY, CVN_API_50, 0, 8, 448, 348},
    {CVN_REC_OUTLINE_INFO, CVN_API_50, 0, 4, 416, 37},
    {CVN_REC_OUTLINE_INFO, CVN_API_50, 2, 6, 416, 99},
    {CVN_REC_MEMBER_INFO, CVN_API_40, 0, 14, 284, 184},
    {CVN_REC_MEMBER_INFO, 0x4FFFF, 0, 14, 284, 184},
    {CVN_REC_MEMBER_INFO, CVN_API_50, 0, 16, 544, 444},
    {CVN_REC_PARTITION_INFO, CVN_API_50, 0, 11, 169, 69},
};

TEST(RecordCatalogue, EveryKindTravelsWithItsItemCountAndSizes) {
    for (const TravelCase& c : kTravel) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " api " << std::hex << c.api << std::dec
                                        << " entries " << c.entries);
        const KindLayout* layout = find_kind(c.kind);
        ASSERT_NE(layout, nullptr);
        // The zero fill matters beyond the fields: gaps and the room for an absent entry are part
        // of the final comparison and must match the zeros in the decoded record. The buffer is
        // larger than any received size in the table.
        std::vector<std::uint8_t> rec(8192, 0);
        RecordFiller(rec, c.api, c.entries).fill(layout->steps, 0);

        std::vector<std::uint8_t> bytes;
        ASSERT_EQ(encode_record(*layout, rec.data(), c.api, bytes).code(), 0);
        // The encoded bytes are taken apart without the decoder, so an encoder and a decoder that
        // share a mistake cannot hide it from the header and item checks.
        const auto wire = split_record(bytes);
        EXPECT_EQ(wire.marker, 0x00FF);
        EXPECT_EQ(wire.kind, c.kind);
        EXPECT_EQ(wire.size_field, c.size_field);
        EXPECT_EQ(wire.items.size(), c.items);

        DecodedRecord back;
        ASSERT_EQ(decode_record(bytes, c.kind, c.api, back).code(), 0);
        EXPECT_FALSE(back.swapped);
        EXPECT_EQ(back.size_field, c.size_field);
        // The size must match before the contents are worth comparing, so a mismatch ends the test
        // here.
        ASSERT_EQ(back.bytes.size(), c.received);
        // The source is cut to the received size, not the declared one, so the comparison also
        // covers bytes that the decoder added without an item.
        EXPECT_EQ(cvn::test::to_hex(back.bytes),
                  cvn::test::to_hex(std::vector<std::uint8_t>(rec.begin(), rec.begin() + c.received)));
    }
}

}  // namespace
