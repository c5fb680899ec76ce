// Dimension builds on an application service (11050, 11051): the rules
// name (a rules object of the login's active application and database),
// the source mode and the data (mode 0 string items, mode 1 the name of a
// stored data object, mode 2 the SQL user and password for the rules' SQL
// source). The rules' field build definitions must be PARENT and CHILD
// fields, or GEN fields, of one dimension of the active database; records
// are cut as for loads. A parent-child record adds the child under the
// parent; a generation record adds each generation's member under the one
// before it. What cannot be placed comes back as error text in (i32
// length, block) pairs, one report each: "\\Record #N - text" CR LF, then
// the record and CR LF. The agent's build preparation (11037) answers for
// an existing application and database.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/free_form_load.hpp"
#include "cvn/testserver/rules_object.hpp"
#include "source_objects.hpp"
#include "sql_query.hpp"
#include "request_checks.hpp"

namespace cvn::testserver {

namespace {

constexpr std::uint16_t kBuild = 11050;
constexpr std::uint16_t kBuildFile = 11051;
constexpr std::uint16_t kBuildStart = 11037;

constexpr std::int16_t kGenField = 1;
constexpr std::int16_t kParentField = 8;
constexpr std::int16_t kChildField = 9;
constexpr int kNoParentReason = 3331;

// A member of the dimension by name, anywhere below `members`.
Member* find_member(std::vector<Member>& members, const std::string& name, bool case_sensitive) {
    for (Member& m : members) {
        if (same_member_name(m.name, name, case_sensitive)) return &m;
        if (Member* in = find_member(m.children, name, case_sensitive)) return in;
    }
    return nullptr;
}

// The children of `parent` (the dimension's own when parent is its name).
std::vector<Member>* children_of(Dimension& dim, const std::string& parent, bool case_sensitive) {
    if (same_member_name(dim.name, parent, case_sensitive)) return &dim.members;
    Member* m = find_member(dim.members, parent, case_sensitive);
    return m != nullptr ? &m->children : nullptr;
}

// Adds name under `children` unless it is in the dimension already.
void add_member(Dimension& dim, std::vector<Member>& children, const std::string& name, bool case_sensitive) {
    if (find_member(dim.members, name, case_sensitive) != nullptr) return;
    Member m;
    m.name = name;
    children.push_back(std::move(m));
}

struct BuildPlan {
    std::string dimension;
    std::int16_t parent_field = 0;  // parent-child build; 0 for a generation build
    std::int16_t child_field = 0;
    std::vector<std::pair<std::int16_t, std::int16_t>> generations;  // (number, field), by number
};

// The plan of the rules' field build definitions; nullopt with why for
// other field types, several dimensions or an incomplete set.
std::optional<BuildPlan> plan_of(const RulesObject& rules, std::string& why) {
    BuildPlan p;
    for (const BuildField& f : rules.build_fields) {
        if (p.dimension.empty()) p.dimension = f.dimension;
        if (!same_name(p.dimension, f.dimension)) {
            why = "field build definitions of more than one dimension";
            return std::nullopt;
        }
        if (f.header_type == kParentField) {
            p.parent_field = f.field;
        } else if (f.header_type == kChildField) {
            p.child_field = f.field;
        } else if (f.header_type == kGenField) {
            p.generations.emplace_back(f.number, f.field);
        } else {
            why = "field type " + std::to_string(f.header_type) + " is not built here";
            return std::nullopt;
        }
    }
    const bool parent_child = p.parent_field > 0 && p.child_field > 0 && p.generations.empty();
    const bool generations = p.parent_field == 0 && p.child_field == 0 && !p.generations.empty();
    if (p.dimension.empty() || (!parent_child && !generations)) {
        why = "neither PARENT and CHILD fields nor GEN fields";
        return std::nullopt;
    }
    std::sort(p.generations.begin(), p.generations.end());
    return p;
}

std::string field_at(const std::vector<std::string>& fields, std::int16_t field) {
    return field >= 1 && static_cast<std::size_t>(field) <= fields.size() ? fields[field - 1] : std::string();
}

// Builds the records into dim; the error text of each record that could
// not be placed.
std::vector<std::string> build(Dimension& dim, bool case_sensitive, const BuildPlan& plan,
                               const std::string& text, const RecordCut& cut) {
    std::vector<std::string> reports;
    int number = 0;
    for (const std::string& record : text_records(text)) {
        ++number;
        const std::vector<std::string> fields = cut_record(record, cut);
        std::string missing;
        if (plan.parent_field > 0) {
            const std::string parent = field_at(fields, plan.parent_field);
            const std::string child = field_at(fields, plan.child_field);
            if (child.empty()) continue;
            std::vector<Member>* under = parent.empty() ? nullptr : children_of(dim, parent, case_sensitive);
            if (under == nullptr) {
                missing = parent.empty() ? child : parent;
            } else {
                add_member(dim, *under, child, case_sensitive);
            }
        } else {
            std::string parent = dim.name;
            for (const auto& [gen, field] : plan.generations) {
                if (gen < 2) continue;  // generation 1 is the dimension
                const std::string name = field_at(fields, field);
                if (name.empty()) break;
                std::vector<Member>* under = children_of(dim, parent, case_sensitive);
                if (under == nullptr) {
                    missing = parent;
                    break;
                }
                add_member(dim, *under, name, case_sensitive);
                parent = name;
            }
        }
        if (!missing.empty())
            reports.push_back("\\\\Record #" + std::to_string(number) + " - Child Member " + missing +
                              " with no parent (" + std::to_string(kNoParentReason) + ")\r\n" + record +
                              "\r\n");
    }
    return reports;
}

// 11050 and 11051: rules name (10), mode (4), the data (10).
void build_request(Exchange& ex) {
    const std::uint16_t code = ex.request().request_code;
    Login login;
    if (!ex.require_login(login)) return;
    const auto& items = ex.request().items;
    if (items.size() < 2 || items[0].type != kString10 || items[1].type != kShort4 ||
        !std::all_of(items.begin() + 2, items.end(), [](const Item& i) { return i.type == kString10; })) {
        return ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(code),
                       "rules name (10), mode (4), then strings (10)");
    }
    const std::string rules_name = items[0].str();
    const std::uint16_t mode = items[1].u16();
    if (mode > 2 || (mode == 1 && items.size() != 3) || (mode == 2 && items.size() != 4))
        return ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(code), "the data of the mode");
    if (login.db.empty()) return ex.fail(kMsgNoActiveDatabase, kLevelError);
    Bytes rules_content;
    std::string text;
    {
        auto m = ex.model();
        const StoredObject* o = m->find_object(kRulesObjectType, login.app, login.db, rules_name);
        if (o == nullptr) return ex.fail(kMsgObjectMissing, kLevelError, rules_name);
        rules_content = o->content;
        if (mode == 1) {
            const std::string name = items[2].str();
            const StoredObject* d = find_source_object(*m, kDataObjectType, login.app, login.db, name);
            if (d == nullptr) return ex.fail(kMsgObjectMissing, kLevelError, name);
            text.assign(d->content.begin(), d->content.end());
        }
    }
    RulesObject rules;
    std::string why;
    if (!read_rules_object(rules_content, rules, why))
        return ex.fail(kMsgBadRulesObject, kLevelError, rules_name, why);
    const std::optional<BuildPlan> plan = plan_of(rules, why);
    if (!plan) return ex.fail(kMsgBadRulesObject, kLevelError, rules_name, why);
    if (mode == 0) {
        for (std::size_t i = 2; i < items.size(); ++i) text += items[i].str();
    } else if (mode == 2) {
        if (rules.sql.empty()) return ex.fail(kMsgBadRulesObject, kLevelError, rules_name, "no SQL source");
        SqlResult result;
        std::optional<QueryError> error;
        {
            auto m = ex.model();
            error = run_query(m->sql, sql_connect_texts(rules, items[2].str(), items[3].str()), result);
        }
        if (error) return ex.fail(error->number, kLevelError, error->arg);
        for (const std::string& row : result.rows) text += row;
    }
    std::vector<std::string> reports;
    {
        auto m = ex.model();
        Database* db = m->find_database(login.app, login.db);
        if (db == nullptr) return ex.fail(kMsgNoActiveDatabase, kLevelError);
        auto dim = std::find_if(db->dimensions.begin(), db->dimensions.end(),
                                [&](const Dimension& d) { return same_name(d.name, plan->dimension); });
        if (dim == db->dimensions.end())
            return ex.fail(kMsgBadRulesObject, kLevelError, rules_name, plan->dimension);
        reports = build(*dim, db->case_sensitive, *plan, text, RecordCut{rules.delimiter, rules.width});
    }
    Reply r;
    for (const std::string& t : reports) {
        r.u32(kLong5, static_cast<std::uint32_t>(t.size()));
        r.binary(std::span(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
    }
    ex.reply(r);
}

void build_start(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10})) return;
    const std::string app = ex.item(0)->str(), db = ex.item(1)->str();
    if (!require_database(ex, app, db)) return;
    ex.reply(Reply{});
}

}  // namespace

void register_dimbuild_requests(HandlerRegistry& registry) {
    registry.add(kBuild, "build dimension", Service::Application, build_request);
    registry.add(kBuildFile, "build dimension from file", Service::Application, build_request);
    // Rules name, mode, then in the SQL mode the user and the password.
    for (std::uint16_t code : {kBuild, kBuildFile}) {
        registry.mark_secret_by(code, [](const std::vector<Item>& items) {
            const bool sql = items.size() > 1 && items[1].type == kShort4 && items[1].u16() == 2;
            return sql ? std::vector<std::size_t>{3} : std::vector<std::size_t>{};
        });
    }
    registry.add(kBuildStart, "prepare dimension build", Service::Agent, build_start);
}

}  // namespace cvn::testserver
