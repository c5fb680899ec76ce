// CvnGNewGrid and CvnGDestroyGrid. A new grid gets its serial as its sheet
// name and the default options written to the layer for that sheet before
// it is handed out.
#include "grids.hpp"

#include <memory>

#include "cvngrid.h"
#include "cvnsheet.h"
#include "guard.hpp"
#include "registry.hpp"

namespace cvn::grid {

namespace {

// The sheet options of a new grid: drill level 1, indent 3, the alias table
// "Default", no latest-period member, every other item off; the missing and
// no-access labels and template retrieval keep the layer's values.
Status write_default_options(const GridInstance& inst, const Grid& grid) {
    const std::int16_t drill_level = 1;
    const std::int16_t indent = 3;
    const std::int16_t zero16 = 0;
    const std::int32_t off = 0;
    CslSheetOptionsChange c{};
    c.zoom_level = &drill_level;
    c.include_selection = &off;
    c.within_group = &off;
    c.remove_unselected = &off;
    c.free_form = &off;
    c.suppress_missing = &off;
    c.suppress_zero = &off;
    c.suppress_underscore = &off;
    c.adjust_columns = &off;
    c.sort_rows = &off;
    c.update_mode = &off;
    c.use_aliases = &off;
    c.indent = &indent;
    c.preserve_retrieve = &off;
    c.alias_table = "Default";
    c.use_styles = &off;
    c.carried1 = &zero16;
    c.carried2 = &zero16;
    c.preserve_keep = &off;
    c.preserve_zoom = &off;
    c.name_and_alias = &off;
    c.repeat_labels = &off;
    c.wizard_options = &off;
    c.formula_fill = &off;
    c.latest_on = &off;
    c.latest_member = "";
    if (cslSetSheetOptions(inst.layer_instance, grid.sheet.c_str(), &c, 0) != 0) return CVNG_NEW_GRID_FAILED;
    return CVNG_OK;
}

Status new_grid(GridInstance& inst, CVNG_HGRID* out) {
    if (out == nullptr) return report(inst.reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, "CvnGNewGrid", 2);
    auto grid = std::make_unique<Grid>();
    grid->owner = &inst;
    grid->serial = next_serial();
    grid->sheet = std::to_string(grid->serial);
    if (Status s = write_default_options(inst, *grid); !s.ok()) return s;
    *out = reinterpret_cast<CVNG_HGRID>(&add_grid(std::move(grid)));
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
