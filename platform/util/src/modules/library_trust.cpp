// The trust rule for libraries named by settings, and the load of the file
// that was checked.
#include "cvn/util/library_trust.hpp"

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cvn/file_owner.hpp"
#include "cvn/held_path.hpp"
#include "library_search.hpp"

namespace cvn::util {

namespace {

bool own_or_root(uid_t owner) {
    return owner == ::getuid() || owner == 0;
}

std::string system_words(int error) {
    return std::generic_category().message(error);
}

// Closes the descriptor it holds (-1: none) when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) (void)::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) (void)::close(fd_);
    }
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

// True when sb is the status of one of the system's shared temporary
// folders (everybody's by design: nobody may take away its write bits).
bool system_shared_folder(const struct stat& sb) {
    for (const char* shared : {"/tmp", "/var/tmp", "/dev/shm"}) {
        struct stat that {};
        if (::stat(shared, &that) == 0 && that.st_dev == sb.st_dev && that.st_ino == sb.st_ino) return true;
    }
    return false;
}

// What would let the owner's group write without opening the file or folder
// to anybody else.
std::string group_remedy(const struct stat& sb) {
    return "make it writable by its owner alone (chmod g-w), or give it " + cvn::sys::user_name(sb.st_uid) +
           "'s own group, one with no other member";
}

// Why a file or folder with this status could be changed by somebody other
// than its owner (who is the user or root), or "" when it cannot. what is
// "folder [...]", "file [...]" or "link [...]"; a folder others may write
// is let through only on the way (shared_on_way) and only as the settings
// walk lets it through (cvn::sys::passes_on_the_way: root's sticky folder,
// where nobody can rename or remove an entry of another). remedy is what
// to do instead of taking write away from others, where they are meant to
// write: a sticky folder, a group's folder on the way, one of root's. The
// access ACL counts too: it is read from fd when the file is open (-1:
// from path).
std::string writers_refusal(const std::string& what, const std::string& path, int fd, const struct stat& sb,
                            bool shared_on_way,
                            const std::string& remedy = "move the library to a folder of your own") {
    if (shared_on_way && cvn::sys::passes_on_the_way(sb)) return {};
    const bool others = fd >= 0 ? cvn::sys::others_can_write(fd, sb, ::getuid())
                                : cvn::sys::others_can_write(path, sb, ::getuid());
    if (!others) return {};
    const std::string who = what + " (" + cvn::sys::owner_and_mode(sb) + ")";
    if (!own_or_root(sb.st_uid))
        return who +
               " belongs to another user; libraries load only from files and folders of your own or root's";
    const bool sticky = (sb.st_mode & S_ISVTX) != 0;
    if ((sb.st_mode & S_IWOTH) != 0) {
        const std::string written = who + " can be written by other users" +
                                    (sticky ? " (sticky or not, they can put files in it)" : "");
        if (S_ISDIR(sb.st_mode) && system_shared_folder(sb))
            return written + "; it is the system's shared temporary folder: " + remedy;
        // A sticky folder open to all is shared by design: it stays open to
        // them, the library moves.
        if (S_ISDIR(sb.st_mode) && sticky)
            return written +
                   "; it is a folder every user may put files in, as the system's temporary folder is: " +
                   remedy;
        return written + "; make it writable by its owner alone (chmod o-w), or " + remedy;
    }
    // A folder others are meant to write stays open to them: a sticky one,
    // a group's folder the way passes through, one of root's that the user
    // cannot change. Root can make one on the way sticky, which the rule
    // passes.
    const bool shared = S_ISDIR(sb.st_mode) && (sticky || shared_on_way || sb.st_uid != ::getuid());
    const std::string sticky_hint =
        shared_on_way && !sticky && sb.st_uid == 0
            ? ", or ask root to set its sticky bit, so that nobody but root and an entry's owner can rename "
              "what lies in it"
            : "";
    // The mode bits alone let a group write; else an ACL entry does.
    if (cvn::sys::others_can_write(sb, ::getuid())) {
        const std::string written = who + " can be written by group " + cvn::sys::group_name(sb.st_gid) +
                                    ", which is not " + cvn::sys::user_name(sb.st_uid) + "'s own";
        if (shared) return written + "; it is a folder the group shares: " + remedy + sticky_hint;
        return written + "; " + group_remedy(sb);
    }
    if (shared)
        return who +
               " can be written by other users through its access ACL; it is a folder they share: " + remedy +
               sticky_hint;
    return who +
           " can be written by other users through its access ACL; remove the entries that let them "
           "(setfacl -x), or move the library to a folder of your own";
}

// ---- Walks on held folders ----

// A path walked and judged: the last folder (held), and the file the path
// names in it, opened without following a link, when it is there.
struct Walked {
    std::string refusal;   // why the rule refuses the way (empty: it passes)
    bool missing = false;  // some name of the path is not there (nobody else can make it)
    int error = 0;         // errno of a look that failed otherwise
    Descriptor folder;
    std::string name;
    struct stat status {};
    std::string real;  // the path with its links resolved
};

// Walks path (absolute) on held folders and holds every step to the rule:
// a folder passed through, or holding a link, may be a root-owned sticky
// one (nobody else can remove or rename an entry there); the folder a name
// is looked up in that turns out to be missing or is the file itself must
// be one nobody else can change, and a link is followed only when it is
// the user's or root's. advice_missing is what a refusal of a missing name
// says to do; advice_way, when given, what any other refusal says (else:
// move the library, or keep the link, in a folder of your own), and what a
// refusal of a missing name says where a folder made there would not pass
// (its folder is not root's sticky one).
Walked walk(const std::string& path, const std::string& advice_missing, const std::string& advice_way = {}) {
    Walked out;
    cvn::sys::HeldPath held = cvn::sys::hold_path(path, ::getuid());
    out.folder = Descriptor(held.folder);
    out.name = held.name;
    out.status = held.status;
    for (const cvn::sys::PathStep& step : held.steps) {
        using Found = cvn::sys::PathStep::Found;
        const bool strict = step.found != Found::Folder && step.found != Found::Link;
        const bool missing = step.found == Found::Missing;
        // A folder made in one others can write stays theirs to rename
        // unless that one is passed on the way (root's sticky folder).
        const bool made_passes = cvn::sys::passes_on_the_way(step.folder_status) || advice_way.empty();
        const std::string advice = missing && made_passes      ? advice_missing
                                   : !advice_way.empty()       ? advice_way
                                   : step.found == Found::Link ? "keep the link in a folder of your own"
                                                               : "move the library to a folder of your own";
        std::string why = writers_refusal("folder [" + step.folder + "]", step.folder, -1, step.folder_status,
                                          !strict, advice);
        if (!why.empty()) {
            out.refusal = missing ? "[" + (step.folder == "/" ? "" : step.folder) + "/" + held.name +
                                        "] does not exist, and " + why
                                  : why;
            return out;
        }
        if (step.found == Found::Link &&
            !cvn::sys::link_owned_by_user_or_root(step.link_status, step.folder_status, ::getuid())) {
            out.refusal =
                "link [" + step.link + "] (" + cvn::sys::owner_and_mode(step.link_status) +
                ") belongs to another user; libraries are reached only through links of your own or "
                "root's";
            return out;
        }
    }
    if (held.error == ENOENT) {
        out.missing = true;
        return out;
    }
    if (held.error != 0) {
        out.error = held.error;
        return out;
    }
    out.real = (held.folder_path == "/" ? "" : held.folder_path) + "/" + held.name;
    return out;
}

// The folder above path, by its text ("/" above a top-level name).
std::string parent_of(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// path made absolute from the working folder, as the kernel takes a
// relative one; false when the working folder cannot be named.
bool absolute(std::string& path, std::string& why) {
    if (!path.empty() && path.front() == '/') return true;
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) {
        why = "it is relative, and the working folder cannot be named: " + system_words(errno);
        return false;
    }
    path = std::string(cwd) + (path.empty() ? "" : "/" + path);
    std::free(cwd);
    return true;
}

// The text of entry with $ORIGIN (or ${ORIGIN}) replaced by origin, as the
// loader expands it; false, with why, for a token the loader expands by
// machine ($LIB, $PLATFORM and the like), which this rule does not follow.
bool expand(const std::string& entry, const std::string& origin, std::string& out, std::string& why) {
    out.clear();
    for (std::size_t i = 0; i < entry.size();) {
        if (entry[i] != '$') {
            out += entry[i++];
            continue;
        }
        if (entry.compare(i, 9, "${ORIGIN}") == 0) {
            out += origin;
            i += 9;
            continue;
        }
        if (entry.compare(i, 7, "$ORIGIN") == 0) {
            const char next = i + 7 < entry.size() ? entry[i + 7] : '/';
            if (!std::isalnum(static_cast<unsigned char>(next)) && next != '_') {
                out += origin;
                i += 7;
                continue;
            }
        }
        why = "it names a token other than $ORIGIN, which this rule does not follow; name the folder itself";
        return false;
    }
    return true;
}

// ---- What the process has loaded, as the loader matches a needed name ----

// An object of the process: the name the loader gave it (the path it was
// opened by), its own name (SONAME, "" when none or not known) and its
// RPATH entries with the folder $ORIGIN stands for.
struct LoadedObject {
    std::string name;
    std::string soname;
    std::vector<std::string> rpath;
    std::string origin;
    bool unsure = false;  // its dynamic section could not be read with certainty
};

// The text at addr inside [lo, hi) of the process, at most PATH_MAX long
// when it ends there; false otherwise.
bool memory_text(std::uintptr_t addr, std::uintptr_t lo, std::uintptr_t hi, std::size_t cap,
                 std::string& out) {
    if (addr < lo || addr >= hi) return false;
    const std::size_t room = std::min<std::size_t>(hi - addr, cap);
    const void* nul = std::memchr(reinterpret_cast<const void*>(addr), '\0', room);
    if (nul == nullptr) return false;
    out.assign(reinterpret_cast<const char*>(addr), static_cast<const char*>(nul));
    return true;
}

std::string own_program_folder() {
    char* exe = ::realpath("/proc/self/exe", nullptr);
    if (exe == nullptr) return {};
    std::string folder = parent_of(exe);
    std::free(exe);
    return folder;
}

// Every object of the process, read from the loader's own records: its
// name and, from its dynamic section in memory, SONAME and RPATH.
std::vector<LoadedObject> loaded_objects() {
    std::vector<LoadedObject> out;
    (void)::dl_iterate_phdr(
        [](struct dl_phdr_info* info, std::size_t, void* data) {
            auto* list = static_cast<std::vector<LoadedObject>*>(data);
            LoadedObject object;
            object.name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            const ElfW(Dyn)* dyn = nullptr;
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
                    dyn = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            // The ranges the object's segments take in memory: the string
            // table lies in one of them, at its address as the loader left
            // it (moved by the load address, or not where the section is
            // read-only).
            auto inside = [&](std::uintptr_t addr, std::uintptr_t& lo, std::uintptr_t& hi) {
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                    if (ph.p_type != PT_LOAD) continue;
                    lo = info->dlpi_addr + ph.p_vaddr;
                    hi = lo + ph.p_memsz;
                    if (addr >= lo && addr < hi) return true;
                }
                return false;
            };
            std::uintptr_t strtab = 0;
            bool has_strtab = false;
            std::vector<std::uintptr_t> sonames, rpaths;
            for (const ElfW(Dyn)* d = dyn; d != nullptr && d->d_tag != DT_NULL; ++d) {
                if (d->d_tag == DT_STRTAB) {
                    strtab = d->d_un.d_ptr;
                    has_strtab = true;
                } else if (d->d_tag == DT_SONAME) {
                    sonames.push_back(d->d_un.d_val);
                } else if (d->d_tag == DT_RPATH) {
                    rpaths.assign(1, d->d_un.d_val);  // the loader takes the last
                }
            }
            std::uintptr_t lo = 0, hi = 0, lo2 = 0, hi2 = 0;
            const bool as_is = has_strtab && inside(strtab, lo, hi);
            const bool moved = has_strtab && inside(strtab + info->dlpi_addr, lo2, hi2);
            if (as_is && moved && info->dlpi_addr != 0) {
                object.unsure = !sonames.empty() || !rpaths.empty();
            } else if (as_is || moved) {
                const std::uintptr_t base = as_is ? strtab : strtab + info->dlpi_addr;
                if (!as_is) lo = lo2, hi = hi2;
                for (std::uintptr_t off : sonames)
                    if (!memory_text(base + off, lo, hi, PATH_MAX, object.soname)) object.unsure = true;
                for (std::uintptr_t off : rpaths) {
                    std::string list;
                    if (!memory_text(base + off, lo, hi, 64u << 10, list)) {
                        object.unsure = true;
                        continue;
                    }
                    for (std::size_t from = 0;;) {
                        const std::size_t colon = list.find(':', from);
                        object.rpath.push_back(
                            list.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
                        if (colon == std::string::npos) break;
                        from = colon + 1;
                    }
                }
            } else {
                object.unsure = !sonames.empty() || !rpaths.empty();
            }
            list->push_back(std::move(object));
            return 0;
        },
        &out);
    const std::string program = own_program_folder();
    for (LoadedObject& object : out) object.origin = object.name.empty() ? program : parent_of(object.name);
    return out;
}

// The value of LD_LIBRARY_PATH in the environment the process started
// with, which is the one the loader took its folders from (a change the
// program made since is not searched); "" when it has none, or when the
// loader ignores it (a program started with raised rights).
std::string start_library_path() {
    constexpr std::string_view kName = "LD_LIBRARY_PATH=";
    if (::getauxval(AT_SECURE) != 0) return {};
    const int fd = ::open("/proc/self/environ", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const char* now = std::getenv("LD_LIBRARY_PATH");
        return now != nullptr ? now : "";
    }
    std::string all;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) all.append(chunk, static_cast<std::size_t>(n));
    (void)::close(fd);
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find('\0', at);
        if (end == std::string::npos) end = all.size();
        const std::string_view entry(all.data() + at, end - at);
        if (entry.substr(0, kName.size()) == kName) return std::string(entry.substr(kName.size()));
        at = end + 1;
    }
    return {};
}

