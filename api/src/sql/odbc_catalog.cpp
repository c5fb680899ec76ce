// Catalogue calls of the local SQL road: the data sources of the driver
// manager with their driver rows, the lookup of data sources by pattern,
// and the tables and columns of a data source, each listing on a private
// connection of its own.
#include <cstring>
#include <vector>

#include "api_guard.hpp"
#include "cvn/session.hpp"
#include "cvnnet_msg.h"
#include "mbtext32.h"
#include "odbc_connection.hpp"
#include "odbc_local.hpp"

namespace cvn::api::odbc {
namespace {

constexpr std::size_t kMaxEntries = 0xFFFF;  // counts are 16-bit
constexpr SqlLen kCatalogText = 256;

// Copies the gathered records into one block of the session's allocator;
// none gives NULL.
template <class Rec>
Status hand_out(CvnSessionBlock& session, const std::vector<Rec>& recs, Rec** out, std::uint16_t* count) {
    if (recs.empty()) return Status();
    cvn::net::SessionPtr<Rec> block;
    if (Status s = cvn::net::session_alloc_array(session, recs.size(), block); !s.ok()) return s;
    std::memcpy(block.get(), recs.data(), recs.size() * sizeof(Rec));
    *out = block.release();
    *count = static_cast<std::uint16_t>(recs.size());
    return Status();
}

// The driver library a data source's driver entry names. The entry is a
// path, or (the usual form of odbc.ini) the name of a driver installed in
// odbcinst.ini, whose own "Driver" entry is the library: a name is resolved
// there, so that the driver file name is the library's whatever form the
// data source takes. A name odbcinst.ini does not know stays as it is.
std::string driver_library(const DriverManager& dm, const char* driver) {
    if (std::strchr(driver, '/') != nullptr || std::strchr(driver, '\\') != nullptr) return driver;
    char library[256] = {};
    dm.profile_string(driver, "Driver", "", library, sizeof library, "ODBCINST.INI");
    library[sizeof library - 1] = '\0';
    return library[0] != '\0' ? std::string(library) : std::string(driver);
}

// The driver file name of a driver entry: the part after the last "\" or
// "/", at most 32 bytes of whole characters, upper-cased.
std::string driver_file_name(const CvnSessionBlock& session, const char* driver) {
    const char* start = driver;
    for (const char* p = driver; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/') start = p + 1;
    char field[sizeof(CvnDsnInfo::name33_164)] = {};
    copy_field(session, field, sizeof field, start);
    char upper[sizeof field] = {};
    (void)GCMapString(session.locale_handle, upper, sizeof upper, field, -1, GC_MAP_UPPER);
    upper[sizeof upper - 1] = '\0';
    return std::string(upper);
}

// Names of every data source, in the driver manager's order.
Status data_source_names(CvnSessionBlock& session, DriverManager& dm, std::vector<std::string>& names) {
    if (!ensure_environment(session, dm)) return Status(CVNAPI_ODBC_LIST_FAILED);
    names.reserve(256);
    for (;;) {
        SqlChar name[32] = {};
        SqlChar description[1024] = {};
        SqlSmallInt name_len = 0, description_len = 0;
        if (!sql_ok(dm.data_sources(dm.env, kSqlFetchNext, name, sizeof name, &name_len, description,
                                    sizeof description, &description_len)))
            break;
        name[sizeof name - 1] = 0;
        if (names.size() >= kMaxEntries) return Status(CVNAPI_ODBC_LIST_FAILED);
        if (names.size() == names.capacity()) names.reserve(names.size() + 256);
        names.emplace_back(reinterpret_cast<const char*>(name));
    }
    names.shrink_to_fit();
    return Status();
}

// One column bound as text for a catalogue listing.
struct TextColumn {
    char data[kCatalogText] = {};
    SqlLen indicator = 0;
    std::string_view text() const noexcept {
        return indicator > 0 ? std::string_view(data, strnlen(data, sizeof data)) : std::string_view();
    }
};
struct NumberColumn {
    std::int32_t value = 0;
    SqlLen indicator = 0;
    // A 16-bit field: negative codes keep their 16-bit form, sizes beyond
    // 65535 stay at 65535 rather than wrap; NULL gives 0.
    std::uint16_t word() const noexcept {
        if (indicator == kSqlNullData) return 0;
        if (value > 0xFFFF) return 0xFFFF;
        return static_cast<std::uint16_t>(value);
    }
};

std::uint16_t table_type_code(std::string_view type) noexcept {
    struct Code {
        std::string_view text;
        std::uint16_t code;
    };
    static constexpr Code kCodes[] = {
        {"TABLE", 1},           {"VIEW", 2},  {"SYSTEM TABLE", 4}, {"GLOBAL TEMPORARY", 7},
        {"LOCAL TEMPORARY", 8}, {"ALIAS", 9}, {"SYNONYM", 5}};
    for (const Code& c : kCodes)
        if (type == c.text) return c.code;
    return 10;  // any other text, and none
}

// A private connection that lives for one catalogue call.
class PrivateConnection {
public:
    explicit PrivateConnection(CvnSessionBlock& session) : session_(session) {}
    ~PrivateConnection() {
        if (conn_) release_connection(session_, *conn_);
    }
    PrivateConnection(const PrivateConnection&) = delete;
    PrivateConnection& operator=(const PrivateConnection&) = delete;

    // Connects and allocates the statement; false after reporting the error.
    bool open(DriverManager& dm, const CvnSqlConnectRec& rec) {
        // The listing ends with its own level-4 message, not the connect's.
        if (!open_connection(session_, dm, rec, 0, nullptr, conn_).ok()) return false;
        if (!sql_ok(dm.alloc_stmt(conn_->dbc, &conn_->stmt))) {
            conn_->stmt = nullptr;
            error();
            return false;
        }
        return true;
    }
    void error() { report_odbc_error(session_, *conn_->dm, conn_->env, conn_->dbc, conn_->stmt); }
    LocalConnection& conn() { return *conn_; }

private:
    CvnSessionBlock& session_;
    std::unique_ptr<LocalConnection> conn_;
};

}  // namespace

Status list_data_sources(CvnSessionBlock& session, CvnDsnInfo** out, std::uint16_t* count) {
    *out = nullptr;
    *count = 0;
    DriverManager* dm = load_driver_manager();
    if (dm == nullptr) return Status(kStsNotLoaded);
    std::vector<std::string> names;
    std::vector<CvnDsnInfo> recs;
    Status s = data_source_names(session, *dm, names);
    if (s.ok()) {
        recs.reserve(names.size());
        for (const std::string& name : names) {
            char driver[256] = {};
            dm->profile_string(name.c_str(), "Driver", "", driver, sizeof driver, "ODBC.INI");
            if (driver[0] == '\0')
                dm->profile_string(name.c_str(), "Driver32", "", driver, sizeof driver, "ODBC.INI");
            driver[sizeof driver - 1] = '\0';
            if (driver[0] == '\0') {
                // One data source without a driver entry leaves the others listed.
                (void)report(session, CVNAPI_ODBC_NO_DRIVER, CVN_MSG_INFO, name.c_str(), CVN_ARG_STRING,
                             "ODBC.INI", CVN_ARG_STRING);
                continue;
            }
            CvnDsnInfo rec{};
            copy_field(session, rec.dsn, sizeof rec.dsn, name);
            const std::string file = driver_file_name(session, driver_library(*dm, driver).c_str());
            copy_field(session, rec.name33_164, sizeof rec.name33_164, file);
            const DriverRow& row = find_driver_row(file);
            copy_field(session, rec.description, sizeof rec.description, row.description);
            rec.word33 = row.number;
            rec.word197 = row.mask;
            recs.push_back(rec);
        }
        s = hand_out(session, recs, out, count);
    }
    if (!s.ok()) return report(session, CVNAPI_ODBC_LIST_FAILED, CVN_MSG_ERROR);
    return Status();
}

Status find_data_sources(CvnSessionBlock& session, const CvnDsnInfo& pattern, CvnDsnInfo** out,
                         std::uint16_t* count) {
    *out = nullptr;
    *count = 0;
    CvnDsnInfo* all = nullptr;
    std::uint16_t n = 0;
    if (Status s = list_data_sources(session, &all, &n); !s.ok()) return s;
    cvn::net::SessionPtr<CvnDsnInfo> owned(all, cvn::net::SessionFree{&session});
    using cvn::net::session_name;
    const std::string_view want_name = session_name(pattern.dsn, sizeof pattern.dsn);
    const std::string_view want_driver = session_name(pattern.name33_164, sizeof pattern.name33_164);
    const std::string want_description(session_name(pattern.description, sizeof pattern.description));
    std::vector<CvnDsnInfo> kept;
    for (std::uint16_t i = 0; i < n; ++i) {
        const CvnDsnInfo& rec = all[i];
        const std::string description(session_name(rec.description, sizeof rec.description));
        if (!want_name.empty() && want_name != session_name(rec.dsn, sizeof rec.dsn)) continue;
        if (!want_driver.empty() &&
            !want_driver.starts_with(session_name(rec.name33_164, sizeof rec.name33_164)))
            continue;
        if (!want_description.empty() && GCStrcmp(session.locale_handle, want_description.c_str(), -1,
                                                  description.c_str(), -1, GC_CMP_IGNORE_CASE) != 0)
            continue;
        if (pattern.word33 != 0 && pattern.word33 != rec.word33) continue;
        if (pattern.word197 != 0 && pattern.word197 != rec.word197) continue;
        kept.push_back(rec);
    }
    return hand_out(session, kept, out, count);
}

Status list_tables(CvnSessionBlock& session, const CvnSqlConnectRec& rec, CvnSqlTable** out,
                   std::uint16_t* count) {
    *out = nullptr;
    *count = 0;
    DriverManager* dm = driver_manager_for_connection();
    if (dm == nullptr) return Status(kStsNotLoaded);
    auto failed = [&] { return report(session, CVNAPI_ODBC_TABLES_FAILED, CVN_MSG_ERROR); };

    PrivateConnection pc(session);
    if (!pc.open(*dm, rec)) return failed();
    LocalConnection& conn = pc.conn();
    TextColumn cols[4];
    if (!sql_ok(dm->tables(conn.stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0))) {
        pc.error();
        return failed();
    }
    for (SqlUSmallInt c = 1; c <= 4; ++c) {
        if (!sql_ok(dm->bind_col(conn.stmt, c, kSqlCChar, cols[c - 1].data, kCatalogText,
                                 &cols[c - 1].indicator))) {
            pc.error();
            return failed();
        }
    }
    std::vector<CvnSqlTable> tables;
    tables.reserve(128);
    for (;;) {
        for (TextColumn& col : cols) std::memset(col.data, 0, sizeof col.data);
        const SqlReturn rc = dm->fetch(conn.stmt);
        if (rc == kSqlNoData) break;
        if (!sql_ok(rc) || tables.size() >= kMaxEntries) {
            if (!sql_ok(rc)) pc.error();
            return failed();
        }
        if (tables.size() == tables.capacity()) tables.reserve(tables.size() + 128);
        CvnSqlTable t{};
        copy_field(session, t.qualifier, sizeof t.qualifier, cols[0].text());
        copy_field(session, t.owner, sizeof t.owner, cols[1].text());
        copy_field(session, t.name, sizeof t.name, cols[2].text());
        t.type = table_type_code(cols[3].text());
        tables.push_back(t);
    }
    if (tables.empty()) {
        (void)report(session, CVNAPI_ODBC_NO_TABLES, CVN_MSG_INFO);
        return Status();
    }
    if (Status s = hand_out(session, tables, out, count); !s.ok()) return failed();
    return Status();
}

Status list_columns(CvnSessionBlock& session, const CvnSqlConnectRec& rec, CvnSqlColumn** out,
                    std::uint16_t* count) {
    *out = nullptr;
    *count = 0;
    DriverManager* dm = driver_manager_for_connection();
    if (dm == nullptr) return Status(kStsNotLoaded);
    const std::string table_text = field_text(rec.table_list);
    if (table_text.empty()) return report(session, CVNAPI_ODBC_NO_TABLE, CVN_MSG_ERROR);
    auto failed = [&] {
        return report(session, CVNAPI_ODBC_COLUMNS_FAILED, CVN_MSG_ERROR, table_text.c_str(), CVN_ARG_STRING);
    };

    // The table's own name: after the text's last "." or "\", stepping back
    // whole characters of the session's locale.
    const char* start = table_text.c_str();
    const char* name = start + table_text.size();
    while (name > start) {
        const char* prev = GCPrevChar(session.locale_handle, start, name, 0);
        if (prev == nullptr || prev >= name) break;
        if (*prev == '.' || *prev == '\\') break;
        name = prev;
    }
    std::string table_name(name);

    PrivateConnection pc(session);
    if (!pc.open(*dm, rec)) return failed();
    LocalConnection& conn = pc.conn();
    if (!sql_ok(dm->columns(conn.stmt, nullptr, 0, nullptr, 0, reinterpret_cast<SqlChar*>(table_name.data()),
                            kSqlNts, nullptr, 0))) {
        pc.error();
        return failed();
    }
    // Result columns: 1-4 names, 5 data type, 6 type name, 7 precision,
    // 8 length, 9 scale, 10 radix, 11 nullable, 12 remarks.
    TextColumn texts[6];      // columns 1 to 4, 6 and 12
    NumberColumn numbers[6];  // columns 5, 7 to 11
    const SqlUSmallInt text_cols[6] = {1, 2, 3, 4, 6, 12};
    const SqlUSmallInt number_cols[6] = {5, 7, 8, 9, 10, 11};
    for (int i = 0; i < 6; ++i) {
        if (!sql_ok(dm->bind_col(conn.stmt, text_cols[i], kSqlCChar, texts[i].data, kCatalogText,
                                 &texts[i].indicator)) ||
            !sql_ok(dm->bind_col(conn.stmt, number_cols[i], kSqlCSLong, &numbers[i].value,
                                 sizeof numbers[i].value, &numbers[i].indicator))) {
            pc.error();
            return failed();
        }
    }
    std::vector<CvnSqlColumn> columns;
    columns.reserve(256);
    for (;;) {
        for (TextColumn& col : texts) std::memset(col.data, 0, sizeof col.data);
        for (NumberColumn& col : numbers) col.value = 0;
        const SqlReturn rc = dm->fetch(conn.stmt);
        if (rc == kSqlNoData) break;
        if (!sql_ok(rc) || columns.size() >= kMaxEntries) {
            if (!sql_ok(rc)) pc.error();
            return failed();
        }
        if (columns.size() == columns.capacity()) columns.reserve(columns.size() + 256);
        CvnSqlColumn c{};
        copy_field(session, c.qualifier, sizeof c.qualifier, texts[0].text());
        copy_field(session, c.owner, sizeof c.owner, texts[1].text());
        copy_field(session, c.table, sizeof c.table, texts[2].text());
        copy_field(session, c.column, sizeof c.column, texts[3].text());
        c.data_type = numbers[0].word();
        c.length = numbers[2].word();
        copy_field(session, c.type_name, sizeof c.type_name, texts[4].text());
        c.precision = numbers[1].word();
        c.scale = numbers[3].word();
        c.radix = numbers[4].word();
        columns.push_back(c);
    }
    if (columns.empty()) {
        (void)report(session, CVNAPI_ODBC_NO_COLUMNS, CVN_MSG_INFO, table_text.c_str(), CVN_ARG_STRING);
        return Status();
    }
    if (Status s = hand_out(session, columns, out, count); !s.ok()) return failed();
    return Status();
}

}  // namespace cvn::api::odbc
