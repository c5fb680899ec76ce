// The adapter callbacks the add-in hands the layer in its init record, in
// the layer's slot order.
#pragma once

#include <cstdint>

#include "cvnsheet.h"

namespace cvn::excel {

// Fills the 23 callback slots of an init record (displayMessage null).
void fill_callbacks(CslCallbacks& cb);

// setNavigationCheck: the check mark of the Navigate Without Data item on
// the active menu bar; 0, or -19 when the host names no active bar.
std::int32_t set_navigation_check(std::int32_t on);

}  // namespace cvn::excel
