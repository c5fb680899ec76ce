// Reading, writing and positioning numbered files, line reading, end-of-file
// and length tests, commits, and the record lock calls (which do nothing).
// Positions and counts are signed 32-bit as callers hold them; a value that
// does not fit is a failure (EOVERFLOW), never a truncated number.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "cvnsys_file.h"
#include "status_pair.hpp"

using cvn::sys::set_errno_status;
using cvn::sys::set_status;

namespace {

// read(2) that survives signals; at most INT32_MAX bytes.
ssize_t read_some(int fd, void* buf, std::uint32_t size) {
    // A larger request is cut down rather than refused: 3,000,000,000 asks for 2,147,483,647
    // bytes, so the result fits the int32_t count that callers get back.
    const std::size_t n = size > INT32_MAX ? static_cast<std::size_t>(INT32_MAX) : size;
    ssize_t got;
    do {
        got = ::read(fd, buf, n);
    } while (got < 0 && errno == EINTR);
    return got;
}

// Moves the position; -1 with errno on failure, EOVERFLOW past 2 GB.
off_t seek_to(int fd, off_t offset, int origin) {
    // Linux's lseek knows further origins, such as SEEK_DATA and SEEK_HOLE, so anything outside
    // the three is refused before the call.
    if (origin < 0 || origin > 2) {
        errno = EINVAL;
        return -1;
    }
    // The origins 0, 1, 2 are SEEK_SET, SEEK_CUR, SEEK_END.
    const off_t pos = ::lseek(fd, offset, origin);
    // Lets CvnSdFileLSeek and CvnSdFileTell cast the result to int32_t without loss.
    if (pos > INT32_MAX) {
        errno = EOVERFLOW;
        return -1;
    }
    return pos;
}

}  // namespace

// One read is made, so a count below size is still a success, and the end of the file is status 0
// with a count of 0. CvnSdFileGets, in contrast, reports the end as a status of its own.
CVNSYS_API int32_t CvnSdFileRead(CvnSdStatus* st, int32_t fd, void* buf, uint32_t size, int32_t* count) {
    if (buf == nullptr || count == nullptr) return set_status(st, CVNSD_BAD_ARG);
    const ssize_t got = read_some(fd, buf, size);
    if (got < 0) {
        *count = -1;
        return set_errno_status(st, CVNSD_FILE_READ);
    }
    *count = static_cast<int32_t>(got);
    return set_status(st, 0);
}

CVNSYS_API int32_t CvnSdFileWrite(CvnSdStatus* st, int32_t fd, const void* data, uint32_t length,
                                  int32_t* count) {
    if (data == nullptr || count == nullptr) return set_status(st, CVNSD_BAD_ARG);
    // Refused, not cut down as in a read, because success here means that the whole length went
    // out.
    if (length > INT32_MAX) {
        *count = -1;
        return set_status(st, CVNSD_FILE_WRITE, EINVAL);
    }
    // write(2) may take part of the data; keep going until all of it is out.
    const auto* p = static_cast<const unsigned char*>(data);
    // With 10 bytes of which the first write takes 4, done becomes 4 and the next round sends 6
    // from p + 4. A length of 0 skips the loop and succeeds with a count of 0.
    std::size_t done = 0;
    while (done < length) {
        const ssize_t put = ::write(fd, p + done, length - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            *count = -1;
            return set_errno_status(st, errno == ENOSPC ? CVNSD_DISK_FULL : CVNSD_FILE_WRITE);
        }
        done += static_cast<std::size_t>(put);
    }
    *count = static_cast<int32_t>(done);
    return set_status(st, 0);
}

CVNSYS_API int32_t CvnSdFileLSeek(CvnSdStatus* st, int32_t fd, int32_t offset, int32_t origin, int32_t* pos) {
    const off_t at = seek_to(fd, offset, origin);
    if (at < 0) {
        if (pos != nullptr) *pos = -1;
        return set_errno_status(st, CVNSD_FILE_SEEK);
    }
    // The position is optional here, unlike in CvnSdFileTell, where it is the only result.
    if (pos != nullptr) *pos = static_cast<int32_t>(at);
    return set_status(st, 0);
}

