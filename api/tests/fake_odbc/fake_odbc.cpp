// A scripted ODBC driver manager for the tests of the local SQL road: it
// exports the ODBC 2.x entry points the road looks up (and the installer's
// profile reader) over an in-memory script of data sources, result columns
// and rows, and fails any named call on request. Tests reach the script
// through the fake_odbc_* functions of the same loaded library.
//
// Built twice: once whole, once without SQLColAttributes
// (FAKE_ODBC_WITHOUT_COLATTRIBUTES) for the missing-entry-point path.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The C linkage keeps the names unmangled, so a lookup by plain name in the loaded library finds
// them; the visibility attribute keeps them exported even when a build hides symbols by default.
#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

using Ret = std::int16_t;
using Len = std::int64_t;

struct Column {
    std::string name, table;
    int type = 12, precision = 10, scale = 0;
};
using Row = std::vector<std::optional<std::string>>;

// Where a fetch stores one column. The memory belongs to the caller and must stay valid for as
// long as the statement is fetched with this binding.
struct Binding {
    std::int16_t ctype = 0;
    void* data = nullptr;
    Len size = 0;
    Len* indicator = nullptr;
};

// The rows pointer refers to one of the script's own sets, not to a copy, so rows added after the
// execute call are still fetched. While it is null, SQLFetch reports the end of the data.
struct Stmt {
    const std::vector<Row>* rows = nullptr;
    std::size_t next = 0;
    std::map<int, Binding> bound;
};

struct Script {
    std::vector<std::pair<std::string, std::string>> dsns;  // name, driver ("": none)
    std::vector<Column> columns;
    std::vector<Row> sets[3];               // query rows, table rows, column rows
    std::map<std::string, int> fail_after;  // function -> successful calls left
    std::map<std::string, int> calls;
    // The default matches no descriptor type, because the types arrive as unsigned 16-bit numbers
    // and cannot equal -1.
    int fail_attribute = -1;
    std::string error_function;  // the call that failed last, until SQLError tells it
    std::string connect_text, sql;
    std::size_t dsn_pos = 0;
    int live = 0;  // connections and statements not freed
    std::map<void*, std::unique_ptr<Stmt>> statements;
};
Script& script() {
    static Script s;
    return s;
}

// All connections share the address of dbc_tag, so the fake cannot tell two of them apart; the
// live count alone shows how many are open.
int env_tag, dbc_tag;  // handles are the addresses of these or of Stmt objects

// True when fn is to fail on this call; the failure is kept for SQLError.
bool failing(const char* fn) {
    Script& s = script();
    // Counted before the outcome is decided, so fake_odbc_calls includes the calls that failed.
    ++s.calls[fn];
    auto it = s.fail_after.find(fn);
    if (it == s.fail_after.end()) return false;
    // With a count of 2, two calls pass and take it to 1 and then 0, and the third fails. The
    // count stays at 0, so later calls of that name go on failing.
    if (it->second > 0) {
        --it->second;
        return false;
    }
    s.error_function = fn;
    return true;
}

