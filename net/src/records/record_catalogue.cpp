// The record catalogue: the API-version gates, count reads over a record's
// bytes, and the lookup of a kind's layout across the catalogue families.
#include <array>
#include <cstring>

#include "cvn/net/record_layout.hpp"

namespace cvn::net::records {

// Decides which steps of a record apply and finds the layout that lists them. The shared walk
// skips a step when gate_open refuses its version and direction, or when_holds its condition on
// the record's own values. Those values are read through RecordView, so while decoding, a field
// that has not arrived yet tests as zero.
bool gate_open(Gate gate, std::uint32_t v, Direction dir) noexcept {
    switch (gate) {
        case Gate::Always:
            return true;
        case Gate::NotApi40:
            return v != 0x40000;
        case Gate::Api50:
            return v >= 0x50000;
        // Version 0x40100 is read but not sent.
        case Gate::Send50Recv40:
            return dir == Direction::Send ? v >= 0x50000 : v > 0x40000;
        case Gate::Send50RecvNot40:
            // Parts from Send50Recv40 only below 0x40000, where this one reads.
            return dir == Direction::Send ? v >= 0x50000 : v != 0x40000;
        case Gate::Never:
            return false;
        case Gate::Below501:
            return v < 0x50100;
    }
    return false;
}

// Count fields are host-order numbers inside the record; a field outside
// the record's bytes reads as 0.
std::uint32_t RecordView::u16_at(std::size_t offset) const noexcept {
    std::uint16_t v = 0;
    // Subtracting after the first test cannot wrap: offset 7 of 8 bytes leaves 1, so the answer is
    // 0.
    if (offset > size || size - offset < sizeof v) return 0;
    std::memcpy(&v, data + offset, sizeof v);
    return v;
}

std::uint32_t RecordView::u32_at(std::size_t offset) const noexcept {
    std::uint32_t v = 0;
    if (offset > size || size - offset < sizeof v) return 0;
    std::memcpy(&v, data + offset, sizeof v);
    return v;
}

bool when_holds(const When& w, RecordView record) noexcept {
    switch (w.test) {
        case When::Test::Always:
            return true;
        case When::Test::Zero:
            return record.count_at(w.offset, w.width) == 0;
        case When::Test::NonZero:
            return record.count_at(w.offset, w.width) != 0;
        case When::Test::Selector: {
            // The top bit of value picks the second mask word and the other bits are tested in it:
            // 0x80000002 tests bit 1 of the word at offset + 4.
            const bool mask_b = (w.value & 0x80000000u) != 0;
            const std::uint32_t mask = record.u32_at(w.offset + (mask_b ? 4 : 0));
            return (w.value & 0x7FFFFFFFu & mask) != 0;
        }
    }
    return false;
}

const KindLayout* find_kind(std::uint16_t kind) noexcept {
    const std::array families = {security_kinds(), server_kinds(), sql_kinds(),
                                 app_kinds(),      member_kinds(), annex_kinds()};
    for (const auto family : families) {
        for (const KindLayout& layout : family) {
            // Points into the family's table, not into the local array of spans.
            if (layout.kind == kind) return &layout;
        }
    }
    return nullptr;
}

}  // namespace cvn::net::records
