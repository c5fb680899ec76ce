// The grid's model: its counts, cells, column widths and properties, kept
// per window, and the lookup of a grid window's model.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "ss32d25.h"

namespace ss32d25 {

inline constexpr double kDefaultWidth = 8;
inline constexpr int kProperties = 32;

struct Cell {
    Ss25CellType type{SS25_CELL_EDIT, 0};
    std::string text;
};

struct GridModel {
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    std::int32_t back_style = 0;
    bool read_only = false;
    std::map<int, bool> properties;                               // the indexes ever set
    std::map<std::pair<std::int32_t, std::int32_t>, Cell> cells;  // (column, row)
    std::map<std::int32_t, double> widths;                        // columns ever sized

    bool holds(std::int32_t column, std::int32_t row) const {
        return column >= 1 && column <= columns && row >= 1 && row <= rows;
    }
    // Drops the cells and widths beyond the counts.
    void trim();
    std::string dump() const;
};

// The model of a grid window; null for anything else.
GridModel* model_of(void* window);

}  // namespace ss32d25
