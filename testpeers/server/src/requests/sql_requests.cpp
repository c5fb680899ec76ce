// The SQL requests on an application service: open an SQL connection
// (15200), run a query as a server process (15201, polled with 10500), read
// its rows (15202) and column descriptions (15209, 15210), close (15203);
// and the catalogue listings: data sources (15204, 15205), databases
// (15206), tables (15207) and columns (15208). Every request needs a login.
//
// Queries are answered from the model's relational fixture (sql_query.hpp).
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/record_item.hpp"
#include "process_poll.hpp"
#include "sql_query.hpp"

namespace cvn::testserver {

namespace {

// Serves SQL connections, queries and catalogue listings from the fixture kept in the shared
// model. A handler checks the login, then the request's items, then takes the model briefly, and
// sends its reply or refusal afterwards. connect stores a connection under a new handle; exec runs
// the query and keeps the result on that connection; get_rows, num_columns and column_desc read
// that result, so they need a successful exec first. exec also starts a countdown under the
// login's key, which the process poll uses up. The catalogue requests need a login but no open
// connection.
constexpr std::uint16_t kConnect = 15200;
constexpr std::uint16_t kExec = 15201;
constexpr std::uint16_t kGetRows = 15202;
constexpr std::uint16_t kDisconnect = 15203;
constexpr std::uint16_t kListDsn = 15204;
constexpr std::uint16_t kGetDsn = 15205;
constexpr std::uint16_t kDatabases = 15206;
constexpr std::uint16_t kTables = 15207;
constexpr std::uint16_t kColumns = 15208;
constexpr std::uint16_t kNumColumns = 15209;
constexpr std::uint16_t kColumnDesc = 15210;

// Each kind goes to RecordBuilder together with the size below it. The order of the fields is
// fixed where the record is built: in dsn_record, column_record and the tables handler.
constexpr std::uint16_t kDsnKind = 66;
constexpr std::uint16_t kDsnSize = 199;
constexpr std::uint16_t kTableKind = 67;
constexpr std::uint16_t kTableSize = 389;
constexpr std::uint16_t kColumnKind = 68;
constexpr std::uint16_t kColumnSize = 657;
constexpr std::uint16_t kTableTypeCode = 1;  // a plain table

// The request's items are the 12 connection texts, after `skip` leading
// items of type 4; false after the refusal.
bool read_connect_texts(Exchange& ex, std::size_t skip, std::vector<std::string>& out) {
    // The count is checked before the types, and the loop stops at the first wrong type. With skip
    // 1, as exec uses, a valid request has 13 items: one kShort4 and then twelve kString10.
    const auto& items = ex.request().items;
    bool ok = items.size() == skip + kConnectFields;
    for (std::size_t i = 0; ok && i < items.size(); ++i)
        ok = items[i].type == (i < skip ? kShort4 : kString10);
    if (!ok) {
        // The items are already known not to fit, so expect_items is called here only to send the
        // refusal. Both lists spell out the twelve texts by hand and must change together with
        // kConnectFields. They are named variables so that their arrays live until the call.
        std::initializer_list<std::uint16_t> texts = {kString10, kString10, kString10, kString10,
                                                      kString10, kString10, kString10, kString10,
                                                      kString10, kString10, kString10, kString10};
        std::initializer_list<std::uint16_t> with_handle = {
            kShort4,   kString10, kString10, kString10, kString10, kString10, kString10,
            kString10, kString10, kString10, kString10, kString10, kString10};
        ex.expect_items(skip == 0 ? texts : with_handle);
        return false;
    }
    // The leading items are left out, so the texts have the same indexes (kDsn, kFrom and so on)
    // with or without a handle in front. The texts are appended, so the caller has to pass an
    // empty vector.
    for (std::size_t i = skip; i < items.size(); ++i) out.push_back(items[i].str());
    return true;
}

// The open SQL connection of that handle when it belongs to the login.
SqlConnection* find_connection(Model& m, const Login& login, std::uint16_t handle) {
    // A handle that belongs to another login gives the same null as one that does not exist, and
    // the callers refuse both in the same way. The pointer leads into the model's map, so it is
    // used only while the caller holds the model and before the entry is erased.
    auto it = m.sql.connections.find(handle);
    if (it == m.sql.connections.end() || it->second.login_key != login.key) return nullptr;
    return &it->second;
}

// get_dsn reads its pattern in this same field order: name, number, description, driver, mask. A
// change here needs the same change there.
Item dsn_record(const SqlDataSource& d) {
    RecordBuilder rec(kDsnKind, kDsnSize);
    rec.str(d.name).u16(kShort4, d.number).str(d.description).str(d.driver).u16(kShort4, d.mask);
    return rec.item();
}

// Shared by the column listing and by column_desc, so a table's column looks the same whether it
// comes from the catalogue or from a query result.
Item column_record(const std::string& qualifier, const std::string& owner, const std::string& table,
                   const SqlColumnDef& c) {
    RecordBuilder rec(kColumnKind, kColumnSize);
    rec.str(qualifier).str(owner).str(table).str(c.name);
    // The number after the length is sent as 0 for every column; nothing in the column definition
    // feeds it.
    rec.u16(kShort4, c.data_type).u16(kShort4, c.length).u16(kShort4, 0).str(c.type_name);
    rec.u16(kShort4, c.precision).u16(kShort4, c.scale).u16(kShort4, c.radix);
    return rec.item();
}

// The count travels as 16 bits, so n must not exceed 65535. The caller appends the entries, or in
// num_columns a flag, after it.
Reply counted(std::size_t n) {
    return Reply().u16s(kShort4, {static_cast<std::uint16_t>(n)});
}

void connect(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    std::vector<std::string> texts;
    if (!read_connect_texts(ex, 0, texts)) return;
    std::uint16_t handle = 0;
    {
        auto m = ex.model();
        const auto& sources = m->sql.data_sources;
        // Only the data source name decides whether the connection opens; case does not matter, so
        // "acmesales" finds AcmeSales.
        const bool known = std::any_of(sources.begin(), sources.end(), [&](const SqlDataSource& d) {
            return same_name(d.name, texts[kDsn]);
        });
        if (known) {
            handle = m->sql.next_handle++;
            // Handle 0 means "no such data source" in the test below, so the counter passes over 0
            // when it wraps.
            if (m->sql.next_handle == 0) m->sql.next_handle = 1;
            // A new connection starts without a result. Until a query succeeds on it, requests for
            // rows or columns are refused with kMsgSqlNoResult.
            m->sql.connections[handle] = SqlConnection{login.key, texts[kDsn], false, {}};
        }
    }
    if (handle == 0) {
        ex.fail(kMsgSqlUnknownDataSource, kLevelError, texts[kDsn]);
        return;
    }
    ex.reply(Reply().u16s(kShort4, {handle}));
}

void exec(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    std::vector<std::string> texts;
    if (!read_connect_texts(ex, 1, texts)) return;
    // Item 0 can be read as a number because read_connect_texts has checked its type. The handle
    // alone picks the connection; of the texts, run_query uses the select, from and where fields.
    const std::uint16_t handle = ex.item(0)->u16();
    std::optional<QueryError> error;
    bool found = false;
    {
        auto m = ex.model();
        if (SqlConnection* c = find_connection(*m, login, handle)) {
            found = true;
            // The query fills a local result, which is moved to the connection only on success.
            // After a failed query the connection keeps its earlier result and read position, and
            // no countdown starts.
            SqlResult result;
            error = run_query(m->sql, texts, result);
            if (!error) {
                c->result = std::move(result);
                c->has_result = true;
                // The rows are ready at once; the countdown only makes the poll report the query
                // as running for a while. A further query by the same login sets it back to the
                // full count.
                m->sql.running[login.key] = m->sql.query_polls;
            }
        }
    }
    // found is tested before error because error is also empty when the query was not run at all.
    if (!found) return ex.fail(kMsgSqlNoConnection, kLevelError, std::to_string(handle));
    if (error) return ex.fail(error->number, kLevelError, error->arg);
    ex.reply(Reply{});
}

void get_rows(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kShort4, kShort4})) return;
    const std::uint16_t handle = ex.item(0)->u16();
    const std::uint16_t max = ex.item(1)->u16();
    Reply r;
    bool found = false, has_result = false;
    {
        auto m = ex.model();
        if (SqlConnection* c = find_connection(*m, login, handle)) {
            found = true;
            has_result = c->has_result;
            SqlResult& res = c->result;
            // next_row stays with the result, so each request goes on where the last one stopped.
            // A result of 4 rows read with a maximum of 3 gives 3 rows, then 1, then a reply
            // without items, which tells the client that it has reached the end. A maximum of 0
            // returns no rows and moves nothing.
            for (std::uint16_t i = 0; has_result && i < max && res.next_row < res.rows.size(); ++i)
                r.str(res.rows[res.next_row++]);
        }
    }
    if (!found) return ex.fail(kMsgSqlNoConnection, kLevelError, std::to_string(handle));
    if (!has_result) return ex.fail(kMsgSqlNoResult, kLevelError);
    ex.reply(r);
}