// The length told is that of the whole text even when the copy is cut: "Sales" into 4 bytes gives
// "Sal" with its NUL and a length of 5. A null or empty buffer still gets the length.
void put_text(char* out, int size, const std::string& text, std::int16_t* len) {
    if (len != nullptr) *len = static_cast<std::int16_t>(text.size());
    if (out == nullptr || size <= 0) return;
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

// ---- Script ----

FAKE_API void fake_odbc_reset() {
    // This also destroys the statements still open, so statement handles and the texts returned by
    // fake_odbc_connect_text and fake_odbc_sql must not be used afterwards.
    script() = Script{};
}
FAKE_API void fake_odbc_add_dsn(const char* name, const char* driver) {
    script().dsns.emplace_back(name, driver);
}
FAKE_API void fake_odbc_add_column(const char* name, const char* table, int type, int precision, int scale) {
    script().columns.push_back(Column{name, table, type, precision, scale});
}
// A row of result set `set` (0 query, 1 tables, 2 columns); a NULL value is
// a NULL column.
FAKE_API void fake_odbc_add_row(int set, int count, const char* const* values) {
    Row row;
    for (int i = 0; i < count; ++i)
        row.push_back(values[i] ? std::optional<std::string>(values[i]) : std::nullopt);
    // The set number is used unchecked and must be 0 to 2. The row's width is not compared with
    // the scripted columns; SQLFetch gives NULL where a row is too short.
    script().sets[set].push_back(std::move(row));
}
// The named call fails (answers -1) after `after` successful calls.
FAKE_API void fake_odbc_fail(const char* function, int after) {
    script().fail_after[function] = after;
}
// SQLColAttributes fails for this descriptor type.
FAKE_API void fake_odbc_fail_attribute(int attribute) {
    script().fail_attribute = attribute;
}
FAKE_API const char* fake_odbc_connect_text() {
    return script().connect_text.c_str();
}
FAKE_API const char* fake_odbc_sql() {
    return script().sql.c_str();
}
FAKE_API int fake_odbc_live_handles() {
    return script().live;
}
FAKE_API int fake_odbc_calls(const char* function) {
    return script().calls[function];
}

// ---- Installer ----

FAKE_API int SQLGetPrivateProfileString(const char* section, const char* key, const char* def, char* out,
                                        int size, const char* file) {
    std::string value = def != nullptr ? def : "";
    if (file != nullptr && std::strcmp(file, "ODBC.INI") == 0 && std::strcmp(key, "Driver") == 0) {
        // The search runs on after a match, so of two sources with the same name the later one
        // with a driver wins. A source without a driver leaves the caller's default in place.
        for (const auto& [name, driver] : script().dsns)
            if (name == section && !driver.empty()) value = driver;
    }
    put_text(out, size, value, nullptr);
    // The answer is the number of characters copied without the NUL: a value of 10 characters into
    // a buffer of 5 gives 4.
    return static_cast<int>(std::min<std::size_t>(value.size(), size > 0 ? size - 1 : 0));
}

// ---- Driver manager ----

FAKE_API Ret SQLAllocEnv(void** env) {
    if (failing("SQLAllocEnv")) return -1;
    *env = &env_tag;
    return 0;
}
FAKE_API Ret SQLAllocConnect(void*, void** dbc) {
    if (failing("SQLAllocConnect")) return -1;
    *dbc = &dbc_tag;
    ++script().live;
    return 0;
}
FAKE_API Ret SQLFreeConnect(void*) {
    // The count drops before the scripted failure is looked at, so a failing free does not show up
    // as a connection left open. SQLFreeStmt differs: its failure leaves the statement and the
    // count alone.
    --script().live;
    return failing("SQLFreeConnect") ? -1 : 0;
}
FAKE_API Ret SQLDisconnect(void*) {
    return failing("SQLDisconnect") ? -1 : 0;
}
FAKE_API Ret SQLDriverConnect(void*, void*, unsigned char* in, std::int16_t, unsigned char* out,
                              std::int16_t size, std::int16_t* len, std::uint16_t) {
    // Kept before the failure check, so a test can read the text of a refused connection too.
    // SQLExecDirect does the same with its SQL.
    script().connect_text = reinterpret_cast<const char*>(in);
    if (failing("SQLDriverConnect")) return -1;
    put_text(reinterpret_cast<char*>(out), size, script().connect_text, len);
    return 0;
}
FAKE_API Ret SQLDataSources(void*, std::uint16_t, unsigned char* name, std::int16_t name_size,
                            std::int16_t* name_len, unsigned char* description, std::int16_t description_size,
                            std::int16_t* description_len) {
    Script& s = script();
    if (failing("SQLDataSources")) return -1;
    // The position belongs to the script, not to the environment, and the direction argument is
    // ignored, so a listing abandoned half way is continued by the next caller.
    if (s.dsn_pos >= s.dsns.size()) {
        s.dsn_pos = 0;  // the next listing starts again from the first
        return 100;
    }
    put_text(reinterpret_cast<char*>(name), name_size, s.dsns[s.dsn_pos].first, name_len);
    put_text(reinterpret_cast<char*>(description), description_size, "fake", description_len);
    ++s.dsn_pos;
    return 0;
}
FAKE_API Ret SQLAllocStmt(void*, void** stmt) {
    if (failing("SQLAllocStmt")) return -1;
    auto st = std::make_unique<Stmt>();
    *stmt = st.get();
    // The move is just a cast until the assignment itself runs, so st.get() still gives the right
    // key here.
    script().statements[st.get()] = std::move(st);
    ++script().live;
    return 0;
}
FAKE_API Ret SQLFreeStmt(void* stmt, std::uint16_t option) {
    if (failing("SQLFreeStmt")) return -1;
    if (option == 1) {
        script().statements.erase(stmt);
        --script().live;
    }
    return 0;
}
FAKE_API Ret SQLExecDirect(void* stmt, unsigned char* text, std::int32_t) {
    script().sql = reinterpret_cast<const char*>(text);
    if (failing("SQLExecDirect")) return -1;
    static_cast<Stmt*>(stmt)->rows = &script().sets[0];
    return 0;
}
FAKE_API Ret SQLTables(void* stmt, unsigned char*, std::int16_t, unsigned char*, std::int16_t, unsigned char*,
                       std::int16_t, unsigned char*, std::int16_t) {
    if (failing("SQLTables")) return -1;
    static_cast<Stmt*>(stmt)->rows = &script().sets[1];
    return 0;
}
FAKE_API Ret SQLColumns(void* stmt, unsigned char*, std::int16_t, unsigned char*, std::int16_t,
                        unsigned char*, std::int16_t, unsigned char*, std::int16_t) {
    if (failing("SQLColumns")) return -1;
    static_cast<Stmt*>(stmt)->rows = &script().sets[2];
    return 0;
}
FAKE_API Ret SQLNumResultCols(void*, std::int16_t* count) {
    if (failing("SQLNumResultCols")) return -1;
    *count = static_cast<std::int16_t>(script().columns.size());
    return 0;
}
#ifndef FAKE_ODBC_WITHOUT_COLATTRIBUTES
FAKE_API Ret SQLColAttributes(void*, std::uint16_t col, std::uint16_t attr, void* text, std::int16_t size,
                              std::int16_t* len, Len* number) {
    Script& s = script();
    if (failing("SQLColAttributes")) return -1;
    // This works apart from the counts in fail_after. By now failing() has answered false and
    // recorded nothing, so the function's name is set here for SQLError.
    if (static_cast<int>(attr) == s.fail_attribute) {
        s.error_function = "SQLColAttributes";
        return -1;
    }
    if (col == 0 || col > s.columns.size()) return -1;
    const Column& c = s.columns[col - 1u];
    // Text descriptors fill the text and its length, numeric ones fill the number; the pointers a
    // descriptor does not use are left alone.
    switch (attr) {
        case 1:
            put_text(static_cast<char*>(text), size, c.name, len);
            break;
        case 15:
            put_text(static_cast<char*>(text), size, c.table, len);
            break;
        case 14:
            put_text(static_cast<char*>(text), size, "FAKETYPE", len);
            break;
        case 16:
        case 17:
            put_text(static_cast<char*>(text), size, "", len);
            break;
        case 2:
            *number = c.type;
            break;
        case 4:
            *number = c.precision;
            break;
        case 5:
            *number = c.scale;
            break;
        case 7:
            *number = 1;
            break;
        default:
            return -1;
    }
    return 0;
}
#endif
FAKE_API Ret SQLBindCol(void* stmt, std::uint16_t col, std::int16_t ctype, void* data, Len size,
                        Len* indicator) {
    if (failing("SQLBindCol")) return -1;
    static_cast<Stmt*>(stmt)->bound[col] = Binding{ctype, data, size, indicator};
    return 0;
}
FAKE_API Ret SQLFetch(void* stmt) {
    if (failing("SQLFetch")) return -1;
    Stmt& st = *static_cast<Stmt*>(stmt);
    if (st.rows == nullptr || st.next >= st.rows->size()) return 100;
    const Row& row = (*st.rows)[st.next++];
    for (auto& [col, b] : st.bound) {
        // A bound column outside the row counts as NULL: with a row of two values, column 3 gets
        // the indicator -1 and its data stays untouched.
        const std::optional<std::string> v =
            col >= 1 && static_cast<std::size_t>(col) <= row.size() ? row[col - 1u] : std::nullopt;
        if (!v) {
            *b.indicator = -1;
            continue;
        }
        // Type 1 is copied as text, and the indicator holds the full length even if the buffer cut
        // it. Any other type is written as a 32-bit integer, so its buffer needs 4 bytes; text
        // that is no number becomes 0.
        if (b.ctype == 1) {
            put_text(static_cast<char*>(b.data), static_cast<int>(b.size), *v, nullptr);
            *b.indicator = static_cast<Len>(v->size());
        } else {
            *static_cast<std::int32_t*>(b.data) = std::atoi(v->c_str());
            *b.indicator = 4;
        }
    }
    return 0;
}
FAKE_API Ret SQLError(void*, void*, void*, unsigned char* state, std::int32_t* native, unsigned char* text,
                      std::int16_t size, std::int16_t* len) {
    Script& s = script();
    // A failure is told once: the name is cleared below, so a caller looping over SQLError gets
    // one record and then 100.
    if (s.error_function.empty()) return 100;
    std::memcpy(state, "HY000", 6);
    *native = 4711;
    put_text(reinterpret_cast<char*>(text), size, "fake failure in " + s.error_function, len);
    s.error_function.clear();
    return 0;
}
