// The trust rule for libraries named by settings, and the load through the
// descriptor that was checked.
#include "cvn/util/library_trust.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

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

// The descriptor of the file path names, opened once its folders pass the
// rule and checked as opened; -1 when refused.
int open_checked(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return -1;
    const std::string named(path);
    char* resolved = ::realpath(named.c_str(), nullptr);
    if (resolved == nullptr) return -1;
    const std::string real(resolved);
    std::free(resolved);
    if (!safe_folders_of(named) || !safe_folders_of(real)) return -1;
    // The resolved path holds no link; one put in its place since is not
    // followed.
    const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat sb {};
    if (::fstat(fd, &sb) != 0 || !safe_file(sb)) {
        (void)::close(fd);
        return -1;
    }
    return fd;
}

std::string descriptor_path(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// True when a loaded object already carries name: dlopen would answer
// that object for the name instead of opening the file.
bool name_in_use(const std::string& name) {
    struct Search {
        const std::string* name;
        bool found;
    } search{&name, false};
    (void)::dl_iterate_phdr(
        [](struct dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name != nullptr && *s->name == info->dlpi_name) s->found = true;
            return s->found ? 1 : 0;
        },
        &search);
    return search.found;
}

}  // namespace

bool trusted_library(std::string_view path) {
    try {
        const int fd = open_checked(path);
        if (fd < 0) return false;
        (void)::close(fd);
        return true;
    } catch (...) {
        return false;
    }
}

void* load_trusted_library(std::string_view path, int mode) {
    try {
        int fd = open_checked(path);
        if (fd < 0) return nullptr;
        // An object loaded earlier through a descriptor of the same number
        // keeps that name: a fresh number avoids it.
        while (name_in_use(descriptor_path(fd))) {
            const int other = ::fcntl(fd, F_DUPFD_CLOEXEC, fd + 1);
            (void)::close(fd);
            if (other < 0) return nullptr;
            fd = other;
        }
        void* handle = ::dlopen(descriptor_path(fd).c_str(), mode);
        (void)::close(fd);
        return handle;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace cvn::util
