// nxNetInit and nxNetTerm on the transport state, and the session nodes:
// making, freeing, connecting, disconnecting and listening.
#include "transport_session.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "cvn/session.hpp"
#include "socket_driver.hpp"
#include "cvn/transport_state.hpp"
#include "cvnnet_msg.h"
#include "message_report.hpp"
#include "name_table.hpp"
#include "net_config.hpp"
#include "packet.hpp"

namespace cvn::net {
namespace {

// The message database's text of a host name longer than a node holds (the
// status is the resolve failure's: the name cannot be resolved as given).
constexpr std::uint32_t kTextHostTooLong = 1042031;

// Copies text into a fixed field of width bytes, cut to width - 1 characters.
void copy_field(char* field, std::size_t width, const char* text) noexcept {
    std::memset(field, 0, width);
    if (text == nullptr) return;
    std::size_t n = 0;
    while (n + 1 < width && text[n] != '\0') ++n;
    std::memcpy(field, text, n);
}

// Closes the node's socket and frees its buffers, slot and the node itself
// through the given session block's allocator. The node is unlinked already.
void destroy_node(const CvnSessionBlock& session, CvnNetSession* node) noexcept {
    (void)close_node_socket(*node);
    // The blocks go back to the caller's allocator cleared: a login's
    // password or what a server sent leaves nothing behind.
    if (node->send_block != nullptr) explicit_bzero(node->send_block, kSendBlockBytes);
    if (node->receive_block != nullptr) explicit_bzero(node->receive_block, kReceiveBlockBytes);
    (void)session_free(session, node->send_block);
    (void)session_free(session, node->receive_block);
    (void)session_free(session, node->socket_slot);
    node->~CvnNetSession();
    (void)session_free(session, node);
}

Status alloc_block(const CvnSessionBlock& session, std::size_t size, std::uint8_t*& out) {
    void* block = nullptr;
    if (Status s = session_alloc(session, static_cast<std::uint32_t>(size), &block); !s.ok()) return s;
    std::memset(block, 0, size);
    out = static_cast<std::uint8_t*>(block);
    return Status();
}

// Ends a transport whose start could not finish.
struct TermTransport {
    void operator()(CvnSessionBlock* session) const noexcept { net_term(*session); }
};

}  // namespace

Status net_init(CvnSessionBlock& session, const char* file_name) {
    if (Status s = start_transport(session, file_name != nullptr ? file_name : ""); !s.ok()) return s;
    // The transport just made (its message database, any name read from the
    // settings) is ended again when reading the settings throws; it stays
    // only once the start is done.
    std::unique_ptr<CvnSessionBlock, TermTransport> started(&session);
    session.buffer_size = CVN_SESS_DEFAULT_BUFFER_SIZE;
    session.delay = CVN_SESS_DEFAULT_DELAY;
    session.retry_count = CVN_SESS_DEFAULT_RETRY_COUNT;
    session.pipe_connect_timeout = CVN_SESS_DEFAULT_PIPE_TIMEOUT;
    read_net_config(session);
    // A start-up failure would only be reported (1042020, level 2); the
    // BSD socket layer has no start-up call that can fail.
    (void)socket_start(session);
    (void)started.release();
    return Status();
}

void net_term(CvnSessionBlock& session) noexcept {
    CvnNetTransport* state = session.transport;
    if (state == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(state->node_list_lock);
        CvnNetSession* node = state->sessions;
        state->sessions = nullptr;
        while (node != nullptr) {
            CvnNetSession* next = node->next;
            destroy_node(session, node);
            node = next;
        }
    }
    socket_end(session);
    end_transport(session);
}

Status make_node(CvnSessionBlock& session, bool listening, CvnNetSession*& out) {
    CvnNetTransport* state = session.transport;
    if (state == nullptr) return Status(CVNNET_FIRST);
    void* block = nullptr;
    if (Status s = session_alloc(session, sizeof(CvnNetSession), &block); !s.ok()) return s;
    std::memset(block, 0, sizeof(CvnNetSession));
    auto* node = new (block) CvnNetSession{};
    Status s;
    if (!listening) s = alloc_block(session, kSendBlockBytes, node->send_block);
    if (s.ok()) s = alloc_block(session, kReceiveBlockBytes, node->receive_block);
    if (!s.ok()) {
        destroy_node(session, node);
        return s;
    }
    node->owner = &session;
    node->packet_size = kPacketSize;
    node->send_buffer = node->send_block;
    node->write_cursor = node->send_buffer;
    node->receive_buffer = node->receive_block;
    node->read_cursor = node->receive_buffer;
    {
        std::lock_guard<std::mutex> lock(state->node_list_lock);
        node->next = state->sessions;
        if (state->sessions != nullptr) state->sessions->prev = node;
        state->sessions = node;
    }
    session.session_node = node;
    out = node;
    return Status();
}

Status new_session(CvnSessionBlock& session) {
    if (session.session_node != nullptr) return Status();
    CvnNetSession* node = nullptr;
    return make_node(session, false, node);
}

Status free_session(CvnSessionBlock& session) noexcept {
    CvnNetSession* node = session.session_node;
    if (node == nullptr) return Status();
    if (CvnNetTransport* state = session.transport; state != nullptr) {
        std::lock_guard<std::mutex> lock(state->node_list_lock);
        if (node->prev != nullptr) node->prev->next = node->next;
        if (node->next != nullptr) node->next->prev = node->prev;
        if (state->sessions == node) state->sessions = node->next;
    }
    // A caller that did not disconnect first must not leak the socket.
    destroy_node(session, node);
    session.session_node = nullptr;
    return Status();
}

Status connect_session(CvnSessionBlock& session, const char* host, const char* service) {
    // A host name longer than the node holds is refused as given: cut, it
    // could name another machine that resolves.
    if (host != nullptr && std::strlen(host) > kNodeHostLen - 1) {
        const std::string limit = std::to_string(kNodeHostLen - 1);
        return Status(local_message(session, CVNNET_SOCK_RESOLVE, CVN_MSG_ERROR, {host, CVN_ARG_STRING},
                                    {limit.c_str(), CVN_ARG_STRING}, kTextHostTooLong));
    }
    CvnNetSession* node = session.session_node;
    if (node == nullptr) {
        if (Status s = make_node(session, false, node); !s.ok()) return s;
    }
    copy_field(node->host, kNodeHostLen, host);
    copy_field(node->service, kNodeServiceLen, service);
    node->connected = 0;
    open_connect_time(session, *node);
    Status s;
    {
        const ExchangeCall clock(session, *node, false);
        s = connect_node(session, *node);
    }
    if (!s.ok()) {
        drop_exchange_time(*node);
        return s;
    }
    keep_connect_time(*node);
    node->connected = 1;
    return Status();
}

Status disconnect_session(CvnSessionBlock& session, bool exchange) {
    CvnNetSession* node = session.session_node;
    if (node == nullptr) return Status();
    if (exchange && node_socket(*node) != kClosedSocket) (void)closing_exchange(session, *node);
    const Status s = close_node_socket(*node);
    node->connected = 0;
    drop_exchange_time(*node);
    return s;
}

Status listen_session(CvnSessionBlock& session, const char* service) {
    CvnNetTransport* state = session.transport;
    if (state == nullptr) return Status(CVNNET_FIRST);
    CvnNetSession* node = session.session_node;
    if (node == nullptr) {
        if (Status s = make_node(session, true, node); !s.ok()) return s;
    }
    copy_field(node->service, kNodeServiceLen, service);
    std::int32_t listening = kClosedSocket;
    {
        std::lock_guard<std::mutex> lock(state->listen_lock);
        std::lock_guard<std::mutex> table(state->node_list_lock);
        const NameEntry* entry = find_entry(state->names, service, nullptr);
        if (entry == nullptr || service == nullptr)
            return Status(nxNetLocalMessage(&session, CVNNET_SOCK_NO_SERVICE, CVN_MSG_ERROR, service,
                                            CVN_ARG_STRING, nullptr, 0));
        listening = entry->socket;
    }
    return accept_client(session, listening, *node);
}

Status stop_listen(CvnSessionBlock& session) {
    CvnNetSession* node = session.session_node;
    if (node == nullptr) return Status();
    if (Status s = close_node_socket(*node); !s.ok()) {
        const std::int32_t err = errno;
        return Status(
            nxNetLocalMessage(&session, CVNNET_SOCK_CLOSE, CVN_MSG_ERROR, &err, CVN_ARG_INT32, nullptr, 0));
    }
    return Status();
}

}  // namespace cvn::net
