// The server's side of the file-driven requests that are not scripts: the
// records of a stored data object for a load preview (10707, agent), an SQL
// query's columns and rows for the same (10709), database validation
// (11103) and export (11023) as processes polled with 10500, an outside
// load (10730), and an outline object's header (11025, agent). An export
// and an outside load are recorded in the model; nothing is written to the
// file system.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/outline_file.hpp"
#include "outline_objects.hpp"
#include "process_poll.hpp"
#include "source_objects.hpp"
#include "sql_query.hpp"
#include "request_checks.hpp"

namespace cvn::testserver {

namespace {

constexpr std::uint16_t kReadRecords = 10707;
constexpr std::uint16_t kReadSqlRecords = 10709;
constexpr std::uint16_t kLoadExternal = 10730;
constexpr std::uint16_t kExport = 11023;
constexpr std::uint16_t kOutlineHeader = 11025;
constexpr std::uint16_t kValidate = 11103;
// A validation or export answers "running" to this many polls first.
constexpr int kDatabaseProcessPolls = 1;

// Validations and exports running, by login key: polls left. One table for
// every server of the process, as the calculation processes have.
struct DatabaseProcesses {
    std::mutex mutex;
    std::map<std::uint32_t, int> running;
};

DatabaseProcesses& database_processes() {
    static DatabaseProcesses p;
    return p;
}

void start_database_process(std::uint32_t key) {
    std::lock_guard lock(database_processes().mutex);
    database_processes().running[key] = kDatabaseProcessPolls;
}

// The lines of a text, each with its line end; from record `first` (0
// counts as 1), at most `max` (0: all).
std::vector<std::string> lines_of(const Bytes& content, std::uint16_t first, std::uint16_t max) {
    const std::string text(content.begin(), content.end());
    std::vector<std::string> out;
    const std::size_t first_number = first == 0 ? 1 : first;
    std::size_t number = 0;
    std::size_t at = 0;
    while (at < text.size() && (max == 0 || out.size() < max)) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        if (++number >= first_number) out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

void read_records(Exchange& ex) {
    // object type (6), application, database, name (10), maximum, first (4)
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kLong6, kString10, kString10, kString10, kShort4, kShort4})) return;
    const std::string name = ex.item(3)->str();
    std::vector<std::string> lines;
    bool found = false;
    {
        auto m = ex.model();
        if (const StoredObject* o =
                find_source_object(*m, ex.item(0)->u32(), ex.item(1)->str(), ex.item(2)->str(), name)) {
            found = true;
            lines = lines_of(o->content, ex.item(5)->u16(), ex.item(4)->u16());
        }
    }
    if (!found) return ex.fail(kMsgObjectMissing, kLevelError, name);
    Reply r;
    for (const std::string& line : lines) r.str(line);
    ex.reply(r);
}

void read_sql_records(Exchange& ex) {
    // maximum, first (4), the 12 texts of an SQL connection record (10);
    // the column names as a counted first list, then the row texts from
    // the first on, at most the maximum (0: all).
    Login login;
    if (!ex.require_login(login)) return;
    const auto& items = ex.request().items;
    bool ok = items.size() == 2 + kConnectFields;
    for (std::size_t i = 0; ok && i < items.size(); ++i) ok = items[i].type == (i < 2 ? kShort4 : kString10);
    if (!ok) {
        ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(kReadSqlRecords),
                "maximum and first (4), then 12 strings (10)");
        return;
    }
    const std::uint16_t max = items[0].u16();
    const std::size_t first = items[1].u16() == 0 ? 1 : items[1].u16();
    std::vector<std::string> texts;
    for (std::size_t i = 2; i < items.size(); ++i) texts.push_back(items[i].str());
    SqlResult result;
    std::optional<QueryError> error;
    {
        auto m = ex.model();
        error = run_query(m->sql, texts, result);
    }
    if (error) return ex.fail(error->number, kLevelError, error->arg);
    Reply r;
    r.u16s(kShort4, {static_cast<std::uint16_t>(result.columns.size())});
    for (const SqlColumnDef& c : result.columns) r.str(c.name);
    std::size_t sent = 0;
    for (std::size_t i = first - 1; i < result.rows.size() && (max == 0 || sent < max); ++i, ++sent)
        r.str(result.rows[i]);
    ex.reply(r);
}

