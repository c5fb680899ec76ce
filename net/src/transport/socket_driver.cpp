// The socket driver over BSD sockets: start and end, resolution, connecting
// with retries, closing, listening, probing, accepting, the send and receive
// loops and the socket wait.
#include "socket_driver.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "cvn/session.hpp"
#include "cvn/sys_paths.hpp"
#include "cvn/transport_state.hpp"
#include "cvnnet_msg.h"
#include "message_report.hpp"
#include "name_table.hpp"
#include "net_config.hpp"
#include "packet.hpp"

namespace cvn::net {
namespace {

constexpr int kConnectTries = 3;
constexpr int kResolveTries = 3;
constexpr int kListenBacklog = 5;
// The message database's texts of a receive and a send that ran out of time.
constexpr std::uint32_t kTextReceiveTimedOut = 1042024;
constexpr std::uint32_t kTextSendTimedOut = 1042025;
// The text of a peer that closed the connection before it answered.
constexpr std::uint32_t kTextClosedUnanswered = 1042032;
// The value NodeName takes when the key has no value: never a host to reach.
constexpr std::string_view kPlaceholderHost = "xxxxx";

// A system error number with the system's words for it: "111 (Connection
// refused)".
std::string system_error_words(int err) {
    char buffer[256];
    return std::to_string(err) + " (" + ::strerror_r(err, buffer, sizeof buffer) + ")";
}

// A resolver error number with the resolver's words for it, and what the
// user can do where the name itself shows the mistake.
// `system_err` is the errno the lookup left, for EAI_SYSTEM.
// True when a blank or control character stands inside host, before more of
// the name. The system's dotted-address reader stops at such a character and
// takes what came before it, so "127.0.0.1 db-02.lan" would reach 127.0.0.1:
// such a name is not resolved at all. Blanks after the name change nothing.
bool inner_blank(std::string_view host) {
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    const auto first = std::find_if(host.begin(), host.end(), blank);
    return std::find_if_not(first, host.end(), blank) != host.end();
}

std::string resolver_error_words(int err, int system_err, std::string_view host) {
    std::string words = std::to_string(err) + " (";
    if (err == EAI_SYSTEM) {
        char buffer[256];
        words += ::strerror_r(system_err, buffer, sizeof buffer);
    } else {
        words += ::gai_strerror(err);
    }
    const std::size_t colons = static_cast<std::size_t>(std::count(host.begin(), host.end(), ':'));
    if (inner_blank(host)) {
        words += ": a host name holds no blank";
    } else if (colons > 1 || err == EAI_ADDRFAMILY) {
        words += ": the client reaches IPv4 addresses only";
    } else if (colons == 1) {
        words += ": a host name holds no port; the port is the AgentPort setting of corvane.cfg";
    }
    return words + ")";
}

// Reports a socket failure with the system error and its words as the
// first argument.
Status report_sys(CvnSessionBlock& session, std::int32_t code, std::uint16_t level, std::int32_t syserr,
                  const void* arg2 = nullptr, std::uint16_t type2 = 0) {
    const std::string words = system_error_words(syserr);
    const std::int32_t rc = nxNetLocalMessage(&session, static_cast<std::uint32_t>(code), level,
                                              words.c_str(), CVN_ARG_STRING, arg2, type2);
    return Status(level < CVN_MSG_ERROR ? code : rc);
}

Status report_plain(CvnSessionBlock& session, std::int32_t code) {
    return Status(
        nxNetLocalMessage(&session, static_cast<std::uint32_t>(code), CVN_MSG_ERROR, nullptr, 0, nullptr, 0));
}

std::int32_t real_resolve(const char* host, std::uint32_t* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host, nullptr, &hints, &found);
    if (rc != 0) return rc;
    std::int32_t answer = EAI_NONAME;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
            *address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            answer = 0;
            break;
        }
    }
    ::freeaddrinfo(found);
    return answer;
}

sockaddr_in make_address(std::uint32_t address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    sa.sin_port = htons(port);
    return sa;
}

