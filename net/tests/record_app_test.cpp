// The application and database records against hand-built record items:
// the database state record in its API 4.0 and 5.0 forms, the narrowed
// object type of the object info record, the size rules of the kinds whose
// sizes follow their counts, and counts that the items cannot back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/test/support.hpp"
#include "cvnnet_records.h"
#include "cvnnet_status.h"
#include "cvn/net/record_codec.hpp"
#include "record_test_support.hpp"
#include "cvn/net/record_layout.hpp"

using namespace cvn::net::records;
using cvn::net::records::test::as;
using cvn::net::records::test::val;
using cvn::test::hex;
using cvn::test::to_hex;

namespace {

// Database state record (kind 58), fields up to offset 198 (the API 4.0 form).
const std::string kDbStateHead =
    "0a 00 03 00 64 62 00"     // description "db"
    "09 00 01 00 01"           // flag80 1
    "09 00 01 00 00"           // flag81 0
    "04 00 02 00 02 01"        // word82 0x0102 (84, 85 do not travel)
    "06 00 04 00 44 33 22 11"  // dword86 0x11223344
    "06 00 04 00 05 00 00 00"  // dword90 5
    "09 00 01 00 01"           // flag94
    "09 00 01 00 00"           // flag95
    "09 00 01 00 01"           // flag96
    "09 00 01 00 00"           // flag97
    "0a 00 04 00 43 75 72 00"  // currency database "Cur"
    "0a 00 01 00 00"           // name81_107 ""
    "04 00 02 00 07 00"        // word188 7
    "06 00 04 00 08 00 00 00"  // dword190 8
    "06 00 04 00 09 00 00 00"  // dword194 9
    "09 00 01 00 01";          // flag198 1
// The API 5.0 part with one entry.
const std::string kDbStateTail =
    "04 00 02 00 0b 0a"                                                            // word199 0x0a0b
    "06 00 04 00 10 00 00 00"                                                      // dword201
    "06 00 04 00 20 00 00 00"                                                      // dword205
    "04 00 02 00 03 00"                                                            // word209
    "09 00 01 00 01"                                                               // flag211
    "05 00 04 00 fe ff ff ff"                                                      // int212 -2
    "06 00 04 00 30 00 00 00"                                                      // dword216
    "06 00 04 00 40 00 00 00"                                                      // dword220
    "06 00 04 00 01 00 00 00"                                                      // entry count 1
    "0a 00 02 00 74 00"                                                            // entry 0: text "t"
    "08 00 08 00 00 00 00 00 00 00 f8 3f"                                          //          number 1.5
    "04 00 02 00 06 00"                                                            //          word 6
    "06 00 04 00 99 00 00 00";                                                     //          dword 0x99
const std::string kDbState50 = "ff 00 3a 00 56 02" + kDbStateHead + kDbStateTail;  // size 498 + 100
const std::string kDbState40 = "ff 00 3a 00 2b 01" + kDbStateHead;                 // size 199 + 100

void expect_db_state_head(const CvnDbState& r) {
    EXPECT_STREQ(r.description, "db");
    EXPECT_EQ(val(r.flag80), 1);
    EXPECT_EQ(val(r.flag81), 0);
    EXPECT_EQ(val(r.word82), 0x0102);
    EXPECT_EQ(val(r.dword86), 0x11223344u);
    EXPECT_EQ(val(r.dword90), 5u);
    EXPECT_EQ(val(r.flag94) + val(r.flag96), 2);
    EXPECT_STREQ(r.currency_db, "Cur");
    EXPECT_EQ(val(r.word188), 7);
    EXPECT_EQ(val(r.dword194), 9u);
    EXPECT_EQ(val(r.flag198), 1);
}

TEST(AppRecords, DatabaseStateOfApi50DecodesAndEncodesBackToTheFixture) {
    DecodedRecord d;
    ASSERT_EQ(decode_record(hex(kDbState50), CVN_REC_DB_STATE, CVN_API_50, d).code(), 0);
    ASSERT_EQ(d.bytes.size(), 498u);
    const auto r = as<CvnDbState>(d);
    expect_db_state_head(r);
    EXPECT_EQ(val(r.word199), 0x0a0b);
    EXPECT_EQ(val(r.int212), -2);
    EXPECT_EQ(val(r.dword220), 0x40u);
    EXPECT_EQ(val(r.entry_count), 1u);
    EXPECT_STREQ(r.entries[0].text, "t");
    EXPECT_EQ(val(r.entries[0].number), 1.5);
    EXPECT_EQ(val(r.entries[0].dword), 0x99u);

    std::vector<std::uint8_t> out;
    ASSERT_EQ(encode_record(*find_kind(CVN_REC_DB_STATE), d.bytes.data(), CVN_API_50, out).code(), 0);
    EXPECT_EQ(to_hex(out), to_hex(hex(kDbState50)));
}

TEST(AppRecords, DatabaseStateOfApi40StopsAtOffset199) {
    DecodedRecord d;
    ASSERT_EQ(decode_record(hex(kDbState40), CVN_REC_DB_STATE, CVN_API_40, d).code(), 0);
    ASSERT_EQ(d.bytes.size(), 199u);
    CvnDbState r{};
    std::memcpy(&r, d.bytes.data(), d.bytes.size());
    expect_db_state_head(r);

    // A 4.0 caller's 199-byte record goes out as the 4.0 form, declared 199.
    std::vector<std::uint8_t> out;
    ASSERT_EQ(encode_record(*find_kind(CVN_REC_DB_STATE), d.bytes.data(), CVN_API_40, out).code(), 0);
    EXPECT_EQ(to_hex(out), to_hex(hex(kDbState40)));
    // An API 5.0 caller expects the 5.0 part: the 4.0 form is cut short for it.
    EXPECT_EQ(decode_record(hex(kDbState40), CVN_REC_DB_STATE, CVN_API_50, d).code(),
              CVNNET_RECORD_FIELD_TYPE);
}

// Declared and received sizes of the kinds whose sizes follow their counts.
TEST(AppRecords, SizeRulesFollowCountsAndApiVersions) {
    struct Case {
        const char* what;
        std::uint16_t kind;
        std::uint32_t api;
        std::size_t count_offset;
        std::uint8_t count_width;
        std::uint32_t count;
        std::uint64_t declared;
        std::uint64_t received;
    };
    const Case kCases[] = {
        {"state, no entry", CVN_REC_DB_STATE, CVN_API_50, 224, 4, 0, 498, 498},
        {"state, one entry", CVN_REC_DB_STATE, CVN_API_50, 224, 4, 1, 498, 498},
        {"state, five entries", CVN_REC_DB_STATE, CVN_API_501, 224, 4, 5, 1578, 1578},
        {"state, API 4.0", CVN_REC_DB_STATE, CVN_API_40, 224, 4, 5, 199, 199},
        {"state, between 4.0 and 5.0", CVN_REC_DB_STATE, 0x48000, 224, 4, 5, 498, 1578},
        {"application, no name", CVN_REC_APP_INFO, CVN_API_50, 48, 2, 0, 50, 59},
        {"application, one name", CVN_REC_APP_INFO, CVN_API_50, 48, 2, 1, 59, 59},
        {"application, three names", CVN_REC_APP_INFO, CVN_API_50, 48, 2, 3, 77, 77},
        {"statistics, three dimensions", CVN_REC_DB_STATS, CVN_API_50, 2, 4, 3, 522, 0},
        {"outline, two alias tables", CVN_REC_OUTLINE_INFO, CVN_API_50, 4, 2, 2, 316, 99},
        {"outline, none", CVN_REC_OUTLINE_INFO, CVN_API_50, 4, 2, 0, 316, 37},
        {"member, API 4.0", CVN_REC_MEMBER_INFO, CVN_API_40, 0, 4, 0, 184, 184},
        {"member, just below 5.0", CVN_REC_MEMBER_INFO, 0x4FFFF, 0, 4, 0, 184, 184},
        {"member, API 5.0", CVN_REC_MEMBER_INFO, CVN_API_50, 0, 4, 0, 444, 444},
        {"object info", CVN_REC_OBJECT_INFO, CVN_API_40, 0, 4, 0, 89, 89},
        {"database info", CVN_REC_DB_INFO, CVN_API_50, 0, 4, 0, 678, 678},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> rec(4096, 0);
        if (c.count != 0) std::memcpy(&rec[c.count_offset], &c.count, c.count_width);
        const KindLayout* layout = find_kind(c.kind);
        ASSERT_NE(layout, nullptr);
        const RecordView view{rec.data(), rec.size()};
        EXPECT_EQ(layout->declared_size(view, c.api), c.declared);
        // The statistics record keeps the size field's value instead.
        if (c.received != 0) {
            EXPECT_EQ(layout->received_size(view, c.api, 0), c.received);
        }
    }
    const RecordView none{nullptr, 0};
    EXPECT_EQ(find_kind(CVN_REC_DB_STATS)->received_size(none, CVN_API_50, 622), 622u);
}

TEST(AppRecords, AnApplicationWithoutDatabasesIsReceivedAs59Bytes) {
    const std::string_view kAppInfo =
        "ff 00 36 00 96 00"        // kind 54, size 50 + 100
        "0a 00 04 00 41 70 70 00"  // "App"
        "0a 00 01 00 00"           // ""
        "04 00 02 00 01 00"        // word40
        "04 00 02 00 02 00"        // word42
        "06 00 04 00 03 00 00 00"  // dword44
        "04 00 02 00 00 00";       // no database names
    DecodedRecord d;
    ASSERT_EQ(decode_record(hex(kAppInfo), CVN_REC_APP_INFO, CVN_API_50, d).code(), 0);
    ASSERT_EQ(d.bytes.size(), 59u);
    EXPECT_STREQ(reinterpret_cast<const char*>(d.bytes.data()), "App");
    EXPECT_EQ(to_hex(std::vector<std::uint8_t>(d.bytes.begin() + 48, d.bytes.end())),
              to_hex(std::vector<std::uint8_t>(11, 0)));
}

// Below API 5.0.1 the object type travels as the low half of its value.
TEST(AppRecords, ObjectTypeNarrowsBelowApi501) {
    CvnObjectInfo rec{};
    std::strcpy(rec.name, "o");
    rec.type = 0x00051234;
    const KindLayout& layout = *find_kind(CVN_REC_OBJECT_INFO);
    const std::string kHead = "ff 00 34 00 bd 00 0a 00 02 00 6f 00";  // kind 52, size 89 + 100, name "o"
    const struct {
        std::uint32_t api;
        std::string type_item;
        std::uint32_t received;
    } kCases[] = {
        {CVN_API_40, "04 00 02 00 34 12", 0x1234},
        {CVN_API_50, "04 00 02 00 34 12", 0x1234},
        {CVN_API_501, "06 00 04 00 34 12 05 00", 0x51234},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.api);
        std::vector<std::uint8_t> out;
        ASSERT_EQ(encode_record(layout, &rec, c.api, out).code(), 0);
        const std::string prefix = to_hex(hex(kHead + c.type_item));
        EXPECT_EQ(to_hex(out).substr(0, prefix.size()), prefix);
        DecodedRecord d;
        ASSERT_EQ(decode_record(out, CVN_REC_OBJECT_INFO, c.api, d).code(), 0);
        EXPECT_EQ(val(as<CvnObjectInfo>(d).type), c.received);
        // The other width is not this field.
        const std::uint32_t other = c.api == CVN_API_501 ? CVN_API_50 : CVN_API_501;
        EXPECT_EQ(decode_record(out, CVN_REC_OBJECT_INFO, other, d).code(), CVNNET_RECORD_FIELD_TYPE);
    }
}

