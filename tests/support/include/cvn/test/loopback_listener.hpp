// Test fixture: a TCP listener on 127.0.0.1 (a port the system picks) whose
// thread accepts connections one after another and hands each to a handler,
// closing it afterwards; a listener whose accept queue is full; plus small
// blocking read/write helpers and a port that refuses connections.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace cvn::test {

// Reads exactly n bytes (fewer when the peer closes first).
inline std::vector<std::uint8_t> read_exact(int fd, std::size_t n) {
    std::vector<std::uint8_t> out(n);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::recv(fd, out.data() + done, n - done, 0);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    out.resize(done);
    return out;
}

inline bool write_all(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

inline std::uint32_t loopback_address() {
    return htonl(INADDR_LOOPBACK);
}

// A socket bound to 127.0.0.1 on a port the system picks; -1 on failure.
inline int bound_loopback_socket(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = loopback_address();
    socklen_t len = sizeof sa;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(sa.sin_port);
    return fd;
}

// A loopback port with nothing listening on it: connections are refused.
inline std::uint16_t refused_port() {
    std::uint16_t port = 0;
    const int fd = bound_loopback_socket(port);
    if (fd >= 0) ::close(fd);
    return port;
}

class LoopbackListener {
public:
    using Handler = std::function<void(int fd)>;

    explicit LoopbackListener(Handler handler) : handler_(std::move(handler)) {
        fd_ = bound_loopback_socket(port_);
        if (fd_ >= 0 && ::listen(fd_, 5) == 0) thread_ = std::thread([this] { run(); });
    }
    ~LoopbackListener() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    bool ok() const { return thread_.joinable(); }
    std::uint16_t port() const { return port_; }
    int accepted() const { return accepted_.load(); }

private:
    void run() {
        while (!stop_) {
            pollfd one{fd_, POLLIN, 0};
            if (::poll(&one, 1, 20) <= 0) continue;
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) continue;
            ++accepted_;
            handler_(client);
            ::close(client);
        }
    }

    Handler handler_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// A loopback listener whose accept queue is full: connects nobody accepts
// fill it until one is left hanging, so that a new connect's handshake gets
// no answer. open_queue() accepts from then on, and keeps every accepted
// connection open without ever writing to it.
class FullQueueListener {
public:
    FullQueueListener() {
        listener_ = bound_loopback_socket(port_);
        if (listener_ < 0 || ::listen(listener_, 0) != 0) return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = loopback_address();
        address.sin_port = htons(port_);
        for (int i = 0; i < 16 && !full_; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0) return;
            held_.push_back(fd);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) continue;
            pollfd p{fd, POLLOUT, 0};
            full_ = ::poll(&p, 1, 300) == 0;  // the handshake got no answer
        }
    }
    ~FullQueueListener() {
        stop_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        for (int fd : held_) ::close(fd);
        if (listener_ >= 0) ::close(listener_);
    }
    FullQueueListener(const FullQueueListener&) = delete;
    FullQueueListener& operator=(const FullQueueListener&) = delete;

    bool full() const { return full_; }
    std::uint16_t port() const { return port_; }
    // From `after` on, accepts every connection and never answers.
    void open_queue(std::chrono::milliseconds after) {
        acceptor_ = std::thread([this, after] {
            std::this_thread::sleep_for(after);
            std::vector<int> accepted;
            while (!stop_) {
                pollfd p{listener_, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) continue;
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) accepted.push_back(fd);
            }
            for (int fd : accepted) ::close(fd);
        });
    }

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> held_;
    bool full_ = false;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
};

}  // namespace cvn::test