CVNSYS_API int32_t CvnSdFileTell(CvnSdStatus* st, int32_t fd, int32_t* pos) {
    if (pos == nullptr) return set_status(st, CVNSD_BAD_ARG);
    const off_t at = seek_to(fd, 0, SEEK_CUR);
    if (at < 0) {
        *pos = -1;
        return set_errno_status(st, CVNSD_FILE_TELL);
    }
    *pos = static_cast<int32_t>(at);
    return set_status(st, 0);
}

CVNSYS_API int32_t CvnSdFileLength(CvnSdStatus* st, int32_t fd, int32_t* length) {
    if (length == nullptr) return set_status(st, CVNSD_BAD_ARG);
    struct stat sb;
    if (::fstat(fd, &sb) != 0) {
        *length = -1;
        return set_errno_status(st, CVNSD_FILE_LENGTH);
    }
    // fstat succeeded, so errno says nothing about this failure and EOVERFLOW is passed by hand.
    if (sb.st_size > INT32_MAX) {
        *length = -1;
        return set_status(st, CVNSD_FILE_LENGTH, EOVERFLOW);
    }
    *length = static_cast<int32_t>(sb.st_size);
    return set_status(st, 0);
}

CVNSYS_API int32_t CvnSdFileEof(CvnSdStatus* st, int32_t fd, uint8_t* flag) {
    if (flag == nullptr) return set_status(st, CVNSD_BAD_ARG);
    struct stat sb;
    if (::fstat(fd, &sb) != 0) return set_errno_status(st, CVNSD_FILE_EOF);
    // Calls lseek directly because seek_to would fail past 2 GB, while this test only compares two
    // off_t values. An empty file is at its end from the start, as 0 >= 0.
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) return set_errno_status(st, CVNSD_FILE_EOF);
    *flag = at >= sb.st_size ? 1 : 0;
    return set_status(st, 0);
}

CVNSYS_API int32_t CvnSdFileGets(CvnSdStatus* st, int32_t fd, char* buf, int32_t size) {
    if (buf == nullptr || size <= 0) return set_status(st, CVNSD_BAD_ARG);
    // Only the terminator fits. Going on would read 0 bytes, which the test below takes for the
    // end of the file.
    if (size == 1) {
        buf[0] = '\0';
        return set_status(st, 0);
    }
    const ssize_t got = read_some(fd, buf, static_cast<std::uint32_t>(size - 1));
    if (got < 0) return set_errno_status(st, CVNSD_FILE_GETS);
    if (got == 0) {
        buf[0] = '\0';
        return set_status(st, CVNSD_FILE_GETS_EOF);
    }
    buf[got] = '\0';
    // With size 8 and "ab\ncdef" ahead, 7 bytes are read, keep is 3 and the position goes back by
    // 4, so the caller gets "ab\n" and the next call starts at "cdef". When the newline is the
    // last byte read no seek is made, so a line arriving alone through a pipe works too.
    const void* nl = std::memchr(buf, '\n', static_cast<std::size_t>(got));
    if (nl != nullptr) {
        const ssize_t keep = static_cast<const char*>(nl) - buf + 1;
        // Hand the bytes after the newline back to the file.
        if (keep < got && ::lseek(fd, -static_cast<off_t>(got - keep), SEEK_CUR) < 0) {
            return set_errno_status(st, CVNSD_FILE_GETS);
        }
        buf[keep] = '\0';
    }
    return set_status(st, 0);
}

CVNSYS_API int32_t CvnSdFileFlush(CvnSdStatus* st, int32_t fd) {
    // Writes go straight to write(2) with no buffer in this layer, so fsync is all there is to
    // flush.
    if (::fsync(fd) != 0) return set_errno_status(st, CVNSD_FILE_FLUSH);
    return set_status(st, 0);
}

// The arguments after the status are never read, so their number and types have no effect.
CVNSYS_API int32_t CvnSdFileLock(CvnSdStatus* st, ...) {
    return set_status(st, 0);
}
CVNSYS_API int32_t CvnSdFileUnlock(CvnSdStatus* st, ...) {
    return set_status(st, 0);
}
