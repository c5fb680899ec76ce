// Named pipes as local stream sockets. A pipe name becomes a socket in the
// user's own runtime folder, named like every named object (see
// named_object_path), so only this user's programs can make or reach it.
// The first server end of a name in a process binds and listens; later ends
// of the same name share that listener up to the instance limit. Connect
// accepts one client per server end.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "cvn/sys_paths.hpp"
#include "cvnsys_pipe.h"
#include "guard.hpp"
#include "pipe_end.hpp"

using namespace cvn::sys;

namespace {

// The instance count that means "as many as asked for".
constexpr std::uint32_t kUnlimitedInstances = 255;

// The socket address of a pipe name. A socket path may be no longer than
// sun_path holds (107 bytes), and the runtime folder lies under the home,
// which may be long: then the address names the folder through a
// descriptor held open on it ("/proc/self/fd/<n>/<file>"), which the
// kernel resolves to the same socket file.
struct PipeAddress {
    sockaddr_un addr{};
    std::string path;  // the socket file's own path
    int folder_fd = -1;
    PipeAddress() = default;
    PipeAddress(const PipeAddress&) = delete;
    PipeAddress& operator=(const PipeAddress&) = delete;
    ~PipeAddress() {
        if (folder_fd >= 0) ::close(folder_fd);
    }
};

// Gives 0 or an errno.
int pipe_address(const char* name, PipeAddress& out) {
    if (int err = named_object_path(name, out.path); err != 0) return err;
    std::string in_addr = out.path;
    if (in_addr.size() >= sizeof out.addr.sun_path) {
        const std::size_t slash = out.path.rfind('/');
        if (slash == std::string::npos) return ENAMETOOLONG;
        const std::string folder = out.path.substr(0, slash);
        out.folder_fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (out.folder_fd < 0) return errno;
        in_addr = "/proc/self/fd/" + std::to_string(out.folder_fd) + out.path.substr(slash);
        if (in_addr.size() >= sizeof out.addr.sun_path) return ENAMETOOLONG;
    }
    out.addr.sun_family = AF_UNIX;
    std::memcpy(out.addr.sun_path, in_addr.c_str(), in_addr.size() + 1);
    return 0;
}

// "local" in any case, ".", or no host: this machine.
bool is_local(const char* host) {
    if (host == nullptr || std::strcmp(host, ".") == 0) return true;
    return ::strcasecmp(host, "local") == 0;
}

struct Listener {
    int fd = -1;
    std::string path;
    std::uint32_t instances = 0;
    std::uint32_t max_instances = 1;
};

// Listeners of this process by socket path, guarded by their mutex.
std::mutex g_listen_mu;
std::map<std::string, std::shared_ptr<Listener>>& listeners() {
    static auto* m = new std::map<std::string, std::shared_ptr<Listener>>;
    return *m;
}

class ServerEnd final : public PipeEnd {
public:
    explicit ServerEnd(std::shared_ptr<Listener> l) : listener(std::move(l)) {}
    ~ServerEnd() override { (void)close_end(); }
    int io_fd() override {
        std::lock_guard<std::mutex> lock(mu);
        return conn;
    }
    int close_end() override {
        std::lock_guard<std::mutex> lock(mu);
        if (conn >= 0) ::close(conn);
        conn = -1;
        if (!listener) return 0;
        std::lock_guard<std::mutex> g(g_listen_mu);
        if (--listener->instances == 0) {
            ::unlink(listener->path.c_str());
            ::close(listener->fd);
            listeners().erase(listener->path);
        }
        listener.reset();
        return 0;
    }
    std::mutex mu;
    std::shared_ptr<Listener> listener;
    int conn = -1;
};

int make_listener(const std::string& path, const sockaddr_un& addr, std::uint32_t max_instances,
                  std::shared_ptr<Listener>& out) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return errno;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 && errno == EADDRINUSE) {
        // A socket left by a process that ended is removed; a live one is kept.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool live =
            probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
        if (probe >= 0) ::close(probe);
        if (live) {
            ::close(fd);
            return EADDRINUSE;
        }
        ::unlink(path.c_str());
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            const int err = errno;
            ::close(fd);
            return err;
        }
    }
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
        const int err = errno;
        ::unlink(path.c_str());
        ::close(fd);
        return err;
    }
    out = std::make_shared<Listener>();
    out->fd = fd;
    out->path = path;
    out->max_instances =
        max_instances == 0 || max_instances >= kUnlimitedInstances ? kUnlimitedInstances : max_instances;
    return 0;
}

