// nxRmDir: removes a directory and everything below it, depth first,
// through the system layer's directory search.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "cvn/sys_paths.hpp"
#include "cvnutil_wrap.h"

namespace {

bool is_dot_entry(std::string_view name) {
    return name == "." || name == "..";
}

// A symbolic link is removed as a link: following one into a directory
// would empty a tree that lies outside the one being removed.
bool is_link(const std::string& real) {
    struct stat sb;
    return ::lstat(real.c_str(), &sb) == 0 && S_ISLNK(sb.st_mode);
}

int32_t remove_file(const std::string& path) {
    // The entry is made readable and writable before it goes, as the entry
    // itself: a symbolic link is never followed, so that nothing outside
    // the tree changes its mode (a link refuses the change and is removed
    // as it is).
    (void)::fchmodat(AT_FDCWD, cvn::sys::map_path(path).c_str(), 0600, AT_SYMLINK_NOFOLLOW);
    return CvnSdFileRemove(nullptr, path.c_str()) == 0 ? 0 : NXUTIL_RMDIR_FILE;
}

int32_t remove_tree(const std::string& dir) {
    int32_t result = 0;
    CvnSdFindRec rec{};
    const std::string pattern = dir + "\\*.*";
    if (CvnSdFileFindFirst(nullptr, pattern.c_str(), 0, &rec) == 0) {
        for (;;) {
            const std::string name = rec.data.name;
            if (!is_dot_entry(name)) {
                const std::string path = dir + "\\" + name;
                uint8_t is_dir = 0;
                (void)CvnSdIsAttrDirectory(nullptr, rec.data.attributes, &is_dir);
                if (is_dir != 0 && !is_link(cvn::sys::map_path(path))) {
                    result = remove_tree(path);
                } else {
                    result = remove_file(path);
                }
                if (result != 0) break;
            }
            // The end of the entries (or a failed step) ends the pass; the
            // search's own codes are not the result.
            if (CvnSdFileFindNext(nullptr, &rec) != 0) break;
        }
        (void)CvnSdFileFindClose(nullptr, &rec);
    }
    if (::rmdir(cvn::sys::map_path(dir).c_str()) != 0) return NXUTIL_RMDIR_DIR;
    return result;
}

}  // namespace

CVNUTIL_API int32_t nxRmDir(const char* path) {
    if (path == nullptr || *path == '\0') return NXUTIL_RMDIR_DIR;
    try {
        return remove_tree(path);
    } catch (...) {
        return NXUTIL_RMDIR_DIR;
    }
}
