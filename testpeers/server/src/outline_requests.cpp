// The outline queries of an application service, answered from the active
// database of the login: outline information (11601) gives the outline's
// settings and alias table names; member queries (11603, and 11600 for
// clients below API 5.0 with the 184-byte member information record) give
// the matching members with their texts, aliases, attributes and
// generation and level names; dimension attributes (11602) give the
// distinct user attributes met in a dimension.
//
// Member query types this server answers (the query record's member name,
// dimension and texts as they say):
//   1  the member's children; no member: the dimensions
//   2  the member's descendants in outline order; no member: every member
//   10 the members of the dimension at the level or generation that the
//      first text names as "levN,DIM" or "genN,DIM"
//   14 the member's ancestors, nearest first
//   15 the enabled dynamic-time-series members: this server has none
// Paging: first index and maximum count (0: all); option 0x8: the total
// count only. Any other type is refused as malformed.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/record_item.hpp"

namespace cvn::testserver {

namespace {

constexpr std::uint16_t kMembers40 = 11600;
constexpr std::uint16_t kOutlineInfo = 11601;
constexpr std::uint16_t kDimAttributes = 11602;
constexpr std::uint16_t kMembers = 11603;

// This server's own refusal of a member or dimension name it does not know.

// Outline information record: kind 82, declared 316 bytes (room for ten
// alias table names); fields: case-sensitive flag (9), outline type (4),
// flag byte (9), alias table count (4), the names (10 each).
constexpr std::uint16_t kOutlineInfoKind = 82;
constexpr std::uint16_t kOutlineInfoDeclared = 316;
constexpr std::size_t kMaxAliasTables = 10;

// Server member query: kind 81, eight fields: member name (10), query type
// (6), options (6), dimension (10), first and second text (10), first index
// and maximum count (6).
constexpr std::uint16_t kMemberQueryKind = 81;
constexpr std::uint32_t kCountsOnly = 0x8;

// Member information record: kind 83, declared 444 (184 below API 5.0):
// name (10), level, generation, consolidation (4), three bytes (9),
// currency name (10), six words (4); from API 5.0 on the note (10) and the
// child count (6).
constexpr std::uint16_t kMemberInfoKind = 83;
constexpr std::uint16_t kMemberInfoDeclared = 444;
constexpr std::uint16_t kMemberInfoDeclared40 = 184;
constexpr std::size_t kNoteMax = 255;

void outline_info(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({})) return;
    bool found = false;
    std::vector<std::string> tables;
    {
        auto m = ex.model();
        if (const Database* d = m->find_database(login.app, login.db)) {
            found = true;
            tables = d->alias_tables;
        }
    }
    if (!found) {
        ex.fail(kMsgUnknownDatabase, kLevelError, login.app, login.db);
        return;
    }
    if (tables.size() > kMaxAliasTables) tables.resize(kMaxAliasTables);
    RecordBuilder rec(kOutlineInfoKind, kOutlineInfoDeclared);
    rec.u8(kFlag9, 0).u16(kShort4, 0).u8(kFlag9, 0).u16(kShort4, static_cast<std::uint16_t>(tables.size()));
    for (const std::string& t : tables) rec.str(t);
    ex.reply(Reply().add(rec.item()));
}

// ---- the outline as a flat list ------------------------------------------

struct Node {
    std::string name;
    const std::vector<std::string>* words = nullptr;  // property words
    const OutlineTexts* texts = nullptr;
    std::size_t parent = 0;  // index; a dimension's is kNone
    std::vector<std::size_t> children;
    std::size_t dimension = 0;  // index of the node's dimension
    std::uint16_t generation = 1;
    std::uint16_t level = 0;
};
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

void add_members(std::vector<Node>& nodes, const std::vector<Member>& members, std::size_t parent,
                 std::size_t dimension) {
    for (const Member& m : members) {
        const std::size_t at = nodes.size();
        nodes.push_back(Node{m.name, &m.attributes, &m.texts, parent, {}, dimension,
                             static_cast<std::uint16_t>(nodes[parent].generation + 1), 0});
        nodes[parent].children.push_back(at);
        add_members(nodes, m.children, at, dimension);
    }
}

std::uint16_t set_levels(std::vector<Node>& nodes, std::size_t at) {
    std::uint16_t level = 0;
    for (std::size_t c : nodes[at].children) level = std::max<std::uint16_t>(level, set_levels(nodes, c) + 1);
    nodes[at].level = level;
    return level;
}

// Every dimension and member of the database in outline order (pre-order).
// The nodes point into `db`, which must outlive them.
std::vector<Node> flatten(const Database& db) {
    std::vector<Node> nodes;
    for (const Dimension& d : db.dimensions) {
        const std::size_t at = nodes.size();
        nodes.push_back(Node{d.name, &d.attributes, &d.texts, kNone, {}, at, 1, 0});
        add_members(nodes, d.members, at, at);
        set_levels(nodes, at);
    }
    return nodes;
}

std::size_t find_node(const std::vector<Node>& nodes, std::string_view name) {
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (same_name(nodes[i].name, name)) return i;
    return kNone;
}

void add_descendants(const std::vector<Node>& nodes, std::size_t at, std::vector<std::size_t>& out) {
    for (std::size_t c : nodes[at].children) {
        out.push_back(c);
        add_descendants(nodes, c, out);
    }
}

bool has_word(const Node& n, std::string_view word) {
    return std::find(n.words->begin(), n.words->end(), word) != n.words->end();
}

struct MemberQuery {
    std::string member;
    std::uint32_t type = 0;
    std::uint32_t options = 0;
    std::string dimension;
    std::string text1;
    std::string text2;
    std::uint32_t first = 0;
    std::uint32_t max = 0;
};

// The request's one item as a member query; refuses the request when it is
// not one.
bool read_query(Exchange& ex, MemberQuery& q) {
    if (!ex.expect_items({kRecord50})) return false;
    RecordItem rec;
    std::string error;
    const std::uint16_t want[] = {kString10, kLong6, kLong6, kString10, kString10, kString10, kLong6, kLong6};
    bool ok = parse_record(*ex.item(0), rec, error) && rec.kind == kMemberQueryKind &&
              rec.fields.size() == std::size(want);
    for (std::size_t i = 0; ok && i < std::size(want); ++i) ok = rec.fields[i].type == want[i];
    if (!ok) {
        ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(ex.request().request_code),
                error.empty() ? "not a member query" : error);
        return false;
    }
    q = MemberQuery{rec.fields[0].str(), rec.fields[1].u32(), rec.fields[2].u32(), rec.fields[3].str(),
                    rec.fields[4].str(),  rec.fields[5].str(), rec.fields[6].u32(), rec.fields[7].u32()};
    return true;
}

