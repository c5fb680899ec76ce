// Application and database information on the state model: application
// state (12001, 12002), information (12003, 12015) and config (12013),
// request activity (12014); database state (11014, 11015), information
// (11016, 11034), notes (11026, 11027), status (11035) and outline
// replacement (11024) on the agent. On the active application's service:
// database statistics (11017), member information (11029), calculation
// texts (11030), dimension information (11031), currency rates (11405),
// alias tables (11500 to 11506) and restructure (11013).
//
// Writes (states, notes, outline replacement, restructure, alias table
// changes) need an access level of 3; reads only a login. Outline
// replacement and restructure make a stored outline object the database's
// outline (outline_objects.hpp).
#include <algorithm>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/record_item.hpp"
#include "outline_objects.hpp"

namespace cvn::testserver {

namespace {

// Answers information requests by turning copies of model state into typed records, and applies
// the matching writes to the model. Helpers check login, item types, access and names in that
// order, and have already refused the request when they return nothing. Handlers on the agent take
// application and database names from the request's items, while those on the application's
// service work on the login's active database. The helpers hand out copies, so a write has to find
// its target again in the model. Replies are built after the model has been released, which also
// lets logins_on take the model itself.
constexpr std::uint16_t kWriteAccess = 3;
// The object type under which load_alias looks up its source in the model's stored objects.
constexpr std::uint32_t kAliasObjectType = 16;
// Written as the end time of the requests in the activity record, which are reported as still
// running.
constexpr std::uint32_t kPendingEnd = 0xFFFFFFFF;

constexpr std::uint16_t kKindAppInfo = 54;
constexpr std::uint16_t kKindAppState = 55;
constexpr std::uint16_t kKindDbInfo = 56;
constexpr std::uint16_t kKindDbStats = 57;
constexpr std::uint16_t kKindDbState = 58;
constexpr std::uint16_t kKindMemberInfo = 65;
constexpr std::uint16_t kKindAppCfg = 71;
constexpr std::uint16_t kKindReqActivity = 73;
constexpr std::uint16_t kKindDimInfo = 74;
constexpr std::uint16_t kKindAppInfoEx = 75;
constexpr std::uint16_t kKindDbStatus = 80;
// Compared with the login's api_version to choose the record layout. Application state adds a
// field above this value; database state is cut to its short form at exactly this value.
constexpr std::uint32_t kApi40 = 0x40000;
// Fields of the database state record up to flag198 (the whole record for
// an API 4.0 caller), and of its API 5.0 part before the entries.
constexpr std::size_t kDbStateFields40 = 16;
// The linked currency database (byte 98 of the record).
constexpr std::size_t kDbStateCurrencyField = 10;
// The last of these nine fields holds the number of entries that follow. db_state_record reads it
// at index 16 + 9 - 1 = 24.
constexpr std::size_t kDbStateFields50 = 9;
// Status word of a loaded database (database info and status records).
constexpr std::uint16_t kLoaded = 2;
constexpr std::uint16_t kNotLoaded = 0;
// Dimension storage word in the statistics and dimension records; a dense dimension is written as
// 0.
constexpr std::uint16_t kSparse = 1;

// ------------------------------------------------------------ helpers

RecordBuilder& local_now(RecordBuilder& r) {
    // The broken-down parts are UTC, from gmtime_r, so the output doesn't depend on the host's
    // time zone. They go out as struct tm holds them: the month counts from 0 and the year from
    // 1900, so March 2024 is sent as 2 and 124.
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    const std::uint16_t parts[7] = {
        static_cast<std::uint16_t>(tm.tm_sec),  static_cast<std::uint16_t>(tm.tm_min),
        static_cast<std::uint16_t>(tm.tm_hour), static_cast<std::uint16_t>(tm.tm_mday),
        static_cast<std::uint16_t>(tm.tm_mon),  static_cast<std::uint16_t>(tm.tm_year),
        static_cast<std::uint16_t>(tm.tm_wday)};
    return r.local_time(static_cast<std::uint32_t>(t), parts);
}

// Writes a calendar value with its seven parts left at zero. Used for times that have no real date
// here: 0 for unset and kPendingEnd for a request still running.
RecordBuilder& time_of(RecordBuilder& r, std::uint32_t calendar) {
    const std::uint16_t zero[7] = {0, 0, 0, 0, 0, 0, 0};
    return r.local_time(calendar, zero);
}

// Refuses the request unless the login may change settings.
bool may_write(Exchange& ex, const Login& login) {
    // A user missing from the model keeps access 0 and is refused like one with too low a level.
    // The level is copied out so that the model is released before the refusal is sent.
    std::uint16_t access = 0;
    {
        auto m = ex.model();
        if (const User* u = m->find_user(login.user)) access = u->access;
    }
    if (access >= kWriteAccess) return true;
    ex.fail(kMsgNotPermitted, kLevelError, std::to_string(ex.request().request_code));
    return false;
}

// The application named by item `at`, copied; refuses an unknown one.
std::optional<Application> application_at(Exchange& ex, std::size_t at) {
    // Returning a copy lets the caller build records without holding the model. A change to that
    // copy is lost, so set_app_state uses this just as an existence check and finds the
    // application again to write.
    const std::string app = ex.item(at)->str();
    {
        auto m = ex.model();
        if (const Application* a = m->find_application(app)) return *a;
    }
    ex.fail(kMsgUnknownApplication, kLevelError, app);
    return std::nullopt;
}

// The database named by items 0 and 1, copied; refuses an unknown one.
std::optional<Database> database_at(Exchange& ex) {
    // The application is looked up only after the pair was not found, to choose between two
    // refusals: a known application means the database is missing, otherwise the application
    // itself is reported.
    const std::string app = ex.item(0)->str();
    const std::string db = ex.item(1)->str();
    bool app_known = false;
    {
        auto m = ex.model();
        if (const Database* d = m->find_database(app, db)) return *d;
        app_known = m->find_application(app) != nullptr;
    }
    if (app_known)
        ex.fail(kMsgUnknownDatabase, kLevelError, app, db);
    else
        ex.fail(kMsgUnknownApplication, kLevelError, app);
    return std::nullopt;
}

// The login's active database, copied, with its application's name.
std::optional<Database> active_database(Exchange& ex, const Login& login, std::string* app = nullptr) {
    {
        auto m = ex.model();
        if (const Database* d = m->find_database(login.app, login.db)) {
            if (app) *app = m->find_application(login.app)->name;
            return *d;
        }
    }
    ex.fail(kMsgNoActiveDatabase, kLevelError);
    return std::nullopt;
}

// A request on the login's active database that holds exactly these item
// types (a change needs a login that may write): a copy of the database;
// none after a refusal.
std::optional<Database> database_request(Exchange& ex, Login& login,
                                         std::initializer_list<std::uint16_t> items, bool write = false) {
    // The checks run in the order login, items, access, database, and the first to fail sends the
    // one refusal. login is filled on the way, so a caller can use its application, database, key
    // and API version after success.
    if (!ex.require_login(login)) return std::nullopt;
    if (!ex.expect_items(items)) return std::nullopt;
    if (write && !may_write(ex, login)) return std::nullopt;
    return active_database(ex, login);
}

// Optional names: empty matches every name.
bool matches(std::string_view filter, std::string_view name) {
    return filter.empty() || same_name(filter, name);
}

// Counts a whole subtree without its root. Two quarters with three months each give 2 + 3 + 3 = 8;
// the dimension that holds them is not included.
std::size_t member_count(const std::vector<Member>& members) {
    std::size_t n = members.size();
    for (const Member& m : members) n += member_count(m.children);
    return n;
}

// The (member, alias) pairs of an alias table in the outline, in outline
// order.
void outline_aliases(const std::vector<Member>& members, std::string_view table,
                     std::vector<std::pair<std::string, std::string>>& out) {
    // A member's aliases come before those of its children. Pairs are appended and out is not
    // cleared, so display_alias can call this once per dimension and gather one list.
    for (const Member& m : members) {
        for (const auto& [t, alias] : m.texts.aliases)
            if (same_name(t, table)) out.emplace_back(m.name, alias);
        outline_aliases(m.children, table, out);
    }
}

// Searches depth first, a member before its children. The pointer leads into the vectors passed
// in; the handlers here search the database copy they hold, which must outlive the pointer.
const Member* find_member(const std::vector<Member>& members, std::string_view name) {
    for (const Member& m : members) {
        if (same_name(m.name, name)) return &m;
        if (const Member* c = find_member(m.children, name)) return c;
    }
    return nullptr;
}

// A dimension without the exact word "dense" among its attributes counts as sparse.
bool is_dense(const Dimension& d) {
    return std::find(d.attributes.begin(), d.attributes.end(), "dense") != d.attributes.end();
}

// Takes the model itself, so callers must have let go of theirs first; get_db_info and db_list
// call it after their model block has ended.
std::size_t logins_on(Exchange& ex, std::string_view app, std::string_view db) {
    auto m = ex.model();
    std::size_t n = 0;
    for (const auto& [key, l] : m->logins())
        if (same_name(l.app, app) && same_name(l.db, db)) ++n;
    return n;
}

// ------------------------------------------------------------ records

Item app_state_record(const AppState& s, std::uint32_t api_version) {
    // The field order here has to stay in step with parse_app_state, which reads the same nine
    // fields back by position, with the limit as an optional tenth.
    RecordBuilder r(kKindAppState, 96);
    r.str(s.description).u8(kFlag9, s.flag80).u8(kFlag9, s.flag81).u16(kShort4, s.word82);
    for (std::uint8_t f : s.flags84) r.u8(kFlag9, f);
    r.u32(kLong6, s.dword88);
    // The attachment limit travels to callers above API 4.0.
    if (api_version > kApi40) r.u32(kLong6, s.attach_limit_kb);
    return r.item();
}

// Reads a client's kind-55 record; false when its fields are not those of
// the record.
bool parse_app_state(const Item& item, AppState& out) {
    // The result is built in a local and assigned at the end, so out keeps its old state when the
    // record is refused. out is input as well: its attachment limit is carried over when the
    // client sends none.
    RecordItem rec;
    std::string error;
    if (!parse_record(item, rec, error) || rec.kind != kKindAppState) return false;
    const std::vector<Item>& f = rec.fields;
    const std::uint16_t want[] = {kString10, kFlag9, kFlag9, kShort4, kFlag9, kFlag9, kFlag9, kFlag9, kLong6};
    // Nine fields is the short form and ten the form with the limit; other counts are refused
    // before a field is read by index.
    if (f.size() < std::size(want) || f.size() > std::size(want) + 1) return false;
    for (std::size_t i = 0; i < std::size(want); ++i)
        if (f[i].type != want[i]) return false;
    AppState s;
    s.description = f[0].str();
    s.flag80 = f[1].u8();
    s.flag81 = f[2].u8();
    s.word82 = f[3].u16();
    for (int i = 0; i < 4; ++i) s.flags84[i] = f[4 + i].u8();
    s.dword88 = f[8].u32();
    // An API 4.0 writer sends no limit: the one set stays.
    s.attach_limit_kb = f.size() > std::size(want) ? f[9].u32() : out.attach_limit_kb;
    out = s;
    return true;
}

Item app_info_record(const Application& a) {
    // The declared size grows by 9 bytes per database, the room for one name: two databases give
    // 50 + 18 = 68. The names follow their count, so a reader knows how many to take.
    RecordBuilder r(kKindAppInfo, static_cast<std::uint16_t>(50 + 9 * a.databases.size()));
    r.str(a.name).str("").u16(kShort4, 0).u16(kShort4, 0).u32(kLong6, 0);
    r.u16(kShort4, static_cast<std::uint16_t>(a.databases.size()));
    for (const Database& d : a.databases) r.str(d.name);
    return r.item();
}

// A fixed-size sibling of the record above: it carries the number of databases but not their
// names, so its declared size doesn't depend on the application.
Item app_info_ex_record(const Application& a) {
    RecordBuilder r(kKindAppInfoEx, 48);
    r.str(a.name).str("").u16(kShort4, static_cast<std::uint16_t>(a.databases.size())).u16(kShort4, 0);
    r.u32(kLong6, 0);
    return r.item();
}

// Only the names, the loaded word, the user count and the number of dimensions come from the
// model; the remaining fields are fixed placeholders that keep the record's layout. users is
// counted by the caller, since counting needs the model.
Item db_info_record(const std::string& app, const Database& d, std::size_t users) {
    RecordBuilder r(kKindDbInfo, 678);
    r.str(app)
        .str(d.name)
        .u16(kShort4, 0)
        .u16(kShort4, d.loaded ? kLoaded : kNotLoaded)
        .u16(kShort4, static_cast<std::uint16_t>(users));
    r.u16(kShort4, 0).u32(kLong6, static_cast<std::uint32_t>(d.dimensions.size())).u16(kShort4, 0);
    for (int i = 0; i < 5; ++i) r.str("");  // no currency members
    r.u32(kLong6, 0).u32(kLong6, 0).u32(kLong6, 0).u32(kLong6, 0);
    // Three numbered entries, 0 to 2, are written with an empty name and unset times, so the
    // record has its full set of fields even with nothing to report in them.
    for (int i = 0; i < 3; ++i) {
        r.u32(kLong6, static_cast<std::uint32_t>(i)).str("");
        time_of(r, 0);
        time_of(r, 0);
        r.u32(kLong6, 0);
    }
    return r.item();
}

// The default database state fields: description, then zeros.
std::vector<Item> default_db_state() {
    // Yields exactly kDbStateFields40 fields, with the linked currency string at index
    // kDbStateCurrencyField. Adding or moving a field here means changing those constants too. The
    // size 0 has no effect on the result, since just the fields are taken.
    RecordBuilder r(kKindDbState, 0);
    r.str("").u8(kFlag9, 0).u8(kFlag9, 0).u16(kShort4, 0).u32(kLong6, 0).u32(kLong6, 0);
    for (int i = 0; i < 4; ++i) r.u8(kFlag9, 0);
    r.str("").str("").u16(kShort4, 0).u32(kLong6, 0).u32(kLong6, 0).u8(kFlag9, 0);
    return r.record().fields;
}

// The API 5.0 part with no entries.
std::vector<Item> default_db_state_50() {
    // Yields exactly kDbStateFields50 fields. The last one, the entry count, is 0.
    RecordBuilder r(kKindDbState, 0);
    r.u16(kShort4, 0).u32(kLong6, 0).u32(kLong6, 0).u16(kShort4, 0).u8(kFlag9, 0).u32(kLong5, 0);
    r.u32(kLong6, 0).u32(kLong6, 0).u32(kLong6, 0);
    return r.record().fields;
}

// The state fields as a caller of api_version reads them: up to flag198 for
// API 4.0, with the API 5.0 part (as written, else without entries) for
// the others.
Item db_state_record(const std::vector<Item>& stored, std::uint32_t api_version,
                     const std::string& linked_currency) {
    // Fewer than 16 stored fields means no state was set, as set_db_state refuses shorter records.
    // Such a database gets the defaults.
    std::vector<Item> fields = stored.size() >= kDbStateFields40 ? stored : default_db_state();
    // The linked currency is filled in only on top of the defaults. A state that a client has
    // written keeps its own value in that field.
    if (stored.size() < kDbStateFields40 && !linked_currency.empty()) {
        RecordBuilder r(kKindDbState, 0);
        r.str(linked_currency);
        // A one-field record is built just to obtain a string item that can replace the default at
        // this index.
        fields[kDbStateCurrencyField] = r.record().fields[0];
    }
    std::uint32_t entries = 0;
    // An API 4.0 caller gets the first 16 fields, even when a newer client stored more.
    if (api_version == kApi40) {
        fields.resize(kDbStateFields40);
    } else if (fields.size() < kDbStateFields40 + kDbStateFields50) {
        // Between 16 and 24 fields the newer part is missing or incomplete. It is cut off and
        // replaced as a whole by the defaults, so old and default fields don't mix within it.
        fields.resize(kDbStateFields40);
        for (Item& i : default_db_state_50()) fields.push_back(std::move(i));
    } else {
        // With the newer part complete, its last field says how many entries follow. Those entries
        // stay in fields and travel as they were stored.
        entries = fields[kDbStateFields40 + kDbStateFields50 - 1].u32();
    }
    // Room for one entry is declared even when there is none: no entries give 228 + 270 = 498, as
    // does one, and three give 228 + 810 = 1038.
    const std::uint32_t declared =
        api_version == kApi40 ? 199 : 228 + 270 * std::max<std::uint32_t>(entries, 1);
    // The size field has 16 bits, so the value is capped at 65435 before the cast, which would
    // otherwise wrap. 241 entries still fit with 65298; 242 would give 65568 and are declared as
    // 65435.
    RecordItem rec{kKindDbState, static_cast<std::uint16_t>(std::min<std::uint32_t>(declared, 0xFFFF - 100)),
                   std::move(fields)};
    return make_record(rec);
}

// Derives the block figures from the outline. Dense sizes multiply into the cells of one block and
// sparse sizes into the number of possible blocks. With dense dimensions of 4 and 5 members and
// sparse ones of 10 and 100, a block has 20 cells and there are 1000 blocks.
Item db_stats_record(const Database& d) {
    const auto n = static_cast<std::uint32_t>(d.dimensions.size());
    RecordBuilder r(kKindDbStats, static_cast<std::uint16_t>(249 + 91 * n));
    std::uint32_t block = 1;
    // A double, because the product over the sparse dimensions soon exceeds 32 bits; the record
    // carries it as a floating point field anyway.
    double blocks = 1;
    for (const Dimension& dim : d.dimensions) {
        const auto size = static_cast<std::uint32_t>(member_count(dim.members));
        if (is_dense(dim))
            block *= std::max<std::uint32_t>(size, 1);
        else
            blocks *= std::max<std::uint32_t>(size, 1);
    }
    // The block size fills two fields with the same value, as no second figure is kept for it.
    r.u16(kShort4, 0).u32(kLong6, n).u32(kLong6, block).u32(kLong6, block);
    // Declared and actual maximum blocks, then the block counts and ratios.
    r.f64(blocks).f64(blocks);
    // These sixteen counts and ratios are zero, but they must still be written so that the
    // dimension entries start at the right field.
    for (int i = 0; i < 16; ++i) r.f64(0);
    // One entry per dimension, in outline order, matching the 91 bytes each adds to the declared
    // size: three dimensions give 249 + 273 = 522. The member count is written twice.
    for (const Dimension& dim : d.dimensions) {
        const auto size = static_cast<std::uint32_t>(member_count(dim.members));
        r.str(dim.name).u16(kShort4, is_dense(dim) ? 0 : kSparse).u32(kLong6, size).u32(kLong6, size);
    }
    return r.item();
}

// The short form of the database information: both names and the loaded word, without the user
// count that would need another look at the model.
Item db_status_record(const std::string& app, const Database& d) {
    RecordBuilder r(kKindDbStatus, 22);
    r.str(app).str(d.name).u16(kShort4, 0).u16(kShort4, d.loaded ? kLoaded : kNotLoaded);
    return r.item();
}

// ------------------------------------------------------------ applications

void get_app_state(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10})) return;
    const auto a = application_at(ex, 0);
    if (!a) return;
    // The layout follows the API version of the login, so two clients can get records of different
    // length for the same application.
    ex.reply(Reply().add(app_state_record(a->state, login.api_version)));
}

