// Server information and substitution variables on the agent: the OS
// resources (15018), system configuration (15019) and configuration values
// (15021) records of a fixed sample machine, and creating (10070),
// deleting (10071), reading (10072) and listing (10073) substitution
// variables of the model. Any login may read; creating and deleting need
// access level 3.
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/record_item.hpp"
#include "request_checks.hpp"

namespace cvn::testserver {

namespace {

// Answers agent requests of two sorts. Three send a record built from the constant tables below,
// with one value, the server version, taken from the model. The other four create, delete, read
// and list the model's substitution variables, each of which is identified by application,
// database and name together. The handlers check the login and the items before anything else, and
// send refusals after letting the model go. Creating and deleting also need a supervisor, and they
// are the only requests here that change the model.
constexpr std::uint16_t kGetOSResources = 15018;
constexpr std::uint16_t kGetSysCfg = 15019;
constexpr std::uint16_t kGetConfigValues = 15021;
constexpr std::uint16_t kCreateVariable = 10070;
constexpr std::uint16_t kDeleteVariable = 10071;
constexpr std::uint16_t kGetVariable = 10072;
constexpr std::uint16_t kListVariables = 10073;

constexpr std::uint16_t kKindOSResources = 69;
constexpr std::uint16_t kKindSysCfg = 70;
constexpr std::uint16_t kKindConfigValues = 77;

// This server's own choice for a variable that is not there; arg 1: name.

constexpr std::size_t kVariableNameMax = 80;
// Both limits count bytes and are inclusive: a name of 80 and a value of 256 pass, 81 and 257 are
// refused. A value may be empty, a name may not.
constexpr std::size_t kVariableValueMax = 256;

// The sample machine's clock: Thu Oct 5 19:06:10 2000 (calendar time and
// seconds, minutes, hours, day, month from 0, years since 1900, weekday).
constexpr std::uint32_t kSampleTime = 970772770;
// These parts must agree with kSampleTime. 970772770 seconds are 11235 whole days and 68770
// seconds, which is 19:06:10, so the sample machine's local time equals UTC. Month 9 is October
// and year 100 is 2000.
constexpr std::uint16_t kSampleParts[7] = {10, 6, 19, 5, 9, 100, 4};

// number counts drive letters from A as 1, so C is 3 and D is 4. The used and free sizes add up to
// the total, as in 1048576 + 3145728 = 4194304 for C.
struct Drive {
    std::uint32_t number;
    const char* name;
    const char* label;
    std::uint32_t type_code;
    const char* type;
    const char* file_system;
    std::uint32_t total_kb, used_kb, free_kb;
};
constexpr Drive kDrives[] = {
    {3, "C:\\", "SYSTEM", 2, "Fixed", "NTFS", 4194304, 1048576, 3145728},
    {4, "D:\\", "DATA", 2, "Fixed", "NTFS", 8388608, 2097152, 6291456},
};

struct Module {
    const char* path;
    std::uint16_t version[4];  // major, minor, release, module number
    const char* text;
    std::uint32_t marker, uses;
};
// These version numbers are constants of the sample and do not follow the server version that
// get_sys_cfg reads from the model.
constexpr Module kModules[] = {
    {"C:\\PEVRA\\BIN\\CVNUTIL.DLL", {5, 0, 2, 34}, "5.0.2 Patch13 (10/05/00)", 0x10001000, 3},
    {"C:\\PEVRA\\BIN\\CVNNET.DLL", {5, 0, 2, 34}, "5.0.2 Patch13 (10/05/00)", 0x10002000, 2},
};

struct ConfigValue {
    const char* key;
    const char* value;
};
constexpr ConfigValue kConfigValues[] = {
    {"AgentPort", "1423"},
    {"NetDelay", "200"},
    {"PortInc", "5"},
};

// Declared size of a record with an entry array: base + entry x n, with
// room for one entry when there are fewer than two.
std::uint16_t with_entries(std::size_t base, std::size_t entry, std::size_t n) {
    // Two drives give 509 + 384 x 2 = 1277 and three configuration values give 4 + 287 x 3 = 865;
    // a count of 0 gives the same size as 1. The sum has to fit 16 bits.
    return static_cast<std::uint16_t>(base + entry * (n < 2 ? 1 : n));
}

void get_os_resources(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({})) return;
    constexpr std::size_t n = std::size(kDrives);
    RecordBuilder b(kKindOSResources, with_entries(509, 384, n));
    b.str("Windows NT").str("4.0 (Build 1381: Service Pack 6)").local_time(kSampleTime, kSampleParts);
    b.u32(kLong6, 90061).u32(kLong6, 2).u32(kLong6, 586).str("x86 Family 6 Model 8");
    // The second and third figures add up to the first: 192 MiB and 64 MiB make 256 MiB.
    b.u32(kLong6, 268435456).u32(kLong6, 201326592).u32(kLong6, 67108864);  // memory in bytes
    b.u32(kLong6, 1).str("C:\\pagefile.sys").u32(kLong6, 393216).u32(kLong6, 65536).u32(kLong6, 327680);
    // The count follows kDrives, but the current drive and the mask are written by hand. In 0x0C
    // bits 2 and 3 are set, one below the drive numbers 3 and 4, so a drive added to the table
    // also needs its bit here.
    b.u32(kLong6, n).u32(kLong6, 3).u32(kLong6, 0x0C);  // drives C and D, current C
    for (const Drive& d : kDrives) {
        b.u32(kLong6, d.number)
            .str(d.name)
            .str(d.label)
            .u32(kLong6, d.type_code)
            .str(d.type)
            .str(d.file_system);
        b.u32(kLong6, d.total_kb).u32(kLong6, d.used_kb).u32(kLong6, d.free_kb);
    }
    ex.reply(Reply().add(b.item()));
}

void get_sys_cfg(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({})) return;
    std::uint16_t version[3];
    {
        auto m = ex.model();
        // The whole of the model's version is copied, so it must not have more than the three
        // elements that version has room for.
        std::copy(std::begin(m->version), std::end(m->version), version);
    }
    constexpr std::size_t n = std::size(kModules);
    RecordBuilder b(kKindSysCfg, with_entries(573, 238, n));
    b.u16(kShort4, version[0]).u16(kShort4, version[1]).u16(kShort4, version[2]).u16(kShort4, 34);
    b.str("Corvane test server").local_time(kSampleTime, kSampleParts).u32(kLong6, 3661);
    b.u32(kLong6, 1).str("TCP/IP");
    // Two environment entries in use; the third travels empty.
    b.u32(kLong6, 2);
    b.str("PEVRAPATH").str("C:\\PEVRA").u8(kFlag9, 0);
    b.str("PEVRAMSGPATH").str("C:\\PEVRA\\bin").u8(kFlag9, 1);
    // The count above says two, but the array always has three places. Without this empty entry
    // the module count would move up into the third place.
    b.str("").str("").u8(kFlag9, 0);
    b.u32(kLong6, n);
    for (const Module& mod : kModules) {
        b.str(mod.path);
        for (std::uint16_t v : mod.version) b.u16(kShort4, v);
        // marker and uses go out as kLong5, unlike the counts in this record, which are kLong6.
        b.str(mod.text).u32(kLong5, mod.marker).u32(kLong5, mod.uses);
    }
    ex.reply(Reply().add(b.item()));
}

