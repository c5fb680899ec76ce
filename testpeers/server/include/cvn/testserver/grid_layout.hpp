// Grid layout of the grid engine: reading a request grid into pages,
// column headers and row headers (which text is a member, which dimension
// goes where), and laying a layout out again as the answer's grid. The
// rules are the server README's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cvn/testserver/grid_codec.hpp"
#include "cvn/testserver/grid_outline.hpp"

namespace cvn::testserver::grid {

// Text of the request that names no member: it keeps its place.
struct LooseText {
    std::int32_t row = 0;
    std::int32_t column = 0;
    std::string text;
};

struct Layout {
    std::vector<int> page;                  // one member per page dimension, left to right
    std::vector<int> column_dims;           // outer first
    std::vector<std::vector<int>> columns;  // per data column: one member per column dimension
    std::vector<int> row_dims;              // left first
    std::vector<std::vector<int>> rows;     // per data row: one member per row dimension
    std::vector<LooseText> texts;

    // Where the layout's data rows and columns lie in the request grid (for
    // a send), -1 where a row or column has no place there.
    std::vector<std::int32_t> row_at;
    std::vector<std::int32_t> column_at;

    // Request grid cells that sit where a member was read (for navigation).
    struct Placed {
        std::int32_t row = 0;
        std::int32_t column = 0;
        int node = kNoNode;
        enum class Area { Page, Column, Row } area = Area::Page;
        int index = 0;  // page position, data column or data row
    };
    std::vector<Placed> placed;

    // The request grid's areas: the outer column-header row, the first data
    // row (-1 where the grid has none) and the first data column.
    std::int32_t header_top = -1;
    std::int32_t data_top = -1;
    std::int32_t data_left = 0;
};

struct ReadOutcome {
    Layout layout;
    std::vector<std::string> unknown_names;  // once each, in grid order
};

// Reads the request grid. Texts name members by name, or by an alias of
// `alias_table`, case ignored.
ReadOutcome read_layout(const TableRequest& request, const OutlineIndex& outline,
                        const std::string& alias_table);

// The layout of a sheet without members: the first dimension down, the
// second across, the others on the page, each at its top member.
Layout default_layout(const OutlineIndex& outline);

// The area of a request grid cell: where a member was read there, else by
// the grid's areas (above the column header: page; the column header; left
// of the data columns: rows; data cells count as columns).
Layout::Placed::Area area_at(const Layout& layout, std::int32_t row, std::int32_t column);

// The members of one data cell: the page's, the row's and the column's,
// and every dimension shown nowhere at its top.
std::vector<int> cell_members(const OutlineIndex& outline, const Layout& layout, std::size_t row,
                              std::size_t column);
// The same written into `cell`, whose memory is reused.
void cell_members(const OutlineIndex& outline, const Layout& layout, std::size_t row, std::size_t column,
                  std::vector<int>& cell);

}  // namespace cvn::testserver::grid
