// The file path of a loaded module as it is on disk (the exported
// CvnSdModuleNameGet gives it upper-cased, which is for display only).
#pragma once

#include <string>

#include "cvnsys_sync.h"

namespace cvn::sys {

// Full path of the module's file; handle 0 or the program's own handle give
// the program's path. Empty for an unknown handle.
std::string module_path(CvnSdHandle module);

}  // namespace cvn::sys
