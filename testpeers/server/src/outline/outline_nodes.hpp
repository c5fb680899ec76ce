// A database's outline as a flat list in outline order, for the requests
// that search it (member queries, the report engine): names looked up by
// the outline's letter-case rule, generation and level names with their
// "GenN,DIM" / "LevN,DIM" default forms, aliases, and the name patterns of
// member searches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/model.hpp"

namespace cvn::testserver {

inline constexpr std::size_t kNoNode = static_cast<std::size_t>(-1);

// A dimension (parent kNoNode, generation 1) or a member. The pointers
// point into the Database the outline was built from.
struct OutlineNode {
    std::string name;
    const std::vector<std::string>* words = nullptr;  // property words
    const OutlineTexts* texts = nullptr;
    std::size_t parent = kNoNode;
    std::vector<std::size_t> children;
    std::size_t dimension = 0;  // index of the node's dimension
    std::uint16_t generation = 1;
    std::uint16_t level = 0;  // 0 for a leaf, else one more than its highest child

    bool is_dimension() const noexcept { return parent == kNoNode; }
    bool is_shared() const noexcept { return texts->share == kShareSharedMember; }
    bool has_word(std::string_view word) const;
};

class FlatOutline {
public:
    // Every dimension and member of `db` in outline order (pre-order). `db`
    // must outlive the outline.
    explicit FlatOutline(const Database& db);

    const std::vector<OutlineNode>& nodes() const noexcept { return nodes_; }
    const OutlineNode& operator[](std::size_t i) const { return nodes_[i]; }
    std::size_t size() const noexcept { return nodes_.size(); }
    const Database& database() const noexcept { return *db_; }

    // Names compare by the outline's rule (see same_member_name).
    bool same(std::string_view a, std::string_view b) const noexcept {
        return same_member_name(a, b, db_->case_sensitive);
    }
    // The dimension or member of that name: a regular member before a
    // shared member of the same name; kNoNode when there is none.
    std::size_t find(std::string_view name) const;
    // The same within one dimension (dim: the dimension's index).
    std::size_t find_in(std::size_t dim, std::string_view name) const;
    std::size_t find_dimension(std::string_view name) const;
    // The first member of the dimension (every dimension for kNoNode) with
    // this alias in any alias table.
    std::size_t find_by_alias(std::size_t dim, std::string_view alias) const;

    // The node's descendants in outline order, appended to out.
    void add_descendants(std::size_t at, std::vector<std::size_t>& out) const;
    // The node's alias in the table; empty when it has none.
    std::string alias(std::size_t at, std::string_view table) const;

    // The number of the generation (generation true) or level of dimension
    // `dim` that `name` names: one of the dimension's generation or level
    // names, or the default form "GenN,DIM" / "LevN,DIM" (the prefix in any
    // case). False when it names none.
    bool level_number(std::size_t dim, std::string_view name, bool generation, std::uint16_t& number) const;

private:
    void add_members(const std::vector<Member>& members, std::size_t parent, std::size_t dimension);
    std::uint16_t set_levels(std::size_t at);

    const Database* db_;
    std::vector<OutlineNode> nodes_;
};

// The login's active database, copied (so that no lock is held while the
// answer is built); refuses the request with kMsgUnknownDatabase and
// returns false when there is none.
bool copy_active_database(Exchange& ex, const Login& login, Database& out);

// "levN,DIM" or "genN,DIM" (prefix in any case, N at most 65535): which
// kind, the number and the dimension text; false for any other text.
bool parse_level_text(std::string_view text, bool& generation, std::uint16_t& number, std::string& dim);

// Name patterns of member searches: '*' matches any run of bytes (also an
// empty one), '?' exactly one byte, every other byte itself (by letter case
// when case_sensitive, else with ASCII case folded). A pattern without
// wildcards matches only the equal text.
bool match_pattern(std::string_view pattern, std::string_view text, bool case_sensitive);

// One alias slot per alias table of the outline, as member records carry
// them: the member's alias in that table, then the count and the (alias,
// members) pairs of its combinations there. Answers the number of
// combinations written.
template <class Out>
std::uint32_t write_alias_slots(Out& out, const OutlineTexts& t, const std::vector<std::string>& tables) {
    std::uint32_t written = 0;
    for (const std::string& table : tables) {
        std::string alias;
        for (const auto& [tab, text] : t.aliases)
            if (same_name(tab, table)) alias = text;
        std::vector<const AliasCombination*> combos;
        for (const AliasCombination& c : t.combinations)
            if (same_name(c.table, table)) combos.push_back(&c);
        out.str(alias).u32(kLong6, static_cast<std::uint32_t>(combos.size()));
        for (const AliasCombination* c : combos) out.str(c->alias).str(c->members);
        written += static_cast<std::uint32_t>(combos.size());
    }
    return written;
}

}  // namespace cvn::testserver
