// Where a user's save may write, and the write of a whole new content beside
// the file (renamed over it) or in place (held exclusively, earlier bytes
// put back on failure).
#include "save_target.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <deque>
#include <string>
#include <system_error>
#include <vector>

#include "cvn/file_owner.hpp"
#include "cvn/save_target.hpp"
#include "cvn/sys_paths.hpp"
#include "cvnsys_file.h"

namespace cvn::sys {

namespace {

// Links followed at most, as the kernel follows them.
constexpr int kMaxLinks = 40;
constexpr std::size_t kStep = 256;

bool own_or_root(uid_t owner) {
    return owner == ::geteuid() || owner == 0;
}

// A user as a refusal names them: the login name with the number beside it.
std::string who(uid_t uid) {
    std::string name = user_name(uid);
    return name.rfind("uid ", 0) == 0 ? name : name + " (uid " + std::to_string(uid) + ")";
}

std::string mode_text(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The names of a path, in order (empty ones dropped).
std::deque<std::string> components(const std::string& path) {
    std::deque<std::string> out;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > at) out.push_back(path.substr(at, end - at));
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    return out;
}

std::string errno_text(const std::string& path, int err) {
    return path + ": " + std::generic_category().message(err);
}

SaveTarget failed(SaveTarget t, int err) {
    t.error = err;
    t.refusal.clear();
    return t;
}

SaveTarget refused(SaveTarget t, std::string why) {
    t.refusal = std::move(why);
    return t;
}

// Writes all of data through write; false when a write fails or writes
// nothing.
bool write_all(SaveWriteFn write, int fd, const char* data, std::size_t size) {
    while (size > 0) {
        CvnSdStatus st{};
        std::int32_t put = 0;
        const auto ask = static_cast<std::uint32_t>(std::min(size, kStep));
        if (write(&st, fd, data, ask, &put) != 0 || put <= 0 || static_cast<std::uint32_t>(put) > ask)
            return false;
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

// Writes data into a new file beside target and renames it over target once
// whole; the new file gets `mode` when given (>= 0). False when no file can
// be made beside target (`made` false) or a write or the rename fails (the
// new file removed again).
bool write_beside(const std::string& target, std::string_view data, int mode, SaveWriteFn write, bool& made,
                  std::string& why) {
    made = false;
    // An unpredictable name, created exclusively and owner-only: nothing
    // another user planted is written through.
    std::string beside = folder_of(target) + "/CVNXXXXXX.TMP";
    const int fd = ::mkostemps(beside.data(), 4, O_CLOEXEC);
    if (fd < 0) return false;
    made = true;
    bool whole = write_all(write, fd, data.data(), data.size());
    if (whole && ::fsync(fd) != 0) whole = false;
    if (whole && mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) whole = false;
    if (::close(fd) != 0) whole = false;
    if (whole && std::rename(beside.c_str(), target.c_str()) != 0) {
        why = errno_text(target, errno);
        whole = false;
    }
    if (!whole) (void)::unlink(beside.c_str());
    return whole;
}

enum class InPlace { Written, NotOpened, InUse, Failed };

// Writes data over the existing file itself, which keeps its mode, owner
// and other names. The file is held exclusively (the lock every open of the
// system layer asks for, shared or exclusive, is refused meanwhile), so
// that no one reads it half written. The space is taken first, so that a
// full disk changes nothing; when a write still fails, the earlier bytes
// are written back.
InPlace write_in_place(const SaveTarget& t, std::string_view data, SaveWriteFn write, std::string& why) {
    int fd;
    do {
        fd = ::open(t.path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return InPlace::NotOpened;
    struct stat now {};
    if (::fstat(fd, &now) != 0 || now.st_dev != t.file.st_dev || now.st_ino != t.file.st_ino) {
        // Replaced since it was looked at: not the file the rule allowed.
        (void)::close(fd);
        why = t.path + ": changed while it was being saved";
        return InPlace::Failed;
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno == EWOULDBLOCK) {
        (void)::close(fd);
        why = t.path + ": the file is in use by another program";
        return InPlace::InUse;
    }
    std::string earlier;
    bool ok = true;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(earlier.size()));
        if (got < 0) ok = false;
        if (got <= 0) break;
        earlier.append(buffer, static_cast<std::size_t>(got));
    }
    if (ok && !data.empty()) {
        const int r = ::posix_fallocate(fd, 0, static_cast<off_t>(data.size()));
        if (r != 0 && r != EOPNOTSUPP && r != EINVAL) ok = false;
    }
    if (ok) {
        ok = ::lseek(fd, 0, SEEK_SET) == 0 && write_all(write, fd, data.data(), data.size()) &&
             ::ftruncate(fd, static_cast<off_t>(data.size())) == 0 && ::fsync(fd) == 0;
        if (!ok) {
            // The earlier bytes back, as they were.
            std::size_t put = 0;
            while (put < earlier.size()) {
                const ssize_t n =
                    ::pwrite(fd, earlier.data() + put, earlier.size() - put, static_cast<off_t>(put));
                if (n <= 0) break;
                put += static_cast<std::size_t>(n);
            }
            (void)::ftruncate(fd, static_cast<off_t>(earlier.size()));
        }
    }
    if (::close(fd) != 0) ok = false;
    return ok ? InPlace::Written : InPlace::Failed;
}

// The rule for the file a save reaches (links already followed): a regular
// file; in a folder others can write, neither another user's file nor one
// with other names (a name another user may have made for the user's file,
// as a link would); one the user can write.
SaveTarget check_file(SaveTarget t) {
    if (!t.exists) return t;
    if (!S_ISREG(t.file.st_mode)) return refused(t, t.path + " is not a regular file");
    const bool theirs = !own_or_root(t.file.st_uid);
    if (theirs || t.file.st_nlink > 1) {
        struct stat folder {};
        if (::stat(folder_of(t.path).c_str(), &folder) != 0) return failed(t, errno);
        if (others_can_write(folder, ::geteuid()) && theirs)
            return refused(t,
                           t.path + " belongs to user " + who(t.file.st_uid) +
                               " and lies in a folder other users can write; a save writes there only into "
                               "files of the user's own");
        if (others_can_write(folder, ::geteuid()))
            return refused(t,
                           t.path + " has " + std::to_string(t.file.st_nlink) +
                               " names and lies in a folder other users can write; a save writes there only "
                               "into files of one name");
    }
    if ((t.file.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0)
        return refused(t, t.path + " cannot be written (mode " + mode_text(t.file.st_mode) + ", owner " +
                              who(t.file.st_uid) + ")");
    return t;
}

int save(std::string_view path, std::string_view data, std::string& why, SaveWriteFn write) {
    const SaveTarget t = save_target(path);
    if (!t.refusal.empty()) {
        why = t.refusal;
        return kSaveRefused;
    }
    if (t.error != 0) {
        why = errno_text(t.path, t.error);
        return kSaveFailed;
    }
    // A file with other names, or of another owner or group, is written in
    // place: a new file renamed over it would part it from its other names
    // and give it this user's ownership.
    const bool shared =
        t.exists && (t.file.st_nlink > 1 || t.file.st_uid != ::geteuid() || t.file.st_gid != ::getegid());
    if (shared) {
        switch (write_in_place(t, data, write, why)) {
            case InPlace::Written:
                return kSaved;
            case InPlace::InUse:
                return kSaveRefused;
            case InPlace::Failed:
                return kSaveFailed;
            case InPlace::NotOpened:
                break;
        }
    }
    bool made = false;
    if (write_beside(t.path, data, t.exists ? static_cast<int>(t.file.st_mode & 07777) : -1, write, made,
                     why))
        return kSaved;
    // A folder in which no new file can be made may still hold a file the
    // user can write.
    if (made || !t.exists || shared) return kSaveFailed;
    switch (write_in_place(t, data, write, why)) {
        case InPlace::Written:
            return kSaved;
        case InPlace::InUse:
            return kSaveRefused;
        default:
            return kSaveFailed;
    }
}

}  // namespace

SaveTarget save_target(std::string_view path) {
    SaveTarget t;
    std::string named = map_path(path);
    if (named.empty()) return failed(t, ENOENT);
    if (named.front() != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return failed(t, errno);
        named = std::string(cwd) + "/" + named;
    }
    // Each name on the way, folders included, is looked at in turn: a link
    // anywhere on it is followed only when it is the user's own or root's.
    // `done` holds the part reached so far, with no link in it.
    std::deque<std::string> parts = components(named);
    std::string done = "/";
    int links = 0;
    while (!parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            done = folder_of(done);
            continue;
        }
        const std::string next = done == "/" ? "/" + part : done + "/" + part;
        struct stat sb {};
        if (::lstat(next.c_str(), &sb) != 0) {
            t.path = next;
            // A missing last name is the new file the save makes.
            return errno == ENOENT && parts.empty() ? check_file(t) : failed(t, errno);
        }
        if (S_ISLNK(sb.st_mode)) {
            t.path = next;
            if (!own_or_root(sb.st_uid))
                return refused(t, next + " is a link made by user " + who(sb.st_uid) +
                                      "; a save follows only links of the user's own or root's");
            if (++links > kMaxLinks) return failed(t, ELOOP);
            std::vector<char> to(static_cast<std::size_t>(sb.st_size > 0 ? sb.st_size : 255) + 2);
            const ssize_t n = ::readlink(next.c_str(), to.data(), to.size());
            if (n < 0) return failed(t, errno);
            if (static_cast<std::size_t>(n) >= to.size()) return failed(t, ENAMETOOLONG);
            const std::string target(to.data(), static_cast<std::size_t>(n));
            if (!target.empty() && target.front() == '/') done = "/";
            std::deque<std::string> more = components(target);
            parts.insert(parts.begin(), more.begin(), more.end());
            continue;
        }
        done = next;
        if (parts.empty()) {
            t.path = done;
            t.exists = true;
            t.file = sb;
        } else if (!S_ISDIR(sb.st_mode)) {
            t.path = done;
            return failed(t, ENOTDIR);
        }
    }
    if (t.path.empty()) t.path = done;  // a path of folders only
    if (!t.exists) {
        struct stat sb {};
        if (::lstat(t.path.c_str(), &sb) != 0) return failed(t, errno);
        t.exists = true;
        t.file = sb;
    }
    return check_file(t);
}

int save_whole_file(std::string_view path, std::string_view data, std::string& why, SaveWriteFn write) {
    why.clear();
    try {
        return save(path, data, why, write != nullptr ? write : &CvnSdFileWrite);
    } catch (...) {
        why = std::string(path) + ": out of memory";
        return kSaveFailed;
    }
}

int open_save_stream(std::string_view path, std::string& refusal) {
    refusal.clear();
    try {
        const SaveTarget t = save_target(path);
        if (!t.refusal.empty()) {
            refusal = t.refusal;
            errno = EACCES;
            return -1;
        }
        if (t.error != 0) {
            errno = t.error;
            return -1;
        }
        // No link is followed at the open: one put in place since the look
        // fails it; a file that is there must be the one looked at.
        const int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | (t.exists ? 0 : O_CREAT | O_EXCL);
        int fd;
        do {
            fd = ::open(t.path.c_str(), flags, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return -1;
        struct stat now {};
        if (t.exists &&
            (::fstat(fd, &now) != 0 || now.st_dev != t.file.st_dev || now.st_ino != t.file.st_ino)) {
            (void)::close(fd);
            errno = EAGAIN;
            return -1;
        }
        if (t.exists && ::ftruncate(fd, 0) != 0) {
            const int err = errno;
            (void)::close(fd);
            errno = err;
            return -1;
        }
        return fd;
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

}  // namespace cvn::sys
