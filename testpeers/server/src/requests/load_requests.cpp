// Data loads with rules on an application service: a load (11022) carries
// a source mode, an option, the data's location (mode 1: a stored data
// object; mode 2: the SQL user and password for the rules' SQL source), the
// rules reference and, in mode 0, the data as string items; a data-load
// stream (10710) carries a reserved word, three flags, a rules-present flag
// and the rules reference, then the records. Both load into the login's
// active database with the free-form loader, cutting records as the rules
// say, and answer each rejected record as a reason (4), the member and the
// record (10). A rules or data object that is not stored is refused with
// kMsgObjectMissing, a rules object that cannot be read with
// kMsgBadRulesObject.
#include <optional>
#include <string>
#include <vector>

#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/free_form_load.hpp"
#include "cvn/testserver/rules_object.hpp"
#include "source_objects.hpp"
#include "sql_query.hpp"

namespace cvn::testserver {

namespace {

constexpr std::uint16_t kLoad = 11022;
constexpr std::uint16_t kDataloadStream = 10710;

constexpr std::uint16_t kFromClient = 0;
constexpr std::uint16_t kFromServer = 1;
constexpr std::uint16_t kFromSql = 2;

// Reads a request's items in order, each of the type it must have.
class ItemCursor {
public:
    explicit ItemCursor(const std::vector<Item>& items) : items_(items) {}
    bool ok() const noexcept { return ok_; }
    bool at_end() const noexcept { return at_ >= items_.size(); }
    const Item* next(std::uint16_t type) {
        if (!ok_ || at_end() || items_[at_].type != type) {
            ok_ = false;
            return nullptr;
        }
        return &items_[at_++];
    }
    std::uint16_t u16() { return next(kShort4) != nullptr ? items_[at_ - 1].u16() : 0; }
    std::uint8_t flag() { return next(kFlag9) != nullptr ? items_[at_ - 1].u8() : 0; }
    std::string str() { return next(kString10) != nullptr ? items_[at_ - 1].str() : std::string(); }
    // The remaining items, all strings, joined.
    std::string rest() {
        std::string out;
        while (ok_ && !at_end()) out += str();
        return out;
    }

private:
    const std::vector<Item>& items_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// An object's name in a request: application, database (empty without the
// flag) and name.
struct Named {
    std::string name;
    std::string app;
    std::string db;
};

// Database-present flag (4), name, application, database when flagged.
Named read_named(ItemCursor& c) {
    Named n;
    const bool has_db = c.u16() != 0;
    n.name = c.str();
    n.app = c.str();
    if (has_db) n.db = c.str();
    return n;
}

// The stored object of the type by its name as sent or without its
// extension; with type 0 any object.
const StoredObject* find_named(Model& m, std::uint32_t type, const Named& n) {
    auto matches = [&](const StoredObject& o, const std::string& name) {
        return (type == 0 || o.type == type) && same_name(o.app, n.app) && same_name(o.db, n.db) &&
               same_name(o.name, name);
    };
    const std::size_t dot = n.name.rfind('.');
    for (const std::string& name : {n.name, dot == std::string::npos ? n.name : n.name.substr(0, dot)})
        for (const StoredObject& o : m.objects)
            if (matches(o, name)) return &o;
    return nullptr;
}

// The rules object a request names, read; nullopt after refusing it.
std::optional<RulesObject> read_rules(Exchange& ex, const Named& n) {
    Bytes content;
    {
        auto m = ex.model();
        const StoredObject* o = find_named(*m, kRulesObjectType, n);
        if (o == nullptr) {
            ex.fail(kMsgObjectMissing, kLevelError, n.name);
            return std::nullopt;
        }
        content = o->content;
    }
    RulesObject rules;
    std::string why;
    if (!read_rules_object(content, rules, why)) {
        ex.fail(kMsgBadRulesObject, kLevelError, n.name, why);
        return std::nullopt;
    }
    return rules;
}

// Loads text into the login's active database and answers the rejects.
void load_and_answer(Exchange& ex, const Login& login, const std::string& text, const RecordCut& cut) {
    std::vector<LoadReject> rejects;
    {
        auto m = ex.model();
        Database* db = m->find_database(login.app, login.db);
        if (db == nullptr) return ex.fail(kMsgNoActiveDatabase, kLevelError);
        rejects = load_free_form(*db, login, text, cut);
    }
    Reply r;
    for (const LoadReject& j : rejects) r.u16s(kShort4, {j.reason}).str(j.member).str(j.record);
    ex.reply(r);
}

void malformed(Exchange& ex, std::uint16_t code, const char* what) {
    ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(code), what);
}

void load(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    ItemCursor c(ex.request().items);
    const std::uint16_t mode = c.u16();
    (void)c.u16();  // the option: nothing the server's loader varies
    Named data;
    std::string user, password;
    if (mode == kFromServer) {
        data = read_named(c);
    } else if (mode == kFromSql) {
        user = c.str();
        password = c.str();
    }
    const Named rules_name = read_named(c);
    std::string text = mode == kFromClient ? c.rest() : std::string();
    if (!c.ok() || !c.at_end() || mode > kFromSql)
        return malformed(ex, kLoad, "mode, option (4), the data's place, the rules (4, 10), the data (10)");
    const std::optional<RulesObject> rules = read_rules(ex, rules_name);
    if (!rules) return;
    if (mode == kFromServer) {
        auto m = ex.model();
        const StoredObject* o = find_named(*m, kDataObjectType, data);
        if (o == nullptr) o = find_named(*m, 0, data);
        if (o == nullptr) return ex.fail(kMsgObjectMissing, kLevelError, data.name);
        text.assign(o->content.begin(), o->content.end());
    } else if (mode == kFromSql) {
        if (rules->sql.empty())
            return ex.fail(kMsgBadRulesObject, kLevelError, rules_name.name, "no SQL source");
        SqlResult result;
        std::optional<QueryError> error;
        {
            auto m = ex.model();
            error = run_query(m->sql, sql_connect_texts(*rules, user, password), result);
        }
        if (error) return ex.fail(error->number, kLevelError, error->arg);
        for (const std::string& row : result.rows) text += row;
    }
    load_and_answer(ex, login, text, RecordCut{rules->delimiter, rules->width});
}

void dataload_stream(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    ItemCursor c(ex.request().items);
    (void)c.u16();
    for (int i = 0; i < 3; ++i) (void)c.flag();  // the server's loader varies with none of them
    const bool with_rules = c.flag() != 0;
    Named rules_name;
    if (with_rules) rules_name = read_named(c);
    const std::string text = c.rest();
    if (!c.ok())
        return malformed(ex, kDataloadStream, "word (4), four flags (9), the rules (4, 10), records (10)");
    RecordCut cut;
    if (with_rules) {
        const std::optional<RulesObject> rules = read_rules(ex, rules_name);
        if (!rules) return;
        cut = RecordCut{rules->delimiter, rules->width};
    }
    load_and_answer(ex, login, text, cut);
}

}  // namespace

void register_load_requests(HandlerRegistry& registry) {
    registry.add(kLoad, "load with rules", Service::Application, load);
    // Mode, option, then in the SQL mode the user and the password.
    registry.mark_secret_by(kLoad, [](const std::vector<Item>& items) {
        const bool sql = !items.empty() && items[0].type == kShort4 && items[0].u16() == kFromSql;
        return sql ? std::vector<std::size_t>{3} : std::vector<std::size_t>{};
    });
    registry.add(kDataloadStream, "data-load stream", Service::Application, dataload_stream);
}

}  // namespace cvn::testserver
