// Queries on a local SQL connection: the SELECT built from the caller's SQL
// connection record, the description and text binding of its result
// columns, rows as tab-separated text, and the column count and
// descriptions of the last query.
#include <algorithm>
#include <cstring>
#include <new>

#include "api_guard.hpp"
#include "cvn/session.hpp"
#include "cvnnet_msg.h"
#include "odbc_connection.hpp"
#include "odbc_local.hpp"

namespace cvn::api::odbc {
namespace {

// text_attribute() allocates one byte more than this, so the last byte lies outside the size told
// to the driver and can be set to NUL.
constexpr std::size_t kAttrBuffer = 1024;
// A precision of 511 is kept as it is; 512 and above all become 512. VARCHAR(511) thus gets a
// 512-byte buffer and VARCHAR(2000) one of 513 bytes.
constexpr std::int32_t kMaxPrecision = 511;
constexpr std::int32_t kCutPrecision = 512;

// Buffer size of a column bound as text, by its SQL type: room for the
// longest text the driver can give for that type, with its NUL.
std::int32_t text_size(std::int16_t sql_type, std::int32_t precision, std::int16_t scale) noexcept {
    // The cases are ODBC SQL type codes. Types outside the list, among them the negative codes of
    // the long and binary types, fall to the default and are sized by their precision alone.
    switch (sql_type) {
        case 1:   // CHAR
        case 12:  // VARCHAR
            return precision + 1;
        case 2:  // NUMERIC: sign and decimal point
        case 3:  // DECIMAL
            return precision + 2;
        case 4:
            // "-2147483648" is 11 characters, plus the NUL.
            return 12;  // INTEGER
        case 5:
            // "-32768" is 6 characters, plus the NUL.
            return 7;  // SMALLINT
        case 6:        // FLOAT
        case 8:
            return 23;  // DOUBLE
        case 7:
            return 14;  // REAL
        case 9:
            // "YYYY-MM-DD" is 10 characters, plus the NUL.
            return 11;  // DATE
        case 10:
            return 13;  // TIME
        case 11:
            // The scale counts the fraction digits: scale 3 gives 28 bytes, scale 0 gives 25.
            return std::max<std::int32_t>(scale, 0) + 25;  // TIMESTAMP
        default:
            return precision + 1;
    }
}

// A text attribute of column c, empty when the read fails or gives none.
std::string text_attribute(const DriverManager& dm, SqlHStmt stmt, SqlUSmallInt c, SqlUSmallInt attr) {
    std::vector<char> buf(kAttrBuffer + 1, '\0');
    SqlSmallInt len = 0;
    SqlLen num = 0;
    if (!sql_ok(dm.col_attributes(stmt, c, attr, buf.data(), static_cast<SqlSmallInt>(kAttrBuffer), &len,
                                  &num)) ||
        len <= 0)
        return {};
    // The driver reports the full length without the NUL, so 1023 characters still fit the first
    // buffer and 1024 do not. A reported 1500 leads to a second read with 1502 bytes, 1501 of them
    // offered to the driver.
    if (static_cast<std::size_t>(len) >= kAttrBuffer) {
        // Read again with room for the whole text.
        buf.assign(static_cast<std::size_t>(len) + 2, '\0');
        SqlSmallInt len2 = 0;
        // The size argument is a signed 16-bit number. A length of 32767 would give 32768 here,
        // which would turn negative, so the room is held at 32767.
        const SqlSmallInt room =
            static_cast<SqlSmallInt>(std::min<std::size_t>(buf.size() - 1, static_cast<std::size_t>(0x7FFF)));
        if (!sql_ok(dm.col_attributes(stmt, c, attr, buf.data(), room, &len2, &num))) return {};
    }
    // Ends the text even if the driver filled the whole room; the string built next stops at the
    // first NUL.
    buf.back() = '\0';
    return std::string(buf.data());
}

// A number attribute of column c; false when the read fails.
bool number_attribute(const DriverManager& dm, SqlHStmt stmt, SqlUSmallInt c, SqlUSmallInt attr,
                      SqlLen& out) {
    out = 0;
    // Numbers come back through the last argument, so no text buffer is passed.
    return sql_ok(dm.col_attributes(stmt, c, attr, nullptr, 0, nullptr, &out));
}

// The two failures need different handling in local_execute(): after OdbcError the driver holds
// error details to be read from the statement, after NoMemory it has none.
enum class Described { Ok, OdbcError, NoMemory };

// Describes and binds every result column of the connection's statement.
// A failing number read or bind stops the describing: the query fails.
Described describe_columns(CvnSessionBlock& session, LocalConnection& conn) {
    const DriverManager& dm = *conn.dm;
    SqlSmallInt n = 0;
    if (!sql_ok(dm.num_result_cols(conn.stmt, &n))) return Described::OdbcError;
    free_columns(conn);
    if (n < 0) n = 0;
    try {
        // Room for all columns is taken up front, so push_back() below does not have to allocate
        // after a column has been bound.
        conn.columns.reserve(static_cast<std::size_t>(n));
        // Adds up the longest possible row for local_fetch() to reserve: CR LF, then each column's
        // buffer and a TAB. CHAR(10) and INTEGER give 2 + (11 + 1) + (12 + 1) = 27.
        std::size_t row = 2;  // CR LF
        for (SqlSmallInt i = 1; i <= n; ++i) {
            const auto c = static_cast<SqlUSmallInt>(i);
            // The driver keeps the addresses of data and indicator from the bind until the
            // statement is dropped. Each column is therefore its own heap object, which stays put
            // when its pointer moves into the vector.
            auto col = std::make_unique<ColumnDesc>();
            col->name = text_attribute(dm, conn.stmt, c, kColumnName);
            col->qualifier = text_attribute(dm, conn.stmt, c, kColumnQualifierName);
            col->owner = text_attribute(dm, conn.stmt, c, kColumnOwnerName);
            col->table = text_attribute(dm, conn.stmt, c, kColumnTableName);
            col->has_table = !col->table.empty();
            col->type_name = text_attribute(dm, conn.stmt, c, kColumnTypeName);
            SqlLen type = 0, precision = 0, scale = 0, nullable = 0;
            if (!number_attribute(dm, conn.stmt, c, kColumnType, type) ||
                !number_attribute(dm, conn.stmt, c, kColumnPrecision, precision) ||
                !number_attribute(dm, conn.stmt, c, kColumnScale, scale) ||
                !number_attribute(dm, conn.stmt, c, kColumnNullable, nullable))
                return Described::OdbcError;
            col->sql_type = static_cast<std::int16_t>(type);
            col->scale = static_cast<std::int16_t>(std::clamp<SqlLen>(scale, 0, 0x7FFF));
            col->nullable = static_cast<std::int16_t>(nullable);
            // Compares neighbours only, and only where both name a table: tables A, A, B set the
            // flag, while a computed column without a table name sets nothing against either
            // neighbour.
            if (!conn.columns.empty() && conn.columns.back()->has_table && col->has_table &&
                conn.columns.back()->table != col->table)
                conn.multi_table = 1;
            // A driver that knows no size says so with a negative one.
            std::int32_t p = static_cast<std::int32_t>(std::clamp<SqlLen>(precision, 0, 0x7FFFFFFF));
            if (p > kMaxPrecision) {
                p = kCutPrecision;
                const std::int32_t cut = kCutPrecision;
                (void)report(session, CVNAPI_ODBC_WIDTH_CUT, CVN_MSG_INFO, col->name.c_str(), CVN_ARG_STRING,
                             &cut, CVN_ARG_INT32);
            }
            col->precision = p;
            col->buffer_size = std::max<std::int32_t>(text_size(col->sql_type, p, col->scale), 1);
            col->indicator = col->buffer_size;
            // Rounds up to a multiple of four: 41 becomes 44, 513 becomes 516, and 12 stays 12.
            // The driver is told this rounded size, while buffer_size keeps the unrounded one.
            col->data.assign((static_cast<std::size_t>(col->buffer_size) + 3u) & ~std::size_t{3}, '\0');
            if (!sql_ok(dm.bind_col(conn.stmt, c, kSqlCChar, col->data.data(),
                                    static_cast<SqlLen>(col->data.size()), &col->indicator)))
                return Described::OdbcError;
            col->bound = true;
            row += static_cast<std::size_t>(col->buffer_size) + 1;
            conn.columns.push_back(std::move(col));
            // Raised only once the column is stored, so the count agrees with the vector even when
            // a later column fails.
            conn.column_count = static_cast<std::uint16_t>(i);
        }
        conn.row_capacity = row;
    } catch (const std::bad_alloc&) {
        return Described::NoMemory;
    }
    return Described::Ok;
}

}  // namespace

Status local_execute(CvnSessionBlock& session, std::uint16_t handle, const CvnSqlConnectRec& rec) {
    if (loaded_driver_manager() == nullptr) return Status(kStsNotLoaded);
    LocalConnection* conn = find_connection(handle);
    if (conn == nullptr) return report(session, CVNAPI_ODBC_NO_CONNECTION, CVN_MSG_ERROR);
    const DriverManager& dm = *conn->dm;

    // Any failure from here on closes the connection: its handle is spent.
    auto failed = [&](bool odbc_error) {
        if (odbc_error) report_odbc_error(session, dm, conn->env, conn->dbc, conn->stmt);
        // Copied first because drop_connection() ends the connection that owns the text, and the
        // final message still needs it. The driver's errors are read before that too, while the
        // handles exist.
        const std::string text = conn->sql_text;
        drop_connection(session, handle);
        return report(session, CVNAPI_ODBC_QUERY_FAILED, CVN_MSG_ERROR, text.c_str(), CVN_ARG_STRING);
    };

    // A connection carries one statement at a time. The previous result's columns and statement go
    // first, so a new query ends any reading of the old rows.
    if (conn->stmt != nullptr) {
        free_columns(*conn);
        if (!sql_ok(dm.free_stmt(conn->stmt, kSqlDrop))) {
            // Reported once here; the release must not try the drop again.
            report_odbc_error(session, dm, conn->env, conn->dbc, conn->stmt);
            conn->stmt = nullptr;
            return failed(false);
        }
        conn->stmt = nullptr;
    }
    // From here on a failure message must not show the previous query's text.
    conn->sql_text.clear();
    try {
        // Select list "NAME", table list "EMP" and condition "ID=1" give "SELECT NAME FROM EMP
        // WHERE ID=1". Empty clauses are left out, an empty select list becomes "*", and the
        // values are inserted as they stand.
        std::string sql = "SELECT ";
        const char* select = field_text(rec.select_list);
        sql += *select != '\0' ? select : "* ";
        const std::pair<const char*, const char*> clauses[] = {
            {"FROM ", field_text(rec.table_list)},
            {"FOR ", field_text(rec.for_clause)},
            {"WHERE ", field_text(rec.condition)},
        };
        for (const auto& [keyword, value] : clauses) {
            if (*value == '\0') continue;
            sql += ' ';
            sql += keyword;
            sql += value;
        }
        conn->sql_text = std::move(sql);
    } catch (const std::bad_alloc&) {
        (void)report(session, CVNAPI_ODBC_SQL_MEMORY, CVN_MSG_INFO);
        return failed(false);
    }
    (void)report(session, CVNAPI_ODBC_SQL_TEXT, CVN_MSG_INFO, conn->sql_text.c_str(), CVN_ARG_STRING);

    if (!sql_ok(dm.alloc_stmt(conn->dbc, &conn->stmt))) {
        // No statement exists after a failed allocation. With a null handle the error is read from
        // the connection, and the release finds no statement to drop.
        conn->stmt = nullptr;
        return failed(true);
    }
    if (!sql_ok(dm.exec_direct(conn->stmt, reinterpret_cast<SqlChar*>(conn->sql_text.data()),
                               static_cast<SqlInteger>(conn->sql_text.size()))))
        return failed(true);
    // The result columns are described after the query has run, and they must be bound before the
    // first fetch.
    switch (describe_columns(session, *conn)) {
        case Described::Ok:
            break;
        case Described::OdbcError:
            return failed(true);
        // The connection is closed as for other failures, but the caller gets the memory status
        // instead of the general query failure that failed() returns.
        case Described::NoMemory: {
            (void)report(session, CVNAPI_ODBC_BIND_MEMORY, CVN_MSG_INFO);
            (void)failed(false);
            return Status(CVNAPI_ODBC_BIND_MEMORY);
        }
    }
    (void)report(session, CVNAPI_ODBC_QUERY_RAN, CVN_MSG_INFO, conn->sql_text.c_str(), CVN_ARG_STRING);
    return Status();
}

Status local_fetch(CvnSessionBlock& session, std::uint16_t handle, char** row) {
    // Cleared before any check, so a NULL row with status 0 means there is no row, and a failure
    // leaves no old pointer behind.
    if (row != nullptr) *row = nullptr;
    if (loaded_driver_manager() == nullptr) return Status(kStsNotLoaded);
    LocalConnection* conn = find_connection(handle);
    if (conn == nullptr) return report(session, CVNAPI_ODBC_NO_CONNECTION, CVN_MSG_ERROR);
    // No query has run on the connection: there is no row to give.
    if (conn->stmt == nullptr) return Status();
    const DriverManager& dm = *conn->dm;
    // The buffers are reused for every row. Clearing them keeps the tail of a longer earlier value
    // out of this one and lets strnlen() find the end.
    for (auto& col : conn->columns) std::fill(col->data.begin(), col->data.end(), '\0');
    const SqlReturn rc = dm.fetch(conn->stmt);
    if (rc == kSqlNoData) return Status();
    // Unlike a failed query, a failed fetch leaves the connection open, and the driver's own
    // return code becomes the status.
    if (!sql_ok(rc)) {
        report_odbc_error(session, dm, conn->env, conn->dbc, conn->stmt);
        return Status(rc);
    }
    std::string text;
    text.reserve(conn->row_capacity);
    for (const auto& col : conn->columns) {
        // A database NULL has a negative indicator and gives an empty field, but its TAB is still
        // written. The values 7, NULL and Ann become "7", TAB, TAB, "Ann", TAB.
        if (col->indicator > 0) text.append(col->data.data(), strnlen(col->data.data(), col->data.size()));
        text += '\t';
    }
    void* block = nullptr;
    // The three extra bytes are CR, LF and the NUL, which the second memcpy() takes from the
    // literal.
    if (Status s = cvn::net::session_alloc(session, static_cast<std::uint32_t>(text.size() + 3), &block);
        !s.ok())
        return s;
    std::memcpy(block, text.data(), text.size());
    std::memcpy(static_cast<char*>(block) + text.size(), "\r\n", 3);
    (void)report(session, CVNAPI_ODBC_ROW, CVN_MSG_DEBUG, text.c_str(), CVN_ARG_STRING);
    // Without a place for the row the text is freed again, but the fetch has already moved past
    // it.
    if (row != nullptr)
        *row = static_cast<char*>(block);
    else
        (void)cvn::net::session_free(session, block);
    return Status();
}

Status local_column_count(CvnSessionBlock& session, std::uint16_t handle, std::uint16_t* count,
                          std::uint8_t* multi_table) {
    if (loaded_driver_manager() == nullptr) return Status(kStsNotLoaded);
    const LocalConnection* conn = find_connection(handle);
    if (conn == nullptr) {
        // An unknown handle, such as that of a connection closed by a failed query, gives count 0
        // and leaves multi_table alone.
        if (count != nullptr) *count = 0;
        return report(session, CVNAPI_ODBC_NO_CONNECTION, CVN_MSG_ERROR);
    }
    if (count != nullptr) *count = conn->column_count;
    if (multi_table != nullptr) *multi_table = conn->multi_table;
    return Status();
}

Status local_column_desc(CvnSessionBlock& session, std::uint16_t handle, std::uint16_t column,
                         CvnSqlColumn* out) {
    if (loaded_driver_manager() == nullptr) return Status(kStsNotLoaded);
    const LocalConnection* conn = find_connection(handle);
    if (conn == nullptr) return report(session, CVNAPI_ODBC_NO_CONNECTION, CVN_MSG_ERROR);
    // Columns count from 1: 0 names none (and must not read the one before).
    if (out == nullptr || column == 0 || column > conn->column_count || column > conn->columns.size() ||
        !conn->columns[column - 1u])
        return Status();
    const ColumnDesc& col = *conn->columns[column - 1u];
    // Filled apart and assigned whole at the end, so unused fields are zero and no earlier content
    // of the caller's record survives.
    CvnSqlColumn rec{};
    copy_field(session, rec.qualifier, sizeof rec.qualifier, col.qualifier);
    copy_field(session, rec.owner, sizeof rec.owner, col.owner);
    copy_field(session, rec.table, sizeof rec.table, col.table);
    copy_field(session, rec.column, sizeof rec.column, col.name);
    // Negative type codes wrap in the unsigned field: -1 is handed over as 65535.
    rec.data_type = static_cast<std::uint16_t>(col.sql_type);
    // This is the size of the bound text buffer with its NUL, not the declared width: VARCHAR(40)
    // gives 41.
    rec.length = static_cast<std::uint16_t>(col.buffer_size);
    copy_field(session, rec.type_name, sizeof rec.type_name, col.type_name);
    rec.precision = static_cast<std::uint16_t>(col.precision);
    rec.scale = static_cast<std::uint16_t>(col.scale);
    rec.radix = static_cast<std::uint16_t>(col.nullable);  // the record's last word carries nullability here
    *out = rec;
    return Status();
}

}  // namespace cvn::api::odbc