void set_app_state(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kRecord50})) return;
    if (!may_write(ex, login)) return;
    // This check sends the refusal for an unknown application. The model is released when it
    // returns, which is why the application is looked up again before the write.
    if (!application_at(ex, 0)) return;
    bool ok = false;
    {
        auto m = ex.model();
        if (Application* a = m->find_application(ex.item(0)->str()))
            ok = parse_app_state(*ex.item(1), a->state);
    }
    if (!ok) ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(ex.request().request_code), "record");
}

void get_app_info(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10})) return;
    const auto a = application_at(ex, 0);
    if (a) ex.reply(Reply().add(app_info_record(*a)));
}

// The name is a filter and not a lookup: an empty name lists the applications in model order, and
// a name that matches nothing gives a count of 0 where get_app_info would refuse.
void get_app_info_ex(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10})) return;
    const std::string name = ex.item(0)->str();
    std::vector<Item> records;
    {
        auto m = ex.model();
        for (const Application& a : m->applications)
            if (matches(name, a.name)) records.push_back(app_info_ex_record(a));
    }
    Reply r;
    r.u16s(kShort4, {static_cast<std::uint16_t>(records.size())});
    for (Item& i : records) r.add(std::move(i));
    ex.reply(r);
}

void get_app_cfg(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10})) return;
    // An empty name is accepted and skips the lookup; a name that is given must exist.
    if (!ex.item(0)->str().empty() && !application_at(ex, 0)) return;
    // The client fills in both names; the process has run since its start.
    RecordBuilder r(kKindAppCfg, 304);
    r.str("").str("");
    // The time is taken anew for each request, so two calls in a row can return different values.
    local_now(r).u32(kLong6, 60).u32(kLong6, 0);
    ex.reply(Reply().add(r.item()));
}

