// The record walkers against hand-built record items: records of each
// catalogue family decoded from fixtures (and encoded back to them), a
// sender of the other byte order, and peers that lie about sizes, counts,
// lengths and types.
#include <gtest/gtest.h>

#include <cstring>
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

template <class T>
std::vector<std::uint8_t> bytes_of(const T& rec, std::size_t size = sizeof(T)) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&rec);
    return std::vector<std::uint8_t>(p, p + size);
}

DecodedRecord decode_ok(std::string_view fixture, std::uint16_t kind, std::uint32_t api = CVN_API_50) {
    DecodedRecord d;
    EXPECT_EQ(decode_record(hex(fixture), kind, api, d).code(), 0);
    return d;
}

std::vector<std::uint8_t> encode_ok(std::uint16_t kind, const void* rec, std::uint32_t api = CVN_API_50) {
    std::vector<std::uint8_t> out;
    EXPECT_EQ(encode_record(*find_kind(kind), rec, api, out).code(), 0);
    return out;
}

// ---- fixtures ----

// Application access record (kind 60), little-endian.
constexpr std::string_view kAppAccess =
    "ff 00 3c 00 90 00"                 // off 0  marker, kind 60, size 44 + 100
    "0a 00 04 00 61 6e 6e 00"           // off 6  user "ann"
    "0a 00 07 00 53 61 6d 70 6c 65 00"  // off 14 application "Sample"
    "04 00 02 00 02 01"                 // off 25 access word 0x0102
    "04 00 02 00 04 03";                // off 31 access word 0x0304

// Database access record (kind 61) with an empty filter name.
constexpr std::string_view kDbAccess =
    "ff 00 3d 00 b8 00"        // off 0  marker, kind 61, size 84 + 100
    "0a 00 03 00 62 6f 00"     // off 6  user "bo"
    "0a 00 04 00 41 70 70 00"  // off 13 application "App"
    "0a 00 03 00 44 62 00"     // off 21 database "Db"
    "04 00 02 00 01 00"        // off 28 access word 1
    "04 00 02 00 02 00"        // off 34 access word 2
    "0a 00 01 00 00";          // off 40 filter "": the NUL alone

// Lock info record (kind 62) from a big-endian sender.
constexpr std::string_view kLockInfoSwapped =
    "00 ff 00 3e 00 8d"         // off 0  marker read as 0xff00, kind 62, size 41 + 100
    "00 0a 00 02 78 00"         // off 6  user "x"
    "00 04 00 02 12 34"         // off 12 word 0x1234
    "00 06 00 04 01 02 03 04"   // off 18 dword 0x01020304
    "00 06 00 04 a0 b0 c0 d0";  // off 26 dword 0xa0b0c0d0

// User info record (kind 51) for an API 4.0 caller: twelve fields.
constexpr std::string_view kUserInfo40 =
    "ff 00 33 00 ae 00"              // off 0  marker, kind 51, size 74 + 100
    "0a 00 06 00 61 64 6d 69 6e 00"  // off 6  name "admin"
    "0a 00 01 00 00"                 // off 16 name9_31 ""
    "0a 00 04 00 41 70 70 00"        // off 21 name9_40 "App"
    "09 00 01 00 01"                 // off 29 flag49
    "04 00 02 00 32 00"              // off 34 word50 50
    "04 00 02 00 34 00"              // off 40 word52 52
    "04 00 02 00 36 00"              // off 46 word54 54
    "04 00 02 00 38 00"              // off 52 word56 56
    "06 00 04 00 3a 00 00 00"        // off 58 dword58 58
    "06 00 04 00 3e 00 00 00"        // off 66 dword62 62
    "04 00 02 00 42 00"              // off 74 word66 66
    "06 00 04 00 44 00 00 00";       // off 80 dword68 68

