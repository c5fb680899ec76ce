// Record items: building, parsing and byte-order conversion.
#include "cvn/testserver/record_item.hpp"

#include <algorithm>

#include "cvn/byte_fields.hpp"

namespace cvn::testserver {

namespace {
// Converts records between a RecordItem in memory and the byte data of a kRecord50 item, and swaps
// the byte order of such data in place. The data is a six-byte header (marker, kind, size field)
// followed by fields, each a type, a length and that many value bytes. make_record and
// parse_record mirror each other, while RecordBuilder gathers fields in call order.
constexpr std::size_t kRecordHeaderBytes = 6;
constexpr std::size_t kFieldHeaderBytes = 4;

}  // namespace

Item make_record(const RecordItem& record) {
    cvn::ByteWriter w;
    w.u16(kRecordMarker);
    w.u16(record.kind);
    // The size field carries the declared size plus 100, so 18 is stored as 118; parse_record
    // takes the 100 off again. Both casts wrap at 16 bits, so the round trip holds even for 65500,
    // stored as 64.
    w.u16(static_cast<std::uint16_t>(record.declared_size + 100));
    for (const Item& f : record.fields) {
        w.u16(f.type);
        w.u16(static_cast<std::uint16_t>(f.data.size()));
        w.raw(f.data);
    }
    return Item{kRecord50, w.take_bytes(), false};
}

bool parse_record(const Item& item, RecordItem& out, std::string& error) {
    if (item.type != kRecord50) {
        error = "not a record item (type " + std::to_string(item.type) + ")";
        return false;
    }
    cvn::ByteReader r(item.data);
    const std::uint16_t marker = r.u16();
    // Parsing fills a local record, so a failure leaves out untouched.
    RecordItem rec;
    rec.kind = r.u16();
    const std::uint16_t size_field = r.u16();
    if (!r.ok()) {
        error = "record item shorter than its header";
        return false;
    }
    if (marker != kRecordMarker) {
        error = "record item marker is not 0x00FF";
        return false;
    }
    rec.declared_size = static_cast<std::uint16_t>(size_field - 100);
    // A record with no fields is valid; one to three stray bytes at the end are not, since they
    // can't hold a field header.
    while (r.remaining() > 0) {
        const std::uint16_t type = r.u16();
        const std::uint16_t len = r.u16();
        auto data = r.take(len);
        if (!r.ok()) {
            error = "record field " + std::to_string(rec.fields.size()) + " runs past the item";
            return false;
        }
        rec.fields.push_back(make_item(type, data));
    }
    out = std::move(rec);
    return true;
}

// On false the data may already be partly swapped, up to the field that failed.
bool swap_record_data(Bytes& data, bool from_big) {
    if (data.size() < kRecordHeaderBytes) return false;
    swap_groups(std::span(data).first(kRecordHeaderBytes), 2);
    std::size_t at = kRecordHeaderBytes;
    while (at < data.size()) {
        if (data.size() - at < kFieldHeaderBytes) return false;
        // Type and length must be read in the old byte order before the swap below changes them.
        cvn::ByteReader field(std::span(data).subspan(at, kFieldHeaderBytes), wire_order(from_big));
        const std::uint16_t type = field.u16();
        const std::uint16_t len = field.u16();
        // Subtracting from the room left can't wrap, because the check above ensures a whole field
        // header.
        if (len > data.size() - at - kFieldHeaderBytes) return false;
        swap_groups(std::span(data).subspan(at, kFieldHeaderBytes), 2);
        swap_groups(std::span(data).subspan(at + kFieldHeaderBytes, len), value_width(type));
        at += kFieldHeaderBytes + len;
    }
    return true;
}

RecordBuilder& RecordBuilder::str(std::string_view s) {
    rec_.fields.push_back(make_string(s));
    return *this;
}

RecordBuilder& RecordBuilder::u8(std::uint16_t type, std::uint8_t v) {
    rec_.fields.push_back(make_u8(type, v));
    return *this;
}

RecordBuilder& RecordBuilder::u16(std::uint16_t type, std::uint16_t v) {
    rec_.fields.push_back(make_u16s(type, {v}));
    return *this;
}

RecordBuilder& RecordBuilder::u32(std::uint16_t type, std::uint32_t v) {
    rec_.fields.push_back(make_u32(type, v));
    return *this;
}

RecordBuilder& RecordBuilder::f64(double v) {
    rec_.fields.push_back(make_f64(v));
    return *this;
}

RecordBuilder& RecordBuilder::local_time(std::uint32_t calendar, const std::uint16_t (&parts)[7]) {
    u32(kLong6, calendar);
    for (std::uint16_t p : parts) u16(kShort4, p);
    return *this;
}

Item make_app_db_pair(std::string_view app, std::string_view db) {
    return RecordBuilder(kKindAppDbPair, 18).str(app).str(db).item();
}

}  // namespace cvn::testserver
