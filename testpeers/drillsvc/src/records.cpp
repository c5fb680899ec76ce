// Report entries and column descriptors as raw little-endian bytes, field by
// field at their fixed offsets.
#include "cvn/drillsvc/records.hpp"

#include <algorithm>

namespace cvn::drillsvc {

namespace {

// A text in a fixed field of `width` bytes: at most max characters, then
// zeros to the end of the field.
void put_text(cvn::ByteWriter& w, std::string_view s, std::size_t width, std::size_t max) {
    const std::size_t n = std::min({s.size(), max, width - 1});
    w.raw(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), n));
    for (std::size_t i = n; i < width; ++i) w.u8(0);
}

// The text of a fixed field: its bytes up to the first NUL. False when the
// field holds no NUL.
bool get_text(cvn::ByteReader& r, std::size_t width, std::string& out) {
    const auto field = r.take(width);
    if (!r.ok()) return false;
    const auto nul = std::find(field.begin(), field.end(), std::uint8_t{0});
    if (nul == field.end()) return false;
    out.assign(field.begin(), nul);
    return true;
}

}  // namespace

Bytes encode_entry(const ReportEntry& e) {
    cvn::ByteWriter w;
    w.reserve_more(kReportEntryBytes);
    w.u32(e.id);
    put_text(w, e.name, 84, kReportNameMax);
    w.u32(e.customisable);
    w.u32(e.opaque1);
    w.u32(e.opaque2);
    return w.take_bytes();
}

bool decode_entry(std::span<const std::uint8_t> bytes, ReportEntry& out) {
    if (bytes.size() != kReportEntryBytes) return false;
    cvn::ByteReader r(bytes);
    ReportEntry e;
    e.id = r.u32();
    if (!get_text(r, 84, e.name)) return false;
    e.customisable = r.u32();
    e.opaque1 = r.u32();
    e.opaque2 = r.u32();
    if (!r.ok()) return false;
    out = std::move(e);
    return true;
}

Bytes encode_descriptor(const ColumnDescriptor& d) {
    cvn::ByteWriter w;
    w.reserve_more(kDescriptorBytes);
    for (std::uint32_t v : d.opaque) w.u32(v);
    put_text(w, d.table, 81, kNameFieldMax);
    put_text(w, d.column, 81, kNameFieldMax);
    put_text(w, d.kind, 10, kKindTextMax);
    w.u32(static_cast<std::uint32_t>(d.display_order));
    w.u32(static_cast<std::uint32_t>(d.sort_position));
    w.u32(static_cast<std::uint32_t>(d.sort_direction));
    w.u32(d.filter_only);
    put_text(w, d.condition, 256, kConditionMax);
    return w.take_bytes();
}

bool decode_descriptor(std::span<const std::uint8_t> bytes, ColumnDescriptor& out) {
    if (bytes.size() != kDescriptorBytes) return false;
    cvn::ByteReader r(bytes);
    ColumnDescriptor d;
    for (std::uint32_t& v : d.opaque) v = r.u32();
    if (!get_text(r, 81, d.table) || !get_text(r, 81, d.column) || !get_text(r, 10, d.kind)) return false;
    d.display_order = static_cast<std::int32_t>(r.u32());
    d.sort_position = static_cast<std::int32_t>(r.u32());
    d.sort_direction = static_cast<std::int32_t>(r.u32());
    d.filter_only = r.u32();
    if (!get_text(r, 256, d.condition) || !r.ok()) return false;
    out = std::move(d);
    return true;
}

}  // namespace cvn::drillsvc
