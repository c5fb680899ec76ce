// Path mapping, the Windows directory and the user's own folder for named
// objects.
#include "cvn/sys_paths.hpp"

#include "cvn/file_owner.hpp"
#include "cvn/held_path.hpp"
#include "access_acl.hpp"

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
           !others_can_write(parent, sb, owner);
}

// Why somebody other than this user and root can write the folder dir
// with status sb (owned by the user or root), with what would mend it, or
// "" when nobody else can. named_by says what named the folder, for the
// advice to name another.
std::string others_writers_reason(const std::string& dir, const struct stat& sb, const std::string& named_by,
                                  bool on_the_way = false) {
    if (!others_can_write(dir, sb, ::geteuid())) return {};
    const std::string facts = " (" + owner_and_mode(sb) + ")";
    // A settings folder is named anew with WINDIR, whatever named this one.
    const std::string elsewhere =
        named_by.empty() ? "name a folder of your own" : "set WINDIR to a folder of your own";
    const bool mode_lets = (sb.st_mode & S_IWOTH) != 0 ||
                           ((sb.st_mode & S_IWGRP) != 0 && !private_group_of(sb.st_gid, sb.st_uid));
    if (!mode_lets) {
        const std::string who = acl_writer_words(-1, dir, sb, ::geteuid());
        const bool named = !who.empty() && who.rfind("an access ACL", 0) != 0;
        return (named
                    ? "can be written by " + who + " through its access ACL"
                    : std::string("has an access ACL that may let other users write it and cannot be read")) +
               facts + "; " +
               (sb.st_uid == 0 ? "ask root to remove that entry (setfacl -x), or " + elsewhere
                               : "remove that entry (setfacl -x), or " + elsewhere);
    }
    if (sb.st_uid == 0 && (sb.st_mode & S_IWOTH) != 0 && (sb.st_mode & S_ISVTX) != 0)
        return "is a folder every user may put files in, as the system's temporary folder is" + facts + "; " +
               elsewhere;
    // A folder of root's that a group shares on the way stays open to the
    // group: its sticky bit is what keeps them from renaming what lies in
    // it, and the walk passes it then.
    if (sb.st_uid == 0 && on_the_way)
        return "is writable by other users" + facts +
               "; ask root to set its sticky bit, so that nobody but root and an entry's owner can rename "
               "what "
               "lies in it, or " +
               elsewhere;
    if (sb.st_uid == 0)
        return "is writable by other users" + facts + "; ask root to make it writable by root alone, or " +
               elsewhere;
    return "is writable by other users" + facts + "; make it writable by you alone (chmod go-w)";
}

// Why a folder (status sb) whose owner the user namespace does not map is
// not taken as root's: others or a group may write it, and nobody can tell
// who they are.
std::string unmapped_reason(const struct stat& sb) {
    return "shows as " + user_name(sb.st_uid) + "'s (" + owner_and_mode(sb) +
           "): this user namespace does not map its owner, and its group or others may write it";
}

// What to do instead, for a folder of another user's on the way to the
// folder that named_by gave ("" for the runtime folder).
std::string way_elsewhere(const std::string& named_by) {
    if (named_by.empty()) return "name a folder of your own";
    if (named_by == "WINDIR") return "set WINDIR to a folder of your own";
    return "use a HOME of your own, or set WINDIR to a folder of your own";
}

// Why somebody other than this user and root can change what the folder
// dir (status sb) holds: it is another user's, or others can write it;
// "" when nobody else can. A root-owned sticky folder passes when
// sticky_passes (a folder passed through on the way, as /tmp is): there
// nobody can rename or remove an entry of another's.
std::string holder_reason(const std::string& dir, const struct stat& sb, bool sticky_passes,
                          const std::string& named_by) {
    if (!owned_by_user_or_root(sb, ::geteuid()) && owner_unmapped(sb.st_uid))
        return unmapped_reason(sb) + "; " + way_elsewhere(named_by);
    if (!owned_by_user_or_root(sb, ::geteuid()))
        return "belongs to " + user_name(sb.st_uid) + " (" + owner_and_mode(sb) + "), not to " +
               user_name(::geteuid()) +
               ": its owner can put a folder of their own in place of what it holds at any time; " +
               way_elsewhere(named_by);
    if (sticky_passes && passes_on_the_way(sb)) return {};
    return others_writers_reason(dir, sb, named_by, sticky_passes);
}

// A path as the kernel takes it: a relative one from the working folder;
// empty when the working folder cannot be named.
std::string absolute_path(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) return {};
    std::string out = std::string(cwd) + "/" + path;
    std::free(cwd);
    return out;
}

