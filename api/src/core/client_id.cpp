// Reading and making the client id file.
#include "client_id.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>

#include "api_guard.hpp"
#include "cvn/sys_paths.hpp"
#include "cvnsys_file.h"
#include "instance.hpp"

namespace cvn::api {

namespace {

constexpr const char* kFileName = "Corvane.id";
// Binary, truncate, create, write-only; no other opener while it is written;
// owner read and write.
constexpr std::int32_t kCreateFlags = CVNSD_O_BINARY | CVNSD_O_TRUNC | CVNSD_O_CREAT | CVNSD_O_WRONLY;
constexpr std::int32_t kShare = CVNSD_SH_DENYRW;
constexpr std::int32_t kPermission = CVNSD_S_IREAD | CVNSD_S_IWRITE;
constexpr int kOpenTries = 11;
constexpr std::uint32_t kRetrySleepMs = 1000;

// Reports 1030018 naming the file and why it failed: the folder in the way
// when the folder cannot be used, else what is wrong with the file (what)
// or the system's words for the error of the open or write (syserr), with
// the variable the folder came from. The bare number when the text cannot
// be built.
Status report_id_file(CvnSessionBlock& session, const cvn::sys::UserFolder& folder, const std::string& path,
                      std::uint32_t syserr, const char* what = nullptr) noexcept {
    try {
        std::string why = cvn::sys::folder_problem(folder);
        if (why.empty()) {
            why = what != nullptr ? what
                  : syserr != 0   ? std::generic_category().message(static_cast<int>(syserr))
                                  : "not written";
            why += " (the folder comes from " + folder.named_by + ")";
        }
        const std::string file = path.empty() ? std::string(kFileName) : cvn::sys::map_path(path);
        return report(session, CVNAPI_CLIENT_ID_FILE, CVN_MSG_ERROR, file.c_str(), CVN_ARG_STRING,
                      why.c_str(), CVN_ARG_STRING);
    } catch (...) {
        return report(session, CVNAPI_CLIENT_ID_FILE, CVN_MSG_ERROR);
    }
}

// Another process holds the file open for itself: the one failure that
// waiting can mend.
bool held_by_another(const CvnSdStatus& st) noexcept {
    return st.syserr == EACCES || st.syserr == EBUSY || st.syserr == EAGAIN;
}

}  // namespace

std::string client_id_path() {
    return cvn::sys::windows_dir() + "\\" + kFileName;
}

bool ensure_client_id_file(CvnSessionBlock& session, Status* status) noexcept {
    *status = Status();
    cvn::sys::UserFolder folder;
    std::string path;
    std::string file;  // path as the file system names it
    try {
        folder = cvn::sys::windows_folder();
        if (!folder.path.empty()) path = folder.path + "\\" + kFileName;
        if (!path.empty()) file = cvn::sys::map_path(path);
    } catch (...) {
        *status = report(session, CVNAPI_CLIENT_ID_FILE, CVN_MSG_ERROR);
        return false;
    }
    // The file is never reached through a link: one put in its place could
    // make this program write, or read, a file another chose.
    if (folder.usable() && !file.empty()) {
        struct stat sb;
        if (::lstat(file.c_str(), &sb) == 0 && !S_ISREG(sb.st_mode)) {
            *status =
                report_id_file(session, folder, path, 0,
                               S_ISLNK(sb.st_mode) ? "is a link, and the client id file is never reached "
                                                     "through one; remove it"
                                                   : "is not a regular file; remove it");
            return false;
        }
    }
    CvnSdStatus st{};
    std::uint8_t exists = 0;
    // A check that fails (no memory to map the path) says nothing about the
    // file: treat it as a file that cannot be made rather than truncating a
    // client id that may well be there.
    if (!path.empty() && CvnSdFileAccess(&st, path.c_str(), 0, &exists) != 0) {
        *status = report(session, CVNAPI_CLIENT_ID_FILE, CVN_MSG_ERROR);
        return false;
    }
    if (exists != 0) return true;
    // A folder that is missing, read-only or not a folder stays so: say
    // which one at once rather than waiting for it.
    if (!folder.usable()) {
        *status = report_id_file(session, folder, path, 0);
        return false;
    }

    std::int32_t fd = -1;
    for (int attempt = 1; attempt <= kOpenTries; ++attempt) {
        if (CvnSdFileSOpen(&st, path.c_str(), kCreateFlags, kShare, kPermission, &fd) == 0) break;
        fd = -1;
        if (!held_by_another(st)) break;
        if (attempt < kOpenTries) sleep_ms(kRetrySleepMs);
    }
    bool written = false;
    if (fd != -1) {
        const std::uint32_t value = static_cast<std::uint32_t>(std::time(nullptr) % 100000) * 100u;
        std::int32_t count = 0;
        written = CvnSdFileWrite(&st, fd, &value, sizeof value, &count) == 0 && count == sizeof value;
        CvnSdStatus closing{};  // keeps the write's error for the message
        (void)CvnSdFileClose(&closing, fd);
    }
    if (!written) *status = report_id_file(session, folder, path, st.syserr);
    return false;
}

std::uint32_t read_client_id() noexcept {
    try {
        // As it is made: never through a link.
        struct stat sb;
        if (::lstat(cvn::sys::map_path(client_id_path()).c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return 0;
        CvnSdStatus st{};
        std::int32_t fd = -1;
        if (CvnSdFileOpen(&st, client_id_path().c_str(), CVNSD_O_BINARY | CVNSD_O_RDONLY, 0, &fd) != 0)
            return 0;
        std::uint32_t value = 0;
        std::int32_t count = 0;
        const bool ok = CvnSdFileRead(&st, fd, &value, sizeof value, &count) == 0 && count == sizeof value;
        (void)CvnSdFileClose(&st, fd);
        return ok ? value : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace cvn::api
