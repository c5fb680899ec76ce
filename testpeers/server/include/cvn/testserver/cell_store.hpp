// The grid engine's cell values of one database. A cell is a combination
// of one node per dimension. Level-0 cells take a stored value (from a
// send), else the last matching input line of the data file, else the
// generated rule: the sum over the dimensions d (outline index, n of them)
// of p(d) x 10^(n - 1 - d), p(d) being the member's 1-based position among
// its dimension's level-0 members. A member with a formula takes its
// formula; other upper-level cells consolidate their children by the
// children's operators (+ - * / % ~).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cvn/testserver/grid_outline.hpp"

namespace cvn::testserver::grid {

using Combination = std::vector<int>;

class CellStore {
public:
    CellStore(const OutlineIndex& outline, const Database& db);

    // The cell's value; none is a missing cell.
    std::optional<double> value(const Combination& cell);
    // A cell a send may store: every member at level 0, none with a formula.
    bool input_cell(const Combination& cell) const;
    // The key under which Database::stored_cells keeps an input cell.
    std::string key(const Combination& cell) const;
    // The same key written into the store's own room, for lookups.
    const std::string& lookup_key(const Combination& cell);

private:
    struct Input {
        std::vector<std::vector<int>> members;  // per dimension: the named members (empty: any)
        std::optional<double> value;
        std::size_t line = 0;  // its place among the data file's cell lines
    };
    // Hash of a combination of node indexes.
    struct CombinationHash {
        std::size_t operator()(const Combination& c) const noexcept;
    };

    // The key of a cell written into out (its memory reused).
    void write_key(const Combination& cell, std::string& out) const;
    std::optional<double> compute(const Combination& cell, int depth);
    std::optional<double> input(const Combination& cell);
    std::optional<double> formula(const Combination& cell, int dim, int depth);
    std::optional<double> consolidate(const Combination& cell, int dim, int depth);

    const OutlineIndex& outline_;
    const std::map<std::string, std::optional<double>>& stored_;
    // Lines that name one level-0 member in every dimension, by their cell
    // (the last such line of a cell), and the other lines in file order.
    std::unordered_map<Combination, Input, CombinationHash> exact_inputs_;
    std::vector<Input> inputs_;
    std::vector<double> weights_;
    // Values of the upper-level and formula cells computed so far; level-0
    // cells are cheap to work out again and are not kept.
    std::unordered_map<Combination, std::optional<double>, CombinationHash> memo_;
    std::string key_;  // room for key()
};

}  // namespace cvn::testserver::grid
