// Whether a library named by a user-writable setting may be loaded: code
// the process runs on the word of a profile line must come from a file
// nobody but the user (or root) can have put or changed there.
#pragma once

#include <string_view>

#include "cvnutil_base.h"

namespace cvn::util {

// True for an absolute path to a regular file (symbolic links followed)
// owned by the current user or by root and writable by neither its group
// nor others. False for anything else, an empty or relative path included.
CVNUTIL_EXPORT bool trusted_library(std::string_view path);

}  // namespace cvn::util