// Server global state (kind 53) for an API 4.0 caller: eight fields.
constexpr std::string_view kGlobalState40 =
    "ff 00 35 00 7d 00"         // off 0  marker, kind 53, size 25 + 100 either way
    "09 00 01 00 01"            // off 6  flag0
    "09 00 01 00 00"            // off 11 flag1
    "04 00 02 00 03 02"         // off 16 word2 0x0203
    "04 00 02 00 04 00"         // off 22 word4
    "09 00 01 00 01"            // off 28 flag6
    "04 00 02 00 07 00"         // off 33 word7
    "06 00 04 00 09 00 00 00"   // off 39 dword9
    "06 00 04 00 0d 00 00 00";  // off 47 dword13

// Process state (kind 59) from a big-endian sender; the last field is type 7.
constexpr std::string_view kProcessStateSwapped =
    "00 ff 00 3b 00 72"         // off 0  swapped marker, kind 59, size 14 + 100
    "00 04 00 02 00 01"         // off 6  word0 1
    "00 04 00 02 00 00"         // off 12 running 0: the process has ended
    "00 04 00 02 00 03"         // off 18 word4 3
    "00 06 00 04 00 00 01 00"   // off 24 dword6 0x100
    "00 07 00 04 3f 80 00 00";  // off 32 value10 0x3f800000

// Config values (kind 77) with one entry.
constexpr std::string_view kConfigValues =
    "ff 00 4d 00 87 01"                    // off 0  marker, kind 77, size 291 + 100
    "06 00 04 00 01 00 00 00"              // off 6  count 1
    "0a 00 08 00 50 4f 52 54 49 4e 43 00"  // off 14 key "PORTINC"
    "0a 00 02 00 35 00";                   // off 26 value "5"

// Request activity (kind 73) with one entry from a big-endian sender:
// doubles and local times swapped too.
constexpr std::string_view kReqActivitySwapped =
    "00 ff 00 49 01 6b"                    // off 0   swapped marker, kind 73, size 253 + 10 + 100
    "00 0a 00 04 53 52 56 00"              // off 6   server "SRV"
    "00 0a 00 04 41 70 70 00"              // off 14  application "App"
    "00 06 00 04 39 d8 5a 80"              // off 22  snapshot: calendar time 0x39d85a80
    "00 04 00 02 00 0a"                    //         seconds 10
    "00 04 00 02 00 06"                    //         minutes 6
    "00 04 00 02 00 13"                    //         hours 19
    "00 04 00 02 00 05"                    //         day 5
    "00 04 00 02 00 09"                    //         month 9
    "00 04 00 02 00 64"                    //         year 100
    "00 04 00 02 00 04"                    // off 64  weekday 4
    "00 06 00 04 00 00 00 08"              // off 70  threads 8
    "00 06 00 04 00 00 00 05"              // off 78  available 5
    "00 06 00 04 00 00 03 e8"              // off 86  requests 1000
    "00 06 00 04 00 00 00 0c"              // off 94  last minute 12
    "00 08 00 08 3f f8 00 00 00 00 00 00"  // off 102 minimum 1.5
    "00 08 00 08 40 24 00 00 00 00 00 00"  // off 114 maximum 10.0
    "00 08 00 08 40 10 00 00 00 00 00 00"  // off 126 average 4.0
    "00 08 00 08 40 12 00 00 00 00 00 00"  // off 138 weighted 4.5
    "00 06 00 04 00 00 00 01"              // off 150 entry count 1
    "00 0a 00 06 42 61 73 69 63 00"        // off 158 entry: database "Basic"
    "00 0a 00 04 61 6e 6e 00"              // off 168 user "ann"
    "00 0a 00 05 43 61 6c 63 00"           // off 176 request "Calc"
    "00 04 00 02 27 11"                    // off 185 request code 10001
    "00 05 00 04 00 00 00 2a"              // off 191 thread 42
    "00 06 00 04 39 d8 5a 00"              // off 199 start time
    "00 04 00 02 00 01 00 04 00 02 00 01 00 04 00 02 00 01 00 04 00 02 00 01"
    "00 04 00 02 00 01 00 04 00 02 00 01 00 04 00 02 00 01"
    "00 06 00 04 ff ff ff ff"  // off 249 end time: still pending
    "00 04 00 02 00 00 00 04 00 02 00 00 00 04 00 02 00 00 00 04 00 02 00 00"
    "00 04 00 02 00 00 00 04 00 02 00 00 00 04 00 02 00 00";