// The entries of LD_LIBRARY_PATH as the loader splits them (at ":" and
// ";"), before $ORIGIN is expanded; an empty one stands for the working
// folder, as it does to the loader. None when it is unset or empty.
std::vector<std::string> library_path_entries() {
    std::vector<std::string> out;
    const std::string value = start_library_path();
    if (value.empty()) return out;
    std::size_t at = 0;
    while (true) {
        const std::size_t end = value.find_first_of(":;", at);
        out.push_back(value.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

// The system's own folders, searched after the RUNPATH, where the loader's
// report marks them as such (one that marks none leaves them to the
// loader's cache, as the search below does).
void loader_folders(std::vector<std::string>& defaults) {
    void* self = ::dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
    if (self == nullptr) return;
    Dl_serinfo size{};
    if (::dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        std::vector<std::max_align_t> room(size.dls_size / sizeof(std::max_align_t) + 1);
        auto* info = reinterpret_cast<Dl_serinfo*>(room.data());
        info->dls_size = size.dls_size;
        info->dls_cnt = size.dls_cnt;
        if (::dlinfo(self, RTLD_DI_SERINFO, info) == 0) {
            for (unsigned i = 0; i < info->dls_cnt; ++i) {
                std::string name =
                    info->dls_serpath[i].dls_name != nullptr ? info->dls_serpath[i].dls_name : "";
                while (name.size() > 1 && name.back() == '/') name.pop_back();
                if (info->dls_serpath[i].dls_flags == LA_SER_DEFAULT) defaults.push_back(name);
            }
        }
    }
    (void)::dlclose(self);
}

// ---- The libraries the loader will load with the one named ----

// A library the loader will load: its file (held open), the name the
// loader gives it and the one it was asked for, what it says of its needs,
// and the object whose need brought it (none for the one named).
struct Planned {
    Descriptor fd;
    std::string realname;
    std::string origin;
    std::vector<std::string> asked_as;
    SearchFacts facts;
    dev_t dev = 0;
    ino_t ino = 0;
    std::size_t brought_by = static_cast<std::size_t>(-1);
};

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

constexpr const char* kLibraryPath = "LD_LIBRARY_PATH";

// What a refusal of the working folder that an empty entry of
// LD_LIBRARY_PATH makes the loader search says to do.
constexpr const char* kWorkingFolderAdvice =
    "remove the empty entry from LD_LIBRARY_PATH (it stands for the working folder), or run the program from "
    "a folder of your own";

// What a refusal of a folder that an entry of LD_LIBRARY_PATH names says to
// do. The loader searches those folders before a RUNPATH (only an RPATH of
// a library without RUNPATH comes first, and only for what its folders
// hold), so linking the library anew does not take the entry away: the
// entry goes, or the folder becomes one that only its owner (the user or
// root) can write, which the refusal says where the user can do that.
constexpr const char* kLibraryPathAdvice = "remove this entry from LD_LIBRARY_PATH";
constexpr const char* kLibraryPathMissingAdvice =
    "make the folder yourself, or remove this entry from LD_LIBRARY_PATH";

// A folder the loader will search, and the entry of whose list it comes
// from, for the words of a refusal.
struct SearchFolder {
    std::string folder;
    std::string from;
    bool working = false;       // an empty entry of LD_LIBRARY_PATH: the working folder
    bool library_path = false;  // an entry of LD_LIBRARY_PATH
};

// The places inside a search folder where the loader looks for a name, in
// its order, ending with the folder itself (""): each subfolder of its
// glibc-hwcaps folder, and the legacy ones of the machine's platform name
// and tls.
std::vector<std::string> subfolders_tried(const std::string& folder) {
    std::vector<std::string> out;
    Walked hwcaps = walk(folder + "/glibc-hwcaps", "");
    if (hwcaps.refusal.empty() && !hwcaps.missing && hwcaps.error == 0 && S_ISDIR(hwcaps.status.st_mode)) {
        const int listed = ::openat(hwcaps.folder.get(), hwcaps.name.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr; entries != nullptr) {
            while (const struct dirent* e = ::readdir(entries)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..") out.push_back("glibc-hwcaps/" + n + "/");
            }
            (void)::closedir(entries);
        } else if (listed >= 0) {
            (void)::close(listed);
        }
    } else if (!hwcaps.refusal.empty() || (!hwcaps.missing && hwcaps.error != 0)) {
        // A way the rule refuses, or cannot look at: the walk of a name
        // under it says why.
        out.push_back("glibc-hwcaps/");
    }
    const char* platform = reinterpret_cast<const char*>(::getauxval(AT_PLATFORM));
    const std::string p = platform != nullptr && std::strchr(platform, '/') == nullptr ? platform : "";
    if (!p.empty()) {
        out.push_back("tls/" + p + "/" + p + "/");
        out.push_back("tls/" + p + "/");
    }
    out.push_back("tls/");
    if (!p.empty()) {
        out.push_back(p + "/" + p + "/");
        out.push_back(p + "/");
    }
    out.push_back("");
    return out;
}

class Plan {
public:
    explicit Plan(std::vector<LoadedObject> loaded) : loaded_(std::move(loaded)) {
        loader_folders(defaults_);
    }

    std::vector<Planned> libraries;

    // Holds the file of each library the loader will load with the first
    // (needed ones and filtees, each distinct name of a library once), in
    // the loader's order, and the folders it searches on the way, to the
    // rule; "" when all pass, else why not.
    std::string judge_needs() {
        for (std::size_t i = 0; i < libraries.size(); ++i) {
            if (!libraries[i].facts.readable)
                return "file [" + libraries[i].realname + "] cannot be read as a library of this machine";
            // Each load is taken out by its own copy: a library found on
            // the way joins the list, which may move.
            for (std::size_t n = 0; n < libraries[i].facts.loads.size(); ++n) {
                const LibraryLoad load = libraries[i].facts.loads[n];
                if (taken(load.name)) continue;
                std::string why = find(i, load);
                if (!why.empty()) return why;
            }
        }
        return {};
    }

    // Adds the library open as fd (checked) under the names the loader
    // gives it; why when it cannot be read.
    void add(Descriptor fd, const struct stat& sb, std::string realname, std::string asked, std::size_t by) {
        Planned p;
        p.facts = library_search_facts(fd.get());
        p.fd = std::move(fd);
        p.origin = parent_of(realname);
        p.realname = std::move(realname);
        p.asked_as.push_back(std::move(asked));
        p.dev = sb.st_dev;
        p.ino = sb.st_ino;
        p.brought_by = by;
        libraries.push_back(std::move(p));
    }

private:
    std::vector<LoadedObject> loaded_;
    // LD_LIBRARY_PATH's entries: the loader's report of its folders does
    // not tell them from the program's RPATH and RUNPATH, so they are read
    // from the environment the loader read them from.
    std::vector<std::string> env_ = library_path_entries();
    std::string program_ = own_program_folder();
    std::vector<std::string> defaults_;

    // True when the loader takes an object it has, or will have by then,
    // for name: one loaded under that name, or whose own name it is.
    bool taken(const std::string& name) const {
        for (const LoadedObject& o : loaded_)
            if (name == o.name || (!o.soname.empty() && name == o.soname)) return true;
        for (const Planned& p : libraries) {
            if (name == p.realname || (!p.facts.soname.empty() && name == p.facts.soname)) return true;
            for (const std::string& a : p.asked_as)
                if (name == a) return true;
        }
        return false;
    }

    // The folders the loader searches for a name library i needs, in its
    // order: RPATH of the library and those that brought it when it has no
    // RUNPATH (and of every object of the process, the loader's chain
    // above the program's call being among them), LD_LIBRARY_PATH, its
    // RUNPATH, the system's folders.
    bool search_folders(std::size_t i, std::vector<SearchFolder>& out, std::string& why) const {
        // A folder named again in the same list is searched once, as the
        // loader drops it from the list.
        auto add_list = [&](const std::vector<std::string>& entries, const std::string& origin,
                            const std::string& list) {
            std::unordered_set<std::string> listed;
            for (const std::string& entry : entries) {
                std::string folder;
                if (!expand(entry, origin, folder, why) || !absolute(folder, why)) {
                    why = "library search entry [" + entry + "] of " + list + ": " + why;
                    return false;
                }
                while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
                if (!listed.insert(folder).second) continue;
                out.push_back({folder, "entry [" + entry + "] of " + list,
                               entry.empty() && list == kLibraryPath, list == kLibraryPath});
            }
            return true;
        };
        const Planned& lib = libraries[i];
        if (!lib.facts.has_runpath) {
            for (std::size_t l = i; l != kNone; l = libraries[l].brought_by)
                if (!add_list(libraries[l].facts.rpath, libraries[l].origin,
                              (l == 0 ? std::string("its") : "[" + libraries[l].realname + "]'s") + " RPATH"))
                    return false;
            for (const LoadedObject& o : loaded_) {
                if (o.unsure) {
                    why = "the search folders of [" + o.name + "], loaded already, cannot be read";
                    return false;
                }
                if (!add_list(o.rpath, o.origin, "the RPATH of [" + o.name + "], loaded already"))
                    return false;
            }
        }
        if (!add_list(env_, program_, kLibraryPath)) return false;
        if (lib.facts.has_runpath &&
            !add_list(lib.facts.runpath, lib.origin,
                      (i == 0 ? std::string("its") : "[" + lib.realname + "]'s") + " RUNPATH"))
            return false;
        for (const std::string& d : defaults_) out.push_back({d, "the system's library folders"});
        return true;
    }

    // Takes the file a walk found as the library the loader loads for
    // name (asked by library i) under realname: the same file as one
    // planned already adds a name to it.
    std::string take(Walked& found, const std::string& realname, const std::string& name, std::size_t i) {
        if (!S_ISREG(found.status.st_mode)) return "[" + found.real + "] is not a regular file";
        Descriptor fd(
            ::openat(found.folder.get(), found.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat sb {};
        if (fd.get() < 0 || ::fstat(fd.get(), &sb) != 0)
            return "file [" + found.real + "] cannot be checked: " + system_words(errno);
        if (std::string why = writers_refusal("file [" + found.real + "]", found.real, fd.get(), sb, false);
            !why.empty())
            return why;
        for (Planned& p : libraries)
            if (p.dev == sb.st_dev && p.ino == sb.st_ino) {
                p.asked_as.push_back(name);
                return {};
            }
        add(std::move(fd), sb, realname, name, i);
        return {};
    }

    // Judges where the loader finds the library that library i loads with
    // it by load's name: a filtee is searched for as a needed library is.
    std::string find(std::size_t i, const LibraryLoad& load) {
        const std::string& name = load.name;
        const std::string needer = i == 0 ? std::string("the library") : "[" + libraries[i].realname + "]";
        const std::string what = std::string(load.kind == LibraryLoad::Kind::Filter      ? "filtee"
                                             : load.kind == LibraryLoad::Kind::Auxiliary ? "auxiliary filtee"
                                                                                         : "needed library") +
                                 " [" + name + "] of " + needer + ": ";
        if (name.find('/') != std::string::npos) {
            std::string path;
            std::string why;
            if (!expand(name, libraries[i].origin, path, why) || !absolute(path, why)) return what + why;
            Walked found = walk(path, "make the folder yourself, or link the library by its name alone");
            if (!found.refusal.empty()) return what + found.refusal;
            // Missing where nobody else can make it: the loader fails in
            // its own words.
            if (found.missing || found.error != 0) return {};
            std::string realname;
            (void)expand(name, libraries[i].origin, realname, why);
            why = take(found, realname, name, i);
            return why.empty() ? why : what + why;
        }
        std::vector<SearchFolder> folders;
        std::string why;
        if (!search_folders(i, folders, why)) return why;
        for (const SearchFolder& f : folders) {
            // The folders the loader tries inside each one before it (by the
            // machine's capabilities, which this rule does not weigh): a
            // file in any of them is judged as one it may take.
            bool any = false;
            for (const std::string& sub : subfolders_tried(f.folder)) {
                const std::string realname = (f.folder == "/" ? "" : f.folder) + "/" + sub + name;
                // An empty entry of LD_LIBRARY_PATH names no folder of its
                // own: neither making one nor linking anew takes it away.
                // No entry of LD_LIBRARY_PATH is the library's to drop.
                Walked found =
                    f.working ? walk(realname, kWorkingFolderAdvice, kWorkingFolderAdvice)
                    : f.library_path
                        ? walk(realname, kLibraryPathMissingAdvice, kLibraryPathAdvice)
                        : walk(realname, "make the folder yourself, or link the library without this entry");
                if (!found.refusal.empty())
                    return what + "library search folder [" + f.folder + "] (" + f.from +
                           "): " + found.refusal;
                if (found.missing || found.error != 0) continue;
                if (S_ISREG(found.status.st_mode)) {
                    Descriptor peek(::openat(found.folder.get(), found.name.c_str(),
                                             O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
                    if (peek.get() < 0) continue;  // the loader passes over what it cannot open
                    if (library_search_facts(peek.get()).other_kind) continue;
                }
                why = take(found, realname, name, i);
                if (!why.empty()) return what + why;
                any = true;
            }
            if (any) return {};
        }
        // Not in any folder judged: the loader's cache of the system's
        // libraries, or nowhere (the load fails in the loader's words).
        return {};
    }
};

// The file path names, opened once its folders pass the rule and checked
// as opened, with every library the loader will load with it: their
// descriptors and the first one's resolved path (no link in it). Without
// a descriptor, refusal says why: the path names nothing, or what the rule
// found in the way and what would make it acceptable.
struct CheckedFile {
    Descriptor fd;
    std::string real;
    std::string refusal;
    std::vector<Planned> all;
};

CheckedFile refused(std::string_view path, const std::string& why) {
    CheckedFile out;
    out.refusal =
        std::string(path.substr(0, path.find('\0'))) + ": refused by the library trust rule: " + why;
    return out;
}

CheckedFile open_checked(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos)
        return refused(path, "not an absolute path; name the library by its full path");
    const std::string named(path);
    Walked found = walk(named, "move the library to a folder of your own");
    if (!found.refusal.empty()) return refused(path, found.refusal);
    if (found.missing || found.error != 0) {
        CheckedFile out;
        out.refusal = named + ": " + system_words(found.missing ? ENOENT : found.error);
        return out;
    }
    if (!S_ISREG(found.status.st_mode)) return refused(path, "[" + found.real + "] is not a regular file");
    // Opened in the folder that was checked, following no link: one put in
    // its place since is not followed.
    Descriptor fd(
        ::openat(found.folder.get(), found.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
        const int why = errno;
        return refused(path, "file [" + found.real + "] cannot be opened: " + system_words(why));
    }
    struct stat sb {};
    if (::fstat(fd.get(), &sb) != 0)
        return refused(path, "file [" + found.real + "] cannot be checked: " + system_words(errno));
    if (std::string why = writers_refusal("file [" + found.real + "]", found.real, fd.get(), sb, false);
        !why.empty())
        return refused(path, why);
    // Every library the loader will load with it is held to the same rule,
    // with every folder the loader searches for them on the way: any of
    // them would run its constructor before anything could be compared.
    Plan plan(loaded_objects());
    Descriptor first(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (first.get() < 0)
        return refused(path, "file [" + found.real + "] cannot be checked: " + system_words(errno));
    plan.add(std::move(first), sb, found.real, found.real, kNone);
    if (std::string why = plan.judge_needs(); !why.empty()) return refused(path, why);
    CheckedFile out;
    out.fd = std::move(fd);
    out.real = found.real;
    out.all = std::move(plan.libraries);
    return out;
}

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
        return open_checked(path).fd.get() >= 0;
    } catch (...) {
        return false;
    }
}

void* load_trusted_library(std::string_view path, int mode, std::string* error) {
    try {
        const CheckedFile file = open_checked(path);
        if (file.fd.get() < 0) {
            set_error(error, file.refusal);
            return nullptr;
        }
        // The checked, resolved path itself is loaded, so that the library
        // finds what lies beside it ($ORIGIN) and knows its own name; the
        // object loaded must then be the very file that was checked.
        void* handle = ::dlopen(file.real.c_str(), mode);
        if (handle == nullptr) {
            const char* why = ::dlerror();
            set_error(error, why != nullptr ? std::string(why) : file.real + ": cannot be loaded");
        } else if (!loaded_from(handle, file.fd.get())) {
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
