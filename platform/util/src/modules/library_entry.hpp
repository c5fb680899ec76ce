// What the shared entry routine (entry_routine.cpp, compiled into every
// library of the tree) calls in the utility library. Internal to the tree:
// the installed C header cvnutil_module.h declares only the C interface.
#pragma once

#include <cstdint>

#include "cvnutil_module.h"

namespace cvn::util {
// Enters or removes the library that holds `marker` (its path comes from
// the loaded file the address lies in).
CVNUTIL_EXPORT std::int32_t enter_library(const NxModuleDescriptor& descriptor);
CVNUTIL_EXPORT std::int32_t leave_library(NxModuleMarker marker);
}  // namespace cvn::util