std::shared_ptr<ServerEnd> find_server(CvnSdHandle h) {
    return std::dynamic_pointer_cast<ServerEnd>(find_handle(h, HandleKind::Pipe));
}

}  // namespace

CVNSYS_API int32_t CvnSdNamedPipeCreate(CvnSdStatus* st, const char* pipe_name, CvnSdHandle* out, uint32_t,
                                        uint32_t, uint32_t max_instances, uint32_t, uint32_t, uint32_t) {
    if (pipe_name == nullptr || out == nullptr) return set_status(st, CVNSD_BAD_ARG);
    return guarded(st, CVNSD_NPIPE_CREATE, [&] {
        PipeAddress where;
        if (int err = pipe_address(pipe_name, where); err != 0)
            return set_status(st, CVNSD_NPIPE_CREATE, static_cast<std::uint32_t>(err));
        const std::string& path = where.path;
        std::shared_ptr<Listener> l;
        {
            std::lock_guard<std::mutex> lock(g_listen_mu);
            auto it = listeners().find(path);
            if (it != listeners().end()) {
                l = it->second;
                if (l->instances >= l->max_instances) return set_status(st, CVNSD_NPIPE_CREATE, EBUSY);
            } else {
                if (int err = make_listener(path, where.addr, max_instances, l); err != 0)
                    return set_status(st, CVNSD_NPIPE_CREATE, static_cast<std::uint32_t>(err));
                listeners()[path] = l;
            }
            ++l->instances;
        }
        *out = add_handle(std::make_shared<ServerEnd>(std::move(l)));
        return set_status(st, CVNSD_OK);
    });
}

CVNSYS_API int32_t CvnSdNamedPipeOpen(CvnSdStatus* st, const char* host, const char* pipe_name,
                                      CvnSdHandle* out, uint32_t, uint32_t, uint32_t, uint32_t) {
    if (pipe_name == nullptr || out == nullptr) return set_status(st, CVNSD_BAD_ARG);
    return guarded(st, CVNSD_NPIPE_OPEN, [&] {
        // Pipes of other machines are not reachable from here.
        if (!is_local(host)) return set_status(st, CVNSD_NPIPE_OPEN, EHOSTUNREACH);
        PipeAddress where;
        if (int err = pipe_address(pipe_name, where); err != 0)
            return set_status(st, CVNSD_NPIPE_OPEN, static_cast<std::uint32_t>(err));
        const sockaddr_un& addr = where.addr;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0) return set_errno_status(st, CVNSD_NPIPE_OPEN);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            const int err = errno;
            ::close(fd);
            return set_status(st, CVNSD_NPIPE_OPEN, static_cast<std::uint32_t>(err));
        }
        *out = add_handle(std::make_shared<FdEnd>(fd, true));
        return set_status(st, CVNSD_OK);
    });
}

