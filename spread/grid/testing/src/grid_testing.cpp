// The test hooks of the grid API (cvn/grid/grid_testing.hpp), built into the
// test program beside the library's part.
#include "cvn/grid/grid_testing.hpp"

#include "dt_records.hpp"
#include "registry.hpp"

namespace cvn::grid::testing {

// Looks up a grid or instance by its handle and lets a test read, or for the send rows replace,
// the state kept behind it; the fill functions and live counts pass straight on to the library's
// own. A handle that is not found gives null, zero, false or an empty string, so a test can't tell
// it from empty state by the result alone.
std::size_t live_instances() noexcept {
    // The full qualification matters: inside this namespace the bare name would find this function
    // itself and call it without end.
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
    // Takes the place of the rows the operation held. When the grid is not found nothing is
    // stored, and the table stays with the caller.
    g->op.send_rows = OwnedTable(table, range);
    return true;
}

std::uint16_t layer_number(CVNG_HINSTANCE instance) noexcept {
    const GridInstance* inst = find_instance(instance);
    return inst != nullptr ? inst->layer_instance : 0;
}

CslCellTable send_rows(CVNG_HGRID grid, CslRange* range) noexcept {
    const Grid* g = find_grid(grid);
    if (g == nullptr) return nullptr;
    // The range is written only for a grid that is found, so after a null result the caller's
    // range may be untouched.
    if (range != nullptr) *range = g->op.send_rows.range();
    return g->op.send_rows.get();
}

bool send_rows_taken(CVNG_HGRID grid) noexcept {
    const Grid* g = find_grid(grid);
    return g != nullptr && g->op.send_rows_taken;
}

CslCellTable result_rows(CVNG_HGRID grid, CslRange* range) noexcept {
    const Grid* g = find_grid(grid);
    if (g == nullptr) return nullptr;
    if (range != nullptr) *range = g->op.result_rows.range();
    return g->op.result_rows.get();
}

void fill_report(const CvnDTReport& from, CvnGDTReport& to) noexcept {
    cvn::grid::fill_report(from, to);
}

void fill_column(const CvnDTColumnInfo& from, CvnGDTColumn& to) noexcept {
    cvn::grid::fill_column(from, to);
}

void fill_cell(const CvnDTDataCell* from, CvnGDTCell& to) noexcept {
    cvn::grid::fill_cell(from, to);
}

}  // namespace cvn::grid::testing
