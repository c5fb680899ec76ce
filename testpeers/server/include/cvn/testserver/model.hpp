// The test server's state: users and groups, applications with their
// databases and outlines, stored objects with their locks, substitution
// variables, the databases' partitions, filters, data locks, calculation
// lists and the logins with their active application and database.
// Request handlers read and change it under the server's state lock
// (LockedModel); nothing in here locks by itself.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/testserver/wire.hpp"

namespace cvn::testserver {

// Server names (users, groups, applications, databases, objects) compare
// without regard to ASCII case, as the server's catalogue does.
bool same_name(std::string_view a, std::string_view b) noexcept;
// Outline names (members, generation and level names, aliases) compare with
// letter case in a case-sensitive outline and as same_name otherwise.
bool same_member_name(std::string_view a, std::string_view b, bool case_sensitive) noexcept;

struct User {
    std::string name;
    std::string password;
    std::uint16_t access = 0;  // access level answered by set-active
    bool must_change_password = false;
    // The fields after the name of the user info record (kind 51) as a
    // client last wrote them; empty until then (zero fields are answered).
    std::vector<Item> info_fields;
};

struct Group {
    std::string name;
    std::vector<std::string> members;
};

// An alias that stands for a combination of members, in one alias table.
struct AliasCombination {
    std::string table;
    std::string alias;
    std::string members;  // the member combination, as written
};

// A generation (generation true) or level name of a dimension.
struct LevelName {
    std::string name;
    bool generation = false;
    std::uint16_t number = 0;
};

// What the outline keeps of a member or dimension beside its name and
// property words: the outline queries answer these.
struct OutlineTexts {
    std::vector<std::pair<std::string, std::string>> aliases;  // (alias table, alias)
    std::vector<AliasCombination> combinations;
    std::string formula;
    std::string last_formula;
    std::string note;
    std::vector<std::string> user_attributes;
    std::vector<LevelName> level_names;  // dimensions only
    // Share option of the member information record (0 regular, 1 never
    // shared, 2 label only, 3 shared member, 4 and 5 dynamically
    // calculated); other values are answered as given.
    std::uint16_t share = 0;
};

inline constexpr std::uint16_t kShareSharedMember = 3;

struct Member {
    std::string name;
    std::vector<std::string> attributes;  // property words after the name, as given
    std::vector<Member> children;
    OutlineTexts texts;
};

struct Dimension {
    std::string name;
    std::vector<std::string> attributes;
    std::vector<Member> members;  // the dimension's children
    OutlineTexts texts;
};

// Input values of level-0 cells, as a data file's `cell` line gives them:
// every level-0 cell under all the members named takes the value (none:
// missing).
struct CellInput {
    std::vector<std::string> members;
    std::optional<double> value;
};

// An enabled dynamic-time-series member of a database's time dimension:
// its name, the generation it sums up to and its aliases (table, alias).
struct DtsMember {
    std::string name;
    std::uint16_t generation = 0;
    std::vector<std::pair<std::string, std::string>> aliases;
};

struct Database {
    std::string name;
    std::vector<Dimension> dimensions;
    std::vector<std::string> alias_tables;  // the outline's alias table names, in order
    // Lifecycle: the type given at creation, whether it is loaded, and
    // whether it is a currency database (listed by 11400).
    std::uint16_t type = 0;
    bool loaded = false;
    bool currency = false;
    // Member and alias pairs of an alias table, by table name (a table
    // without an entry has none).
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> aliases{};
    std::string note{};
    // The fields of the database state record (kind 58) as a client last
    // wrote them; empty until then (zero fields are answered).
    std::vector<Item> state_fields{};
    // Member names compare with letter case (the outline information's
    // first byte); otherwise ASCII case is folded.
    bool case_sensitive = false;
    std::vector<DtsMember> dts{};
    // The linked currency database the state record names until a client
    // writes the record (data-file word currency-db=NAME).
    std::string linked_currency{};
    // Level-0 input values of the grid engine: the data file's cell lines
    // (a later line wins) and the values sends stored, by the combination's
    // member names (lower case, joined by '|'), which win over both.
    std::vector<CellInput> cell_inputs{};
    std::map<std::string, std::optional<double>> stored_cells{};
};

// The application state record (kind 55).
struct AppState {
    std::string description;
    std::uint8_t flag80 = 0;
    std::uint8_t flag81 = 0;
    std::uint16_t word82 = 0;
    std::uint8_t flags84[4] = {0, 0, 0, 0};
    std::uint32_t dword88 = 0;
    std::uint32_t attach_limit_kb = 0;  // size limit of files attached as annexed objects; 0 none
};

struct Application {
    std::string name;
    std::vector<Database> databases;
    bool loaded = false;
    AppState state{};
};

// A server object. `type` is the object type bit (1 outline, 2 calculation
// script, 4 report script, 8 rules ...); app and db may be empty for
// server-wide objects.
struct StoredObject {
    std::uint32_t type = 0;
    std::string app;
    std::string db;
    std::string name;
    Bytes content;
    std::string locked_by;  // user holding the lock, empty when free
};

// An object annexed to a data cell of a database: the descriptor the
// server keeps (a file's content is a StoredObject of type 0x8000000 named
// by the decimal object number, which clients store themselves).
struct AnnexedObject {
    std::string app;
    std::string db;
    std::vector<std::string> members;  // the cell: one member per dimension
    std::uint32_t id = 0;
    std::uint16_t kind = 0;           // 0 note, 1 file, 2 URL, 1000, 1100
    std::uint16_t storage_flags = 0;  // 1 text, 0x10 file object
    double coord0 = 0;                // cell coordinates
    double coord1 = 0;
    std::uint32_t object_part = 0;
    std::int32_t number = 0;  // names the file object
    std::string user;
    std::uint32_t modified = 0;
    std::uint16_t attributes = 0;
    std::string text;  // the note for kind 0
    std::string description;
};

// An outline change file kept for a partner site: its name, the site it
// was kept for, and its content as the item stream the server sends back
// for it: items of {u16 type, u16 data length, data}, little-endian.
struct OutlineChangeFile {
    std::string name;
    std::string host;
    std::string app;
    std::string db;
    Bytes stream;
};

struct SubstitutionVariable {
    std::string app;  // empty: server-wide
    std::string db;   // empty: application-wide
    std::string name;
    std::string value;
};

// Access of a user or group to an application (db empty) or a database, as
// the access records (kinds 60 and 61) carry it.
struct AccessGrant {
    std::string user;
    std::string app;
    std::string db;
    std::uint16_t access[2] = {0, 0};
    std::string filter;
};

// A partition of a database (app, db), as the partition info record
// (kind 84) lists it: its kind (1, 2 or 4), its bits of the second and
// third list masks (1 or 2 each), the partner's server, application and
// database, and its areas with their cell counts.
struct PartitionArea {
    std::string text;
    std::uint64_t cells = 0;
};

struct Partition {
    std::string app;
    std::string db;
    std::uint16_t kind = 1;
    std::uint16_t second = 1;
    std::uint16_t third = 1;
    std::string partner_server;
    std::string partner_app;
    std::string partner_db;
    std::vector<PartitionArea> areas;
};

// The login a linked partition (kind 4) names for its target: the drill
// into the linked region hands it to the client, which logs in there with
// it. It belongs to the partition with the same database and target.
struct PartitionLogin {
    std::string app;
    std::string db;
    std::string partner_server;
    std::string partner_app;
    std::string partner_db;
    std::string user;
    std::string password;
};

// A filter of a database: its flag and access level, its rows (a text and
// an access level each) in order, and the users and groups it is given to.
struct FilterRow {
    std::string text;
    std::uint16_t access = 0;
};

struct Filter {
    std::string app;
    std::string db;
    std::string name;
    std::uint8_t flag = 0;
    std::uint16_t access = 0;
    std::vector<FilterRow> rows;
    std::vector<std::string> given_to;
};

// A data lock held in a database, as the lock info record (kind 62)
// carries it: the user, the blocks locked, the holding login (the value by
// which the locks are removed) and the seconds it has been held.
struct DataLock {
    std::string app;
    std::string db;
    std::string user;
    std::uint16_t blocks = 0;
    std::uint32_t login_key = 0;
    std::uint32_t seconds = 0;
    // The blocks held (grid engine block keys); `blocks` is their count.
    std::vector<std::string> block_keys{};
};

// The calculation scripts a user or group may run on a database: every one
// (a nonzero flag, kept as the client sent it) or those named. A user or
// group without a list runs none.
struct CalcList {
    std::string user;
    std::string app;
    std::string db;
    std::uint8_t flag = 0;
    std::vector<std::string> scripts;
};

// A database export a client asked for (11023): where the server would
// have written it and the two options; the server writes no file.
struct DatabaseExport {
    std::string app;
    std::string db;
    std::string path;
    std::uint16_t options[2] = {0, 0};
};

// A load from an outside source a client asked for (10730), as it came.
struct ExternalLoad {
    std::string app;
    std::string db;
    std::string first;
    std::string second;
    std::uint8_t flag = 0;
};

struct Login {
    std::uint32_t key = 0;
    std::string user;
    std::uint32_t api_version = 0;  // the caller's, sent at login
    std::string app;                // active application, empty when none
    std::string db;
    std::uint16_t access = 0;
    std::string alias_table;  // active alias table; empty: the database's first
};

// The relational fixture behind the SQL requests: data sources, databases
// and tables with rows as text, and the SQL connections logins hold open.
struct SqlDataSource {
    std::string name;
    std::uint16_t number = 0;
    std::string description;
    std::string driver;
    std::uint16_t mask = 0;
};

struct SqlColumnDef {
    std::string name;
    std::uint16_t data_type = 0;  // the ODBC type code
    std::string type_name;
    std::uint16_t precision = 0;
    std::uint16_t length = 0;
    std::uint16_t scale = 0;
    std::uint16_t radix = 0;
};

struct SqlTableDef {
    std::string qualifier;
    std::string owner;
    std::string name;
    std::vector<SqlColumnDef> columns;
    std::vector<std::vector<std::string>> rows;
};

// A query's result on an open SQL connection and where reading has got to.
struct SqlResult {
    std::vector<SqlColumnDef> columns;
    std::vector<std::string> column_tables;  // the table of each column
    bool multi_table = false;
    std::vector<std::string> rows;  // row texts as the client reads them
    std::size_t next_row = 0;
};

struct SqlConnection {
    std::uint32_t login_key = 0;
    std::string data_source;
    bool has_result = false;
    SqlResult result;
};

struct SqlFixture {
    std::vector<SqlDataSource> data_sources;
    std::vector<std::string> databases;
    std::vector<SqlTableDef> tables;
    // Polls that find a query still running before the one that sees its end.
    int query_polls = 1;
    // Open SQL connections by handle, and queries running by login key
    // (polls left).
    std::map<std::uint16_t, SqlConnection> connections;
    std::uint16_t next_handle = 1;
    std::map<std::uint32_t, int> running;

