// Layouts of the member, outline and partition records: currency rate info
// (64), server member info (65), dimension info (74), server member query
// (81), outline information (82), member information (83), partition info
// (84) and the extended member information record (90), whose fields travel
// as its two field masks select them and whose strings and lists the
// receiver allocates. Offsets and widths are those of the structs in
// cvnnet_records.h.
#include <algorithm>
#include <cstddef>

#include "cvnnet_records.h"
#include "cvn/net/record_layout.hpp"

namespace cvn::net::records {
namespace {

constexpr FieldStep kCurrencyRateInfo[] = {str(0, 81), str(81, 81), str(162, 81), str(243, 81), str(324, 81)};

constexpr FieldStep kServerMemberInfo[] = {
    str(0, 81),
    u32(81),
    str(85, 81),
    u32(166),
    u16(170),
    num(wire(ItemType::I16), 172, 2),
    num(wire(ItemType::I16), 174, 2),
    num(wire(ItemType::I16), 176, 2),
    u16(178),
    flag(180),
    str(181, 81),
    str(262, 80),
    str(342, 81),
    str(423, 81),
    str(504, 81),
    str(585, 81),
};

constexpr FieldStep kDimInfo[] = {str(0, 81), u32(81), u16(85), u16(87), u32(89), u32(93), str(97, 80)};

// The last 8 bytes of the member query do not travel.
constexpr FieldStep kMemberQuery[] = {
    str(0, 81), u32(81), u32(85), str(89, 81), str(170, 81), str(251, 81), u32(332), u32(336),
};

// Outline information: the sender declares room for ten alias table names;
// the record received holds one slot more than the names it carries.
constexpr FieldStep kAliasName[] = {str(0, 31)};
constexpr ArrayLayout kAliasNames = {offsetof(CvnOutlineInfo, alias_count), 2, 0, 0, 31, kAliasName};
constexpr FieldStep kOutlineInfo[] = {flag(0), u16(1), flag(3), u16(4), array(6, kAliasNames)};
std::uint64_t outline_info_received(RecordView r, std::uint32_t, std::uint16_t) {
    return sizeof(CvnOutlineInfo) + 31 * std::uint64_t{r.u16_at(offsetof(CvnOutlineInfo, alias_count))};
}

// Member information: the text and the child count exist from API 5.0 on.
constexpr FieldStep kMemberInfo[] = {
    str(0, 81),
    u16(81),
    u16(83),
    u16(85),
    flag(87),
    flag(88),
    flag(89),
    str(91, 81),
    u16(172),
    u16(174),
    u16(176),
    u16(178),
    u16(180),
    u16(182),
    str(184, 256, Gate::Api50),
    u32(440, Gate::Api50),
};
std::uint64_t member_info_size(RecordView, std::uint32_t v) {
    return v < CVN_API_50 ? CVN_MEMBER_INFO_SIZE_40 : sizeof(CvnMemberInfo);
}
std::uint64_t member_info_received(RecordView r, std::uint32_t v, std::uint16_t) {
    return member_info_size(r, v);
}

constexpr FieldStep kPartitionInfo[] = {
    u16(0), u16(2), u16(4), str(6, 31), str(37, 9), str(46, 9), u32(55), u32(59), flag(63), flag(64), u32(65),
};

// ---- extended member information (kind 90) ----

// The step travels when `selector` is present in the record's masks.
constexpr FieldStep sel(FieldStep s, std::uint32_t selector) {
    return when(s, When{When::Test::Selector, offsetof(CvnMemberInfoEx, mask_a), 4, selector});
}

constexpr std::uint32_t kPairStrings[] = {offsetof(CvnMemberPair, first), offsetof(CvnMemberPair, second)};
constexpr ChainLayout kPairs = {0, 0, sizeof(CvnMemberPair), offsetof(CvnMemberPair, next), kPairStrings};
constexpr GroupLayout kGroups = {
    offsetof(CvnMemberInfoEx, group_count),
    CVN_MEMBER_INFO_EX_GROUPS,
    offsetof(CvnMemberInfoEx, pair_counts),
    offsetof(CvnMemberInfoEx, groups),
    sizeof(CvnMemberGroup),
    offsetof(CvnMemberGroup, pairs),
    &kPairs,
};
constexpr std::uint32_t kNameStrings[] = {offsetof(CvnNameNode, name)};
constexpr ChainLayout kNames = {offsetof(CvnMemberInfoEx, name_count), offsetof(CvnMemberInfoEx, names),
                                sizeof(CvnNameNode), offsetof(CvnNameNode, next), kNameStrings};

#define MBX(field) offsetof(CvnMemberInfoEx, field)
constexpr FieldStep kMemberInfoEx[] = {
    // 1: the masks
    u32(MBX(mask_a)),
    u32(MBX(mask_b)),
    // 2: the member information part
    sel(str(0, 81), 0x1),
    sel(u16(81), 0x2),
    sel(u16(83), 0x4),
    sel(u16(85), 0x8),
    sel(flag(87), 0x10),
    sel(flag(88), 0x20),
    sel(flag(89), 0x40),
    sel(str(91, 81), 0x80),
    sel(u16(172), 0x100),
    sel(u16(174), 0x200),
    sel(u16(176), 0x400),
    sel(u16(178), 0x800),
    sel(u16(180), 0x1000),
    sel(u16(182), 0x2000),
    sel(str(184, 256), 0x4000),
    sel(u32(440), 0x8001),
    // 3
    sel(u32(MBX(dword598)), 0x10000),
    sel(str_ptr(MBX(str618)), 0x20000),
    sel(u32(MBX(dword594)), 0x40000),
    // 4: member-list groups
    sel(groups(kGroups), 0x80000),
    // 5
    sel(str_ptr(MBX(str602)), 0x100000),
    sel(str_ptr(MBX(str606)), 0x200000),
    sel(str_ptr(MBX(str610)), 0x400000),
    sel(str_ptr(MBX(str614)), 0x800000),
    // 6: the name list
    sel(chain(kNames), 0x1000000),
    // 7
    sel(str_ptr(MBX(str444)), 0x2000000),
    sel(str_ptr(MBX(str448)), 0x4000000),
    sel(str_ptr(MBX(str452)), 0x8000000),
    // 8
    sel(u32(MBX(dword588)), 0x20000000),
    sel(flag(MBX(flag634)), 0x40000000),
    sel(u32(MBX(dword630)), 0x80000001),
};
#undef MBX

// (2 x the pairs of the g groups + the names) x 31 + 9294; the record item
// carries it as 16 bits, so the receiver never sizes anything by it.
std::uint64_t member_info_ex_declared(RecordView r, std::uint32_t) {
    const std::uint32_t g =
        std::min<std::uint32_t>(r.u32_at(offsetof(CvnMemberInfoEx, group_count)), CVN_MEMBER_INFO_EX_GROUPS);
    std::uint64_t pairs = 0;
    for (std::uint32_t i = 0; i < g; ++i) pairs += r.u32_at(offsetof(CvnMemberInfoEx, pair_counts) + 4 * i);
    return (2 * pairs + r.u32_at(offsetof(CvnMemberInfoEx, name_count))) * 31 + 9294;
}

constexpr KindLayout kKinds[] = {
    {CVN_REC_CURRENCY_RATE_INFO, kCurrencyRateInfo, fixed_declared<sizeof(CvnCurrencyRateInfo)>,
     fixed_received<sizeof(CvnCurrencyRateInfo)>},
    {CVN_REC_SERVER_MEMBER_INFO, kServerMemberInfo, fixed_declared<sizeof(CvnServerMemberInfo)>,
     fixed_received<sizeof(CvnServerMemberInfo)>},
    {CVN_REC_DIM_INFO, kDimInfo, fixed_declared<sizeof(CvnDimInfo)>, fixed_received<sizeof(CvnDimInfo)>},
    {CVN_REC_MEMBER_QUERY, kMemberQuery, fixed_declared<sizeof(CvnMemberQuery)>,
     fixed_received<sizeof(CvnMemberQuery)>},
    {CVN_REC_OUTLINE_INFO, kOutlineInfo, fixed_declared<316>, outline_info_received},
    {CVN_REC_MEMBER_INFO, kMemberInfo, member_info_size, member_info_received},
    {CVN_REC_PARTITION_INFO, kPartitionInfo, fixed_declared<sizeof(CvnPartitionInfo)>,
     fixed_received<sizeof(CvnPartitionInfo)>},
    {CVN_REC_MEMBER_INFO_EX, kMemberInfoEx, member_info_ex_declared, fixed_received<sizeof(CvnMemberInfoEx)>},
};

}  // namespace

std::span<const KindLayout> member_kinds() noexcept {
    return kKinds;
}

}  // namespace cvn::net::records
