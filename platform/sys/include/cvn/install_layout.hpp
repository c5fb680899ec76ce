// Where an installed copy of the suite keeps its data files: the data
// folder is found from the folder the libraries were loaded from, so a tree
// installed under any prefix (or moved whole) finds them without
// environment variables.
#pragma once

#include <string>
#include <string_view>

#include "cvnsys_base.h"

namespace cvn::sys {

// The path of <data folder>/corvane/<name> (a plain file name) beside the
// installed libraries, as /usr/share/corvane/corvane.mdb for libraries in
// /usr/lib/<arch>/, when that file exists. The library's real path counts:
// one loaded through a linked folder (/lib/<arch>/ on Debian) finds the
// data beside the folder the link names. Failing that, the file in the data
// folder the build installs into; empty when neither exists, as in a build
// tree that was never installed.
CVNSYS_EXPORT std::string installed_data_file(std::string_view name);

}  // namespace cvn::sys
