// The drill-through service's fixed records, field by field: see
// wire_records.hpp.
#include "wire_records.hpp"

#include <algorithm>

#include "cvn/byte_codec.hpp"

namespace cvn::dtapi {

namespace {

// Converts the service's fixed-size records to structs and back. Fields are read and written in
// wire order, so the order of the calls is the layout and must match on both sides. A received
// descriptor stays raw: descriptor_fields reads values out of it, while with_choices copies its
// fixed head and writes new choices behind it.
constexpr std::size_t kEntryNameField = 84;
constexpr std::size_t kNameField = 81;
constexpr std::size_t kKindField = 10;
constexpr std::size_t kConditionField = 256;

DescriptorBytes to_array(const std::vector<std::uint8_t>& bytes) {
    // The array starts zeroed, so shorter input is padded with zeros and longer input is cut.
    DescriptorBytes out{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), out.size()), out.begin());
    return out;
}

}  // namespace

bool decode_entry(std::span<const std::uint8_t> bytes, WireEntry& out) {
    if (bytes.size() != kEntryBytes) return false;
    ByteReader r(bytes);
    // Fields are gathered in a local entry, so out is unchanged when the read fails.
    WireEntry e;
    e.id = r.u32();
    e.name = r.fixed_text(kEntryNameField);
    if (e.name.size() > kReportNameMax) e.name.resize(kReportNameMax);
    e.customisable = r.u32();
    e.opaque1 = r.u32();
    e.opaque2 = r.u32();
    if (!r.ok()) return false;
    out = std::move(e);
    return true;
}

std::vector<std::uint8_t> encode_entry(const WireEntry& entry) {
    ByteWriter w(kEntryBytes);
    w.u32(entry.id);
    // Cutting to 80 leaves four bytes of the 84-byte field for the terminator and padding.
    w.fixed_text(std::string_view(entry.name).substr(0, kReportNameMax), kEntryNameField);
    w.u32(entry.customisable);
    w.u32(entry.opaque1);
    w.u32(entry.opaque2);
    CVN_ASSERT(w.ok() && w.size() == kEntryBytes);
    return w.take_bytes();
}

bool take_descriptor(std::span<const std::uint8_t> bytes, DescriptorBytes& out) {
    if (bytes.size() != kDescriptorBytes) return false;
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return true;
}

DescriptorFields descriptor_fields(const DescriptorBytes& d) {
    ByteReader r(d.data(), d.size());
    DescriptorFields f;
    // 12 + 81 + 81 + 10 = 184 bytes precede display_order, which is where with_choices stops
    // copying.
    r.skip(12);
    f.table = r.fixed_text(kNameField);
    f.column = r.fixed_text(kNameField);
    f.kind_text = r.fixed_text(kKindField);
    f.display_order = r.i32();
    f.sort_position = r.i32();
    f.sort_direction = r.i32();
    f.filter_only = r.u32();
    f.condition = r.fixed_text(kConditionField);
    return f;
}

DescriptorBytes with_choices(const DescriptorBytes& base, const ColumnChoices& choices) {
    ByteWriter w(kDescriptorBytes);
    w.raw(base.data(), kDescriptorFixedBytes);
    w.i32(choices.display_order);
    w.i32(choices.sort_position);
    w.i32(choices.sort_direction);
    w.u32(choices.filter_only ? 1u : 0u);
    const std::string_view condition = choices.condition.substr(0, kConditionMax);
    // The text also ends at its first NUL, so nothing behind one is sent; without a NUL, find
    // gives npos and substr keeps it all.
    w.fixed_text(condition.substr(0, condition.find('\0')), kConditionField);
    CVN_ASSERT(w.ok() && w.size() == kDescriptorBytes);
    return to_array(w.bytes());
}

DescriptorBytes data_request_head(std::uint32_t report_id) {
    ByteWriter w(kDescriptorBytes);
    w.u32(report_id);
    w.zeros(kDescriptorBytes - 4);
    return to_array(w.bytes());
}

}  // namespace cvn::dtapi
