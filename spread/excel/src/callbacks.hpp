// The adapter callbacks the add-in hands the layer in its init record, in
// the layer's slot order. Slots whose host side is not built answer -19.
#pragma once

#include <cstdint>

#include "cvnsheet.h"

namespace cvn::excel {

// Fills the 23 callback slots of an init record (displayMessage null).
void fill_callbacks(CslCallbacks& cb);

// writeNamedValue: kinds 1 and 2 set the double-click and right-mouse
// gesture switches from the value argument itself; other kinds answer -19.
std::int32_t write_named_value(const char* sheet, std::int32_t kind, const char* name, const char* value);
// setNavigationCheck: the check mark of the Navigate Without Data item on
// the active menu bar; 0, or -19 when the host names no active bar.
std::int32_t set_navigation_check(std::int32_t on);

}  // namespace cvn::excel