// SQL table record (kind 67) with empty qualifier and owner.
constexpr std::string_view kSqlTable =
    "ff 00 43 00 e9 01"              // off 0  marker, kind 67, size 389 + 100
    "0a 00 01 00 00"                 // off 6  qualifier ""
    "0a 00 01 00 00"                 // off 11 owner ""
    "0a 00 06 00 53 41 4c 45 53 00"  // off 16 table "SALES"
    "04 00 02 00 01 00";             // off 26 type code 1

TEST(RecordFixtures, SecurityRecordsDecodeAndEncodeBack) {
    {
        const auto d = decode_ok(kAppAccess, CVN_REC_APP_ACCESS);
        ASSERT_EQ(d.bytes.size(), 44u);
        const auto r = as<CvnAppAccess>(d);
        EXPECT_STREQ(r.user, "ann");
        EXPECT_STREQ(r.application, "Sample");
        EXPECT_EQ(val(r.access40), 0x0102);
        EXPECT_EQ(val(r.access42), 0x0304);
        EXPECT_EQ(to_hex(encode_ok(CVN_REC_APP_ACCESS, &r)), to_hex(hex(kAppAccess)));
    }
    {
        const auto d = decode_ok(kDbAccess, CVN_REC_DB_ACCESS);
        ASSERT_EQ(d.bytes.size(), 84u);
        const auto r = as<CvnDbAccess>(d);
        EXPECT_STREQ(r.database, "Db");
        EXPECT_EQ(val(r.access51), 2);
        EXPECT_STREQ(r.filter, "");
        EXPECT_EQ(to_hex(encode_ok(CVN_REC_DB_ACCESS, &r)), to_hex(hex(kDbAccess)));
    }
    {
        const auto d = decode_ok(kUserInfo40, CVN_REC_USER_INFO, CVN_API_40);
        ASSERT_EQ(d.bytes.size(), 72u);  // ends after the word at offset 68
        CvnUserInfo r{};
        std::memcpy(&r, d.bytes.data(), 72);
        EXPECT_STREQ(r.name, "admin");
        EXPECT_STREQ(r.name9_40, "App");
        EXPECT_EQ(val(r.flag49), 1);
        EXPECT_EQ(val(r.word66), 66);
        EXPECT_EQ(val(r.dword68), 68u);
        // The sender reads only the 72 bytes an API 4.0 caller has.
        const auto exact = bytes_of(r, 72);
        EXPECT_EQ(to_hex(encode_ok(CVN_REC_USER_INFO, exact.data(), CVN_API_40)), to_hex(hex(kUserInfo40)));
    }
}

TEST(RecordFixtures, ServerRecordsDecodeAndEncodeBack) {
    {
        const auto d = decode_ok(kGlobalState40, CVN_REC_GLOBAL_STATE, CVN_API_40);
        ASSERT_EQ(d.bytes.size(), 17u);
        CvnGlobalState r{};
        std::memcpy(&r, d.bytes.data(), 17);
        EXPECT_EQ(val(r.word2), 0x0203);
        EXPECT_EQ(val(r.dword13), 13u);
        const auto exact = bytes_of(r, 17);  // a 17-byte caller record
        EXPECT_EQ(to_hex(encode_ok(CVN_REC_GLOBAL_STATE, exact.data(), CVN_API_40)),
                  to_hex(hex(kGlobalState40)));
    }
    {
        const auto d = decode_ok(kConfigValues, CVN_REC_CONFIG_VALUES);
        ASSERT_EQ(d.bytes.size(), 291u);
        const auto r = as<CvnUtilConfigValues>(d);
        EXPECT_EQ(val(r.count), 1u);
        EXPECT_STREQ(r.entries[0].key, "PORTINC");
        EXPECT_STREQ(r.entries[0].value, "5");
        EXPECT_EQ(to_hex(encode_ok(CVN_REC_CONFIG_VALUES, &r)), to_hex(hex(kConfigValues)));
    }
}

