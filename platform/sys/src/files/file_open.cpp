// Opening and closing numbered files, and the file status probe. Share
// restrictions: every open of this layer holds a flock on its open file,
// shared for ordinary opens and exclusive for the deny share flags, so an
// exclusive open fails while any other open of the file is live (in this or
// another process) and every other open fails while an exclusive one is.
#include "file_open.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "cvn/sys_paths.hpp"
#include "cvnsys_file.h"
#include "guard.hpp"

namespace cvn::sys {

int translate_open_flags(std::int32_t flags) {
    int out = 0;
    switch (flags & 0x3) {
        case CVNSD_O_RDONLY:
            out = O_RDONLY;
            break;
        case CVNSD_O_WRONLY:
            out = O_WRONLY;
            break;
        case CVNSD_O_RDWR:
            out = O_RDWR;
            break;
        default:
            return -1;
    }
    if ((flags & CVNSD_O_APPEND) != 0) out |= O_APPEND;
    if ((flags & CVNSD_O_CREAT) != 0) out |= O_CREAT;
    if ((flags & CVNSD_O_TRUNC) != 0) out |= O_TRUNC;
    if ((flags & CVNSD_O_EXCL) != 0) out |= O_EXCL;
    // Text and binary mode read the same bytes here; descriptors are not
    // handed down to child processes.
    return out | O_CLOEXEC;
}

mode_t translate_permission(std::int32_t pmode) {
    mode_t m = S_IRUSR;
    if ((pmode & CVNSD_S_IWRITE) != 0) m |= S_IWUSR;
    return m;
}

int translate_share(std::int32_t share) {
    switch (share) {
        case CVNSD_SH_DENYNO:
            return LOCK_SH;
        case CVNSD_SH_DENYRW:
        case CVNSD_SH_DENYWR:
        case CVNSD_SH_DENYRD:
            return LOCK_EX;
        default:
            return -1;
    }
}

int open_locked(std::string_view path, std::int32_t flags, int lock, std::int32_t pmode) {
    const int posix = translate_open_flags(flags);
    if (posix < 0 || (lock != LOCK_SH && lock != LOCK_EX)) {
        errno = EINVAL;
        return -1;
    }
    const std::string real = map_path(path);
    int fd;
    do {
        fd = ::open(real.c_str(), posix & ~O_TRUNC, translate_permission(pmode));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    int rc;
    do {
        rc = ::flock(fd, lock | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    // A file system without flock support cannot keep share restrictions;
    // the open itself still stands.
    if (rc != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        errno = EACCES;  // a sharing violation
        return -1;
    }
    if ((posix & O_TRUNC) != 0 && ::ftruncate(fd, 0) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

namespace {

std::int32_t open_export(CvnSdStatus* st, const char* path, std::int32_t flags, int lock, std::int32_t pmode,
                         std::int32_t* fd, std::uint32_t fail_code) {
    if (path == nullptr || fd == nullptr) return set_status(st, CVNSD_BAD_ARG);
    return guarded(st, CVNSD_NO_MEMORY, [&] {
        const int got = open_locked(path, flags, lock, pmode);
        if (got < 0) {
            *fd = -1;
            return set_errno_status(st, fail_code);
        }
        *fd = got;
        return set_status(st, 0);
    });
}

}  // namespace
}  // namespace cvn::sys

using cvn::sys::set_errno_status;
using cvn::sys::set_status;

CVNSYS_API int32_t CvnSdFileCreate(CvnSdStatus* st, const char* path, int32_t pmode, int32_t* fd) {
    return cvn::sys::open_export(st, path, CVNSD_O_WRONLY | CVNSD_O_CREAT | CVNSD_O_TRUNC, LOCK_SH, pmode, fd,
                                 CVNSD_FILE_CREATE);
}

CVNSYS_API int32_t CvnSdFileOpen(CvnSdStatus* st, const char* path, int32_t flags, int32_t pmode,
                                 int32_t* fd) {
    return cvn::sys::open_export(st, path, flags, LOCK_SH, pmode, fd, CVNSD_FILE_OPEN);
}

CVNSYS_API int32_t CvnSdFileSOpen(CvnSdStatus* st, const char* path, int32_t flags, int32_t share,
                                  int32_t pmode, int32_t* fd) {
    return cvn::sys::open_export(st, path, flags, cvn::sys::translate_share(share), pmode, fd,
                                 CVNSD_FILE_SHARED_OPEN);
}

CVNSYS_API int32_t CvnSdFileClose(CvnSdStatus* st, int32_t fd) {
    // close is not retried on EINTR: the descriptor is gone either way.
    if (::close(fd) != 0 && errno != EINTR) return set_errno_status(st, CVNSD_FILE_CLOSE);
    return set_status(st, 0);
}

CVNSYS_API int32_t CvnSdFileGetStatus(CvnSdStatus* st, const char* path, uint32_t* bits) {
    if (path == nullptr || bits == nullptr) return set_status(st, CVNSD_BAD_ARG);
    return cvn::sys::guarded(st, CVNSD_NO_MEMORY, [&] {
        *bits |= CVNSD_FST_UNDETERMINED;
        const std::string real = cvn::sys::map_path(path);
        if (::access(real.c_str(), F_OK) != 0) {
            *bits |= CVNSD_FST_MISSING;
        } else if (::access(real.c_str(), R_OK) != 0) {
            *bits |= CVNSD_FST_UNREADABLE;
        } else {
            // In use when an exclusive read-write open is refused.
            const int fd = cvn::sys::open_locked(path, CVNSD_O_RDWR | CVNSD_O_BINARY, LOCK_EX, 0);
            if (fd < 0) {
                *bits &= ~(CVNSD_FST_NOT_IN_USE | CVNSD_FST_UNDETERMINED);
                *bits |= CVNSD_FST_IN_USE;
            } else {
                *bits &= ~(CVNSD_FST_IN_USE | CVNSD_FST_UNDETERMINED);
                *bits |= CVNSD_FST_NOT_IN_USE;
                ::close(fd);
            }
        }
        return set_status(st, 0);
    });
}
