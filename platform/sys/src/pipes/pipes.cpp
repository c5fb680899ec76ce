// Anonymous pipes, and the read, write and close calls of every pipe end.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "cvnsys_pipe.h"
#include "guard.hpp"
#include "pipe_end.hpp"

using namespace cvn::sys;

namespace {

// Writes without a SIGPIPE: a reader that has gone is the error EPIPE, not
// the end of the calling process.
ssize_t write_quiet(int fd, const void* bytes, std::size_t n) {
    ssize_t r = ::send(fd, bytes, n, MSG_NOSIGNAL);
    if (r >= 0 || errno != ENOTSOCK) return r;
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    r = ::write(fd, bytes, n);
    const int err = errno;
    if (r < 0 && err == EPIPE && !sigismember(&old, SIGPIPE)) {
        const timespec none{0, 0};
        (void)sigtimedwait(&block, nullptr, &none);  // drop the signal our write raised
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return r;
}

}  // namespace

namespace cvn::sys {
int pipe_fd(CvnSdHandle handle) {
    auto p = find_as<PipeEnd>(handle, HandleKind::Pipe);
    return p ? p->io_fd() : -1;
}
}  // namespace cvn::sys

CVNSYS_API int32_t CvnSdPipeCreate(CvnSdStatus* st, CvnSdHandle* out_read, CvnSdHandle* out_write,
                                   uint32_t buffer_size) {
    if (out_read == nullptr || out_write == nullptr) return set_status(st, CVNSD_BAD_ARG);
    return guarded(st, CVNSD_APIPE_CREATE, [&] {
        int fds[2];
        // Not O_CLOEXEC: pipe ends are meant to be inherited by child processes.
        if (::pipe(fds) != 0) return set_errno_status(st, CVNSD_APIPE_CREATE);
        auto r = std::make_shared<FdEnd>(fds[0], true);
        auto w = std::make_shared<FdEnd>(fds[1], true);
        // The size is advice: the system rounds it and may cap it.
        if (buffer_size != 0)
            (void)::fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(std::min<uint32_t>(buffer_size, 1u << 20)));
        *out_read = add_handle(std::move(r));
        *out_write = add_handle(std::move(w));
        return set_status(st, CVNSD_OK);
    });
}

CVNSYS_API int32_t CvnSdPipeClose(CvnSdStatus* st, CvnSdHandle* handle) {
    if (handle == nullptr) return set_status(st, CVNSD_BAD_ARG);
    auto p = remove_as<PipeEnd>(*handle, HandleKind::Pipe);
    if (!p) return set_status(st, CVNSD_APIPE_CLOSE, EBADF);
    if (int err = p->close_end(); err != 0)
        return set_status(st, CVNSD_APIPE_CLOSE, static_cast<uint32_t>(err));
    return set_status(st, CVNSD_OK);
}

CVNSYS_API int32_t CvnSdPipeRead(CvnSdStatus* st, CvnSdHandle* handle, void* buffer, uint32_t count,
                                 uint32_t* bytes_read) {
    if (handle == nullptr || buffer == nullptr || bytes_read == nullptr) return set_status(st, CVNSD_BAD_ARG);
    *bytes_read = 0;
    auto p = find_as<PipeEnd>(*handle, HandleKind::Pipe);
    if (!p || p->io_fd() < 0) return set_status(st, CVNSD_APIPE_READ, EBADF);
    ssize_t n;
    do {
        n = ::read(p->io_fd(), buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return set_errno_status(st, (errno == EAGAIN) ? CVNSD_APIPE_NO_DATA : CVNSD_APIPE_READ);
    // End of stream with bytes asked for: the other end has gone.
    if (n == 0 && count > 0) return set_status(st, CVNSD_APIPE_READ, EPIPE);
    *bytes_read = static_cast<uint32_t>(n);
    return set_status(st, CVNSD_OK);
}

CVNSYS_API int32_t CvnSdPipeWrite(CvnSdStatus* st, CvnSdHandle* handle, const void* buffer, uint32_t count,
                                  uint32_t* bytes_written) {
    if (handle == nullptr || buffer == nullptr || bytes_written == nullptr)
        return set_status(st, CVNSD_BAD_ARG);
    *bytes_written = 0;
    auto p = find_as<PipeEnd>(*handle, HandleKind::Pipe);
    if (!p || p->io_fd() < 0) return set_status(st, CVNSD_APIPE_WRITE, EBADF);
    // All of it, as a blocking pipe write does.
    std::uint32_t done = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = write_quiet(p->io_fd(), bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return set_errno_status(st, CVNSD_APIPE_WRITE);
        done += static_cast<std::uint32_t>(n);
    }
    *bytes_written = done;
    return set_status(st, CVNSD_OK);
}
