// Hooks of the grid API for its tests: how many records are live, the sheet
// name a grid has with the layer, and rows planted as if a caller had sent
// them. Not for production callers.
#pragma once

#include <cstddef>
#include <string>

#include "cvngrid.h"

namespace cvn::grid::testing {

CVNGRID_EXPORT std::size_t live_instances() noexcept;
CVNGRID_EXPORT std::size_t live_grids() noexcept;

// The grid's sheet name, "" for a handle that names no live grid.
CVNGRID_EXPORT std::string sheet_name(CVNG_HGRID grid);

// The grid takes the table (from the layer's allocator) as its sent rows
// over range. False, with the table left to the caller, for a handle that
// names no live grid.
CVNGRID_EXPORT bool plant_send_rows(CVNG_HGRID grid, CslCellTable table, const CslRange& range) noexcept;

}  // namespace cvn::grid::testing
