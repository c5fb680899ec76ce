// The local road of the SQL calls: data sources, connections, queries and
// catalogue listings served through the ODBC driver manager of the client
// machine. The SQL calls run their context and argument checks, replace the
// NULL texts of the caller's SQL connection record, then hand the call to
// one of these functions with the context's session block, through which
// every message is reported and every block handed back is allocated.
//
// Statuses: 0; -1 when the driver manager cannot be loaded (the listing,
// the connect and the table and column listings load it on first use; the
// calls on a connection answer -1 while nothing has loaded it); else the
// level-4 message number of the call (CVNAPI_ODBC_*).
// Local connections live in one process-wide table; the local road is used
// from one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cvn/status.hpp"
#include "cvnapi_base.h"
#include "cvnapi_odbc.h"

namespace cvn::api::odbc {

// ---- Driver table ----

// A row of the driver table: the drivers whose file name begins with the
// row's prefix (the driver set's two-letter prefix and the code, or the code
// alone for a whole prefix) get its number, description and capability mask
// in their data source records; the mapping flag upper-cases user id and
// password in the connection text, the short keyword flag names the server
// "SRVR=" instead of "SERVER=".
struct DriverRow {
    std::uint16_t number;
    const char* description;
    const char* code;
    bool whole_prefix;
    std::uint16_t mask;
    bool mapping;
    bool short_keyword;
};

// The row of a driver file name (upper case): the row with the longest
// matching prefix, else the "Default" row (number 0, mask 127).
const DriverRow& find_driver_row(std::string_view driver_file) noexcept;

// The driver set's prefix in force: the setting CVN_ODBC_DRIVER_SET when it
// is two letters (upper-cased), else "CV".
std::string driver_set_prefix();

// ---- Data sources ----

// All data sources of the driver manager, one record each: name, driver file
// name (after the driver path's last "/" or "\", upper-cased, at most 32
// characters) and the driver row's number, description and mask. A data
// source without a Driver (or Driver32) entry in its profile is reported
// (1021020) and left out. Loads the driver manager on every call. *out is a
// block of *count records from the session's allocator, or NULL with count 0.
Status list_data_sources(CvnSessionBlock& session, CvnDsnInfo** out, std::uint16_t* count);

// The listed records that match the pattern: name empty or equal; driver
// file name empty or beginning with the record's; description empty or equal
// without regard to case; number 0 or equal; mask 0 or equal.
Status find_data_sources(CvnSessionBlock& session, const CvnDsnInfo& pattern, CvnDsnInfo** out,
                         std::uint16_t* count);

// ---- Connection text ----

// Builds the connection text of rec into text: "DSN=" and the name, then
// ";UID=", ";PWD=", ";SRVR=" or ";SERVER=", ";APP=", ";DATABASE=",
// ";FILES=", ";DICT=" with each value that is not empty. A value of the
// five first keywords above 128 characters: 1021036; a value holding ";", or
// a text above 4095 characters: 1021005 (the value is not shown, it may be a
// password). The driver row's mapping flag upper-cases copies of user id and
// password; the caller's record is never written.
Status build_connect_text(CvnSessionBlock& session, const CvnSqlConnectRec& rec, std::string& text);

// ---- Connections and queries ----

Status local_connect(CvnSessionBlock& session, std::uint16_t* handle, const CvnSqlConnectRec& rec);
Status local_execute(CvnSessionBlock& session, std::uint16_t handle, const CvnSqlConnectRec& rec);
// One row as text (columns each followed by a TAB, then CR LF) in a block
// from the session's allocator, or NULL after the last row.
Status local_fetch(CvnSessionBlock& session, std::uint16_t handle, char** row);
Status local_column_count(CvnSessionBlock& session, std::uint16_t handle, std::uint16_t* count,
                          std::uint8_t* multi_table);
// Column numbers count from 1; 0 and numbers above the count leave the
// record as it is and answer 0.
Status local_column_desc(CvnSessionBlock& session, std::uint16_t handle, std::uint16_t column,
                         CvnSqlColumn* out);
Status local_disconnect(CvnSessionBlock& session, std::uint16_t handle);

// ---- Catalogue ----

Status list_tables(CvnSessionBlock& session, const CvnSqlConnectRec& rec, CvnSqlTable** out,
                   std::uint16_t* count);
Status list_columns(CvnSessionBlock& session, const CvnSqlConnectRec& rec, CvnSqlColumn** out,
                    std::uint16_t* count);

// ---- For tests ----

// Forgets which driver manager the last listing loaded and the environments
// allocated, as in a new process (libraries stay loaded; open connections
// keep their handles). A test program that links the road (cvnapi_local_sql)
// resets its own copy with this; the library's copy, which the SQL calls
// use, is reset through cvn::api::forget_odbc_driver_manager below.
void forget_driver_manager() noexcept;

}  // namespace cvn::api::odbc

namespace cvn::api {

// Forgets which ODBC driver manager the SQL calls' local road loaded and the
// environments it allocated, as in a new process: the next data source
// listing loads the driver manager the settings name. The libraries stay
// loaded; open local connections keep their handles. For tests.
void forget_odbc_driver_manager() noexcept;

}  // namespace cvn::api