void validate(Exchange& ex) {
    // application, database (10)
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10})) return;
    const std::string app = ex.item(0)->str(), db = ex.item(1)->str();
    if (!require_database(ex, app, db)) return;
    start_database_process(login.key);
    ex.reply(Reply{});
}

void export_database(Exchange& ex) {
    // path (10), two options (4); the login's active database is exported.
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kShort4, kShort4})) return;
    if (login.db.empty()) return ex.fail(kMsgNoActiveDatabase, kLevelError);
    {
        auto m = ex.model();
        DatabaseExport e{login.app, login.db, ex.item(0)->str(), {ex.item(1)->u16(), ex.item(2)->u16()}};
        m->exports.push_back(std::move(e));
    }
    start_database_process(login.key);
    ex.reply(Reply{});
}

void load_external(Exchange& ex) {
    // two texts (10), a flag (9)
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10, kFlag9})) return;
    ex.model()->external_loads.push_back(
        {login.app, login.db, ex.item(0)->str(), ex.item(1)->str(), ex.item(2)->u8()});
    ex.reply(Reply{});
}

void outline_header(Exchange& ex) {
    // application, database, object (10); server, application, database,
    // user (10) and the header value (6) of the outline object's file.
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10, kString10})) return;
    const std::string app = ex.item(0)->str(), db = ex.item(1)->str(), name = ex.item(2)->str();
    Bytes file;
    bool found = false;
    {
        auto m = ex.model();
        const StoredObject* o = m->find_object(kOutlineObjectType, app, db, name);
        if (o != nullptr && !o->content.empty()) {
            found = true;
            file = o->content;
        } else if (const Database* d = outline_database(*m, kOutlineObjectType, app, db, name)) {
            found = true;
            file = write_outline_file(m->find_application(app)->name, *d);
        }
    }
    if (!found) return ex.fail(kMsgObjectMissing, kLevelError, name);
    OutlineHeader header;
    std::string why;
    if (!read_outline_header(file, header, why)) return ex.fail(kMsgBadOutlineFile, kLevelError, name, why);
    Reply r;
    for (const std::string& n : header.names) r.str(n);
    ex.reply(r.u32(kLong6, header.value));
}

}  // namespace

void register_file_requests(HandlerRegistry& registry) {
    registry.add(kReadRecords, "read records", Service::Agent, read_records);
    registry.add(kReadSqlRecords, "read SQL records", Service::Application, read_sql_records);
    registry.mark_secret(kReadSqlRecords, {2 + kConnectPassword});
    registry.add(kValidate, "validate database", Service::Application, validate);
    registry.add(kExport, "export database", Service::Application, export_database);
    registry.add(kLoadExternal, "load external", Service::Application, load_external);
    registry.add(kOutlineHeader, "outline header", Service::Agent, outline_header);

    // The process state poll answers for a validation or export first; any
    // other process is the earlier handler's.
    wrap_process_poll(registry, [](Exchange& ex) -> std::optional<std::uint16_t> {
        std::lock_guard lock(database_processes().mutex);
        auto& table = database_processes().running;
        auto it = table.find(ex.request().login_key);
        if (it == table.end()) return std::nullopt;
        if (it->second > 0) {
            --it->second;
            return 1;
        }
        table.erase(it);
        return 0;
    });
}

void forget_database_processes(std::uint32_t login_key) {
    std::lock_guard lock(database_processes().mutex);
    database_processes().running.erase(login_key);
}

}  // namespace cvn::testserver
