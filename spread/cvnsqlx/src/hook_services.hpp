// The hook services cvnsqlx calls: the spreadsheet layer's SLX exports of
// cvnaddin, reached through a table of function pointers bound by ordinal
// when the add-in is started. Until bound (and after a reset) every entry
// answers -3, the layer's answer for an instance it does not know.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cvn::sqlx {

// The SQL connection record as the client API lays it out: twelve text
// addresses (data source, user, password, server, application, database,
// file name, dictionary, select text, from text, where text, a twelfth).
struct SqlConnectRecord {
    const char* text[12];
};

// {maximum rows, maximum columns, host file extension}.
#pragma pack(push, 1)
struct SheetInfoRecord {
    std::uint32_t max_rows;
    std::uint32_t max_columns;
    char extension[4];
};
#pragma pack(pop)
static_assert(sizeof(SheetInfoRecord) == 12, "sheet information record is 12 bytes");

struct HookServices {
    // 4: the members of the current cell (count, array of CSLAlloc texts, each led by a length byte).
    std::int32_t (*data_point)(std::int32_t inst, const char* sheet, std::int32_t flag, std::uint16_t* count,
                               char*** members);
    // 5: information of kind about a member (8 parent, 9 dimension) as a member array.
    std::int32_t (*member_info)(std::int32_t inst, const char* sheet, const char* member, std::int32_t flag,
                                std::int16_t kind, std::uint16_t* count, char*** members);
    // 6: frees a member array.
    std::int32_t (*data_free)(std::int32_t inst, std::uint16_t count, char** members);
    // 7: the active sheet's name into buffer.
    std::int32_t (*get_sheet_name)(std::int32_t inst, char* buffer, std::int32_t size);
    // 8: a new sheet.
    std::int32_t (*create_sheet)(std::int32_t inst, const char* name, std::int32_t flag);
    // 9: empties a sheet.
    std::int32_t (*clear_sheet)(std::int32_t inst, const char* name);
    // 10: writes a cell table at (row, column) of rows x columns.
    std::int32_t (*put_data)(std::int32_t inst, const char* sheet, std::uint16_t row, std::uint16_t column,
                             std::uint16_t rows, std::uint16_t columns, void* cells);
    // 11 to 16: the SQL services of the sheet's connection.
    std::int32_t (*sql_connect)(std::int32_t inst, std::uint8_t location, const char* sheet,
                                SqlConnectRecord* rec, std::uint16_t* connection);
    std::int32_t (*sql_disconnect)(std::int32_t inst, std::uint8_t location, std::uint16_t connection,
                                   const char* sheet);
    std::int32_t (*sql_exec)(std::int32_t inst, std::uint8_t location, std::uint16_t connection,
                             const char* sheet, SqlConnectRecord* rec, std::int16_t wait_mode);
    std::int32_t (*sql_get_rows)(std::int32_t inst, std::uint8_t location, std::uint16_t connection,
                                 const char* sheet, std::uint16_t max_rows, char** rows,
                                 std::uint16_t* count);
    std::int32_t (*sql_data_ready)(std::int32_t inst, std::uint8_t location, std::int32_t unused,
                                   const char* sheet, std::int32_t* ready);
    std::int32_t (*sql_data_free)(std::int32_t inst, char** rows, std::uint16_t count);
    // 17: runs an add-in's menu command.
    std::int32_t (*call_addin)(std::int32_t inst, void* hook);
    // 20 to 24: data sources, databases, tables and columns (client API records, passed through).
    std::int32_t (*sql_list_dsn)(std::int32_t inst, std::uint8_t location, const char* sheet, void** list,
                                 std::uint16_t* count);
    std::int32_t (*sql_get_dsn)(std::int32_t inst, std::uint8_t location, const char* sheet, const char* dsn,
                                void** list, std::uint16_t* count);
    std::int32_t (*sql_databases)(std::int32_t inst, const char* sheet, SqlConnectRecord* rec, char** names,
                                  std::uint16_t* count);
    std::int32_t (*sql_tables)(std::int32_t inst, std::uint8_t location, const char* sheet,
                               SqlConnectRecord* rec, void** list, std::uint16_t* count);
    std::int32_t (*sql_columns)(std::int32_t inst, std::uint8_t location, const char* sheet,
                                SqlConnectRecord* rec, void** list, std::uint16_t* count);
    // 25: the host's limits.
    std::int32_t (*get_ss_info)(std::int32_t inst, SheetInfoRecord* info);
    // 26, 27: the result columns of the running query.
    std::int32_t (*get_sql_column_desc)(std::int32_t inst, std::uint8_t location, std::uint16_t connection,
                                        const char* sheet, std::uint16_t column, void* desc);
    std::int32_t (*get_num_sql_columns)(std::int32_t inst, std::uint8_t location, std::uint16_t connection,
                                        const char* sheet, std::uint16_t* count, std::uint8_t* multi_table);
};

// The table cvnsqlx calls through.
HookServices& hook_services();
// Every entry back to its default (-3).
void reset_hook_services();

// The ordinals and names of the services, in ordinal order.
struct ServiceName {
    int ordinal;
    const char* name;
};
inline constexpr ServiceName kHookServiceNames[] = {
    {4, "SLXDataPoint"},         {5, "SLXMemberInfo"},        {6, "SLXDataFree"},    {7, "SLXGetSheetName"},
    {8, "SLXCreateSheet"},       {9, "SLXClearSheet"},        {10, "SLXPutData"},    {11, "SLXSQLConnect"},
    {12, "SLXSQLDisconnect"},    {13, "SLXSQLExec"},          {14, "SLXSQLGetRows"}, {15, "SLXSQLDataReady"},
    {16, "SLXSQLDataFree"},      {17, "SLXCallAddin"},        {20, "SLXSQLListDsn"}, {21, "SLXSQLGetDsn"},
    {22, "SLXSQLDatabases"},     {23, "SLXSQLTables"},        {24, "SLXSQLColumns"}, {25, "SLXGetSSInfo"},
    {26, "SLXGetSQLColumnDesc"}, {27, "SLXGetNumSQLColumns"},
};

// Binds the table by ordinal: lookup(ordinal) gives the service's address
// or null. A service lookup does not find keeps its default. The number of
// services bound.
int bind_hook_services(void* (*lookup)(int ordinal));

}  // namespace cvn::sqlx
