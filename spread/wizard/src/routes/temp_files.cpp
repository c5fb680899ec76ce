// Temporary files and the few file calls of the system layer the wizard
// makes, and the copy of a finished file over a user's file.
#include "temp_files.hpp"

#include <sys/stat.h>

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
// The numbers of temporary names run from 0 to this one (99,999 tries).
constexpr int kLastTempNumber = 99998;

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
    if (cvn::util::reserve_temp_file_in(dir, kLastTempNumber, path) != 0) return Status(kNoTempName);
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

Status copy_file(const std::string& from, const std::string& to) {
    constexpr std::size_t kStep = 256;
    std::int32_t in = -1;
    if (Status s = open_for_reading(from, in); !s.ok()) return s;
    // The copy goes into a new file of the target's folder (an exclusive
    // create: nothing planted there is written through), renamed over the
    // target once whole, so that a failure part way keeps the user's file.
    const std::filesystem::path target = copy_target(to);
    std::string beside;
    std::int32_t out = -1;
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");
    if (cvn::util::reserve_temp_file_in(folder, kLastTempNumber, beside) != 0) {
        close_file(in);
        return Status(kFileFailed);
    }
    if (Status s = open_for_writing(beside, out); !s.ok()) {
        close_file(in);
        remove_file(beside);
        return s;
    }
    bool whole = true;
    char buffer[kStep];
    for (;;) {
        CvnSdStatus st{};
        std::int32_t got = 0;
        if (CvnSdFileRead(&st, in, buffer, kStep, &got) != 0 || got < 0 ||
            (got > 0 && !write_all(out, buffer, got))) {
            whole = false;
            break;
        }
        if (static_cast<std::size_t>(got) < kStep) break;
    }
    close_file(in);
    CvnSdStatus st{};
    if (whole && CvnSdFileFlush(&st, out) != 0) whole = false;
    if (CvnSdFileClose(&st, out) != 0) whole = false;
    const std::string written = cvn::sys::map_path(beside);
    if (whole) {
        // The user's file keeps its permissions; a new one gets the
        // owner-only ones the system layer creates files with.
        struct stat earlier {};
        if (::stat(target.c_str(), &earlier) == 0) (void)::chmod(written.c_str(), earlier.st_mode & 07777);
        whole = std::rename(written.c_str(), target.c_str()) == 0;
    }
    if (!whole) {
        remove_file(beside);
        return Status(kFileFailed);
    }
    return Status();
}

}  // namespace cvn::wizard