// Reports logins as if each were running one request. The list is copied out of the model first,
// and the thread totals in the header are derived from its length.
void get_req_activity(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10})) return;
    const std::string app = ex.item(0)->str();
    if (!app.empty() && !application_at(ex, 0)) return;
    std::vector<Login> active;
    {
        auto m = ex.model();
        for (const auto& [key, l] : m->logins())
            if (!l.db.empty() && matches(app, l.app)) active.push_back(l);
    }
    // One running request per login with an active database.
    const auto n = static_cast<std::uint32_t>(active.size());
    // The first entry adds 10 bytes and each further one 10 + 143. No login gives 253, one gives
    // 263 and three give 253 + 30 + 286 = 569.
    const std::uint32_t declared = 253 + 10 * n + (n >= 2 ? 143 * (n - 1) : 0);
    RecordBuilder r(kKindReqActivity,
                    static_cast<std::uint16_t>(std::min<std::uint32_t>(declared, 0xFFFF - 100)));
    r.str("").str(app);
    // Four threads are reported, of which n are busy. The min keeps the unsigned subtraction from
    // wrapping: 3 logins leave 1 thread free, and 6 leave 0.
    local_now(r).u32(kLong6, 4).u32(kLong6, 4 - std::min<std::uint32_t>(n, 4)).u32(kLong6, n).u32(kLong6, n);
    r.f64(0).f64(static_cast<double>(n)).f64(static_cast<double>(n) / 2).f64(static_cast<double>(n) / 2);
    r.u32(kLong6, n);
    // Threads are numbered from 1 in the order of the list, so a login's number can change from
    // one request to the next.
    std::int32_t thread = 1;
    for (const Login& l : active) {
        r.str(l.db)
            .str(l.user)
            .str("Retrieve")
            .u16(kShort4, 10105)
            .u32(kLong5, static_cast<std::uint32_t>(thread++));
        local_now(r);
        time_of(r, kPendingEnd);
    }
    ex.reply(Reply().add(r.item()));
}

