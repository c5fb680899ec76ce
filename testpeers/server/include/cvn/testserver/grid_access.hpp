// What the grid engine knows of a data cell beside its value: the login's
// access to it through its filters, the block it lies in and who holds
// that block's lock, and the objects attached to it (annexed notes, files
// and URLs, linked partitions, drill-through reports).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cvn/testserver/cell_store.hpp"
#include "cvn/testserver/grid_outline.hpp"

namespace cvn::testserver::grid {

enum class Access : std::uint8_t { None, Read, Write };

// Object flags of a data cell, as the 0x120 family's flag word carries them.
enum ObjectFlag : std::uint16_t {
    kObjLinkedPartition = 0x4,
    kObjAnnex = 0x8,
    kObjDrillReport = 0x10,
};

// A list of outline names separated by commas (a filter row, a partition
// area): a cell matches when, in every dimension the list names, its member
// is one of the named members of that dimension or lies below one.
class MemberSet {
public:
    MemberSet(std::string_view text, const OutlineIndex& outline);
    bool matches(const Combination& cell, const OutlineIndex& outline) const;
    bool empty() const { return per_dim_.empty(); }

private:
    std::vector<std::pair<int, std::vector<int>>> per_dim_;
};

class CellAccess {
public:
    CellAccess(const Model& model, const Login& login, const Database& db, const OutlineIndex& outline);

    Access access(const Combination& cell) const;
    // The block of a cell: its members of the sparse dimensions.
    std::string block_key(const Combination& cell) const;
    // The user of another login holding the block; empty when none does.
    const std::string& held_by_other(const std::string& block) const;
    // True when another login holds the cell's block.
    bool held_by_other(const Combination& cell) const {
        return !others_.empty() && !held_by_other(block_key(cell)).empty();
    }
    bool held_by_me(const std::string& block) const { return mine_.count(block) != 0; }
    std::uint16_t objects(const Combination& cell) const;

private:
    struct FilterRules {
        Access fallback = Access::None;
        std::vector<std::pair<MemberSet, Access>> rows;
    };

    const OutlineIndex& outline_;
    Access plain_ = Access::None;
    std::vector<FilterRules> filters_;
    std::unordered_map<std::string, std::string> others_;  // block -> user
    std::unordered_set<std::string> mine_;
    std::unordered_map<std::string, std::uint16_t> objects_;  // sorted member names -> flags
    std::vector<MemberSet> linked_areas_;
    std::string none_;
};

// The key of a cell's attached objects: its member names, lower case,
// sorted, joined by '|'.
std::string object_key(const std::vector<std::string>& names);

}  // namespace cvn::testserver::grid