// The walk to a folder the rule judges, every folder and link on the way
// judged: where it ended (the last folder's descriptor already closed),
// and the first folder or link that lets another user change the way,
// with why (in_the_way empty when none does).
struct Way {
    HeldPath held;
    bool reached = false;  // the walk reached the folder itself: held.status is its own
    std::string in_the_way;
    std::string reason;
};

// Walks path on held folders (hold_path) and holds each step to the rule:
// every folder above the folder path names must be one only the user or
// root can change, but a root-owned sticky folder is passed through (as
// /tmp is); a link is followed only when it is the user's or root's and
// lies in a folder only they can change or in root's sticky folder, where
// nobody else can remove or rename it. Once
// nobody else can change any name on the way, the path keeps naming the
// folder the walk saw, and is read by path.
Way judge_way(const std::string& path, const std::string& named_by) {
    Way out;
    const std::string whole = absolute_path(path);
    if (whole.empty()) {
        out.held.error = errno;
        return out;
    }
    out.held = hold_path(whole, ::geteuid());
    HeldPath& held = out.held;
    if (held.folder >= 0) {
        // A path that ends at a held folder ("/", "..") names that folder.
        if (held.name.empty() && held.error == 0 && ::fstat(held.folder, &held.status) == 0)
            held.found = true;
        ::close(held.folder);
        held.folder = -1;
    }
    out.reached = held.found && !held.more && held.error == 0 && !held.foreign_link;
    for (const PathStep& step : held.steps) {
        if (step.found == PathStep::Found::Link) {
            // The folder first: where others may change it, the link's owner
            // matters no more (and in a user namespace cannot be told).
            if (std::string why = holder_reason(step.folder, step.folder_status, true, named_by);
                !why.empty()) {
                out.in_the_way = step.link;
                out.reason = "is a link in [" + step.folder + "], which " + why;
                return out;
            }
            const uid_t owner = step.link_status.st_uid;
            if (!link_owned_by_user_or_root(step.link_status, step.folder_status, ::geteuid())) {
                out.in_the_way = step.link;
                out.reason = "is a link of " + user_name(owner) + ", not of " + user_name(::geteuid()) +
                             ": another user may have put it there; remove it (its owner or root can), or "
                             "name a folder of your own";
                return out;
            }
            continue;
        }
        if (std::string why = holder_reason(step.folder, step.folder_status, true, named_by); !why.empty()) {
            out.in_the_way = step.folder;
            out.reason = "lies on the way to [" + path + "] and " + why;
            return out;
        }
    }
    return out;
}

// Why this user cannot make files in the folder dir with status sb, which
// the rule lets be read, with what would mend it; "" when the user can.
std::string write_reason(const std::string& dir, const struct stat& sb, int& error) {
    if (::access(dir.c_str(), W_OK | X_OK) == 0) return {};
    error = errno;
    const std::string facts =
        " (" + owner_and_mode(sb) + "): its settings are read, and none can be kept there; ";
    const std::string elsewhere = "set WINDIR to a folder of your own that you can write";
    if (error == EROFS) return "lies on a read-only file system" + facts + elsewhere;
    if (sb.st_uid == 0 && sb.st_uid != ::geteuid())
        return "is root's, and user " + user_name(::geteuid()) + " cannot write it" + facts +
               "ask root to put there what is to be kept, or " + elsewhere;
    return "cannot be written: " + std::generic_category().message(error) + facts +
           "make it writable for you (chmod u+w), or " + elsewhere;
}

// Checks that dir is a folder of this user's own that nobody else may
// enter or change and that the user may make names in: the runtime folder.
// Gives 0 or an errno with the reason, which names the owner and mode of a
// folder in the way and what would make it acceptable.
int check_own_folder(const std::string& dir, std::string& reason) {
    struct stat sb;
    if (::lstat(dir.c_str(), &sb) != 0) {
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
            "belongs to " + user_name(sb.st_uid) + facts + ", not to " + user_name(::geteuid()) +
            ": another user may have put files in it; " +
            (sb.st_uid == 0 ? std::string("ask root to remove it, or name a folder of your own")
                            : std::string("remove it (its owner or root can), or name a folder of your own"));
        return EACCES;
    }
    if ((sb.st_mode & 077) != 0) {
        reason = "is open to other users" + facts + "; make it yours alone (chmod 700)";
        return EACCES;
    }
    if (std::string why = others_writers_reason(dir, sb, ""); !why.empty()) {
        reason = std::move(why);
        return EACCES;
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        const int err = errno;
        reason = std::generic_category().message(err);
        return err;
    }
    return 0;
}