bool bind_to(int fd, std::uint32_t address, std::uint16_t port) {
    const sockaddr_in sa = make_address(address, port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

std::uint32_t listen_address(const CvnSessionBlock& session) {
    return session.transport != nullptr ? session.transport->listen_address : 0;
}

// Closes fd; the error number, or 0.
int close_fd(int fd) {
    return ::close(fd) == 0 ? 0 : errno;
}

bool connect_retryable(int err) {
    return err == ECONNREFUSED || err == EISCONN || err == EADDRNOTAVAIL || err == ETIMEDOUT;
}

bool would_block(int err) {
    return err == EAGAIN || err == EWOULDBLOCK;
}

using Clock = std::chrono::steady_clock;

// Parts one sendmsg takes at most (the system's limit is 1024).
constexpr std::size_t kGatherParts = 1024;

// The time the settings give one exchange: the retry count's rounds of the
// delay setting (120 s with the defaults), from now.
Clock::time_point settings_deadline(const CvnSessionBlock& session) {
    const auto ms = std::uint64_t{session.retry_count} * std::uint64_t{session.delay};
    return Clock::now() + std::chrono::milliseconds(std::min<std::uint64_t>(ms, std::uint64_t{1} << 40));
}

// The longest a send or receive waits for the peer: inside an exchange
// what is left of the exchange's time, else the time of one exchange.
Clock::time_point wait_deadline(const CvnSessionBlock& session, const CvnNetSession& node) {
    if (node.call_deadline_ns != 0) return Clock::time_point(std::chrono::nanoseconds(node.call_deadline_ns));
    return settings_deadline(session);
}

// Waits until fd can be read (or written) or the deadline passes; false
// when the deadline has passed. An error or hang-up also ends the wait:
// the next call sees it.
bool wait_until(int fd, bool write, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd one{};
        one.fd = fd;
        one.events = write ? POLLOUT : POLLIN;
        const int rc = ::poll(&one, 1, static_cast<int>(std::min<long long>(left, 0x7FFFFFFF)));
        if (rc > 0) return true;
        if (rc < 0 && errno != EINTR) return true;  // the call after it reports the failure
    }
}

// The peer of a connection as a user names it: its host as given (an empty
// one is this machine's loopback address) and its port.
std::string peer_words(const CvnNetSession& node) {
    std::string peer(session_name(node.host, kNodeHostLen));
    if (peer.empty()) peer = "127.0.0.1";
    return peer + ":" + std::to_string(node.peer_port);
}

// A time waited, in seconds to a tenth: "120.0 seconds".
std::string seconds_words(Clock::duration waited) {
    const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() / 100;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%lld.%lld seconds", static_cast<long long>(tenths / 10),
                  static_cast<long long>(tenths % 10));
    return buffer;
}

// The peer did not keep up within the time allowed: what is half sent or
// half read cannot be put back in step, so the connection is closed. The
// status is the one of a connection closed under the send or receive
// (callers rely on it); the text names the peer and how long the wait that
// ran out (from `since`) took.
Status timed_out(CvnSessionBlock& session, CvnNetSession& node, std::int32_t code, Clock::time_point since) {
    const std::string peer = peer_words(node);
    const std::string waited = seconds_words(Clock::now() - since);
    close_exchange(node);
    (void)close_node_socket(node);
    node.connected = 0;
    const std::uint32_t text = code == CVNNET_SOCK_RECEIVE_SHORT ? kTextReceiveTimedOut : kTextSendTimedOut;
    return Status(local_message(session, static_cast<std::uint32_t>(code), CVN_MSG_ERROR,
                                {peer.c_str(), CVN_ARG_STRING}, {waited.c_str(), CVN_ARG_STRING}, text));
}

