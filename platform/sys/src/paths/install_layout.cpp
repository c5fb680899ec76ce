// installed_data_file: the data folder reached from this library's own file
// through the relative path the build records (library folder to data
// folder of the install layout).
#include "cvn/install_layout.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>

#ifndef CVN_DATADIR_FROM_LIBDIR
#define CVN_DATADIR_FROM_LIBDIR "../share"
#endif

namespace cvn::sys {

std::string installed_data_file(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos || name == "..") return {};
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&installed_data_file), &info) == 0 || info.dli_fname == nullptr)
        return {};
    const std::filesystem::path library(info.dli_fname);
    const std::filesystem::path file =
        (library.parent_path() / CVN_DATADIR_FROM_LIBDIR / "corvane" / std::string(name)).lexically_normal();
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return file.string();
}

}  // namespace cvn::sys
