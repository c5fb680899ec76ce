// The test hooks of the grid API (cvn/grid/grid_testing.hpp).
#include "cvn/grid/grid_testing.hpp"

#include "registry.hpp"

namespace cvn::grid::testing {

// Forwards to the registry for counts and handle lookups, so that tests can see or replace a
// grid's state without going through the grid API.
std::size_t live_instances() noexcept {
    return cvn::grid::live_instances();
}

std::size_t live_grids() noexcept {
    return cvn::grid::live_grids();
}

std::string sheet_name(CVNG_HGRID grid) {
    const Grid* g = find_grid(grid);
    return g != nullptr ? g->sheet : std::string();
}

bool plant_send_rows(CVNG_HGRID grid, CslCellTable table, const CslRange& range) noexcept {
    Grid* g = find_grid(grid);
    if (g == nullptr) return false;
    // The move assignment frees any rows the grid already held.
    g->op.send_rows = OwnedTable(table, range);
    return true;
}

}  // namespace cvn::grid::testing