// ------------------------------------------------------------ databases

void get_db_state(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10})) return;
    const auto d = database_at(ex);
    // The stored fields are handed over raw. db_state_record supplies defaults and cuts or extends
    // them to what the caller's API version reads.
    if (d) ex.reply(Reply().add(db_state_record(d->state_fields, login.api_version, d->linked_currency)));
}

void set_db_state(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10, kRecord50})) return;
    if (!may_write(ex, login)) return;
    // Names are checked before the record is parsed, so a request with an unknown database and a
    // bad record is refused for the database.
    if (!database_at(ex)) return;
    RecordItem rec;
    std::string error;
    // A record is accepted from 16 fields up, which db_state_record counts on when it takes a
    // shorter stored list to mean that nothing was set.
    if (!parse_record(*ex.item(2), rec, error) || rec.kind != kKindDbState ||
        rec.fields.size() < kDbStateFields40) {
        ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(ex.request().request_code), "record");
        return;
    }
    auto m = ex.model();
    // The whole field list is replaced, not merged: a 16-field record from an older client also
    // drops a newer part stored earlier.
    if (Database* d = m->find_database(ex.item(0)->str(), ex.item(1)->str())) d->state_fields = rec.fields;
}

void get_db_info(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10})) return;
    const auto d = database_at(ex);
    if (!d) return;
    std::string app;
    {
        auto m = ex.model();
        // Takes the application's name as the model holds it, so the record and the login count
        // use that name and not the spelling in the request.
        app = m->find_application(ex.item(0)->str())->name;
    }
    ex.reply(Reply().add(db_info_record(app, *d, logins_on(ex, app, d->name))));
}

