// The outline queries of an application service, answered from the active
// database of the login: outline information (11601) gives the outline's
// case rule, settings and alias table names; member queries (11603, and
// 11600 for clients below API 5.0 with the 184-byte member information
// record) give the matching members with their texts, aliases, attributes,
// share option and generation and level names; dimension attributes
// (11602) give the distinct user attributes met in a dimension.
//
// Member query types this server answers (the query record's member name,
// dimension and texts as they say; names compare by the outline's case
// rule):
//   1  the member's children; no member: the dimensions
//   2  the member's descendants in outline order; no member: every member
//   10 the members of the dimension at the level or generation that the
//      first text names as "levN,DIM" or "genN,DIM"
//   11 the member of the query's dimension (every dimension when it is
//      empty) named by the first text; with option 4 also one whose alias
//      in any table is that text; none found is a count of 0
//   12 the members of a dimension whose names (option 1) or aliases in any
//      table (option 4; neither option: names) match a pattern, in outline
//      order. Two record layouts give the same search: the dimension in the
//      dimension field and the pattern in the first text (Find), or the
//      dimension in the first text and the pattern in the second. Patterns
//      are this server's: '*' any run of bytes, '?' one byte, anything else
//      itself; a text without wildcards matches exactly
//   14 the member's ancestors, nearest first
//   15 the enabled dynamic-time-series members (the data file's dts lines):
//      name, generation and aliases; level 0, no children
// Paging: first index and maximum count (0: all); option 0x8: the total
// count only. Any other type is refused as malformed; an unknown member or
// dimension is refused with kMsgUnknownMember.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/record_item.hpp"
#include "outline_nodes.hpp"

namespace cvn::testserver {

namespace {

constexpr std::uint16_t kMembers40 = 11600;
constexpr std::uint16_t kOutlineInfo = 11601;
constexpr std::uint16_t kDimAttributes = 11602;
constexpr std::uint16_t kMembers = 11603;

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

constexpr std::uint32_t kByName = 0x1;
constexpr std::uint32_t kByAlias = 0x4;

void outline_info(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({})) return;
    Database db;
    if (!copy_active_database(ex, login, db)) return;
    std::vector<std::string> tables = db.alias_tables;
    if (tables.size() > kMaxAliasTables) tables.resize(kMaxAliasTables);
    RecordBuilder rec(kOutlineInfoKind, kOutlineInfoDeclared);
    rec.u8(kFlag9, db.case_sensitive ? 1 : 0).u16(kShort4, 0).u8(kFlag9, 0);
    rec.u16(kShort4, static_cast<std::uint16_t>(tables.size()));
    for (const std::string& t : tables) rec.str(t);
    ex.reply(Reply().add(rec.item()));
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
                    rec.fields[4].str(), rec.fields[5].str(), rec.fields[6].u32(), rec.fields[7].u32()};
    return true;
}

// The dimension a query names, or kNoNode after refusing the request.
std::size_t query_dimension(Exchange& ex, const FlatOutline& outline, const std::string& name) {
    const std::size_t dim = outline.find_dimension(name);
    if (dim == kNoNode) ex.fail(kMsgUnknownMember, kLevelError, name);
    return dim;
}

bool alias_matches(const OutlineNode& n, std::string_view pattern, bool case_sensitive) {
    return std::any_of(n.texts->aliases.begin(), n.texts->aliases.end(),
                       [&](const auto& a) { return match_pattern(pattern, a.second, case_sensitive); });
}

// Type 12: the search of a dimension by name or alias pattern.
bool search_members(Exchange& ex, const FlatOutline& outline, const MemberQuery& q,
                    std::vector<const OutlineNode*>& out) {
    const std::string& dim_name = q.dimension.empty() ? q.text1 : q.dimension;
    const std::string& pattern = q.text2.empty() ? q.text1 : q.text2;
    const std::size_t dim = query_dimension(ex, outline, dim_name);
    if (dim == kNoNode) return false;
    const bool cs = outline.database().case_sensitive;
    const bool by_alias = (q.options & kByAlias) != 0;
    const bool by_name = (q.options & kByName) != 0 || !by_alias;
    for (std::size_t i = dim + 1; i < outline.size() && outline[i].dimension == dim; ++i) {
        const OutlineNode& n = outline[i];
        if ((by_name && match_pattern(pattern, n.name, cs)) || (by_alias && alias_matches(n, pattern, cs)))
            out.push_back(&n);
    }
    return true;
}

