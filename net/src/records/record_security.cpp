// Layouts of the security and access records: user info (51), application
// access (60), database access (61) and lock info (62). Offsets and widths
// are those of the structs in cvnnet_records.h.
#include "cvnnet_records.h"
#include "cvn/net/record_layout.hpp"

namespace cvn::net::records {
namespace {

// User info record: the API 5.0 tail (offset 72 on) is absent exactly for
// callers of API 0x40000, who declare 74 bytes and get 72 back.
constexpr FieldStep kUserInfo[] = {
    str(0, 31),
    str(31, 9),
    str(40, 9),
    flag(49),
    u16(50),
    u16(52),
    u16(54),
    u16(56),
    u32(58),
    u32(62),
    u16(66),
    u32(68),
    str(72, 80, Gate::NotApi40),
    str(152, 80, Gate::NotApi40),
    flag(232, Gate::NotApi40),
    flag(233, Gate::NotApi40),
};

constexpr FieldStep kAppAccess[] = {str(0, 31), str(31, 9), u16(40), u16(42)};
constexpr FieldStep kDbAccess[] = {str(0, 31), str(31, 9), str(40, 9), u16(49), u16(51), str(53, 31)};
constexpr FieldStep kLockInfo[] = {str(0, 31), u16(31), u32(33), u32(37)};

std::uint64_t user_info_declared(RecordView, std::uint32_t v) {
    return v == CVN_API_40 ? 74 : sizeof(CvnUserInfo);
}
std::uint64_t user_info_received(RecordView, std::uint32_t v, std::uint16_t) {
    return v == CVN_API_40 ? CVN_USER_INFO_SIZE_40 : sizeof(CvnUserInfo);
}

constexpr KindLayout kKinds[] = {
    {CVN_REC_USER_INFO, kUserInfo, user_info_declared, user_info_received},
    {CVN_REC_APP_ACCESS, kAppAccess, fixed_declared<sizeof(CvnAppAccess)>,
     fixed_received<sizeof(CvnAppAccess)>},
    {CVN_REC_DB_ACCESS, kDbAccess, fixed_declared<sizeof(CvnDbAccess)>, fixed_received<sizeof(CvnDbAccess)>},
    {CVN_REC_LOCK_INFO, kLockInfo, fixed_declared<sizeof(CvnLockInfo)>, fixed_received<sizeof(CvnLockInfo)>},
};

}  // namespace

std::span<const KindLayout> security_kinds() noexcept {
    return kKinds;
}

}  // namespace cvn::net::records
