// The Basic records: the user types a Basic program declares for the client
// API's packed C records, and one conversion table per record that copies
// its fields both ways. A table row names a Basic field (offset, width) and
// the C field it comes from or goes to; 16- and 32-bit numbers are copied as
// they are, a C byte is a Basic Integer, a C text of N+1 bytes is a Basic
// fixed-length field of N characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "cvnapi_annex.h"
#include "cvnapi_load.h"
#include "cvnapi_srvinfo.h"
#include "cvnnet_records.h"
#include "cvnutil_dbinfo.h"

namespace cvn::basic {

enum class FieldType : std::uint8_t {
    I16,      // 16-bit number both sides
    I32,      // 32-bit number both sides
    Byte,     // C byte, Basic Integer (widened going out, low byte going in)
    Text,     // C text: out at most the Basic width, NUL-padded; in trimmed,
              // cut to the C width less one (to the whole C width when the two
              // widths are equal)
    TextCut,  // as Text, but going in always leaves room for a terminator
    Whole,    // the Basic width's bytes copied as they are
};

struct FieldMap {
    std::uint16_t basic;        // offset in the Basic record
    std::uint16_t basic_width;  // bytes
    std::uint16_t c;            // offset in the C record
    std::uint16_t c_width;      // bytes
    FieldType type;
    bool out_only = false;  // filled by getters, ignored by setters
};

using RecordMap = std::span<const FieldMap>;

// C record to Basic record: the Basic record is cleared over basic_size,
// then every row is copied.
void to_basic(RecordMap map, const void* c_record, void* basic_record, std::size_t basic_size) noexcept;
// Basic record to C record: every row that is not out only is copied over
// what the C record holds (the caller clears or fills it first).
void from_basic(RecordMap map, const void* basic_record, void* c_record) noexcept;

// Trims the Basic record's text fields that go in, in place: walking back
// from each field's end, blanks become NULs up to the first character that
// is neither.
void trim_fields(RecordMap map, void* basic_record) noexcept;

// A C field's offset, checked at compile time against the offset the record
// layout gives for it.
template <std::size_t Actual, std::size_t Expected>
constexpr std::uint16_t at() {
    static_assert(Actual == Expected, "C field is not where the record layout puts it");
    return static_cast<std::uint16_t>(Expected);
}
#define CVB_C(type, field, offset) ::cvn::basic::at<offsetof(type, field), offset>()

#pragma pack(push, 1)
struct BasicUser {  // list kinds 1 and 2; the user and group getters and setters
    std::int32_t long0, long4, long8;
    std::int16_t int12, int14, int16, int18, int20, int22;
    char name[30], application[8], database[8], text70[80], text150[80];
    std::int16_t int230, int232;
};
struct BasicAppState {
    char description[80];
    std::int16_t int80, int82, int84, int86, int88, int90;
    std::int32_t long92, long96;
    std::int16_t int100;
};
struct BasicAppInfo {
    char application[8], text8[30];
    std::int16_t int38, int40, database_count;
    std::int32_t long44;
};
struct BasicAppInfoEx {  // list kind 24
    char application[8], text8[30];
    std::int16_t int38;
    std::int32_t long40;
    std::int16_t int44;
};
struct BasicDbState {
    char description[80];
    std::int16_t int80, int82, int84, int86;
    std::int32_t long88, long92, long96, long100;
    std::int16_t int104, int106, int108, int110;
    char currency_db[8], text120[80];
    std::int16_t int200, int202;
    std::int32_t long204, long208, long212, long216, long220, long224;
    std::int16_t int228, int230, int232;
};
struct BasicDbInfo {
    std::int32_t long0, long4, long8, long12, long16;
    std::int16_t int20, int22, int24, int26, int28;
    char application[8], database[8], texts[5][80];
};
struct BasicDbInfoEntry {  // list kind 25
    std::int32_t long0, long4, long8;
    std::int16_t start[7], unused26;
    std::int32_t long28;
    std::int16_t end[7], unused46;
    char user[30];
};
struct BasicDbStats {
    std::int32_t longs[39];
    std::int16_t int156;
};
struct BasicStatsEntry {  // list kind 15
    std::int32_t long0, long4;
    std::int16_t int8;
    char name[80];
};
struct BasicServerMember {
    std::int32_t long0, long4;
    std::int16_t ints[5], int18;
    char text20[80], name[80], text180[80], text260[80], text340[80], text420[80], text500[80], text580[80];
};
struct BasicGlobalState {
    std::int16_t int0, int2, int4, int6, int8, int10;
    std::int32_t long12, long16;
};
struct BasicAppAccess {  // list kind 3
    std::int16_t int0, int2;
    char user[30], application[8];
};
struct BasicDbAccess {  // list kind 4
    std::int16_t int0, int2;
    char application[8], database[8], user[30], filter[30];
};
struct BasicLock {  // list kind 5
    std::int32_t long0, long4;
    std::int16_t int8;
    char user[30];
};
struct BasicObject {  // list kind 6
    char application[8], database[8], name[8];
    std::int32_t long24, long28, long32, long36;
    std::int16_t stamp[7], unused54;
    char text56[30];
    std::int16_t int86;
};
struct BasicDimension {  // list kind 26
    char name[80];
    std::int32_t long80;
    std::int16_t int84, int86;
    std::int32_t long88, long92;
    char text96[80];
};
struct BasicProcessState {
    std::int16_t int0, running, int4;
    std::int32_t long6, long10;
};
struct BasicVariable {  // list kind 29
    char server[30], application[8], database[8], name[80], value[256];
};
struct BasicPartition {  // list kind 31
    std::int16_t int0, int2, int4, int6;
    std::int32_t long8, long12;
    std::int16_t int16, int18;
    std::int32_t long20;
    char host[30], application[8], database[8];
};
struct BasicPartitionQuery {
    std::int16_t ints[3];
};
struct BasicReplicationArea {
    std::int32_t area_count;
    std::int16_t flag;
};
struct BasicPartitionSite {
    std::int16_t int0, int2;
    char host[30], application[8], database[8];
};
struct BasicOtlChangeQuery {
    std::int16_t int0;
    char host[30], application[8], database[8];
    std::int32_t long48, long52, long56, long60;
};
struct BasicCellAddress {
    std::int32_t longs[6];
};
struct BasicAnnex {  // list kind 30
    std::int16_t kind, int2;
    std::int32_t member_count;
    BasicCellAddress address;
    std::int32_t modified;
    std::int16_t int36;
    char user[30];
    std::uint8_t unused[4];
    char note[600];
    char file[512];
    char description[80];
};
struct BasicObjectDef {
    std::int32_t context, type;
    char application[8], database[8], name[120];
};
struct BasicSqlLogin {
    char user[30], password[100];
};
#pragma pack(pop)

static_assert(sizeof(BasicUser) == 234);
static_assert(sizeof(BasicAppState) == 102);
static_assert(sizeof(BasicAppInfo) == 48);
static_assert(sizeof(BasicAppInfoEx) == 46);
static_assert(sizeof(BasicDbState) == 234);
static_assert(sizeof(BasicDbInfo) == 446);
static_assert(sizeof(BasicDbInfoEntry) == 78);
static_assert(sizeof(BasicDbStats) == 158);
static_assert(sizeof(BasicStatsEntry) == 90);
static_assert(sizeof(BasicServerMember) == 660);
static_assert(sizeof(BasicGlobalState) == 20);
static_assert(sizeof(BasicAppAccess) == 42);
static_assert(sizeof(BasicDbAccess) == 80);
static_assert(sizeof(BasicLock) == 40);
static_assert(sizeof(BasicObject) == 88);
static_assert(sizeof(BasicDimension) == 176);
static_assert(sizeof(BasicProcessState) == 14);
static_assert(sizeof(BasicVariable) == 382);
static_assert(sizeof(BasicPartition) == 70);
static_assert(sizeof(BasicPartitionQuery) == 6);
static_assert(sizeof(BasicReplicationArea) == 6);
static_assert(sizeof(BasicPartitionSite) == 50);
static_assert(sizeof(BasicOtlChangeQuery) == 64);
static_assert(sizeof(BasicAnnex) == 1264);
static_assert(sizeof(BasicCellAddress) == 24);
static_assert(sizeof(BasicObjectDef) == 144);
static_assert(sizeof(BasicSqlLogin) == 130);

// The conversion tables, by Basic record.
extern const RecordMap kUserMap;          // CvnUserInfo
extern const RecordMap kGroupListMap;     // CvnUserInfo, list kind 2: no 80-character texts
extern const RecordMap kAppStateMap;      // CvnAppState
extern const RecordMap kAppInfoMap;       // CvnAppInfo
extern const RecordMap kAppInfoExMap;     // CvnAppInfoEx
extern const RecordMap kDbStateMap;       // CvnDbState
extern const RecordMap kDbInfoMap;        // CvnUtilDbInfo
extern const RecordMap kDbInfoEntryMap;   // CvnUtilDbRequest
extern const RecordMap kDbStatsMap;       // CvnUtilDbStats
extern const RecordMap kStatsEntryMap;    // CvnUtilDimStats
extern const RecordMap kServerMemberMap;  // CvnServerMemberInfo
extern const RecordMap kGlobalStateMap;   // CvnGlobalState
extern const RecordMap kAppAccessMap;     // CvnAppAccess
extern const RecordMap kDbAccessMap;      // CvnDbAccess
extern const RecordMap kLockMap;          // CvnLockInfo
extern const RecordMap kObjectMap;        // CvnObjectInfo
extern const RecordMap kDimensionMap;     // CvnDimInfo
extern const RecordMap kProcessStateMap;  // CvnProcessState
extern const RecordMap kVariableMap;      // CvnVariableRec
extern const RecordMap kPartitionMap;     // CvnPartitionInfo
extern const RecordMap kCellAddressMap;   // CvnCellAddress
extern const RecordMap kAnnexMap;         // CvnAnxDescriptor, all but the text area
extern const RecordMap kAnnexNoteMap;     // CvnAnxDescriptor's text area, kind 0
extern const RecordMap kAnnexFileMap;     // CvnAnxDescriptor's text area, other kinds

// The annexed object descriptor as a Basic record: the common fields, then
// the note area (kind 0) or the file and description areas.
void annex_to_basic(const CvnAnxDescriptor& c, BasicAnnex& basic) noexcept;
// A C descriptor and cell address from their Basic records. Both start from
// zeros, so the fields the Basic record does not carry go out as 0; the
// texts are trimmed and NUL-padded within their fields.
void annex_from_basic(const BasicAnnex& basic, CvnAnxDescriptor& c) noexcept;
// After an object was attached: the descriptor's member count, cell block,
// time, attribute word and user written into the Basic record (its kind and
// texts stay as they are).
void annex_write_back(const CvnAnxDescriptor& c, BasicAnnex& basic) noexcept;
void cell_address_from_basic(const BasicCellAddress& basic, CvnCellAddress& c) noexcept;

}  // namespace cvn::basic