TEST(RecordFixtures, SqlRecordsDecodeAndEncodeBack) {
    const auto d = decode_ok(kSqlTable, CVN_REC_SQL_TABLE);
    ASSERT_EQ(d.bytes.size(), 389u);
    const auto r = as<CvnSqlTable>(d);
    EXPECT_STREQ(r.qualifier, "");
    EXPECT_STREQ(r.owner, "");
    EXPECT_STREQ(r.name, "SALES");
    EXPECT_EQ(val(r.type), 1);
    EXPECT_EQ(to_hex(encode_ok(CVN_REC_SQL_TABLE, &r)), to_hex(hex(kSqlTable)));
}

TEST(RecordFixtures, ByteSwappedSendersAreSwappedByWidth) {
    {
        const auto d = decode_ok(kLockInfoSwapped, CVN_REC_LOCK_INFO);
        EXPECT_TRUE(d.swapped);
        EXPECT_EQ(d.kind, CVN_REC_LOCK_INFO);
        EXPECT_EQ(d.size_field, 141);
        const auto r = as<CvnLockInfo>(d);
        EXPECT_STREQ(r.user, "x");
        EXPECT_EQ(val(r.word31), 0x1234);
        EXPECT_EQ(val(r.dword33), 0x01020304u);
        EXPECT_EQ(val(r.dword37), 0xa0b0c0d0u);
    }
    {
        const auto r = as<CvnProcessState>(decode_ok(kProcessStateSwapped, CVN_REC_PROCESS_STATE));
        EXPECT_EQ(val(r.word0), 1);
        EXPECT_EQ(val(r.running), 0);
        EXPECT_EQ(val(r.dword6), 0x100u);
        EXPECT_EQ(val(r.value10), 0x3f800000u);
    }
    {
        const auto d = decode_ok(kReqActivitySwapped, CVN_REC_REQ_ACTIVITY);
        ASSERT_EQ(d.bytes.size(), 253u);  // header and one entry
        const auto r = as<CvnReqActivity>(d);
        EXPECT_STREQ(r.server, "SRV");
        EXPECT_EQ(val(r.snapshot.time), 0x39d85a80u);
        EXPECT_EQ(val(r.snapshot.hour), 19);
        EXPECT_EQ(val(r.snapshot.year), 100);
        EXPECT_EQ(val(r.requests_total), 1000u);
        EXPECT_EQ(val(r.min_per_minute), 1.5);
        EXPECT_EQ(val(r.max_per_minute), 10.0);
        EXPECT_EQ(val(r.weighted_average), 4.5);
        EXPECT_EQ(val(r.entry_count), 1u);
        EXPECT_STREQ(r.entries[0].database, "Basic");
        EXPECT_STREQ(r.entries[0].request, "Calc");
        EXPECT_EQ(val(r.entries[0].request_code), 10001);
        EXPECT_EQ(val(r.entries[0].thread_id), 42);
        EXPECT_EQ(val(r.entries[0].start.sec), 1);
        EXPECT_EQ(val(r.entries[0].end.time), 0xffffffffu);
    }
}

