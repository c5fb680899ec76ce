// CvnGNewGrid and CvnGDestroyGrid. A new grid gets its serial as its sheet
// name and the default options written to the layer for that sheet before
// its handle is handed out.
#include "grids.hpp"

#include <memory>

#include "cvngrid.h"
#include "cvnsheet.h"
#include "grid_options.hpp"
#include "guard.hpp"
#include "registry.hpp"

namespace cvn::grid {

namespace {

Status new_grid(GridInstance& inst, CVNG_HGRID* out) {
    if (out == nullptr)
        return report(inst.reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, "CvnGNewGrid", 2);
    auto grid = std::make_unique<Grid>();
    grid->owner = &inst;
    grid->serial = next_serial();
    grid->sheet = std::to_string(grid->serial);
    // Registered first: the layer reads and saves the new sheet's options
    // through the callbacks, which find the grid by its sheet name.
    Grid& made = add_grid(std::move(grid));
    if (Status s = write_default_options(inst, made); !s.ok()) {
        (void)take_grid(made);
        return s;
    }
    *out = reinterpret_cast<CVNG_HGRID>(&made);
    return CVNG_OK;
}

}  // namespace

Status disconnect_grid(Grid& grid) noexcept {
    const std::int32_t rc = cslDisconnect(grid.owner->layer_instance, grid.sheet.c_str(), CSL_OP_QUIET);
    if (rc != 0) return CVNG_LAYER_FAILED;
    grid.connected = false;
    return CVNG_OK;
}

void destroy_grid(Grid& grid) noexcept {
    const std::unique_ptr<Grid> owned = take_grid(grid);
    if (CVN_NEVER(owned == nullptr)) return;
    end_operation(owned->op);
    if (owned->connected) (void)disconnect_grid(*owned);
}

}  // namespace cvn::grid

using namespace cvn::grid;

CVNGRID_API int32_t CvnGNewGrid(CVNG_HINSTANCE instance, CVNG_HGRID* grid) {
    GridInstance* inst = find_instance(instance);
    if (inst == nullptr) return CVNG_BAD_INSTANCE;
    // Memory that cannot be had is this export's own failure, without a message.
    return guarded(CVNG_NEW_GRID_FAILED, [&] { return new_grid(*inst, grid); });
}

CVNGRID_API int32_t CvnGDestroyGrid(CVNG_HGRID grid) {
    return on_grid(grid, "CvnGDestroyGrid", [](Grid& g) -> cvn::Status {
        destroy_grid(g);
        return CVNG_OK;
    });
}