    const SqlTableDef* find_table(std::string_view name) const;
};

// The fixture every server starts with: data sources "AcmeSales" and
// "AcmeStaff", tables "regions" and "sales" of owner "acme".
SqlFixture sample_sql_fixture();

class Model {
public:
    std::vector<User> users;
    std::vector<Group> groups;
    std::vector<Application> applications;
    std::vector<StoredObject> objects;
    std::vector<SubstitutionVariable> variables;
    std::vector<AccessGrant> app_access;
    std::vector<AccessGrant> db_access;
    std::vector<Filter> filters;
    std::vector<DataLock> locks;
    std::vector<CalcList> calc_lists;
    // Exports and outside loads clients asked for, in order.
    std::vector<DatabaseExport> exports;
    std::vector<ExternalLoad> external_loads;
    // The fields of the server global state record (kind 53) as a client
    // last wrote them; empty until then (zero fields are answered).
    std::vector<Item> global_state;
    // Log texts by application; "" is the server's own log.
    std::map<std::string, std::string> logs;
    // Names the archive object listing answers.
    std::vector<std::string> archive_objects;
    // Outline change files, in the order they are listed.
    std::vector<OutlineChangeFile> outline_changes;
    std::uint16_t version[3] = {5, 0, 2};
    // The client settings word the application services answer (10060).
    std::uint32_t client_settings = 0;
    // Partitions of every database; empty in the sample.
    std::vector<Partition> partitions;
    // Target logins of linked partitions (data-file word "partition").
    std::vector<PartitionLogin> partition_logins;
    // How often each database's definitions were replaced (15612), by
    // "app/db".
    std::map<std::string, int> partition_replacements;
    // Annexed objects; numbers are handed out from next_annex_number and
    // every attach or update is stamped with annex_clock (calendar seconds).
    std::vector<AnnexedObject> annexes;
    std::int32_t next_annex_number = 1;
    std::uint32_t annex_clock = 1000000000;
    SqlFixture sql = sample_sql_fixture();

