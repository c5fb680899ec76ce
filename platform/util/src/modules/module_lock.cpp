// The registry's machine-wide lock: open file description record locks on a
// small file of the user's runtime folder (see module_lock.hpp).
#include "module_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cvn/sys_paths.hpp"

namespace cvn::util {
namespace {

constexpr off_t kLockByte = 0;
constexpr off_t kAttachByte = 1;

int record_lock(int fd, short type, off_t byte, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    int rc;
    do {
        rc = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

// How often attach opens the name anew when a leaving process removed it.
constexpr int kReopenAttempts = 100;

}  // namespace

MachineLock::~MachineLock() {
    close();
}

int MachineLock::open(const std::string& path) {
    name_ = path;
    return reopen();
}

int MachineLock::reopen() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    const int fd = ::open(name_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno == ELOOP ? EACCES : errno;
    struct stat sb;
    if (::fstat(fd, &sb) != 0) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    // Only an object of our own that nobody else may open is trusted.
    if (sb.st_uid != ::geteuid() || (sb.st_mode & 077) != 0) {
        ::close(fd);
        return EACCES;
    }
    fd_ = fd;
    return 0;
}

int MachineLock::attach(bool& alone) {
    alone = false;
    gate_.lock();
    int open_err = EAGAIN;
    for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
        if (fd_ < 0) {
            open_err = reopen();
            if (open_err != 0) break;
        }
        if (int err = record_lock(fd_, F_WRLCK, kLockByte, true); err != 0) {
            gate_.unlock();
            return err;
        }
        if (!cvn::sys::path_refers_to(name_, fd_)) {  // removed by a process that left last
            ::close(fd_);
            fd_ = -1;
            continue;
        }
        // Nobody else joined when the attach byte can be had exclusively.
        alone = record_lock(fd_, F_WRLCK, kAttachByte, false) == 0;
        const int err = record_lock(fd_, F_RDLCK, kAttachByte, true);
        if (err != 0) {
            (void)record_lock(fd_, F_UNLCK, kLockByte, false);
            gate_.unlock();
            return err;
        }
        attached_ = true;
        return 0;  // holding the lock
    }
    gate_.unlock();
    return open_err != 0 ? open_err : EAGAIN;
}

int MachineLock::acquire() {
    gate_.lock();
    if (fd_ < 0) {
        gate_.unlock();
        return EBADF;
    }
    const int err = record_lock(fd_, F_WRLCK, kLockByte, true);
    if (err != 0) gate_.unlock();
    return err;
}

void MachineLock::release() {
    (void)record_lock(fd_, F_UNLCK, kLockByte, false);
    gate_.unlock();
}

void MachineLock::close() {
    std::lock_guard<std::mutex> hold(gate_);
    if (fd_ < 0) return;
    if (attached_ && record_lock(fd_, F_WRLCK, kLockByte, true) == 0) {
        // The last to leave (no shared attach lock but ours) removes the name.
        if (record_lock(fd_, F_WRLCK, kAttachByte, false) == 0 && cvn::sys::path_refers_to(name_, fd_))
            ::unlink(name_.c_str());
    }
    attached_ = false;
    ::close(fd_);  // drops every record lock of this open file
    fd_ = -1;
}

}  // namespace cvn::util
