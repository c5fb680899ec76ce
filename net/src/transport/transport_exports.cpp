// Exports of the transport's lifetime, sessions, name table, server side and
// host tests: argument checks and the guard, over the C++ core.
#include <cstring>
#include <string>

#include "cvn/session.hpp"
#include "socket_driver.hpp"
#include "cvnnet_transport.h"
#include "export_guard.hpp"
#include "local_host.hpp"
#include "name_table.hpp"
#include "transport_session.hpp"

using cvn::net::guarded;

namespace {

constexpr std::int32_t kNetworkKind = 2;

// Returns string literals, so the caller never frees the result, and a number outside 1 to 5 gives
// "Unknown" rather than null, which lets nxNetGetInfo copy it unchecked.
const char* kind_name(std::uint32_t kind) {
    switch (kind) {
        case 1:
            return "Named Pipes";
        case 2:
            return "Windows Sockets";
        case 3:
            return "IBM TCP/IP";
        case 4:
            return "LAN Workplace for TCP/IP";
        case 5:
            return "BSD IPC on TCP/IP";
        default:
            return "Unknown";
    }
}

}  // namespace

CVNNET_API int32_t nxNetInit(CvnSessionBlock* session, const char* file_name) {
    if (session == nullptr) return CVNNET_NULL_SESSION;
    // A null file_name is allowed: net_init turns it into an empty name before it starts the
    // transport.
    return guarded(CVNNET_FIRST, [&] { return cvn::net::net_init(*session, file_name).code(); });
}

CVNNET_API int32_t nxNetTerm(CvnSessionBlock* session) {
    if (session == nullptr) return CVNNET_NULL_SESSION;
    // Frees every node on the transport's list, not only this block's current one, so no node
    // pointer taken from the transport may be used afterwards. net_term is noexcept and therefore
    // runs without the guard.
    cvn::net::net_term(*session);
    return 0;
}

CVNNET_API int32_t nxNetGetDriver(uint16_t* driver) {
    if (driver != nullptr) *driver = 1;
    return 0;
}

CVNNET_API int32_t nxNetGetInfo(CvnNetInfo* info) {
    if (info == nullptr) return 0;
    std::memset(info, 0, sizeof *info);
    info->kind = kNetworkKind;
    // At most size - 1 characters are copied over the zeroed struct, so the last byte stays 0 and
    // the name is terminated even if it had to be cut.
    std::strncpy(info->name, kind_name(kNetworkKind), sizeof info->name - 1);
    return 0;
}

CVNNET_API int32_t nxNetNewSession(CvnSessionBlock* session) {
    if (session == nullptr) return CVNNET_NULL_SESSION;
    // A block that already has a node keeps it and gets 0, so a repeated call neither leaks nor
    // replaces the node.
    return guarded(CVNNET_FIRST, [&] { return cvn::net::new_session(*session).code(); });
}

CVNNET_API int32_t nxNetFreeSession(CvnSessionBlock* session) {
    if (session == nullptr) return CVNNET_NULL_SESSION;
    // Closes a socket that is still open, but without the closing exchange; a caller that wants
    // the exchange calls nxNetDisconnect first.
    return cvn::net::free_session(*session).code();
}

// Reads the stored flag and does not touch the socket, so a peer that has gone away unnoticed
// still shows as connected. Without a node the answer is 0.
CVNNET_API int32_t nxNetIsConnected(CvnSessionBlock* session, uint8_t* connected) {
    if (session == nullptr) return CVNNET_NULL_SESSION;
    if (connected != nullptr)
        *connected = session->session_node != nullptr ? session->session_node->connected : 0;
    return 0;
}

CVNNET_API int32_t nxNetConnect(CvnSessionBlock* session, const char* host, const char* service) {
    if (session == nullptr) return CVNNET_NULL_SESSION;
    // Makes the node when there is none. A host name too long for the node is refused before that,
    // while a service name too long is cut to fit.
    return guarded(CVNNET_FIRST, [&] { return cvn::net::connect_session(*session, host, service).code(); });
}

CVNNET_API int32_t nxNetDisconnect(CvnSessionBlock* session) {
    if (session == nullptr) return CVNNET_NULL_SESSION;
    // With true, an open socket gets the closing exchange before it is closed; the exchange's
    // result is dropped, and the status is that of the close alone. The node stays for another
    // connect.
    return guarded(CVNNET_FIRST, [&] { return cvn::net::disconnect_session(*session, true).code(); });
}

CVNNET_API int32_t nxNetAsyncDisconnect(CvnSessionBlock* session) {
    if (session == nullptr) return CVNNET_NULL_SESSION;
    // With false, the socket is closed at once and the peer gets no closing exchange.
    return guarded(CVNNET_FIRST, [&] { return cvn::net::disconnect_session(*session, false).code(); });
}

CVNNET_API int32_t nxNetInitConnect(CvnSessionBlock* session) {
    if (session == nullptr) return CVNNET_NULL_SESSION;
    // The socket driver has no connection set-up of its own.
    return 0;
}

CVNNET_API int32_t nxNetSetName(CvnSessionBlock* session, const char* host, const char* service,
                                const uint16_t* port, uint32_t /*unused*/) {
    if (session == nullptr) return CVNNET_NULL_SESSION;
    return guarded(CVNNET_FIRST, [&] { return cvn::net::set_name(*session, host, service, port).code(); });
}

