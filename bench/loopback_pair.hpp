// A connected pair of TCP sockets on 127.0.0.1, for benchmarks that move
// bytes over a plain loopback connection: a listener on a port the system
// picks, one connect, one accept, the listener closed again.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cvn::bench {

struct LoopbackPair {
    int client = -1;
    int server = -1;

    LoopbackPair() {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener < 0) return;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (client >= 0 && ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            }
        }
        // The sockets keep the system's default options; a benchmark that
        // compares a raw exchange with the transport's sets TCP_NODELAY on
        // both ends itself, as the transport does when it connects.
        ::close(listener);
    }
    ~LoopbackPair() {
        if (client >= 0) ::close(client);
        if (server >= 0) ::close(server);
    }
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;

    bool ok() const { return client >= 0 && server >= 0; }
};

}  // namespace cvn::bench
