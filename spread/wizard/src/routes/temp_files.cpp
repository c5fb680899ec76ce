// Temporary files and the few file calls of the system layer the wizard
// makes, and the copy of a finished file over a user's file.
#include "temp_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cvn/sys_paths.hpp"
#include "cvn/util/temp_names.hpp"

namespace cvn::wizard {

namespace seams {
FileOpenFn file_open = &CvnSdFileOpen;
FileWriteFn file_write = &CvnSdFileWrite;
}  // namespace seams

namespace {
// The file a copy to `to` replaces, as the file system names it: the path
// mapped as the system layer maps it, a link followed to the file it
// names, so that the link stays and the file behind it gets the copy.
std::filesystem::path copy_target(const std::string& to) {
    std::filesystem::path real = cvn::sys::map_path(to);
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(real, ec))) {
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(real, ec);
        if (!ec) real = resolved;
    }
    return real;
}

// Writes all of data; false when a write fails or writes nothing.
bool write_all(std::int32_t fd, const char* data, std::int32_t size) {
    while (size > 0) {
        CvnSdStatus st{};
        std::int32_t put = 0;
        if (seams::file_write(&st, fd, data, static_cast<std::uint32_t>(size), &put) != 0 || put <= 0 ||
            put > size)
            return false;
        data += put;
        size -= put;
    }
    return true;
}

}  // namespace

Status make_temp_file(std::string& path) {
    path.clear();
    std::string dir;
    if (!cvn::util::client_temp_folder(dir)) return Status(kNoTempName);
    if (cvn::util::reserve_temp_file_in(dir, cvn::util::kLastTempNumber, path) != 0)
        return Status(kNoTempName);
    return Status();
}

Status open_for_reading(const std::string& path, std::int32_t& fd) {
    CvnSdStatus st{};
    fd = -1;
    if (seams::file_open(&st, path.c_str(), CVNSD_O_RDONLY | CVNSD_O_BINARY, 0, &fd) != 0)
        return Status(kFileFailed);
    return Status();
}

Status open_for_writing(const std::string& path, std::int32_t& fd) {
    CvnSdStatus st{};
    fd = -1;
    if (seams::file_open(&st, path.c_str(), CVNSD_O_RDWR | CVNSD_O_CREAT | CVNSD_O_TRUNC | CVNSD_O_BINARY,
                         CVNSD_S_IREAD | CVNSD_S_IWRITE, &fd) != 0)
        return Status(kFileFailed);
    return Status();
}

void close_file(std::int32_t fd) {
    CvnSdStatus st{};
    (void)CvnSdFileClose(&st, fd);
}

void remove_file(const std::string& path) {
    CvnSdStatus st{};
    (void)CvnSdFileRemove(&st, path.c_str());
}

namespace {

// The whole of the file `from`, read 256 bytes at a time; false when it
// cannot be opened or a read fails.
bool read_whole(const std::string& from, std::string& data) {
    constexpr std::size_t kStep = 256;
    std::int32_t in = -1;
    if (!open_for_reading(from, in).ok()) return false;
    char buffer[kStep];
    bool whole = true;
    for (;;) {
        CvnSdStatus st{};
        std::int32_t got = 0;
        if (CvnSdFileRead(&st, in, buffer, kStep, &got) != 0 || got < 0) {
            whole = false;
            break;
        }
        data.append(buffer, static_cast<std::size_t>(got));
        if (static_cast<std::size_t>(got) < kStep) break;
    }
    close_file(in);
    return whole;
}

// Writes data into a new file beside target and renames it over target once
// whole; the new file gets `mode` when given (>= 0). False when no file can
// be made beside target (`made` false) or a write or the rename fails (the
// new file removed again).
bool write_beside(const std::filesystem::path& target, const std::string& data, int mode, bool& made) {
    constexpr std::size_t kStep = 256;
    made = false;
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");
    std::string beside;
    if (cvn::util::reserve_temp_file_in(folder, cvn::util::kLastTempNumber, beside) != 0) return false;
    std::int32_t out = -1;
    if (!open_for_writing(beside, out).ok()) {
        remove_file(beside);
        return false;
    }
    made = true;
    bool whole = true;
    for (std::size_t at = 0; whole && at < data.size(); at += kStep)
        whole =
            write_all(out, data.data() + at, static_cast<std::int32_t>(std::min(kStep, data.size() - at)));
    CvnSdStatus st{};
    if (whole && CvnSdFileFlush(&st, out) != 0) whole = false;
    if (CvnSdFileClose(&st, out) != 0) whole = false;
    const std::string written = cvn::sys::map_path(beside);
    if (whole && mode >= 0) (void)::chmod(written.c_str(), static_cast<mode_t>(mode));
    if (whole) whole = std::rename(written.c_str(), target.c_str()) == 0;
    if (!whole) remove_file(beside);
    return whole;
}

enum class InPlace { Written, NotOpened, Failed };

// Writes data over the existing file target itself, which keeps its mode,
// owner and other names. The space is taken first, so that a full disk
// changes nothing; when a write still fails, the earlier bytes are written
// back. NotOpened: the file cannot be opened for writing (nothing changed).
InPlace write_in_place(const std::filesystem::path& target, const std::string& data) {
    CvnSdStatus st{};
    std::int32_t fd = -1;
    if (seams::file_open(&st, target.c_str(), CVNSD_O_RDWR | CVNSD_O_BINARY, 0, &fd) != 0)
        return InPlace::NotOpened;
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
        ok = ::lseek(fd, 0, SEEK_SET) == 0 &&
             (data.empty() || write_all(fd, data.data(), static_cast<std::int32_t>(data.size()))) &&
             ::ftruncate(fd, static_cast<off_t>(data.size())) == 0 && CvnSdFileFlush(&st, fd) == 0;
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
    if (CvnSdFileClose(&st, fd) != 0) ok = false;
    return ok ? InPlace::Written : InPlace::Failed;
}

}  // namespace

Status copy_file(const std::string& from, const std::string& to) {
    // The whole text is ready before the user's file is touched.
    std::string data;
    if (!read_whole(from, data)) return Status(kFileFailed);
    if (data.size() > static_cast<std::size_t>(INT32_MAX)) return Status(kFileFailed);
    const std::filesystem::path target = copy_target(to);
    struct stat earlier {};
    const bool exists = ::stat(target.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode);
    // A file with other names, or of another owner or group, is written in
    // place: a new file renamed over it would part it from its other names
    // and give it this user's ownership. One this user may not write, but
    // may replace in a folder of theirs, is still replaced.
    const bool shared =
        exists && (earlier.st_nlink > 1 || earlier.st_uid != ::geteuid() || earlier.st_gid != ::getegid());
    if (shared) {
        const InPlace in_place = write_in_place(target, data);
        if (in_place != InPlace::NotOpened)
            return in_place == InPlace::Written ? Status() : Status(kFileFailed);
    }
    // A new file beside the user's, renamed over it once whole (an exclusive
    // create: nothing planted there is written through), so that a failure
    // part way keeps the user's file; it takes the earlier file's
    // permissions.
    bool made = false;
    if (write_beside(target, data, exists ? static_cast<int>(earlier.st_mode & 07777) : -1, made))
        return Status();
    // A folder in which no new file can be made may still hold a file the
    // user can write.
    if (made || !exists || shared) return Status(kFileFailed);
    return write_in_place(target, data) == InPlace::Written ? Status() : Status(kFileFailed);
}

}  // namespace cvn::wizard