void get_config_values(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({})) return;
    constexpr std::size_t n = std::size(kConfigValues);
    RecordBuilder b(kKindConfigValues, with_entries(4, 287, n));
    b.u32(kLong6, n);
    for (const ConfigValue& c : kConfigValues) b.str(c.key).str(c.value);
    ex.reply(Reply().add(b.item()));
}

// The scope and name of a variable request (items 1 to 3; item 0, the
// server name, is the client's and not read).
struct Scope {
    // Both empty means the whole server, app alone means one application, and both set means one
    // database.
    std::string app, db;
};

// Checks that the scope names an application and database of the model
// (empty names widen the scope; a database needs its application).
bool check_scope(Exchange& ex, const Scope& s) {
    // Both start as true, so an empty name passes without a lookup.
    bool app_ok = true, db_ok = true;
    {
        auto m = ex.model();
        if (!s.app.empty()) app_ok = m->find_application(s.app) != nullptr;
        // A database without an application fails before any lookup and is refused as an unknown
        // database with an empty application name.
        if (!s.db.empty()) db_ok = !s.app.empty() && m->find_database(s.app, s.db) != nullptr;
    }
    // Tested first, so that a wrong application is reported as such even when a database was named
    // with it.
    if (!app_ok) {
        ex.fail(kMsgUnknownApplication, kLevelError, s.app);
        return false;
    }
    if (!db_ok) {
        ex.fail(kMsgUnknownDatabase, kLevelError, s.app, s.db);
        return false;
    }
    return true;
}

// Items 1 and 2 are read without a check, so expect_items must have accepted the request first.
Scope scope_of(const Exchange& ex) {
    return {ex.item(1)->str(), ex.item(2)->str()};
}

// An exact match of both names, where empty equals only empty. A server-wide variable is therefore
// not in the scope of an application; list_variables has its own, wider rule.
bool in_scope(const SubstitutionVariable& v, const Scope& s) {
    return same_name(v.app, s.app) && same_name(v.db, s.db);
}

