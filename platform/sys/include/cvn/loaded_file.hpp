// The file a loaded library or program was loaded from, found by an
// address that lies inside it, and the folder part of a path. A library
// passes one of its own functions or objects, so that each library finds
// its own file, whichever program loaded it.
#pragma once

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

namespace cvn {

// The path of the loaded file holding `address`, as the loader names it
// (links resolved when `resolve_links`); empty when the loader does not
// know the address.
inline std::string loaded_file(const void* address, bool resolve_links = false) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    if (resolve_links) {
        char real[PATH_MAX];
        if (::realpath(info.dli_fname, real) != nullptr) return real;
    }
    return info.dli_fname;
}

// The folder part of `path` (up to its last slash), or `none` when the
// path names no folder.
inline std::string folder_part(const std::string& path, const std::string& none = {}) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? none : path.substr(0, slash);
}

}  // namespace cvn
