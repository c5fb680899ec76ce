// Layouts of the annexed object records: the annexed object descriptor (88)
// and its packed form (85), the annexed cell address (89) and its packed
// form (86). Each pair shares one wire order, so that a record sent under
// one kind is read under the other. The text area of a descriptor is one
// note for object kind 0 and a text and a description otherwise. Offsets
// and widths are those of the structs in cvnnet_records.h.
#include <algorithm>
#include <cstddef>

#include "cvnnet_records.h"
#include "cvn/net/record_layout.hpp"

namespace cvn::net::records {
namespace {

// Wire order of a cell address: object identifier part, the two
// coordinates, the object number.
constexpr FieldStep kCellAddress[] = {u32(16), f64(0), f64(8), i32(24)};
constexpr FieldStep kPackedCellAddress[] = {u32(0), f64(4), f64(12), i32(20)};

// The text area at `at` of a descriptor whose object kind is the u16 at 4.
constexpr When kNote = {When::Test::Zero, offsetof(CvnAnnex, kind), 2, 0};
constexpr When kTextAndDescription = {When::Test::NonZero, offsetof(CvnAnnex, kind), 2, 0};
constexpr FieldStep note(std::uint32_t at) {
    return when(str(at, sizeof(CvnAnnexText)), kNote);
}
constexpr FieldStep text(std::uint32_t at) {
    return when(str(at + offsetof(CvnAnnexText, parts.text), 512), kTextAndDescription);
}
constexpr FieldStep description(std::uint32_t at) {
    return when(str(at + offsetof(CvnAnnexText, parts.description), 80), kTextAndDescription);
}

// The member names reference is a client address: it travels as 0.
constexpr FieldStep kAnnex[] = {
    u32(0),  u16(4),  u16(6),  u32(8 + 16),           f64(8 + 0), f64(8 + 8), i32(8 + 24),     str(40, 31),
    u32(71), u16(75), u32(77), sent_as_zero(u32(81)), note(85),   text(85),   description(85),
};
constexpr FieldStep kPackedAnnex[] = {
    u32(0),   u16(4),      u16(6),          u32(8),  f64(12), f64(20),
    i32(28),  str(32, 31), u32(63),         u16(67), u32(69), sent_as_zero(u32(73)),
    note(77), text(77),    description(77),
};

// A received record keeps the size field's value as its size (the
// sender's declared size + 100), but never less than its own layout, so a
// copy of the whole descriptor or address from it stays inside it.
template <std::uint64_t Layout>
std::uint64_t size_field_received(RecordView, std::uint32_t, std::uint16_t size_field) {
    return std::max<std::uint64_t>(size_field, Layout);
}

constexpr std::uint64_t kAnnexDeclared = 677;
constexpr std::uint64_t kAddressDeclared = 24;

constexpr KindLayout kKinds[] = {
    {CVN_REC_PACKED_ANNEX, kPackedAnnex, fixed_declared<kAnnexDeclared>,
     size_field_received<sizeof(CvnPackedAnnex)>},
    {CVN_REC_PACKED_CELL_ADDRESS, kPackedCellAddress, fixed_declared<kAddressDeclared>,
     size_field_received<sizeof(CvnPackedCellAddress)>},
    {CVN_REC_ANNEX, kAnnex, fixed_declared<kAnnexDeclared>, size_field_received<sizeof(CvnAnnex)>},
    {CVN_REC_CELL_ADDRESS, kCellAddress, fixed_declared<kAddressDeclared>,
     size_field_received<sizeof(CvnCellAddress)>},
};

}  // namespace

std::span<const KindLayout> annex_kinds() noexcept {
    return kKinds;
}

}  // namespace cvn::net::records
