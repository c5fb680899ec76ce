// Layouts of the application and database records: object info (52),
// application info (54), application state (55), database info (56),
// database statistics (57), database state (58), application database pair
// (63), extended application info (75), file info (76), storage statistics
// entry and summary (78, 79) and database status (80). Offsets and widths
// are those of the structs in cvnnet_records.h and, for kinds 56, 57 and
// 76, of the utility layer's records it names.
#include <cstddef>

#include "cvnnet_records.h"
#include "cvnutil_dbinfo.h"
#include "cvn/net/record_layout.hpp"

namespace cvn::net::records {
namespace {

// Object info: the object type travels as its low half below API 5.0.1.
constexpr FieldStep kObjectInfo[] = {
    str(0, 9),      narrowed(u32(9), Gate::Below501),
    str(13, 9),     str(22, 9),
    u32(31),        flag(35),
    str(36, 31),    u32(67),
    local_time(71),
};

// Application info: n database names of 9 bytes.
constexpr FieldStep kDbName[] = {str(0, 9)};
constexpr ArrayLayout kDbNames = {offsetof(CvnAppInfo, db_count), 2, 0, 0, 9, kDbName};
constexpr FieldStep kAppInfo[] = {str(0, 9), str(9, 31),         u16(40), u16(42), u32(44),
                                  u16(48),   array(50, kDbNames)};
std::uint32_t app_info_count(RecordView r) {
    return r.u16_at(offsetof(CvnAppInfo, db_count));
}
std::uint64_t app_info_declared(RecordView r, std::uint32_t) {
    return offsetof(CvnAppInfo, databases) + 9 * std::uint64_t{app_info_count(r)};
}
std::uint64_t app_info_received(RecordView r, std::uint32_t, std::uint16_t) {
    return with_entries(offsetof(CvnAppInfo, databases), 9, app_info_count(r));
}

// Application state: the attachment size limit travels from API 5.0 on.
constexpr FieldStep kAppState[] = {
    str(0, 80), flag(80), flag(81), u16(82), flag(84),
    flag(85),   flag(86), flag(87), u32(88), u32(92, Gate::Send50Recv40),
};

// Database info: always three request entries.
constexpr FieldStep kDbRequest[] = {u32(0), str(4, 31), local_time(35), local_time(53), u32(71)};
constexpr ArrayLayout kDbRequests = {0, 0, 3, 0, sizeof(CvnUtilDbRequest), kDbRequest};
constexpr FieldStep kDbInfo[] = {
    str(0, 9),    str(9, 9), u16(18),     u16(20),      u16(22),      u16(24),
    u32(26),      u16(30),   str(32, 81), str(113, 81), str(194, 81), str(275, 81),
    str(356, 81), u32(437),  u32(441),    u32(445),     u32(449),     array(453, kDbRequests),
};

// Database statistics: n dimension entries; the record received keeps the
// size field's value as its size.
constexpr FieldStep kDimStats[] = {str(0, 81), u16(81), u32(83), u32(87)};
constexpr ArrayLayout kDims = {
    offsetof(CvnUtilDbStats, dimension_count), 4, 0, 0, sizeof(CvnUtilDimStats), kDimStats};
constexpr FieldStep kDbStats[] = {
    u16(0),   u32(2),   u32(6),   u32(10),  f64(14),  f64(22),  f64(30),           f64(38),
    f64(46),  f64(54),  f64(62),  f64(70),  f64(78),  f64(86),  f64(94),           f64(102),
    f64(110), f64(118), f64(126), f64(134), f64(142), f64(150), array(158, kDims),
};
std::uint64_t db_stats_declared(RecordView r, std::uint32_t) {
    return 249 + 91 * std::uint64_t{r.u32_at(offsetof(CvnUtilDbStats, dimension_count))};
}
std::uint64_t db_stats_received(RecordView, std::uint32_t, std::uint16_t size_field) {
    return size_field;
}

// Database state: the API 5.0 part (199 to 228 and the entries) is sent from
// API 5.0 on and read for every caller but API 4.0.
constexpr FieldStep kDbStateEntry[] = {str(0, 256), f64(256), u16(264), u32(266)};
constexpr ArrayLayout kDbStateEntries = {
    offsetof(CvnDbState, entry_count), 4, 0, 0, sizeof(CvnDbStateEntry), kDbStateEntry};
constexpr Gate k50 = Gate::Send50RecvNot40;
constexpr FieldStep kDbState[] = {
    str(0, 80),     flag(80),
    flag(81),       u16(82),
    u32(86),        u32(90),
    flag(94),       flag(95),
    flag(96),       flag(97),
    str(98, 9),     str(107, 81),
    u16(188),       u32(190),
    u32(194),       flag(198),
    u16(199, k50),  u32(201, k50),
    u32(205, k50),  u16(209, k50),
    flag(211, k50), i32(212, k50),
    u32(216, k50),  u32(220, k50),
    u32(224, k50),  array(228, kDbStateEntries, k50),
};
std::uint64_t db_state_size(RecordView r, std::uint32_t v) {
    if (v == CVN_API_40) return CVN_DB_STATE_SIZE_40;
    // A caller between API 4.0 and 5.0 sends no entries and holds no count.
    const std::uint32_t n = v < CVN_API_50 ? 0 : r.u32_at(offsetof(CvnDbState, entry_count));
    return with_entries(offsetof(CvnDbState, entries), sizeof(CvnDbStateEntry), n);
}
std::uint64_t db_state_received(RecordView r, std::uint32_t v, std::uint16_t) {
    if (v == CVN_API_40) return CVN_DB_STATE_SIZE_40;
    return with_entries(offsetof(CvnDbState, entries), sizeof(CvnDbStateEntry),
                        r.u32_at(offsetof(CvnDbState, entry_count)));
}

constexpr FieldStep kAppDb[] = {str(0, 9), str(9, 9)};
constexpr FieldStep kAppInfoEx[] = {str(0, 9), str(9, 31), u16(40), u16(42), u32(44)};
constexpr FieldStep kFileInfo[] = {str(0, 9),    str(9, 9), u32(18),  u32(22),
                                   str(26, 121), u32(147),  u32(151), u32(155)};
constexpr FieldStep kSMStatsEntry[] = {u16(0), str(2, 288), f64(290)};
constexpr FieldStep kSMStatsSummary[] = {local_time(0)};
constexpr FieldStep kDbStatus[] = {str(0, 9), str(9, 9), u16(18), u16(20)};

constexpr KindLayout kKinds[] = {
    {CVN_REC_OBJECT_INFO, kObjectInfo, fixed_declared<sizeof(CvnObjectInfo)>,
     fixed_received<sizeof(CvnObjectInfo)>},
    {CVN_REC_APP_INFO, kAppInfo, app_info_declared, app_info_received},
    {CVN_REC_APP_STATE, kAppState, fixed_declared<sizeof(CvnAppState)>, fixed_received<sizeof(CvnAppState)>},
    {CVN_REC_DB_INFO, kDbInfo, fixed_declared<sizeof(CvnUtilDbInfo)>, fixed_received<sizeof(CvnUtilDbInfo)>},
    {CVN_REC_DB_STATS, kDbStats, db_stats_declared, db_stats_received},
    {CVN_REC_DB_STATE, kDbState, db_state_size, db_state_received},
    {CVN_REC_APP_DB, kAppDb, fixed_declared<sizeof(CvnAppDb)>, fixed_received<sizeof(CvnAppDb)>},
    {CVN_REC_APP_INFO_EX, kAppInfoEx, fixed_declared<sizeof(CvnAppInfoEx)>,
     fixed_received<sizeof(CvnAppInfoEx)>},
    {CVN_REC_FILE_INFO, kFileInfo, fixed_declared<sizeof(CvnUtilFileInfo)>,
     fixed_received<sizeof(CvnUtilFileInfo)>},
    {CVN_REC_SM_STATS_ENTRY, kSMStatsEntry, fixed_declared<sizeof(CvnSMStatsEntry)>,
     fixed_received<sizeof(CvnSMStatsEntry)>},
    {CVN_REC_SM_STATS_SUMMARY, kSMStatsSummary, fixed_declared<sizeof(CvnSdLocalTime)>,
     fixed_received<sizeof(CvnSdLocalTime)>},
    {CVN_REC_DB_STATUS, kDbStatus, fixed_declared<sizeof(CvnDbStatus)>, fixed_received<sizeof(CvnDbStatus)>},
};

}  // namespace

std::span<const KindLayout> app_kinds() noexcept {
    return kKinds;
}

}  // namespace cvn::net::records
