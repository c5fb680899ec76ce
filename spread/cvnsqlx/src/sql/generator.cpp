// Generation of the SQL parts: the select list from the star flags and the
// selected columns, the tables, the links, and per dimension of the Rules
// list the clause of the first rule entry that matches the drilled member.
#include "generator.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "clause_text.hpp"
#include "drill_app.hpp"
#include "matcher.hpp"

namespace cvn::sqlx {
namespace {

int digit_value(char c) {
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

// The dimension's clause into rule; false when no entry matched.
bool apply_rule(const CNamedList& entries, const std::string& member, ClauseText& rule, std::string& hold) {
    for (int i = 0; i < entries.GetCount(); ++i) {
        const auto [pattern, tmpl] = split_entry(entries.EntryAt(i).name);
        Captures captures;
        if (MatchRule(member, pattern, captures, hold) == 0) continue;
        if (!rule.empty()) rule.append_literal(" AND ");
        rule.expand(tmpl, captured_values(captures));
        return true;
    }
    return false;
}

}  // namespace

std::pair<std::string_view, std::string_view> split_entry(std::string_view entry) {
    const std::size_t colon = entry.find(':');
    if (colon == std::string_view::npos) return {entry, entry};
    return {entry.substr(0, colon), entry.substr(colon + 1)};
}

Scope parse_scope(std::string_view entry) {
    Scope s;
    if (entry.size() >= 1) s.enforce = digit_value(entry[0]);
    if (entry.size() >= 2) s.refuse = digit_value(entry[1]);
    // The rest as a decimal number (the leading digits; none reads 0).
    long long n = 0;
    for (std::size_t i = 2; i < entry.size() && entry[i] >= '0' && entry[i] <= '9'; ++i)
        n = std::min<long long>(n * 10 + (entry[i] - '0'), 1 << 30);
    s.min_generation = static_cast<int>(n);
    return s;
}

int RuleDimensionIndex(const ProfileModel& m, std::string_view dimension) {
    const int at = dimension.empty() ? (m.dimensions.IsEmpty() ? -1 : 0) : m.dimensions.IndexOf(dimension);
    return at < m.members.GetCount() ? at : -1;
}

void LoadScope(ProfileModel& m) {
    if (!m.scope.IsEmpty()) return;
    const std::string section = profile_section(m.current_profile, "Scope");
    m.scope.LoadSection(section);
    if (!m.scope.IsEmpty()) return;
    // No scope stored: every dimension unrestricted, saved for next time.
    for (int i = 0; i < m.dimensions.GetCount(); ++i) m.scope.AddEntry("001");
    // Defaults only, none of them typed by anyone: what the file refuses
    // is made again at the next drill.
    RefusedWrites ignored;
    m.scope.SaveSection(section, ignored);
}

int Generate(CDrillApp& app) {
    SqlParts& sql = app.sql;
    sql = SqlParts{};
    app.where = PlacedClause{};
    app.refused_value.reset();
    ProfileModel& m = app.profile;
    if (m.profile_list.IsEmpty()) return 0;

    const bool star = (m.star_flag != 0 && m.allow_star != 0) || m.columns.IsEmpty();
    sql.select_text = star ? std::string("*") : m.columns.JoinSelected();
    sql.from_text = m.tables.JoinEntries();

    std::string links;
    for (int i = 0; i < m.links.GetCount(); ++i) {
        if (i > 0) links += " AND ";
        links += m.links.EntryAt(i).name;
    }

    LoadScope(m);

    ClauseText rule(app.login.dialect);
    std::string hold;
    const int count = std::min(m.rules.GetCount(), m.scope.GetCount());
    for (int i = 0; i < count; ++i) {
        const CNamedEntry& dim = m.rules.EntryAt(i);
        const Scope scope = parse_scope(m.scope.EntryAt(i).name);
        const int at = RuleDimensionIndex(m, dim.name);
        if (at < 0) continue;
        const std::string member = m.members.GetNameAt(at);
        const int generation =
            at < static_cast<int>(app.drill.generations.size()) ? app.drill.generations[at] : 0;
        if (scope.enforce != 0 && generation < scope.min_generation && scope.refuse == 0) continue;
        if (dim.child == nullptr || dim.child->IsEmpty()) continue;
        (void)apply_rule(*dim.child, member, rule, hold);
    }
    // The values are placed as the engine reads the whole statement, which
    // the SQL services make from the three parts; the where text keeps
    // them marked, so that another data source's engine can take them as
    // it reads them.
    const std::string joint = links.empty() || rule.empty() ? links : links + " AND ";
    rule.resolve_hold(hold);
    ClauseText where(app.login.dialect);
    where.append_literal(joint);
    where.append(rule);
    app.where.render(std::move(where), StatementBefore(sql), &app.refused_value);
    sql.where_text = app.where.text();
    return 0;
}

std::string StatementBefore(const SqlParts& sql) {
    return "SELECT " + sql.select_text + " FROM " + sql.from_text + " WHERE ";
}

void PlaceForDataSource(CDrillApp& app) {
    app.where.render_for(app.login.dialect, StatementBefore(app.sql), &app.refused_value);
    app.sql.where_text = app.where.text();
}

}  // namespace cvn::sqlx
