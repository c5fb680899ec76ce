// Path mapping, the Windows directory and the user's own folder for named
// objects.
#include "cvn/sys_paths.hpp"

#include "cvn/file_owner.hpp"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace cvn::sys {
namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool exists(const std::string& p) {
    struct stat sb;
    return ::lstat(p.c_str(), &sb) == 0;
}

// The entry of `dir` whose name equals `name` ignoring ASCII case; the
// smallest in byte order when several do, empty when none does.
std::string find_folded(const std::string& dir, std::string_view name) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return {};
    std::string best;
    while (const dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (ascii_iequal(n, name) && (best.empty() || n < best)) best = n;
    }
    ::closedir(d);
    return best;
}

}  // namespace

std::string map_path(std::string_view path) {
    std::string p(path);
    for (char& c : p) {
        if (c == '\\') c = '/';
    }
    // A drive prefix "X:" names no folder here.
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        p.erase(0, 2);
    }
    if (p.empty() || exists(p)) return p;

    // Walk the components; fix the case of each one that is missing.
    std::string out;
    std::size_t i = 0;
    if (p[0] == '/') {
        out = "/";
        i = 1;
    }
    bool lost = false;  // once a component is missing, keep the rest as written
    while (i <= p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string comp = p.substr(i, j - i);
        if (!comp.empty()) {
            std::string candidate = out + comp;
            if (!lost && !exists(candidate) && comp != "." && comp != "..") {
                std::string match = find_folded(out.empty() ? "." : out, comp);
                if (!match.empty()) {
                    candidate = out + match;
                } else {
                    lost = true;
                }
            }
            out = candidate;
        }
        if (j < p.size()) out += '/';
        i = j + 1;
    }
    return out;
}

namespace {

const char* env_value(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : nullptr;
}

UserFolder failed(UserFolder f, int error, std::string in_the_way, std::string reason) {
    f.error = error;
    f.in_the_way = std::move(in_the_way);
    f.reason = std::move(reason);
    return f;
}

// The home the password database gives the effective user; empty when it
// gives none.
std::string database_home() {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || *found->pw_dir == '\0')
        return {};
    return found->pw_dir;
}

// The user's home: $HOME when set, else the password database's entry for
// the effective user. Empty when neither gives one.
std::string home_folder(std::string& named_by) {
    if (const char* home = env_value("HOME")) {
        named_by = "HOME";
        return home;
    }
    named_by = "the password database";
    return database_home();
}

// True when dir lies directly in a folder that owner owns and nobody else
// may write: owner's own home, reached with another user's HOME (as sudo -E
// keeps it), not a folder another user took first in a shared one.
bool home_of_its_owner(const std::string& dir, uid_t owner) {
    const std::size_t slash = dir.find_last_not_of('/') == std::string::npos
                                  ? std::string::npos
                                  : dir.rfind('/', dir.find_last_not_of('/'));
    if (slash == std::string::npos) return false;
    const std::string parent = slash == 0 ? "/" : dir.substr(0, slash);
    struct stat sb;
    return ::stat(parent.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode) && sb.st_uid == owner && owner != 0 &&
           !others_can_write(sb, owner);
}

// Checks that dir is a folder of this user's own that nobody else may
// change: with owner_only also that nobody else may enter it; else only
// that nobody else may write it (the owner's private group aside). Gives 0
// or an errno with the reason, which names the owner and mode of a folder
// in the way and what would make it acceptable.
int check_own_folder(const std::string& dir, bool owner_only, std::string& reason, bool follow = false) {
    struct stat sb;
    if ((follow ? ::stat(dir.c_str(), &sb) : ::lstat(dir.c_str(), &sb)) != 0) {
        const int err = errno;
        reason = std::generic_category().message(err);
        return err;
    }
    if (!S_ISDIR(sb.st_mode)) {
        reason = "is not a folder";
        return ENOTDIR;
    }
    const std::string facts = " (" + owner_and_mode(sb) + ")";
    if (sb.st_uid != ::geteuid()) {
        reason =
            "belongs to " + user_name(sb.st_uid) + facts + ", not to " + user_name(::geteuid()) + ": " +
            (home_of_its_owner(dir, sb.st_uid)
                 ? "it lies in " + user_name(sb.st_uid) +
                       "'s own home, not yours; use your own HOME (with sudo, sudo -H), or set WINDIR to "
                       "a folder of your own"
                 : std::string("another user may have put files in it; remove it (its owner or root "
                               "can), or name a folder of your own"));
        return EACCES;
    }
    if (owner_only && (sb.st_mode & 077) != 0) {
        reason = "is open to other users" + facts + "; make it yours alone (chmod 700)";
        return EACCES;
    }
    // The folder is the user's own: others write it only through its mode.
    if (others_can_write(sb, ::geteuid())) {
        reason = "is writable by other users" + facts + "; make it writable by you alone (chmod go-w)";
        return EACCES;
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        const int err = errno;
        reason = std::generic_category().message(err);
        return err;
    }
    return 0;
}

// Makes dir (owner-only) when it is missing, then check_own_folder.
int own_folder(const std::string& dir, bool owner_only, std::string& reason) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        const int err = errno;
        reason = std::generic_category().message(err);
        return err;
    }
    return check_own_folder(dir, owner_only, reason);
}