// The nodes the query selects, or false after refusing the request. DTS
// members are built into `dts_nodes`, which must outlive `out`.
bool select_members(Exchange& ex, const FlatOutline& outline, const MemberQuery& q,
                    std::vector<OutlineNode>& dts_nodes, std::vector<const OutlineNode*>& out) {
    std::size_t member = kNoNode;
    if (!q.member.empty()) {
        member = outline.find(q.member);
        if (member == kNoNode) {
            ex.fail(kMsgUnknownMember, kLevelError, q.member);
            return false;
        }
    }
    const auto& nodes = outline.nodes();
    switch (q.type) {
        case 1:
            if (member != kNoNode) {
                for (std::size_t c : nodes[member].children) out.push_back(&nodes[c]);
            } else {
                for (const OutlineNode& n : nodes)
                    if (n.is_dimension()) out.push_back(&n);
            }
            return true;
        case 2:
            if (member != kNoNode) {
                std::vector<std::size_t> below;
                outline.add_descendants(member, below);
                for (std::size_t i : below) out.push_back(&nodes[i]);
            } else {
                for (const OutlineNode& n : nodes) out.push_back(&n);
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
            const std::size_t dim = query_dimension(ex, outline, dim_name);
            if (dim == kNoNode) return false;
            for (const OutlineNode& n : nodes) {
                if (n.dimension != dim) continue;
                if ((generation ? n.generation : n.level) == number) out.push_back(&n);
            }
            return true;
        }
        case 11: {
            std::size_t dim = kNoNode;
            if (!q.dimension.empty()) {
                dim = query_dimension(ex, outline, q.dimension);
                if (dim == kNoNode) return false;
            }
            std::size_t found = dim == kNoNode ? outline.find(q.text1) : outline.find_in(dim, q.text1);
            if (found == kNoNode && (q.options & kByAlias) != 0) found = outline.find_by_alias(dim, q.text1);
            if (found != kNoNode) out.push_back(&nodes[found]);
            return true;
        }
        case 12:
            return search_members(ex, outline, q, out);
        case 14:
            for (std::size_t p = member != kNoNode ? nodes[member].parent : kNoNode; p != kNoNode;
                 p = nodes[p].parent)
                out.push_back(&nodes[p]);
            return true;
        case 15: {
            static const std::vector<std::string> kNoWords;
            const std::vector<DtsMember>& dts = outline.database().dts;
            dts_nodes.reserve(dts.size());
            for (const DtsMember& d : dts) {
                OutlineNode n;
                n.name = d.name;
                n.words = &kNoWords;
                n.parent = 0;  // a member, not a dimension
                n.generation = d.generation;
                dts_nodes.push_back(std::move(n));
            }
            for (std::size_t i = 0; i < dts_nodes.size(); ++i) out.push_back(&dts_nodes[i]);
            return true;
        }
        default:
            ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(ex.request().request_code),
                    "query type " + std::to_string(q.type));
            return false;
    }
}

std::uint16_t consolidation(const OutlineNode& n) {
    static constexpr std::string_view kOperators[] = {"+", "-", "*", "/", "%", "~"};
    for (std::size_t i = 0; i < std::size(kOperators); ++i)
        if (n.has_word(kOperators[i])) return static_cast<std::uint16_t>(i);
    return 0;
}

