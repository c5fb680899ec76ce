// Global options: the step that saves them to corvane.ini and hands two of
// them to the adapter. Every instance that starts runs it (registered with
// core/), and the global options dialog after the user changes them.
#pragma once

#include "cvnsheet.h"

namespace cvn::sheet {

// Saves the global options (interactive mode only): writeNamedValue kinds 1
// and 2, the profile keys, setNavigationCheck, ErrorLevel, the threshold.
void save_global_options(CslInstance& instance);

}  // namespace cvn::sheet