// The database of the login, copied; fails the request when there is none.
bool active_database(Exchange& ex, const Login& login, Database& out) {
    {
        auto m = ex.model();
        if (const Database* d = m->find_database(login.app, login.db)) {
            out = *d;
            return true;
        }
    }
    ex.fail(kMsgUnknownDatabase, kLevelError, login.app, login.db);
    return false;
}

// "levN,DIM" or "genN,DIM": which kind, the number and the dimension.
bool parse_level_text(const std::string& text, bool& generation, std::uint16_t& number, std::string& dim) {
    if (text.size() < 5) return false;
    const std::string head = text.substr(0, 3);
    if (!same_name(head, "lev") && !same_name(head, "gen")) return false;
    const auto comma = text.find(',');
    if (comma == std::string::npos || comma == 3) return false;
    const std::string digits = text.substr(3, comma - 3);
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 5) return false;
    const unsigned long n = std::strtoul(digits.c_str(), nullptr, 10);
    if (n > 0xFFFF) return false;
    generation = same_name(head, "gen");
    number = static_cast<std::uint16_t>(n);
    dim = text.substr(comma + 1);
    return true;
}

// The nodes the query selects, or false after refusing the request.
bool select_members(Exchange& ex, const std::vector<Node>& nodes, const MemberQuery& q,
                    std::vector<std::size_t>& out) {
    std::size_t member = kNone;
    if (!q.member.empty()) {
        member = find_node(nodes, q.member);
        if (member == kNone) {
            ex.fail(kMsgUnknownMember, kLevelError, q.member);
            return false;
        }
    }
    switch (q.type) {
        case 1:
            if (member != kNone) {
                out = nodes[member].children;
            } else {
                for (std::size_t i = 0; i < nodes.size(); ++i)
                    if (nodes[i].parent == kNone) out.push_back(i);
            }
            return true;
        case 2:
            if (member != kNone) {
                add_descendants(nodes, member, out);
            } else {
                for (std::size_t i = 0; i < nodes.size(); ++i) out.push_back(i);
            }
            return true;
        case 10: {
            bool generation = false;
            std::uint16_t number = 0;
            std::string dim_name;
            if (!parse_level_text(q.text1, generation, number, dim_name)) {
                ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(ex.request().request_code),
                        "level text '" + q.text1 + "'");
                return false;
            }
            if (!q.dimension.empty()) dim_name = q.dimension;
            const std::size_t dim = find_node(nodes, dim_name);
            if (dim == kNone || nodes[dim].parent != kNone) {
                ex.fail(kMsgUnknownMember, kLevelError, dim_name);
                return false;
            }
            for (std::size_t i = 0; i < nodes.size(); ++i) {
                if (nodes[i].dimension != dim) continue;
                if ((generation ? nodes[i].generation : nodes[i].level) == number) out.push_back(i);
            }
            return true;
        }
        case 14:
            for (std::size_t p = member != kNone ? nodes[member].parent : kNone; p != kNone; p = nodes[p].parent)
                out.push_back(p);
            return true;
        case 15:
            return true;
        default:
            ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(ex.request().request_code),
                    "query type " + std::to_string(q.type));
            return false;
    }
}

std::uint16_t consolidation(const Node& n) {
    static constexpr std::string_view kOperators[] = {"+", "-", "*", "/", "%", "~"};
    for (std::size_t i = 0; i < std::size(kOperators); ++i)
        if (has_word(n, kOperators[i])) return static_cast<std::uint16_t>(i);
    return 0;
}