// Lists over the databases that match two optional names.
void db_list(Exchange& ex, bool info) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10})) return;
    const std::string app = ex.item(0)->str();
    const std::string db = ex.item(1)->str();
    // Databases are copied together with their application's name, because the records are built
    // after the model is released and logins_on takes it again for each long record.
    std::vector<std::pair<std::string, Database>> found;
    {
        auto m = ex.model();
        for (const Application& a : m->applications)
            for (const Database& d : a.databases)
                if (matches(app, a.name) && matches(db, d.name)) found.emplace_back(a.name, d);
    }
    Reply r;
    r.u16s(kShort4, {static_cast<std::uint16_t>(found.size())});
    for (const auto& [a, d] : found)
        r.add(info ? db_info_record(a, d, logins_on(ex, a, d.name)) : db_status_record(a, d));
    ex.reply(r);
}

void get_db_note(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10})) return;
    const auto d = database_at(ex);
    if (d) ex.reply(Reply().str(d->note));
}

void set_db_note(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10, kString10})) return;
    if (!may_write(ex, login)) return;
    if (!database_at(ex)) return;
    auto m = ex.model();
    // The new text replaces the old note entirely, so an empty string clears it.
    if (Database* d = m->find_database(ex.item(0)->str(), ex.item(1)->str())) d->note = ex.item(2)->str();
}

