// The grid engine's view of a database outline: every dimension and member
// as a node with its parent, children, generation, level, consolidation
// operator and formula, and name and alias lookups by hash (case ignored).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cvn/testserver/model.hpp"

namespace cvn::testserver::grid {

inline constexpr int kNoNode = -1;

struct Node {
    std::string name;
    std::string folded;    // the name in lower case, the key of stored cells and blocks
    int dimension = 0;     // the dimension's outline index
    int parent = kNoNode;  // none for a dimension
    std::vector<int> children;
    int generation = 1;     // the dimension is generation 1
    int level = 0;          // 0 for members without children
    char op = '+';          // consolidation operator into the parent
    std::string formula;    // empty when none
    std::uint8_t kind = 0;  // member code and storage code of the answer's kind byte
    const OutlineTexts* texts = nullptr;
    int leaf_position = 0;  // 1-based among the dimension's level-0 members; 0 for others
};

class OutlineIndex {
public:
    explicit OutlineIndex(const Database& db);

    const Node& node(int i) const { return nodes_[static_cast<std::size_t>(i)]; }
    std::size_t size() const noexcept { return nodes_.size(); }
    std::size_t dimension_count() const noexcept { return dims_.size(); }
    int dimension_node(int dim) const { return dims_[static_cast<std::size_t>(dim)]; }
    // The dimension's top member: its only child when it has one, else the
    // dimension itself.
    int top(int dim) const {
        const Node& d = node(dimension_node(dim));
        return d.children.size() == 1 ? d.children.front() : dimension_node(dim);
    }
    bool sparse(int dim) const { return sparse_[static_cast<std::size_t>(dim)]; }

    // A member or dimension by name (a regular member before a shared member
    // of that name); failing that, by an alias of `alias_table` (empty:
    // none). Case is ignored.
    int find(std::string_view name, std::string_view alias_table = {}) const;
    // The member's alias in the table; empty when it has none there.
    std::string alias(int node, std::string_view alias_table) const;
    // True when `node` is `ancestor` or lies below it.
    bool within(int node, int ancestor) const;
    // The node's descendants in outline order (not the node itself).
    void descendants(int node, std::vector<int>& out) const;
    // Every node of a dimension in outline order (the dimension first).
    std::vector<int> dimension_nodes(int dim) const;

private:
    int add(const std::string& name, int dim, int parent, int generation,
            const std::vector<std::string>& words, const OutlineTexts* texts);
    void add_members(const std::vector<Member>& members, int dim, int parent, int generation);

    std::vector<Node> nodes_;
    std::vector<int> dims_;
    std::vector<bool> sparse_;
    std::unordered_map<std::string, int> by_name_;
    // alias table (lower case) -> alias (lower case) -> node
    std::unordered_map<std::string, std::unordered_map<std::string, int>> by_alias_;
    // alias table (lower case) -> node -> alias
    std::unordered_map<std::string, std::unordered_map<int, std::string>> alias_of_;
};

// ASCII lower case, for hash keys.
std::string fold(std::string_view s);

}  // namespace cvn::testserver::grid