Item member_record(const Node& n, bool long_form) {
    const bool dim = n.parent == kNone;
    std::uint16_t dim_type = 0;
    if (dim && has_word(n, "accounts")) dim_type = 1;
    if (dim && has_word(n, "time")) dim_type = 2;
    if (dim && has_word(n, "country")) dim_type = 3;
    const std::uint16_t sparse = dim && has_word(n, "sparse") ? 1 : 0;
    RecordBuilder rec(kMemberInfoKind, long_form ? kMemberInfoDeclared : kMemberInfoDeclared40);
    rec.str(n.name).u16(kShort4, n.level).u16(kShort4, n.generation).u16(kShort4, consolidation(n));
    rec.u8(kFlag9, 0).u8(kFlag9, 0).u8(kFlag9, 0).str("");
    rec.u16(kShort4, 0).u16(kShort4, 0).u16(kShort4, 0).u16(kShort4, sparse).u16(kShort4, dim_type);
    rec.u16(kShort4, 0);
    if (long_form) {
        rec.str(std::string_view(n.texts->note).substr(0, kNoteMax));
        rec.u32(kLong6, static_cast<std::uint32_t>(n.children.size()));
    }
    return rec.item();
}

// One member of the reply: its record, formula, last formula, one alias
// slot per alias table of the outline (however many it has), user
// attributes, generation and level names.
void add_member(Reply& reply, const Node& n, const std::vector<std::string>& tables, bool long_form) {
    const OutlineTexts& t = *n.texts;
    reply.add(member_record(n, long_form)).str(t.formula).str(t.last_formula);
    reply.u32(kLong6, static_cast<std::uint32_t>(tables.size()));
    for (const std::string& table : tables) {
        std::string alias;
        for (const auto& [tab, text] : t.aliases)
            if (same_name(tab, table)) alias = text;
        std::vector<const AliasCombination*> combos;
        for (const AliasCombination& c : t.combinations)
            if (same_name(c.table, table)) combos.push_back(&c);
        reply.str(alias).u32(kLong6, static_cast<std::uint32_t>(combos.size()));
        for (const AliasCombination* c : combos) reply.str(c->alias).str(c->members);
    }
    reply.u32(kLong6, static_cast<std::uint32_t>(t.user_attributes.size()));
    for (const std::string& a : t.user_attributes) reply.str(a);
    reply.u32(kLong6, static_cast<std::uint32_t>(t.level_names.size()));
    for (const LevelName& l : t.level_names)
        reply.str(l.name).u8(kFlag9, l.generation ? 1 : 0).u16s(kShort4, {l.number});
}

void members(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    MemberQuery q;
    if (!read_query(ex, q)) return;
    Database db;
    if (!active_database(ex, login, db)) return;
    const std::vector<Node> nodes = flatten(db);
    std::vector<std::size_t> selected;
    if (!select_members(ex, nodes, q, selected)) return;

    const std::size_t total = selected.size();
    std::size_t from = std::min<std::size_t>(q.first, total);
    std::size_t count = total - from;
    if (q.max != 0) count = std::min<std::size_t>(count, q.max);
    if ((q.options & kCountsOnly) != 0) count = 0;
    const bool long_form = ex.request().request_code == kMembers;
    Reply reply;
    reply.u32(kLong6, static_cast<std::uint32_t>(total)).u32(kLong6, static_cast<std::uint32_t>(count));
    for (std::size_t i = from; i < from + count; ++i) add_member(reply, nodes[selected[i]], db.alias_tables, long_form);
    ex.reply(reply);
}

void dim_attributes(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    MemberQuery q;
    if (!read_query(ex, q)) return;
    Database db;
    if (!active_database(ex, login, db)) return;
    const std::vector<Node> nodes = flatten(db);
    const std::size_t dim = find_node(nodes, q.dimension);
    if (dim == kNone || nodes[dim].parent != kNone) {
        ex.fail(kMsgUnknownMember, kLevelError, q.dimension);
        return;
    }
    std::vector<std::size_t> walk{dim};
    add_descendants(nodes, dim, walk);
    std::vector<std::string> names;
    for (std::size_t i : walk) {
        for (const std::string& a : nodes[i].texts->user_attributes) {
            const bool seen = std::any_of(names.begin(), names.end(), [&](const std::string& n) { return same_name(n, a); });
            if (!seen) names.push_back(a);
        }
    }
    Reply reply;
    const auto n = static_cast<std::uint32_t>(names.size());
    reply.u32(kLong6, n).u32(kLong6, n);
    if ((q.options & kCountsOnly) == 0)
        for (const std::string& a : names) reply.str(a);
    ex.reply(reply);
}

}  // namespace

void register_outline_requests(HandlerRegistry& registry) {
    registry.add(kOutlineInfo, "outline information", Service::Application, outline_info);
    registry.add(kMembers, "member query", Service::Application, members);
    registry.add(kMembers40, "member query (API 4.0)", Service::Application, members);
    registry.add(kDimAttributes, "dimension attributes", Service::Application, dim_attributes);
}

}  // namespace cvn::testserver