void disconnect(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kShort4})) return;
    const std::uint16_t handle = ex.item(0)->u16();
    bool found = false;
    {
        auto m = ex.model();
        if (find_connection(*m, login, handle) != nullptr) {
            found = true;
            // The stored result goes with the connection, and the handle is refused from then on.
            // Erasing the countdown does nothing if the polls have already used it up.
            m->sql.connections.erase(handle);
            m->sql.running.erase(login.key);
        }
    }
    if (!found) return ex.fail(kMsgSqlNoConnection, kLevelError, std::to_string(handle));
    ex.reply(Reply{});
}

void num_columns(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kShort4})) return;
    const std::uint16_t handle = ex.item(0)->u16();
    // Stays empty when the connection has no result, which is refused separately from an unknown
    // handle. Otherwise it holds the column count and whether the query named more than one table.
    std::optional<std::pair<std::size_t, bool>> answer;
    bool found = false;
    {
        auto m = ex.model();
        if (SqlConnection* c = find_connection(*m, login, handle)) {
            found = true;
            if (c->has_result) answer.emplace(c->result.columns.size(), c->result.multi_table);
        }
    }
    if (!found) return ex.fail(kMsgSqlNoConnection, kLevelError, std::to_string(handle));
    if (!answer) return ex.fail(kMsgSqlNoResult, kLevelError);
    ex.reply(counted(answer->first).u8(kFlag9, answer->second ? 1 : 0));
}

