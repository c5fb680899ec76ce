// Reading and making the client id file.
#include "client_id.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>

#include "api_guard.hpp"
#include "cvn/leftover_files.hpp"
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
        if (!why.empty()) {
            why += "; until it is mended no settings are read from that folder or kept in it";
        } else if (what == nullptr && !folder.writable()) {
            // A folder the user can only read: its settings are read, and
            // the client id cannot be made there.
            why = "cannot be made: " + cvn::sys::folder_write_problem(folder) +
                  "; until it is made, logins send no client id";
        } else {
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

// Puts the whole file staged under the client id file's name: a file that
// another start put there whole meanwhile is kept (the id is written once);
// one that is not whole is replaced. False, with the error in st, when
// neither can be done.
bool put_in_place(const std::string& staged, const std::string& file, CvnSdStatus& st) noexcept {
    if (::link(staged.c_str(), file.c_str()) == 0) return true;
    if (errno == EEXIST) {
        struct stat sb;
        if (::lstat(file.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_size == sizeof(std::uint32_t))
            return true;
    }
    // A file system without hard links, or a file that is not whole.
    if (::rename(staged.c_str(), file.c_str()) == 0) return true;
    st.syserr = static_cast<std::uint32_t>(errno);
    return false;
}

// Another process holds the file open for itself: the one failure that
// waiting can mend.
bool held_by_another(const CvnSdStatus& st) noexcept {
    return st.syserr == EACCES || st.syserr == EBUSY || st.syserr == EAGAIN;
}

}  // namespace

std::string client_id_path() {
    const std::string dir = cvn::sys::windows_dir();
    return dir.empty() ? std::string() : dir + "\\" + kFileName;
}

bool ensure_client_id_file(CvnSessionBlock& session, Status* status) noexcept {
    *status = Status();
    cvn::sys::UserFolder folder;
    std::string path;
    std::string file;  // path as the file system names it
    std::string folder_path;
    std::string beside_stem;
    try {
        beside_stem = std::string(kFileName) + ".~";
        folder = cvn::sys::windows_folder();
        if (!folder.path.empty()) path = folder.path + "\\" + kFileName;
        if (!path.empty()) file = cvn::sys::map_path(path);
        folder_path = cvn::sys::map_path(folder.path);
    } catch (...) {
        *status = report(session, CVNAPI_CLIENT_ID_FILE, CVN_MSG_ERROR);
        return false;
    }
    // A folder that cannot be used (missing, another user's, or one others
    // can write) is used by nothing: no client id is read from it and none
    // is written. Say which one at once, and that no setting of the
    // user's is kept there until it is mended.
    if (!folder.usable() || file.empty()) {
        *status = report_id_file(session, folder, path, 0);
        return false;
    }
    // What a start that was killed left beside the file (before or after
    // it put the file in place) is removed by the next start that can.
    if (folder.writable()) cvn::sys::remove_files_of_dead_processes(folder_path, beside_stem);
    // The file is never reached through a link: one put in its place could
    // make this program write, or read, a file another chose.
    struct stat sb;
    if (::lstat(file.c_str(), &sb) == 0) {
        if (!S_ISREG(sb.st_mode)) {
            *status =
                report_id_file(session, folder, path, 0,
                               S_ISLNK(sb.st_mode) ? "is a link, and the client id file is never reached "
                                                     "through one; remove it"
                                                   : "is not a regular file; remove it");
            return false;
        }
        // A whole file holds its 4 bytes; anything else (a write that failed
        // on a full disk) is made again as on a first start.
        if (sb.st_size == sizeof(std::uint32_t)) {
            // One the user cannot read (root's own, say) gives logins no
            // client id: said at once, and the file is left as it is.
            const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                (void)::close(fd);
                return true;
            }
            const int err = errno;
            std::string why;
            try {
                why = "cannot be read: " + std::generic_category().message(err) +
                      "; until it can, logins send no client id";
            } catch (...) {
                *status = report(session, CVNAPI_CLIENT_ID_FILE, CVN_MSG_ERROR);
                return false;
            }
            *status = report_id_file(session, folder, path, 0, why.c_str());
            return false;
        }
    } else if (errno != ENOENT) {
        // A check that fails says nothing about the file: treat it as a file
        // that cannot be made rather than replacing a client id that may
        // well be there.
        *status = report_id_file(session, folder, path, static_cast<std::uint32_t>(errno));
        return false;
    }

    // A folder the user cannot write: no try can make the file, and none
    // is waited for.
    if (!folder.writable()) {
        *status = report_id_file(session, folder, path, static_cast<std::uint32_t>(folder.write_error));
        return false;
    }

    // Written beside under a name of this process's own, then put in place
    // whole: a write that fails leaves no file.
    std::string beside;
    std::string staged;  // beside as the file system names it
    try {
        beside = path + ".~" + std::to_string(::getpid());
        staged = cvn::sys::map_path(beside);
    } catch (...) {
        *status = report(session, CVNAPI_CLIENT_ID_FILE, CVN_MSG_ERROR);
        return false;
    }
    CvnSdStatus st{};
    std::int32_t fd = -1;
    for (int attempt = 1; attempt <= kOpenTries; ++attempt) {
        if (CvnSdFileSOpen(&st, beside.c_str(), kCreateFlags, kShare, kPermission, &fd) == 0) break;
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
        if (CvnSdFileClose(&closing, fd) != 0 && written) {
            written = false;
            st = closing;
        }
        if (written && !put_in_place(staged, file, st)) written = false;
        if (!staged.empty()) (void)::unlink(staged.c_str());
    }
    if (!written) *status = report_id_file(session, folder, path, st.syserr);
    return false;
}

std::uint32_t read_client_id() noexcept {
    try {
        // Only from a Windows directory that can be used, and as the file
        // is made: never through a link.
        const std::string path = client_id_path();
        if (path.empty()) return 0;
        struct stat sb;
        if (::lstat(cvn::sys::map_path(path).c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return 0;
        CvnSdStatus st{};
        std::int32_t fd = -1;
        if (CvnSdFileOpen(&st, path.c_str(), CVNSD_O_BINARY | CVNSD_O_RDONLY, 0, &fd) != 0) return 0;
        // Only a whole file, of exactly its 4 bytes, gives the id.
        std::uint32_t value = 0;
        std::int32_t count = 0;
        std::int32_t length = 0;
        const bool ok = CvnSdFileLength(&st, fd, &length) == 0 && length == sizeof value &&
                        CvnSdFileRead(&st, fd, &value, sizeof value, &count) == 0 && count == sizeof value;
        (void)CvnSdFileClose(&st, fd);
        return ok ? value : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace cvn::api
