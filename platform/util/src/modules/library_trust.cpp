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

#include "cvn/file_owner.hpp"

namespace cvn::util {

namespace {

bool own_or_root(uid_t owner) {
    return owner == ::getuid() || owner == 0;
}

std::string system_words(int error) {
    return std::generic_category().message(error);
}

// What would let the owner's group write without opening the file or folder
// to anybody else.
std::string group_remedy(const struct stat& sb) {
    return "make it writable by its owner alone (chmod g-w), or give it " + cvn::sys::user_name(sb.st_uid) +
           "'s own group, one with no other member";
}

// Why a file or folder with this status could be changed by somebody other
// than its owner (who is the user or root), or "" when it cannot. what is
// "folder [...]" or "file [...]"; a folder others may write is let through
// only as a root-owned sticky folder on the way (shared_on_way), where
// nobody can rename or remove an entry of another.
std::string writers_refusal(const std::string& what, const struct stat& sb, bool shared_on_way) {
    const std::string who = what + " (" + cvn::sys::owner_and_mode(sb) + ")";
    if (!own_or_root(sb.st_uid))
        return who +
               " belongs to another user; libraries load only from files and folders of your own or root's";
    if ((sb.st_mode & S_IWOTH) != 0) {
        if (shared_on_way && sb.st_uid == 0 && (sb.st_mode & S_ISVTX) != 0) return {};
        const bool sticky = (sb.st_mode & S_ISVTX) != 0;
        return who + " can be written by other users" +
               (sticky ? " (sticky or not, they can put files in it)" : "") +
               "; make it writable by its owner alone (chmod o-w), or move the library to a folder of your "
               "own";
    }
    if ((sb.st_mode & S_IWGRP) != 0 && !cvn::sys::private_group_of(sb.st_gid, sb.st_uid))
        return who + " can be written by group " + cvn::sys::group_name(sb.st_gid) + ", which is not " +
               cvn::sys::user_name(sb.st_uid) + "'s own; " + group_remedy(sb);
    return {};
}

// Why folder may not be on the way to a library (own: the library's own
// folder, where the loader also finds what the library needs beside it),
// or "" when it may.
std::string folder_refusal(const std::string& folder, bool own) {
    struct stat sb {};
    if (::stat(folder.c_str(), &sb) != 0) {
        const int why = errno;
        return "folder [" + folder + "] cannot be checked: " + system_words(why);
    }
    if (!S_ISDIR(sb.st_mode)) return "[" + folder + "] is not a folder";
    return writers_refusal("folder [" + folder + "]", sb, !own);
}

// Why some folder from the root down to the file's own, of an absolute
// path, may not hold the library, or "" when none.
std::string folders_refusal(const std::string& path) {
    const std::size_t last = path.rfind('/');
    for (std::size_t at = path.find('/'); at != std::string::npos && at <= last;
         at = path.find('/', at + 1)) {
        std::string why = folder_refusal(at == 0 ? std::string("/") : path.substr(0, at), at == last);
        if (!why.empty()) return why;
    }
    return {};
}

std::string file_refusal(const std::string& file, const struct stat& sb) {
    if (!S_ISREG(sb.st_mode)) return "[" + file + "] is not a regular file";
    return writers_refusal("file [" + file + "]", sb, false);
}

// The file path names, opened once its folders pass the rule and checked
// as opened: its descriptor and its resolved path (no link in it). Without
// a descriptor, refusal says why: the path names nothing, or what the rule
// found in the way and what would make it acceptable.
struct CheckedFile {
    int fd = -1;
    std::string real;
    std::string refusal;
};

CheckedFile refused(std::string_view path, const std::string& why) {
    return {
        -1, {}, std::string(path.substr(0, path.find('\0'))) + ": refused by the library trust rule: " + why};
}

CheckedFile open_checked(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos)
        return refused(path, "not an absolute path; name the library by its full path");
    const std::string named(path);
    char* resolved = ::realpath(named.c_str(), nullptr);
    if (resolved == nullptr) {
        const int why = errno;
        return {-1, {}, named + ": " + system_words(why)};
    }
    std::string real(resolved);
    std::free(resolved);
    if (std::string why = folders_refusal(named); !why.empty()) return refused(path, why);
    if (std::string why = folders_refusal(real); !why.empty()) return refused(path, why);
    // The resolved path holds no link; one put in its place since is not
    // followed.
    const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        const int why = errno;
        return refused(path, "file [" + real + "] cannot be opened: " + system_words(why));
    }
    struct stat sb {};
    std::string why = ::fstat(fd, &sb) != 0 ? "file [" + real + "] cannot be checked: " + system_words(errno)
                                            : file_refusal(real, sb);
    if (!why.empty()) {
        (void)::close(fd);
        return refused(path, why);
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
            set_error(error, file.refusal);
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
