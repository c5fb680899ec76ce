// The sample grid of steps 3 and 4: one column per data column of the
// query, one row per column dimension, each cell the member of that
// dimension the data column stands for.
#pragma once

#include <cstdint>

#include "cvn/winui/base.hpp"
#include "query_model.hpp"

namespace cvn::wizard {

// Fills the grid control `grid` (class "va32Spread25") from the model's
// column dimensions and their member selections: a read-only grid of
// static texts, the member combinations laid out like an odometer whose
// last column dimension turns fastest, each column two characters wider
// than its longest text. A dimension whose selection stands for no member
// (or has no options) shows its own name. Answers the number of data
// columns N (the grid then has no rows when N < 1); 0 when a member list
// could not be had (the grid is left empty).
std::int32_t fill_sample_grid(const QueryModel& model, winui::Hwnd grid);

}  // namespace cvn::wizard