void column_desc(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kShort4, kShort4})) return;
    const std::uint16_t handle = ex.item(0)->u16();
    const std::uint16_t number = ex.item(1)->u16();
    std::optional<Item> record;
    bool found = false, has_result = false;
    {
        auto m = ex.model();
        if (SqlConnection* c = find_connection(*m, login, handle)) {
            found = true;
            has_result = c->has_result;
            const SqlResult& res = c->result;
            // Column numbers start at 1, so a result with three columns accepts 1 to 3; 0 and 4
            // leave record empty and are refused below.
            if (has_result && number >= 1 && number <= res.columns.size()) {
                // The result keeps only the table's name beside each column, so the qualifier and
                // owner are looked up in the fixture again.
                const SqlTableDef* t = m->sql.find_table(res.column_tables[number - 1]);
                record = column_record(t->qualifier, t->owner, t->name, res.columns[number - 1]);
            }
        }
    }
    if (!found) return ex.fail(kMsgSqlNoConnection, kLevelError, std::to_string(handle));
    if (!has_result) return ex.fail(kMsgSqlNoResult, kLevelError);
    if (!record) return ex.fail(kMsgSqlBadColumnNumber, kLevelError, std::to_string(number));
    ex.reply(Reply().add(*record));
}

void list_dsn(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({})) return;
    // A copy, so that the records are built after the model has been let go.
    std::vector<SqlDataSource> sources = ex.model()->sql.data_sources;
    Reply r = counted(sources.size());
    for (const SqlDataSource& d : sources) r.add(dsn_record(d));
    ex.reply(r);
}

