// Selection file records: the byte layouts, the open file, and the
// condition lists of both file layouts.
#include "selection_records.hpp"

#include <cstring>
#include <limits>

#include "condition_list.hpp"
#include "cvnsys_file.h"

namespace cvn::msl {

namespace {

// Turns selection records into bytes and back, and moves them through an open file. The two list
// encoders reduce an item or a node to a ConditionRecord and share encode_condition, so both
// sources give the same layout. The decoders work on bytes already in memory. read_condition_list
// ties the halves together: it reads a head, picks the next step from its type and length, then
// reads, decodes and hands on the body. The file position is shared state, so a head has to be
// read before its body.
constexpr std::uint32_t kSelRecLength = 102;
constexpr std::uint32_t kRelSelRecLength = 106;

void put_head(ByteWriter& w, std::uint32_t length, std::uint16_t type) {
    w.u32(length);
    w.u16(type);
}

// A fixed text field: the text up to its NUL; false when the field has none.
bool field(ByteReader& r, std::size_t width, std::string& out) {
    // The full width is consumed wherever the NUL stands, so the next field starts at its own
    // offset; bytes after the NUL are dropped.
    const auto bytes = r.take(width);
    if (bytes.size() != width) return false;
    const void* nul = std::memchr(bytes.data(), 0, width);
    if (nul == nullptr) return false;
    out.assign(reinterpret_cast<const char*>(bytes.data()),
               static_cast<const std::uint8_t*>(nul) - bytes.data());
    return true;
}

// The whole body read, and nothing left over.
bool done(const ByteReader& r) {
    // A leftover byte means that size and layout disagree, so the record is refused although its
    // fields were read.
    return r.ok() && r.at_end();
}

ConditionRecord record_of(const CConditionItem& item, std::uint16_t type) {
    ConditionRecord r;
    r.type = type;
    r.rule_type = item.rule_type;
    r.text = item.text;
    // Zero only fills the gap for rule types without a value; encode_condition_list refuses a
    // relationship without one before it calls this.
    r.value = item.value ? item.value->value : 0;
    r.link = item.link;
    r.not_flag = item.not_flag;
    r.open_parens = item.open_parens;
    r.close_parens = item.close_parens;
    return r;
}

// False for a node the file cannot hold: a text without a NUL, a
// relationship without a value.
bool record_of(const msl_data5_t& node, std::uint16_t type, ConditionRecord& r) {
    const void* nul = std::memchr(node.text, 0, sizeof node.text);
    if (nul == nullptr) return false;
    // Has to come before the value is dereferenced below. For other rule types the pointer is not
    // looked at.
    if (node.type == MSL_RULE_RELATIONSHIP && node.value == nullptr) return false;
    r.type = type;
    r.rule_type = node.type;
    r.text.assign(node.text, static_cast<const char*>(nul));
    r.value = node.type == MSL_RULE_RELATIONSHIP ? *node.value : 0;
    r.link = node.link;
    r.not_flag = node.not_flag;
    r.open_parens = node.open_parens;
    r.close_parens = node.close_parens;
    return true;
}

}  // namespace

// 6 head + 4 rule type + 81 text + 2 link + 1 NOT flag + 4 + 4 parentheses = 102; the 4-byte value
// of a relationship makes it 106.
std::uint32_t GetSelRecLength(std::uint32_t rule_type) {
    return rule_type == MSL_RULE_RELATIONSHIP ? kRelSelRecLength : kSelRecLength;
}

bool encode_header(ByteWriter& w, const HeaderRecord& r) {
    put_head(w, kHdrRecLength, kHeaderRecord);
    w.u32(r.version);
    w.u32(r.dim_count);
    w.fixed_text(r.active, kNameField);
    // Lands at offset 6 + 4 + 4 + 81 = 95, which is kHeaderTotalAt; a field added before it would
    // need that constant changed too.
    w.u32(r.total);
    return w.ok();
}

bool encode_dimension(ByteWriter& w, const DimRecord& r) {
    put_head(w, kDimRecLength, kDimensionRecord);
    w.fixed_text(r.name, kNameField);
    w.u8(r.use_aliases);
    w.fixed_text(r.alias_table, kAliasField);
    w.u8(r.suppress_shared);
    // Lands at 6 + 81 + 1 + 31 + 1 = 120, which has to stay equal to kDimSelectionLengthAt.
    w.u32(r.selection_length);
    return w.ok();
}

bool encode_block_header(ByteWriter& w, const BlockHeader& r) {
    put_head(w, kData5HdrRecLength, kBlockHeader);
    w.u32(r.version);
    w.fixed_text(r.name, kNameField);
    // Lands at 6 + 4 + 81 = 91, which has to stay equal to kBlockLengthAt.
    w.u32(r.block_length);
    return w.ok();
}

bool encode_condition(ByteWriter& w, const ConditionRecord& r) {
    put_head(w, GetSelRecLength(r.rule_type), r.type);
    w.u32(r.rule_type);
    w.fixed_text(r.text, kNameField);
    // Has to use the same test as GetSelRecLength, or the length in the head would not match the
    // bytes that follow.
    if (r.rule_type == MSL_RULE_RELATIONSHIP) w.u32(r.value);
    w.u16(r.link);
    w.u8(r.not_flag);
    w.u32(r.open_parens);
    w.u32(r.close_parens);
    return w.ok();
}

bool encode_empty(ByteWriter& w, std::uint16_t type) {
    put_head(w, kEmptySelRecLength, type);
    return w.ok();
}

// Two conditions, the first with one sub-item and none a relationship, give 102 + 102 + 6, then
// 102 + 6, then the closing 6: 324 bytes. An empty list is just the closing 6.
bool encode_condition_list(ByteWriter& w, const CConditionList& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        const CConditionItem* head = list.at(i);
        if (head == nullptr) return false;
        for (const CConditionItem* item = head; item != nullptr; item = item->next()) {
            if (item->rule_type == MSL_RULE_RELATIONSHIP && !item->value) return false;
            if (!encode_condition(w, record_of(*item, item == head ? kConditionRecord : kSubItemRecord)))
                return false;
        }
        if (!encode_empty(w, kSubItemRecord)) return false;
    }
    return encode_empty(w, kConditionRecord);
}