// What a user is told beside a refused connection to the agent: where its
// port comes from, and whether anything listens there. With PEVRAPATH not
// set no settings file is looked for but "\PEVRA\bin\corvane.cfg", which
// nobody is likely to have made: that is said instead of naming the file.
std::string refused_agent_words(std::uint16_t port, const std::string& tried) {
    const std::string file = cvn::sys::map_path(config_file_path());
    struct stat st {};
    const bool unset = std::getenv("PEVRAPATH") == nullptr && ::stat(file.c_str(), &st) != 0;
    const std::string fallback = std::to_string(CVN_SESS_DEFAULT_AGENT_PORT);
    std::string words;
    if (unset) {
        words = "; PEVRAPATH is not set, so no corvane.cfg is read";
        words += port == CVN_SESS_DEFAULT_AGENT_PORT ? " and the port is the default " + fallback
                                                     : " (the default port is " + fallback + ")";
    } else {
        words = "; the port is the AgentPort setting of " + file + ", " + fallback + " where it sets none";
    }
    return words + "; is a server listening at " + tried + "?";
}

// The peer closed the connection before a byte of its came: what a user
// sees names the peer (its host as given, its port) and how it closed. The
// status stays the one of the receive that failed.
Status closed_unanswered(CvnSessionBlock& session, const CvnNetSession& node, std::int32_t code, int err) {
    const std::string peer = peer_words(node);
    const std::string how =
        err == 0 ? std::string("it ended the connection") : "system error " + system_error_words(err);
    return Status(local_message(session, static_cast<std::uint32_t>(code), CVN_MSG_ERROR,
                                {peer.c_str(), CVN_ARG_STRING}, {how.c_str(), CVN_ARG_STRING},
                                kTextClosedUnanswered));
}

// Starts a connect on the non-blocking socket fd and waits for its outcome
// until the deadline: 0 when connected, else the connect's error number,
// ETIMEDOUT when the deadline passed first (a listener whose queue is full,
// or a host that drops the handshake, never answers at all).
int connect_within(int fd, const sockaddr_in& peer, Clock::time_point deadline) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return 0;
    const int err = errno;
    // An interrupted connect goes on in the background, as one in progress.
    if (err != EINPROGRESS && err != EINTR) return err;
    for (;;) {
        if (!wait_until(fd, true, deadline)) return ETIMEDOUT;
        int outcome = 0;
        socklen_t len = sizeof outcome;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &outcome, &len) != 0) return errno;
        if (outcome != EINPROGRESS && outcome != EALREADY) return outcome;
    }
}

}  // namespace

Status socket_start(CvnSessionBlock& session) noexcept {
    // BSD sockets need no start-up call; the name table starts empty.
    if (session.agent_port == 0) session.agent_port = CVN_SESS_DEFAULT_AGENT_PORT;
    if (session.server_port_begin == 0) session.server_port_begin = CVN_SESS_DEFAULT_PORT_BEGIN;
    if (session.server_port_end == 0) session.server_port_end = CVN_SESS_DEFAULT_PORT_END;
    if (session.port_step == 0) session.port_step = CVN_SESS_DEFAULT_PORT_STEP;
    return Status();
}

void socket_end(CvnSessionBlock& session) noexcept {
    CvnNetTransport* state = session.transport;
    if (state == nullptr) return;
    NameEntry* entry = state->names;
    state->names = nullptr;
    while (entry != nullptr) {
        NameEntry* next = entry->next;
        if (entry->socket != kClosedSocket) {
            if (const int err = close_fd(entry->socket); err != 0)
                (void)report_sys(session, CVNNET_SOCK_CLEANUP, CVN_MSG_INFO, err);
        }
        free_name_entry(session, entry);
        entry = next;
    }
}