// The data sources that match a kind-66 pattern: each text field empty or
// equal without regard to case, each number 0 or equal.
void get_dsn(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kRecord50})) return;
    RecordItem pattern;
    std::string error;
    // The tests run in this order because kind and fields mean something only after a successful
    // parse, and the five fields must be there before they are read by index. When the record
    // parses but has the wrong kind or field count, error is empty and the refusal says "record".
    if (!parse_record(*ex.item(0), pattern, error) || pattern.kind != kDsnKind || pattern.fields.size() != 5)
        return ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(kGetDsn),
                       error.empty() ? "record" : error);
    const std::string name = pattern.fields[0].str(), description = pattern.fields[2].str(),
                      driver = pattern.fields[3].str();
    const std::uint16_t number = pattern.fields[1].u16(), mask = pattern.fields[4].u16();
    auto text_matches = [](const std::string& want, const std::string& have) {
        return want.empty() || same_name(want, have);
    };
    std::vector<SqlDataSource> hits;
    for (const SqlDataSource& d : ex.model()->sql.data_sources) {
        // All five conditions must hold. A pattern with empty texts and zero numbers returns every
        // data source; with the mask set to 63 only AcmeStaff is left of the sample's two.
        if (text_matches(name, d.name) && text_matches(description, d.description) &&
            text_matches(driver, d.driver) && (number == 0 || number == d.number) &&
            (mask == 0 || mask == d.mask))
            hits.push_back(d);
    }
    Reply r = counted(hits.size());
    for (const SqlDataSource& d : hits) r.add(dsn_record(d));
    ex.reply(r);
}

void databases(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    std::vector<std::string> texts;
    // The texts only have to be well formed. None of them is used, so the list is the same for
    // every data source.
    if (!read_connect_texts(ex, 0, texts)) return;
    std::vector<std::string> names = ex.model()->sql.databases;
    Reply r = counted(names.size());
    for (const std::string& n : names) r.str(n);
    ex.reply(r);
}

void tables(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    std::vector<std::string> texts;
    if (!read_connect_texts(ex, 0, texts)) return;
    // As with the databases, the connection texts do not narrow the list: every table of the
    // fixture is returned, whatever its qualifier.
    std::vector<SqlTableDef> all = ex.model()->sql.tables;
    Reply r = counted(all.size());
    for (const SqlTableDef& t : all) {
        RecordBuilder rec(kTableKind, kTableSize);
        rec.str(t.qualifier).str(t.owner).str(t.name).u16(kShort4, kTableTypeCode);
        r.add(rec.item());
    }
    ex.reply(r);
}

// The columns of the table the table list names.
void columns(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    std::vector<std::string> texts;
    if (!read_connect_texts(ex, 0, texts)) return;
    std::optional<SqlTableDef> table;
    // The table name arrives in the FROM text and may be "owner.table" or the bare name. Only one
    // name is accepted here, as the text is not split at commas.
    if (const SqlTableDef* t = ex.model()->sql.find_table(sql_trim(texts[kFrom]))) table = *t;
    // The refusal carries the text as it was sent, with any spaces around the name.
    if (!table) return ex.fail(kMsgSqlUnknownTable, kLevelError, texts[kFrom]);
    Reply r = counted(table->columns.size());
    for (const SqlColumnDef& c : table->columns)
        r.add(column_record(table->qualifier, table->owner, table->name, c));
    ex.reply(r);
}

}  // namespace

