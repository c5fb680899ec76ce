// The hook services cvnsqlx calls: the spreadsheet layer's SLX exports of
// cvnaddin, reached through a table of function pointers bound by ordinal
// when the add-in is started. Until bound (and after a reset) every entry
// answers -3, the layer's answer for an instance it does not know.
#pragma once

#include <cstddef>
#include <cstdint>

// Declarations only: the services are reached through the table, never
// linked.
#include "cvnaddin.h"

namespace cvn::sqlx {

// The services as cvnaddin exports them: each entry has exactly the type
// of its export, so a call through the table passes and receives what the
// layer reads and writes (its counts and connection numbers differ in
// width from one service to the next).
using SqlConnectRecord = CvnSqlConnectRec;
using SheetInfoRecord = CslSheetInfo;

struct HookServices {
    decltype(&::SLXDataPoint) data_point;         // 4: the members of the current cell
    decltype(&::SLXMemberInfo) member_info;       // 5: kind 8 parent, 9 dimension ...
    decltype(&::SLXDataFree) data_free;           // 6: frees a member array
    decltype(&::SLXGetSheetName) get_sheet_name;  // 7
    decltype(&::SLXCreateSheet) create_sheet;     // 8
    decltype(&::SLXClearSheet) clear_sheet;       // 9
    decltype(&::SLXPutData) put_data;             // 10
    decltype(&::SLXSQLConnect) sql_connect;       // 11 to 16: the sheet's SQL services
    decltype(&::SLXSQLDisconnect) sql_disconnect;
    decltype(&::SLXSQLExec) sql_exec;
    decltype(&::SLXSQLGetRows) sql_get_rows;
    decltype(&::SLXSQLDataReady) sql_data_ready;
    decltype(&::SLXSQLDataFree) sql_data_free;
    decltype(&::SLXCallAddin) call_addin;     // 17
    decltype(&::SLXSQLListDsn) sql_list_dsn;  // 20 to 24
    decltype(&::SLXSQLGetDsn) sql_get_dsn;
    decltype(&::SLXSQLDatabases) sql_databases;
    decltype(&::SLXSQLTables) sql_tables;
    decltype(&::SLXSQLColumns) sql_columns;
    decltype(&::SLXGetSSInfo) get_ss_info;                 // 25: the host's limits
    decltype(&::SLXGetSQLColumnDesc) get_sql_column_desc;  // 26, 27
    decltype(&::SLXGetNumSQLColumns) get_num_sql_columns;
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
