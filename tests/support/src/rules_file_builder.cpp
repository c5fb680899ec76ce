// The rules file builder of the data-load tests.
#include "cvn/test/rules_file_builder.hpp"

namespace cvn::test {

Bytes& Bytes::u8(std::uint8_t v) {
    data_.push_back(v);
    return *this;
}

// Low byte first, whatever the host's byte order: 0x1234 is stored as 34 12.
Bytes& Bytes::u16(std::uint16_t v) {
    data_.push_back(static_cast<std::uint8_t>(v & 0xFF));
    data_.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
}

// Low byte first as in u16: 0x11223344 is stored as 44 33 22 11.
Bytes& Bytes::u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) data_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
}

// The length counts the closing zero: "abc" becomes 04 00 61 62 63 00, and an empty text 01 00 00.
// The text must be shorter than 65535 bytes, or the 16-bit length wraps.
Bytes& Bytes::text(std::string_view t) {
    u16(static_cast<std::uint16_t>(t.size() + 1));
    raw(t);
    return u8(0);
}

// An absent text goes to no_text(), while a present but empty one still gets length 1 and its zero
// byte.
Bytes& Bytes::text(const std::optional<std::string>& t) {
    return t ? text(std::string_view(*t)) : no_text();
}

Bytes& Bytes::raw(std::string_view b) {
    data_.insert(data_.end(), b.begin(), b.end());
    return *this;
}

Bytes& Bytes::raw(const Bytes& b) {
    data_.insert(data_.end(), b.data_.begin(), b.data_.end());
    return *this;
}

Bytes& Bytes::raw(const std::vector<std::uint8_t>& b) {
    data_.insert(data_.end(), b.begin(), b.end());
    return *this;
}

Bytes& Bytes::zeros(std::size_t n) {
    data_.insert(data_.end(), n, 0);
    return *this;
}

