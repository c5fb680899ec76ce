// Directory creation and recursive removal. Removal works through directory
// descriptors (openat/unlinkat) and never follows a symbolic link: a link is
// removed as a link, so a link to a directory outside the tree leaves that
// directory untouched, and a tree swapped for a link mid-way cannot redirect
// the removal.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "cvn/sys_paths.hpp"
#include "cvn/tree_removal.hpp"
#include "cvnsys_file.h"
#include "guard.hpp"
#include "save_target.hpp"

namespace cvn::sys {
namespace {

// Longest entry path (as the caller spells it, "D\name") the removal walks.
constexpr std::size_t kMaxEntryPath = CVNSD_PATH_MAX - 1;

struct Removal {
    int err = 0;  // errno of the first failure
    bool fail(int e) {
        if (err == 0) err = e;
        return false;
    }
};

// Removes everything inside the open directory dfd, whose spelt path is
// `shown` (used only to bound entry path lengths: an entry's path longer
// than `bound` stops the removal). Takes ownership of dfd.
bool remove_contents(int dfd, const std::string& shown, std::size_t bound, Removal& r) {
    DIR* d = ::fdopendir(dfd);
    if (d == nullptr) {
        const int e = errno;
        ::close(dfd);
        return r.fail(e);
    }
    bool ok = true;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(d);
        if (e == nullptr) {
            if (errno != 0) ok = r.fail(errno);
            break;
        }
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string entry = shown + "\\" + name;
        if (entry.size() > bound) {
            ok = r.fail(ENAMETOOLONG);
            break;
        }
        struct stat sb;
        if (::fstatat(dirfd(d), name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = r.fail(errno);
            break;
        }
        if (S_ISDIR(sb.st_mode)) {
            const int sub = ::openat(dirfd(d), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0 || !remove_contents(sub, entry, bound, r)) {
                if (sub < 0) r.fail(errno);
                ok = false;
                break;
            }
            if (::unlinkat(dirfd(d), name.c_str(), AT_REMOVEDIR) != 0) {
                ok = r.fail(errno);
                break;
            }
        } else if (::unlinkat(dirfd(d), name.c_str(), 0) != 0) {
            // Files, read-only ones included, and links of every kind.
            ok = r.fail(errno);
            break;
        }
    }
    ::closedir(d);
    return ok;
}

// Removes the directory the path names and everything in it; entry paths
// longer than bound stop it. 0, or the errno that stopped it: the
// directory's own removal's, else the first failure inside.
int remove_directory(const char* path, std::size_t bound) {
    const std::string real = map_path(path);
    Removal r;
    bool contents_ok;
    // O_NOFOLLOW: a link given as the directory itself is not entered.
    const int dfd = ::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) {
        contents_ok = r.fail(errno);
    } else {
        contents_ok = remove_contents(dfd, path, bound, r);
    }
    // The directory itself goes even after a failed pass when it can
    // (an empty directory that could not be listed); its errno wins.
    if (::rmdir(real.c_str()) != 0) return errno != 0 ? errno : EIO;
    return contents_ok ? 0 : (r.err != 0 ? r.err : EIO);
}

}  // namespace

int remove_tree_at(int folder, const std::string& name, const std::string& shown) {
    Removal r;
    const int dfd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool contents_ok = dfd < 0 ? r.fail(errno) : remove_contents(dfd, shown, std::string::npos, r);
    if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) return errno != 0 ? errno : EIO;
    return contents_ok ? 0 : (r.err != 0 ? r.err : EIO);
}

int remove_tree(const char* path) {
    if (path == nullptr) return EINVAL;
    try {
        return remove_directory(path, std::string::npos);
    } catch (...) {
        return ENOMEM;
    }
}

}  // namespace cvn::sys

using cvn::sys::set_errno_status;
using cvn::sys::set_status;

CVNSYS_API int32_t CvnSdDirCreate(CvnSdStatus* st, const char* path) {
    if (path == nullptr) return set_status(st, CVNSD_BAD_ARG);
    return cvn::sys::guarded(st, CVNSD_NO_MEMORY, [&] {
        const std::string real = cvn::sys::map_path(path);
        if (::mkdir(real.c_str(), 0777) != 0) return set_errno_status(st, CVNSD_DIR_CREATE);
        return set_status(st, 0);
    });
}

CVNSYS_API int32_t CvnSdDirRemove(CvnSdStatus* st, const char* path) {
    if (path == nullptr) return set_status(st, CVNSD_BAD_ARG);
    return cvn::sys::guarded(st, CVNSD_NO_MEMORY, [&] {
        const int err = cvn::sys::remove_directory(path, cvn::sys::kMaxEntryPath);
        if (err != 0) return set_status(st, CVNSD_DIR_REMOVE, static_cast<std::uint32_t>(err));
        return set_status(st, 0);
    });
}

CVNSYS_API int32_t CvnSdIsAttrDirectory(CvnSdStatus* st, uint32_t attributes, uint8_t* flag) {
    if (flag != nullptr) *flag = (attributes & CVNSD_ATTR_DIRECTORY) != 0 ? 1 : 0;
    return set_status(st, 0);
}
