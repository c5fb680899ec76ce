// The adapter callback table a grid instance hands the layer: to the layer
// every grid is a sheet, found by its sheet name. The message slot is the
// caller's grid message callback itself.
#pragma once

#include "cvngrid.h"
#include "cvnsheet_records.h"

namespace cvn::grid {

// Fills the 23 slots; message may be null (the layer then has no message
// slot either).
void fill_callbacks(CslCallbacks& table, CvnGMessageFn message) noexcept;

}  // namespace cvn::grid