void replace_outline(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10})) return;
    if (!may_write(ex, login)) return;
    // An unknown application or database is refused here, before a stored outline is looked at.
    if (!database_at(ex)) return;
    (void)adopt_outline_object(ex, ex.item(0)->str(), ex.item(1)->str());
}

// ------------------------------------------------------------ the active database

void get_db_stats(Exchange& ex) {
    // application (10), database (10): must be the login's active pair, as
    // the statistics come from the application's own service.
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10})) return;
    const auto d = database_at(ex);
    if (!d) return;
    // Unknown names were refused above. What is left is a database that exists but isn't the
    // login's active one, and that gets the refusal for no active database.
    if (!same_name(login.app, ex.item(0)->str()) || !same_name(login.db, d->name)) {
        ex.fail(kMsgNoActiveDatabase, kLevelError);
        return;
    }
    ex.reply(Reply().add(db_stats_record(*d)));
}

// Looks for the name as a dimension and then as a member, dimension by dimension in outline order.
// At the end dim alone means the name was a dimension's, and dim with member means a member of it.
// Both pointers lead into the copy d, which lives until the reply is built.
void get_member_info(Exchange& ex) {
    Login login;
    const auto d = database_request(ex, login, {kString10});
    if (!d) return;
    const std::string name = ex.item(0)->str();
    // A dimension's name names the dimension's own record.
    const Member* member = nullptr;
    const Dimension* dim = nullptr;
    for (const Dimension& x : d->dimensions) {
        // When the dimension bears the name, its members aren't searched. member stays null, and
        // the record shows the dimension's own name and its number of top members.
        if (!same_name(x.name, name)) member = find_member(x.members, name);
        if (member || same_name(x.name, name)) {
            dim = &x;
            break;
        }
    }
    if (!dim) {
        ex.fail(kMsgUnknownMember, kLevelError, name);
        return;
    }
    RecordBuilder r(kKindMemberInfo, 666);
    r.str(member ? member->name : dim->name).u32(kLong6, 0).str(dim->name).u32(kLong6, 0);
    r.u16(kShort4, static_cast<std::uint16_t>(member ? member->children.size() : dim->members.size()));
    r.u16(kShort3, 0).u16(kShort3, 0).u16(kShort3, 0).u16(kShort4, 0).u8(kFlag9, 0);
    r.str("").str("").str("").str("").str("").str("");
    ex.reply(Reply().add(r.item()));
}

void get_member_calc(Exchange& ex) {
    // The member's formula and its last formula: the server's two texts.
    Login login;
    const auto d = database_request(ex, login, {kString10});
    if (!d) return;
    const std::string name = ex.item(0)->str();
    // Only members are searched, so a dimension's name is refused as unknown unless a member bears
    // it too. The first dimension with a match answers.
    for (const Dimension& x : d->dimensions) {
        if (const Member* m = find_member(x.members, name)) {
            ex.reply(Reply().str(m->texts.formula).str(m->texts.last_formula));
            return;
        }
    }
    ex.fail(kMsgUnknownMember, kLevelError, name);
}

// The dimension tag at byte 87 of the dimension info record: 3 for the
// time dimension, 1 for the accounts dimension (this server's choice, which
// the retrieval wizard reads as a row dimension), 0 otherwise.
std::uint16_t dimension_tag(const Dimension& d) {
    auto has = [&](std::string_view w) {
        return std::find(d.attributes.begin(), d.attributes.end(), w) != d.attributes.end();
    };
    // Time is tested first, so a dimension marked both "time" and "accounts" gets tag 3.
    if (has("time")) return 3;
    if (has("accounts")) return 1;
    return 0;
}

void get_dim_info(Exchange& ex) {
    // member (10): empty for every dimension, else the member's dimension.
    Login login;
    const auto d = database_request(ex, login, {kString10});
    if (!d) return;
    const std::string name = ex.item(0)->str();
    std::vector<Item> records;
    for (const Dimension& x : d->dimensions) {
        // A dimension is kept when the filter is empty, is its own name or names a member at some
        // depth in it. The loop doesn't stop at the first match, so a member name found in two
        // dimensions gives two records.
        if (!name.empty() && !same_name(x.name, name) && !find_member(x.members, name)) continue;
        RecordBuilder r(kKindDimInfo, 177);
        r.str(x.name).u32(kLong6, static_cast<std::uint32_t>(member_count(x.members)));
        r.u16(kShort4, is_dense(x) ? 0 : kSparse)
            .u16(kShort4, dimension_tag(x))
            .u32(kLong6, 0)
            .u32(kLong6, 0);
        r.str("");
        records.push_back(r.item());
    }
    // No record means that the name matched nothing. A database without dimensions ends here too,
    // even with an empty name.
    if (records.empty()) {
        ex.fail(kMsgUnknownMember, kLevelError, name);
        return;
    }
    Reply r;
    r.u32(kLong6, static_cast<std::uint32_t>(records.size()));
    for (Item& i : records) r.add(std::move(i));
    ex.reply(r);
}

