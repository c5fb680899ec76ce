// The socket driver under the sessions and the packet framing: start and
// end of the socket layer, host resolution, connecting a node with retries,
// closing, the server's listening, probing and accepting sockets, and the
// send and receive loops with their waits. Every wait and retry is counted
// in the session block's delay and retry count settings.
//
// Primitives the packet framing builds on:
//   send_bytes(session, node, bytes)      whole batch of packets out, or
//                                         1042012/1042018
//   send_gather(session, node, parts)     the same from several places
//   buffer_received(session, node, n)     n unread bytes in the node's
//                                         receive block, or 1042013/1042017,
//                                         or -1 when closed
//   receive_bytes(session, node, out)     exactly out.size() bytes through
//                                         the receive block, same statuses
// Both run on the caller's thread without a lock; the caller disconnects
// after a failure (the message is then half sent or half read).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "cvn/session_node.hpp"
#include "cvn/status.hpp"
#include "cvnnet_base.h"
#include "cvnsession.h"

namespace cvn::net {

// Socket start-up (last step of nxNetInit): empty name table, and port
// settings still 0 get their defaults (1423, 32768, 33768, 5).
Status socket_start(CvnSessionBlock& session) noexcept;

// Socket clean-up (inside nxNetTerm): closes every listening socket of the
// name table (a failure is reported as 1042002 at level 2 and the work goes
// on) and frees every entry with its names.
void socket_end(CvnSessionBlock& session) noexcept;

// Sleeps ms through the transport's sleep (the real one without a transport
// or without a replacement).
void transport_sleep(const CvnSessionBlock& session, std::uint32_t ms) noexcept;

// Resolves host to an IPv4 address in network byte order. A dotted address
// is used as it is; else the resolver, up to 3 tries, sleeping the delay
// after each "try again". The placeholder "xxxxx" (a NodeName without a
// value) is never resolved. Failure: 1042003 reported at level 4 with the
// resolver's error and the host name, as "host:port" when a port (nonzero)
// was to be reached on it.
Status resolve_host(CvnSessionBlock& session, std::string_view host, std::uint32_t& address,
                    std::uint16_t port = 0);

// Connects the node's socket to the node's service on the node's host:
// name table lookup (1042015), address (cached in the entry), socket
// (1042004; no bind before connect, which picks the local port), connect
// at most 3 times, sleeping the delay after a refused, already-connected,
// address-unavailable or timed-out try (1042006 with the error and host name
// after the last; other errors at once). The tries and sleeps together take
// at most the time of one exchange (the retry count's rounds of the delay
// setting): a server that never answers the handshake fails the connect
// with 1042006 and the error ETIMEDOUT once that time has passed. On
// failure the socket is closed and the slot holds -1 (1042011 instead when
// that close fails). A socket still open from an earlier connect is closed
// first. The socket does not block: sends and receives wait in poll,
// bounded by the settings.
Status connect_node(CvnSessionBlock& session, CvnNetSession& node);

// Closes the node's socket: nothing when closed; 1042011 (not reported)
// when the close fails, the slot keeping its value; else the slot becomes -1
// and the bytes read ahead in the receive block and the packets waiting in
// the send block are dropped with the connection.
Status close_node_socket(CvnNetSession& node) noexcept;

// Server side: the listening socket of a name table entry (non-blocking,
// address reuse, bind retried up to the retry count, backlog 5). Returns 0,
// 1042009, 1042010 or 1042007 (reported at level 4); entry.socket is set
// only on success.
Status make_listen_socket(CvnSessionBlock& session, NameEntry& entry);

// Server side: the first port from *port on that a throw-away socket can be
// bound to, advancing by the port step while below the last server port.
// Returns 0, 1042009, 1042010 (with the last port tried) or 1042011.
Status probe_port(CvnSessionBlock& session, std::uint16_t& port);

// Server side: waits for a client on the listening socket and makes the
// accepted (non-blocking) socket the node's socket. 1042008 on failure.
Status accept_client(CvnSessionBlock& session, std::int32_t listening, CvnNetSession& node);

// Sends all of bytes on the node's socket: 0 (nothing sent) when the socket
// is closed; 1042012 with the system error; 1042018 when the peer has not
// taken them all within the retry count's rounds of the delay setting (the
// connection is then closed: the message is half sent). Never raises
// SIGPIPE.
Status send_bytes(CvnSessionBlock& session, CvnNetSession& node, std::span<const std::uint8_t> bytes);

// The same for bytes that lie in several places: the parts are sent one
// after the other, as one stream, with as few system calls as the socket
// takes them in.
struct SendPart {
    const std::uint8_t* data;
    std::size_t size;
};
Status send_gather(CvnSessionBlock& session, CvnNetSession& node, std::span<const SendPart> parts);

// Makes at least n bytes (at most kReceiveBlockBytes) wait unread in the
// node's receive block from receive_next on. Each recv takes all the socket
// holds up to the room left in the block, so that many packets cost one
// system call; unread bytes move to the block's start when the room behind
// them is too small. -1 (no report) when the socket is closed; 1042013 with
// the system error; 1042017 at once when the peer has closed the
// connection; 1042017 too when they have not all come within the retry
// count's rounds of the delay setting (120 s with the defaults), and the
// connection is then closed: a stream cut inside a packet cannot be put
// back in step. Else the bytes that did arrive stay in the block.
Status buffer_received(CvnSessionBlock& session, CvnNetSession& node, std::size_t n);

// Receives exactly out.size() bytes through the receive block (bytes read
// ahead come first): -1 (no report) when the socket is closed; else the
// statuses of buffer_received, out holding the bytes that did arrive.
Status receive_bytes(CvnSessionBlock& session, CvnNetSession& node, std::span<std::uint8_t> out);

// Waits up to the delay setting until socket can be read (write false) or
// written (write true). True when it can.
bool wait_socket(const CvnSessionBlock& session, std::int32_t socket, bool write) noexcept;

}  // namespace cvn::net