void create_variable(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10, kString10, kString10, kString10})) return;
    const Scope scope = scope_of(ex);
    const std::string name = ex.item(3)->str();
    const std::string value = ex.item(4)->str();
    // Tested before the access level, so a bad name or value is reported as malformed to any
    // login.
    if (name.empty() || name.size() > kVariableNameMax || value.size() > kVariableValueMax) {
        ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(kCreateVariable), "variable name or value");
        return;
    }
    if (!is_supervisor(ex, login)) {
        ex.fail(kMsgNotPermitted, kLevelError, "create variable");
        return;
    }
    // check_scope takes the model itself, so it is called before this handler takes it.
    if (!check_scope(ex, scope)) return;
    bool taken = false;
    {
        auto m = ex.model();
        // The same name may exist once in each scope, so only a match of scope and name counts as
        // taken. Search and insertion stay in one hold of the model, so that the answer still
        // applies when the variable is added.
        for (const SubstitutionVariable& v : m->variables)
            taken = taken || (in_scope(v, scope) && same_name(v.name, name));
        if (!taken) m->variables.push_back({scope.app, scope.db, name, value});
    }
    if (taken) {
        ex.fail(kMsgNameExists, kLevelError, name);
        return;
    }
    ex.reply(Reply{});
}

void delete_variable(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10, kString10, kString10})) return;
    if (!is_supervisor(ex, login)) {
        ex.fail(kMsgNotPermitted, kLevelError, "delete variable");
        return;
    }
    // The scope is not checked against the model here. A wrong application or database simply
    // matches no variable and is refused as an unknown variable.
    const Scope scope = scope_of(ex);
    const std::string name = ex.item(3)->str();
    std::size_t erased = 0;
    {
        auto m = ex.model();
        erased = std::erase_if(m->variables, [&](const SubstitutionVariable& v) {
            return in_scope(v, scope) && same_name(v.name, name);
        });
    }
    if (erased == 0) {
        ex.fail(kMsgUnknownVariable, kLevelError, name);
        return;
    }
    ex.reply(Reply{});
}

void get_variable(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10, kString10, kString10})) return;
    const Scope scope = scope_of(ex);
    const std::string name = ex.item(3)->str();
    // An optional keeps a variable with an empty value, which is answered with an empty text,
    // apart from one that does not exist.
    std::optional<std::string> value;
    {
        auto m = ex.model();
        // Only the exact scope is searched. A variable of the application is not found by a
        // request that also names a database.
        for (const SubstitutionVariable& v : m->variables)
            if (in_scope(v, scope) && same_name(v.name, name)) value = v.value;
    }
    if (!value) {
        ex.fail(kMsgUnknownVariable, kLevelError, name);
        return;
    }
    ex.reply(Reply().str(*value));
}

// The variables that apply at a scope: the server's, the application's and
// the database's own, in the model's order.
void list_variables(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10, kString10})) return;
    const Scope scope = scope_of(ex);
    if (!check_scope(ex, scope)) return;
    std::vector<SubstitutionVariable> found;
    {
        auto m = ex.model();
        for (const SubstitutionVariable& v : m->variables) {
            // With application and database given, all three levels can apply. With the
            // application alone, db_own fails because v.db is set and scope.db is empty. With
            // neither, only the server's variables remain.
            const bool server_wide = v.app.empty();
            const bool app_wide = !v.app.empty() && v.db.empty() && same_name(v.app, scope.app);
            const bool db_own = !v.db.empty() && same_name(v.app, scope.app) && same_name(v.db, scope.db);
            if (server_wide || app_wide || db_own) found.push_back(v);
        }
    }
    Reply r;
    r.u32(kLong6, static_cast<std::uint32_t>(found.size()));
    // Each variable adds four texts after the count, so two variables make a reply of nine items.
    // Variables of the same name at different levels are all sent; none hides another.
    for (const SubstitutionVariable& v : found) r.str(v.app).str(v.db).str(v.name).str(v.value);
    ex.reply(r);
}

}  // namespace

void register_srvinfo_requests(HandlerRegistry& registry) {
    registry.add(kGetOSResources, "OS resources", Service::Agent, get_os_resources);
    registry.add(kGetSysCfg, "system configuration", Service::Agent, get_sys_cfg);
    registry.add(kGetConfigValues, "configuration values", Service::Agent, get_config_values);
    registry.add(kCreateVariable, "create substitution variable", Service::Agent, create_variable);
    registry.add(kDeleteVariable, "delete substitution variable", Service::Agent, delete_variable);
    registry.add(kGetVariable, "get substitution variable", Service::Agent, get_variable);
    registry.add(kListVariables, "list substitution variables", Service::Agent, list_variables);
}

}  // namespace cvn::testserver