TEST(RecordFixtures, EmptyArraysStillGiveRoomForOneEntry) {
    // An OS resources record with no drives, built field by field.
    std::string fixture = "ff 00 45 00 e1 03";                   // kind 69, size 893 + 100
    fixture += "0a 00 01 00 00 0a 00 01 00 00";                  // names ""
    fixture += "06 00 04 00 00 00 00 00";                        // calendar time
    for (int i = 0; i < 7; ++i) fixture += "04 00 02 00 00 00";  // time parts
    for (int i = 0; i < 3; ++i) fixture += "06 00 04 00 00 00 00 00";
    fixture += "0a 00 01 00 00";
    for (int i = 0; i < 4; ++i) fixture += "06 00 04 00 00 00 00 00";
    fixture += "0a 00 01 00 00";
    for (int i = 0; i < 6; ++i) fixture += "06 00 04 00 00 00 00 00";  // ... drive count 0 ...
    const auto d = decode_ok(fixture, CVN_REC_OS_RESOURCES);
    EXPECT_EQ(d.bytes.size(), 893u);
    EXPECT_EQ(to_hex(d.bytes), to_hex(std::vector<std::uint8_t>(893, 0)));
}

// ---- refusals ----

std::string repeat(std::string_view text, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += text;
    return out;
}

struct Refusal {
    const char* name;
    std::string fixture;
    std::uint16_t expected_kind;
    std::int32_t want;
};

TEST(RecordRefusals, LyingPeersAreRefusedWithoutOverrun) {
    const std::string kCountHeader = "ff 00 4d 00 87 01";  // kind 77
    const Refusal kCases[] = {
        {"count far beyond the items",
         kCountHeader + "06 00 04 00 ff ff ff ff 0a 00 02 00 41 00 0a 00 02 00 42 00", CVN_REC_CONFIG_VALUES,
         CVNNET_RECORD_FIELD_TYPE},
        {"count of two with one entry",
         kCountHeader + "06 00 04 00 02 00 00 00 0a 00 02 00 41 00 0a 00 02 00 42 00", CVN_REC_CONFIG_VALUES,
         CVNNET_RECORD_FIELD_TYPE},
        {"string longer than its field", "ff 00 3e 00 8d 00 0a 00 20 00" + repeat("41 ", 31) + "00",
         CVN_REC_LOCK_INFO, CVNNET_RECORD_FIELD_TYPE},
        {"string filling its field without a NUL",
         "ff 00 3c 00 90 00 0a 00 1f 00 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 "
         "41 41 41 "
         "41 41 41 41 41",
         CVN_REC_APP_ACCESS, CVNNET_RECORD_FIELD_TYPE},
        {"wider number than its field",
         "ff 00 3e 00 8d 00 0a 00 02 00 78 00 04 00 04 00 01 02 03 04 06 00 04 00 00 00 00 00 06 00 04 00 00 "
         "00 00 00",
         CVN_REC_LOCK_INFO, CVNNET_RECORD_FIELD_TYPE},
        {"number item of the wrong type",
         "ff 00 3e 00 8d 00 0a 00 02 00 78 00 06 00 02 00 01 02 06 00 04 00 00 00 00 00 06 00 04 00 00 00 00 "
         "00",
         CVN_REC_LOCK_INFO, CVNNET_RECORD_FIELD_TYPE},
        {"string length past the end", "ff 00 3e 00 8d 00 0a 00 10 00 78 00", CVN_REC_LOCK_INFO,
         CVNNET_RECORD_FIELD_TYPE},
        {"header cut short", "ff 00 3e 00", CVN_REC_LOCK_INFO, CVNNET_RECORD_FIELD_TYPE},
        {"another kind", std::string(kAppAccess), CVN_REC_DB_ACCESS, CVNNET_UNEXPECTED_ITEM},
        {"expected kind outside the catalogue", std::string(kAppAccess), 87, CVNNET_BAD_RECORD_KIND},
    };
    for (const Refusal& c : kCases) {
        SCOPED_TRACE(c.name);
        DecodedRecord d;
        EXPECT_EQ(decode_record(hex(c.fixture), c.expected_kind, CVN_API_50, d).code(), c.want);
        EXPECT_TRUE(d.bytes.empty());
    }
}

