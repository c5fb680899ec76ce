// Query file records, field by field.
#include "query_records.hpp"

#include "mbtext32.h"

namespace cvn::wizard {

namespace {

// Turns the record structs into bytes and back; the version record is only encoded and the legacy
// ones only decoded. An encoder appends the type word and then the fields, while a decoder gets
// the payload alone, because the reader has already used up the type word. The payload's size
// comes from payload_size, so that table, the encoder and the decoder of a type have to change
// together. Columns, areas and names pass through unjudged here; the reader checks them.
constexpr std::size_t kReservedBytes = 12;
constexpr std::uint16_t kWrittenOne = 1;

// Cutting to width - 1 leaves the last byte for the NUL: an 81-byte name field holds at most 80
// bytes of text.
void text_field(ByteWriter& w, std::string_view text, std::size_t width) {
    w.fixed_text(cut_text(text, width - 1), width);
}

// A field read as the writer would write it again: a text that fills the
// field without a NUL is cut as text_field cuts it, so that a query read
// and saved again keeps what was read.
std::string read_field(ByteReader& r, std::size_t width) {
    return cut_text(r.fixed_text(width), width - 1);
}

}  // namespace

std::string cut_text(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return std::string(text);
    // Stepping by character needs a NUL-terminated string, which a string_view does not promise.
    const std::string whole(text);
    const char* start = whole.c_str();
    const char* at = start;
    for (;;) {
        const char* next = GCNextChar(0, at, 0);
        // The step is tested before it is taken: with a limit of 80, a two-byte character at
        // offset 79 would end at 81, so the text stops at 79 bytes. A step that does not move also
        // ends the loop.
        if (next == at || static_cast<std::size_t>(next - start) > max_bytes) break;
        at = next;
    }
    return std::string(start, static_cast<std::size_t>(at - start));
}

// Sizes leave out the two-byte type word. The reader's expect refuses a type of size 0 before
// reading, and keeps payloads in a buffer of kHeaderPayload bytes, so no size here may be larger.
std::size_t payload_size(std::uint16_t type) {
    switch (type) {
        case kRecVersion:
            return 4;
        case kRecHeader:
            return kHeaderPayload;
        case kRecDimension:
            return 88;
        case kRecDimOptions:
            return 114;
        case kRecTopBottom:
            return 14;
        case kRecRestrictHeader:
            return 3;
        case kRecRestriction:
            // The fields of encode_restriction in order: 8 + 12 + 2 + 20 + 2 + 1 + 2 + 80 = 127.
            return 127;
        case kRecSortHeader:
            return 2;
        case kRecSortKey:
            return 104;
        case kRecLegacyMember:
            return 83;
        case kRecLegacyCondition:
            return 95;
        default:
            return 0;
    }
}

void encode_version(ByteWriter& w, std::uint32_t version) {
    w.u16(kRecVersion);
    w.u32(version);
}

void encode_header(ByteWriter& w, const HeaderRecord& r) {
    w.u16(kRecHeader);
    text_field(w, r.server, kServerField);
    text_field(w, r.application, kAppField);
    text_field(w, r.database, kAppField);
    text_field(w, r.user, kUserField);
    w.u16(r.destination);
    w.u16(r.dim_count);
    w.u16(r.page_count);
    w.u16(r.row_count);
    w.u16(r.column_count);
    w.u8(r.has_top_bottom);
    w.u8(r.has_restrictions);
    w.u8(r.has_sorts);
    text_field(w, r.filter_dim, kNameField);
    text_field(w, r.setup_line, kSetupField);
}

void encode_dimension(ByteWriter& w, const DimensionRecord& r) {
    w.u16(kRecDimension);
    text_field(w, r.name, kNameField);
    w.u16(r.position);
    w.u16(r.area);
    w.u16(r.legacy_count);
    w.u8(r.edited);
}

void encode_dim_options(ByteWriter& w, const DimOptionsRecord& r) {
    w.u16(kRecDimOptions);
    text_field(w, r.name, kNameField);
    w.u8(r.use_aliases);
    text_field(w, r.alias_table, kAliasField);
    w.u8(r.suppress_shared);
}

void encode_top_bottom(ByteWriter& w, const TopBottomRecord& r) {
    w.u16(kRecTopBottom);
    w.u8(r.top_enabled);
    w.u32(r.top_count);
    w.u8(r.bottom_enabled);
    w.u32(r.bottom_count);
    w.u32(r.data_column);
}

void encode_restrict_header(ByteWriter& w, const CountRecord& r) {
    w.u16(kRecRestrictHeader);
    w.u16(r.count);
    w.u8(r.and_joined);
}

void encode_restriction(ByteWriter& w, const RestrictionRecord& r) {
    w.u16(kRecRestriction);
    w.f64(r.column);
    w.zeros(kReservedBytes);
    w.u16(kWrittenOne);
    // The operand takes 20 bytes whatever the kind, so that the fields after it keep their
    // offsets: kind 1 writes 8 bytes of number and 12 of zeros.
    if (r.kind == 0) {
        text_field(w, r.value, kOperandField);
    } else if (r.kind == 1) {
        w.f64(r.other_column);
        w.zeros(kOperandField - 8);
    } else {
        w.zeros(kOperandField);
    }
    w.u16(r.kind);
    w.u8(0);
    w.u16(r.comparison);
    text_field(w, r.text, kListTextField);
}

void encode_sort_header(ByteWriter& w, const CountRecord& r) {
    w.u16(kRecSortHeader);
    w.u16(r.count);
}

void encode_sort_key(ByteWriter& w, const SortKeyRecord& r) {
    w.u16(kRecSortKey);
    w.f64(r.column);
    w.zeros(kReservedBytes);
    w.u16(kWrittenOne);
    w.u16(r.order);
    text_field(w, r.text, kListTextField);
}

HeaderRecord decode_header(std::span<const std::uint8_t> payload) {
    ByteReader r(payload);
    HeaderRecord h;
    h.server = read_field(r, kServerField);
    h.application = read_field(r, kAppField);
    h.database = read_field(r, kAppField);
    h.user = read_field(r, kUserField);
    h.destination = r.u16();
    h.dim_count = r.u16();
    h.page_count = r.u16();
    h.row_count = r.u16();
    h.column_count = r.u16();
    h.has_top_bottom = r.u8();
    h.has_restrictions = r.u8();
    h.has_sorts = r.u8();
    h.filter_dim = read_field(r, kNameField);
    h.setup_line = read_field(r, kSetupField);
    return h;
}

DimensionRecord decode_dimension(std::span<const std::uint8_t> payload) {
    ByteReader r(payload);
    DimensionRecord d;
    d.name = read_field(r, kNameField);
    d.position = r.u16();
    d.area = r.u16();
    d.legacy_count = r.u16();
    d.edited = r.u8();
    return d;
}

DimOptionsRecord decode_dim_options(std::span<const std::uint8_t> payload) {
    ByteReader r(payload);
    DimOptionsRecord o;
    o.name = read_field(r, kNameField);
    o.use_aliases = r.u8();
    o.alias_table = read_field(r, kAliasField);
    o.suppress_shared = r.u8();
    return o;
}

TopBottomRecord decode_top_bottom(std::span<const std::uint8_t> payload) {
    ByteReader r(payload);
    TopBottomRecord t;
    t.top_enabled = r.u8();
    t.top_count = r.u32();
    t.bottom_enabled = r.u8();
    t.bottom_count = r.u32();
    t.data_column = r.u32();
    return t;
}

CountRecord decode_count(std::span<const std::uint8_t> payload) {
    ByteReader r(payload);
    CountRecord c;
    c.count = r.u16();
    // A sort header's payload ends after the two count bytes, so and_joined keeps its 0; a
    // restriction header has a third byte to read.
    if (r.remaining() > 0) c.and_joined = r.u8();
    return c;
}

RestrictionRecord decode_restriction(std::span<const std::uint8_t> payload) {
    ByteReader r(payload);
    RestrictionRecord x;
    x.column = r.f64();
    // Passes over 14 bytes: the 12 reserved ones and the u16 that the encoder sets to 1.
    r.skip(kReservedBytes + 2);
    // The kind, which tells how to read the operand, comes after it in the record. The 20 bytes
    // are therefore set aside and decoded by a reader of their own once the kind is known.
    auto operand = r.take(kOperandField);
    x.kind = r.u16();
    r.skip(1);
    x.comparison = r.u16();
    x.text = read_field(r, kListTextField);
    ByteReader o(operand);
    if (x.kind == 0) {
        x.value = read_field(o, kOperandField);
    } else if (x.kind == 1) {
        x.other_column = o.f64();
    }
    return x;
}

SortKeyRecord decode_sort_key(std::span<const std::uint8_t> payload) {
    ByteReader r(payload);
    SortKeyRecord s;
    s.column = r.f64();
    r.skip(kReservedBytes + 2);
    s.order = r.u16();
    s.text = read_field(r, kListTextField);
    return s;
}

LegacyRecord decode_legacy(std::uint16_t type, std::span<const std::uint8_t> payload) {
    ByteReader r(payload);
    LegacyRecord l;
    l.type = type;
    l.name = read_field(r, kNameField);
    r.skip(2);
    // A member ends here, after 81 + 2 = 83 bytes, and its three numbers stay 0; a condition has
    // 12 bytes more, 95 in all.
    if (type == kRecLegacyCondition) {
        l.condition_type = r.u32();
        l.condition_value = r.u32();
        l.item_count = r.u32();
    }
    return l;
}

}  // namespace cvn::wizard
