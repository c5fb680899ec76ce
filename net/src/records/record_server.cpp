// Layouts of the server and system records: server global state (53),
// process state (59), OS resources (69), system config (70), application
// config (71), request activity (73) and config values (77). Offsets and
// widths are those of the structs in cvnnet_records.h and, for kinds 69 to
// 77, of the system and utility layers' records it names.
#include <cstddef>

#include "cvnnet_records.h"
#include "cvnsys_machine.h"
#include "cvnutil_config.h"
#include "cvnutil_env.h"
#include "cvnutil_stats.h"
#include "cvn/net/record_layout.hpp"

namespace cvn::net::records {
namespace {

// Server global state: the last four words exist from API 5.0 on; the
// declared size is 25 either way.
constexpr FieldStep kGlobalState[] = {
    flag(0),
    flag(1),
    u16(2),
    u16(4),
    flag(6),
    u16(7),
    u32(9),
    u32(13),
    u16(17, Gate::Api50),
    u16(19, Gate::Api50),
    u16(21, Gate::Api50),
    u16(23, Gate::Api50),
};
// Only the received size depends on the API version: below 5.0 the gated words at 17 to 23 are
// absent and the shorter size applies, while kKinds declares the full struct either way.
std::uint64_t global_state_received(RecordView, std::uint32_t v, std::uint16_t) {
    return v < CVN_API_50 ? CVN_GLOBAL_STATE_SIZE_40 : sizeof(CvnGlobalState);
}

constexpr FieldStep kProcessState[] = {u16(0), u16(2), u16(4), u32(6), num(wire(ItemType::Value32), 10, 4)};

// Offsets count from the start of one drive entry, not of the record. The steps run without gaps,
// the last one ending at 384.
constexpr FieldStep kDriveEntry[] = {
    u32(0), str(4, 121), str(125, 121), u32(246), str(250, 61), str(311, 61), u32(372), u32(376), u32(380),
};
// The number of entries comes from the record's own 4-byte drive_count, so the fixed count, the
// third value, stays 0.
constexpr ArrayLayout kDrives = {
    offsetof(CvnSdOSResources, drive_count), 4, 0, 0, sizeof(CvnSdDriveInfo), kDriveEntry};
constexpr FieldStep kOSResources[] = {
    str(0, 61),
    str(61, 61),
    local_time(122),
    u32(140),
    u32(144),
    u32(148),
    str(152, 61),
    u32(213),
    u32(217),
    u32(221),
    u32(225),
    str(229, 256),
    u32(485),
    u32(489),
    u32(493),
    u32(497),
    u32(501),
    u32(505),
    array(509, kDrives),
};
// The size follows the drive count held in the record: two drives give 509 + 2 x 384 = 1277 bytes,
// none gives the 509 before the array.
std::uint64_t os_resources_size(RecordView r) {
    return with_entries(offsetof(CvnSdOSResources, drives), sizeof(CvnSdDriveInfo),
                        r.u32_at(offsetof(CvnSdOSResources, drive_count)));
}

constexpr FieldStep kEnvEntry[] = {str(0, 61), str(61, 61), flag(122)};
// No count field is named here (offset and width are 0); the fixed 3 applies. Three entries of 123
// bytes fill 200 to 569, where the next step of kSysCfg starts.
constexpr ArrayLayout kEnvEntries = {0, 0, 3, 0, sizeof(NxEnvEntry), kEnvEntry};
// Shared by the system and the application config, so a change here alters both layouts.
constexpr FieldStep kModuleEntry[] = {
    str(0, 121), u16(121), u16(123), u16(125), u16(127), str(129, 101), i32(230), i32(234),
};
constexpr ArrayLayout kSysModules = {
    offsetof(NxSysCfg, module_count), 4, 0, 0, sizeof(NxModuleInfo), kModuleEntry};
// The three environment entries always travel, whatever the count at 196 says.
constexpr FieldStep kSysCfg[] = {
    u16(0),
    u16(2),
    u16(4),
    u16(6),
    str(8, 101),
    local_time(109),
    u32(127),
    u32(131),
    str(135, 61),
    u32(196),
    array(200, kEnvEntries),
    u32(569),
    array(573, kSysModules),
};
// The environment entries lie before the modules and belong to the base, so only the module count
// varies the size: 573 + 238 x n, or 1049 for two modules.
std::uint64_t sys_cfg_size(RecordView r) {
    return with_entries(offsetof(NxSysCfg, modules), sizeof(NxModuleInfo),
                        r.u32_at(offsetof(NxSysCfg, module_count)));
}

constexpr ArrayLayout kAppModules = {
    offsetof(NxAppCfg, module_count), 4, 0, 0, sizeof(NxModuleInfo), kModuleEntry};
constexpr FieldStep kAppCfg[] = {str(0, 31), str(31, 9), local_time(40),
                                 u32(58),    u32(62),    array(66, kAppModules)};
std::uint64_t app_cfg_size(RecordView r) {
    return with_entries(offsetof(NxAppCfg, modules), sizeof(NxModuleInfo),
                        r.u32_at(offsetof(NxAppCfg, module_count)));
}

// A local time takes 18 bytes, so the one at 125 ends the entry at 143, the stride of the size
// formulas below.
constexpr FieldStep kReqEntry[] = {
    str(0, 9), str(9, 31), str(40, 61), u16(101), i32(103), local_time(107), local_time(125),
};
constexpr ArrayLayout kReqEntries = {
    offsetof(CvnReqActivity, entry_count), 4, 0, 0, sizeof(CvnReqStatusEntry), kReqEntry};
constexpr FieldStep kReqActivity[] = {
    str(0, 31),
    str(31, 9),
    local_time(40),
    u32(58),
    u32(62),
    u32(66),
    u32(70),
    f64(74),
    f64(82),
    f64(90),
    f64(98),
    u32(106),
    array(110, kReqEntries),
};
// Both request activity sizes take their count from here, so they work from the same n.
std::uint32_t req_count(RecordView r) {
    return r.u32_at(offsetof(CvnReqActivity, entry_count));
}
// The sender of a request activity record declares 253 + 10 x n, plus
// 143 x (n - 1) from two entries on; the record itself is 110 + 143 x n.
std::uint64_t req_activity_declared(RecordView r, std::uint32_t) {
    // Held in 64 bits so that a large 32-bit count times 143 does not wrap.
    const std::uint64_t n = req_count(r);
    // One entry declares 263 for a record of 253 bytes, two declare 416 for 396, and none still
    // declares 253 for 110. The test on n also keeps n - 1 from wrapping at zero.
    return 253 + 10 * n + (n >= 2 ? 143 * (n - 1) : 0);
}
std::uint64_t req_activity_received(RecordView r, std::uint32_t, std::uint16_t) {
    return with_entries(offsetof(CvnReqActivity, entries), sizeof(CvnReqStatusEntry), req_count(r));
}

constexpr FieldStep kConfigEntry[] = {str(0, 31), str(31, 256)};
constexpr ArrayLayout kConfigEntries = {offsetof(CvnUtilConfigValues, count), 4,           0, 0,
                                        sizeof(CvnUtilConfigValue),           kConfigEntry};
constexpr FieldStep kConfigValues[] = {u32(0), array(4, kConfigEntries)};
// A 4-byte count and then 287 bytes a value: three values give 865.
std::uint64_t config_values_size(RecordView r) {
    return with_entries(offsetof(CvnUtilConfigValues, entries), sizeof(CvnUtilConfigValue),
                        r.u32_at(offsetof(CvnUtilConfigValues, count)));
}

// Kinds whose declared and received sizes are the same formula.
template <std::uint64_t (*Size)(RecordView)>
std::uint64_t same_declared(RecordView r, std::uint32_t) {
    // The version goes unused: the layouts sized this way have no gated steps.
    return Size(r);
}
template <std::uint64_t (*Size)(RecordView)>
std::uint64_t same_received(RecordView r, std::uint32_t, std::uint16_t) {
    return Size(r);
}

// Each row gives the kind, its steps, its declared size and its received size, in that order. A
// changed step list needs its size functions checked too, as they are computed apart from the
// steps.
constexpr KindLayout kKinds[] = {
    {CVN_REC_GLOBAL_STATE, kGlobalState, fixed_declared<sizeof(CvnGlobalState)>, global_state_received},
    {CVN_REC_PROCESS_STATE, kProcessState, fixed_declared<sizeof(CvnProcessState)>,
     fixed_received<sizeof(CvnProcessState)>},
    {CVN_REC_OS_RESOURCES, kOSResources, same_declared<os_resources_size>, same_received<os_resources_size>},
    {CVN_REC_SYS_CFG, kSysCfg, same_declared<sys_cfg_size>, same_received<sys_cfg_size>},
    {CVN_REC_APP_CFG, kAppCfg, same_declared<app_cfg_size>, same_received<app_cfg_size>},
    {CVN_REC_REQ_ACTIVITY, kReqActivity, req_activity_declared, req_activity_received},
    {CVN_REC_CONFIG_VALUES, kConfigValues, same_declared<config_values_size>,
     same_received<config_values_size>},
};

}  // namespace

// The span views a constant array of static storage, so it stays valid for the whole run and
// nothing is copied.
std::span<const KindLayout> server_kinds() noexcept {
    return kKinds;
}

}  // namespace cvn::net::records
