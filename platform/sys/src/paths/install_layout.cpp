// installed_data_file: the data folder reached from this library's own file
// through the relative path the build records (library folder to data
// folder of the install layout), else the data folder the build installs
// into.
#include "cvn/install_layout.hpp"

#include <sys/stat.h>

#include <filesystem>

#include "cvn/loaded_file.hpp"

#ifndef CVN_DATADIR_FROM_LIBDIR
#define CVN_DATADIR_FROM_LIBDIR "../share"
#endif

namespace cvn::sys {
namespace {

// folder/corvane/name when that is a regular file; empty otherwise.
std::string data_file_in(const std::filesystem::path& folder, std::string_view name) {
    const std::filesystem::path file = (folder / "corvane" / std::string(name)).lexically_normal();
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return file.string();
}

}  // namespace

std::string installed_data_file(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos || name == "..") return {};
    // The loader names the library by the path it was found under: a
    // library folder reached through a link (/lib to usr/lib on Debian) has
    // its data folder beside the folder the link points to, not beside the
    // link.
    const std::string library =
        cvn::loaded_file(reinterpret_cast<const void*>(&installed_data_file), /*resolve_links=*/true);
    if (!library.empty()) {
        if (std::string file =
                data_file_in(std::filesystem::path(library).parent_path() / CVN_DATADIR_FROM_LIBDIR, name);
            !file.empty())
            return file;
    }
#ifdef CVN_INSTALL_FULL_DATADIR
    return data_file_in(CVN_INSTALL_FULL_DATADIR, name);
#else
    return {};
#endif
}

}  // namespace cvn::sys
