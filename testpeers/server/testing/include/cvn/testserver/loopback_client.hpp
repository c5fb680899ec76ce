// A client socket on 127.0.0.1 for the tests that play the client with raw
// bytes: it sends bytes or whole request messages and reads bytes or whole
// messages back, failing the test rather than hanging when nothing comes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "cvn/testserver/framing.hpp"

namespace cvn::testserver {

class LoopbackClient : public ByteSource {
public:
    explicit LoopbackClient(std::uint16_t port) : LoopbackClient(connect_to(port)) {}
    // Takes over a socket connected with connect_to (closed at the end);
    // -1 is a client that could not connect.
    explicit LoopbackClient(int fd) : fd_(fd), connected_(fd >= 0) {}
    // A socket connected to port on 127.0.0.1, or -1. Plain system calls
    // only, so that a test can call it while the process has descriptors
    // to spare for nothing else.
    static int connect_to(std::uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        timeval tv{5, 0};  // a server that never answers fails the test instead of hanging it
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    ~LoopbackClient() override {
        if (fd_ >= 0) ::close(fd_);
    }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;
    bool connected() const { return connected_; }

    void send(const Bytes& b) {
        ASSERT_EQ(::send(fd_, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size()));
    }
    std::size_t read_full(std::uint8_t* dst, std::size_t n) override {
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::recv(fd_, dst + got, n - got, 0);
            if (r <= 0) break;
            got += static_cast<std::size_t>(r);
        }
        return got;
    }
    Bytes read_bytes(std::size_t n) {
        Bytes b(n);
        b.resize(read_full(b.data(), n));
        return b;
    }
    // The next response as the server's reader sees it.
    Message read_reply() {
        Message m;
        std::string error;
        EXPECT_EQ(read_message(*this, false, m, error), ReadStatus::Ok) << error;
        return m;
    }
    // Sends a request message and reads the response.
    Message exchange(std::uint16_t code, std::uint32_t key, std::initializer_list<Item> items) {
        MessageWriter w;
        w.open_request(code, static_cast<std::uint16_t>(items.size()), key);
        for (const Item& i : items) w.add(i);
        w.end();
        send(w.stream());
        return read_reply();
    }
    // True when the server has closed the connection (nothing more arrives).
    bool at_eof() {
        std::uint8_t b;
        return ::recv(fd_, &b, 1, 0) == 0;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Logs the user in on the agent and makes app/db its active pair; the
// login key, 0 when either step failed.
inline std::uint32_t log_in_active(std::uint16_t agent_port, std::string_view user, std::string_view password,
                                   std::string_view app, std::string_view db) {
    LoopbackClient agent(agent_port);
    const Message login = agent.exchange(10004, 0,
                                         {make_u8(kFlag9, 0), make_string(user), make_string(password),
                                          make_u32(kLong6, 0x50200), make_u32(kLong6, 0x50200)});
    if (login.status != 0 || login.items.empty()) return 0;
    const std::uint32_t key = login.items[0].u32();
    return agent.exchange(10011, key, {make_string(app), make_string(db)}).status == 0 ? key : 0;
}

}  // namespace cvn::testserver
