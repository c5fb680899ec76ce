// The version record built from a build string and a module number.
#pragma once

#include <cstdint>

#include "cvnutil_module.h"

namespace cvn::util {

// Text: the build string (the library's own when NULL), then "." and the
// module number when one is given ("%s.%hd"), cut to 100 characters; major,
// minor and release read from the text's start ("%hd.%hd.%hd"), all three 0
// unless all three are read; module number the given one or 0.
NxVersionRecord make_version(const std::uint16_t* module_number, const char* build);

}  // namespace cvn::util