CVNNET_API int32_t nxNetCreateName(CvnSessionBlock* session, const char* service, uint16_t** port,
                                   uint16_t* length) {
    if (session == nullptr) return CVNNET_NULL_SESSION;
    if (port == nullptr || length == nullptr) return CVNSD_BAD_ARG;
    // The port number is built in a local and the outputs are set last, so a failure leaves *port
    // and *length as they were. On success the caller owns a block of 2 bytes from the session's
    // allocator.
    return guarded(CVNNET_FIRST, [&] {
        std::uint16_t value = 0;
        if (cvn::Status s = cvn::net::create_name(*session, service, value); !s.ok()) return s.code();
        void* block = nullptr;
        if (cvn::Status s = cvn::net::session_alloc(*session, sizeof value, &block); !s.ok()) return s.code();
        std::memcpy(block, &value, sizeof value);
        *port = static_cast<uint16_t*>(block);
        *length = sizeof value;
        return 0;
    });
}

CVNNET_API int32_t nxNetListen(CvnSessionBlock* session, const char* service) {
    if (session == nullptr) return CVNNET_NULL_SESSION;
    // The name table locks are released before the wait for a client, so a long wait does not hold
    // up other users of the table.
    return guarded(CVNNET_FIRST, [&] { return cvn::net::listen_session(*session, service).code(); });
}

CVNNET_API int32_t nxNetStopListen(CvnSessionBlock* session) {
    if (session == nullptr) return CVNNET_NULL_SESSION;
    // Closes the node's own socket, the one accepted from a client; the listening socket stays in
    // the name table until nxNetTerm.
    return guarded(CVNNET_FIRST, [&] { return cvn::net::stop_listen(*session).code(); });
}

// host must have room for CVN_SESS_SERVER_LEN bytes; a longer name is cut to one character less.
CVNNET_API int32_t nxNetGetLocalHost(CvnSessionBlock* session, char* host) {
    if (session == nullptr) return CVNNET_NULL_SESSION;
    if (host == nullptr) return CVNSD_BAD_ARG;
    return guarded(CVNNET_NO_LOCAL_HOST, [&] {
        std::string name;
        if (cvn::Status s = cvn::net::local_host(*session, name); !s.ok()) return s.code();
        (void)cvn::net::set_session_name(host, CVN_SESS_SERVER_LEN, name.substr(0, CVN_SESS_SERVER_LEN - 1));
        return 0;
    });
}

CVNNET_API int32_t nxNetIsLocalHost(CvnSessionBlock* session, const char* host, uint8_t* local) {
    if (session == nullptr) return CVNNET_NULL_SESSION;
    if (local == nullptr) return CVNSD_BAD_ARG;
    return guarded(CVNNET_FIRST, [&] {
        bool is_local = false;
        // The answer is written even when the status is a failure, so the caller must check the
        // status before using it.
        const cvn::Status s = cvn::net::is_local_host(*session, host != nullptr ? host : "", is_local);
        *local = is_local ? 1 : 0;
        return s.code();
    });
}

CVNNET_API int32_t nxNetIsSameHost(CvnSessionBlock* session, const char* host1, const char* host2,
                                   uint8_t* same) {
    if (session == nullptr) return CVNNET_NULL_SESSION;
    if (same == nullptr) return CVNSD_BAD_ARG;
    return guarded(CVNNET_FIRST, [&] {
        bool is_same = false;
        const cvn::Status s = cvn::net::is_same_host(*session, host1 != nullptr ? host1 : "",
                                                     host2 != nullptr ? host2 : "", is_same);
        *same = is_same ? 1 : 0;
        return s.code();
    });
}

CVNNET_API int32_t nxNetReadSelect(CvnSessionBlock* session, uint8_t* ready) {
    if (session == nullptr) return CVNNET_NULL_SESSION;
    const CvnNetSession* node = session->session_node;
    const std::int32_t fd = node != nullptr ? cvn::net::node_socket(*node) : cvn::net::kClosedSocket;
    // Bytes already read ahead into the receive block can be read at once.
    const bool read_ahead = fd != cvn::net::kClosedSocket && node->receive_fill > node->receive_next;
    // Unread bytes skip the wait, because the system no longer holds them and poll would not see
    // them: with receive_next 100 and receive_fill 300, 200 bytes are ready. Otherwise this blocks
    // up to the delay setting, and running out of time is ready = 0 with status 0.
    const bool can = read_ahead || cvn::net::wait_socket(*session, fd, false);
    if (ready != nullptr) *ready = can ? 1 : 0;
    return 0;
}

CVNNET_API int32_t nxNetWriteSelect(CvnSessionBlock* session, uint8_t* ready) {
    if (session == nullptr) return CVNNET_NULL_SESSION;
    const std::int32_t fd = session->session_node != nullptr ? cvn::net::node_socket(*session->session_node)
                                                             : cvn::net::kClosedSocket;
    const bool can = cvn::net::wait_socket(*session, fd, true);
    if (ready != nullptr) *ready = can ? 1 : 0;
    return 0;
}

CVNNET_API int32_t nxNetIsReceiveError(int32_t status, uint8_t* is_error) {
    // Just this one status counts as a receive error; others, such as the -1 of a closed socket,
    // give 0.
    if (is_error != nullptr) *is_error = status == CVNNET_SOCK_RECEIVE ? 1 : 0;
    return 0;
}
