// installed_data_file: the data folder reached from this library's own file
// through the relative path the build records (library folder to data
// folder of the install layout).
#include "cvn/install_layout.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>

#include "cvn/loaded_file.hpp"

#ifndef CVN_DATADIR_FROM_LIBDIR
#define CVN_DATADIR_FROM_LIBDIR "../share"
#endif

namespace cvn::sys {

std::string installed_data_file(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos || name == "..") return {};
    const std::string loaded = cvn::loaded_file(reinterpret_cast<const void*>(&installed_data_file));
    if (loaded.empty()) return {};
    const std::filesystem::path library(loaded);
    const std::filesystem::path file =
        (library.parent_path() / CVN_DATADIR_FROM_LIBDIR / "corvane" / std::string(name)).lexically_normal();
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return file.string();
}

}  // namespace cvn::sys