void get_currency_rates(Exchange& ex) {
    // The sample databases are not linked to a currency database: count 0.
    Login login;
    // The result is tested although nothing is read from it: without an active database the client
    // must get a refusal, not a count of 0.
    if (!database_request(ex, login, {})) return;
    ex.reply(Reply().u32(kLong5, 0));
}

void restructure(Exchange& ex) {
    // text (10), option (3): the process ends by the first poll.
    Login login;
    // The text and the option are checked for their types but not used. The database is the
    // login's active one, unlike in replace_outline, where the request names it.
    if (!database_request(ex, login, {kString10, kShort3}, true)) return;
    (void)adopt_outline_object(ex, login.app, login.db);
}

// ------------------------------------------------------------ alias tables

Database* locked_active(LockedModel& m, const Login& login) {
    // Gives the live database, where database_request gave a copy; alias changes have to go
    // through this pointer to last. It can be null if the database was removed after that check,
    // so callers test it, and it must not outlive m.
    return m->find_database(login.app, login.db);
}

// The table names are copied out while the model is held, and an empty list gives a count of 0.
void list_aliases(Exchange& ex) {
    Login login;
    if (!database_request(ex, login, {}, false)) return;
    std::vector<std::string> tables;
    {
        auto m = ex.model();
        if (Database* d = locked_active(m, login)) tables = d->alias_tables;
    }
    Reply r;
    r.u16s(kShort4, {static_cast<std::uint16_t>(tables.size())});
    for (const std::string& t : tables) r.str(t);
    ex.reply(r);
}

void get_alias(Exchange& ex) {
    Login login;
    if (!database_request(ex, login, {}, false)) return;
    // The login's own choice comes first and the database's first table is the fallback. With no
    // tables and no choice the reply is an empty string.
    std::string table = login.alias_table;
    if (table.empty()) {
        auto m = ex.model();
        if (Database* d = locked_active(m, login); d && !d->alias_tables.empty())
            table = d->alias_tables.front();
    }
    ex.reply(Reply().str(table));
}

// Asks for no write access, as it changes just the login's own choice and not the database.
void set_alias(Exchange& ex) {
    Login login;
    if (!database_request(ex, login, {kString10}, false)) return;
    const std::string table = ex.item(0)->str();
    bool known = false;
    {
        auto m = ex.model();
        if (Database* d = locked_active(m, login))
            for (const std::string& t : d->alias_tables) known = known || same_name(t, table);
        // The local login is this handler's own copy, so the choice is stored in the model's
        // entry, found by key, where later requests of the login read it.
        if (known) m->find_login(login.key)->alias_table = table;
    }
    if (!known) ex.fail(kMsgUnknownAliasTable, kLevelError, table);
}

// Loads a table from an alias object (type 16) of the active database:
// lines "member alias"; the loaded pairs replace the outline's aliases of
// that table in what the table lists.
void load_alias(Exchange& ex) {
    Login login;
    if (!database_request(ex, login, {kString10, kString10}, true)) return;
    const std::string table = ex.item(0)->str();
    const std::string source = ex.item(1)->str();
    bool found = false;
    {
        auto m = ex.model();
        // The source must be a stored alias object of the same application and database. When it
        // is missing, the table list and the loaded pairs stay as they were.
        const StoredObject* o = m->find_object(kAliasObjectType, login.app, login.db, source);
        Database* d = locked_active(m, login);
        if (o && d) {
            found = true;
            std::vector<std::pair<std::string, std::string>> pairs;
            const std::string text(o->content.begin(), o->content.end());
            std::size_t at = 0;
            while (at < text.size()) {
                std::size_t end = text.find('\n', at);
                // The last line may lack a newline and then ends at the end of the text. at is set
                // to one past that end, which stops the loop.
                if (end == std::string::npos) end = text.size();
                const std::string line = text.substr(at, end - at);
                // The line is split at its first space, so the alias may contain more of them:
                // "Jan First month" gives the member "Jan" and the alias "First month". A line
                // without a space, an empty one included, is skipped.
                if (const std::size_t sp = line.find(' '); sp != std::string::npos)
                    pairs.emplace_back(line.substr(0, sp), line.substr(sp + 1));
                at = end + 1;
            }
            // The name is added only when the list doesn't hold it yet, so loading a table again
            // replaces its pairs without listing it twice.
            if (std::none_of(d->alias_tables.begin(), d->alias_tables.end(),
                             [&](const std::string& t) { return same_name(t, table); }))
                d->alias_tables.push_back(table);
            d->aliases[table] = std::move(pairs);
        }
    }
    if (!found) ex.fail(kMsgObjectMissing, kLevelError, source);
}