// The name is split at its first dot, so "acme.sales" looks for owner acme and table sales.
// Without an owner, the first table of that name in fixture order wins. The pointer leads into
// tables and is valid only while that vector is unchanged.
const SqlTableDef* SqlFixture::find_table(std::string_view name) const {
    // "owner.table" or the bare table name.
    std::string_view owner;
    if (const std::size_t dot = name.find('.'); dot != std::string_view::npos) {
        owner = name.substr(0, dot);
        name = name.substr(dot + 1);
    }
    for (const SqlTableDef& t : tables)
        if (same_name(t.name, name) && (owner.empty() || same_name(t.owner, owner))) return &t;
    return nullptr;
}

SqlFixture sample_sql_fixture() {
    // ODBC type codes: 1 CHAR, 4 INTEGER, 8 DOUBLE, 12 VARCHAR.
    SqlFixture fx;
    fx.data_sources = {
        {"AcmeSales", 1, "Acme sales figures", "CVSQLITE", 127},
        {"AcmeStaff", 2, "Acme staff register", "CVTEXT", 63},
    };
    fx.databases = {"sales", "staff", "regional_sales_figures_of_the_year_2000"};
    // Cells are text even in number columns, and each row needs one cell per column in the same
    // order, because run_query uses a column's index to read the row. With 3 rows in regions and 4
    // in sales, a query over both without a condition gives 12 rows.
    fx.tables = {
        {"sales",
         "acme",
         "regions",
         {{"id", 4, "INTEGER", 10, 4, 0, 10},
          {"name", 12, "VARCHAR", 20, 20, 0, 0},
          {"manager", 12, "VARCHAR", 20, 20, 0, 0}},
         {{"1", "East", "Ames"}, {"2", "West", ""}, {"3", "North", "Baker"}}},
        {"sales",
         "acme",
         "sales",
         {{"region", 4, "INTEGER", 10, 4, 0, 10},
          {"month", 1, "CHAR", 3, 3, 0, 0},
          {"amount", 8, "DOUBLE", 15, 8, 0, 10}},
         {{"1", "Jan", "100.5"}, {"1", "Feb", "120"}, {"2", "Jan", "80"}, {"3", "Jan", "95.25"}}},
    };
    return fx;
}

void register_sql_requests(HandlerRegistry& registry) {
    registry.add(kConnect, "SQL connect", Service::Application, connect);
    registry.add(kExec, "SQL execute", Service::Application, exec);
    registry.add(kGetRows, "SQL get rows", Service::Application, get_rows);
    registry.add(kDisconnect, "SQL disconnect", Service::Application, disconnect);
    registry.add(kListDsn, "SQL list data sources", Service::Application, list_dsn);
    registry.add(kGetDsn, "SQL get data source", Service::Application, get_dsn);
    registry.add(kDatabases, "SQL databases", Service::Application, databases);
    registry.add(kTables, "SQL tables", Service::Application, tables);
    registry.add(kColumns, "SQL columns", Service::Application, columns);
    registry.add(kNumColumns, "SQL number of columns", Service::Application, num_columns);
    registry.add(kColumnDesc, "SQL column description", Service::Application, column_desc);
    // The connection texts' password, after the handle in an execute.
    for (std::uint16_t code : {kConnect, kDatabases, kTables, kColumns})
        registry.mark_secret(code, {kConnectPassword});
    registry.mark_secret(kExec, {1 + kConnectPassword});

    // The process state poll answers for a running query first; any
    // other process is the earlier handler's.
    wrap_process_poll(registry, [](Exchange& ex) -> std::optional<std::uint16_t> {
        auto m = ex.model();
        const Login* l = m->find_login(ex.request().login_key);
        // An unknown login is not refused here; the earlier handler decides what to answer.
        if (l == nullptr) return std::nullopt;
        auto it = m->sql.running.find(l->key);
        if (it == m->sql.running.end()) return std::nullopt;
        // An answer of 1 means still running and 0 means finished. With query_polls at 2, the
        // polls after an execute get 1, 1 and 0; the entry is then erased, so later polls go to
        // the earlier handler again.
        if (it->second > 0) {
            --it->second;
            return 1;
        }
        m->sql.running.erase(it);
        return 0;
    });
}

}  // namespace cvn::testserver
