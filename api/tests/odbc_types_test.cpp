// The road declares its ODBC types itself; here they are held against the
// installed driver manager's own declarations, so that a wrong width (a
// 32-bit length where the driver manager writes 64 bits) fails the build.
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <type_traits>

#include "odbc_driver_manager.hpp"

namespace odbc = cvn::api::odbc;

// Compares the road's own ODBC function types and constants with those of the installed headers,
// entirely at compile time. The functions are named only inside decltype, so nothing here calls
// them. A pointer type must match in return type and in every parameter, since a call through a
// wrongly typed pointer would still compile and then pass arguments of the wrong width.
static_assert(std::is_same_v<odbc::SqlAllocEnvFn, decltype(&::SQLAllocEnv)>);
static_assert(std::is_same_v<odbc::SqlAllocConnectFn, decltype(&::SQLAllocConnect)>);
static_assert(std::is_same_v<odbc::SqlDisconnectFn, decltype(&::SQLDisconnect)>);
static_assert(std::is_same_v<odbc::SqlFreeConnectFn, decltype(&::SQLFreeConnect)>);
static_assert(std::is_same_v<odbc::SqlDataSourcesFn, decltype(&::SQLDataSources)>);
static_assert(std::is_same_v<odbc::SqlAllocStmtFn, decltype(&::SQLAllocStmt)>);
static_assert(std::is_same_v<odbc::SqlDriverConnectFn, decltype(&::SQLDriverConnect)>);
static_assert(std::is_same_v<odbc::SqlColumnsFn, decltype(&::SQLColumns)>);
// The buffer length and the indicator pointer are SQLLEN; with a narrower indicator the driver
// manager would write past the variable.
static_assert(std::is_same_v<odbc::SqlBindColFn, decltype(&::SQLBindCol)>);
static_assert(std::is_same_v<odbc::SqlFetchFn, decltype(&::SQLFetch)>);
static_assert(std::is_same_v<odbc::SqlFreeStmtFn, decltype(&::SQLFreeStmt)>);
static_assert(std::is_same_v<odbc::SqlExecDirectFn, decltype(&::SQLExecDirect)>);
static_assert(std::is_same_v<odbc::SqlTablesFn, decltype(&::SQLTables)>);
static_assert(std::is_same_v<odbc::SqlErrorFn, decltype(&::SQLError)>);
static_assert(std::is_same_v<odbc::SqlNumResultColsFn, decltype(&::SQLNumResultCols)>);
// The numeric result also goes out through an SQLLEN pointer.
static_assert(std::is_same_v<odbc::SqlColAttributesFn, decltype(&::SQLColAttributes)>);
// This one is declared in odbcinst.h, the installer's header, not in the SQL headers.
static_assert(std::is_same_v<odbc::SqlGetPrivateProfileStringFn, decltype(&::SQLGetPrivateProfileString)>);

// The type checks above cannot catch a wrong constant, which would just be passed on or compared
// as another number.
static_assert(odbc::kSqlSuccess == SQL_SUCCESS && odbc::kSqlSuccessWithInfo == SQL_SUCCESS_WITH_INFO);
static_assert(odbc::kSqlNoData == SQL_NO_DATA_FOUND && odbc::kSqlNts == SQL_NTS);
// The null marker arrives in the indicator in place of a length, so it must be compared before
// that value is used as a size.
static_assert(odbc::kSqlNullData == SQL_NULL_DATA && odbc::kSqlFetchNext == SQL_FETCH_NEXT);
static_assert(odbc::kSqlDrop == SQL_DROP && odbc::kSqlDriverNoPrompt == SQL_DRIVER_NOPROMPT);
static_assert(odbc::kSqlCChar == SQL_C_CHAR && odbc::kSqlCSLong == SQL_C_SLONG);
static_assert(odbc::kColumnName == SQL_COLUMN_NAME && odbc::kColumnType == SQL_COLUMN_TYPE);
static_assert(odbc::kColumnPrecision == SQL_COLUMN_PRECISION && odbc::kColumnScale == SQL_COLUMN_SCALE);
static_assert(odbc::kColumnNullable == SQL_COLUMN_NULLABLE && odbc::kColumnTypeName == SQL_COLUMN_TYPE_NAME);
static_assert(odbc::kColumnTableName == SQL_COLUMN_TABLE_NAME &&
              odbc::kColumnOwnerName == SQL_COLUMN_OWNER_NAME);
static_assert(odbc::kColumnQualifierName == SQL_COLUMN_QUALIFIER_NAME);
