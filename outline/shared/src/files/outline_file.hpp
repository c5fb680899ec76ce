// The outline file's sections as the reader and the writer share them: the
// opcodes, the limits the reader holds a file to, the coding of a member
// record's three property words, the rule that puts the currency field in a
// record, and the member numbering of the note and comment sections.
//
// An outline file is an opcode file of file type 300 holding, after the
// object header, the records
//   1500 v1  outline start, no data
//   1505 v3  outline head and member tree
//   1510 v1  edit log
//   1515 v2  dynamic-time-series slots
//   1520 v1  member notes
//   1525 v1  extended comments
//   1950 v1  end, no data
// All integers little-endian. A counted text is {u16 n, n bytes}: n counts
// the NUL, and 0 stands for no text.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "cvn/outline_records.hpp"
#include "cvn/status.hpp"
#include "cvnoutshr.h"

namespace cvn::outline::file {

using outline_records::kComments;
using outline_records::kEditLog;
using outline_records::kMemberNotes;
using outline_records::kOutlineEnd;
using outline_records::kOutlineStart;
using outline_records::kOutlineTree;
constexpr std::uint16_t kDtsSlots = outline_records::kTimeSeries;

// Section versions the writer writes.
constexpr std::uint16_t kTreeVersion = 3;
constexpr std::uint16_t kDtsVersion = 2;

// Outline head fields from the header length through the alias table
// count, plus the trailer word: the header length without the table names.
constexpr std::uint32_t kHeadFixedBytes = 22;
// Member record fields from the record length through the name's count.
constexpr std::uint32_t kRecordFixedBytes = 22;
// Bytes of a DTS slot's fixed part in section 1515 version 2: the slot
// length and the slot word.
constexpr std::uint32_t kDtsSlotFixedBytes = 6;
// A note or comment record's length field counts the text's bytes and 14.
constexpr std::uint32_t kNoteRecordExtra = 14;

// Limits of texts in a file, their NUL included; the reader refuses a file
// past any of them.
constexpr std::uint32_t kMaxNameBytes = CVN_OTL_NAME_SIZE;             // member name, currency field
constexpr std::uint32_t kMaxTableNameBytes = CVN_OTL_TABLE_NAME_SIZE;  // alias table name, DTS alias
constexpr std::uint32_t kMaxNoteBytes = 256;                           // member note (1520)
constexpr std::uint32_t kMaxListTextBytes = 1024;  // attribute, level or generation name, alias, combination
// The string block of an edit record: a move record holds six names of up to
// 80 bytes each, and the writer writes whatever the edit log holds, so the
// reader takes every block the writer can produce.
constexpr std::uint32_t kMaxEditBlockBytes = 6 * CVN_OTL_NAME_SIZE;
constexpr std::uint32_t kMaxGeneration = 0xFFFF;

// Kind letters of the edit records, by edit kind 1 to 4.
constexpr char kEditLetters[] = {'A', 'D', 'M', 'R'};

// The three property words of a member record, decoded into the item's
// fields (generation 1 takes the dimension table for the first word) and
// encoded from them. The accounts word is written only in an accounts
// dimension; the encoder leaves that choice to the caller.
// The decoders are inline: the reader runs them for every member.
namespace words {
// The position (0-based, counted from `first`) of the lowest set bit among
// `count` bits from bit `first`, or -1 when none is set.
inline int lowest_bit(std::uint16_t word, int first, int count) noexcept {
    const unsigned bits = (static_cast<unsigned>(word) >> first) & ((1u << count) - 1);
    return bits == 0 ? -1 : std::countr_zero(bits);
}
}  // namespace words

// Dimension word:
//   bit 0       set: dense (0); clear: sparse (1)
//   bits 1-6    dimension type 0 to 5, one bit each
//   bits 12-15  dimension category 1 to 11; 0 and 12 to 15 read as 0
inline void decode_dimension_word(std::uint16_t word, CvnMemberInfoShort& info) noexcept {
    info.dense_sparse = (word & 1u) != 0 ? 0 : 1;
    const int type = words::lowest_bit(word, 1, 6);
    info.dimension_type = type < 0 ? 0 : static_cast<std::uint16_t>(type);
    const auto category = static_cast<std::uint16_t>(word >> 12);
    info.dimension_category = category >= 1 && category <= 11 ? category : 0;
}

// Consolidation word of any other member: operator 0 to 5, one bit each
// from bit 0.
inline void decode_consolidation_word(std::uint16_t word, CvnMemberInfoShort& info) noexcept {
    const int op = words::lowest_bit(word, 0, 6);
    info.consolidation = op < 0 ? 0 : static_cast<std::uint16_t>(op);
}

// Storage word: bit 3 the T flag; bits 0, 1, 2, 4, 5 storage kinds 1 to 5,
// the first set one in that order.
inline void decode_storage_word(std::uint16_t word, CvnMemberInfoShort& info) noexcept {
    info.flag_t = (word & 0x8u) != 0 ? 1 : 0;
    // Bits 0, 1, 2, 4, 5 side by side (the T flag left out), lowest first.
    const unsigned kinds = (word & 0x7u) | ((word >> 1) & 0x18u);
    info.storage = kinds == 0 ? 0 : static_cast<std::uint16_t>(std::countr_zero(kinds) + 1);
}

// Accounts word:
//   bit 0     the E flag
//   bits 1-3  time-balance code 1 to 3
//   bits 4-6  skip code 1 to 3
//   bits 8-9  currency conversion code 1 to 2
inline void decode_accounts_word(std::uint16_t word, CvnMemberInfoShort& info) noexcept {
    info.flag_e = (word & 1u) != 0 ? 1 : 0;
    info.time_balance = static_cast<std::uint16_t>(words::lowest_bit(word, 1, 3) + 1);
    info.skip = static_cast<std::uint16_t>(words::lowest_bit(word, 4, 3) + 1);
    info.currency_conversion = static_cast<std::uint16_t>(words::lowest_bit(word, 8, 2) + 1);
}
std::uint16_t encode_dimension_word(const CvnMemberInfoShort& info) noexcept;
std::uint16_t encode_consolidation_word(const CvnMemberInfoShort& info) noexcept;
std::uint16_t encode_storage_word(const CvnMemberInfoShort& info) noexcept;
std::uint16_t encode_accounts_word(const CvnMemberInfoShort& info) noexcept;

// Whether a member of that dimension carries the currency field: a country
// dimension (type 3), or an accounts dimension (type 1) when the member's
// currency conversion code is 1.
inline bool has_currency_field(const CvnOtlItem& dimension, const CvnOtlItem& member) noexcept {
    const std::uint16_t type = dimension.info.dimension_type;
    return type == 3 || (type == 1 && member.info.currency_conversion == 1);
}

// Numbers every item for sections 1520 and 1525: the root -1, -1; the
// dimensions 1, 2, ... in sibling order; every member of a dimension that
// dimension's number and its 1-based post-order index in the dimension (the
// dimension itself last). When `by_number` is given it receives, per
// dimension (index number - 1), the items in index order (index - 1).
// Iterative: a tree of any depth is numbered in constant stack.
void number_members(CvnOtlData& outline, std::vector<std::vector<CvnOtlItem*>>* by_number);

}  // namespace cvn::outline::file