    User* find_user(std::string_view name);
    Group* find_group(std::string_view name);
    Application* find_application(std::string_view name);
    Database* find_database(std::string_view app, std::string_view db);
    StoredObject* find_object(std::uint32_t type, std::string_view app, std::string_view db,
                              std::string_view name);
    Filter* find_filter(std::string_view app, std::string_view db, std::string_view name);
    CalcList* find_calc_list(std::string_view user, std::string_view app, std::string_view db);

    // Application and database lifecycle. Everything that names the
    // application or database follows it: its objects, substitution
    // variables, access grants and the logins that have it active (a
    // removed one is no longer active anywhere). False when the source is
    // missing or the target's name is taken.
    bool remove_application(std::string_view app);
    bool rename_application(std::string_view from, std::string_view to);
    bool copy_application(std::string_view from, std::string_view to);
    bool remove_database(std::string_view app, std::string_view db);
    bool rename_database(std::string_view app, std::string_view from, std::string_view to);
    bool copy_database(std::string_view from_app, std::string_view from_db, std::string_view to_app,
                       std::string_view to_db);

    // Every application and database, in catalogue order.
    std::vector<std::pair<std::string, std::string>> app_db_pairs() const;

    // Logins by key. Keys are handed out in sequence from the first key, so
    // that tests can predict them; 0 is never a key.
    void set_first_login_key(std::uint32_t key) { next_key_ = key == 0 ? 1 : key; }
    Login& add_login(std::string_view user, std::uint32_t api_version);
    Login* find_login(std::uint32_t key);
    bool remove_login(std::uint32_t key);
    const std::map<std::uint32_t, Login>& logins() const noexcept { return logins_; }

private:
    std::map<std::uint32_t, Login> logins_;
    std::uint32_t next_key_ = 0x00010001;
};

// The model with the server's state lock held for the guard's lifetime.
class LockedModel {
public:
    LockedModel(std::mutex& m, Model& model) : lock_(m), model_(&model) {}
    Model* operator->() const noexcept { return model_; }
    Model& operator*() const noexcept { return *model_; }

private:
    std::unique_lock<std::mutex> lock_;
    Model* model_;
};

}  // namespace cvn::testserver
