// The hook services: each a thin shell over one layer export, arguments in
// its order and its result unchanged; plus the two freeing services, which
// free with the layer's allocator what the layer's services handed out.
#include "cvnaddin.h"

namespace {

// An SQL connection number travels as 16 bits.
std::uint16_t connection16(std::int32_t connection) {
    // Keeps the low 16 bits: 65537 becomes 1 and -1 becomes 65535. Only the services that fetch
    // rows or describe columns narrow the number this way; disconnect, execute and data-ready pass
    // all 32 bits on.
    return static_cast<std::uint16_t>(connection);
}

}  // namespace

CVNADDIN_API int32_t SLXDataPoint(uint16_t number, const char* sheet, int32_t flag, uint16_t* count,
                                  unsigned char*** members) {
    // No ranges: the layer takes both from the host's current selection.
    return cslDataPoint(number, sheet, flag, nullptr, nullptr, count, members);
}

CVNADDIN_API int32_t SLXMemberInfo(uint16_t number, const char* sheet, const char* member, int32_t flag,
                                   uint16_t kind, int32_t* count, unsigned char*** members) {
    return cslMemberInfo(number, sheet, member, flag, kind, count, members);
}

// The first argument is ignored. Frees the member texts and then the array that held them, unlike
// SLXSQLDataFree, which leaves its array alone.
CVNADDIN_API int32_t SLXDataFree(uint16_t, uint16_t count, unsigned char** members) {
    // A zero count is answered like a missing array, before anything is freed, the array included.
    if (members == nullptr || count == 0) return SLX_NOTHING_TO_FREE;
    // Counts from count down to 1 and uses i - 1 as the index, so the unsigned counter ends at 0
    // without wrapping. A count of 3 frees entries 2, 1 and 0.
    for (std::uint16_t i = count; i > 0; --i) {
        const std::int32_t rc = CSLFree(members[i - 1]);
        // The first failure ends the work with the allocator's code; the entries at lower indexes
        // and the array itself are then still allocated.
        if (rc != 0) return rc;
    }
    // The array goes last because the loop reads the entry pointers out of it; its result becomes
    // the answer of the whole call.
    return CSLFree(members);
}

CVNADDIN_API int32_t SLXGetSheetName(uint16_t number, char* buffer, int32_t size) {
    return cslGetSheetName(number, buffer, size);
}

CVNADDIN_API int32_t SLXCreateSheet(uint16_t number, const char* name, int32_t flag) {
    return cslCreateSheet(number, name, flag);
}

CVNADDIN_API int32_t SLXClearSheet(uint16_t number, const char* sheet) {
    return cslClearSheet(number, sheet);
}

CVNADDIN_API int32_t SLXPutData(uint16_t number, const char* sheet, uint16_t first_row, uint16_t first_column,
                                uint16_t rows, uint16_t columns, CslCellTable table) {
    // The start cell and the extents go in as given, with no end cell worked out: row 2, column 0,
    // 3 rows and 4 columns become {2, 0, 3, 4}. The range lives on this stack frame, so its
    // address is good only during the call.
    CslRange range{first_row, first_column, rows, columns};
    return cslPutData(number, sheet, &range, table);
}

CVNADDIN_API int32_t SLXSQLConnect(uint16_t number, uint8_t where, const char* sheet,
                                   CvnSqlConnectRec* record, int16_t* connection) {
    return SSSQLConnect(number, where, sheet, record, connection);
}

CVNADDIN_API int32_t SLXSQLDisconnect(uint16_t number, uint8_t where, int32_t connection, const char* sheet) {
    return SSSQLDisconnect(number, where, connection, sheet);
}

CVNADDIN_API int32_t SLXSQLExec(uint16_t number, uint8_t where, int32_t connection, const char* sheet,
                                CvnSqlConnectRec* record, uint16_t mode) {
    return SSSQLExec(number, where, connection, sheet, record, mode);
}

// The texts placed in rows are released later through SLXSQLDataFree, while the array itself
// remains the caller's.
CVNADDIN_API int32_t SLXSQLGetRows(uint16_t number, uint8_t where, int32_t connection, const char* sheet,
                                   int32_t max_rows, char** rows, int16_t* received) {
    return SSSQLGetRows(number, where, connection16(connection), sheet, max_rows, rows, received);
}

CVNADDIN_API int32_t SLXSQLDataReady(uint16_t number, uint8_t where, int32_t unused, const char* sheet,
                                     int32_t* ready) {
    // Despite its name, the third argument is passed to the layer, in full and not narrowed by
    // connection16.
    return SSSQLDataReady(number, where, unused, sheet, ready);
}

CVNADDIN_API int32_t SLXSQLDataFree(uint16_t, char** rows, uint16_t count) {
    // Tested before the array, so a zero count with a null array is a success here, whereas
    // SLXDataFree answers SLX_NOTHING_TO_FREE for a zero count.
    if (count == 0) return 0;
    // A missing array cannot be read through.
    if (rows == nullptr) return SLX_NOTHING_TO_FREE;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::int32_t rc = CSLFree(rows[i]);
        // Stops at the first entry that cannot be freed; the rows after it stay allocated.
        if (rc != 0) return rc;
    }
    // The array is the caller's buffer: it stays.
    return 0;
}

CVNADDIN_API int32_t SLXCallAddin(uint16_t number, CslHookRecord* hook) {
    return cslCallAddin(number, hook);
}

CVNADDIN_API int32_t SLXSQLListDsn(uint16_t number, uint8_t where, const char* sheet, CvnDsnInfo** list,
                                   uint16_t* count) {
    return SSSQLListDsn(number, where, sheet, list, count);
}

CVNADDIN_API int32_t SLXSQLGetDsn(uint16_t number, uint8_t where, const char* sheet, const CvnDsnInfo* source,
                                  CvnDsnInfo** list, uint16_t* count) {
    return SSSQLGetDsn(number, where, sheet, source, list, count);
}

CVNADDIN_API int32_t SLXSQLDatabases(uint16_t number, const char* sheet, CvnSqlConnectRec* record,
                                     char** names, uint16_t* count) {
    return SSSQLDatabases(number, sheet, record, names, count);
}

CVNADDIN_API int32_t SLXSQLTables(uint16_t number, uint8_t where, const char* sheet, CvnSqlConnectRec* record,
                                  CvnSqlTable** list, uint16_t* count) {
    return SSSQLTables(number, where, sheet, record, list, count);
}

CVNADDIN_API int32_t SLXSQLColumns(uint16_t number, uint8_t where, const char* sheet,
                                   CvnSqlConnectRec* record, CvnSqlColumn** list, uint16_t* count) {
    return SSSQLColumns(number, where, sheet, record, list, count);
}

CVNADDIN_API int32_t SLXGetSSInfo(uint16_t number, CslSheetInfo* info) {
    return cslGetSSInfo(number, info);
}

CVNADDIN_API int32_t SLXGetSQLColumnDesc(uint16_t number, uint8_t where, int32_t connection,
                                         const char* sheet, int32_t column, CvnSqlColumn* description) {
    // Only the connection is narrowed; the column number goes on with all its 32 bits.
    return SSGetSQLColumnDesc(number, where, connection16(connection), sheet, column, description);
}

CVNADDIN_API int32_t SLXGetNumSQLColumns(uint16_t number, uint8_t where, int32_t connection,
                                         const char* sheet, int16_t* columns, uint8_t* multi_table) {
    return SSGetNumSQLColumns(number, where, connection16(connection), sheet, columns, multi_table);
}
