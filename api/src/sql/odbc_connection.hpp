// The local connection record, its column descriptors and the process-wide
// connection table of the local SQL road, shared by the connection, query
// and catalogue files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cvn/status.hpp"
#include "cvnapi_odbc.h"
#include "odbc_driver_manager.hpp"

namespace cvn::api::odbc {

// One result column of the last query, bound as character data.
struct ColumnDesc {
    std::vector<char> data;  // bound buffer: buffer_size rounded up to a multiple of 4
    std::string qualifier, owner, table, name, type_name;
    bool has_table = false;  // the driver gave a table name
    std::int32_t buffer_size = 0;
    SqlLen indicator = 0;  // SQLLEN: the driver manager writes 64 bits
    std::int16_t sql_type = 0;
    std::int32_t precision = 0;
    std::int16_t scale = 0;
    bool bound = false;
    std::int16_t nullable = 0;
};

// One local SQL connection (or the private connection of a catalogue
// listing). It keeps the driver manager it was made with.
struct LocalConnection {
    DriverManager* dm = nullptr;
    SqlHEnv env = nullptr;
    SqlHDbc dbc = nullptr;
    SqlHStmt stmt = nullptr;
    bool connected = false;  // SQLDriverConnect succeeded
    std::uint16_t column_count = 0;
    std::string sql_text;  // of the last query
    std::vector<std::unique_ptr<ColumnDesc>> columns;
    std::size_t row_capacity = 0;  // bytes a row text can take, CR LF included
    bool short_keyword = false;
    std::uint8_t multi_table = 0;
};

// Safe text of a field of the caller's SQL connection record: NULL reads as
// empty.
inline const char* field_text(const char* text) noexcept {
    return text == nullptr ? "" : text;
}

// Makes a connection record for dm, builds the connection text of rec and
// connects with SQLDriverConnect (no window, no prompt). On failure the
// ODBC error (or 1021005 for the text) is reported, the record released and
// the status is `failed` (reported at level 4), or, when failed is 0,
// 1021001 without a message of its own.
Status open_connection(CvnSessionBlock& session, DriverManager& dm, const CvnSqlConnectRec& rec,
                       std::uint32_t failed, const char* failed_arg, std::unique_ptr<LocalConnection>& out);

// Frees the column descriptors of the last query.
void free_columns(LocalConnection& conn) noexcept;

// Releases what the connection holds, as far as it got: columns, statement
// (dropped), connection (disconnected, freed). A failing ODBC call is
// reported and the release goes on. The record itself is freed by its owner.
void release_connection(CvnSessionBlock& session, LocalConnection& conn);

// The table's connection of handle (1 + slot), or NULL.
LocalConnection* find_connection(std::uint16_t handle) noexcept;

// Releases the connection of handle completely and empties its slot.
void drop_connection(CvnSessionBlock& session, std::uint16_t handle);

// Copies text into a field of width bytes, cut to width - 1 bytes at a
// character boundary of the session's locale, with its NUL.
void copy_field(const CvnSessionBlock& session, char* field, std::size_t width,
                std::string_view text) noexcept;

}  // namespace cvn::api::odbc