// Makes dir (owner-only) when it is missing, then check_own_folder. A
// parent that cannot be written (the user's read-only settings folder, a
// read-only home) is named in the reason, with what to change.
int own_folder(const std::string& dir, std::string& reason) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        const int err = errno;
        reason = std::generic_category().message(err);
        if (err == EACCES || err == EPERM || err == EROFS)
            reason +=
                "; make the folder it lies in writable for you, or set XDG_RUNTIME_DIR to a folder of "
                "your own (mode 0700)";
        return err;
    }
    return check_own_folder(dir, reason);
}

// f as it is when f.path is a folder of this user's or root's that nobody
// else may write, and every folder above it one that only the user or root
// can change (see judge_way); else f with the error, the folder in the way
// and why. A folder the user cannot write is still used for reading, with
// the write error and why. A link to the folder, or on the way, is
// followed only when it is this user's or root's: one another user put
// there could lead anywhere. The folder's own refusal is told before one of
// a folder above it (another user's .corvane in his own home says so).
UserFolder settings_folder(UserFolder f) {
    const Way way = judge_way(f.path, f.named_by);
    if (!way.reached) {
        if (!way.in_the_way.empty()) return failed(f, EACCES, way.in_the_way, way.reason);
        const int err = way.held.error != 0 ? way.held.error : ENOENT;
        return failed(f, err, f.path, std::generic_category().message(err));
    }
    const struct stat& sb = way.held.status;
    if (!S_ISDIR(sb.st_mode)) return failed(f, ENOTDIR, f.path, "is not a folder");
    // Root's folders on the way show as the overflow id in a user namespace
    // that maps only the user's own id; the settings folder itself, whose
    // files are read as settings, must show as the user's there.
    if (sb.st_uid != ::geteuid() && sb.st_uid != 0 && owner_unmapped(sb.st_uid))
        return failed(f, EACCES, f.path,
                      "shows as " + user_name(sb.st_uid) + "'s (" + owner_and_mode(sb) +
                          "): this user namespace does not map its owner, who may be any other user; here "
                          "the settings folder must be yours: set WINDIR to a folder of your own");
    if (sb.st_uid != ::geteuid() && sb.st_uid != 0)
        return failed(
            f, EACCES, f.path,
            "belongs to " + user_name(sb.st_uid) + " (" + owner_and_mode(sb) + "), not to " +
                user_name(::geteuid()) + ": " +
                (home_of_its_owner(f.path, sb.st_uid)
                     ? "it lies in " + user_name(sb.st_uid) +
                           "'s own home, not yours; use your own HOME (with sudo, sudo -H), or set WINDIR to "
                           "a folder of your own"
                     : std::string("another user may have put files in it; remove it (its owner or root "
                                   "can), or name a folder of your own")));
    if (std::string why = others_writers_reason(f.path, sb, f.named_by); !why.empty())
        return failed(f, EACCES, f.path, std::move(why));
    if (!way.in_the_way.empty()) return failed(f, EACCES, way.in_the_way, way.reason);
    f.write_reason = write_reason(f.path, sb, f.write_error);
    return f;
}

// Makes <home>/.corvane when missing; an error names the folder in the way
// (the home itself when it is missing or cannot be written).
UserFolder corvane_in_home(const std::string& home, const std::string& named_by) {
    UserFolder f;
    f.named_by = named_by;
    f.path = home + "/.corvane";
    // Nothing is made where another user could change the way to it.
    if (!judge_way(f.path, named_by).in_the_way.empty()) return settings_folder(std::move(f));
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

std::string folder_write_problem(const UserFolder& folder) {
    if (!folder.usable()) return folder_problem(folder);
    if (folder.writable()) return {};
    return "[" + folder.path + "] " + folder.write_reason + " (the folder comes from " + folder.named_by +
           ")";
}

UserFolder user_runtime_folder() {
    UserFolder f;
    std::string reason;
    if (const char* xdg = env_value("XDG_RUNTIME_DIR")) {
        // Used only when it is this user's alone, reached through folders
        // only the user or root can change; anything else (a shared folder,
        // another user's, one below a folder another user can change) may
        // hold names that someone else made.
        const Way way = judge_way(xdg, "");
        const struct stat& sb = way.held.status;
        if (way.reached && way.in_the_way.empty() && S_ISDIR(sb.st_mode) && sb.st_uid == ::geteuid() &&
            (sb.st_mode & 077) == 0) {
            f.named_by = "XDG_RUNTIME_DIR";
            f.path = std::string(xdg) + "/corvane";
            if (const int err = own_folder(f.path, reason); err != 0) return failed(f, err, f.path, reason);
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
    if (const int err = own_folder(f.path, reason); err != 0) return failed(f, err, f.path, reason);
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
