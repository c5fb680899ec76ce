// A peer that stands between a client and a server once and keeps what
// every connection carried, then serves those exact bytes again, so that a
// benchmark can measure the client's side of an exchange without the
// server's work in it.
//
// Recording: each connection accepted on the peer's port is forwarded to
// the target port on 127.0.0.1; the bytes of each direction are kept as the
// connection's turns (a turn ends where the other side starts talking).
// Replaying: each accepted connection gets the next recorded connection in
// turn (cyclically): the client's turns are read (byte counts only; checked
// byte for byte while `verify` is on), the server's turns are written back.
// Connections are served one after another on the peer's thread, which is
// what a client that opens one connection at a time needs; recording notes
// when two were open at once.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cvn::bench {

struct Turn {
    bool from_client = false;
    std::vector<std::uint8_t> bytes;
};
using Conversation = std::vector<Turn>;  // one connection's turns in order

// Sends all of `n` bytes; false when the peer went away.
inline bool send_all_bytes(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

// Reads exactly `n` bytes into `into`; false when the peer closed first.
inline bool recv_all_bytes(int fd, std::uint8_t* into, std::size_t n) {
    while (n > 0) {
        const ssize_t k = ::recv(fd, into, n, 0);
        if (k <= 0) return false;
        into += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

// A TCP connection to 127.0.0.1:port, or -1.
inline int connect_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Plays the client's side of a recorded connection against `port`: its
// turns sent, the server's turns read into `scratch`. False when the
// connection failed or the peer sent less than recorded.
inline bool play_client(std::uint16_t port, const Conversation& conversation,
                        std::vector<std::uint8_t>& scratch) {
    const int fd = connect_loopback(port);
    if (fd < 0) return false;
    bool ok = true;
    for (const Turn& t : conversation) {
        if (t.from_client) {
            ok = send_all_bytes(fd, t.bytes.data(), t.bytes.size());
        } else {
            if (scratch.size() < t.bytes.size()) scratch.resize(t.bytes.size());
            ok = recv_all_bytes(fd, scratch.data(), t.bytes.size());
        }
        if (!ok) break;
    }
    ::close(fd);
    return ok;
}

class ReplayPeer {
public:
    ReplayPeer() = default;
    ~ReplayPeer() { stop(); }
    ReplayPeer(const ReplayPeer&) = delete;
    ReplayPeer& operator=(const ReplayPeer&) = delete;

    // Listens on 127.0.0.1, a port the system picks. False with `error` set.
    bool listen(std::string& error) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            error = "the replaying peer cannot listen";
            return false;
        }
        port_ = ntohs(addr.sin_port);
        return true;
    }
    std::uint16_t port() const { return port_; }

    // Forwards every connection to `target` and keeps its turns.
    void record(std::uint16_t target) {
        stop_thread();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            recorded_.clear();
            sequences_.clear();
        }
        overlapped_ = false;
        thread_ = std::thread([this, target] { record_loop(target); });
    }

    // Serves the recorded connections in turn. With `verify` the client's
    // bytes are compared with the recording (a difference is counted).
    void replay(bool verify) {
        stop_thread();
        verify_ = verify;
        next_ = 0;
        thread_ = std::thread([this] { replay_loop(); });
    }
    void set_verify(bool on) { verify_ = on; }

    // Ends the current mode (the connections in progress finish first).
    void stop() {
        stop_thread();
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
    }

    // The connections recorded, in the order they were accepted; read after
    // the recording's exchanges ended.
    std::vector<Conversation> recorded() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return recorded_;
    }
    // When each recorded connection was accepted, counted over every peer of
    // the process (the order of a client's connections to several peers).
    std::vector<long> sequences() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sequences_;
    }
    // Recording saw two connections open at once (replay serves one at a
    // time).
    bool overlapped() const { return overlapped_; }
    // Replayed connections whose client bytes or length differed.
    long mismatches() const { return mismatches_; }

private:
    static std::atomic<long>& accepted_anywhere() {
        static std::atomic<long> count{0};
        return count;
    }

    // Accepts with a timeout so that stop() is noticed; -1 when stopping.
    int accept_one() {
        while (!stopping_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) return fd;
            }
        }
        return -1;
    }

    void record_loop(std::uint16_t target) {
        std::vector<std::thread> forwarders;
        std::atomic<int> open{0};
        for (int fd; (fd = accept_one()) >= 0;) {
            std::size_t slot = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slot = recorded_.size();
                recorded_.emplace_back();
                sequences_.push_back(accepted_anywhere()++);
            }
            if (open.fetch_add(1) > 0) overlapped_ = true;
            forwarders.emplace_back([this, fd, target, slot, &open] {
                forward(fd, target, slot);
                open.fetch_sub(1);
            });
        }
        for (std::thread& t : forwarders) t.join();
    }

    void forward(int client, std::uint16_t target, std::size_t slot) {
        const int server = connect_loopback(target);
        Conversation turns;
        std::vector<std::uint8_t> buf(64 << 10);
        bool client_open = true, server_open = server >= 0;
        while (client_open && server_open && !stopping_) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0) continue;
            for (int side = 0; side < 2; ++side) {
                if ((p[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                const int from = side == 0 ? client : server;
                const int to = side == 0 ? server : client;
                const ssize_t n = ::recv(from, buf.data(), buf.size(), 0);
                if (n <= 0) {
                    (side == 0 ? client_open : server_open) = false;
                    continue;
                }
                const bool from_client = side == 0;
                if (turns.empty() || turns.back().from_client != from_client)
                    turns.push_back({from_client, {}});
                turns.back().bytes.insert(turns.back().bytes.end(), buf.data(), buf.data() + n);
                if (!send_all_bytes(to, buf.data(), static_cast<std::size_t>(n)))
                    (side == 0 ? server_open : client_open) = false;
            }
        }
        if (server >= 0) ::close(server);
        ::close(client);
        std::lock_guard<std::mutex> lock(mutex_);
        recorded_[slot] = std::move(turns);
    }

    void replay_loop() {
        std::vector<std::uint8_t> scratch;
        for (int fd; (fd = accept_one()) >= 0;) {
            if (recorded_.empty()) {
                ::close(fd);
                continue;
            }
            const Conversation& c = recorded_[next_];
            next_ = (next_ + 1) % recorded_.size();
            for (const Turn& t : c) {
                bool ok = false;
                if (t.from_client) {
                    if (scratch.size() < t.bytes.size()) scratch.resize(t.bytes.size());
                    ok = recv_all_bytes(fd, scratch.data(), t.bytes.size());
                    if (verify_ && (!ok || std::memcmp(scratch.data(), t.bytes.data(), t.bytes.size()) != 0))
                        ++mismatches_;
                } else {
                    ok = send_all_bytes(fd, t.bytes.data(), t.bytes.size());
                }
                if (!ok) break;
            }
            ::close(fd);
        }
    }

    void stop_thread() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        stopping_ = false;
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<Conversation> recorded_;
    std::vector<long> sequences_;
    std::atomic<bool> overlapped_{false};
    std::atomic<bool> verify_{false};
    std::atomic<long> mismatches_{0};
    std::size_t next_ = 0;
};

}  // namespace cvn::bench
