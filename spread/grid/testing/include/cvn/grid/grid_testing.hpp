// Hooks of the grid API for its tests: how many records are live, the sheet
// name a grid has with the layer, the layer instance number of an instance,
// rows planted as if a caller had sent them, and a look at the rows a grid
// holds. Not for production callers: they are built into the test program
// beside the library's OBJECT part (cvngrid_parts), never installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cvngrid.h"

struct CvnDTReport;
struct CvnDTColumnInfo;
struct CvnDTDataCell;

#define CVNGRID_TESTING __attribute__((visibility("default")))

namespace cvn::grid::testing {

CVNGRID_TESTING std::size_t live_instances() noexcept;
CVNGRID_TESTING std::size_t live_grids() noexcept;

// The grid's sheet name, "" for a handle that names no live grid.
CVNGRID_TESTING std::string sheet_name(CVNG_HGRID grid);

// The grid takes the table (from the layer's allocator) as its sent rows
// over range. False, with the table left to the caller, for a handle that
// names no live grid.
CVNGRID_TESTING bool plant_send_rows(CVNG_HGRID grid, CslCellTable table, const CslRange& range) noexcept;

// The layer instance number of the instance, 0 for a handle that names no
// live instance.
CVNGRID_TESTING std::uint16_t layer_number(CVNG_HINSTANCE instance) noexcept;

// The grid's sent rows (null once the layer took them) with the send range,
// and whether the layer took them; the result rows writeRange left with the
// grid, with their range. The tables stay the grid's. Null and false for a
// handle that names no live grid.
CVNGRID_TESTING CslCellTable send_rows(CVNG_HGRID grid, CslRange* range = nullptr) noexcept;
CVNGRID_TESTING bool send_rows_taken(CVNG_HGRID grid) noexcept;
CVNGRID_TESTING CslCellTable result_rows(CVNG_HGRID grid, CslRange* range) noexcept;

// The drill-through bridge's copies of the client's records (cvndtapi.h),
// field by field; a NULL cell is an empty cell.
CVNGRID_TESTING void fill_report(const struct CvnDTReport& from, CvnGDTReport& to) noexcept;
CVNGRID_TESTING void fill_column(const struct CvnDTColumnInfo& from, CvnGDTColumn& to) noexcept;
CVNGRID_TESTING void fill_cell(const struct CvnDTDataCell* from, CvnGDTCell& to) noexcept;

}  // namespace cvn::grid::testing
