// Layouts of the SQL and data source records: data source (66), SQL table
// (67) and SQL column (68). Offsets and widths are those of the structs in
// cvnnet_records.h.
#include "cvnnet_records.h"
#include "cvn/net/record_layout.hpp"

namespace cvn::net::records {
namespace {

constexpr FieldStep kDsnInfo[] = {str(0, 33), u16(33), str(35, 129), str(164, 33), u16(197)};
constexpr FieldStep kSqlTable[] = {str(0, 129), str(129, 129), str(258, 129), u16(387)};
constexpr FieldStep kSqlColumn[] = {
    str(0, 129), str(129, 129), str(258, 129), str(387, 129), u16(516), u16(518),
    u16(520),    str(522, 129), u16(651),      u16(653),      u16(655),
};

constexpr KindLayout kKinds[] = {
    {CVN_REC_DSN_INFO, kDsnInfo, fixed_declared<sizeof(CvnDsnInfo)>, fixed_received<sizeof(CvnDsnInfo)>},
    {CVN_REC_SQL_TABLE, kSqlTable, fixed_declared<sizeof(CvnSqlTable)>, fixed_received<sizeof(CvnSqlTable)>},
    {CVN_REC_SQL_COLUMN, kSqlColumn, fixed_declared<sizeof(CvnSqlColumn)>,
     fixed_received<sizeof(CvnSqlColumn)>},
};

}  // namespace

std::span<const KindLayout> sql_kinds() noexcept {
    return kKinds;
}

}  // namespace cvn::net::records
