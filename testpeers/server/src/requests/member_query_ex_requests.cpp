// The extended member query of an application service (10804), answered
// from the active database of the login: members with the set of fields the
// client chooses, as extended member information records (kind 90), and an
// answer entry for every name this server could not use.
//
// What this server makes of the request's three items (the query texts and
// the in value are the server's to define):
//   u32 in value   the most members to send; 0: no limit
//   second text    the two field masks in hex, "A" or "A,B" (empty: both 0)
//   first text     member names separated by commas (empty: none), looked up
//                  by the outline's case rule
// Reply: u32 T (the records that follow), u32 M (the answer entries that
// follow), T kind-90 records in the order the names were given, then M
// answer entries {u32 position of the name in the list from 1, the name,
// "no member named <name>"}, one per unknown name.
//
// A kind-90 record sends its two masks, then the fields they select in the
// record's order. This server's values of the fields without a member
// information counterpart:
//   0x10000     the member's position in outline order, from 1
//   0x20000     the name of its dimension
//   0x40000     its dimension's number, from 1
//   0x20000000  its number of user attributes
//   0x80000001  its number of aliases
//   0x40000000  1 for a dimension, else 0
// Neighbour names (next and previous sibling, parent, first child) are
// empty where there is none; a dimension has no parent.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/record_item.hpp"
#include "outline_nodes.hpp"