void transport_sleep(const CvnSessionBlock& session, std::uint32_t ms) noexcept {
    const CvnNetTransport* state = session.transport;
    if (state != nullptr && state->sleep_fn != nullptr) {
        state->sleep_fn(state->sleep_context, ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Status resolve_host(CvnSessionBlock& session, std::string_view host, std::uint32_t& address,
                    std::uint16_t port) {
    // An empty host name names this machine, as the resolver of the socket
    // layer answers for it: reached on the loopback address.
    if (host.empty()) {
        address = htonl(INADDR_LOOPBACK);
        return Status();
    }
    const std::string name(host);
    const bool whole = !inner_blank(name);
    if (const in_addr_t dotted = whole ? ::inet_addr(name.c_str()) : INADDR_NONE; dotted != INADDR_NONE) {
        address = dotted;
        return Status();
    }
    std::int32_t err = EAI_NONAME;
    int system_err = 0;  // errno as the last lookup left it
    if (whole && host != kPlaceholderHost) {
        const CvnNetTransport* state = session.transport;
        for (int attempt = 1; attempt <= kResolveTries; ++attempt) {
            std::uint32_t found = 0;
            err = (state != nullptr && state->resolve_fn != nullptr)
                      ? state->resolve_fn(state->resolve_context, name.c_str(), &found)
                      : real_resolve(name.c_str(), &found);
            system_err = errno;
            if (err == 0) {
                address = found;
                return Status();
            }
            if (err != EAI_AGAIN || attempt == kResolveTries) break;
            transport_sleep(session, session.delay);
        }
    }
    // A host looked up for a connection is reported with the port it was to
    // reach, so that the user sees both halves of what was tried; a name
    // that holds a colon already is shown as it was typed.
    const std::string shown =
        (port != 0 && name.find(':') == std::string::npos) ? name + ":" + std::to_string(port) : name;
    const std::string words = resolver_error_words(err, system_err, name);
    return Status(nxNetLocalMessage(&session, CVNNET_SOCK_RESOLVE, CVN_MSG_ERROR, words.c_str(),
                                    CVN_ARG_STRING, shown.c_str(), CVN_ARG_STRING));
}

Status close_node_socket(CvnNetSession& node) noexcept {
    if (node.socket_slot == nullptr || *node.socket_slot == kClosedSocket) return Status();
    if (close_fd(*node.socket_slot) != 0) return Status(CVNNET_SOCK_CLOSE);
    *node.socket_slot = kClosedSocket;
    node.peer_gone = 0;
    // What was read ahead or batched for this connection belongs to it: a
    // later connection starts with both blocks empty.
    node.receive_next = 0;
    node.receive_fill = 0;
    if (node.send_block != nullptr) {
        // Packets never sent may hold a password: they are cleared, not just dropped.
        if (node.write_cursor > node.send_block)
            explicit_bzero(node.send_block, static_cast<std::size_t>(node.write_cursor - node.send_block));
        node.send_buffer = node.send_block;
        node.write_cursor = node.send_block;
    }
    node.send_span_count = 0;
    node.send_external = 0;
    return Status();
}

Status connect_node(CvnSessionBlock& session, CvnNetSession& node) {
    if (node.socket_slot == nullptr) {
        void* slot = nullptr;
        if (Status s = session_alloc(session, sizeof(std::int32_t), &slot); !s.ok()) return s;
        node.socket_slot = static_cast<std::int32_t*>(slot);
        *node.socket_slot = kClosedSocket;
    }
    // A reconnect must not leak the socket of the earlier connection.
    (void)close_node_socket(node);

    const std::string host(session_name(node.host, kNodeHostLen));
    const std::string service(session_name(node.service, kNodeServiceLen));
    NameTarget target;
    // The node's host is always compared, an empty one too: an empty name
    // is a host of its own (this machine), not any host of the table.
    if (!lookup_target(session, service.c_str(), host.c_str(), target))
        return Status(nxNetLocalMessage(&session, CVNNET_SOCK_NO_SERVICE, CVN_MSG_ERROR, service.c_str(),
                                        CVN_ARG_STRING, nullptr, 0));
    std::uint32_t address = target.address;
    if (!target.address_cached) {
        if (Status s = resolve_host(session, host, address, target.port); !s.ok()) return s;
        cache_address(session, target, address);
    }

    // No bind to port 0 first: connect picks the local port itself and may
    // reuse one whose earlier connection waits out its close, so that many
    // short connections never run out of local ports.
    const sockaddr_in peer = make_address(address, target.port);
    // The tries and the sleeps between them run on the time of the exchange
    // that follows (the caller's clock, else one exchange's time): a connect
    // and its exchange never hold their caller longer than one exchange may.
    // Each try has a socket of its own that does not block; connected, it
    // stays so: every wait for the server is a poll bounded by the time the
    // settings allow (send_bytes, buffer_received), so that no server can
    // hold a call for ever.
    const Clock::time_point started = Clock::now();
    const Clock::time_point deadline = wait_deadline(session, node);
    int fd = -1;
    for (int attempt = 1;; ++attempt) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return report_sys(session, CVNNET_SOCK_SOCKET, CVN_MSG_ERROR, errno);
        const int err = connect_within(fd, peer, deadline);
        if (err == 0) break;
        const bool closed = close_fd(fd) == 0;
        if (closed && connect_retryable(err) && attempt < kConnectTries && Clock::now() < deadline) {
            transport_sleep(session, session.delay);
            continue;
        }
        // The host as the peer address shows it (an empty name is this
        // machine's loopback address) and the port that refused or timed out.
        const std::string tried =
            (host.empty() ? std::string("127.0.0.1") : host) + ":" + std::to_string(target.port);
        std::string words = system_error_words(err);
        if (err == ECONNREFUSED && service == kAgentService) {
            // The agent's port is a setting: where a user changes it.
            words.pop_back();
            words += refused_agent_words(target.port, tried) + ")";
        } else if (err == ETIMEDOUT) {
            words.pop_back();
            words += "; no answer in " + seconds_words(Clock::now() - started) + ")";
        }
        const Status s = Status(nxNetLocalMessage(&session, CVNNET_SOCK_CONNECT, CVN_MSG_ERROR, words.c_str(),
                                                  CVN_ARG_STRING, tried.c_str(), CVN_ARG_STRING));
        return closed ? s : Status(CVNNET_SOCK_CLOSE);
    }
    // A message goes out as a run of packets, each its own send: without
    // TCP_NODELAY the kernel holds a short last packet back until the
    // server acknowledges the one before, which the server delays in turn,
    // and every larger exchange waits out that delay.
    const int on = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    *node.socket_slot = fd;
    node.answered = 0;
    node.peer_port = target.port;
    return Status();
}

Status make_listen_socket(CvnSessionBlock& session, NameEntry& entry) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return report_sys(session, CVNNET_SOCK_SERVER_SOCKET, CVN_MSG_ERROR, errno);
    const int on = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const std::uint32_t local = listen_address(session);
    bool bound = false;
    int err = 0;
    for (std::uint32_t round = 0; round < session.retry_count; ++round) {
        if (bind_to(fd, local, entry.port)) {
            bound = true;
            break;
        }
        err = errno;
        transport_sleep(session, session.delay);
    }
    if (!bound) {
        (void)close_fd(fd);
        return report_sys(session, CVNNET_SOCK_NO_PORT, CVN_MSG_ERROR, err, &entry.port, CVN_ARG_UINT16);
    }
    if (::listen(fd, kListenBacklog) != 0) {
        const Status s = report_sys(session, CVNNET_SOCK_LISTEN, CVN_MSG_ERROR, errno);
        (void)close_fd(fd);
        return s;
    }
    entry.socket = fd;
    return Status();
}

Status probe_port(CvnSessionBlock& session, std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return report_sys(session, CVNNET_SOCK_SERVER_SOCKET, CVN_MSG_ERROR, errno);
    const int on = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const std::uint32_t local = listen_address(session);
    Status s;
    std::uint16_t candidate = port;
    while (!bind_to(fd, local, candidate)) {
        const int err = errno;
        const std::uint32_t next = std::uint32_t{candidate} + session.port_step;
        if (candidate >= session.server_port_end || session.port_step == 0 || next > 0xFFFFu) {
            s = report_sys(session, CVNNET_SOCK_NO_PORT, CVN_MSG_ERROR, err, &candidate, CVN_ARG_UINT16);
            break;
        }
        candidate = static_cast<std::uint16_t>(next);
    }
    if (close_fd(fd) != 0 && s.ok()) s = report_sys(session, CVNNET_SOCK_CLOSE, CVN_MSG_ERROR, errno);
    if (s.ok()) port = candidate;
    return s;
}

Status accept_client(CvnSessionBlock& session, std::int32_t listening, CvnNetSession& node) {
    if (node.socket_slot == nullptr) {
        void* slot = nullptr;
        if (Status s = session_alloc(session, sizeof(std::int32_t), &slot); !s.ok()) return s;
        node.socket_slot = static_cast<std::int32_t*>(slot);
        *node.socket_slot = kClosedSocket;
    }
    for (;;) {
        (void)wait_socket(session, listening, false);
        // Taken from a non-blocking listening socket, the client socket is
        // non-blocking too: the send and receive loops wait on it.
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            (void)close_node_socket(node);
            *node.socket_slot = fd;
            return Status();
        }
        const int err = errno;
        if (would_block(err) || err == EINTR) continue;
        return report_sys(session, CVNNET_SOCK_ACCEPT, CVN_MSG_ERROR, err);
    }
}

