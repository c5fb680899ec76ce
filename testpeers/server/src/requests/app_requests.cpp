// Applications and databases on the agent: list applications (12000: a
// count, then one string item of 9-byte name fields), list databases
// (11000, "" for every application) and currency databases (11400: a count,
// then pair records of kind 63), load and unload (12004, 12005, 11005,
// 11006), create, delete, rename and copy (12006 to 12009, 11007 to
// 11010; a supervisor's requests). On an application's service: clear the
// active database (11011) and the member query (10800: the names of the
// children of the member the query names, or of the database's dimensions
// for an empty query, one string item each).
#include <algorithm>

#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/record_item.hpp"
#include "request_checks.hpp"

namespace cvn::testserver {

namespace {

// Answers catalogue requests by reading or changing the state model shared by the exchanges. A
// handler first passes a gate (logged_in, supervisor or active_login) that checks the login and
// the item types; when the gate returns nullopt it has already refused the request, so the handler
// just returns. Request items are then copied into locals, and the model is held in an inner block
// that leaves its results in flags or copies. The reply or refusal goes out after that block has
// ended. Lookup and change share one block, so the outcome reported is that of the change made.
// register_app_requests ties the handlers to request numbers and services.
constexpr std::uint16_t kListApps = 12000;
constexpr std::uint16_t kLoadApp = 12004;
constexpr std::uint16_t kUnloadApp = 12005;
constexpr std::uint16_t kCreateApp = 12006;
constexpr std::uint16_t kDeleteApp = 12007;
constexpr std::uint16_t kRenameApp = 12008;
constexpr std::uint16_t kCopyApp = 12009;
constexpr std::uint16_t kListDbs = 11000;
constexpr std::uint16_t kLoadDb = 11005;
constexpr std::uint16_t kUnloadDb = 11006;
constexpr std::uint16_t kCreateDb = 11007;
constexpr std::uint16_t kDeleteDb = 11008;
constexpr std::uint16_t kRenameDb = 11009;
constexpr std::uint16_t kCopyDb = 11010;
constexpr std::uint16_t kClearDb = 11011;
constexpr std::uint16_t kListCurrencyDbs = 11400;
constexpr std::uint16_t kQueryMembers = 10800;

// This server's own number for a query naming no member of the database.
constexpr std::uint32_t kMsgUnknownMember = 1051032;  // arg 1: member

// Width of one name in the application list: up to 8 characters and at least one closing NUL.
constexpr std::size_t kNameField = 9;

// The login of the request when it may change the catalogue; else the
// request is refused and nullopt returned.
std::optional<Login> supervisor(Exchange& ex, std::initializer_list<std::uint16_t> types) {
    // The order of the checks decides which refusal a client sees: a missing login first, then
    // wrong items, and the supervisor's right last. A malformed request from an ordinary user is
    // therefore refused for its items, not for its rights.
    Login login;
    if (!ex.require_login(login)) return std::nullopt;
    if (!ex.expect_items(types)) return std::nullopt;
    if (!require_supervisor(ex, login, "change applications and databases")) return std::nullopt;
    return login;
}

// The login of a request whose items are these types, or nullopt (refused).
std::optional<Login> logged_in(Exchange& ex, std::initializer_list<std::uint16_t> types) {
    // The short circuit matters: when require_login has refused, expect_items must not run and
    // refuse the same request a second time.
    Login login;
    if (!ex.require_login(login) || !ex.expect_items(types)) return std::nullopt;
    return login;
}

// The item is dereferenced without a test, so call this after a gate has accepted an item list
// that holds a string at position i.
std::string text(const Exchange& ex, std::size_t i) {
    return ex.item(i)->str();
}

// The names travel as one block of fixed fields, so the count in front is what tells the client
// how many 9-byte pieces to cut it into. With no applications the count is 0 and the string item
// is empty.
void list_applications(Exchange& ex) {
    if (!logged_in(ex, {})) return;
    Bytes fields;
    std::uint16_t count = 0;
    {
        auto m = ex.model();
        for (const Application& a : m->applications) {
            // Cutting to 8 characters before padding to 9 keeps a NUL at the end of a long name.
            // "Sample" becomes 6 letters and 3 NULs; a 12-letter name keeps its first 8 letters
            // and one NUL.
            std::string name = a.name.substr(0, kNameField - 1);
            name.resize(kNameField, '\0');
            fields.insert(fields.end(), name.begin(), name.end());
            ++count;
        }
    }
    ex.reply(Reply().u16s(kShort4, {count}).add(make_item(kString10, fields)));
}

// Serves both database lists; currency narrows the result to databases with that flag. An
// application that exists but has nothing to list gives a count of 0, while an unknown application
// name is refused.
void list_databases(Exchange& ex, bool currency) {
    if (!logged_in(ex, {kString10})) return;
    const std::string app = text(ex, 0);
    std::vector<Item> pairs;
    bool known = true;
    {
        auto m = ex.model();
        // Existence is checked apart from the loop, because an empty pair list alone can't tell an
        // unknown application from one without matching databases.
        known = app.empty() || m->find_application(app) != nullptr;
        for (const Application& a : m->applications) {
            if (!app.empty() && !same_name(a.name, app)) continue;
            for (const Database& d : a.databases) {
                if (!currency || d.currency) pairs.push_back(make_app_db_pair(a.name, d.name));
            }
        }
    }
    if (!known) return ex.fail(kMsgUnknownApplication, kLevelError, app);
    Reply reply;
    // The count must come before the records, so the pairs are collected first and the reply is
    // built from the finished list.
    reply.u16s(kShort4, {static_cast<std::uint16_t>(pairs.size())});
    for (Item& p : pairs) reply.add(std::move(p));
    ex.reply(reply);
}

// Load and unload are not mirror images. Loading marks just the application, and its databases
// keep their own flags; unloading also marks its databases unloaded, so none stays loaded under an
// unloaded application. Repeating either request succeeds again.
void load_application(Exchange& ex, bool load) {
    if (!logged_in(ex, {kString10})) return;
    const std::string app = text(ex, 0);
    bool found = false;
    {
        auto m = ex.model();
        if (Application* a = m->find_application(app)) {
            found = true;
            a->loaded = load;
            if (!load) {
                for (Database& d : a->databases) d.loaded = false;
            }
        }
    }
    if (!found) return ex.fail(kMsgUnknownApplication, kLevelError, app);
    ex.reply(Reply{});
}

// Sets the flag of one database. Unloading leaves the application loaded, even when this was its
// last loaded database. The two found flags are kept apart so that the refusal can name the part
// that is missing.
void load_database(Exchange& ex, bool load) {
    if (!logged_in(ex, {kString10, kString10})) return;
    const std::string app = text(ex, 0);
    const std::string db = text(ex, 1);
    bool app_found = false;
    bool db_found = false;
    {
        auto m = ex.model();
        Application* a = m->find_application(app);
        app_found = a != nullptr;
        // A database that was found implies its application was found too; the use of a below
        // relies on that.
        if (Database* d = m->find_database(app, db)) {
            db_found = true;
            d->loaded = load;
            if (load) a->loaded = true;  // a database loads its application
        }
    }
    if (!app_found) return ex.fail(kMsgUnknownApplication, kLevelError, app);
    if (!db_found) return ex.fail(kMsgUnknownDatabase, kLevelError, app, db);
    ex.reply(Reply{});
}

// The name test and the insertion happen while the model is held once. If the model were released
// between them, two requests could both find the name free and add it twice.
void create_application(Exchange& ex) {
    if (!supervisor(ex, {kString10})) return;
    const std::string app = text(ex, 0);
    bool taken = false;
    {
        auto m = ex.model();
        taken = m->find_application(app) != nullptr;
        if (!taken) m->applications.push_back(Application{app, {}, false});
    }
    if (taken) return ex.fail(kMsgNameExists, kLevelError, app);
    ex.reply(Reply{});
}

// No lookup comes first: a false result from remove_application is itself answered as an unknown
// application.
void delete_application(Exchange& ex) {
    if (!supervisor(ex, {kString10})) return;
    const std::string app = text(ex, 0);
    bool removed = false;
    {
        auto m = ex.model();
        removed = m->remove_application(app);
    }
    if (!removed) return ex.fail(kMsgUnknownApplication, kLevelError, app);
    ex.reply(Reply{});
}

// Rename and copy of an application: the source must exist, the target's
// name be free.
void move_application(Exchange& ex, bool copy) {
    if (!supervisor(ex, {kString10, kString10})) return;
    const std::string from = text(ex, 0);
    const std::string to = text(ex, 1);
    bool known = false;
    bool done = false;
    {
        auto m = ex.model();
        known = m->find_application(from) != nullptr;
        // The model is asked to copy or rename only when the source exists. A false result at this
        // point is therefore reported as the target's name being taken, not as a missing source.
        if (known) done = copy ? m->copy_application(from, to) : m->rename_application(from, to);
    }
    if (!known) return ex.fail(kMsgUnknownApplication, kLevelError, from);
    if (!done) return ex.fail(kMsgNameExists, kLevelError, to);
    ex.reply(Reply{});
}

// Items are the application, the new database's name and its type, which is stored as sent without
// a range check. A missing application is reported before a taken name.
void create_database(Exchange& ex) {
    if (!supervisor(ex, {kString10, kString10, kShort4})) return;
    const std::string app = text(ex, 0);
    const std::string db = text(ex, 1);
    const std::uint16_t type = ex.item(2)->u16();
    bool known = false;
    bool taken = false;
    {
        auto m = ex.model();
        Application* a = m->find_application(app);
        known = a != nullptr;
        // The database is looked up only in a known application, so taken stays false for an
        // unknown one and the first refusal below applies.
        taken = known && m->find_database(app, db) != nullptr;
        if (known && !taken) {
            Database d;
            d.name = db;
            d.type = type;
            a->databases.push_back(std::move(d));
        }
    }
    if (!known) return ex.fail(kMsgUnknownApplication, kLevelError, app);
    if (taken) return ex.fail(kMsgNameExists, kLevelError, db);
    ex.reply(Reply{});
}

// known and removed separate the two refusals: an unknown application is named alone, an unknown
// database together with its application.
void delete_database(Exchange& ex) {
    if (!supervisor(ex, {kString10, kString10})) return;
    const std::string app = text(ex, 0);
    const std::string db = text(ex, 1);
    bool known = false;
    bool removed = false;
    {
        auto m = ex.model();
        known = m->find_application(app) != nullptr;
        removed = known && m->remove_database(app, db);
    }
    if (!known) return ex.fail(kMsgUnknownApplication, kLevelError, app);
    if (!removed) return ex.fail(kMsgUnknownDatabase, kLevelError, app, db);
    ex.reply(Reply{});
}

// Only the application and database pair is looked up, so an unknown application is also answered
// as an unknown database, with both names in the message. A false result from the model for a
// known pair is reported as the new name being taken.
void rename_database(Exchange& ex) {
    if (!supervisor(ex, {kString10, kString10, kString10})) return;
    const std::string app = text(ex, 0);
    const std::string from = text(ex, 1);
    const std::string to = text(ex, 2);
    bool known = false;
    bool done = false;
    {
        auto m = ex.model();
        known = m->find_database(app, from) != nullptr;
        done = known && m->rename_database(app, from, to);
    }
    if (!known) return ex.fail(kMsgUnknownDatabase, kLevelError, app, from);
    if (!done) return ex.fail(kMsgNameExists, kLevelError, to);
    ex.reply(Reply{});
}

void copy_database(Exchange& ex) {
    // source application, target application, source database, target database
    if (!supervisor(ex, {kString10, kString10, kString10, kString10})) return;
    // Both applications come before both databases, so items 0 and 2 form the source and items 1
    // and 3 the target. Pairing neighbouring items would mix the two sides.
    const std::string from_app = text(ex, 0);
    const std::string to_app = text(ex, 1);
    const std::string from_db = text(ex, 2);
    const std::string to_db = text(ex, 3);
    bool source = false;
    bool target = false;
    bool done = false;
    {
        auto m = ex.model();
        source = m->find_database(from_app, from_db) != nullptr;
        target = m->find_application(to_app) != nullptr;
        // The copy runs only when both ends exist. The refusals below follow the same order:
        // source pair, target application, then the new name.
        done = source && target && m->copy_database(from_app, from_db, to_app, to_db);
    }
    if (!source) return ex.fail(kMsgUnknownDatabase, kLevelError, from_app, from_db);
    if (!target) return ex.fail(kMsgUnknownApplication, kLevelError, to_app);
    if (!done) return ex.fail(kMsgNameExists, kLevelError, to_db);
    ex.reply(Reply{});
}

// The login's active database on this service, or nullopt (refused).
std::optional<Login> active_login(Exchange& ex, std::initializer_list<std::uint16_t> types) {
    std::optional<Login> login = logged_in(ex, types);
    if (!login) return std::nullopt;
    bool found = false;
    {
        auto m = ex.model();
        // The login must have chosen a database, its application must be the one this service runs
        // for, and the database must still exist, since it may have been deleted after the login
        // chose it. Failing one of the three gives the same refusal, which names the service's
        // application and not the login's.
        found = !login->db.empty() && same_name(login->app, ex.service()) &&
                m->find_database(login->app, login->db) != nullptr;
    }
    if (!found) {
        ex.fail(kMsgUnknownDatabase, kLevelError, ex.service(), login->db);
        return std::nullopt;
    }
    return login;
}

// The gate is still needed here: a login without an active database on this service must get a
// refusal and not a success.
void clear_database(Exchange& ex) {
    // The model keeps no cell values of its own: clearing leaves the
    // outline and answers.
    if (!active_login(ex, {})) return;
    ex.reply(Reply{});
}

// Depth first, a member before its children, so the first match in outline order wins. The pointer
// leads into the given vectors and is good only while they stay unchanged; query_members uses it
// while it holds the model.
const Member* find_member(const std::vector<Member>& members, std::string_view name) {
    for (const Member& m : members) {
        if (same_name(m.name, name)) return &m;
        if (const Member* found = find_member(m.children, name)) return found;
    }
    return nullptr;
}

// Collects names while the model is held and replies afterwards. For a dimension Year whose member
// Q1 has the children Jan and Feb, the query "" gives the dimension names, "Year" gives Year's top
// members and "Q1" gives Jan and Feb.
void query_members(Exchange& ex) {
    const std::optional<Login> login = active_login(ex, {kString10});
    if (!login) return;
    const std::string query = text(ex, 0);
    std::vector<std::string> names;
    // An empty query counts as found from the start, so a database without dimensions gives an
    // empty reply and not a refusal.
    bool found = query.empty();
    {
        auto m = ex.model();
        const Database* d = m->find_database(login->app, login->db);
        for (const Dimension& dim : d->dimensions) {
            if (query.empty()) {
                names.push_back(dim.name);
                continue;
            }
            // Null means no match in this dimension, while a pointer to an empty vector means a
            // member without children. The second case is a success with no names, so the two must
            // not be merged.
            const std::vector<Member>* children = nullptr;
            // The dimension's own name is tested before its members, so it wins over a member of
            // the same name further down.
            if (same_name(dim.name, query)) {
                children = &dim.members;
            } else if (const Member* mbr = find_member(dim.members, query)) {
                children = &mbr->children;
            }
            if (children == nullptr) continue;
            found = true;
            for (const Member& c : *children) names.push_back(c.name);
            // The first dimension with a match ends the search; the same name in a later dimension
            // is not added.
            break;
        }
    }
    if (!found) return ex.fail(kMsgUnknownMember, kLevelError, query);
    Reply reply;
    for (const std::string& n : names) reply.str(n);
    ex.reply(reply);
}

}  // namespace

// Where two request numbers share a handler, a small lambda fixes its flag: load against unload,
// copy against rename, currency databases against the full list. A swapped flag would still
// compile and would answer the wrong request.
void register_app_requests(HandlerRegistry& registry) {
    registry.add(kListApps, "list applications", Service::Agent, list_applications);
    registry.add(kListDbs, "list databases", Service::Agent, [](Exchange& ex) { list_databases(ex, false); });
    registry.add(kListCurrencyDbs, "list currency databases", Service::Agent,
                 [](Exchange& ex) { list_databases(ex, true); });
    registry.add(kLoadApp, "load application", Service::Agent,
                 [](Exchange& ex) { load_application(ex, true); });
    registry.add(kUnloadApp, "unload application", Service::Agent,
                 [](Exchange& ex) { load_application(ex, false); });
    registry.add(kLoadDb, "load database", Service::Agent, [](Exchange& ex) { load_database(ex, true); });
    registry.add(kUnloadDb, "unload database", Service::Agent,
                 [](Exchange& ex) { load_database(ex, false); });
    registry.add(kCreateApp, "create application", Service::Agent, create_application);
    registry.add(kDeleteApp, "delete application", Service::Agent, delete_application);
    registry.add(kRenameApp, "rename application", Service::Agent,
                 [](Exchange& ex) { move_application(ex, false); });
    registry.add(kCopyApp, "copy application", Service::Agent,
                 [](Exchange& ex) { move_application(ex, true); });
    registry.add(kCreateDb, "create database", Service::Agent, create_database);
    registry.add(kDeleteDb, "delete database", Service::Agent, delete_database);
    registry.add(kRenameDb, "rename database", Service::Agent, rename_database);
    registry.add(kCopyDb, "copy database", Service::Agent, copy_database);
    // These two act on the login's active database and so belong to the application's service.
    // Their handlers go through active_login, which compares the login's application with that
    // service.
    registry.add(kClearDb, "clear database", Service::Application, clear_database);
    registry.add(kQueryMembers, "query database members", Service::Application, query_members);
}

}  // namespace cvn::testserver
