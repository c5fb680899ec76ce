// Where a user's save may write, and the write of a whole new content beside
// the file (renamed over it) or in place (held exclusively, its earlier
// bytes kept in a recovery file until the new ones are whole). Every step
// after the look works relative to the folder the look held open.
#include "save_target.hpp"

#include "leftovers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "cvn/byte_codec.hpp"
#include "cvn/file_owner.hpp"
#include "cvn/save_target.hpp"
#include "cvn/sys_paths.hpp"
#include "cvnsys_file.h"

namespace cvn::sys {

namespace {

// Links followed at most, as the kernel follows them.
constexpr int kMaxLinks = 40;
constexpr std::size_t kStep = 256;
// The longest part of a target's name that names its beside and recovery
// files, so that theirs still fit a file name.
constexpr std::size_t kStemLength = 200;
// The head of a recovery file: "CVNUNDO1", the file it keeps (u64 device,
// u64 inode, u64 seconds and u32 nanoseconds of its birth, 0 where the file
// system keeps none), u64 length of the earlier content, u64 its checksum;
// the content follows.
constexpr char kUndoMagic[8] = {'C', 'V', 'N', 'U', 'N', 'D', 'O', '1'};
constexpr std::size_t kUndoHead = 52;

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

// The part of a target's name that its beside and recovery files carry.
std::string stem_of(const std::string& name) {
    return name.substr(0, std::min(name.size(), kStemLength));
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

std::uint64_t checksum(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

// Removes the beside files that saves of the target `name` left in the
// folder when their process died ("<stem>.cvn-save.<pid>.<n>"): this user's
// regular files whose process no longer runs and that nobody changed for a
// while.
void remove_dead_saves(int folder, const std::string& name) {
    remove_leftovers_of_dead_processes(readable_folder(folder).release(), stem_of(name) + ".cvn-save.");
}

// A new file beside the target, made exclusively and owner-only in the
// held folder under a name that tells its target and process.
HeldFd make_beside(int folder, const std::string& name, std::string& beside) {
    static std::atomic<unsigned> counter{0};
    const std::string stem = stem_of(name) + ".cvn-save." + std::to_string(::getpid()) + ".";
    for (int tries = 0; tries < 100; ++tries) {
        beside = stem + std::to_string(counter.fetch_add(1));
        HeldFd fd(open_at(folder, beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
        if (fd.valid() || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return HeldFd();
}

// The new file gets what the file it replaces had (owner, group, mode), or
// for a new file the mode the umask gives; false when that cannot be done.
bool give_status(int fd, const SaveTarget& t) {
    if (!t.exists) return ::fchmod(fd, 0666 & ~current_umask()) == 0;
    struct stat made {};
    if (::fstat(fd, &made) != 0) return false;
    const uid_t uid = made.st_uid == t.file.st_uid ? static_cast<uid_t>(-1) : t.file.st_uid;
    const gid_t gid = made.st_gid == t.file.st_gid ? static_cast<gid_t>(-1) : t.file.st_gid;
    if ((uid != static_cast<uid_t>(-1) || gid != static_cast<gid_t>(-1)) && ::fchown(fd, uid, gid) != 0)
        return false;
    return ::fchmod(fd, t.file.st_mode & 07777) == 0;
}

// Which file a recovery file keeps: its device and inode, and its birth, so
// that a file that got the inode of a removed one is not taken for it.
FileIdentity identity_of(int fd, const struct stat& file) {
    FileIdentity id{static_cast<std::uint64_t>(file.st_dev), static_cast<std::uint64_t>(file.st_ino), 0, 0};
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0) {
        id.born = static_cast<std::uint64_t>(sx.stx_btime.tv_sec);
        id.born_ns = sx.stx_btime.tv_nsec;
    }
    return id;
}

// Whether a new file renamed over the target can keep what it has: one
// name, and an owner and group this user can give a file.
bool beside_keeps_all(const SaveTarget& t) {
    if (!t.exists) return true;
    if (t.file.st_nlink > 1) return false;
    if (::geteuid() == 0) return true;
    return t.file.st_uid == ::geteuid() && in_group(t.file.st_gid);
}

enum class Beside { Saved, NotMade, Failed };

// Writes data into a new file beside the target and renames it over the
// target once whole, all in the held folder. NotMade when no file can be
// made there; Failed when a write, the status or the rename fails (the new
// file removed again).
Beside write_beside(const SaveTarget& t, std::string_view data, SaveWriteFn write, std::string& why) {
    const int folder = t.folder.get();
    remove_dead_saves(folder, t.name);
    std::string beside;
    HeldFd fd = make_beside(folder, t.name, beside);
    if (!fd.valid()) return Beside::NotMade;
    bool whole = write_all(write, fd.get(), data.data(), data.size()) && give_status(fd.get(), t) &&
                 ::fsync(fd.get()) == 0;
    if (::close(fd.release()) != 0) whole = false;
    if (whole && ::renameat(folder, beside.c_str(), folder, t.name.c_str()) != 0) {
        why = errno_text(t.path, errno);
        whole = false;
    }
    if (!whole) {
        (void)::unlinkat(folder, beside.c_str(), 0);
        return Beside::Failed;
    }
    // The rename itself on disk, so that a machine that stops now keeps it.
    if (HeldFd flush = readable_folder(folder); flush.valid()) (void)::fsync(flush.get());
    return Beside::Saved;
}

// Where the earlier content of a file rewritten in place is kept until the
// new one is whole: beside it ("<stem>.cvn-undo") when the user can write
// its folder, so that it lies on the same disk; else in the user's runtime
// folder under the file's device and inode ("undo.<dev>.<ino>").
struct UndoPlace {
    HeldFd folder;
    std::string name;
};

std::vector<UndoPlace> undo_places(const SaveTarget& t, const struct stat& file) {
    std::vector<UndoPlace> out;
    if (::faccessat(t.folder.get(), ".", W_OK | X_OK, AT_EACCESS) == 0) {
        HeldFd here(::fcntl(t.folder.get(), F_DUPFD_CLOEXEC, 0));
        if (here.valid()) out.push_back({std::move(here), stem_of(t.name) + ".cvn-undo"});
        return out;
    }
    const UserFolder run = user_runtime_folder();
    if (run.usable()) {
        HeldFd there(open_at(AT_FDCWD, run.path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW));
        if (there.valid())
            out.push_back({std::move(there),
                           "undo." + std::to_string(file.st_dev) + "." + std::to_string(file.st_ino)});
    }
    return out;
}

bool any_undo(const std::vector<UndoPlace>& places) {
    struct stat sb {};
    return std::any_of(places.begin(), places.end(), [&](const UndoPlace& p) {
        return ::fstatat(p.folder.get(), p.name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0;
    });
}

// Puts the earlier content a recovery file keeps back into the file on fd
// (held exclusively) when the recovery file is whole, and removes the
// recovery file: one left incomplete means the file was not touched yet,
// one that keeps another file (no longer at this name, or whose inode this
// file got) is of no use. A recovery file that is not this user's is left
// alone. False when the content cannot be put back.
bool undo_from(int fd, const FileIdentity& file, const UndoPlace& place) {
    HeldFd undo(open_at(place.folder.get(), place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    if (!undo.valid()) return true;
    struct stat sb {};
    if (::fstat(undo.get(), &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_uid != ::geteuid()) return true;
    std::string kept;
    if (!read_all(undo.get(), kept)) return false;
    std::string_view earlier;
    if (recovered_content(kept, file, earlier)) {
        if (!pwrite_all(fd, earlier.data(), earlier.size(), 0) ||
            ::ftruncate(fd, static_cast<off_t>(earlier.size())) != 0 || ::fsync(fd) != 0)
            return false;
    }
    (void)::unlinkat(place.folder.get(), place.name.c_str(), 0);
    return true;
}

bool undo_all(int fd, const struct stat& file, const std::vector<UndoPlace>& places) {
    const FileIdentity id = identity_of(fd, file);
    bool ok = true;
    for (const UndoPlace& p : places) ok = undo_from(fd, id, p) && ok;
    return ok;
}

// Keeps the earlier content of the file in a recovery file, whole and on
// disk before the file is touched; gives the place, or -1 when no place
// takes it.
int keep_earlier(const std::vector<UndoPlace>& places, int target, const struct stat& file,
                 std::string_view earlier) {
    std::string record;
    if (!recovery_record(identity_of(target, file), earlier, record)) return -1;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const UndoPlace& p = places[i];
        HeldFd fd(open_at(p.folder.get(), p.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
        if (!fd.valid()) continue;
        HeldFd flush = readable_folder(p.folder.get());
        if (pwrite_all(fd.get(), record.data(), record.size(), 0) && ::fsync(fd.get()) == 0 &&
            ::close(fd.release()) == 0 && (!flush.valid() || ::fsync(flush.get()) == 0))
            return static_cast<int>(i);
        (void)::unlinkat(p.folder.get(), p.name.c_str(), 0);
    }
    return -1;
}

enum class InPlace { Written, NotOpened, InUse, Failed };

// The target opened for writing in place, relative to the held folder, and
// held exclusively (the lock every open of the system layer asks for,
// shared or exclusive, is refused meanwhile); Written when it is held.
InPlace hold_target(const SaveTarget& t, HeldFd& fd, struct stat& now, std::string& why) {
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
        why = t.path + ": the file is in use by another program";
        return InPlace::InUse;
    }
    return InPlace::Written;
}

// Undoes a save in place of the target that was cut short, when it left a
// recovery file: Written when there was nothing to undo or it is undone.
InPlace undo_cut_save(const SaveTarget& t, std::string& why) {
    if (!t.exists || !S_ISREG(t.file.st_mode)) return InPlace::Written;
    const std::vector<UndoPlace> places = undo_places(t, t.file);
    if (!any_undo(places)) return InPlace::Written;
    HeldFd fd;
    struct stat now {};
    const InPlace held = hold_target(t, fd, now, why);
    if (held != InPlace::Written) return held == InPlace::NotOpened ? InPlace::Failed : held;
    if (undo_all(fd.get(), now, places)) return InPlace::Written;
    why = t.path + ": the earlier content of a save cut short cannot be put back";
    return InPlace::Failed;
}

// Writes data over the existing file itself, which keeps its mode, owner
// and other names. The space is taken first, so that a full disk changes
// nothing; the earlier bytes are kept in a recovery file until the new ones
// are whole, and written back when a write fails.
InPlace write_in_place(const SaveTarget& t, std::string_view data, SaveWriteFn write, std::string& why) {
    HeldFd fd;
    struct stat now {};
    if (const InPlace held = hold_target(t, fd, now, why); held != InPlace::Written) return held;
    const std::vector<UndoPlace> places = undo_places(t, now);
    if (!undo_all(fd.get(), now, places)) {
        why = t.path + ": the earlier content of a save cut short cannot be put back";
        return InPlace::Failed;
    }
    std::string earlier;
    if (!read_all(fd.get(), earlier)) return InPlace::Failed;
    const int kept = keep_earlier(places, fd.get(), now, earlier);
    if (kept < 0) {
        why = t.path + ": no place to keep its earlier content while it is rewritten";
        return InPlace::Failed;
    }
    bool ok = true;
    if (!data.empty()) {
        const int r = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(data.size()));
        if (r != 0 && r != EOPNOTSUPP && r != EINVAL) ok = false;
    }
    bool put_back = true;
    if (ok) {
        ok = ::lseek(fd.get(), 0, SEEK_SET) == 0 && write_all(write, fd.get(), data.data(), data.size()) &&
             ::ftruncate(fd.get(), static_cast<off_t>(data.size())) == 0 && ::fsync(fd.get()) == 0;
        if (!ok)
            put_back = pwrite_all(fd.get(), earlier.data(), earlier.size(), 0) &&
                       ::ftruncate(fd.get(), static_cast<off_t>(earlier.size())) == 0 &&
                       ::fsync(fd.get()) == 0;
    }
    // Kept until the file holds one whole content again; when the earlier
    // bytes could not be written back, the next save or open tries again.
    if (put_back)
        (void)::unlinkat(places[static_cast<std::size_t>(kept)].folder.get(),
                         places[static_cast<std::size_t>(kept)].name.c_str(), 0);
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
    // replaced.
    if (const InPlace undone = undo_cut_save(t, why); undone != InPlace::Written) return answer(undone);
    // A file a new one cannot stand in for (other names, another owner or a
    // group this user cannot give) is written in place: a new file renamed
    // over it would part it from its other names or change its ownership.
    const bool beside_first = beside_keeps_all(t);
    if (beside_first) {
        switch (write_beside(t, data, write, why)) {
            case Beside::Saved:
                return kSaved;
            case Beside::Failed:
                return kSaveFailed;
            case Beside::NotMade:
                // A folder in which no new file can be made may still hold
                // a file the user can write.
                if (!t.exists) {
                    why = errno_text(t.path, errno);
                    return kSaveFailed;
                }
                break;
        }
    }
    const InPlace in_place = write_in_place(t, data, write, why);
    if (in_place != InPlace::NotOpened) return answer(in_place);
    if (beside_first) return kSaveFailed;
    switch (write_beside(t, data, write, why)) {
        case Beside::Saved:
            return kSaved;
        default:
            return kSaveFailed;
    }
}

// Follows the text of a link of the user's own or root's: its names go
// before the rest of the path, from the top when it starts with "/".
bool follow_link(int link, const struct stat& sb, std::deque<std::string>& parts, std::vector<HeldFd>& held,
                 std::vector<std::string>& names, int& err) {
    std::vector<char> to(static_cast<std::size_t>(sb.st_size > 0 ? sb.st_size : 255) + 2);
    const ssize_t n = ::readlinkat(link, "", to.data(), to.size());
    if (n < 0) {
        err = errno;
        return false;
    }
    if (static_cast<std::size_t>(n) >= to.size()) {
        err = ENAMETOOLONG;
        return false;
    }
    const std::string target(to.data(), static_cast<std::size_t>(n));
    if (!target.empty() && target.front() == '/') {
        held.resize(1);
        names.clear();
    }
    std::deque<std::string> more = components(target);
    parts.insert(parts.begin(), more.begin(), more.end());
    return true;
}

std::string path_of(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += "/" + n;
    return out.empty() ? "/" : out;
}

}  // namespace

bool recovery_record(const FileIdentity& file, std::string_view earlier, std::string& record) {
    ByteWriter w;
    w.raw(kUndoMagic, sizeof kUndoMagic);
    w.u64(file.dev);
    w.u64(file.ino);
    w.u64(file.born);
    w.u32(file.born_ns);
    w.u64(earlier.size());
    w.u64(checksum(earlier));
    w.raw(earlier.data(), earlier.size());
    if (!w.ok()) return false;
    record.assign(reinterpret_cast<const char*>(w.bytes().data()), w.size());
    return true;
}

bool recovered_content(std::string_view record, const FileIdentity& file, std::string_view& earlier) {
    ByteReader r(record.data(), record.size());
    const auto magic = r.take(sizeof kUndoMagic);
    FileIdentity of;
    of.dev = r.u64();
    of.ino = r.u64();
    of.born = r.u64();
    of.born_ns = r.u32();
    const std::uint64_t length = r.u64(), sum = r.u64();
    if (!r.ok() || !std::equal(magic.begin(), magic.end(), kUndoMagic) || !(of == file) ||
        r.remaining() != length)
        return false;
    const std::string_view content = record.substr(kUndoHead);
    if (checksum(content) != sum) return false;
    earlier = content;
    return true;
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
    // that holds it. `held` are the folders reached so far (the top first),
    // `names` their names; a ".." goes back to the folder held before, as
    // the path text reads.
    std::vector<HeldFd> held;
    held.emplace_back(open_at(AT_FDCWD, "/", O_PATH | O_DIRECTORY));
    if (!held.back().valid()) return failed(t, errno);
    std::vector<std::string> names;
    std::deque<std::string> parts = components(named);
    int links = 0;
    while (!parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            if (held.size() > 1) {
                held.pop_back();
                names.pop_back();
            }
            continue;
        }
        const std::string next = (names.empty() ? "" : path_of(names)) + "/" + part;
        HeldFd fd(open_at(held.back().get(), part.c_str(), O_PATH | O_NOFOLLOW));
        struct stat sb {};
        if (!fd.valid() || ::fstat(fd.get(), &sb) != 0) {
            const int err = errno;
            t.path = next;
            if (err != ENOENT || !parts.empty()) return failed(t, err);
            // A missing last name is the new file the save makes.
            t.folder = std::move(held.back());
            t.name = part;
            return check_file(std::move(t));
        }
        if (S_ISLNK(sb.st_mode)) {
            t.path = next;
            if (!own_or_root(sb.st_uid))
                return refused(t, next + " is a link made by user " + who(sb.st_uid) +
                                      "; a save follows only links of the user's own or root's");
            if (++links > kMaxLinks) return failed(t, ELOOP);
            int err = 0;
            if (!follow_link(fd.get(), sb, parts, held, names, err)) return failed(t, err);
            continue;
        }
        if (parts.empty()) {
            t.path = next;
            t.exists = true;
            t.file = sb;
            t.folder = std::move(held.back());
            t.name = part;
            return check_file(std::move(t));
        }
        if (!S_ISDIR(sb.st_mode)) {
            t.path = next;
            return failed(t, ENOTDIR);
        }
        held.push_back(std::move(fd));
        names.push_back(part);
    }
    // A path of folders only: no file to save into.
    t.path = path_of(names);
    t.exists = true;
    if (::fstat(held.back().get(), &t.file) != 0) return failed(t, errno);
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

int restore_interrupted_save(std::string_view path) {
    try {
        const SaveTarget t = save_target(path);
        if (!t.allowed() || !t.exists) return kSaved;
        std::string why;
        return answer(undo_cut_save(t, why));
    } catch (...) {
        // Out of memory: the file stays as it is; the next save tries again.
        return kSaveFailed;
    }
}

}  // namespace cvn::sys