// Counts of kinds 54, 57 and 58 that the items that follow cannot back.
TEST(AppRecords, CountsBeyondTheItemsAreRefused) {
    const struct {
        const char* what;
        std::uint16_t kind;
        std::string item;
    } kCases[] = {
        {"application info, 0xFFFF names, one sent", CVN_REC_APP_INFO,
         "ff 00 36 00 96 00 0a 00 01 00 00 0a 00 01 00 00 04 00 02 00 00 00 04 00 02 00 00 00"
         "06 00 04 00 00 00 00 00 04 00 02 00 ff ff 0a 00 02 00 61 00"},
        {"statistics, 0x10000000 dimensions", CVN_REC_DB_STATS,
         "ff 00 39 00 5d 01 04 00 02 00 00 00 06 00 04 00 00 00 00 10"},
        {"state, 0xFFFFFFFF entries", CVN_REC_DB_STATE,
         "ff 00 3a 00 56 02" + kDbStateHead +
             "04 00 02 00 00 00 06 00 04 00 00 00 00 00 06 00 04 00 00 00 00 00 04 00 02 00 00 00"
             "09 00 01 00 00 05 00 04 00 00 00 00 00 06 00 04 00 00 00 00 00 06 00 04 00 00 00 00 00"
             "06 00 04 00 ff ff ff ff 0a 00 01 00 00"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        DecodedRecord d;
        EXPECT_EQ(decode_record(hex(c.item), c.kind, CVN_API_50, d).code(), CVNNET_RECORD_FIELD_TYPE);
    }
}

}  // namespace
