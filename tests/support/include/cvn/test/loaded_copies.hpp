// The files of one library loaded in this process (lib<name>.so...). A
// library whose state a host and the add-ins it loads must share is loaded
// once: the build makes one file of each library, and no second file with
// its SONAME.
#pragma once

#include <string>
#include <vector>

namespace cvn::test {

// The paths of the loaded objects of `library` ("libcvnole").
std::vector<std::string> loaded_copies(const std::string& library);

// The address of `symbol` in the library already loaded under `soname`, as
// a later load by that SONAME is given it; null when no such library is
// loaded (nothing is loaded by the look-up).
void* symbol_by_soname(const char* soname, const char* symbol);

}  // namespace cvn::test