TEST(RecordRefusals, EveryTruncationIsRefused) {
    for (const std::string_view fixture : {kAppAccess, kReqActivitySwapped, kConfigValues}) {
        const auto full = hex(fixture);
        const std::uint16_t kind = static_cast<std::uint16_t>(full[0] == 0xff ? full[2] : full[3]);
        for (std::size_t n = 0; n < full.size(); ++n) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " cut to " << n);
            // A copy of exactly n bytes, so that any read past it is an overrun.
            const std::vector<std::uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
            DecodedRecord d;
            EXPECT_EQ(decode_record(cut, kind, CVN_API_50, d).code(), CVNNET_RECORD_FIELD_TYPE);
        }
    }
}

TEST(RecordRefusals, ALyingSizeFieldNeitherShrinksNorGrowsTheRecord) {
    for (const char* size : {"00 00", "01 00", "ff ff"}) {
        SCOPED_TRACE(size);
        std::string fixture(kConfigValues);
        fixture.replace(12, 5, size);  // the size field
        const auto d = decode_ok(fixture, CVN_REC_CONFIG_VALUES);
        EXPECT_EQ(d.bytes.size(), 291u);
        EXPECT_STREQ(as<CvnUtilConfigValues>(d).entries[0].key, "PORTINC");
    }
}

TEST(RecordRefusals, TrailingBytesAfterTheLastFieldAreIgnored) {
    // A peer that carries the API 5.0 tail to an API 4.0 caller.
    const auto d =
        decode_ok(std::string(kGlobalState40) + "04 00 02 00 11 00", CVN_REC_GLOBAL_STATE, CVN_API_40);
    EXPECT_EQ(d.bytes.size(), 17u);
}

TEST(RecordEncoding, RefusesStringsNotTerminatedWithinTheirWidth) {
    CvnLockInfo r{};
    std::memset(r.user, 'u', sizeof r.user);  // 31 bytes, no NUL
    std::vector<std::uint8_t> out;
    EXPECT_EQ(encode_record(*find_kind(CVN_REC_LOCK_INFO), &r, CVN_API_50, out).code(),
              CVNNET_RECORD_FIELD_TYPE);

    r.user[30] = '\0';  // 30 characters and the NUL: the largest that travels
    ASSERT_EQ(encode_record(*find_kind(CVN_REC_LOCK_INFO), &r, CVN_API_50, out).code(), 0);
    DecodedRecord d;
    ASSERT_EQ(decode_record(out, CVN_REC_LOCK_INFO, CVN_API_50, d).code(), 0);
    EXPECT_EQ(std::string(as<CvnLockInfo>(d).user), std::string(30, 'u'));
}

TEST(RecordEncoding, ItemsMayExceedTheDeclaredSize) {
    // Config values whose strings fill their fields: from twelve entries on
    // the items take more than the declared size + 100; the buffer grows
    // and the size field still holds the declared size + 100.
    constexpr std::size_t kEntries = 20;
    std::vector<std::uint8_t> rec(4 + 287 * kEntries, 0);
    const std::uint32_t count = kEntries;
    std::memcpy(rec.data(), &count, 4);
    for (std::size_t e = 0; e < kEntries; ++e) {
        std::memset(rec.data() + 4 + 287 * e, 'k', 30);
        std::memset(rec.data() + 4 + 287 * e + 31, 'v', 255);
    }
    std::vector<std::uint8_t> out;
    ASSERT_EQ(encode_record(*find_kind(CVN_REC_CONFIG_VALUES), rec.data(), CVN_API_50, out).code(), 0);
    const std::size_t size_field = out[4] | (out[5] << 8);
    EXPECT_EQ(size_field, 4 + 287 * kEntries + 100);
    EXPECT_EQ(out.size(), 6u + 8 + kEntries * (4 + 31 + 4 + 256));
    EXPECT_GT(out.size(), size_field);
    DecodedRecord d;
    ASSERT_EQ(decode_record(out, CVN_REC_CONFIG_VALUES, CVN_API_50, d).code(), 0);
    EXPECT_EQ(to_hex(d.bytes), to_hex(rec));
}

}  // namespace
