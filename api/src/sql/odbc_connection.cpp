// Local SQL connections: the connection text built from the caller's SQL
// connection record, connecting through the driver manager, the
// process-wide connection table, disconnecting and releasing.
#include "odbc_connection.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <string.h>  // explicit_bzero

#include "api_guard.hpp"
#include "cvn/session.hpp"
#include "cvnnet_msg.h"
#include "mbtext32.h"
#include "odbc_local.hpp"

namespace cvn::api::odbc {
namespace {

// The process-wide table of local connections: slot i holds handle i + 1;
// an empty slot is reused before the table grows. Used from one thread.
std::vector<std::unique_ptr<LocalConnection>>& connection_table() {
    // Allocated once and never deleted, so static destruction at exit never runs over the records.
    static auto* table = new std::vector<std::unique_ptr<LocalConnection>>();
    return *table;
}

// Overwrites a text that held a password before it is freed.
void wipe(std::string& text) noexcept {
    // A plain memset just before the text is freed could be optimised away; explicit_bzero is not.
    // It must come before clear(), which sets size() to 0.
    if (!text.empty()) explicit_bzero(text.data(), text.size());
    text.clear();
}

// Ties a field of the caller's record to its keyword. A null keyword marks the server field, whose
// keyword is chosen per driver.
struct Keyword {
    const char* CvnSqlConnectRec::*field;
    const char* keyword;
    bool limited;  // value of at most CVN_ODBC_VALUE_MAX characters
    bool secret;   // never shown in a message
};

}  // namespace

// width must be at least 1, since width - 1 is unsigned and would wrap at 0. The text needs no NUL
// of its own.
void copy_field(const CvnSessionBlock& session, char* field, std::size_t width,
                std::string_view text) noexcept {
    std::size_t n = text.size();
    if (n > width - 1) {
        // Cut before the character that would not fit whole: step through
        // a NUL-terminated copy of the bytes that could fit.
        char head[256];
        const std::size_t take = std::min(width - 1, sizeof head - 1);
        std::memcpy(head, text.data(), take);
        head[take] = '\0';
        const char* p = head;
        while (*p != '\0') {
            // A step past take means the last character was cut in half, so p stays before it.
            // With width 5 and "abc" plus a two-byte character, take is 4, the step from offset 3
            // leads to 5, and n becomes 3. The test next <= p keeps a step that does not advance
            // from looping forever.
            const char* next = GCNextChar(session.locale_handle, p, 0);
            if (next == nullptr || next <= p || static_cast<std::size_t>(next - head) > take) break;
            p = next;
        }
        n = static_cast<std::size_t>(p - head);
    }
    if (n > 0) std::memcpy(field, text.data(), n);
    // n is at most width - 1 here, so at least one NUL is written, and no old bytes stay behind
    // the text.
    std::memset(field + n, 0, width - n);
}

// Joins the filled fields in table order behind the data source name. With mapping on and the long
// server keyword, the result looks like "DSN=sales;UID=SCOTT;PWD=TIGER;SERVER=db1".
Status build_connect_text(CvnSessionBlock& session, const CvnSqlConnectRec& rec, std::string& text) {
    text.clear();
    const std::string_view dsn = field_text(rec.dsn);
    // A ";" would end the value and start an attribute of the caller's
    // choosing (drivers differ in how they read braces, so none is quoted).
    if (dsn.find(';') != std::string_view::npos) return Status(CVNAPI_ODBC_TEXT_FAILED);
    std::string built = "DSN=";
    built += dsn;

    // Mapping and server keyword come from the data source's driver row; a
    // data source the driver manager does not list maps credentials.
    bool mapping = true;
    bool short_keyword = false;
    // Strictly smaller, so the zeroed pattern keeps a NUL after the name. A longer name skips the
    // lookup and keeps the defaults: mapping on, keyword "SERVER=".
    if (dsn.size() < sizeof(CvnDsnInfo::dsn)) {
        CvnDsnInfo pattern{};
        std::memcpy(pattern.dsn, dsn.data(), dsn.size());
        CvnDsnInfo* found = nullptr;
        std::uint16_t count = 0;
        if (Status s = find_data_sources(session, pattern, &found, &count); !s.ok()) return s;
        if (count > 0) {
            // Only the first listed source decides. Both flags are copied out before the listing
            // is freed.
            const DriverRow& row =
                find_driver_row(cvn::net::session_name(found[0].name33_164, sizeof found[0].name33_164));
            mapping = row.mapping;
            short_keyword = row.short_keyword;
        }
        (void)cvn::net::session_free(session, found);
    }

    static const Keyword kKeywords[] = {
        {&CvnSqlConnectRec::user_id, "UID=", true, false},
        {&CvnSqlConnectRec::password, "PWD=", true, true},
        {&CvnSqlConnectRec::server, nullptr, true, false},
        {&CvnSqlConnectRec::application, "APP=", true, false},
        {&CvnSqlConnectRec::database, "DATABASE=", true, false},
        {&CvnSqlConnectRec::files, "FILES=", false, false},
        {&CvnSqlConnectRec::dictionary, "DICT=", false, false},
    };
    for (const Keyword& k : kKeywords) {
        const char* value = field_text(rec.*k.field);
        // A null or empty field adds nothing, not even its keyword.
        if (*value == '\0') continue;
        // The limit counts characters in the session's locale, not bytes, so a multibyte value may
        // take more bytes than the limit.
        if (k.limited && GCNumChars(session.locale_handle, value, -1, 0) > CVN_ODBC_VALUE_MAX) {
            const std::int32_t limit = CVN_ODBC_VALUE_MAX;
            // The password comes second in the table, so built may already hold it when a later
            // field fails. Each failing exit from this loop wipes it first.
            wipe(built);
            (void)report(session, CVNAPI_ODBC_VALUE_TOO_LONG, CVN_MSG_INFO, k.secret ? "" : value,
                         CVN_ARG_STRING, &limit, CVN_ARG_INT32);
            return Status(CVNAPI_ODBC_VALUE_TOO_LONG);
        }
        // The rule for the data source name holds for each value too: a semicolon would start a
        // new attribute.
        if (std::strchr(value, ';') != nullptr) {
            wipe(built);
            return Status(CVNAPI_ODBC_TEXT_FAILED);
        }
        std::string v(value);
        const bool credential =
            k.field == &CvnSqlConnectRec::user_id || k.field == &CvnSqlConnectRec::password;
        if (mapping && credential) {
            // A copy is mapped: the caller's record keeps its own text.
            (void)GCMapString(session.locale_handle, v.data(), static_cast<std::int32_t>(v.size() + 1), value,
                              -1, GC_MAP_UPPER);
        }
        built += ';';
        built += k.keyword != nullptr ? k.keyword : (short_keyword ? "SRVR=" : "SERVER=");
        built += v;
        // v may hold the password in this round, so it is wiped before it goes out of scope.
        wipe(v);
    }
    // This limit is in bytes and covers the whole text, including the name, files and dictionary
    // values that have no limit of their own.
    if (built.size() > CVN_ODBC_CONNECT_TEXT_MAX) {
        wipe(built);
        return Status(CVNAPI_ODBC_TEXT_FAILED);
    }
    const char* server = field_text(rec.server);
    if (*server != '\0')
        (void)report(session, CVNAPI_ODBC_TEXT_SERVER, CVN_MSG_INFO, server, CVN_ARG_STRING);
    else
        (void)report(session, CVNAPI_ODBC_TEXT_NO_SERVER, CVN_MSG_INFO);
    // The caller's text stays empty until this point, so after a failure the caller has nothing to
    // wipe.
    text.swap(built);
    return Status();
}

Status open_connection(CvnSessionBlock& session, DriverManager& dm, const CvnSqlConnectRec& rec,
                       std::uint32_t failed, const char* failed_arg, std::unique_ptr<LocalConnection>& out) {
    // Called after the specific message has been reported, so the caller's general message comes
    // last.
    auto fail = [&]() {
        if (failed == 0) return Status(CVNAPI_ODBC_CONNECT_FAILED);
        return report(session, failed, CVN_MSG_ERROR, failed_arg, failed_arg != nullptr ? CVN_ARG_STRING : 0);
    };
    std::unique_ptr<LocalConnection> conn(new (std::nothrow) LocalConnection());
    if (!conn) {
        (void)report(session, CVNAPI_ODBC_RECORD_MEMORY, CVN_MSG_INFO);
        return fail();
    }
    conn->dm = &dm;
    std::string text;
    if (Status s = build_connect_text(session, rec, text); !s.ok()) {
        (void)report(session, CVNAPI_ODBC_TEXT_FAILED, CVN_MSG_INFO);
        return fail();
    }
    if (!ensure_environment(session, dm)) {
        wipe(text);
        return fail();
    }
    // The record keeps its own copy of the environment handle, because forget_driver_manager
    // clears dm.env while connections may still be open.
    conn->env = dm.env;
    if (!sql_ok(dm.alloc_connect(conn->env, &conn->dbc))) {
        report_odbc_error(session, dm, conn->env, conn->dbc, nullptr);
        conn->dbc = nullptr;
        wipe(text);
        return fail();
    }
    SqlChar completed[512] = {};
    SqlSmallInt completed_len = 0;
    const SqlReturn rc =
        dm.driver_connect(conn->dbc, nullptr, reinterpret_cast<SqlChar*>(text.data()), kSqlNts, completed,
                          sizeof completed, &completed_len, kSqlDriverNoPrompt);
    // Both texts name the password: neither outlives the connect.
    wipe(text);
    explicit_bzero(completed, sizeof completed);
    if (!sql_ok(rc)) {
        // The diagnostics belong to the connection handle, so they are read before the release
        // frees it. connected is still false here, so the release skips the disconnect and only
        // frees the handle.
        report_odbc_error(session, dm, conn->env, conn->dbc, nullptr);
        release_connection(session, *conn);
        return fail();
    }
    conn->connected = true;
    out = std::move(conn);
    return Status();
}

void free_columns(LocalConnection& conn) noexcept {
    conn.columns.clear();
    conn.column_count = 0;
    conn.row_capacity = 0;
    conn.multi_table = 0;
}

// ODBC requires this order: statement, disconnect, then free. Each handle is cleared even when its
// call fails, so a second release does nothing twice. The environment stays, as other connections
// of the same driver manager share it.
void release_connection(CvnSessionBlock& session, LocalConnection& conn) {
    free_columns(conn);
    DriverManager& dm = *conn.dm;
    if (conn.stmt != nullptr) {
        if (!sql_ok(dm.free_stmt(conn.stmt, kSqlDrop)))
            report_odbc_error(session, dm, conn.env, conn.dbc, conn.stmt);
        conn.stmt = nullptr;
    }
    if (conn.connected) {
        if (!sql_ok(dm.disconnect(conn.dbc))) report_odbc_error(session, dm, conn.env, conn.dbc, nullptr);
        conn.connected = false;
    }
    if (conn.dbc != nullptr) {
        if (!sql_ok(dm.free_connect(conn.dbc))) report_odbc_error(session, dm, conn.env, conn.dbc, nullptr);
        conn.dbc = nullptr;
    }
    conn.sql_text.clear();
}

// Handle 3 reads slot 2; handle 0, a number past the end and an emptied slot all give null. The
// pointer survives growth of the table, which moves only the owning pointers, and ends with
// drop_connection.
LocalConnection* find_connection(std::uint16_t handle) noexcept {
    auto& table = connection_table();
    if (handle == 0 || handle > table.size()) return nullptr;
    return table[handle - 1u].get();
}

void drop_connection(CvnSessionBlock& session, std::uint16_t handle) {
    LocalConnection* conn = find_connection(handle);
    if (conn == nullptr) return;
    release_connection(session, *conn);
    // The slot is emptied, not erased, so the other handles keep their numbers. A later connection
    // can get this number again.
    connection_table()[handle - 1u].reset();
}

// The handle reads 0, which is never valid, until the connection is in the table. A slot is chosen
// only after connecting, so a failed connect leaves the table unchanged.
Status local_connect(CvnSessionBlock& session, std::uint16_t* handle, const CvnSqlConnectRec& rec) {
    if (handle != nullptr) *handle = 0;
    DriverManager* dm = driver_manager_for_connection();
    if (dm == nullptr) return Status(kStsNotLoaded);
    std::unique_ptr<LocalConnection> conn;
    if (Status s = open_connection(session, *dm, rec, CVNAPI_ODBC_CONNECT_FAILED, nullptr, conn); !s.ok())
        return s;

    auto& table = connection_table();
    // Takes the lowest empty slot: with slots 0 and 2 in use, the new connection gets slot 1 and
    // handle 2.
    std::size_t slot = 0;
    while (slot < table.size() && table[slot]) ++slot;
    if (slot == table.size()) {
        // Handles are 16-bit: a full table refuses the connection.
        if (table.size() >= 0xFFFFu) {
            // Destroying the record closes no ODBC handle, so the open connection is released
            // explicitly before the record goes. The last usable slot is 65534, handle 65535; one
            // more would wrap to 0.
            release_connection(session, *conn);
            return report(session, CVNAPI_ODBC_CONNECT_FAILED, CVN_MSG_ERROR);
        }
        try {
            table.emplace_back();
        } catch (const std::bad_alloc&) {
            release_connection(session, *conn);
            return report(session, CVNAPI_ODBC_CONNECT_FAILED, CVN_MSG_ERROR);
        }
    }
    table[slot] = std::move(conn);
    if (handle != nullptr) *handle = static_cast<std::uint16_t>(slot + 1);
    (void)report(session, CVNAPI_ODBC_CONNECTED, CVN_MSG_INFO);
    return Status();
}

Status local_disconnect(CvnSessionBlock& session, std::uint16_t handle) {
    if (loaded_driver_manager() == nullptr) return Status(kStsNotLoaded);
    // An unknown or already dropped handle counts as success, without the disconnected message.
    if (find_connection(handle) == nullptr) return Status();
    drop_connection(session, handle);
    (void)report(session, CVNAPI_ODBC_DISCONNECTED, CVN_MSG_INFO);
    return Status();
}

}  // namespace cvn::api::odbc
