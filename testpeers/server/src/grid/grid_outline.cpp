// Outline index of the grid engine, built from the model's dimension trees.
#include "cvn/testserver/grid_outline.hpp"

#include <algorithm>

namespace cvn::testserver::grid {

std::string fold(std::string_view s) {
    // Only the ASCII letters change, whatever the locale, so the bytes of UTF-8 characters beyond
    // ASCII pass through unharmed.
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {

// Member code and storage code of the kind byte from the property words.
std::uint8_t kind_of(const std::vector<std::string>& words) {
    std::uint8_t kind = 0;
    for (const std::string& w : words) {
        // The member code sits in the low three bits and the storage code above them. Each word
        // replaces its own part and keeps the other, so "shared" with "remote" gives 1 + 16 = 17
        // in either order; of several storage words the last one wins.
        if (w == "shared") kind = static_cast<std::uint8_t>((kind & ~0x7) | 1);
        if (w == "dynamic") kind = static_cast<std::uint8_t>((kind & 0x7) | (1 << 3));
        if (w == "remote") kind = static_cast<std::uint8_t>((kind & 0x7) | (2 << 3));
        if (w == "replicated") kind = static_cast<std::uint8_t>((kind & 0x7) | (3 << 3));
    }
    return kind;
}

char op_of(const std::vector<std::string>& words) {
    // The first word that is a single operator character decides; without one the member is added.
    for (const std::string& w : words)
        if (w.size() == 1 && std::string_view("+-*/%~").find(w[0]) != std::string_view::npos) return w[0];
    return '+';
}

}  // namespace

namespace {

std::size_t member_count(const std::vector<Member>& members) {
    std::size_t n = members.size();
    for (const Member& m : members) n += member_count(m.children);
    return n;
}

}  // namespace

OutlineIndex::OutlineIndex(const Database& db) {
    // One node per dimension plus one per member at any depth, so nodes_ is filled without
    // reallocating.
    std::size_t nodes = db.dimensions.size();
    for (const Dimension& dim : db.dimensions) nodes += member_count(dim.members);
    nodes_.reserve(nodes);
    by_name_.reserve(nodes);
    for (std::size_t d = 0; d < db.dimensions.size(); ++d) {
        const Dimension& dim = db.dimensions[d];
        // The dimension itself becomes a node of generation 1 without a parent, and its top
        // members start at generation 2. dims_ and sparse_ are filled in step, one entry per
        // dimension.
        const int node = add(dim.name, static_cast<int>(d), kNoNode, 1, dim.attributes, &dim.texts);
        dims_.push_back(node);
        sparse_.push_back(std::find(dim.attributes.begin(), dim.attributes.end(), "sparse") !=
                          dim.attributes.end());
        add_members(dim.members, static_cast<int>(d), node, 2);
    }
    // Levels bottom up (children always come after their parent), then the
    // level-0 positions in outline order.
    for (std::size_t i = nodes_.size(); i-- > 0;) {
        Node& n = nodes_[i];
        for (int c : n.children) n.level = std::max(n.level, nodes_[static_cast<std::size_t>(c)].level + 1);
    }
    std::vector<int> counters(dims_.size(), 0);
    for (Node& n : nodes_)
        if (n.children.empty() && n.parent != kNoNode)
            n.leaf_position = ++counters[static_cast<std::size_t>(n.dimension)];
    // Has to follow the loop over the dimensions, because the members are looked up by name. Pairs
    // that name an unknown member are passed over.
    for (const auto& [table, pairs] : db.aliases) {
        auto& map = by_alias_[fold(table)];
        for (const auto& [member, alias] : pairs) {
            auto it = by_name_.find(fold(member));
            if (it == by_name_.end()) continue;
            map.emplace(fold(alias), it->second);
            alias_of_[fold(table)].emplace(it->second, alias);
        }
    }
}

int OutlineIndex::add(const std::string& name, int dim, int parent, int generation,
                      const std::vector<std::string>& words, const OutlineTexts* texts) {
    Node n;
    n.name = name;
    n.folded = fold(name);
    n.dimension = dim;
    n.parent = parent;
    n.generation = generation;
    n.op = op_of(words);
    n.kind = kind_of(words);
    // Keeps a pointer into the Database, so the Database must outlive any use of the node's texts.
    n.texts = texts;
    if (texts) n.formula = texts->formula;
    const int index = static_cast<int>(nodes_.size());
    nodes_.push_back(std::move(n));
    // A shared member names the regular member of the same name: the
    // regular one keeps the name whichever of the two comes first.
    auto shared = [](const Node& node) {
        return node.texts != nullptr && node.texts->share == kShareSharedMember;
    };
    // The entry moves only from a shared member to a regular one. Between two shared or two
    // regular members of one name, the first added keeps it.
    if (auto [at, fresh] = by_name_.emplace(nodes_.back().folded, index);
        !fresh && shared(nodes_[static_cast<std::size_t>(at->second)]) && !shared(nodes_.back())) {
        at->second = index;
    }
    if (texts)
        for (const auto& [table, alias] : texts->aliases) {
            by_alias_[fold(table)].emplace(fold(alias), index);
            alias_of_[fold(table)].emplace(index, alias);
        }
    return index;
}

void OutlineIndex::add_members(const std::vector<Member>& members, int dim, int parent, int generation) {
    for (const Member& m : members) {
        const int node = add(m.name, dim, parent, generation, m.attributes, &m.texts);
        // The parent is reached by index after add returns, since add appends to nodes_ and a
        // reference taken earlier could dangle. Adding a node before its children gives the
        // outline order and puts each parent at a lower index, which the level pass needs.
        nodes_[static_cast<std::size_t>(parent)].children.push_back(node);
        add_members(m.children, dim, node, generation + 1);
    }
}

int OutlineIndex::find(std::string_view name, std::string_view alias_table) const {
    const std::string key = fold(name);
    // Member names go before aliases: an alias that equals some member's name finds that member.
    // Without a table name, aliases are not tried.
    if (auto it = by_name_.find(key); it != by_name_.end()) return it->second;
    if (alias_table.empty()) return kNoNode;
    auto table = by_alias_.find(fold(alias_table));
    if (table == by_alias_.end()) return kNoNode;
    auto it = table->second.find(key);
    return it == table->second.end() ? kNoNode : it->second;
}

std::string OutlineIndex::alias(int node, std::string_view alias_table) const {
    auto table = alias_of_.find(fold(alias_table));
    if (table == alias_of_.end()) return {};
    auto it = table->second.find(node);
    return it == table->second.end() ? std::string() : it->second;
}

bool OutlineIndex::within(int node, int ancestor) const {
    // The walk starts at the node itself, so a node lies within itself; kNoNode lies within
    // nothing.
    for (int n = node; n != kNoNode; n = nodes_[static_cast<std::size_t>(n)].parent)
        if (n == ancestor) return true;
    return false;
}

void OutlineIndex::descendants(int node, std::vector<int>& out) const {
    // Appends in outline order, each child followed by its own subtree, and does not clear out
    // first. The node itself is left out.
    for (int c : nodes_[static_cast<std::size_t>(node)].children) {
        out.push_back(c);
        descendants(c, out);
    }
}

std::vector<int> OutlineIndex::dimension_nodes(int dim) const {
    std::vector<int> out{dimension_node(dim)};
    descendants(dimension_node(dim), out);
    return out;
}

}  // namespace cvn::testserver::grid
