// The executors of the link operations (drill or link, drill across,
// create, delete all) and what their Begins build.
#pragma once

#include <cstdint>

#include "cvn/status.hpp"
#include "grid_records.hpp"

namespace cvn::grid {

// Kind 12: the cell's links become the grid's link table (a new drill
// replaces the old table). 1100027 when the layer fails.
Status drill_or_link(Grid& grid);
// Kind 13: the linked partition's values into the target grid, which is
// left ready for CvnGGetRows. 1100004 when the target is gone; 1100027
// when the layer fails.
Status drill_across(Grid& grid);
// Kind 21: the current link attached to the cell. 1100027 on failure.
Status create_link(Grid& grid);
// Kind 22: every object of the cells deleted. 1100027 on failure.
Status delete_links(Grid& grid);

// The grid's user as the creator of a new object: the layer's connection
// of the grid's sheet.
std::string connection_user(const Grid& grid);

// Drops the link table and frees what it holds.
void drop_links(Grid& grid) noexcept;

}  // namespace cvn::grid