bool encode_chain(ByteWriter& w, const msl_data5_t* first) {
    // next_condition is followed from heads only, never from sub-items. A null first node writes
    // just the closing empty record.
    for (const msl_data5_t* head = first; head != nullptr; head = head->next_condition) {
        for (const msl_data5_t* node = head; node != nullptr; node = node->next_item) {
            ConditionRecord r;
            if (!record_of(*node, node == head ? kConditionRecord : kSubItemRecord, r)) return false;
            if (!encode_condition(w, r)) return false;
        }
        if (!encode_empty(w, kSubItemRecord)) return false;
    }
    return encode_empty(w, kConditionRecord);
}

bool decode_head(std::span<const std::uint8_t> bytes, RecordHead& head) {
    ByteReader r(bytes);
    head.length = r.u32();
    head.type = r.u16();
    return done(r);
}

// Checks the form only: version and counts are handed back as read, for the caller to judge. On
// false, rec may be partly filled.
bool decode_header(std::span<const std::uint8_t> body, HeaderRecord& rec) {
    ByteReader r(body);
    rec.version = r.u32();
    rec.dim_count = r.u32();
    if (!field(r, kNameField, rec.active)) return false;
    rec.total = r.u32();
    return done(r);
}

bool decode_dimension(std::span<const std::uint8_t> body, DimRecord& rec) {
    ByteReader r(body);
    if (!field(r, kNameField, rec.name)) return false;
    rec.use_aliases = r.u8();
    if (!field(r, kAliasField, rec.alias_table)) return false;
    rec.suppress_shared = r.u8();
    rec.selection_length = r.u32();
    return done(r);
}

bool decode_block_header(std::span<const std::uint8_t> body, BlockHeader& rec) {
    ByteReader r(body);
    rec.version = r.u32();
    if (!field(r, kNameField, rec.name)) return false;
    rec.block_length = r.u32();
    return done(r);
}

bool decode_condition(const RecordHead& head, std::span<const std::uint8_t> body, ConditionRecord& rec) {
    // Settling the length first keeps the subtraction below from wrapping around for a length
    // under 6.
    if (head.length != kSelRecLength && head.length != kRelSelRecLength) return false;
    if (body.size() != head.length - kRecordHeadBytes) return false;
    ByteReader r(body);
    rec.type = head.type;
    rec.rule_type = r.u32();
    // The length says whether a value is there, and must agree with the
    // rule type.
    if (head.length != GetSelRecLength(rec.rule_type)) return false;
    if (!field(r, kNameField, rec.text)) return false;
    rec.value = rec.rule_type == MSL_RULE_RELATIONSHIP ? r.u32() : 0;
    rec.link = r.u16();
    rec.not_flag = r.u8();
    rec.open_parens = r.u32();
    rec.close_parens = r.u32();
    return done(r);
}