namespace cvn::testserver {

namespace {

constexpr std::uint16_t kMemberQueryEx = 10804;
constexpr std::uint16_t kMemberInfoExKind = 90;
constexpr std::size_t kMostAliasTables = 10;
constexpr std::size_t kNoteMax = 255;

// Masks: a field code with the top bit is tested against the second mask.
struct Masks {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    bool has(std::uint32_t code) const noexcept {
        return (code & 0x80000000u) != 0 ? (b & code & 0x7FFFFFFFu) != 0 : (a & code) != 0;
    }
};

bool parse_hex(std::string_view text, std::uint32_t& out) {
    if (text.empty() || text.size() > 8) return false;
    out = 0;
    for (char c : text) {
        std::uint32_t d = 0;
        if (c >= '0' && c <= '9') {
            d = static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            d = static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            d = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        out = out << 4 | d;
    }
    return true;
}

bool parse_masks(std::string_view text, Masks& m) {
    m = Masks{};
    if (text.empty()) return true;
    const std::size_t comma = text.find(',');
    if (!parse_hex(text.substr(0, comma), m.a)) return false;
    return comma == std::string_view::npos || parse_hex(text.substr(comma + 1), m.b);
}

std::vector<std::string> split_names(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        out.emplace_back(text.substr(0, comma));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

std::uint16_t consolidation(const OutlineNode& n) {
    static constexpr std::string_view kOperators[] = {"+", "-", "*", "/", "%", "~"};
    for (std::size_t i = 0; i < std::size(kOperators); ++i)
        if (n.has_word(kOperators[i])) return static_cast<std::uint16_t>(i);
    return 0;
}

std::uint16_t dimension_type(const OutlineNode& n) {
    if (!n.is_dimension()) return 0;
    if (n.has_word("accounts")) return 1;
    if (n.has_word("time")) return 2;
    if (n.has_word("country")) return 3;
    return 0;
}

// The neighbours of node `at`: its siblings under the same parent (the
// dimensions for a dimension), its parent and first child.
struct Neighbours {
    std::string next, prev, parent, child;
};

Neighbours neighbours(const FlatOutline& outline, std::size_t at) {
    const OutlineNode& n = outline[at];
    std::vector<std::size_t> siblings;
    if (n.is_dimension()) {
        for (std::size_t i = 0; i < outline.size(); ++i)
            if (outline[i].is_dimension()) siblings.push_back(i);
    } else {
        siblings = outline[n.parent].children;
    }
    Neighbours out;
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i] != at) continue;
        if (i + 1 < siblings.size()) out.next = outline[siblings[i + 1]].name;
        if (i > 0) out.prev = outline[siblings[i - 1]].name;
    }
    if (!n.is_dimension()) out.parent = outline[n.parent].name;
    if (!n.children.empty()) out.child = outline[n.children.front()].name;
    return out;
}

std::uint32_t dimension_number(const FlatOutline& outline, std::size_t dim) {
    std::uint32_t number = 0;
    for (std::size_t i = 0; i <= dim && i < outline.size(); ++i)
        if (outline[i].is_dimension()) ++number;
    return number;
}

// The extended member information record of node `at` with the fields the
// masks select, in the record's order.
Item member_record(const FlatOutline& outline, std::size_t at, const Masks& m) {
    const OutlineNode& n = outline[at];
    const OutlineTexts& t = *n.texts;
    const Database& db = outline.database();
    std::vector<std::string> tables = db.alias_tables;
    if (tables.size() > kMostAliasTables) tables.resize(kMostAliasTables);

    std::uint32_t strings = 0;  // pairs and names, for the declared size
    RecordBuilder rec(kMemberInfoExKind, 0);
    rec.u32(kLong6, m.a).u32(kLong6, m.b);
    if (m.has(0x1)) rec.str(n.name);
    if (m.has(0x2)) rec.u16(kShort4, n.level);
    if (m.has(0x4)) rec.u16(kShort4, n.generation);
    if (m.has(0x8)) rec.u16(kShort4, consolidation(n));
    if (m.has(0x10)) rec.u8(kFlag9, 0);
    if (m.has(0x20)) rec.u8(kFlag9, 0);
    if (m.has(0x40)) rec.u8(kFlag9, 0);
    if (m.has(0x80)) rec.str("");
    const std::uint16_t words[] = {
        0,
        0,
        t.share,
        n.is_dimension() && n.has_word("sparse") ? std::uint16_t{1} : std::uint16_t{0},
        dimension_type(n),
        0};
    for (std::size_t i = 0; i < std::size(words); ++i)
        if (m.has(0x100u << i)) rec.u16(kShort4, words[i]);
    if (m.has(0x4000)) rec.str(std::string_view(t.note).substr(0, kNoteMax));
    if (m.has(0x8001)) rec.u32(kLong6, static_cast<std::uint32_t>(n.children.size()));
    if (m.has(0x10000)) rec.u32(kLong6, static_cast<std::uint32_t>(at + 1));
    if (m.has(0x20000)) rec.str(outline[n.dimension].name);
    if (m.has(0x40000)) rec.u32(kLong6, dimension_number(outline, n.dimension));
    if (m.has(0x80000)) {
        rec.u32(kLong6, static_cast<std::uint32_t>(tables.size()));
        strings += 2 * write_alias_slots(rec, t, tables);
    }
    if (m.has(0x100000) || m.has(0x200000) || m.has(0x400000) || m.has(0x800000)) {
        const Neighbours nb = neighbours(outline, at);
        if (m.has(0x100000)) rec.str(nb.next);
        if (m.has(0x200000)) rec.str(nb.prev);
        if (m.has(0x400000)) rec.str(nb.parent);
        if (m.has(0x800000)) rec.str(nb.child);
    }
    if (m.has(0x1000000)) {
        rec.u32(kLong6, static_cast<std::uint32_t>(t.user_attributes.size()));
        for (const std::string& a : t.user_attributes) rec.str(a);
        strings += static_cast<std::uint32_t>(t.user_attributes.size());
    }
    if (m.has(0x2000000)) rec.str(t.formula);
    if (m.has(0x4000000)) rec.str(t.last_formula);
    if (m.has(0x8000000)) rec.str("");
    if (m.has(0x20000000)) rec.u32(kLong6, static_cast<std::uint32_t>(t.user_attributes.size()));
    if (m.has(0x40000000)) rec.u8(kFlag9, n.is_dimension() ? 1 : 0);
    if (m.has(0x80000001)) rec.u32(kLong6, static_cast<std::uint32_t>(t.aliases.size()));
    // The declared size as the client's side reckons it (16 bits on the wire).
    RecordItem out = rec.record();
    out.declared_size = static_cast<std::uint16_t>(strings * 31 + 9294);
    return make_record(out);
}

void member_query_ex(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kLong6, kString10, kString10})) return;
    const std::uint32_t most = ex.item(0)->u32();
    Masks masks;
    if (!parse_masks(ex.item(1)->str(), masks)) {
        ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(kMemberQueryEx),
                "masks '" + ex.item(1)->str() + "'");
        return;
    }
    Database db;
    if (!copy_active_database(ex, login, db)) return;
    const FlatOutline outline(db);

    std::vector<Item> records;
    Reply answers;
    std::uint32_t unknown = 0;
    const std::vector<std::string> names = split_names(ex.item(2)->str());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t at = outline.find(names[i]);
        if (at == kNoNode) {
            answers.u32(kLong6, static_cast<std::uint32_t>(i + 1))
                .str(names[i])
                .str("no member named " + names[i]);
            ++unknown;
        } else if (most == 0 || records.size() < most) {
            records.push_back(member_record(outline, at, masks));
        }
    }
    Reply reply;
    reply.u32(kLong6, static_cast<std::uint32_t>(records.size())).u32(kLong6, unknown);
    for (Item& r : records) reply.add(std::move(r));
    for (const Item& a : answers.items()) reply.add(a);
    ex.reply(reply);
}

}  // namespace

void register_member_query_ex_requests(HandlerRegistry& registry) {
    registry.add(kMemberQueryEx, "extended member query", Service::Application, member_query_ex);
}

}  // namespace cvn::testserver
