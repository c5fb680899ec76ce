// Where a user's save may write, and the write of a whole new content beside
// the file (renamed over it) or in place (held exclusively, its earlier
// bytes kept in a recovery record until the new ones are whole, and put
// back after a save cut short only while the file holds what that save
// could have left). Every step after the look works relative to the folder
// the look held open.
#include "save_target.hpp"

#include "file_attributes.hpp"
#include "leftovers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "cvn/byte_codec.hpp"
#include "cvn/file_owner.hpp"
#include "cvn/held_path.hpp"
#include "cvn/save_target.hpp"
#include "cvn/sys_paths.hpp"
#include "cvnsys_file.h"

namespace cvn::sys {

namespace {

constexpr std::size_t kStep = 256;
// The longest part of a target's name that its beside and recovery files
// carry whole (see name_stem).
constexpr std::size_t kStemLength = 200;
// The head of a recovery record (see recovery_record): "CVNUNDO2", then
// the file, the lengths and the checksum; the head of wave 8's records,
// which keep no later content, begins "CVNUNDO1".
constexpr char kUndoMagic[8] = {'C', 'V', 'N', 'U', 'N', 'D', 'O', '2'};
constexpr char kUndoMagicV1[8] = {'C', 'V', 'N', 'U', 'N', 'D', 'O', '1'};
constexpr std::size_t kUndoHead = 64;
// The name of a recovery record in a runtime folder: "undo.<dev>.<ino>".
constexpr const char* kRuntimeRecord = "undo.";
// The end of a recovery record's name beside its file.
constexpr const char* kBesideRecord = ".cvn-undo";
// How long a save waits for a recovery record that a sweep of another
// process holds for a moment.
constexpr int kRecordWaitMs = 3000;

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

std::string errno_text(const std::string& path, int err) {
    return path + ": " + std::generic_category().message(err);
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

int open_at(int folder, const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(folder, name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The held folder opened for what an O_PATH descriptor cannot do (list
// it, flush it).
HeldFd readable_folder(int folder) {
    return HeldFd(open_at(folder, ".", O_RDONLY | O_DIRECTORY));
}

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

bool pwrite_all(int fd, const void* data, std::size_t size, off_t at) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool read_all(int fd, std::string& out) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(out.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        out.append(buffer, static_cast<std::size_t>(got));
    }
}

// FNV-1a, 64 bits, over bytes, going on from h.
std::uint64_t checksum(std::string_view bytes, std::uint64_t h = 14695981039346656037ull) {
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

std::string hex16(std::uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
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

// Which file a recovery record keeps: its device and inode, and its birth,
// so that a file that got the inode of a removed one is not taken for it.
FileIdentity identity_of(int fd, const struct stat& file) {
    FileIdentity id{static_cast<std::uint64_t>(file.st_dev), static_cast<std::uint64_t>(file.st_ino), 0, 0};
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0) {
        id.born = static_cast<std::uint64_t>(sx.stx_btime.tv_sec);
        id.born_ns = sx.stx_btime.tv_nsec;
    }
    return id;
}

// The identity of the entry name in folder (AT_FDCWD: a whole path),
// following no link at its end; 0, or the errno of the look.
int identity_at(int folder, const char* name, FileIdentity& id) {
    struct statx sx {};
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &sx) != 0) return errno;
    id = FileIdentity{static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)), sx.stx_ino, 0,
                      0};
    if ((sx.stx_mask & STATX_BTIME) != 0) {
        id.born = static_cast<std::uint64_t>(sx.stx_btime.tv_sec);
        id.born_ns = sx.stx_btime.tv_nsec;
    }
    return 0;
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

// Where the recovery record of a file rewritten in place lies (see
// record_place): a folder held open, the record's name in it, and the path
// a message shows for it.
struct UndoPlace {
    HeldFd folder;
    std::string name;
    std::string shown;
};

// The name of a file's record in a runtime folder: its device and inode.
std::string runtime_record_name(const struct stat& file) {
    return kRuntimeRecord + std::to_string(file.st_dev) + "." + std::to_string(file.st_ino);
}

// The folder at path held open when it is the user's own and nobody else
// can write it (the rule of the runtime folder), reached through no link at
// its end; invalid otherwise, and when it is missing.
HeldFd own_folder_at(const std::string& path) {
    HeldFd fd(open_at(AT_FDCWD, path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW));
    struct stat sb {};
    if (!fd.valid() || ::fstat(fd.get(), &sb) != 0) return HeldFd();
    if (sb.st_uid != ::geteuid() || others_can_write(fd.get(), sb, ::geteuid())) {
        errno = EACCES;
        return HeldFd();
    }
    return fd;
}

// Each runtime folder this user's environment can name now or could have
// named for an earlier run (user_runtime_folder_places) that is there and
// passes the rule, each folder once.
std::vector<UndoPlace> runtime_places() {
    std::vector<UndoPlace> out;
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (const std::string& path : user_runtime_folder_places()) {
        HeldFd there = own_folder_at(path);
        struct stat sb {};
        if (!there.valid() || ::fstat(there.get(), &sb) != 0) continue;
        if (std::find(seen.begin(), seen.end(), std::make_pair(sb.st_dev, sb.st_ino)) != seen.end()) continue;
        seen.emplace_back(sb.st_dev, sb.st_ino);
        out.push_back({std::move(there), std::string(), path});
    }
    return out;
}

// The path of the folder that holds the target, as messages show it.
std::string folder_shown(const SaveTarget& t) {
    const std::size_t slash = t.path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : t.path.substr(0, slash);
}

// Every place a record of the file may lie, whatever environment the save
// that left it ran in and whoever may write its folder now: beside it, and
// in each runtime folder of runtime_places.
std::vector<UndoPlace> undo_places(const SaveTarget& t, const struct stat& file) {
    std::vector<UndoPlace> out;
    const std::string beside = name_stem(t.name) + kBesideRecord;
    if (HeldFd here(::fcntl(t.folder.get(), F_DUPFD_CLOEXEC, 0)); here.valid())
        out.push_back({std::move(here), beside, folder_shown(t) + "/" + beside});
    for (UndoPlace& p : runtime_places()) {
        p.name = runtime_record_name(file);
        p.shown += "/" + p.name;
        out.push_back(std::move(p));
    }
    return out;
}

// What the user can change when the runtime folder cannot keep a record.
std::string runtime_advice(const std::string& runtime) {
    return "make " + (runtime.empty() ? std::string("the runtime folder") : runtime) +
           " a folder of the user's own that nobody else can write, or save the file in a folder that only "
           "the "
           "user can write. The file keeps its earlier content";
}

// Where a save in place keeps its record: beside the file, on its own
// disk, when its folder is one that nobody but the user (and root) can
// write and the user can write it; else (a folder others can write, where
// any name beside may have been taken first, or one the user cannot write)
// in the user's runtime folder. False, with why, when neither can be had.
bool record_place(const SaveTarget& t, const struct stat& file, UndoPlace& place, std::string& why) {
    struct stat folder {};
    if (::fstat(t.folder.get(), &folder) == 0 && !others_can_write(t.folder.get(), folder, ::geteuid()) &&
        ::faccessat(t.folder.get(), ".", W_OK | X_OK, AT_EACCESS) == 0) {
        if (HeldFd here(::fcntl(t.folder.get(), F_DUPFD_CLOEXEC, 0)); here.valid()) {
            const std::string name = name_stem(t.name) + kBesideRecord;
            place = {std::move(here), name, folder_shown(t) + "/" + name};
            return true;
        }
    }
    const UserFolder run = user_runtime_folder();
    if (!run.usable()) {
        why = t.path + ": no place of the user's own to keep its earlier content while it is rewritten: " +
              folder_problem(run) + "; " + runtime_advice(run.path);
        return false;
    }
    HeldFd there = own_folder_at(run.path);
    if (!there.valid()) {
        why = t.path + ": no place of the user's own to keep its earlier content while it is rewritten: " +
              errno_text(run.path, errno) + "; " + runtime_advice(run.path);
        return false;
    }
    const std::string name = runtime_record_name(file);
    place = {std::move(there), name, run.path + "/" + name};
    return true;
}

// Takes a record's lock, which every process holds while it writes,
// reads or removes the record (so a sweep never removes one that a save
// is making, nor one that a save has just made at the same name). With
// wait, waits a while for a process that holds it for a moment.
bool lock_record(int fd, bool wait) {
    for (int waited = 0;; ++waited) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (!wait || waited >= kRecordWaitMs) return false;
        ::usleep(1000);
    }
}

// True when name in folder still is the file open on fd.
bool still_named(int folder, const std::string& name, int fd) {
    struct stat open {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Removes the record open (and locked) on fd, when its name still names it.
void remove_record(int folder, const std::string& name, int fd) {
    if (still_named(folder, name, fd)) (void)::unlinkat(folder, name.c_str(), 0);
}

// The record at name in folder, opened for reading, when it is a regular
// file of the user's own: a FIFO, a link, a device or another user's entry
// at the name is no record, and is neither opened nor followed.
HeldFd open_record(int folder, const std::string& name, struct stat& sb) {
    if (::fstatat(folder, name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(sb.st_mode) ||
        sb.st_uid != ::geteuid())
        return HeldFd();
    HeldFd fd(open_at(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    struct stat now {};
    if (!fd.valid() || ::fstat(fd.get(), &now) != 0 || now.st_dev != sb.st_dev || now.st_ino != sb.st_ino)
        return HeldFd();
    return fd;
}

bool any_record(const std::vector<UndoPlace>& places) {
    return std::any_of(places.begin(), places.end(), [](const UndoPlace& p) {
        struct stat sb {};
        return open_record(p.folder.get(), p.name, sb).valid();
    });
}

// The file that a record of wave 8 (which keeps no later content) names,
// when its head is whole.
bool wave8_record(std::string_view bytes, FileIdentity& file) {
    ByteReader r(bytes.data(), bytes.size());
    const auto magic = r.take(sizeof kUndoMagicV1);
    file.dev = r.u64();
    file.ino = r.u64();
    file.born = r.u64();
    file.born_ns = r.u32();
    return r.ok() && std::equal(magic.begin(), magic.end(), kUndoMagicV1);
}

// Writes the earlier content back over the file, whole and on the disk.
bool put_back(int fd, std::string_view earlier) {
    return pwrite_all(fd, earlier.data(), earlier.size(), 0) &&
           ::ftruncate(fd, static_cast<off_t>(earlier.size())) == 0 && ::fsync(fd) == 0;
}

enum class Undo { Done, Failed, Busy };

// Settles one record of the file on target (held exclusively): a record
// cut short while it was written (its file was not touched yet: a record
// is whole and on the disk before the file is) or one of another file (no
// longer at this name, or whose inode this file got) is of no use and goes;
// for the file's own, the file is put back to its earlier content only
// while it holds what that save could have left (cut_content Mixed); whole
// (either content) it stays as it is, put on the disk; holding anything
// else it was written since and stays as it is too, and note says so. The
// record goes in each case. Failed when the content cannot be put back
// (the record stays for the next try), Busy when another process holds it.
Undo undo_from(int target, const FileIdentity& id, const std::string& path, const UndoPlace& p, int record,
               std::string& note) {
    if (!lock_record(record, true)) return Undo::Busy;
    if (!still_named(p.folder.get(), p.name, record)) return Undo::Done;  // settled meanwhile
    std::string bytes;
    if (!read_all(record, bytes)) return Undo::Failed;
    RecoveryRecord kept;
    if (!read_recovery_record(bytes, kept)) {
        FileIdentity of;
        if (wave8_record(bytes, of) && of == id && note.empty())
            note = path +
                   ": a save of it was cut short by an earlier version of the program, whose record "
                   "cannot tell that save's bytes from later ones; the file is left as it is";
        remove_record(p.folder.get(), p.name, record);
        return Undo::Done;
    }
    if (!(kept.file == id)) {
        remove_record(p.folder.get(), p.name, record);
        return Undo::Done;
    }
    std::string now;
    if (!read_all(target, now)) return Undo::Failed;
    switch (cut_content(now, kept.earlier, kept.later)) {
        case CutContent::Earlier:
        case CutContent::Later:
            if (::fsync(target) != 0) return Undo::Failed;
            break;
        case CutContent::Mixed:
            if (!put_back(target, kept.earlier)) return Undo::Failed;
            break;
        case CutContent::Other:
            if (note.empty())
                note = path +
                       ": a save of it was cut short, and the file has been written since; it is left "
                       "as it is, and the earlier content that save kept (" +
                       p.shown + ") is not put back over it";
            break;
    }
    remove_record(p.folder.get(), p.name, record);
    return Undo::Done;
}

// Settles every record of the file on target (held exclusively), the
// newest first: a save that did not see an older record (made in another
// environment) kept, as its earlier content, what the older save left.
Undo undo_all(int target, const struct stat& file, const std::string& path,
              const std::vector<UndoPlace>& places, std::string& note) {
    const FileIdentity id = identity_of(target, file);
    struct Found {
        const UndoPlace* place;
        HeldFd fd;
        timespec changed;
    };
    std::vector<Found> found;
    for (const UndoPlace& p : places) {
        struct stat sb {};
        if (HeldFd fd = open_record(p.folder.get(), p.name, sb); fd.valid())
            found.push_back({&p, std::move(fd), sb.st_mtim});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.changed.tv_sec != b.changed.tv_sec ? a.changed.tv_sec > b.changed.tv_sec
                                                    : a.changed.tv_nsec > b.changed.tv_nsec;
    });
    for (const Found& f : found) {
        if (const Undo u = undo_from(target, id, path, *f.place, f.fd.get(), note); u != Undo::Done) return u;
    }
    return Undo::Done;
}

// Removes, from a folder that holds records (a runtime folder, prefix
// "undo.", or a folder of saved files, names ending ".cvn-undo"), those
// that nobody can use any more: one cut short while it was written (its
// file was never touched) or of an earlier version, and a whole one whose
// file no longer lies at the name its save wrote it by (gone, or another
// file there now); beside records look the name up in their own folder,
// the others by the whole path. Only the user's own regular files are
// read; one another process holds (a save at work) stays, and so does one
// whose file cannot be looked at.
void sweep_records(int folder, bool beside) {
    std::vector<std::string> names;
    {
        HeldFd list = readable_folder(folder);
        if (!list.valid()) return;
        DIR* d = ::fdopendir(list.get());
        if (d == nullptr) return;
        (void)list.release();
        const std::string_view suffix = kBesideRecord;
        while (const dirent* e = ::readdir(d)) {
            const std::string_view n = e->d_name;
            if (beside ? n.size() > suffix.size() && n.substr(n.size() - suffix.size()) == suffix
                       : n.rfind(kRuntimeRecord, 0) == 0)
                names.emplace_back(n);
        }
        ::closedir(d);
    }
    for (const std::string& name : names) {
        struct stat sb {};
        HeldFd record = open_record(folder, name, sb);
        if (!record.valid() || !lock_record(record.get(), false) || !still_named(folder, name, record.get()))
            continue;
        std::string bytes;
        if (!read_all(record.get(), bytes)) continue;
        RecoveryRecord kept;
        bool useless = true;
        if (read_recovery_record(bytes, kept)) {
            const std::string path(kept.path);
            const std::size_t slash = path.rfind('/');
            const std::string at =
                beside ? (slash == std::string::npos ? path : path.substr(slash + 1)) : path;
            FileIdentity now;
            const int err = at.empty() ? ENOENT : identity_at(beside ? folder : AT_FDCWD, at.c_str(), now);
            useless = err == 0 ? !(now == kept.file) : (err == ENOENT || err == ENOTDIR);
        }
        if (useless) remove_record(folder, name, record.get());
    }
}

// Keeps the earlier content of the file on target, with the later one the
// save writes, in a recovery record at place: made exclusively, whole and
// on the disk before the file is touched, and held (locked) until the save
// removes it. Invalid, with why, when it cannot be made.
HeldFd keep_earlier(const UndoPlace& p, const SaveTarget& t, int target, const struct stat& file,
                    std::string_view earlier, std::string_view later, std::string& why) {
    std::string bytes;
    if (!recovery_record({identity_of(target, file), t.path, earlier, later}, bytes)) {
        why = t.path + ": its earlier content is too large to keep while it is rewritten";
        return HeldFd();
    }
    for (int tries = 0; tries < 3; ++tries) {
        HeldFd fd(open_at(p.folder.get(), p.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
        if (!fd.valid()) break;
        if (!lock_record(fd.get(), true)) {
            remove_record(p.folder.get(), p.name, fd.get());
            errno = EWOULDBLOCK;
            break;
        }
        // A sweep that took the empty record for one cut short removed it
        // before the lock was had: a new one.
        if (!still_named(p.folder.get(), p.name, fd.get())) continue;
        HeldFd flush = readable_folder(p.folder.get());
        if (pwrite_all(fd.get(), bytes.data(), bytes.size(), 0) && ::fsync(fd.get()) == 0 &&
            (!flush.valid() || ::fsync(flush.get()) == 0))
            return fd;
        const int err = errno;
        remove_record(p.folder.get(), p.name, fd.get());
        errno = err;
        break;
    }
    const int err = errno != 0 ? errno : EEXIST;
    const std::size_t slash = p.shown.rfind('/');
    const std::string folder = slash == std::string::npos || slash == 0 ? "/" : p.shown.substr(0, slash);
    std::string change;
    if (err == ENOSPC || err == EDQUOT)
        change = "make room on the disk of " + folder + ", where it is kept, and save again";
    else if (err == EEXIST)
        change = "remove " + p.shown + " and save again";
    else
        change = "let " + folder + ", where it is kept, be a folder the user can write, and save again";
    why = t.path + ": no place to keep its earlier content while it is rewritten (" +
          errno_text(p.shown, err) + "); " + change + ". The file keeps its earlier content";
    return HeldFd();
}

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

// The sweep of sweep_records in each runtime folder.
void sweep_runtime_records() {
    for (const UndoPlace& p : runtime_places()) sweep_records(p.folder.get(), false);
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
    if ((t.file.st_mode & 0222) == 0 || ::faccessat(t.folder.get(), t.name.c_str(), W_OK, AT_EACCESS) != 0)
        return refused(t, t.path + " cannot be written (mode " + mode_text(t.file.st_mode) + ", owner " +
                              who(t.file.st_uid) + ")");
    return t;
}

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

bool recovery_record(const RecoveryRecord& record, std::string& bytes) {
    if (record.path.size() > UINT32_MAX) return false;
    std::uint64_t sum = checksum(record.path);
    sum = checksum(record.earlier, sum);
    sum = checksum(record.later, sum);
    ByteWriter w;
    w.raw(kUndoMagic, sizeof kUndoMagic);
    w.u64(record.file.dev);
    w.u64(record.file.ino);
    w.u64(record.file.born);
    w.u32(record.file.born_ns);
    w.u32(static_cast<std::uint32_t>(record.path.size()));
    w.u64(record.earlier.size());
    w.u64(record.later.size());
    w.u64(sum);
    if (!w.ok() || w.size() != kUndoHead) return false;
    bytes.clear();
    bytes.reserve(kUndoHead + record.path.size() + record.earlier.size() + record.later.size());
    bytes.assign(reinterpret_cast<const char*>(w.bytes().data()), w.size());
    bytes.append(record.path);
    bytes.append(record.earlier);
    bytes.append(record.later);
    return true;
}

bool read_recovery_record(std::string_view bytes, RecoveryRecord& record) {
    ByteReader r(bytes.data(), bytes.size());
    const auto magic = r.take(sizeof kUndoMagic);
    FileIdentity of;
    of.dev = r.u64();
    of.ino = r.u64();
    of.born = r.u64();
    of.born_ns = r.u32();
    const std::uint64_t path = r.u32(), earlier = r.u64(), later = r.u64(), sum = r.u64();
    if (!r.ok() || !std::equal(magic.begin(), magic.end(), kUndoMagic)) return false;
    const std::string_view tail = bytes.substr(kUndoHead);
    const std::uint64_t rest = tail.size();
    if (path > rest || earlier > rest - path || later != rest - path - earlier) return false;
    if (checksum(tail) != sum) return false;
    record.file = of;
    record.path = tail.substr(0, path);
    record.earlier = tail.substr(path, earlier);
    record.later = tail.substr(path + earlier);
    return true;
}

CutContent cut_content(std::string_view now, std::string_view earlier, std::string_view later) {
    if (now == later) return CutContent::Later;
    if (now == earlier) return CutContent::Earlier;
    const std::size_t length = now.size(), e = earlier.size(), n = later.size();
    if (length != e && length != n && !(e < length && length < n)) return CutContent::Other;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = now[i];
        if (i < n && c == later[i]) continue;
        if (i < e ? c == earlier[i] : c == '\0') continue;
        return CutContent::Other;
    }
    return CutContent::Mixed;
}

std::string name_stem(std::string_view name) {
    if (name.size() <= kStemLength) return std::string(name);
    return std::string(name.substr(0, kStemLength)) + "." + hex16(checksum(name));
}

SaveTarget save_target(std::string_view path) {
    SaveTarget t;
    std::string named = map_path(path);
    if (named.empty()) return failed(t, ENOENT);
    if (named.front() != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return failed(t, errno);
        named = std::string(cwd) + "/" + named;
    }
    // Each name on the way, folders included, is opened in turn relative to
    // the folder before it, never following a link by itself: a link is
    // followed only when it is the user's own or root's, from the folder
    // that holds it (hold_path, for the user the save writes as).
    HeldPath walk = hold_path(named, ::geteuid());
    if (walk.folder < 0) return failed(t, walk.error);
    HeldFd folder(walk.folder);
    walk.folder = -1;
    const std::string next = (walk.folder_path == "/" ? std::string() : walk.folder_path) + "/" + walk.name;
    if (walk.foreign_link) {
        t.path = next;
        return refused(t, next + " is a link made by user " + who(walk.steps.back().link_status.st_uid) +
                              "; a save follows only links of the user's own or root's");
    }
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

int save_whole_file(std::string_view path, std::string_view data, std::string& why, SaveWriteFn write) {
    why.clear();
    try {
        return save(path, data, why, write != nullptr ? write : &CvnSdFileWrite);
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
        // refused, as anything but the regular file looked at is.
        const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | (t.exists ? 0 : O_CREAT | O_EXCL);
        HeldFd fd(open_at(t.folder.get(), t.name.c_str(), flags, 0600));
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
        if (!t.allowed() || !t.exists || !S_ISREG(t.file.st_mode)) return false;
        for (const UndoPlace& p : undo_places(t, t.file)) {
            struct stat sb {};
            const HeldFd record = open_record(p.folder.get(), p.name, sb);
            if (record.valid() && ::flock(record.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
                return true;
        }
        return false;
    } catch (...) {
        return true;
    }
}

int restore_interrupted_save(std::string_view path) {
    std::string note;
    return restore_interrupted_save(path, note);
}

}  // namespace cvn::sys
