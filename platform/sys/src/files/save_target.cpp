// Where a user's save may write (the look, on held folders), and the write
// of a whole new content beside the file (renamed over it) or in place
// (held exclusively, its earlier bytes kept in a recovery record until the
// new ones are whole: recovery_record.cpp). Every step after the look works
// relative to the folder the look held open.
#include "save_target.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "cvn/file_owner.hpp"
#include "cvn/held_path.hpp"
#include "cvn/save_target.hpp"
#include "cvn/sys_paths.hpp"
#include "cvnsys_file.h"
#include "file_attributes.hpp"
#include "leftovers.hpp"
#include "recovery_record.hpp"
#include "save_files.hpp"

namespace cvn::sys {

namespace {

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

SaveTarget failed(SaveTarget& t, int err) {
    t.error = err;
    t.refusal.clear();
    return std::move(t);
}

SaveTarget refused(SaveTarget& t, std::string why) {
    t.refusal = std::move(why);
    return std::move(t);
}

// ---- The look: where a save may write ----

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
        if (::fstat(t.folder.get(), &folder) != 0) return failed(t, errno);
        if (others_can_write(t.folder.get(), folder, ::geteuid()) && theirs)
            return refused(t,
                           t.path + " belongs to user " + who(t.file.st_uid) +
                               " and lies in a folder other users can write; a save writes there only into "
                               "files of the user's own");
        if (others_can_write(t.folder.get(), folder, ::geteuid()))
            return refused(t,
                           t.path + " has " + std::to_string(t.file.st_nlink) +
                               " names and lies in a folder other users can write; a save writes there only "
                               "into files of one name");
    }
    if ((t.file.st_mode & 0222) == 0 || ::faccessat(t.folder.get(), t.name.c_str(), W_OK, AT_EACCESS) != 0) {
        // A disk mounted read-only stops the save, not the file's owner or
        // mode: a failure in the disk's words.
        if ((t.file.st_mode & 0222) != 0 && errno == EROFS) return failed(t, EROFS);
        return refused(t, t.path + " cannot be written (mode " + mode_text(t.file.st_mode) + ", owner " +
                              who(t.file.st_uid) + ")");
    }
    return t;
}

// A link on the way that another user could have moved to where it lies,
// and the folder that lets him: one the walk followed (another user's
// stops it, and is refused below) in a folder somebody else can write, or
// reached through one (he can rename what it holds, a folder holding the
// link included), unless that folder is root's and sticky (there only an
// entry's owner and root can rename it). Such a link could have been renamed onto the saved
// name, or onto a folder of the path with the real folder moved aside, to
// steer the save into the user's private files.
struct MovableLink {
    const PathStep* link = nullptr;
    const PathStep* shared = nullptr;  // the step whose folder others can write
};

MovableLink movable_link(const HeldPath& walk) {
    const PathStep* shared = nullptr;
    for (const PathStep& step : walk.steps) {
        const bool roots_sticky =
            step.folder_status.st_uid == 0 && (step.folder_status.st_mode & S_ISVTX) != 0;
        if (shared == nullptr && step.folder_shared && !roots_sticky) shared = &step;
        const bool followed = !(walk.foreign_link && &step == &walk.steps.back());
        if (step.found == PathStep::Found::Link && followed && shared != nullptr) return {&step, shared};
    }
    return {};
}

// act: "save" or "removal", the deed the link would steer.
std::string movable_link_refusal(const MovableLink& m, const char* act) {
    const std::string where = m.shared == m.link ? " is a link in " : " is a link reached through ";
    return m.link->link + where + m.shared->folder + ", which users other than " + user_name(::geteuid()) +
           " and root can change (" + owner_and_mode(m.shared->folder_status) +
           "): one of them may have moved the link, or a folder that holds it, there to steer the " + act +
           "; a " + act +
           " follows a link only where nobody but the user and root can move it (a folder only they can "
           "write, or root's sticky folder). " +
           (std::strcmp(act, "save") == 0 ? "Save to" : "Remove") +
           " the file the link names, or keep the link in a folder of your own";
}

// The path mapped as the system spells it and made absolute; false with
// t failed when it cannot be.
bool absolute_path(std::string_view path, std::string& named, SaveTarget& t) {
    named = map_path(path);
    if (named.empty()) {
        t.error = ENOENT;
        return false;
    }
    if (named.front() != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) {
            t.error = errno;
            return false;
        }
        named = std::string(cwd) + "/" + named;
    }
    return true;
}

