// The ODBC driver manager of the local SQL road: the ODBC 2.x types and
// constants the road uses (declared here, not taken from a system header),
// the table of entry points looked up by name in the driver manager library,
// and the loading of that library and of its installer library (which reads
// the data source profile "ODBC.INI").
//
// Library names are settings: CVN_ODBC_LIBRARY (default "libodbc.so.2") and
// CVN_ODBCINST_LIBRARY (default "libodbcinst.so.2"). Loaded libraries are
// never unloaded.
#pragma once

#include <cstdint>
#include <string>

#include "cvn/status.hpp"
#include "cvnapi_base.h"

namespace cvn::api::odbc {

// ODBC 2.x types on a 64-bit driver manager: handles are pointers, lengths
// of bound buffers and indicators are 64 bits wide (SQLLEN).
using SqlReturn = std::int16_t;
using SqlSmallInt = std::int16_t;
using SqlUSmallInt = std::uint16_t;
using SqlInteger = std::int32_t;
using SqlLen = std::int64_t;
using SqlChar = unsigned char;
using SqlPointer = void*;
using SqlHEnv = void*;
using SqlHDbc = void*;
using SqlHStmt = void*;
using SqlHWnd = void*;

inline constexpr SqlReturn kSqlSuccess = 0;
inline constexpr SqlReturn kSqlSuccessWithInfo = 1;
inline constexpr SqlReturn kSqlNoData = 100;
inline constexpr SqlReturn kSqlError = -1;
inline constexpr SqlSmallInt kSqlNts = -3;        // NUL-terminated text
inline constexpr SqlLen kSqlNullData = -1;        // indicator of a NULL value
inline constexpr SqlUSmallInt kSqlFetchNext = 1;  // SQLDataSources direction
inline constexpr SqlUSmallInt kSqlDrop = 1;       // SQLFreeStmt option
inline constexpr SqlUSmallInt kSqlDriverNoPrompt = 0;
inline constexpr SqlSmallInt kSqlCChar = 1;     // bind as character data
inline constexpr SqlSmallInt kSqlCSLong = -16;  // bind as a signed 32-bit number

// SQLColAttributes descriptor types.
inline constexpr SqlUSmallInt kColumnName = 1;
inline constexpr SqlUSmallInt kColumnType = 2;
inline constexpr SqlUSmallInt kColumnPrecision = 4;
inline constexpr SqlUSmallInt kColumnScale = 5;
inline constexpr SqlUSmallInt kColumnNullable = 7;
inline constexpr SqlUSmallInt kColumnTypeName = 14;
inline constexpr SqlUSmallInt kColumnTableName = 15;
inline constexpr SqlUSmallInt kColumnOwnerName = 16;
inline constexpr SqlUSmallInt kColumnQualifierName = 17;

// True for the answers every ODBC call counts as success.
inline bool sql_ok(SqlReturn rc) noexcept {
    return rc == kSqlSuccess || rc == kSqlSuccessWithInfo;
}

using SqlAllocEnvFn = SqlReturn (*)(SqlHEnv*);
using SqlAllocConnectFn = SqlReturn (*)(SqlHEnv, SqlHDbc*);
using SqlDisconnectFn = SqlReturn (*)(SqlHDbc);
using SqlFreeConnectFn = SqlReturn (*)(SqlHDbc);
using SqlDataSourcesFn = SqlReturn (*)(SqlHEnv, SqlUSmallInt, SqlChar*, SqlSmallInt, SqlSmallInt*, SqlChar*,
                                       SqlSmallInt, SqlSmallInt*);
using SqlAllocStmtFn = SqlReturn (*)(SqlHDbc, SqlHStmt*);
using SqlDriverConnectFn = SqlReturn (*)(SqlHDbc, SqlHWnd, SqlChar*, SqlSmallInt, SqlChar*, SqlSmallInt,
                                         SqlSmallInt*, SqlUSmallInt);
using SqlColumnsFn = SqlReturn (*)(SqlHStmt, SqlChar*, SqlSmallInt, SqlChar*, SqlSmallInt, SqlChar*,
                                   SqlSmallInt, SqlChar*, SqlSmallInt);
using SqlBindColFn = SqlReturn (*)(SqlHStmt, SqlUSmallInt, SqlSmallInt, SqlPointer, SqlLen, SqlLen*);
using SqlFetchFn = SqlReturn (*)(SqlHStmt);
using SqlFreeStmtFn = SqlReturn (*)(SqlHStmt, SqlUSmallInt);
using SqlExecDirectFn = SqlReturn (*)(SqlHStmt, SqlChar*, SqlInteger);
using SqlTablesFn = SqlReturn (*)(SqlHStmt, SqlChar*, SqlSmallInt, SqlChar*, SqlSmallInt, SqlChar*,
                                  SqlSmallInt, SqlChar*, SqlSmallInt);
using SqlErrorFn = SqlReturn (*)(SqlHEnv, SqlHDbc, SqlHStmt, SqlChar*, SqlInteger*, SqlChar*, SqlSmallInt,
                                 SqlSmallInt*);
using SqlNumResultColsFn = SqlReturn (*)(SqlHStmt, SqlSmallInt*);
using SqlColAttributesFn = SqlReturn (*)(SqlHStmt, SqlUSmallInt, SqlUSmallInt, SqlPointer, SqlSmallInt,
                                         SqlSmallInt*, SqlLen*);
// The installer library's profile reader: section, key, default, buffer,
// buffer size, file name; answers the bytes copied.
using SqlGetPrivateProfileStringFn = int (*)(const char*, const char*, const char*, char*, int, const char*);

// The entry points of one loaded driver manager, with the environment that
// this driver manager allocated for the process (NULL until a call needs it;
// never freed).
struct DriverManager {
    SqlAllocEnvFn alloc_env = nullptr;
    SqlAllocConnectFn alloc_connect = nullptr;
    SqlDisconnectFn disconnect = nullptr;
    SqlFreeConnectFn free_connect = nullptr;
    SqlDataSourcesFn data_sources = nullptr;
    SqlAllocStmtFn alloc_stmt = nullptr;
    SqlDriverConnectFn driver_connect = nullptr;
    SqlColumnsFn columns = nullptr;
    SqlBindColFn bind_col = nullptr;
    SqlFetchFn fetch = nullptr;
    SqlFreeStmtFn free_stmt = nullptr;
    SqlExecDirectFn exec_direct = nullptr;
    SqlTablesFn tables = nullptr;
    SqlErrorFn error = nullptr;
    SqlNumResultColsFn num_result_cols = nullptr;
    SqlColAttributesFn col_attributes = nullptr;
    SqlGetPrivateProfileStringFn profile_string = nullptr;
    SqlHEnv env = nullptr;
};

// Status of a local call on a connection made before any call loaded the
// driver manager, and of a listing or connection whose libraries or entry
// points are missing.
inline constexpr std::int32_t kStsNotLoaded = -1;

// Loads the driver manager and its installer library named by the settings
// and looks up every entry point. Answers the entry points (the same object
// for as long as the same libraries are named), or NULL when a library
// cannot be loaded or an entry point is missing; the entry points loaded
// before stay in force then. Called by every data source listing.
DriverManager* load_driver_manager() noexcept;

// The entry points of the last successful load, or NULL before any.
DriverManager* loaded_driver_manager() noexcept;

// The entry points for a call that opens a connection (connect, table and
// column listings): those of the last load, else the driver manager loaded
// now (the connection text's data source lookup is a listing of its own).
// NULL when it cannot be loaded.
DriverManager* driver_manager_for_connection() noexcept;

// The process's environment of dm, allocated with SQLAllocEnv on first use.
// A failure reports the ODBC error (1021013, 1021014) and answers false.
bool ensure_environment(CvnSessionBlock& session, DriverManager& dm);

// Reports the ODBC diagnostics of a failed call: for each record SQLError
// gives for the handles (the narrowest handle the call used, its parents
// above it), 1021013 with the state and text and 1021014 with the native
// error number, all at level 2.
void report_odbc_error(CvnSessionBlock& session, const DriverManager& dm, SqlHEnv env, SqlHDbc dbc,
                       SqlHStmt stmt);

}  // namespace cvn::api::odbc