CVNSYS_API int32_t CvnSdNamedPipeConnect(CvnSdStatus* st, CvnSdHandle* handle) {
    if (handle == nullptr) return set_status(st, CVNSD_BAD_ARG);
    auto s = find_server(*handle);
    if (!s) return set_status(st, CVNSD_NPIPE_CONNECT, EBADF);
    std::shared_ptr<Listener> l;
    {
        std::lock_guard<std::mutex> lock(s->mu);
        if (s->conn >= 0) return set_status(st, CVNSD_OK);  // connected already
        l = s->listener;
    }
    if (!l) return set_status(st, CVNSD_NPIPE_CONNECT, EBADF);
    int fd;
    do {
        fd = ::accept(l->fd, nullptr, nullptr);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return set_errno_status(st, CVNSD_NPIPE_CONNECT);
    std::lock_guard<std::mutex> lock(s->mu);
    s->conn = fd;
    return set_status(st, CVNSD_OK);
}

CVNSYS_API int32_t CvnSdNamedPipeDisconnect(CvnSdStatus* st, CvnSdHandle* handle) {
    if (handle == nullptr) return set_status(st, CVNSD_BAD_ARG);
    auto s = find_server(*handle);
    if (!s) return set_status(st, CVNSD_NPIPE_DISCONNECT, EBADF);
    std::lock_guard<std::mutex> lock(s->mu);
    if (s->conn >= 0 && ::close(s->conn) != 0) {
        s->conn = -1;
        return set_errno_status(st, CVNSD_NPIPE_DISCONNECT);
    }
    s->conn = -1;
    return set_status(st, CVNSD_OK);
}

CVNSYS_API int32_t CvnSdNamedPipePeek(CvnSdStatus* st, CvnSdHandle* handle, uint32_t buffer_size,
                                      void* buffer, uint32_t* bytes_read, uint32_t* bytes_available,
                                      uint32_t* bytes_left) {
    if (handle == nullptr || (buffer == nullptr && buffer_size != 0)) return set_status(st, CVNSD_BAD_ARG);
    auto p = find_as<PipeEnd>(*handle, HandleKind::Pipe);
    const int fd = p ? p->io_fd() : -1;
    if (fd < 0) return set_status(st, CVNSD_NPIPE_PEEK, EBADF);
    int avail = 0;
    if (::ioctl(fd, FIONREAD, &avail) != 0) return set_errno_status(st, CVNSD_NPIPE_PEEK);
    if (avail == 0) {
        // Nothing waiting: tell an open pipe from one whose other end has gone.
        pollfd pf{fd, POLLIN | POLLRDHUP, 0};
        if (::poll(&pf, 1, 0) > 0 && (pf.revents & (POLLHUP | POLLRDHUP)) != 0)
            return set_status(st, CVNSD_NPIPE_PEEK, EPIPE);
    }
    ssize_t n = 0;
    if (buffer_size > 0 && avail > 0) {
        n = ::recv(fd, buffer, buffer_size, MSG_PEEK | MSG_DONTWAIT);
        if (n < 0) return set_errno_status(st, CVNSD_NPIPE_PEEK);
    }
    if (bytes_read != nullptr) *bytes_read = static_cast<uint32_t>(n);
    if (bytes_available != nullptr) *bytes_available = static_cast<uint32_t>(avail);
    if (bytes_left != nullptr) *bytes_left = 0;  // byte streams have no messages
    return set_status(st, CVNSD_OK);
}

CVNSYS_API int32_t CvnSdNamedPipeWait(CvnSdStatus* st, const char* host, const char* pipe_name, int32_t) {
    if (pipe_name == nullptr) return set_status(st, CVNSD_BAD_ARG);
    return guarded(st, CVNSD_NPIPE_WAIT, [&] {
        if (!is_local(host)) return set_status(st, CVNSD_NPIPE_WAIT, EHOSTUNREACH);
        PipeAddress where;
        if (int err = pipe_address(pipe_name, where); err != 0)
            return set_status(st, CVNSD_NPIPE_WAIT, static_cast<std::uint32_t>(err));
        const std::string& path = where.path;
        // A listening pipe takes clients into its queue at once, so an
        // existing pipe is free for a client; a missing one fails at once.
        struct stat sb;
        if (::lstat(path.c_str(), &sb) != 0) return set_errno_status(st, CVNSD_NPIPE_WAIT);
        if (!S_ISSOCK(sb.st_mode)) return set_status(st, CVNSD_NPIPE_WAIT, ENOENT);
        return set_status(st, CVNSD_OK);
    });
}