// f as it is when f.path is a folder of this user's own that nobody else
// may write and this user may make files in; else f with the error, the
// folder in the way and why.
// A link to the folder is followed only when it is this user's or root's:
// one another user put there could lead anywhere.
UserFolder settings_folder(UserFolder f) {
    struct stat sb;
    if (::lstat(f.path.c_str(), &sb) != 0) {
        const int err = errno;
        return failed(f, err, f.path, std::generic_category().message(err));
    }
    if (S_ISLNK(sb.st_mode) && sb.st_uid != ::geteuid() && sb.st_uid != 0)
        return failed(
            f, EACCES, f.path,
            "is a link of " + user_name(sb.st_uid) + ", not of " + user_name(::geteuid()) +
                ": another user may have put it there; remove it (its owner or root can), or name a "
                "folder of your own");
    std::string reason;
    if (const int err = check_own_folder(f.path, false, reason, true); err != 0)
        return failed(f, err, f.path, reason);
    return f;
}

// Makes <home>/.corvane when missing; an error names the folder in the way
// (the home itself when it is missing or cannot be written).
UserFolder corvane_in_home(const std::string& home, const std::string& named_by) {
    UserFolder f;
    f.named_by = named_by;
    f.path = home + "/.corvane";
    if (::mkdir(f.path.c_str(), 0700) != 0 && errno != EEXIST) {
        const int err = errno;
        std::string reason = std::generic_category().message(err);
        if (err == EACCES || err == EPERM || err == EROFS || err == ENOENT || err == ENOTDIR)
            reason += "; make it a folder of your own that you can write, or set HOME to one";
        return failed(f, err, home, std::move(reason));
    }
    return settings_folder(std::move(f));
}

std::string machine_name() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "localhost";
    std::string name = host;
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return name;
}

}  // namespace

std::string folder_problem(const UserFolder& folder) {
    if (folder.usable()) return {};
    std::string text;
    if (!folder.in_the_way.empty()) text = "[" + folder.in_the_way + "] ";
    text += folder.reason;
    text += " (the folder comes from " + folder.named_by + ")";
    return text;
}

UserFolder user_runtime_folder() {
    UserFolder f;
    std::string reason;
    if (const char* xdg = env_value("XDG_RUNTIME_DIR")) {
        // Used only when it is this user's alone; anything else (a shared
        // folder, another user's) may hold names that someone else made.
        struct stat sb;
        if (::stat(xdg, &sb) == 0 && S_ISDIR(sb.st_mode) && sb.st_uid == ::geteuid() &&
            (sb.st_mode & 077) == 0) {
            f.named_by = "XDG_RUNTIME_DIR";
            f.path = std::string(xdg) + "/corvane";
            if (const int err = own_folder(f.path, true, reason); err != 0)
                return failed(f, err, f.path, reason);
            return f;
        }
    }
    std::string named_by;
    const std::string home = home_folder(named_by);
    f.named_by = named_by;
    if (home.empty()) return failed(f, ENOENT, "", "no folder: HOME is not set and the user has no home");
    // Nobody else may write .corvane, or they could swap the folder below.
    const UserFolder parent = corvane_in_home(home, named_by);
    if (!parent.usable()) return parent;
    f.path = parent.path + "/run." + machine_name();
    if (const int err = own_folder(f.path, true, reason); err != 0) return failed(f, err, f.path, reason);
    return f;
}

std::vector<std::string> user_runtime_folder_places() {
    std::vector<std::string> out;
    const auto add = [&](const std::string& path) {
        if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(path);
    };
    if (const char* xdg = env_value("XDG_RUNTIME_DIR")) add(std::string(xdg) + "/corvane");
    add("/run/user/" + std::to_string(::geteuid()) + "/corvane");
    if (const char* home = env_value("HOME")) add(std::string(home) + "/.corvane/run." + machine_name());
    if (const std::string home = database_home(); !home.empty())
        add(home + "/.corvane/run." + machine_name());
    return out;
}

UserFolder windows_folder() {
    if (const char* w = env_value("WINDIR")) {
        UserFolder f;
        f.named_by = "WINDIR";
        f.path = w;
        return settings_folder(std::move(f));
    }
    std::string named_by;
    const std::string home = home_folder(named_by);
    if (home.empty()) return user_runtime_folder();
    UserFolder f = corvane_in_home(home, named_by);
    // A home the password database names but that is not there (accounts
    // without one): the user's runtime folder, when it has one of its own.
    if (!f.usable() && named_by != "HOME") {
        if (UserFolder runtime = user_runtime_folder(); runtime.usable()) return runtime;
    }
    return f;
}

std::string windows_dir() {
    UserFolder f = windows_folder();
    return f.usable() ? std::move(f.path) : std::string();
}

int named_object_path(std::string_view name, std::string& path) {
    const UserFolder folder = user_runtime_folder();
    if (!folder.usable()) return folder.error;
    const char* pre = std::getenv("CVN_KOBJ_PREFIX");
    std::string file = pre != nullptr ? pre : "cvn.";
    for (char c : name) file += (c == '/' || c == '\\') ? '_' : c;
    if (file.empty() || file == "." || file == "..") file = "_" + file;
    path = folder.path + "/" + file;
    return 0;
}

bool path_refers_to(const std::string& path, int fd) {
    struct stat a, b;
    return ::lstat(path.c_str(), &a) == 0 && ::fstat(fd, &b) == 0 && a.st_ino == b.st_ino &&
           a.st_dev == b.st_dev;
}

}  // namespace cvn::sys