void remove_alias(Exchange& ex) {
    Login login;
    if (!database_request(ex, login, {kString10}, true)) return;
    const std::string table = ex.item(0)->str();
    bool removed = false;
    {
        auto m = ex.model();
        if (Database* d = locked_active(m, login)) {
            const auto n = d->alias_tables.size();
            std::erase_if(d->alias_tables, [&](const std::string& t) { return same_name(t, table); });
            // Success is read from the size of the table list, not from the pairs, because a table
            // known only from the outline has no loaded pairs.
            removed = d->alias_tables.size() != n;
            // The loaded pairs go together with the name. The alias texts of the outline's members
            // are left alone.
            std::erase_if(d->aliases, [&](const auto& e) { return same_name(e.first, table); });
        }
    }
    if (!removed) ex.fail(kMsgUnknownAliasTable, kLevelError, table);
}

void clear_aliases(Exchange& ex) {
    Login login;
    if (!database_request(ex, login, {}, true)) return;
    auto m = ex.model();
    if (Database* d = locked_active(m, login)) {
        // Names and loaded pairs are cleared in one hold of the model, so no other request sees
        // pairs without their table. Aliases in the outline's members remain, but display_alias
        // refuses a table that is no longer listed.
        d->alias_tables.clear();
        d->aliases.clear();
    }
}

void display_alias(Exchange& ex) {
    Login login;
    if (!database_request(ex, login, {kString10}, false)) return;
    const std::string table = ex.item(0)->str();
    bool known = false;
    std::vector<std::pair<std::string, std::string>> pairs;
    {
        auto m = ex.model();
        if (Database* d = locked_active(m, login)) {
            for (const std::string& t : d->alias_tables) known = known || same_name(t, table);
            // A loaded table's pairs, else the outline's aliases of the table.
            bool loaded = false;
            // A flag records that a loaded table was found, since its pair list may be empty. Such
            // a table is shown as empty; testing pairs.empty() would wrongly bring back the
            // outline's aliases.
            for (const auto& [t, p] : d->aliases) {
                if (same_name(t, table)) {
                    pairs = p;
                    loaded = true;
                }
            }
            if (!loaded)
                for (const Dimension& x : d->dimensions) outline_aliases(x.members, table, pairs);
        }
    }
    if (!known) {
        ex.fail(kMsgUnknownAliasTable, kLevelError, table);
        return;
    }
    Reply r;
    // The count is that of pairs, and two strings follow for each: 3 pairs give 6 string items
    // after the count.
    r.u16s(kShort4, {static_cast<std::uint16_t>(pairs.size())});
    for (const auto& [member, alias] : pairs) r.str(member).str(alias);
    ex.reply(r);
}

}  // namespace

// The service given here must suit the handler. Agent handlers find their target by the names in
// the request, while the Application ones depend on the login's active database and refuse without
// it. Both database lists share db_list, and its flag chooses the long or the short record.
void register_dbinfo_requests(HandlerRegistry& registry) {
    registry.add(12001, "get application state", Service::Agent, get_app_state);
    registry.add(12002, "set application state", Service::Agent, set_app_state);
    registry.add(12003, "get application info", Service::Agent, get_app_info);
    registry.add(12013, "get application config", Service::Agent, get_app_cfg);
    registry.add(12014, "get request activity", Service::Agent, get_req_activity);
    registry.add(12015, "get application info list", Service::Agent, get_app_info_ex);
    registry.add(11014, "get database state", Service::Agent, get_db_state);
    registry.add(11015, "set database state", Service::Agent, set_db_state);
    registry.add(11016, "get database info", Service::Agent, get_db_info);
    registry.add(11026, "get database note", Service::Agent, get_db_note);
    registry.add(11027, "set database note", Service::Agent, set_db_note);
    registry.add(11034, "get database info list", Service::Agent, [](Exchange& ex) { db_list(ex, true); });
    registry.add(11035, "get database status list", Service::Agent, [](Exchange& ex) { db_list(ex, false); });
    registry.add(11024, "replace outline", Service::Agent, replace_outline);
    registry.add(11017, "get database statistics", Service::Application, get_db_stats);
    registry.add(11029, "get member info", Service::Application, get_member_info);
    registry.add(11030, "get member calculation", Service::Application, get_member_calc);
    registry.add(11031, "get dimension info", Service::Application, get_dim_info);
    registry.add(11405, "get currency rate info", Service::Application, get_currency_rates);
    registry.add(11013, "restructure", Service::Application, restructure);
    registry.add(11500, "load alias table", Service::Application, load_alias);
    registry.add(11501, "list alias tables", Service::Application, list_aliases);
    registry.add(11502, "remove alias table", Service::Application, remove_alias);
    registry.add(11503, "get active alias table", Service::Application, get_alias);
    registry.add(11504, "set active alias table", Service::Application, set_alias);
    registry.add(11505, "display alias table", Service::Application, display_alias);
    registry.add(11506, "clear alias tables", Service::Application, clear_aliases);
}

}  // namespace cvn::testserver
