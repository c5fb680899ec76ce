// The session node: the transport's record of one connection of one session
// block (host and service, socket, connected flag, the packet buffers and
// cursors the packet framing works with, and the send lock), and the name
// table entry that maps a service to its port. Internal to cvnnet; the
// session block's session_node field points to a node.
#pragma once

#include <cstdint>
#include <mutex>

#include "cvnsession.h"

namespace cvn::net {

inline constexpr std::uint16_t kPacketSize = 2048;  // every packet, both directions
inline constexpr std::size_t kNodeHostLen = 31;     // host name with its NUL
inline constexpr std::size_t kNodeServiceLen = 9;   // service name with its NUL
inline constexpr std::int32_t kClosedSocket = -1;
// The send block holds the packets of a message back to back until it is
// full or the message ends, so that they leave in one send; the receive
// block takes what one recv brings, and packets are taken from it.
inline constexpr std::size_t kSendBlockBytes = 64 * 1024;
inline constexpr std::size_t kReceiveBlockBytes = 64 * 1024;
// A large item's data fragments that fill their packets are not copied
// into the send block: the block holds their packets' headers and item
// heads, and each fragment's bytes are sent from the caller's memory,
// gathered with the block's bytes by one system call. This many such
// fragments wait at most before the packets holding them go out.
inline constexpr std::size_t kMaxSendSpans = 256;
// The caller's bytes of one such fragment, which go on the wire right
// after the first `at` bytes of the send block.
struct SendSpan {
    std::uint32_t at;
    std::uint32_t length;
    const std::uint8_t* data;
};

// One service of the name table. Allocated through the session allocator,
// names included; lives until nxNetTerm or until nxNetSetName replaces it.
struct NameEntry {
    char* service;  // allocated copy
    char* host;     // allocated copy, or NULL: matches any host
    std::uint16_t port;
    std::int32_t socket;  // listening socket on the server side, else -1
    std::uint8_t address_cached;
    std::uint32_t address;  // IPv4, network byte order, valid when cached
    NameEntry* next;
};

}  // namespace cvn::net

// Session node. Allocated through the session allocator (by nxNetNewSession,
// nxNetConnect or nxNetListen) and placement-constructed; freed by
// nxNetFreeSession or nxNetTerm. Used by one thread at a time; the list links
// change only under the transport's node-list lock.
struct CvnNetSession {
    CvnNetSession* next;  // transport's session list, newest first
    CvnNetSession* prev;
    CvnSessionBlock* owner;
    char host[cvn::net::kNodeHostLen];
    char service[cvn::net::kNodeServiceLen];
    std::uint8_t connected;  // 1 after a successful connect, 0 after a disconnect
    // 1 once a send or receive on the connection failed (the peer closed it
    // or the socket reported an error): nothing more is sent on it, not
    // even the closing request. Cleared when the socket closes.
    std::uint8_t peer_gone;
    // 1 once a byte of the peer's came on the connection; 0 at each connect.
    // With it 0 a close is the peer's closing before it answered.
    std::uint8_t answered;
    std::uint16_t peer_port;  // the port the connection was made to
    // Held while the send buffer changes (appending items, responses and
    // server messages), so that two writers never interleave inside a packet.
    std::mutex send_lock;
    std::uint16_t packet_size;  // 2048; on the server side the peer's announced size
    std::int32_t* socket_slot;  // allocated at the first connect or listen; *slot -1 = closed
    // The send block (kSendBlockBytes): finished packets not yet sent, then
    // the packet being filled.
    std::uint8_t* send_block;
    std::uint8_t* send_buffer;    // the packet being filled (packet_size bytes), inside send_block
    std::uint8_t* write_cursor;   // next free byte of send_buffer
    std::int16_t items_expected;  // items still to send: 0 no open message, -1 open-ended
    // Fragments of the caller's memory among the packets waiting in the
    // send block (see SendSpan), in wire order; they never outlive the
    // send_item call that put them there. send_external: bytes of them in
    // the packet being filled (its last item), 0 when none.
    cvn::net::SendSpan send_spans[cvn::net::kMaxSendSpans];
    std::uint16_t send_span_count;
    std::uint16_t send_external;
    // The receive block (kReceiveBlockBytes): bytes read from the socket,
    // the packet being read among them; receive_next..receive_fill are read
    // but not yet taken by a packet. Dropped when the socket is closed.
    std::uint8_t* receive_block;
    std::uint32_t receive_next;
    std::uint32_t receive_fill;
    // 1 from a send until the next read of the socket: what is still to
    // come cannot have arrived yet, so the read waits for it before its
    // first recv instead of trying one that finds nothing.
    std::uint8_t sent_since_read;
    std::uint8_t* receive_buffer;  // the packet being read, inside receive_block
    std::uint8_t* read_cursor;     // next unread byte of receive_buffer
    // What is left of the packet in receive_buffer (set when it arrives).
    std::uint16_t read_end;            // offset just past the packet's payload
    std::uint16_t read_items_left;     // items not yet counted off the packet
    std::uint8_t read_more;            // 1: another packet of the message follows
    std::uint8_t read_swapped;         // 1: the peer writes the other byte order
    std::uint16_t read_empty_packets;  // packets without items (more flagged) in the message being read
    std::uint32_t read_packets;        // packets of the message being read so far
    // The largest large item with a known total received whole on this
    // node: a later total up to it is taken at once, since the peer has sent
    // that much before; beyond it the reader's buffer grows with the bytes
    // that arrive.
    std::uint32_t large_item_seen;
    // The time of the exchange under way (from its request's send to its
    // reply's last item) counts while the transport works on it, not while
    // the caller is between calls: exchange_left_ns is what is left of it
    // between calls, call_deadline_ns (steady clock) when the call running
    // must end, 0 outside calls; call_depth counts nested clocked calls.
    // While time_held is set (a client API call from its connect to its
    // end, or a closing exchange), that time is the call's: a new request
    // does not restart it and the end of a reply does not end it, so every
    // exchange of the call, its closing exchange included, shares it.
    // A connect starts the time of the exchange that follows it, and sets
    // connect_time until that exchange's request (or the call holding the
    // time) takes it over: what the connect left is all the exchange has.
    std::uint8_t exchange_open;
    std::uint8_t connect_time;
    std::uint8_t call_depth;
    std::uint8_t time_held;
    std::int64_t exchange_left_ns;
    std::int64_t call_deadline_ns;
};

namespace cvn::net {

// The node's socket: -1 when it has no slot yet or the slot holds -1.
inline std::int32_t node_socket(const CvnNetSession& node) noexcept {
    return node.socket_slot != nullptr ? *node.socket_slot : kClosedSocket;
}

}  // namespace cvn::net
