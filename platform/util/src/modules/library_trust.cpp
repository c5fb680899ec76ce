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
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cvn/file_owner.hpp"
#include "library_search.hpp"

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
std::string writers_refusal(const std::string& what, const std::string& path, const struct stat& sb,
                            bool shared_on_way) {
    if (!cvn::sys::others_can_write(path, sb, ::getuid())) return {};
    const std::string who = what + " (" + cvn::sys::owner_and_mode(sb) + ")";
    if (!own_or_root(sb.st_uid))
        return who +
               " belongs to another user; libraries load only from files and folders of your own or root's";
    if ((sb.st_mode & S_IWOTH) != 0) {
        const bool sticky = (sb.st_mode & S_ISVTX) != 0;
        if (shared_on_way && sb.st_uid == 0 && sticky) return {};
        // Root's sticky folder is one all users share (the system's
        // temporary folder): it stays open to them, the library moves.
        if (sb.st_uid == 0 && sticky)
            return who +
                   " is a folder every user may put files in, as the system's temporary folder is; move the "
                   "library, and the folders its run paths name, to a folder of your own";
        return who + " can be written by other users" +
               (sticky ? " (sticky or not, they can put files in it)" : "") +
               "; make it writable by its owner alone (chmod o-w), or move the library to a folder of your "
               "own";
    }
    // The mode bits alone let a group write; else an ACL entry does.
    if (cvn::sys::others_can_write(sb, ::getuid()))
        return who + " can be written by group " + cvn::sys::group_name(sb.st_gid) + ", which is not " +
               cvn::sys::user_name(sb.st_uid) + "'s own; " + group_remedy(sb);
    return who +
           " can be written by other users through its access ACL; remove the entries that let them "
           "(setfacl -x), or move the library to a folder of your own";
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
    return writers_refusal("folder [" + folder + "]", folder, sb, !own);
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
    return writers_refusal("file [" + file + "]", file, sb, false);
}

// ---- The folders the loader searches for the library's own needs ----

// True when some object of the process was loaded under a file name that
// ends in name: the loader takes it for a need of that name without
// searching.
bool loaded_as(const std::string& name) {
    struct Look {
        const std::string* name;
        bool found;
    } look{&name, false};
    (void)::dl_iterate_phdr(
        [](struct dl_phdr_info* info, std::size_t, void* data) {
            auto* l = static_cast<Look*>(data);
            const std::string_view path = info->dlpi_name != nullptr ? info->dlpi_name : "";
            const std::size_t slash = path.rfind('/');
            l->found = path.substr(slash == std::string_view::npos ? 0 : slash + 1) == *l->name;
            return l->found ? 1 : 0;
        },
        &look);
    return look.found;
}

// True when the loader would look for some needed name in the search
// folders: a bare name (no "/") that no object of the process carries yet.
bool searches_for_needs(const std::vector<std::string>& needed) {
    for (const std::string& name : needed) {
        if (name.find('/') == std::string::npos && !loaded_as(name)) return true;
    }
    return false;
}

// The folder a search entry names, its $ORIGIN (or ${ORIGIN}) replaced by
// origin and a relative result taken from the working folder, as the
// loader reads it; false, with why, for a token the loader expands by
// machine ($LIB, $PLATFORM and the like), which this rule does not follow.
bool expand_entry(const std::string& entry, const std::string& origin, std::string& folder,
                  std::string& why) {
    folder.clear();
    for (std::size_t i = 0; i < entry.size();) {
        if (entry[i] != '$') {
            folder += entry[i++];
            continue;
        }
        if (entry.compare(i, 7, "$ORIGIN") == 0) {
            const char next = i + 7 < entry.size() ? entry[i + 7] : '/';
            if (next == '/' || next == ':') {
                folder += origin;
                i += 7;
                continue;
            }
        }
        if (entry.compare(i, 9, "${ORIGIN}") == 0) {
            folder += origin;
            i += 9;
            continue;
        }
        why = "it names a token other than $ORIGIN, which this rule does not follow; name the folder itself";
        return false;
    }
    if (folder.empty()) folder = ".";
    if (folder.front() != '/') {
        char* cwd = ::getcwd(nullptr, 0);
        if (cwd == nullptr) {
            why = "it is relative, and the working folder cannot be named: " + system_words(errno);
            return false;
        }
        folder = std::string(cwd) + "/" + folder;
        std::free(cwd);
    }
    return true;
}

// The folder above path, by its text ("/" above a top-level name).
std::string parent_of(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// Why folder, which the loader searches for the library's needs, may not
// be searched, or "" when it may: the same rule as for the library's own
// folder. A folder that is missing (a build tree removed since) is judged
// by the nearest folder above it that exists: when others may write that
// one, they may make the missing one and put libraries in it.
std::string search_folder_refusal(const std::string& folder) {
    char* resolved = ::realpath(folder.c_str(), nullptr);
    if (resolved != nullptr) {
        const std::string real(resolved);
        std::free(resolved);
        struct stat sb {};
        if (::stat(real.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) {
            if (std::string why = folders_refusal(folder + "/"); !why.empty()) return why;
            return folders_refusal(real + "/");
        }
    }
    // Missing, or no folder: whoever may write the nearest folder above it
    // decides what the loader will find there.
    std::string above = folder;
    for (int steps = 0; steps < 4096; ++steps) {
        above = parent_of(above);
        char* up = ::realpath(above.c_str(), nullptr);
        if (up == nullptr) {
            if (above == "/") break;
            continue;
        }
        const std::string real(up);
        std::free(up);
        struct stat sb {};
        if (::stat(real.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) return "[" + real + "] is not a folder";
        const std::string why = folders_refusal(real + "/");
        if (why.empty()) return {};
        return "it does not exist, and " + why + "; or make it yourself, or link the library without it";
    }
    return "neither it nor any folder above it can be checked";
}

// Why the folders the loader will search for what the library open as fd
// needs may not be searched, or "" when they may: each RUNPATH and RPATH
// entry, $ORIGIN being the folder of real, the library's resolved path.
std::string needs_refusal(int fd, const std::string& real) {
    const SearchFacts facts = library_search_facts(fd);
    if (!facts.readable) return "file [" + real + "] cannot be read as a library of this machine";
    if (facts.search.empty() || !searches_for_needs(facts.needed)) return {};
    const std::string origin = parent_of(real);
    for (const std::string& entry : facts.search) {
        std::string folder;
        std::string why;
        if (expand_entry(entry, origin, folder, why)) {
            why = search_folder_refusal(folder);
            if (why.empty()) continue;
            return "library search folder [" + folder + "] (entry [" + entry + "] of its RUNPATH): " + why;
        }
        return "library search entry [" + entry + "] of its RUNPATH: " + why;
    }
    return {};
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
    // The folders the loader will search for what the library needs are
    // held to the same rule: a library put in one of them would run its
    // constructor before anything could be compared.
    if (why.empty()) why = needs_refusal(fd, real);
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