Status SelFile::read(void* buffer, std::size_t n) {
    auto* at = static_cast<std::uint8_t*>(buffer);
    while (n > 0) {
        // At most 1 MiB per call keeps the counts within their 32-bit types. A short read is not
        // an error: the loop asks again for the rest.
        const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(n, 1u << 20));
        std::int32_t got = 0;
        CvnSdStatus st{};
        if (CvnSdFileRead(&st, fd_, at, chunk, &got) != 0 || got < 0) return Status(MSL_FAILURE);
        // No error and no bytes means the end of the file. The flag is not cleared again, and
        // bytes read before the end stay in the buffer.
        if (got == 0) {
            ended_ = true;
            return Status(MSL_FAILURE);
        }
        at += got;
        n -= static_cast<std::size_t>(got);
    }
    return Status();
}

Status SelFile::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), 1u << 20));
        std::int32_t put = 0;
        CvnSdStatus st{};
        // A call that writes nothing counts as a failure, or the loop would never finish. Earlier
        // chunks may already be in the file by then.
        if (CvnSdFileWrite(&st, fd_, bytes.data(), chunk, &put) != 0 || put <= 0) return Status(MSL_FAILURE);
        bytes = bytes.subspan(static_cast<std::size_t>(put));
    }
    return Status();
}

Status SelFile::tell(std::int64_t& pos) {
    std::int32_t at = 0;
    CvnSdStatus st{};
    if (CvnSdFileTell(&st, fd_, &at) != 0 || at < 0) return Status(MSL_FAILURE);
    pos = at;
    return Status();
}

Status SelFile::seek(std::int64_t pos) {
    // The system call takes a 32-bit offset, so a larger position is refused rather than cut down
    // to a wrong one.
    if (pos < 0 || pos > std::numeric_limits<std::int32_t>::max()) return Status(MSL_FAILURE);
    CvnSdStatus st{};
    return CvnSdFileLSeek(&st, fd_, static_cast<std::int32_t>(pos), 0, nullptr) == 0 ? Status()
                                                                                     : Status(MSL_FAILURE);
}

Status SelFile::skip(std::uint32_t n) {
    std::int64_t at = 0;
    if (Status s = tell(at); !s.ok()) return s;
    // The sum is made in 64 bits, so it cannot wrap: 2147483000 + 1000 reaches seek() as
    // 2147484000 and is refused there.
    return seek(at + n);
}

Status SelFile::read_head(RecordHead& head) {
    std::uint8_t bytes[kRecordHeadBytes];
    // Six bytes are exactly one u32 and one u16, so decoding cannot fail once this read succeeds.
    // Whether length and type make sense is left to the caller.
    if (Status s = read(bytes, sizeof bytes); !s.ok()) return s;
    (void)decode_head(bytes, head);
    return Status();
}

// The buffer must hold `size` bytes; callers check the head's length before they get here.
Status SelFile::read_body(std::size_t size, std::uint8_t* body) {
    return read(body, size);
}

namespace {

// The body of a condition or sub-item record whose head was read.
Status read_condition(SelFile& file, const RecordHead& head, ConditionRecord& rec) {
    // Guards the fixed 100-byte buffer below: only bodies of 96 or 100 bytes get past it.
    if (head.length != kSelRecLength && head.length != kRelSelRecLength) return Status(MSL_FAILURE);
    std::uint8_t body[kRelSelRecLength - kRecordHeadBytes];
    const std::size_t size = head.length - kRecordHeadBytes;
    if (Status s = file.read_body(size, body); !s.ok()) return s;
    return decode_condition(head, std::span<const std::uint8_t>(body, size), rec) ? Status()
                                                                                  : Status(MSL_FAILURE);
}

}  // namespace

Status read_condition_list(SelFile& file, ConditionSink& sink) {
    RecordHead head;
    if (Status s = file.read_head(head); !s.ok()) return s;
    if (head.type != kConditionRecord) return Status();
    for (;;) {
        // Length alone decides here, because each way into the loop has already made sure of type
        // 4.
        if (head.length == kEmptySelRecLength) return Status();
        ConditionRecord rec;
        if (Status s = read_condition(file, head, rec); !s.ok()) return s;
        // The sink sees each record as soon as it is decoded, so a later failure leaves it with
        // the earlier ones. It must copy what it keeps: rec is reused for the sub-items.
        if (Status s = sink.head(rec); !s.ok()) return s;
        if (Status s = file.read_head(head); !s.ok()) return s;
        while (head.type == kSubItemRecord && head.length != kEmptySelRecLength) {
            if (Status s = read_condition(file, head, rec); !s.ok()) return s;
            if (Status s = sink.sub_item(rec); !s.ok()) return s;
            if (Status s = file.read_head(head); !s.ok()) return s;
        }
        // Every condition ends with an empty record of type 5.
        if (head.type != kSubItemRecord) return Status(MSL_FAILURE);
        if (Status s = file.read_head(head); !s.ok()) return s;
        // A head of another type ends the list with success, and its 6 bytes are already consumed.
        if (head.type != kConditionRecord) return Status();
    }
}

}  // namespace cvn::msl