// Walks the absolute path on held folders for the user and judges the links
// it followed; false with t refused (or failed) when the walk stopped
// before a folder, or followed a link another user can move, or stopped at
// one of another user's. act: as for movable_link_refusal.
bool judged_walk(const std::string& named, const char* act, HeldPath& walk, HeldFd& folder, SaveTarget& t) {
    // Each name on the way, folders included, is opened in turn relative to
    // the folder before it, never following a link by itself: a link is
    // followed only when it is the user's own or root's, from the folder
    // that holds it (hold_path, for the user the deed is done as), and only
    // where nobody else can move it.
    walk = hold_path(named, ::geteuid(), true);
    if (walk.folder < 0) {
        t.error = walk.error;
        return false;
    }
    folder = HeldFd(walk.folder);
    walk.folder = -1;
    const std::string next = (walk.folder_path == "/" ? std::string() : walk.folder_path) + "/" + walk.name;
    if (const MovableLink m = movable_link(walk); m.link != nullptr) {
        t.path = next;
        t.refusal = movable_link_refusal(m, act);
        return false;
    }
    if (walk.foreign_link) {
        t.path = next;
        t.refusal = next + " is a link made by user " + who(walk.steps.back().link_status.st_uid) + "; a " +
                    act + " follows only links of the user's own or root's";
        return false;
    }
    return true;
}

}  // namespace

SaveTarget save_target(std::string_view path) {
    SaveTarget t;
    std::string named;
    HeldPath walk;
    HeldFd folder;
    if (!absolute_path(path, named, t) || !judged_walk(named, "save", walk, folder, t)) return t;
    const std::string next = (walk.folder_path == "/" ? std::string() : walk.folder_path) + "/" + walk.name;
    if (walk.error != 0) {
        t.path = next;
        if (walk.error != ENOENT || walk.more || walk.found) return failed(t, walk.error);
        // A missing last name is the new file the save makes.
        t.folder = std::move(folder);
        t.name = walk.name;
        return check_file(std::move(t));
    }
    if (walk.found) {
        t.path = next;
        t.exists = true;
        t.file = walk.status;
        t.folder = std::move(folder);
        t.name = walk.name;
        return check_file(std::move(t));
    }
    // A path of folders only: no file to save into.
    t.path = walk.folder_path;
    t.exists = true;
    if (::fstat(folder.get(), &t.file) != 0) return failed(t, errno);
    return check_file(std::move(t));
}

bool steady_device(const SaveTarget& t) {
    if (t.refusal.empty() || !t.exists || !S_ISCHR(t.file.st_mode) || !t.folder.valid()) return false;
    if (!own_or_root(t.file.st_uid)) return false;
    struct stat folder {};
    if (::fstat(t.folder.get(), &folder) != 0 || others_can_write(t.folder.get(), folder, ::geteuid()))
        return false;
    return ::faccessat(t.folder.get(), t.name.c_str(), W_OK, AT_EACCESS) == 0;
}

