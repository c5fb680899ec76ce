// Grids: making one with its default options on the layer, and destroying
// one (its operation ended, its connection closed).
#pragma once

#include "cvn/status.hpp"
#include "grid_records.hpp"

namespace cvn::grid {

// Takes the grid out of its instance (its handle is invalid from here on),
// ends its operation, disconnects it when it is connected and frees it.
void destroy_grid(Grid& grid) noexcept;

// Disconnects the grid from the layer (quietly, logging out): 0, or 1100027
// when the layer refuses (the connected flag is then left as it was).
Status disconnect_grid(Grid& grid) noexcept;

}  // namespace cvn::grid
