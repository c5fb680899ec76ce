// The conversion tables of the Basic records and the one routine that walks
// them in each direction.
#include "basic_records.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "conventions.hpp"

namespace cvn::basic {

namespace {

using T = FieldType;

// Rows: Basic offset, Basic width, C offset (checked against the C struct
// where the field has a name), C width, type, out only.
constexpr FieldMap kUser[] = {
    {0, 4, CVB_C(CvnUserInfo, dword58, 58), 4, T::I32},
    {4, 4, CVB_C(CvnUserInfo, dword62, 62), 4, T::I32},
    {8, 4, CVB_C(CvnUserInfo, dword68, 68), 4, T::I32},
    {12, 2, CVB_C(CvnUserInfo, flag49, 49), 1, T::Byte},
    {14, 2, CVB_C(CvnUserInfo, word50, 50), 2, T::I16},
    {16, 2, CVB_C(CvnUserInfo, word52, 52), 2, T::I16},
    {18, 2, CVB_C(CvnUserInfo, word54, 54), 2, T::I16},
    {20, 2, CVB_C(CvnUserInfo, word56, 56), 2, T::I16},
    {22, 2, CVB_C(CvnUserInfo, word66, 66), 2, T::I16},
    {24, 30, CVB_C(CvnUserInfo, name, 0), 31, T::Text},
    {54, 8, CVB_C(CvnUserInfo, name9_31, 31), 9, T::Text},
    {62, 8, CVB_C(CvnUserInfo, name9_40, 40), 9, T::Text},
    {230, 2, CVB_C(CvnUserInfo, flag232, 232), 1, T::Byte},
    {232, 2, CVB_C(CvnUserInfo, flag233, 233), 1, T::Byte},
    // The two 80-character texts come last: list kind 2 stops before them.
    {70, 80, CVB_C(CvnUserInfo, text72, 72), 80, T::Text},
    {150, 80, CVB_C(CvnUserInfo, text152, 152), 80, T::Text},
};

// Used in both directions except for attach_limit_kb, which from_basic skips. The description is
// 80 wide on both sides, so a full one reaches the C record without a terminator.
constexpr FieldMap kAppState[] = {
    {0, 80, CVB_C(CvnAppState, description, 0), 80, T::Text},
    {80, 2, CVB_C(CvnAppState, flag80, 80), 1, T::Byte},
    {82, 2, CVB_C(CvnAppState, flag81, 81), 1, T::Byte},
    {84, 2, CVB_C(CvnAppState, word82, 82), 2, T::I16},
    {86, 2, CVB_C(CvnAppState, flag84, 84), 1, T::Byte},
    {88, 2, CVB_C(CvnAppState, flag85, 85), 1, T::Byte},
    {90, 2, CVB_C(CvnAppState, flag86, 86), 1, T::Byte},
    {92, 4, CVB_C(CvnAppState, dword88, 88), 4, T::I32},
    {96, 4, CVB_C(CvnAppState, attach_limit_kb, 92), 4, T::I32, true},
    {100, 2, CVB_C(CvnAppState, flag87, 87), 1, T::Byte},
};

// Goes out only. A C name field has one byte more than its Basic field, for the NUL; a full
// 8-character application name fills the Basic field and has no terminator there.
constexpr FieldMap kAppInfo[] = {
    {0, 8, CVB_C(CvnAppInfo, application, 0), 9, T::Text, true},
    {8, 30, CVB_C(CvnAppInfo, name31_9, 9), 31, T::Text, true},
    {38, 2, CVB_C(CvnAppInfo, word40, 40), 2, T::I16, true},
    {40, 2, CVB_C(CvnAppInfo, word42, 42), 2, T::I16, true},
    {42, 2, CVB_C(CvnAppInfo, db_count, 48), 2, T::I16, true},
    {44, 4, CVB_C(CvnAppInfo, dword44, 44), 4, T::I32, true},
};

// Near to kAppInfo but not interchangeable: there word42 is at Basic 40 and dword44 at 44, here
// dword44 is at 40 and word42 at 44, and there is no database count.
constexpr FieldMap kAppInfoEx[] = {
    {0, 8, CVB_C(CvnAppInfoEx, application, 0), 9, T::Text, true},
    {8, 30, CVB_C(CvnAppInfoEx, name31_9, 9), 31, T::Text, true},
    {38, 2, CVB_C(CvnAppInfoEx, word40, 40), 2, T::I16, true},
    {40, 4, CVB_C(CvnAppInfoEx, dword44, 44), 4, T::I32, true},
    {44, 2, CVB_C(CvnAppInfoEx, word42, 42), 2, T::I16, true},
};

// The description is a TextCut, so it is cut to 79 characters on the way in and keeps its NUL,
// unlike the one in kAppState. Several C numbers lie at odd offsets, such as 201 and 205, which is
// why the walk copies bytes and does not read through typed pointers.
constexpr FieldMap kDbState[] = {
    {0, 80, CVB_C(CvnDbState, description, 0), 80, T::TextCut},
    {80, 2, CVB_C(CvnDbState, flag80, 80), 1, T::Byte},
    {82, 2, CVB_C(CvnDbState, flag81, 81), 1, T::Byte},
    {84, 2, CVB_C(CvnDbState, word82, 82), 2, T::I16},
    {86, 2, CVB_C(CvnDbState, gap84, 84), 2, T::I16},
    {88, 4, CVB_C(CvnDbState, dword86, 86), 4, T::I32},
    {92, 4, CVB_C(CvnDbState, dword90, 90), 4, T::I32},
    {96, 4, CVB_C(CvnDbState, dword190, 190), 4, T::I32},
    {100, 4, CVB_C(CvnDbState, dword194, 194), 4, T::I32},
    {104, 2, CVB_C(CvnDbState, flag94, 94), 1, T::Byte},
    {106, 2, CVB_C(CvnDbState, flag95, 95), 1, T::Byte},
    {108, 2, CVB_C(CvnDbState, flag96, 96), 1, T::Byte},
    {110, 2, CVB_C(CvnDbState, flag97, 97), 1, T::Byte},
    {112, 8, CVB_C(CvnDbState, currency_db, 98), 9, T::Text},
    {120, 80, CVB_C(CvnDbState, name81_107, 107), 81, T::Text},
    {200, 2, CVB_C(CvnDbState, word188, 188), 2, T::I16},
    {202, 2, CVB_C(CvnDbState, flag198, 198), 1, T::Byte},
    {204, 4, CVB_C(CvnDbState, dword201, 201), 4, T::I32},
    {208, 4, CVB_C(CvnDbState, dword205, 205), 4, T::I32},
    {212, 4, CVB_C(CvnDbState, int212, 212), 4, T::I32},
    {216, 4, CVB_C(CvnDbState, dword216, 216), 4, T::I32},
    {220, 4, CVB_C(CvnDbState, dword220, 220), 4, T::I32},
    {224, 4, CVB_C(CvnDbState, entry_count, 224), 4, T::I32},
    {228, 2, CVB_C(CvnDbState, word199, 199), 2, T::I16},
    {230, 2, CVB_C(CvnDbState, word209, 209), 2, T::I16},
    {232, 2, CVB_C(CvnDbState, flag211, 211), 1, T::Byte},
};

// The Basic record has its numbers first and its texts from 30 on, while the C record mixes them;
// the rows follow the Basic order. The record ends at 366 + 80 = 446.
constexpr FieldMap kDbInfo[] = {
    {0, 4, CVB_C(CvnUtilDbInfo, elapsed_seconds, 437), 4, T::I32, true},
    {4, 4, CVB_C(CvnUtilDbInfo, data_cache_size, 441), 4, T::I32, true},
    {8, 4, CVB_C(CvnUtilDbInfo, index_cache_size, 445), 4, T::I32, true},
    {12, 4, CVB_C(CvnUtilDbInfo, index_page_size, 449), 4, T::I32, true},
    {16, 4, CVB_C(CvnUtilDbInfo, dimension_count, 26), 4, T::I32, true},
    {20, 2, CVB_C(CvnUtilDbInfo, db_type, 18), 2, T::I16, true},
    {22, 2, CVB_C(CvnUtilDbInfo, status, 20), 2, T::I16, true},
    {24, 2, CVB_C(CvnUtilDbInfo, users_connected, 22), 2, T::I16, true},
    {26, 2, CVB_C(CvnUtilDbInfo, blocks_locked, 24), 2, T::I16, true},
    {28, 2, CVB_C(CvnUtilDbInfo, data_status, 30), 2, T::I16, true},
    {30, 8, CVB_C(CvnUtilDbInfo, app_name, 0), 9, T::Text, true},
    {38, 8, CVB_C(CvnUtilDbInfo, db_name, 9), 9, T::Text, true},
    {46, 80, CVB_C(CvnUtilDbInfo, country_member, 32), 81, T::Text, true},
    {126, 80, CVB_C(CvnUtilDbInfo, time_member, 113), 81, T::Text, true},
    {206, 80, CVB_C(CvnUtilDbInfo, category_member, 194), 81, T::Text, true},
    {286, 80, CVB_C(CvnUtilDbInfo, type_member, 275), 81, T::Text, true},
    {366, 80, CVB_C(CvnUtilDbInfo, partition_member, 356), 81, T::Text, true},
};

// A local-time record's seven 16-bit fields from C offset c on, to Basic
// offset b on.
#define CVB_SEVEN_I16(b, c)                                                                             \
    {b, 2, c, 2, T::I16, true}, {b + 2, 2, c + 2, 2, T::I16, true}, {b + 4, 2, c + 4, 2, T::I16, true}, \
        {b + 6, 2, c + 6, 2, T::I16, true}, {b + 8, 2, c + 8, 2, T::I16, true},                         \
        {b + 10, 2, c + 10, 2, T::I16, true}, {                                                         \
        b + 12, 2, c + 12, 2, T::I16, true                                                              \
    }

// Each run of seven fields takes 14 bytes. The first fills Basic 12 to 25 and C 39 to 52, so end
// follows at C 53, but Basic goes on at 28. Bytes 26 and 27 have no row and stay zero from the
// clearing in to_basic, as do 46 and 47.
constexpr FieldMap kDbInfoEntry[] = {
    {0, 4, CVB_C(CvnUtilDbRequest, type, 0), 4, T::I32, true},
    {4, 4, CVB_C(CvnUtilDbRequest, flags, 71), 4, T::I32, true},
    {8, 4, CVB_C(CvnUtilDbRequest, start, 35), 4, T::I32, true},
    CVB_SEVEN_I16(12, 39),
    {28, 4, CVB_C(CvnUtilDbRequest, end, 53), 4, T::I32, true},
    CVB_SEVEN_I16(32, 57),
    {48, 30, CVB_C(CvnUtilDbRequest, user, 4), 31, T::Text, true},
};

// Thirty-nine 32-bit words from C 2 on, then the index type.
constexpr auto kDbStats = [] {
    // One row for each of the 39 words and one for the index type; the array size must change
    // along with the loop.
    std::array<FieldMap, 40> rows{};
    // Row 0 takes C 2 to Basic 0, and row 38 takes C 154 to Basic 152. These offsets are computed,
    // so no field name checks them.
    for (std::uint16_t i = 0; i < 39; ++i)
        rows[i] = {
            static_cast<std::uint16_t>(4 * i), 4, static_cast<std::uint16_t>(2 + 4 * i), 4, T::I32, true};
    // First in the C record but last in the Basic one, right after the words: 39 * 4 = 156.
    rows[39] = {156, 2, CVB_C(CvnUtilDbStats, index_type, 0), 2, T::I16, true};
    return rows;
}();
// Guards the computed rows: 2 + 39 * 4 = 158, so the words must end just where the entries begin.
// A word added to the struct stops the build here.
static_assert(offsetof(CvnUtilDbStats, dimensions) == 158, "statistics entries start at 158");

// One entry of the dimension array that follows the statistics; the name leads in C and comes last
// in Basic.
constexpr FieldMap kStatsEntry[] = {
    {0, 4, CVB_C(CvnUtilDimStats, declared_size, 83), 4, T::I32, true},
    {4, 4, CVB_C(CvnUtilDimStats, actual_size, 87), 4, T::I32, true},
    {8, 2, CVB_C(CvnUtilDimStats, kind, 81), 2, T::I16, true},
    {10, 80, CVB_C(CvnUtilDimStats, name, 0), 81, T::Text, true},
};

// The last text is 80 bytes in C as well, running from 262 right up to the next field at 342. It
// may lack a terminator, so the copy has to stop at the field width.
constexpr FieldMap kServerMember[] = {
    {0, 4, CVB_C(CvnServerMemberInfo, dword81, 81), 4, T::I32, true},
    {4, 4, CVB_C(CvnServerMemberInfo, dword166, 166), 4, T::I32, true},
    {8, 2, CVB_C(CvnServerMemberInfo, word170, 170), 2, T::I16, true},
    {10, 2, CVB_C(CvnServerMemberInfo, short172, 172), 2, T::I16, true},
    {12, 2, CVB_C(CvnServerMemberInfo, short174, 174), 2, T::I16, true},
    {14, 2, CVB_C(CvnServerMemberInfo, short176, 176), 2, T::I16, true},
    {16, 2, CVB_C(CvnServerMemberInfo, word178, 178), 2, T::I16, true},
    {18, 2, CVB_C(CvnServerMemberInfo, flag180, 180), 1, T::Byte, true},
    {20, 80, CVB_C(CvnServerMemberInfo, name81_181, 181), 81, T::Text, true},
    {100, 80, CVB_C(CvnServerMemberInfo, name, 0), 81, T::Text, true},
    {180, 80, CVB_C(CvnServerMemberInfo, name81_85, 85), 81, T::Text, true},
    {260, 80, CVB_C(CvnServerMemberInfo, name81_342, 342), 81, T::Text, true},
    {340, 80, CVB_C(CvnServerMemberInfo, name81_423, 423), 81, T::Text, true},
    {420, 80, CVB_C(CvnServerMemberInfo, name81_504, 504), 81, T::Text, true},
    {500, 80, CVB_C(CvnServerMemberInfo, name81_585, 585), 81, T::Text, true},
    {580, 80, CVB_C(CvnServerMemberInfo, text80_262, 262), 80, T::Text, true},
};

// Read and written. Single bytes in C become 2-byte Integers in Basic, so the offsets drift apart
// from the second row on.
constexpr FieldMap kGlobalState[] = {
    {0, 2, CVB_C(CvnGlobalState, flag0, 0), 1, T::Byte},
    {2, 2, CVB_C(CvnGlobalState, flag1, 1), 1, T::Byte},
    {4, 2, CVB_C(CvnGlobalState, word2, 2), 2, T::I16},
    {6, 2, CVB_C(CvnGlobalState, word4, 4), 2, T::I16},
    {8, 2, CVB_C(CvnGlobalState, flag6, 6), 1, T::Byte},
    {10, 2, CVB_C(CvnGlobalState, word7, 7), 2, T::I16},
    {12, 4, CVB_C(CvnGlobalState, dword9, 9), 4, T::I32},
    {16, 4, CVB_C(CvnGlobalState, dword13, 13), 4, T::I32},
};

// Read and written. The Basic names are one byte narrower than the C ones, so a full 30-character
// user still gets its NUL on the way in.
constexpr FieldMap kAppAccess[] = {
    {0, 2, CVB_C(CvnAppAccess, access40, 40), 2, T::I16},
    {2, 2, CVB_C(CvnAppAccess, access42, 42), 2, T::I16},
    {4, 30, CVB_C(CvnAppAccess, user, 0), 31, T::Text},
    {34, 8, CVB_C(CvnAppAccess, application, 31), 9, T::Text},
};

// The user comes first in the C record but follows application and database in the Basic one, so
// the two layouts cannot be copied as a block.
constexpr FieldMap kDbAccess[] = {
    {0, 2, CVB_C(CvnDbAccess, access49, 49), 2, T::I16},
    {2, 2, CVB_C(CvnDbAccess, access51, 51), 2, T::I16},
    {4, 8, CVB_C(CvnDbAccess, application, 31), 9, T::Text},
    {12, 8, CVB_C(CvnDbAccess, database, 40), 9, T::Text},
    {20, 30, CVB_C(CvnDbAccess, user, 0), 31, T::Text},
    {50, 30, CVB_C(CvnDbAccess, filter, 53), 31, T::Text},
};

// The two 32-bit values change places: C 37 goes to Basic 0 and C 33 to Basic 4.
constexpr FieldMap kLock[] = {
    {0, 4, CVB_C(CvnLockInfo, dword37, 37), 4, T::I32, true},
    {4, 4, CVB_C(CvnLockInfo, dword33, 33), 4, T::I32, true},
    {8, 2, CVB_C(CvnLockInfo, word31, 31), 2, T::I16, true},
    {10, 30, CVB_C(CvnLockInfo, user, 0), 31, T::Text, true},
};

// Used in both directions, except for the seven 16-bit fields: their macro marks them as out only,
// so from_basic leaves C 75 to 88 as the caller set them.
constexpr FieldMap kObject[] = {
    {0, 8, CVB_C(CvnObjectInfo, application, 13), 9, T::Text},
    {8, 8, CVB_C(CvnObjectInfo, database, 22), 9, T::Text},
    {16, 8, CVB_C(CvnObjectInfo, name, 0), 9, T::Text},
    {24, 4, CVB_C(CvnObjectInfo, type, 9), 4, T::I32},
    {28, 4, CVB_C(CvnObjectInfo, size, 31), 4, T::I32},
    {32, 4, CVB_C(CvnObjectInfo, dword67, 67), 4, T::I32},
    {36, 4, CVB_C(CvnObjectInfo, stamp, 71), 4, T::I32},
    CVB_SEVEN_I16(40, 75),
    {56, 30, CVB_C(CvnObjectInfo, name31_36, 36), 31, T::Text},
    {86, 2, CVB_C(CvnObjectInfo, flag35, 35), 1, T::Byte},
};

constexpr FieldMap kDimension[] = {
    {0, 80, CVB_C(CvnDimInfo, name, 0), 81, T::Text, true},
    {80, 4, CVB_C(CvnDimInfo, dword81, 81), 4, T::I32, true},
    {84, 2, CVB_C(CvnDimInfo, word85, 85), 2, T::I16, true},
    {86, 2, CVB_C(CvnDimInfo, word87, 87), 2, T::I16, true},
    {88, 4, CVB_C(CvnDimInfo, dword89, 89), 4, T::I32, true},
    {92, 4, CVB_C(CvnDimInfo, dword93, 93), 4, T::I32, true},
    // The C record ends with this text: 80 bytes, no room for a terminator.
    {96, 80, CVB_C(CvnDimInfo, text80_97, 97), 80, T::Text, true},
};

// Both sides have the same offsets, with 32-bit values at 6 and 10. The Basic record therefore has
// no padding after its third Integer.
constexpr FieldMap kProcessState[] = {
    {0, 2, CVB_C(CvnProcessState, word0, 0), 2, T::I16, true},
    {2, 2, CVB_C(CvnProcessState, running, 2), 2, T::I16, true},
    {4, 2, CVB_C(CvnProcessState, word4, 4), 2, T::I16, true},
    {6, 4, CVB_C(CvnProcessState, dword6, 6), 4, T::I32, true},
    {10, 4, CVB_C(CvnProcessState, value10, 10), 4, T::I32, true},
};

// The value is 256 wide on both sides, so a full value has no terminator in the C record. The four
// names before it have room for one.
constexpr FieldMap kVariable[] = {
    {0, 30, CVB_C(CvnVariableRec, server, 0), 31, T::Text},
    {30, 8, CVB_C(CvnVariableRec, application, 31), 9, T::Text},
    {38, 8, CVB_C(CvnVariableRec, database, 40), 9, T::Text},
    {46, 80, CVB_C(CvnVariableRec, name, 49), 81, T::Text},
    {126, 256, CVB_C(CvnVariableRec, value, 130), 256, T::Text},
};

// Basic bytes 6 and 7 lie between word4 and dword55 without a row, and read as zero after
// to_basic.
constexpr FieldMap kPartition[] = {
    {0, 2, CVB_C(CvnPartitionInfo, word0, 0), 2, T::I16, true},
    {2, 2, CVB_C(CvnPartitionInfo, word2, 2), 2, T::I16, true},
    {4, 2, CVB_C(CvnPartitionInfo, word4, 4), 2, T::I16, true},
    {8, 4, CVB_C(CvnPartitionInfo, dword55, 55), 4, T::I32, true},
    {12, 4, CVB_C(CvnPartitionInfo, dword59, 59), 4, T::I32, true},
    {16, 2, CVB_C(CvnPartitionInfo, flag63, 63), 1, T::Byte, true},
    {18, 2, CVB_C(CvnPartitionInfo, flag64, 64), 1, T::Byte, true},
    {20, 4, CVB_C(CvnPartitionInfo, dword65, 65), 4, T::I32, true},
    {24, 30, CVB_C(CvnPartitionInfo, name31_6, 6), 31, T::Text, true},
    {54, 8, CVB_C(CvnPartitionInfo, application, 37), 9, T::Text, true},
    {62, 8, CVB_C(CvnPartitionInfo, database, 46), 9, T::Text, true},
};

// C offsets 4 and 12 are bare numbers, so the compiler does not check them against the struct. C
// bytes 20 to 23 have no row; they are zero because cell_address_from_basic clears the record
// first.
constexpr FieldMap kCellAddress[] = {
    {0, 4, CVB_C(CvnCellAddress, object_part, 16), 4, T::I32},
    {4, 4, CVB_C(CvnCellAddress, coord0, 0), 4, T::I32},
    {8, 4, 4, 4, T::I32},
    {12, 4, CVB_C(CvnCellAddress, coord1, 8), 4, T::I32},
    {16, 4, 12, 4, T::I32},
    {20, 4, CVB_C(CvnCellAddress, number, 24), 4, T::I32},
};

// The descriptor's cell address starts at 8.
constexpr std::uint16_t kCell = CVB_C(CvnAnxDescriptor, address, 8);
// Taken from the struct because a pointer lies before the text and its size shifts the offset: 85
// with 4-byte pointers, 89 with 8-byte ones.
constexpr std::uint16_t kText = static_cast<std::uint16_t>(offsetof(CvnAnxDescriptor, text));
static_assert(kText == 85 + (sizeof(void*) - 4), "text area follows the member names pointer");

// Kind and storage flags must remain the first two rows, since annex_write_back skips them by
// position. Only the kind and the user travel inwards; the cell rows are out only and repeat the
// order of kCellAddress, moved by kCell.
constexpr FieldMap kAnnex[] = {
    {0, 2, CVB_C(CvnAnxDescriptor, kind, 4), 2, T::I16},
    {2, 2, CVB_C(CvnAnxDescriptor, storage_flags, 6), 2, T::I16, true},
    {4, 4, CVB_C(CvnAnxDescriptor, member_count, 77), 4, T::I32, true},
    {8, 4, kCell + 16, 4, T::I32, true},
    {12, 4, kCell + 0, 4, T::I32, true},
    {16, 4, kCell + 4, 4, T::I32, true},
    {20, 4, kCell + 8, 4, T::I32, true},
    {24, 4, kCell + 12, 4, T::I32, true},
    {28, 4, kCell + 24, 4, T::I32, true},
    {32, 4, CVB_C(CvnAnxDescriptor, modified, 71), 4, T::I32, true},
    {36, 2, CVB_C(CvnAnxDescriptor, attributes, 75), 2, T::I16, true},
    {38, 30, CVB_C(CvnAnxDescriptor, user, 40), 31, T::Text},
};
// Note and file share one C text area but have separate Basic ones, 72 to 671 and 672 to 1263. The
// kind must therefore decide which map is used; applying both would let the second overwrite the
// first.
constexpr FieldMap kAnnexNote[] = {{72, 600, kText, 600, T::Text}};
// The second text starts 512 bytes into the shared area, so the two together take 592 of the 600
// bytes a note may use.
constexpr FieldMap kAnnexFile[] = {
    {672, 512, kText, 512, T::Text},
    {1184, 80, kText + 512, 80, T::Text},
};

#undef CVB_SEVEN_I16

// Copied bytewise, because p points into a byte buffer and need not be aligned for a 16-bit read.
std::uint16_t get16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Characters a Basic fixed-length text holds, trailing blanks and NULs
// dropped.
std::size_t fixed_length(const std::uint8_t* field, std::size_t width) {
    // Cuts at the first NUL, then drops the blanks before it: "AB C    " in a field of 8 gives 4,
    // with the inner blank kept, and a field of blanks gives 0.
    std::size_t n = 0;
    while (n < width && field[n] != 0) ++n;
    while (n > 0 && field[n - 1] == ' ') --n;
    return n;
}

}  // namespace

// The maps are views on the tables above and hold no rows of their own.
const RecordMap kUserMap = kUser;
// Drops the last two rows by position, 14 of 16 remaining, so a new row in kUser has to go before
// the two texts. The flags at Basic 230 and 232 stay in, although they lie behind the texts in the
// record.
const RecordMap kGroupListMap = RecordMap(kUser).first(std::size(kUser) - 2);
const RecordMap kAppStateMap = kAppState;
const RecordMap kAppInfoMap = kAppInfo;
const RecordMap kAppInfoExMap = kAppInfoEx;
const RecordMap kDbStateMap = kDbState;
const RecordMap kDbInfoMap = kDbInfo;
const RecordMap kDbInfoEntryMap = kDbInfoEntry;
const RecordMap kDbStatsMap = kDbStats;
const RecordMap kStatsEntryMap = kStatsEntry;
const RecordMap kServerMemberMap = kServerMember;
const RecordMap kGlobalStateMap = kGlobalState;
const RecordMap kAppAccessMap = kAppAccess;
const RecordMap kDbAccessMap = kDbAccess;
const RecordMap kLockMap = kLock;
const RecordMap kObjectMap = kObject;
const RecordMap kDimensionMap = kDimension;
const RecordMap kProcessStateMap = kProcessState;
const RecordMap kVariableMap = kVariable;
const RecordMap kPartitionMap = kPartition;
const RecordMap kCellAddressMap = kCellAddress;
const RecordMap kAnnexMap = kAnnex;
const RecordMap kAnnexNoteMap = kAnnexNote;
const RecordMap kAnnexFileMap = kAnnexFile;

namespace {

// Copies the rows out over a cleared Basic record.
void copy_out(RecordMap map, const std::uint8_t* c, std::uint8_t* b) noexcept {
    // Takes every row, out only or not. Bytes without a row are left alone, which lets the annex
    // functions run a second map over the same record.
    for (const FieldMap& f : map) {
        const std::uint8_t* from = c + f.c;
        std::uint8_t* to = b + f.basic;
        switch (f.type) {
            case T::I16:
            case T::I32:
            case T::Whole:
                std::memcpy(to, from, f.basic_width);
                break;
            case T::Byte: {
                // Widened without a sign: a C byte of 0xFF becomes 255 in Basic, not -1.
                const std::uint16_t widened = *from;
                std::memcpy(to, &widened, 2);
                break;
            }
            case T::Text:
            case T::TextCut: {
                // strncpy: up to the NUL, at most the Basic width (and never
                // past the C field); the rest stays NUL.
                const std::size_t limit = std::min(f.basic_width, f.c_width);
                std::size_t n = 0;
                while (n < limit && from[n] != 0) ++n;
                // No NUL is added, so the field must have been cleared beforehand or the end of an
                // older, longer text would show. A 6-character name in an 8-wide field copies 6
                // bytes; an 8-character one fills the field.
                std::memcpy(to, from, n);
                break;
            }
        }
    }
}

}  // namespace

// basic_size must be the size of the whole Basic record: the clearing gives zero to the gaps
// between fields and to the ends of short texts, and copy_out depends on that.
void to_basic(RecordMap map, const void* c_record, void* basic_record, std::size_t basic_size) noexcept {
    std::memset(basic_record, 0, basic_size);
    copy_out(map, static_cast<const std::uint8_t*>(c_record), static_cast<std::uint8_t*>(basic_record));
}

// Does not clear the C record. Fields without a row, and out-only ones, keep what they held, so
// the caller has to clear or fill the record first.
void from_basic(RecordMap map, const void* basic_record, void* c_record) noexcept {
    const auto* b = static_cast<const std::uint8_t*>(basic_record);
    auto* c = static_cast<std::uint8_t*>(c_record);
    for (const FieldMap& f : map) {
        if (f.out_only) continue;
        const std::uint8_t* from = b + f.basic;
        std::uint8_t* to = c + f.c;
        switch (f.type) {
            case T::I16:
            case T::I32:
            case T::Whole:
                std::memcpy(to, from, f.basic_width);
                break;
            // Keeps the low byte of the Basic Integer: True, which is -1, becomes 255, and 256
            // becomes 0.
            case T::Byte:
                *to = static_cast<std::uint8_t>(get16(from) & 0xFFu);
                break;
            case T::Text:
            case T::TextCut: {
                // Trimmed, then NUL-padded over the C field; cut so that a
                // terminator fits unless the C field is as wide as the Basic one.
                const std::size_t room = f.type == T::Text && f.c_width <= f.basic_width
                                             ? f.c_width
                                             : std::min<std::size_t>(f.basic_width, f.c_width - 1u);
                // A full 80-character description stays whole in kAppState, where the type is
                // Text, and is cut to 79 in kDbState, where it is TextCut. An 8-character name for
                // a 9-byte C field is not cut.
                const std::size_t n = std::min(fixed_length(from, f.basic_width), room);
                // Clears the full C width before the copy, so nothing of an earlier text stays
                // behind a shorter one.
                std::memset(to, 0, f.c_width);
                std::memcpy(to, from, n);
                break;
            }
        }
    }
}

// Changes the program's own record: trailing blanks of the texts that are sent become NULs.
// Out-only texts are skipped, as from_basic does not read them.
void trim_fields(RecordMap map, void* basic_record) noexcept {
    auto* b = static_cast<std::uint8_t*>(basic_record);
    for (const FieldMap& f : map) {
        if (f.out_only || (f.type != T::Text && f.type != T::TextCut)) continue;
        std::uint8_t* field = b + f.basic;
        // Works from the end and passes over NULs as well, so blanks that lie before trailing NULs
        // are cleared too. It stops at the first other character; unlike fixed_length, it leaves
        // text behind an inner NUL in place.
        for (std::size_t n = f.basic_width; n > 0; --n) {
            std::uint8_t& c = field[n - 1];
            if (c != ' ' && c != 0) break;
            c = 0;
        }
    }
}

// Updates a record the program already filled. It does not use to_basic, whose clearing would wipe
// the kind, the storage flags and both text areas.
void annex_write_back(const CvnAnxDescriptor& c, BasicAnnex& basic) noexcept {
    // Every row after the kind and the storage flags; the user is cleared
    // first, as a copy out leaves the rest of a field clear.
    std::memset(basic.user, 0, sizeof basic.user);
    // The numbers overwrite their fields in full, so the user text is the one field that had to be
    // cleared by hand.
    copy_out(RecordMap(kAnnex).subspan(2), reinterpret_cast<const std::uint8_t*>(&c),
             reinterpret_cast<std::uint8_t*>(&basic));
}

void annex_to_basic(const CvnAnxDescriptor& c, BasicAnnex& basic) noexcept {
    // Has to come first, since it clears the whole record, text areas included; after the text
    // copy it would wipe the text.
    to_basic(kAnnexMap, &c, &basic, sizeof basic);
    // The object's text goes to the area of its kind; the other stays clear.
    copy_out(c.kind == 0 ? kAnnexNoteMap : kAnnexFileMap, reinterpret_cast<const std::uint8_t*>(&c),
             reinterpret_cast<std::uint8_t*>(&basic));
}

void annex_from_basic(const BasicAnnex& basic, CvnAnxDescriptor& c) noexcept {
    // Needed because most rows of kAnnex are out only: without it the member count, the cell
    // address and the member names pointer would hold leftovers.
    std::memset(&c, 0, sizeof c);
    from_basic(kAnnexMap, &basic, &c);
    // Kind 0 reads the note area, and other values read the two file texts. Text in the area not
    // chosen is ignored.
    from_basic(basic.kind == 0 ? kAnnexNoteMap : kAnnexFileMap, &basic, &c);
}

// Brings in a cell address by its own record, since annex_from_basic does not read the one inside
// the annex. Cleared first for the C bytes that no row fills.
void cell_address_from_basic(const BasicCellAddress& basic, CvnCellAddress& c) noexcept {
    std::memset(&c, 0, sizeof c);
    from_basic(kCellAddressMap, &basic, &c);
}

}  // namespace cvn::basic