Status send_bytes(CvnSessionBlock& session, CvnNetSession& node, std::span<const std::uint8_t> bytes) {
    const SendPart part{bytes.data(), bytes.size()};
    return send_gather(session, node, std::span(&part, 1));
}

Status send_gather(CvnSessionBlock& session, CvnNetSession& node, std::span<const SendPart> parts) {
    const std::int32_t fd = node_socket(node);
    if (fd == kClosedSocket) return Status();
    const Clock::time_point started = Clock::now();
    const Clock::time_point deadline = wait_deadline(session, node);
    // parts[next] from byte `skip` on is the first byte not yet sent.
    std::size_t next = 0;
    std::size_t skip = 0;
    iovec vec[kGatherParts];
    for (;;) {
        while (next < parts.size() && skip == parts[next].size) {
            ++next;
            skip = 0;
        }
        if (next == parts.size()) {
            node.sent_since_read = 1;
            return Status();
        }
        std::size_t count = 0;
        for (std::size_t i = next; i < parts.size() && count < kGatherParts; ++i) {
            const std::size_t from = i == next ? skip : 0;
            if (parts[i].size == from) continue;
            vec[count].iov_base = const_cast<std::uint8_t*>(parts[i].data + from);
            vec[count].iov_len = parts[i].size - from;
            ++count;
        }
        msghdr msg{};
        msg.msg_iov = vec;
        msg.msg_iovlen = count;
        const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            auto left = static_cast<std::size_t>(n);
            while (left > 0) {
                const std::size_t step = std::min(left, parts[next].size - skip);
                skip += step;
                left -= step;
                if (skip == parts[next].size) {
                    ++next;
                    skip = 0;
                }
            }
            // A peer that takes the bytes little by little still has only
            // the exchange's time.
            if (next < parts.size() && node.call_deadline_ns != 0 && Clock::now() >= deadline)
                return timed_out(session, node, CVNNET_SOCK_SEND_SHORT, started);
            continue;
        }
        const int err = errno;
        if (err == EINTR) continue;
        if (!would_block(err)) {
            node.peer_gone = 1;
            if (node.answered == 0 && node.peer_port != 0 && (err == ECONNRESET || err == EPIPE))
                return closed_unanswered(session, node, CVNNET_SOCK_SEND, err);
            return report_sys(session, CVNNET_SOCK_SEND, CVN_MSG_ERROR, err);
        }
        // A peer that does not read holds the rest back; it has until the deadline.
        if (!wait_until(fd, true, deadline)) return timed_out(session, node, CVNNET_SOCK_SEND_SHORT, started);
    }
}

