// The trust rule for libraries named by settings, and the load of the file
// that was checked.
#include "cvn/util/library_trust.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace cvn::util {

namespace {

bool own_or_root(uid_t owner) {
    return owner == ::getuid() || owner == 0;
}

// A folder nobody but the user (or root) can change entries of.
bool safe_folder(const std::string& folder) {
    struct stat sb {};
    if (::stat(folder.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) return false;
    if (!own_or_root(sb.st_uid)) return false;
    if ((sb.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    return sb.st_uid == 0 && (sb.st_mode & S_ISVTX) != 0;
}

// Every folder from the root down to the file's own, of an absolute path.
bool safe_folders_of(const std::string& path) {
    for (std::size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
        if (!safe_folder(at == 0 ? std::string("/") : path.substr(0, at))) return false;
    }
    return true;
}

bool safe_file(const struct stat& sb) {
    return S_ISREG(sb.st_mode) && own_or_root(sb.st_uid) && (sb.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The file path names, opened once its folders pass the rule and checked
// as opened: its descriptor and its resolved path (no link in it). Without
// a descriptor, missing says why when the path names nothing to check.
struct CheckedFile {
    int fd = -1;
    std::string real;
    std::string missing;
};

CheckedFile open_checked(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return {};
    const std::string named(path);
    char* resolved = ::realpath(named.c_str(), nullptr);
    if (resolved == nullptr) {
        const int why = errno;
        return {-1, {}, named + ": " + std::generic_category().message(why)};
    }
    std::string real(resolved);
    std::free(resolved);
    if (!safe_folders_of(named) || !safe_folders_of(real)) return {};
    // The resolved path holds no link; one put in its place since is not
    // followed.
    const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return {};
    struct stat sb {};
    if (::fstat(fd, &sb) != 0 || !safe_file(sb)) {
        (void)::close(fd);
        return {};
    }
    return {fd, std::move(real), {}};
}

// Closes the descriptor it holds (-1: none) when it goes.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) (void)::close(fd);
    }
};

void set_error(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

// True when the object behind handle was loaded from the file open as fd:
// the object's own file name names the same device and inode.
bool loaded_from(void* handle, int fd) {
    struct link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
        return false;
    struct stat loaded {};
    struct stat checked {};
    if (::stat(map->l_name, &loaded) != 0 || ::fstat(fd, &checked) != 0) return false;
    return loaded.st_dev == checked.st_dev && loaded.st_ino == checked.st_ino;
}

}  // namespace

bool trusted_library(std::string_view path) {
    try {
        const CheckedFile file = open_checked(path);
        const Descriptor held{file.fd};
        return file.fd >= 0;
    } catch (...) {
        return false;
    }
}

void* load_trusted_library(std::string_view path, int mode, std::string* error) {
    try {
        const CheckedFile file = open_checked(path);
        if (file.fd < 0) {
            set_error(error, !file.missing.empty()
                                 ? file.missing
                                 : std::string(path) + ": refused by the library trust rule");
            return nullptr;
        }
        const Descriptor held{file.fd};
        // The checked, resolved path itself is loaded, so that the library
        // finds what lies beside it ($ORIGIN) and knows its own name; the
        // object loaded must then be the very file that was checked.
        void* handle = ::dlopen(file.real.c_str(), mode);
        if (handle == nullptr) {
            const char* why = ::dlerror();
            set_error(error, why != nullptr ? std::string(why) : file.real + ": cannot be loaded");
        } else if (!loaded_from(handle, file.fd)) {
            (void)::dlclose(handle);
            handle = nullptr;
            set_error(error, file.real + ": the file loaded is not the file the library trust rule checked");
        }
        return handle;
    } catch (...) {
        set_error(error, std::string(path) + ": out of memory");
        return nullptr;
    }
}

}  // namespace cvn::util