namespace rules {

Bytes container_start() {
    // The explicit length 6 keeps the zero after QZTM1; a view made from the literal alone would
    // stop at five bytes.
    return Bytes().raw(std::string_view("QZTM1\0", 6)).u8(1).u8(1);
}

Bytes object_header(std::uint16_t file_type, std::string_view server, std::string_view app,
                    std::string_view db, std::string_view user, std::uint32_t value) {
    Bytes body;
    body.u16(file_type);
    // These names have a bare length and no closing zero, unlike text(): "ab" becomes 02 00 61 62.
    // The order is server, app, db, user, which differs from nothing but the parameter list, so
    // keep the two in step.
    for (std::string_view n : {server, app, db, user}) body.u16(static_cast<std::uint16_t>(n.size())).raw(n);
    body.u32(value);
    return opcode(100, 1, body);
}

// The size field covers only data, not the eight bytes of op, version and size before it; empty
// data gives size 0.
Bytes opcode(std::uint16_t op, std::uint16_t version, const Bytes& data) {
    return Bytes().u16(op).u16(version).u32(static_cast<std::uint32_t>(data.size())).raw(data);
}

namespace {

// A 16-bit count, then for each entry its number followed by its name; an empty list is just the
// count 0.
void numbered(Bytes& b, const std::vector<NumberedName>& names) {
    b.u16(static_cast<std::uint16_t>(names.size()));
    for (const auto& n : names) b.i16(n.number).text(std::string_view(n.name));
}

void texts(Bytes& b, const std::vector<std::string>& list) {
    b.u16(static_cast<std::uint16_t>(list.size()));
    for (const auto& t : list) b.text(std::string_view(t));
}

}  // namespace

// The order of the calls is the byte layout. There are no field tags, so moving, adding or
// dropping one call shifts everything after it.
Bytes header_v2(const HeaderV2& h) {
    Bytes b;
    b.u16(h.field_count).text(h.text).u16(h.skip_lines);
    texts(b, h.skip_names);
    b.u16(h.header_record1).u16(h.header_record2).u16(h.build_header_record).u16(h.setting4).u16(h.setting5);
    b.text(h.extra1).text(h.extra2).u16(h.criteria_mode).text(h.alias_table).u16(h.outline_flag);
    texts(b, h.names);
    b.u16(static_cast<std::uint16_t>(h.dims.size()));
    for (const DimV2& d : h.dims) {
        b.text(std::string_view(d.name)).i16(d.method).text(std::string_view(d.parent));
        b.i16(d.update_mode).i16(d.move_option).u16(d.allow_property).u16(d.allow_formula).u16(d.no_share);
        b.i16(d.sort_order).u16(d.add_dimension).u16(d.update_dimension).i16(d.dimension_type);
        b.text(d.currency_member).i16(d.after_share).i16(d.share_option).i16(d.accounts_a).i16(d.accounts_b);
        b.i16(d.conversion_type).text(d.conversion_member).i16(d.flag_e).u16(d.flag_t);
        // Both lists vary in length, so a dimension has no fixed size; each list's own count marks
        // where it ends.
        numbered(b, d.generations);
        numbered(b, d.levels);
    }
    return b;
}

Bytes header_v1(const HeaderV1& h) {
    Bytes b;
    // Each field takes eight zero bytes here, so three fields put 24 zeros between the count and
    // v1_word.
    b.u16(h.field_count).zeros(8u * h.field_count).u16(h.v1_word).text(h.text).u16(h.skip_lines);
    texts(b, h.skip_names);
    b.u16(h.setting4).text(h.alias_table);
    texts(b, h.names);
    b.u16(h.global_update_mode).u16(static_cast<std::uint16_t>(h.dims.size()));
    // The method comes before the name in this layout, while header_v2 writes the name first.
    for (const DimV1& d : h.dims)
        b.i16(d.method).text(std::string_view(d.name)).text(std::string_view(d.parent));
    return b;
}

Bytes data_prep(std::uint16_t field_count, const std::vector<std::string>& list) {
    Bytes b;
    // Each field gets eight bytes: a repeated hex digit, then its index. Field 0 has 0x11111111,
    // field 14 has 0xFFFFFFFF and field 15 starts again at 0x11111111, so the product never
    // overflows and the index tells repeats apart.
    for (std::uint16_t i = 0; i < field_count; ++i) b.u32(0x11111111u * (i % 15 + 1)).u32(i);
    b.u16(7).u16(8);
    // Eight text places are written whatever the list holds: missing entries become no_text(), and
    // entries past the eighth are ignored.
    auto text_at = [&](std::size_t i) {
        if (i < list.size()) {
            b.text(std::string_view(list[i]));
        } else {
            b.no_text();
        }
    };
    for (std::size_t i = 0; i < 4; ++i) text_at(i);
    // Splits the texts into places 0 to 3 and 4 to 7, so the second loop must go on from 4.
    b.u32(0xDEADBEEF);
    for (std::size_t i = 4; i < 8; ++i) text_at(i);
    return b.u16(9).u16(10);
}

Bytes rule_record(std::int32_t kind, const std::optional<Criterion>& criterion,
                  const std::vector<Item>& items) {
    Bytes body;
    body.i32(kind);
    // Without a criterion nothing is written in its place, not even a zero count; the item count
    // then follows the kind directly.
    if (criterion) {
        body.u16(criterion->field).u16(criterion->combination);
        body.u16(static_cast<std::uint16_t>(criterion->conditions.size()));
        for (const Condition& c : criterion->conditions) {
            body.u16(c.op);
            // Only kind 5 has this byte, between the operator and the text; in other kinds
            // match_case is dropped.
            if (kind == 5) body.u8(c.match_case);
            body.text(c.text);
        }
    }
    body.i32(static_cast<std::int32_t>(items.size()));
    for (const Item& item : items) body.i32(item.type).raw(item.payload);
    // The length counts its own four bytes. With no criterion and no items the body is kind plus
    // count, 8 bytes, so the record starts with 12.
    return Bytes().i32(static_cast<std::int32_t>(body.size() + 4)).raw(body);
}

// The records already start with their own lengths, so they are joined as they are; an empty list
// is four zero bytes.
Bytes rule_list(const std::vector<Bytes>& records) {
    Bytes b;
    b.u32(static_cast<std::uint32_t>(records.size()));
    for (const Bytes& r : records) b.raw(r);
    return b;
}

}  // namespace rules
}  // namespace cvn::test