Status buffer_received(CvnSessionBlock& session, CvnNetSession& node, std::size_t n) {
    const std::int32_t fd = node_socket(node);
    if (fd == kClosedSocket) return Status(-1);
    if (CVN_NEVER(node.receive_block == nullptr || n > kReceiveBlockBytes)) return Status(CVNNET_FIRST);
    if (node.receive_fill - node.receive_next >= n) return Status();
    if (node.receive_next == node.receive_fill) {
        // Nothing is left unread: the whole block is room for the next
        // recv, which then takes as much as a whole block at once.
        node.receive_next = 0;
        node.receive_fill = 0;
    } else if (node.receive_next + n > kReceiveBlockBytes) {
        // The unread bytes move to the block's start to make room behind them.
        const std::size_t unread = node.receive_fill - node.receive_next;
        std::memmove(node.receive_block, node.receive_block + node.receive_next, unread);
        node.receive_next = 0;
        node.receive_fill = static_cast<std::uint32_t>(unread);
    }
    // The bytes have until the deadline to come, however they are cut up.
    const Clock::time_point started = Clock::now();
    const Clock::time_point deadline = wait_deadline(session, node);
    if (node.sent_since_read != 0) {
        node.sent_since_read = 0;
        if (!wait_until(fd, false, deadline))
            return timed_out(session, node, CVNNET_SOCK_RECEIVE_SHORT, started);
    }
    for (;;) {
        // One recv takes all the socket holds, up to the room left in the block.
        const ssize_t got = ::recv(fd, node.receive_block + node.receive_fill,
                                   kReceiveBlockBytes - node.receive_fill, MSG_DONTWAIT);
        if (got > 0) {
            node.answered = 1;
            node.receive_fill += static_cast<std::uint32_t>(got);
            if (node.receive_fill - node.receive_next >= n) break;
            continue;
        }
        // The peer has closed: no later round can bring the missing bytes.
        if (got == 0) {
            node.peer_gone = 1;
            if (node.answered == 0 && node.peer_port != 0)
                return closed_unanswered(session, node, CVNNET_SOCK_RECEIVE_SHORT, 0);
            return report_plain(session, CVNNET_SOCK_RECEIVE_SHORT);
        }
        const int err = errno;
        if (err == EINTR) continue;
        if (!would_block(err)) {
            node.peer_gone = 1;
            if (node.answered == 0 && node.peer_port != 0 && (err == ECONNRESET || err == EPIPE))
                return closed_unanswered(session, node, CVNNET_SOCK_RECEIVE, err);
            return report_sys(session, CVNNET_SOCK_RECEIVE, CVN_MSG_ERROR, err);
        }
        if (!wait_until(fd, false, deadline))
            return timed_out(session, node, CVNNET_SOCK_RECEIVE_SHORT, started);
    }
    // However fast the packets come, the exchange gets no more than its time.
    if (node.call_deadline_ns != 0 && Clock::now() >= deadline)
        return timed_out(session, node, CVNNET_SOCK_RECEIVE_SHORT, started);
    return Status();
}

Status receive_bytes(CvnSessionBlock& session, CvnNetSession& node, std::span<std::uint8_t> out) {
    if (node_socket(node) == kClosedSocket) return Status(-1);
    std::size_t done = 0;
    for (;;) {
        // Whatever the receive block holds is handed out first, also what
        // arrived before a failure.
        const std::size_t n = std::min<std::size_t>(out.size() - done, node.receive_fill - node.receive_next);
        if (n > 0) std::memcpy(out.data() + done, node.receive_block + node.receive_next, n);
        node.receive_next += static_cast<std::uint32_t>(n);
        done += n;
        if (done == out.size()) return Status();
        if (Status s = buffer_received(session, node, 1); !s.ok()) return s;
    }
}

bool wait_socket(const CvnSessionBlock& session, std::int32_t socket, bool write) noexcept {
    if (socket < 0) return false;
    pollfd one{};
    one.fd = socket;
    one.events = write ? POLLOUT : POLLIN;
    const int ms = session.delay > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(session.delay);
    const int rc = ::poll(&one, 1, ms);
    // An error or hang-up condition also ends the wait: the next call sees it.
    return rc > 0 && (one.revents & (one.events | POLLERR | POLLHUP)) != 0;
}

}  // namespace cvn::net