int open_steady_device(const SaveTarget& t, int flags) {
    HeldFd fd(
        open_at(t.folder.get(), t.name.c_str(), (flags & (O_ACCMODE | O_APPEND)) | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) return -1;
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0) return -1;
    if (!S_ISCHR(now.st_mode) || now.st_rdev != t.file.st_rdev || now.st_ino != t.file.st_ino ||
        now.st_dev != t.file.st_dev) {
        errno = EAGAIN;
        return -1;
    }
    const int status = ::fcntl(fd.get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return -1;
    return fd.release();
}

SaveTarget entry_target(std::string_view path, bool asked_for) {
    SaveTarget t;
    std::string named;
    if (!absolute_path(path, named, t)) return t;
    // The folders above the last name are walked as a save walks them; the
    // last name is looked at in the folder the walk holds, never followed.
    const std::size_t slash = named.find_last_of('/');
    std::string last = named.substr(slash + 1);
    t.path = named;
    if (last.empty() || last == "." || last == "..") return failed(t, EISDIR);
    HeldPath walk;
    HeldFd folder;
    // "/." after the folders: the walk holds the last of them as a folder.
    if (!judged_walk(named.substr(0, slash) + "/.", "removal", walk, folder, t)) return t;
    if (walk.error != 0) return failed(t, walk.error);
    if (walk.found) return failed(t, ENOTDIR);
    t.path = (walk.folder_path == "/" ? std::string() : walk.folder_path) + "/" + last;
    t.folder = std::move(folder);
    t.name = std::move(last);
    if (::fstatat(t.folder.get(), t.name.c_str(), &t.file, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return failed(t, errno);
        return t;
    }
    t.exists = true;
    // An entry the user named himself is his to remove as the folder
    // allows; one a removal of the suite's own would take away (a log, an
    // empty list) stays when it is another user's in a shared folder.
    if (!asked_for && !own_or_root(t.file.st_uid)) {
        struct stat held {};
        if (::fstat(t.folder.get(), &held) != 0) return failed(t, errno);
        if (others_can_write(t.folder.get(), held, ::geteuid()))
            return refused(t, t.path + " belongs to user " + who(t.file.st_uid) +
                                  " and lies in a folder other users can write; a removal takes away there "
                                  "only entries of the user's own");
    }
    return t;
}

namespace {

// ---- The write beside: a new file renamed over the target ----

bool in_group(gid_t gid) {
    if (gid == ::getegid()) return true;
    const int n = ::getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    const int got = ::getgroups(n, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// The umask of the process, read without changing it where the kernel
// tells it (/proc/self/status); else set and put back under a lock, which
// keeps the saves of this library from seeing each other's change.
mode_t current_umask() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        std::string text;
        char buffer[1024];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        (void)::close(fd);
        const std::size_t at = text.find("\nUmask:");
        if (at != std::string::npos) {
            char* end = nullptr;
            const long mask = std::strtol(text.c_str() + at + 7, &end, 8);
            if (end != text.c_str() + at + 7 && mask >= 0 && mask <= 0777) return static_cast<mode_t>(mask);
        }
    }
    static std::mutex lock;
    const std::lock_guard<std::mutex> hold(lock);
    const mode_t mask = ::umask(077);
    (void)::umask(mask);
    return mask;
}

// Writes all of data through write; false, with errno set, when a write
// fails (its errno, else EIO) or writes nothing (ENOSPC: a write that takes
// nothing into a regular file has no room left).
bool write_all(SaveWriteFn write, int fd, const char* data, std::size_t size) {
    while (size > 0) {
        CvnSdStatus st{};
        std::int32_t put = 0;
        const auto ask = static_cast<std::uint32_t>(std::min(size, kStep));
        if (write(&st, fd, data, ask, &put) != 0) {
            errno = st.syserr != 0 ? static_cast<int>(st.syserr) : EIO;
            return false;
        }
        if (put <= 0 || static_cast<std::uint32_t>(put) > ask) {
            errno = put == 0 ? ENOSPC : EIO;
            return false;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

// 64 bits nobody can tell in advance, from the kernel's random source; in
// the rare case it has none yet (early in a boot), from the clock, the
// process and a counter, which at least differ from one try to the next.
std::uint64_t unpredictable() {
    std::uint64_t v = 0;
    if (::getrandom(&v, sizeof v, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof v)) return v;
    static std::atomic<std::uint64_t> counter{0};
    timespec now{};
    (void)::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t parts[4] = {static_cast<std::uint64_t>(now.tv_sec),
                                    static_cast<std::uint64_t>(now.tv_nsec),
                                    static_cast<std::uint64_t>(::getpid()), counter.fetch_add(1)};
    return checksum(std::string_view(reinterpret_cast<const char*>(parts), sizeof parts));
}

// Removes the beside files that saves of the target `name` left in the
// folder when their process died ("<stem>.cvn-save.<pid>.<n>"): this user's
// regular files whose process no longer runs and that nobody changed for a
// while.
void remove_dead_saves(int folder, const std::string& name) {
    remove_leftovers_of_dead_processes(readable_folder(folder).release(), name_stem(name) + ".cvn-save.");
}

// A new file beside the target, made exclusively and owner-only in the
// held folder under a name that tells its target and process and ends in
// 64 random bits: no name another user made first in a folder others can
// write stops it (a taken name is passed over for another).
HeldFd make_beside(int folder, const std::string& name, std::string& beside) {
    const std::string stem = name_stem(name) + ".cvn-save." + std::to_string(::getpid()) + ".";
    for (int tries = 0; tries < 100; ++tries) {
        beside = stem + hex16(unpredictable());
        HeldFd fd(open_at(folder, beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
        if (fd.valid() || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return HeldFd();
}

// The new file gets what the file it replaces had (owner, group, mode), or
// for a new file the mode and ACL a plain create in the folder gives (its
// default ACL, else the umask); false when that cannot be done.
bool give_status(int fd, const SaveTarget& t) {
    if (!t.exists) return give_plain_create_status(fd, t.folder.get(), current_umask());
    struct stat made {};
    if (::fstat(fd, &made) != 0) return false;
    const uid_t uid = made.st_uid == t.file.st_uid ? static_cast<uid_t>(-1) : t.file.st_uid;
    const gid_t gid = made.st_gid == t.file.st_gid ? static_cast<gid_t>(-1) : t.file.st_gid;
    if ((uid != static_cast<uid_t>(-1) || gid != static_cast<gid_t>(-1)) && ::fchown(fd, uid, gid) != 0)
        return false;
    return ::fchmod(fd, t.file.st_mode & 07777) == 0;
}

// Whether a new file renamed over the target can keep what it has: one
// name, and an owner and group this user can give a file.
bool beside_keeps_all(const SaveTarget& t) {
    if (!t.exists) return true;
    if (t.file.st_nlink > 1) return false;
    if (::geteuid() == 0) return true;
    return t.file.st_uid == ::geteuid() && in_group(t.file.st_gid);
}

// Whether the disk of the target's folder has less room than size bytes.
bool no_room(const SaveTarget& t, std::size_t size) {
    struct statvfs fs {};
    if (::fstatvfs(t.folder.get(), &fs) != 0) return false;
    return static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < size;
}

// The words for a save of size bytes to the target that failed with errno
// err (0: a failure that gave none, told as a full disk when the disk has
// less room than the new content).
std::string failure_words(const SaveTarget& t, std::size_t size, int err) {
    if (err == 0) err = no_room(t, size) ? ENOSPC : EIO;
    return save_failure_text(t.path, size, err);
}

enum class Beside { Saved, NotMade, Unkept, Failed };

// Writes data into a new file beside the target and renames it over the
// target once whole, all in the held folder. NotMade when no file can be
// made there; Unkept when the new file cannot keep the target's ACL and
// attributes (the target is then written in place, which keeps them);
// Failed when a write, the status or the rename fails (the new file
// removed again).
Beside write_beside(const SaveTarget& t, std::string_view data, SaveWriteFn write, std::string& why) {
    const int folder = t.folder.get();
    remove_dead_saves(folder, t.name);
    FileAttributes kept;
    if (t.exists && !read_file_attributes(folder, t.name, t.file.st_dev, t.file.st_ino, kept))
        return Beside::Unkept;
    std::string beside;
    HeldFd fd = make_beside(folder, t.name, beside);
    if (!fd.valid()) return Beside::NotMade;
    // The ACL and attributes go on once the content is whole (the ACL may
    // let others read), before the owner and mode, which then match it.
    int err = 0;
    bool whole = write_all(write, fd.get(), data.data(), data.size());
    if (!whole) err = errno;
    const bool keeps = !whole || !t.exists || put_file_attributes(fd.get(), kept);
    if (whole && keeps && !(give_status(fd.get(), t) && ::fsync(fd.get()) == 0)) {
        err = errno;
        whole = false;
    }
    whole = whole && keeps;
    if (::close(fd.release()) != 0 && whole) {
        err = errno;
        whole = false;
    }
    if (whole && ::renameat(folder, beside.c_str(), folder, t.name.c_str()) != 0) {
        err = errno;
        whole = false;
    }
    if (!whole) {
        (void)::unlinkat(folder, beside.c_str(), 0);
        if (!keeps) return Beside::Unkept;
        why = failure_words(t, data.size(), err);
        return Beside::Failed;
    }
    // The rename itself on disk, so that a machine that stops now keeps it.
    if (HeldFd flush = readable_folder(folder); flush.valid()) (void)::fsync(flush.get());
    return Beside::Saved;
}

// ---- The write in place, and the settling of a save in place cut short ----

enum class InPlace { Written, NotOpened, InUse, Failed };

// Whether the flock locks on the file are all held by processes of other
// users (not root): false when one is the user's own or root's, when a
// holder or the list of locks cannot be looked at, and when no lock of the
// file is listed (a file system whose devices the list names otherwise).
bool locked_by_others_only(const struct stat& file) {
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr) return false;
    bool listed = false, others_only = true;
    char line[512];
    while (others_only && std::fgets(line, sizeof line, locks) != nullptr) {
        // "1: FLOCK  ADVISORY  READ  1234 08:01:5678 0 EOF"; a process
        // waiting for a lock is listed as "1: -> FLOCK ...", and holds none.
        const char* fields = std::strchr(line, ':');
        if (fields == nullptr) continue;
        char kind[16] = {}, how[16] = {}, mode[16] = {};
        long pid = 0;
        unsigned major_no = 0, minor_no = 0;
        unsigned long long ino = 0;
        if (std::sscanf(fields + 1, " %15s %15s %15s %ld %x:%x:%llu", kind, how, mode, &pid, &major_no,
                        &minor_no, &ino) != 7 ||
            std::strcmp(kind, "FLOCK") != 0)
            continue;
        if (makedev(major_no, minor_no) != file.st_dev || ino != file.st_ino) continue;
        listed = true;
        struct stat holder {};
        if (pid <= 0 || ::stat(("/proc/" + std::to_string(pid)).c_str(), &holder) != 0 ||
            own_or_root(holder.st_uid))
            others_only = false;
    }
    (void)std::fclose(locks);
    return listed && others_only;
}

// The target opened for writing in place, relative to the held folder, and
// held exclusively (the lock every open of the system layer asks for,
// shared or exclusive, is refused meanwhile); Written when it is held. A
// lock only other users' processes hold (they may read the file) neither
// stops nor steers the save: it goes on without the file's lock (shared
// false), and the user's own opens are kept off by the recovery record's
// lock instead (see save_in_place_at_work).
InPlace hold_target(const SaveTarget& t, HeldFd& fd, struct stat& now, std::string& why, bool& shared) {
    shared = false;
    fd = HeldFd(open_at(t.folder.get(), t.name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) {
        why = errno_text(t.path, errno);
        return InPlace::NotOpened;
    }
    if (::fstat(fd.get(), &now) != 0 || now.st_dev != t.file.st_dev || now.st_ino != t.file.st_ino) {
        // Replaced since it was looked at: not the file the rule allowed.
        why = t.path + ": changed while it was being saved";
        return InPlace::Failed;
    }
    int locked;
    do {
        locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno == EWOULDBLOCK) {
        if (locked_by_others_only(now)) {
            shared = true;
            return InPlace::Written;
        }
        why = t.path + ": the file is in use by another program";
        return InPlace::InUse;
    }
    return InPlace::Written;
}

// Settles what saves in place of the target that were cut short left (see
// undo_all), holding the file while it does. Written when there was
// nothing to settle or it is settled; note says when a record was dropped
// because the file was written since.
InPlace undo_cut_save(const SaveTarget& t, std::string& why, std::string& note) {
    InPlace result = InPlace::Written;
    if (t.exists && S_ISREG(t.file.st_mode)) {
        const std::vector<UndoPlace> places = undo_places(t, t.file);
        if (any_record(places)) {
            HeldFd fd;
            struct stat now {};
            bool shared = false;
            const InPlace held = hold_target(t, fd, now, why, shared);
            if (held != InPlace::Written) {
                result = held == InPlace::NotOpened ? InPlace::Failed : held;
            } else {
                switch (undo_all(fd.get(), now, t.path, places, note)) {
                    case Undo::Done:
                        break;
                    case Undo::Busy:
                        why = t.path + ": the file is in use by another program";
                        result = InPlace::InUse;
                        break;
                    case Undo::Failed:
                        why = t.path + ": the earlier content of a save cut short cannot be put back";
                        result = InPlace::Failed;
                        break;
                }
            }
        }
    }
    return result;
}

// Writes data over the existing file itself, which keeps its mode, owner
// and other names. The space is taken first, so that a full disk changes
// nothing; the earlier bytes are kept in a recovery record (record_place)
// until the new ones are whole, and written back when a write fails.
InPlace write_in_place(const SaveTarget& t, std::string_view data, SaveWriteFn write, std::string& why,
                       std::string& note) {
    HeldFd fd;
    struct stat now {};
    bool shared = false;
    if (const InPlace held = hold_target(t, fd, now, why, shared); held != InPlace::Written) return held;
    switch (undo_all(fd.get(), now, t.path, undo_places(t, now), note)) {
        case Undo::Done:
            break;
        case Undo::Busy:
            why = t.path + ": the file is in use by another program";
            return InPlace::InUse;
        case Undo::Failed:
            why = t.path + ": the earlier content of a save cut short cannot be put back";
            return InPlace::Failed;
    }
    std::string earlier;
    if (!read_all(fd.get(), earlier)) {
        why = errno_text(t.path, errno);
        return InPlace::Failed;
    }
    UndoPlace place;
    if (!record_place(t, now, place, why)) return InPlace::Failed;
    const HeldFd record = keep_earlier(place, t, fd.get(), now, earlier, data, why);
    if (!record.valid()) return InPlace::Failed;
    // Not held by the file's lock: an open of the user's own that took its
    // shared lock before the record was there reads on; the save waits
    // for none. One that takes it later finds the record at work.
    if (shared && !locked_by_others_only(now)) {
        remove_record(place.folder.get(), place.name, record.get());
        why = t.path + ": the file is in use by another program";
        return InPlace::InUse;
    }
    int err = 0;
    if (!data.empty()) {
        const int r = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(data.size()));
        if (r != 0 && r != EOPNOTSUPP && r != EINVAL) err = r;
    }
    bool put = true;
    if (err == 0 &&
        !(::lseek(fd.get(), 0, SEEK_SET) == 0 && write_all(write, fd.get(), data.data(), data.size()) &&
          ::ftruncate(fd.get(), static_cast<off_t>(data.size())) == 0 && ::fsync(fd.get()) == 0)) {
        err = errno != 0 ? errno : EIO;
        put = put_back(fd.get(), earlier);
    }
    // Kept until the file holds one whole content again; when the earlier
    // bytes could not be written back, the next save or open tries again.
    if (put) remove_record(place.folder.get(), place.name, record.get());
    if (err == 0) return InPlace::Written;
    if (put)
        why = failure_words(t, data.size(), err);
    else
        why = errno_text(t.path, err) +
              "; its earlier content could not be written back yet: it is kept in " + place.shown +
              " and put back by the next save or open of the file";
    return InPlace::Failed;
}

// ---- The save ----

int answer(InPlace in_place) {
    switch (in_place) {
        case InPlace::Written:
            return kSaved;
        case InPlace::InUse:
            return kSaveRefused;
        default:
            return kSaveFailed;
    }
}

int write_target(const SaveTarget& t, std::string_view data, SaveWriteFn write, std::string& why,
                 std::string& note);

// What the look at a target says of a save to it: kSaved when it may go
// ahead, else the rule's refusal or the failed look, in words.
int judged(const SaveTarget& t, std::string& why) {
    if (!t.refusal.empty()) {
        why = t.refusal;
        return kSaveRefused;
    }
    if (t.error != 0) {
        why = errno_text(t.path, t.error);
        return kSaveFailed;
    }
    return kSaved;
}

int save(std::string_view path, std::string_view data, std::string& why, SaveWriteFn write) {
    const SaveTarget t = save_target(path);
    if (const int looked = judged(t, why); looked != kSaved) return looked;
    // What a save cut short left to undo, before the file is read or
    // replaced; and the records nobody can use any more, in its folder and
    // the runtime folders.
    std::string note;
    if (const InPlace undone = undo_cut_save(t, why, note); undone != InPlace::Written) return answer(undone);
    sweep_records(t.folder.get(), true);
    sweep_runtime_records();
    const int saved = write_target(t, data, write, why, note);
    if (saved == kSaved)
        why = note;
    else if (why.empty())
        why = failure_words(t, data.size(), 0);
    return saved;
}

// Writes data by the road the target takes (save).
int write_target(const SaveTarget& t, std::string_view data, SaveWriteFn write, std::string& why,
                 std::string& note) {
    // A file a new one cannot stand in for (other names, another owner or a
    // group this user cannot give) is written in place: a new file renamed
    // over it would part it from its other names or change its ownership.
    const bool beside_first = beside_keeps_all(t);
    Beside beside = Beside::NotMade;
    if (beside_first) {
        switch (beside = write_beside(t, data, write, why)) {
            case Beside::Saved:
                return kSaved;
            case Beside::Failed:
                return kSaveFailed;
            case Beside::Unkept:
            case Beside::NotMade:
                // A folder in which no new file can be made may still hold
                // a file the user can write.
                if (!t.exists) {
                    why = failure_words(t, data.size(), errno);
                    return kSaveFailed;
                }
                break;
        }
    }
    const InPlace in_place = write_in_place(t, data, write, why, note);
    if (in_place != InPlace::NotOpened) return answer(in_place);
    if (beside == Beside::Unkept)
        why += " (and a new file in its place could not keep its ACL and attributes)";
    if (beside_first) return kSaveFailed;
    switch (write_beside(t, data, write, why)) {
        case Beside::Saved:
            return kSaved;
        default:
            return kSaveFailed;
    }
}

}  // namespace

int save_whole_file(std::string_view path, std::string_view data, std::string& why, SaveWriteFn write) {
    why.clear();
    try {
        return save(path, data, why, write != nullptr ? write : &CvnSdFileWrite);
    } catch (...) {
        why = std::string(path) + ": out of memory";
        return kSaveFailed;
    }
}

int judge_save_target(std::string_view path, std::string& why) {
    why.clear();
    try {
        return judged(save_target(path), why);
    } catch (...) {
        why = std::string(path) + ": out of memory";
        return kSaveFailed;
    }
}

int open_save_stream(std::string_view path, std::string& refusal, std::string& note) {
    refusal.clear();
    note.clear();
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
        // What a save in place cut short left is settled first, so that
        // its record never meets the content written here.
        if (t.exists) {
            std::string why;
            (void)undo_cut_save(t, why, note);
        }
        // Made or opened in the held folder, following no link, and never
        // waiting: a FIFO or a device put at the name since the look is
        // refused, as anything but the regular file looked at is. A new
        // file is made as a plain create makes it (0666 under the folder's
        // default ACL, else the umask), as a new file of every save is.
        const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | (t.exists ? 0 : O_CREAT | O_EXCL);
        HeldFd fd(open_at(t.folder.get(), t.name.c_str(), flags, 0666));
        struct stat now {};
        if (!fd.valid()) {
            // ENXIO: a FIFO no one reads, or a device that is not there.
            const int err = errno;
            if (err == ENXIO || (::fstatat(t.folder.get(), t.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                                 !S_ISREG(now.st_mode))) {
                refusal = t.path + " is not a regular file";
                errno = EACCES;
                return -1;
            }
            errno = err;
            return -1;
        }
        if (::fstat(fd.get(), &now) != 0) return -1;
        if (!S_ISREG(now.st_mode)) {
            refusal = t.path + " is not a regular file";
            errno = EACCES;
            return -1;
        }
        if (t.exists && (now.st_dev != t.file.st_dev || now.st_ino != t.file.st_ino)) {
            errno = EAGAIN;
            return -1;
        }
        const int status = ::fcntl(fd.get(), F_GETFL);
        if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return -1;
        // Held shared before it is emptied, as every open of the system
        // layer holds its file: a file another open of the user's or root's
        // holds exclusively (one that keeps others off, a save in place at
        // work) is refused and keeps every byte. A lock only other users
        // hold (they may read the file) stops no save, as for every save.
        int locked;
        do {
            locked = ::flock(fd.get(), LOCK_SH | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0 && errno == EWOULDBLOCK && !locked_by_others_only(now)) {
            refusal = t.path + ": the file is in use by another program";
            errno = EACCES;
            return -1;
        }
        if (t.exists && ::ftruncate(fd.get(), 0) != 0) return -1;
        return fd.release();
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

int restore_interrupted_save(std::string_view path, std::string& note) {
    note.clear();
    try {
        int answered = kSaved;
        const SaveTarget t = save_target(path);
        if (t.allowed() && t.exists) {
            std::string why;
            answered = answer(undo_cut_save(t, why, note));
            if (answered != kSaved) note = why;
        }
        // After the file's own records, which the sweep might take for
        // another's when the file is opened by another of its names.
        sweep_runtime_records();
        return answered;
    } catch (...) {
        // Out of memory: the file stays as it is; the next save tries again.
        note = std::string(path) + ": out of memory";
        return kSaveFailed;
    }
}

bool save_in_place_at_work(std::string_view path) {
    try {
        const SaveTarget t = save_target(path);
        return t.allowed() && t.exists && S_ISREG(t.file.st_mode) && record_in_use(t);
    } catch (...) {
        return true;
    }
}

int restore_interrupted_save(std::string_view path) {
    std::string note;
    return restore_interrupted_save(path, note);
}

}  // namespace cvn::sys
