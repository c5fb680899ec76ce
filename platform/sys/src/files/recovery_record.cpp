// The recovery record of a save in place (recovery_record.hpp): its bytes,
// its place beside the file or in the user's runtime folder, its put-back
// after a save cut short (only over what that save could have left), and
// the sweep of records nobody can use any more.
#include "recovery_record.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "cvn/byte_codec.hpp"
#include "cvn/file_owner.hpp"
#include "cvn/sys_paths.hpp"
#include "save_files.hpp"

namespace cvn::sys {

namespace {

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

}  // namespace

// ---- The record's bytes ----

namespace {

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

// ---- Its place ----

namespace {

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

// What the user can change when the runtime folder cannot keep a record.
std::string runtime_advice(const std::string& runtime) {
    return "make " + (runtime.empty() ? std::string("the runtime folder") : runtime) +
           " a folder of the user's own that nobody else can write, or save the file in a folder that only "
           "the "
           "user can write. The file keeps its earlier content";
}

}  // namespace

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

// ---- Its lock, and the record made ----

namespace {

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

}  // namespace

void remove_record(int folder, const std::string& name, int fd) {
    if (still_named(folder, name, fd)) (void)::unlinkat(folder, name.c_str(), 0);
}

bool any_record(const std::vector<UndoPlace>& places) {
    return std::any_of(places.begin(), places.end(), [](const UndoPlace& p) {
        struct stat sb {};
        return open_record(p.folder.get(), p.name, sb).valid();
    });
}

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

// ---- The put-back ----

bool put_back(int fd, std::string_view earlier) {
    return pwrite_all(fd, earlier.data(), earlier.size(), 0) &&
           ::ftruncate(fd, static_cast<off_t>(earlier.size())) == 0 && ::fsync(fd) == 0;
}

namespace {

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

}  // namespace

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

// ---- The sweep ----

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

void sweep_runtime_records() {
    for (const UndoPlace& p : runtime_places()) sweep_records(p.folder.get(), false);
}

bool record_in_use(const SaveTarget& t) {
    for (const UndoPlace& p : undo_places(t, t.file)) {
        struct stat sb {};
        const HeldFd record = open_record(p.folder.get(), p.name, sb);
        if (record.valid() && ::flock(record.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            return true;
    }
    return false;
}

}  // namespace cvn::sys