// Member information record fields after the currency name: time balance,
// skip, share option, dense/sparse, dimension type, dimension category.
Item member_record(const OutlineNode& n, const OutlineTexts& t, bool long_form) {
    const bool dim = n.is_dimension();
    std::uint16_t dim_type = 0;
    if (dim && n.has_word("accounts")) dim_type = 1;
    if (dim && n.has_word("time")) dim_type = 2;
    if (dim && n.has_word("country")) dim_type = 3;
    const std::uint16_t sparse = dim && n.has_word("sparse") ? 1 : 0;
    RecordBuilder rec(kMemberInfoKind, long_form ? kMemberInfoDeclared : kMemberInfoDeclared40);
    rec.str(n.name).u16(kShort4, n.level).u16(kShort4, n.generation).u16(kShort4, consolidation(n));
    rec.u8(kFlag9, 0).u8(kFlag9, 0).u8(kFlag9, 0).str("");
    rec.u16(kShort4, 0).u16(kShort4, 0).u16(kShort4, t.share).u16(kShort4, sparse).u16(kShort4, dim_type);
    rec.u16(kShort4, 0);
    if (long_form) {
        rec.str(std::string_view(t.note).substr(0, kNoteMax));
        rec.u32(kLong6, static_cast<std::uint32_t>(n.children.size()));
    }
    return rec.item();
}

// One member of the reply: its record, formula, last formula, one alias
// slot per alias table of the outline (however many it has), user
// attributes, generation and level names.
void add_member(Reply& reply, const OutlineNode& n, const OutlineTexts& t,
                const std::vector<std::string>& tables, bool long_form) {
    reply.add(member_record(n, t, long_form)).str(t.formula).str(t.last_formula);
    reply.u32(kLong6, static_cast<std::uint32_t>(tables.size()));
    write_alias_slots(reply, t, tables);
    reply.u32(kLong6, static_cast<std::uint32_t>(t.user_attributes.size()));
    for (const std::string& a : t.user_attributes) reply.str(a);
    reply.u32(kLong6, static_cast<std::uint32_t>(t.level_names.size()));
    for (const LevelName& l : t.level_names)
        reply.str(l.name).u8(kFlag9, l.generation ? 1 : 0).u16s(kShort4, {l.number});
}

// A member query of a logged-in client on its active database: the query
// read and the database copied; false after a refusal.
bool query_on_active_database(Exchange& ex, MemberQuery& q, Database& db) {
    Login login;
    if (!ex.require_login(login)) return false;
    if (!read_query(ex, q)) return false;
    return copy_active_database(ex, login, db);
}

void members(Exchange& ex) {
    MemberQuery q;
    Database db;
    if (!query_on_active_database(ex, q, db)) return;
    const FlatOutline outline(db);
    std::vector<OutlineNode> dts_nodes;
    std::vector<const OutlineNode*> selected;
    if (!select_members(ex, outline, q, dts_nodes, selected)) return;

    const std::size_t total = selected.size();
    std::size_t from = std::min<std::size_t>(q.first, total);
    std::size_t count = total - from;
    if (q.max != 0) count = std::min<std::size_t>(count, q.max);
    if ((q.options & kCountsOnly) != 0) count = 0;
    const bool long_form = ex.request().request_code == kMembers;
    Reply reply;
    reply.u32(kLong6, static_cast<std::uint32_t>(total)).u32(kLong6, static_cast<std::uint32_t>(count));
    for (std::size_t i = from; i < from + count; ++i) {
        const OutlineNode& n = *selected[i];
        if (n.texts != nullptr) {
            add_member(reply, n, *n.texts, db.alias_tables, long_form);
        } else {
            // A DTS member: its aliases are its only texts.
            OutlineTexts t;
            t.aliases = db.dts[static_cast<std::size_t>(&n - dts_nodes.data())].aliases;
            add_member(reply, n, t, db.alias_tables, long_form);
        }
    }
    ex.reply(reply);
}

void dim_attributes(Exchange& ex) {
    MemberQuery q;
    Database db;
    if (!query_on_active_database(ex, q, db)) return;
    const FlatOutline outline(db);
    const std::size_t dim = query_dimension(ex, outline, q.dimension);
    if (dim == kNoNode) return;
    std::vector<std::size_t> walk{dim};
    outline.add_descendants(dim, walk);
    std::vector<std::string> names;
    for (std::size_t i : walk) {
        for (const std::string& a : outline[i].texts->user_attributes) {
            const bool seen = std::any_of(names.begin(), names.end(),
                                          [&](const std::string& n) { return same_name(n, a); });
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
