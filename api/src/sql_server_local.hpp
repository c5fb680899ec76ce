// The local road of the SQL calls as the server road's code sees it: the
// ODBC driver manager of the client machine (odbc_local.hpp) when the
// library has it built in; without it the local road answers "not
// supported" and touches nothing.
#pragma once

#include <cstdint>

#include "cvn/status.hpp"
#include "cvnapi_base.h"
#include "cvnapi_sqlsrv.h"

#if __has_include("odbc_local.hpp")
#include "odbc_local.hpp"
// Defined in the branch that has just included the header, so the macro and the odbc names used
// below come and go together. The #ifdef further down picks one of two sets of functions by it,
// and both sets must keep the same names and parameters, or callers would build in one
// configuration only.
#define CVN_SQL_LOCAL_ROAD 1
#endif

namespace cvn::api::local {

#ifdef CVN_SQL_LOCAL_ROAD

// A plain pass-through, like the other functions of this branch: the arguments go on unchanged,
// nothing is checked here, and the status of the ODBC side comes back as it is.
inline Status connect(CvnSessionBlock& sb, std::uint16_t* handle, const CvnSqlConnectRec& rec) {
    return odbc::local_connect(sb, handle, rec);
}
inline Status execute(CvnSessionBlock& sb, std::uint16_t handle, const CvnSqlConnectRec& rec) {
    return odbc::local_execute(sb, handle, rec);
}
inline Status fetch(CvnSessionBlock& sb, std::uint16_t handle, char** row) {
    return odbc::local_fetch(sb, handle, row);
}
inline Status disconnect(CvnSessionBlock& sb, std::uint16_t handle) {
    return odbc::local_disconnect(sb, handle);
}
inline Status column_count(CvnSessionBlock& sb, std::uint16_t handle, std::uint16_t* count, std::uint8_t* multi) {
    return odbc::local_column_count(sb, handle, count, multi);
}
inline Status column_desc(CvnSessionBlock& sb, std::uint16_t handle, std::uint16_t column, CvnSqlColumn* out) {
    return odbc::local_column_desc(sb, handle, column, out);
}
inline Status list_data_sources(CvnSessionBlock& sb, CvnDsnInfo** out, std::uint16_t* count) {
    return odbc::list_data_sources(sb, out, count);
}
inline Status find_data_sources(CvnSessionBlock& sb, const CvnDsnInfo& pattern, CvnDsnInfo** out,
                                std::uint16_t* count) {
    return odbc::find_data_sources(sb, pattern, out, count);
}
inline Status list_tables(CvnSessionBlock& sb, const CvnSqlConnectRec& rec, CvnSqlTable** out,
                          std::uint16_t* count) {
    return odbc::list_tables(sb, rec, out, count);
}
inline Status list_columns(CvnSessionBlock& sb, const CvnSqlConnectRec& rec, CvnSqlColumn** out,
                           std::uint16_t* count) {
    return odbc::list_columns(sb, rec, out, count);
}

#else

// Held as the raw code because each stub builds its own Status from it.
inline constexpr std::int32_t kNoLocalRoad = CVNSD_NOT_SUPPORTED;

// The parameters have no names because the stub reads none of them. The handle behind the pointer
// is not written either, so a caller must look at the status before using it.
inline Status connect(CvnSessionBlock&, std::uint16_t*, const CvnSqlConnectRec&) { return Status(kNoLocalRoad); }
inline Status execute(CvnSessionBlock&, std::uint16_t, const CvnSqlConnectRec&) { return Status(kNoLocalRoad); }
inline Status fetch(CvnSessionBlock&, std::uint16_t, char**) { return Status(kNoLocalRoad); }
inline Status disconnect(CvnSessionBlock&, std::uint16_t) { return Status(kNoLocalRoad); }
inline Status column_count(CvnSessionBlock&, std::uint16_t, std::uint16_t*, std::uint8_t*) {
    return Status(kNoLocalRoad);
}
inline Status column_desc(CvnSessionBlock&, std::uint16_t, std::uint16_t, CvnSqlColumn*) {
    return Status(kNoLocalRoad);
}
// Neither the list pointer nor the count is reset: a count that held 5 before the call still holds
// 5 after it, and only the status tells that there is no list.
inline Status list_data_sources(CvnSessionBlock&, CvnDsnInfo**, std::uint16_t*) { return Status(kNoLocalRoad); }
inline Status find_data_sources(CvnSessionBlock&, const CvnDsnInfo&, CvnDsnInfo**, std::uint16_t*) {
    return Status(kNoLocalRoad);
}
inline Status list_tables(CvnSessionBlock&, const CvnSqlConnectRec&, CvnSqlTable**, std::uint16_t*) {
    return Status(kNoLocalRoad);
}
inline Status list_columns(CvnSessionBlock&, const CvnSqlConnectRec&, CvnSqlColumn**, std::uint16_t*) {
    return Status(kNoLocalRoad);
}

#endif

}  // namespace cvn::api::local
