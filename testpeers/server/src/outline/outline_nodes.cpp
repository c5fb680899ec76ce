// The flat outline of a database: building it, name and alias look-ups,
// generation and level names, the name patterns of member searches, and the
// copy of a login's active database it is built from.
#include "outline_nodes.hpp"

#include <algorithm>
#include <cstdlib>

#include "cvn/testserver/messages.hpp"

namespace cvn::testserver {

namespace {

// Flattens a Database into one vector of nodes in pre-order and answers look-ups on it by scanning
// that vector. The constructor adds each dimension with its members, then works out levels from
// the leaves up. Nodes refer to each other by index, so a found position, once checked against
// kNoNode, can be handed to the other methods. Word and text pointers still lead into the source
// Database, which copy_active_database can supply as a separate copy. The level-text and pattern
// helpers work on plain text without an outline.
char fold(char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool OutlineNode::has_word(std::string_view word) const {
    return std::find(words->begin(), words->end(), word) != words->end();
}

FlatOutline::FlatOutline(const Database& db) : db_(&db) {
    for (const Dimension& d : db.dimensions) {
        const std::size_t at = nodes_.size();
        nodes_.push_back(OutlineNode{d.name, &d.attributes, &d.texts, kNoNode, {}, at, 1, 0});
        // The dimension's index is passed twice: as the parent of its top members and as the
        // dimension that all its descendants record.
        add_members(d.members, at, at);
        // Runs only after the whole subtree is in place, since levels are derived from complete
        // child lists.
        set_levels(at);
    }
}

void FlatOutline::add_members(const std::vector<Member>& members, std::size_t parent, std::size_t dimension) {
    for (const Member& m : members) {
        const std::size_t at = nodes_.size();
        nodes_.push_back(OutlineNode{m.name,
                                     &m.attributes,
                                     &m.texts,
                                     parent,
                                     {},
                                     dimension,
                                     static_cast<std::uint16_t>(nodes_[parent].generation + 1),
                                     0});
        // The parent is reached by index each time because push_back may reallocate nodes_, which
        // would leave a reference held across it dangling.
        nodes_[parent].children.push_back(at);
        add_members(m.children, at, dimension);
    }
}

// Post-order recursion: a dimension holding Q1, which holds the leaf Jan, gets Jan 0, Q1 1 and the
// dimension 2.
std::uint16_t FlatOutline::set_levels(std::size_t at) {
    std::uint16_t level = 0;
    for (std::size_t c : nodes_[at].children) level = std::max<std::uint16_t>(level, set_levels(c) + 1);
    nodes_[at].level = level;
    return level;
}

std::size_t FlatOutline::find(std::string_view name) const {
    std::size_t shared = kNoNode;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        if (!same(nodes_[i].name, name)) continue;
        if (!nodes_[i].is_shared()) return i;
        // Remembers only the first shared match and scans on, as a regular member of the same name
        // may still follow.
        if (shared == kNoNode) shared = i;
    }
    return shared;
}

std::size_t FlatOutline::find_in(std::size_t dim, std::string_view name) const {
    std::size_t shared = kNoNode;
    // Pre-order keeps a dimension's nodes contiguous from its own index, so the first node of
    // another dimension ends the scan.
    for (std::size_t i = dim; i < nodes_.size() && nodes_[i].dimension == dim; ++i) {
        if (!same(nodes_[i].name, name)) continue;
        if (!nodes_[i].is_shared()) return i;
        if (shared == kNoNode) shared = i;
    }
    return shared;
}

std::size_t FlatOutline::find_dimension(std::string_view name) const {
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].is_dimension() && same(nodes_[i].name, name)) return i;
    return kNoNode;
}

std::size_t FlatOutline::find_by_alias(std::size_t dim, std::string_view alias) const {
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        if (dim != kNoNode && nodes_[i].dimension != dim) continue;
        for (const auto& entry : nodes_[i].texts->aliases)
            if (same(entry.second, alias)) return i;
    }
    return kNoNode;
}

void FlatOutline::add_descendants(std::size_t at, std::vector<std::size_t>& out) const {
    for (std::size_t c : nodes_[at].children) {
        out.push_back(c);
        add_descendants(c, out);
    }
}

std::string FlatOutline::alias(std::size_t at, std::string_view table) const {
    std::string out;
    // There is no early exit, so if several entries match the table, the last one wins.
    for (const auto& [tab, text] : nodes_[at].texts->aliases)
        if (same_name(tab, table)) out = text;
    return out;
}

bool FlatOutline::level_number(std::size_t dim, std::string_view name, bool generation,
                               std::uint16_t& number) const {
    // Names stored on the dimension take precedence over the default form, which is parsed only
    // when none of them matches.
    for (const LevelName& l : nodes_[dim].texts->level_names) {
        if (l.generation == generation && same(l.name, name)) {
            number = l.number;
            return true;
        }
    }
    bool is_generation = false;
    std::uint16_t n = 0;
    std::string dim_text;
    if (!parse_level_text(name, is_generation, n, dim_text) || is_generation != generation) return false;
    if (!same(dim_text, nodes_[dim].name)) return false;
    number = n;
    return true;
}

bool copy_active_database(Exchange& ex, const Login& login, Database& out) {
    {
        // The inner block ends the life of m before ex.fail runs.
        auto m = ex.model();
        if (const Database* d = m->find_database(login.app, login.db)) {
            out = *d;
            return true;
        }
    }
    ex.fail(kMsgUnknownDatabase, kLevelError, login.app, login.db);
    return false;
}

bool parse_level_text(std::string_view text, bool& generation, std::uint16_t& number, std::string& dim) {
    // The shortest accepted text has five characters, such as "lev1," with an empty dimension
    // part.
    if (text.size() < 5) return false;
    const std::string_view head = text.substr(0, 3);
    if (!same_name(head, "lev") && !same_name(head, "gen")) return false;
    const auto comma = text.find(',');
    if (comma == std::string_view::npos || comma == 3) return false;
    const std::string digits(text.substr(3, comma - 3));
    // The five-digit cap keeps strtoul within range; 65536 to 99999 still pass here and are
    // refused by the next check. The outputs are written only after every check.
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 5) return false;
    const unsigned long n = std::strtoul(digits.c_str(), nullptr, 10);
    if (n > 0xFFFF) return false;
    generation = same_name(head, "gen");
    number = static_cast<std::uint16_t>(n);
    dim = std::string(text.substr(comma + 1));
    return true;
}

bool match_pattern(std::string_view pattern, std::string_view text, bool case_sensitive) {
    // Iterative matching with one back-tracking point: the last '*' and the
    // text position it has swallowed up to; linear in practice, never
    // recursive.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_text = 0;
    auto same_byte = [&](char a, char b) { return case_sensitive ? a == b : fold(a) == fold(b); };
    while (t < text.size()) {
        // A '*' in the pattern is kept out of the literal comparison, so a '*' in the text cannot
        // use it up as an ordinary byte.
        if (p < pattern.size() &&
            (pattern[p] == '?' || (pattern[p] != '*' && same_byte(pattern[p], text[t])))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_text = t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last '*' swallows one more byte and matching resumes after it. For
            // "a*c" on "abcbc", the first 'c' matches too early, so star_text moves on to 4, where
            // the final 'c' ends both.
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Leftover stars match nothing, so "ab*" accepts "ab", while "ab?" still lacks a byte and
    // fails.
    return p == pattern.size();
}

}  // namespace cvn::testserver
