// The records of selection files and selection data blocks, read and
// written field by field (little-endian, texts NUL-terminated in fixed
// fields), and the open file they are read from and written to.
//
// Every record starts with a 6-byte head: u32 length (the whole record),
// u16 type.
//   header record      99  type 1: u32 version, u32 dimension records,
//                              name[81] active dimension, u32 total
//   dimension record  124  type 2: name[81], u8 use aliases, alias
//                              table[31], u8 suppress shared, u32 selection
//                              length
//   block header       95  type 3: u32 version, name[81], u32 block length
//   condition record  102  type 4 (sub-item: type 5): u32 rule type,
//                     /106     text[81], u32 value (rule type 4 only), u16
//                              link code, u8 NOT flag, u32 opening and u32
//                              closing parentheses
//   empty record        6  type 4 or 5
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "cvn/byte_codec.hpp"
#include "cvn/status.hpp"
#include "cvnapi_base.h"
#include "cvnmbrsel.h"

namespace cvn::msl {

class CConditionList;

inline constexpr std::uint32_t kSelVersion = 5;
inline constexpr std::uint32_t kHdrRecLength = 99;
inline constexpr std::uint32_t kDimRecLength = 124;
inline constexpr std::uint32_t kData5HdrRecLength = 95;
inline constexpr std::uint32_t kEmptySelRecLength = 6;
inline constexpr std::size_t kRecordHeadBytes = 6;
inline constexpr std::size_t kNameField = 81;
inline constexpr std::size_t kAliasField = 31;

enum SelRecordType : std::uint16_t {
    kHeaderRecord = 1,
    kDimensionRecord = 2,
    kBlockHeader = 3,
    kConditionRecord = 4,
    kSubItemRecord = 5,
};

// 106 for rule type 4, else 102.
std::uint32_t GetSelRecLength(std::uint32_t rule_type);

struct RecordHead {
    std::uint32_t length = 0;
    std::uint16_t type = 0;
};

struct HeaderRecord {
    std::uint32_t version = kSelVersion;
    std::uint32_t dim_count = 0;
    std::string active;
    std::uint32_t total = 0;
};

struct DimRecord {
    std::string name;
    std::uint8_t use_aliases = 0;
    std::string alias_table;
    std::uint8_t suppress_shared = 0;
    std::uint32_t selection_length = 0;
};

struct BlockHeader {
    std::uint32_t version = kSelVersion;
    std::string name;
    std::uint32_t block_length = 0;
};

struct ConditionRecord {
    std::uint16_t type = kConditionRecord;  // 4 a condition, 5 a sub-item
    std::uint32_t rule_type = 0;
    std::string text;
    std::uint32_t value = 0;  // rule type 4 only
    std::uint16_t link = 0;
    std::uint8_t not_flag = 0;
    std::uint32_t open_parens = 0;
    std::uint32_t close_parens = 0;
};

// Offsets of the fields written again once their value is known.
inline constexpr std::size_t kHeaderTotalAt = 95;
inline constexpr std::size_t kDimSelectionLengthAt = 120;
inline constexpr std::size_t kBlockLengthAt = 91;

// ---- Encoding: each appends the whole record; false (the writer failed)
// for a text that does not fit its field.
bool encode_header(ByteWriter& w, const HeaderRecord& r);
bool encode_dimension(ByteWriter& w, const DimRecord& r);
bool encode_block_header(ByteWriter& w, const BlockHeader& r);
bool encode_condition(ByteWriter& w, const ConditionRecord& r);
bool encode_empty(ByteWriter& w, std::uint16_t type);
// A condition list: each condition's record, its sub-items' records and an
// empty record of type 5, then an empty record of type 4. False for an
// entry without an item, a relationship without a value or a text too
// long; nothing then counts.
bool encode_condition_list(ByteWriter& w, const CConditionList& list);
// The same for a node chain (heads along next_condition, each head's
// sub-items along next_item); false also for a text without a NUL.
bool encode_chain(ByteWriter& w, const msl_data5_t* first);

// ---- Decoding: each reads a record's body (the bytes after its head);
// false for a body of the wrong size or an unterminated text.
bool decode_head(std::span<const std::uint8_t> bytes, RecordHead& head);
bool decode_header(std::span<const std::uint8_t> body, HeaderRecord& r);
bool decode_dimension(std::span<const std::uint8_t> body, DimRecord& r);
bool decode_block_header(std::span<const std::uint8_t> body, BlockHeader& r);
// The body of a condition or sub-item record of the head's length (102 for
// rule types other than 4, 106 for rule type 4).
bool decode_condition(const RecordHead& head, std::span<const std::uint8_t> body, ConditionRecord& r);

// ---- The open file ----

// A file of the system layer read and written at its current position.
// A read that ends early is a failure that says so (ended()).
class SelFile {
public:
    explicit SelFile(std::int32_t fd) : fd_(fd) {}

    // Exactly n bytes, else 1 (ended() tells whether the file ended).
    Status read(void* buffer, std::size_t n);
    Status write(std::span<const std::uint8_t> bytes);
    Status tell(std::int64_t& pos);
    Status seek(std::int64_t pos);
    Status skip(std::uint32_t n);
    bool ended() const { return ended_; }

    Status read_head(RecordHead& head);
    // The body of a record whose head was read: `size` bytes (known to be
    // small: the record lengths are fixed).
    Status read_body(std::size_t size, std::uint8_t* body);

private:
    std::int32_t fd_;
    bool ended_ = false;
};

// Takes the records of a condition list as they are read.
class ConditionSink {
public:
    virtual ~ConditionSink() = default;
    virtual Status head(const ConditionRecord& r) = 0;
    virtual Status sub_item(const ConditionRecord& r) = 0;
};

// Reads a condition list at the file's position into the sink: a first
// record of another type than 4 ends the list at once (its head read), as
// does the empty record of type 4. 1 for a record of the wrong length, an
// unterminated text, a condition without its closing empty record, or a
// read that fails or ends early; the sink's status.
Status read_condition_list(SelFile& file, ConditionSink& sink);

}  // namespace cvn::msl
