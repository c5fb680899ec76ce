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

#include "grid_outline.hpp"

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

private:
    struct Input {
        std::vector<std::vector<int>> members;  // per dimension: the named members (empty: any)
        std::optional<double> value;
    };

    std::optional<double> compute(const Combination& cell, int depth);
    std::optional<double> input(const Combination& cell) const;
    std::optional<double> formula(const Combination& cell, int dim, int depth);
    std::optional<double> consolidate(const Combination& cell, int dim, int depth);

    const OutlineIndex& outline_;
    const std::map<std::string, std::optional<double>>& stored_;
    std::vector<Input> inputs_;
    std::vector<double> weights_;
    std::unordered_map<std::string, std::optional<double>> memo_;
};

}  // namespace cvn::testserver::grid
