// The records of query files. A query file is a sequence of records, each
// a u16 record type followed by a payload whose size the type fixes; all
// integers little-endian, texts NUL-terminated and zero-padded in fixed
// fields (a field without a NUL is read cut as the writer cuts its texts).
//
//   type payload record
//     10      4 version: u32 (the writer writes 4)
//      1    430 header
//      2     88 dimension
//     11    114 dimension options
//      4     14 top and bottom
//      5      3 restriction header
//      6    127 restriction
//      7      2 sort header
//      8    104 sort key
//      3     83 legacy member (read only)
//      9     95 legacy condition (read only)
//
// Offsets below count from the record's start (the type word is at 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cvn/byte_codec.hpp"

namespace cvn::wizard {

enum RecordType : std::uint16_t {
    kRecHeader = 1,
    kRecDimension = 2,
    kRecLegacyMember = 3,
    kRecTopBottom = 4,
    kRecRestrictHeader = 5,
    kRecRestriction = 6,
    kRecSortHeader = 7,
    kRecSortKey = 8,
    kRecLegacyCondition = 9,
    kRecVersion = 10,
    kRecDimOptions = 11,
};

inline constexpr std::uint32_t kQueryVersion = 4;
inline constexpr std::size_t kTypeBytes = 2;
inline constexpr std::size_t kHeaderPayload = 430;

// The payload size of a record type; 0 for a type no query file has.
std::size_t payload_size(std::uint16_t type);

// Field widths.
inline constexpr std::size_t kServerField = 31;
inline constexpr std::size_t kAppField = 9;
inline constexpr std::size_t kUserField = 31;
inline constexpr std::size_t kNameField = 81;
inline constexpr std::size_t kAliasField = 31;
inline constexpr std::size_t kSetupField = 256;
inline constexpr std::size_t kOperandField = 20;
inline constexpr std::size_t kListTextField = 80;

// Type 1, header:
//   off size field
//     2   31 server name
//    33    9 application name
//    42    9 database name
//    51   31 user name (written empty)
//    82    2 destination
//    84    2 dimension count
//    86    2 page area count
//    88    2 row area count
//    90    2 column area count
//    92    1 1: top or bottom enabled (a type 4 record follows the dimensions)
//    93    1 1: restrictions follow (types 5 and 6)
//    94    1 1: sorts follow (types 7 and 8)
//    95   81 filter dimension
//   176  256 setup line
struct HeaderRecord {
    std::string server, application, database, user;
    std::uint16_t destination = 0;
    std::uint16_t dim_count = 0;
    std::uint16_t page_count = 0, row_count = 0, column_count = 0;
    std::uint8_t has_top_bottom = 0, has_restrictions = 0, has_sorts = 0;
    std::string filter_dim;
    std::string setup_line;
};

// Type 2, dimension:
//   off size field
//     2   81 dimension name
//    83    2 position in the all-dimensions list (written, not read)
//    85    2 area: 1 page, 2 row, 3 column
//    87    2 legacy selection records that follow (written 0)
//    89    1 dimension edited flag
struct DimensionRecord {
    std::string name;
    std::uint16_t position = 0;
    std::uint16_t area = 0;
    std::uint16_t legacy_count = 0;
    std::uint8_t edited = 0;
};

// Type 11, dimension options:
//   off size field
//     2   81 dimension name
//    83    1 use aliases
//    84   31 alias table name
//   115    1 suppress shared members
struct DimOptionsRecord {
    std::string name;
    std::uint8_t use_aliases = 0;
    std::string alias_table;
    std::uint8_t suppress_shared = 0;
};

// Type 4, top and bottom:
//   off size field
//     2    1 top enabled
//     3    4 top count
//     7    1 bottom enabled
//     8    4 bottom count
//    12    4 data column (0-based)
struct TopBottomRecord {
    std::uint8_t top_enabled = 0;
    std::uint32_t top_count = 0;
    std::uint8_t bottom_enabled = 0;
    std::uint32_t bottom_count = 0;
    std::uint32_t data_column = 0;
};

// Type 5, restriction header: 2 u16 count; 4 u8 joined by AND (1) or OR (0).
// Type 7, sort header: 2 u16 count.
struct CountRecord {
    std::uint16_t count = 0;
    std::uint8_t and_joined = 0;  // type 5 only
};

// Type 6, restriction:
//   off size field
//     2    8 data column (1-based), f64
//    10   12 reserved, zero
//    22    2 1 (written, not read)
//    24   20 operand: the value text (kind 0), an f64 other data column
//            (kind 1), else zero
//    44    2 operand kind
//    46    1 0
//    47    2 comparison
//    49   80 list text
struct RestrictionRecord {
    double column = 0;
    std::uint16_t kind = 0;
    std::string value;        // kind 0
    double other_column = 0;  // kind 1
    std::uint16_t comparison = 0;
    std::string text;
};

// Type 8, sort key:
//   off size field
//     2    8 data column (1-based), f64
//    10   12 reserved, zero
//    22    2 1 (written, not read)
//    24    2 order (0 descending)
//    26   80 list text
struct SortKeyRecord {
    double column = 0;
    std::uint16_t order = 0;
    std::string text;
};

// Type 3, legacy member: 2 name[81]; 83 two bytes not read.
// Type 9, legacy condition: 2 name[81]; 83 two bytes not read; 85 u32
// condition type; 89 u32 condition value; 93 u32 number of item records
// that follow.
struct LegacyRecord {
    std::uint16_t type = kRecLegacyMember;
    std::string name;
    std::uint32_t condition_type = 0;
    std::uint32_t condition_value = 0;
    std::uint32_t item_count = 0;
};

// ---- Encoding: each appends the whole record, type word first. Texts are
// cut to their fields at a character boundary (they keep their NUL).
void encode_version(ByteWriter& w, std::uint32_t version);
void encode_header(ByteWriter& w, const HeaderRecord& r);
void encode_dimension(ByteWriter& w, const DimensionRecord& r);
void encode_dim_options(ByteWriter& w, const DimOptionsRecord& r);
void encode_top_bottom(ByteWriter& w, const TopBottomRecord& r);
void encode_restrict_header(ByteWriter& w, const CountRecord& r);
void encode_restriction(ByteWriter& w, const RestrictionRecord& r);
void encode_sort_header(ByteWriter& w, const CountRecord& r);
void encode_sort_key(ByteWriter& w, const SortKeyRecord& r);

// ---- Decoding: each reads a payload of exactly its type's size.
HeaderRecord decode_header(std::span<const std::uint8_t> payload);
DimensionRecord decode_dimension(std::span<const std::uint8_t> payload);
DimOptionsRecord decode_dim_options(std::span<const std::uint8_t> payload);
TopBottomRecord decode_top_bottom(std::span<const std::uint8_t> payload);
CountRecord decode_count(std::span<const std::uint8_t> payload);
RestrictionRecord decode_restriction(std::span<const std::uint8_t> payload);
SortKeyRecord decode_sort_key(std::span<const std::uint8_t> payload);
LegacyRecord decode_legacy(std::uint16_t type, std::span<const std::uint8_t> payload);

// Text cut to at most max_bytes bytes without splitting a character.
std::string cut_text(std::string_view text, std::size_t max_bytes);

}  // namespace cvn::wizard
