// Packets of a session's connection: the 16-byte header, the send buffer as
// one packet being filled (put_item, send_packet) inside the send block that
// batches a message's packets, and the receive buffer as the packet being
// read (receive_packet, peek_item) inside the receive block, with the checks
// that keep a malformed packet from the peer inside the buffer.
#pragma once

#include <cstdint>
#include <span>

#include "cvn/byte_codec.hpp"
#include "cvn/net/items.hpp"
#include "cvn/session_node.hpp"
#include "cvn/status.hpp"
#include "cvnsession.h"

namespace cvn::net {

// Packet header, 16 bytes, in the sender's byte order (little-endian here):
//   off size field
//     0    2 marker 0x00FF; a peer of the other byte order reads 0xFF00
//     2    2 payload length: bytes of items after the header
//     4    4 status (responses: their status; a level-4 server message: its number)
//     8    2 more-packets flag: nonzero while another packet of the message follows
//    10    2 reserved, 0
//    12    2 items expected (first packet of a message only; 0xFFFF open-ended)
//    14    2 items in packet (request block and each large-item fragment count one)
inline constexpr std::size_t kHeaderBytes = 16;
inline constexpr std::size_t kOffPayload = 2;
inline constexpr std::size_t kOffStatus = 4;
inline constexpr std::size_t kOffMore = 8;
inline constexpr std::size_t kOffExpected = 12;
inline constexpr std::size_t kOffItems = 14;
inline constexpr std::uint16_t kMarker = 0x00FF;
inline constexpr std::uint16_t kOpenEnded = 0xFFFF;
inline constexpr std::size_t kItemHeadBytes = 4;  // u16 type, u16 data length
// Most bytes one packet of ours can carry after its header.
inline constexpr std::size_t kMaxPayload = kPacketSize - kHeaderBytes;
// Packets without items that one message may carry before the next
// packet: our writers never send one; a peer that sends them without end
// would hold the reader for ever, so past this many the stream is refused.
inline constexpr std::uint16_t kMaxEmptyPackets = 16;
// Packets one received message may carry: 4 GiB on the wire at full
// packets, the largest large item (kMaxLargeItemBytes) and room to spare.
// A peer that goes past it is out of step and its connection is closed.
inline constexpr std::uint32_t kMaxMessagePackets = 1u << 21;
// Smallest packet size a peer may announce: a header, a first large-item
// fragment and room for data fragments after it.
inline constexpr std::uint16_t kMinPacketSize = 64;

// ---- the exchange's time ---------------------------------------------------

// One exchange, from its request's send to its reply's last item, has the
// time the settings give a wait (retry count rounds of the delay), however
// many packets arrive in it. Only the time spent inside the transport's
// calls counts: a caller that reads a reply slowly loses nothing.

// Starts the exchange's full time (a request went out, or a reply is read
// with no exchange under way); while the node's time is held, a time
// already running goes on instead.
void open_exchange(const CvnSessionBlock& session, CvnNetSession& node) noexcept;
// The exchange is over (its reply ended, or the connection was made or
// closed); while the node's time is held, what is left of it is kept for
// the next exchange of the call.
void close_exchange(CvnNetSession& node) noexcept;
// Ends the exchange's time whether held or not (the connection was closed).
void drop_exchange_time(CvnNetSession& node) noexcept;
// A connect starts the full time of the exchange that follows it
// (open_connect_time before the connect's waits); once connected,
// keep_connect_time leaves what is left of it to the first exchange, so a
// connect that completes late leaves the exchange only the rest.
void open_connect_time(const CvnSessionBlock& session, CvnNetSession& node) noexcept;
void keep_connect_time(CvnNetSession& node) noexcept;

// The time of a closing exchange: what is left of the time running (the
// call's, when one holds it), and no more than kClosingRounds rounds of the
// delay setting. Its reply carries nothing a call needs, so a server that
// does not answer it costs the caller little. Held until the object goes.
inline constexpr std::uint32_t kClosingRounds = 10;
class ClosingTime {
public:
    ClosingTime(const CvnSessionBlock& session, CvnNetSession& node) noexcept;
    ~ClosingTime();
    ClosingTime(const ClosingTime&) = delete;
    ClosingTime& operator=(const ClosingTime&) = delete;

private:
    CvnNetSession& node_;
    std::uint8_t was_held_;
};

// A transport call that waits for the peer. While the outermost one runs,
// the node's call deadline holds when the exchange's time is up; when it
// ends, what is left is kept for the exchange's next call. open_if_none
// starts an exchange for a reply read outside one.
class ExchangeCall {
public:
    ExchangeCall(const CvnSessionBlock& session, CvnNetSession& node, bool open_if_none) noexcept;
    ~ExchangeCall();
    ExchangeCall(const ExchangeCall&) = delete;
    ExchangeCall& operator=(const ExchangeCall&) = delete;

private:
    CvnNetSession& node_;
};

// ---- sending -------------------------------------------------------------

// Makes the send buffer an empty packet: cleared header with the marker,
// write cursor at the first item position.
void reset_send_packet(CvnNetSession& node) noexcept;

// Makes sure the send buffer holds a packet being filled: a node fresh from
// make_node has its write cursor at the buffer's start, before any header.
void ensure_send_packet(CvnNetSession& node) noexcept;

// Bytes still free in the packet being filled (of the node's packet size).
std::size_t send_free(const CvnNetSession& node) noexcept;

// Writes one item {type, length field, data} at the write cursor and counts
// it in the header. The caller has made sure that it fits (send_free).
void put_item(CvnNetSession& node, std::uint16_t type, std::uint16_t length_field,
              std::span<const std::uint8_t> data) noexcept;

// Writes the item {type, data size, data} as the last item of the packet
// being filled, its data left in the caller's memory: only the head goes
// into the packet, and the data is sent from where it lies when the packet
// goes out. The caller makes sure it fits (send_free), finishes the packet
// next and sends every packet holding such data before the data may change
// (send_finished_packets). When kMaxSendSpans such items wait already, the
// data is copied as put_item does.
void put_item_span(CvnNetSession& node, std::uint16_t type, std::span<const std::uint8_t> data) noexcept;

// Writes a 16- or 32-bit header field of the packet being filled.
void set_send_header16(CvnNetSession& node, std::size_t offset, std::uint16_t value) noexcept;
void set_send_header32(CvnNetSession& node, std::size_t offset, std::uint32_t value) noexcept;

// Finishes the packet being filled (payload length patched in, more-packets
// flag as given) and starts an empty one. With more set and room for another
// whole packet in the send block, the finished packet waits there; else
// every packet waiting goes out in one send, whatever the outcome: a batch
// whose send failed is lost. The bytes on the wire are those of the packets
// one after the other, as if each were sent alone. Returns 0, the socket
// layer's 1042012 or 1042018, or 1042012 (reported at level 4 as "not
// connected") when the node's socket is closed: a message sent into a
// closed connection is an error, not a success.
Status send_packet(CvnSessionBlock& session, CvnNetSession& node, bool more);

// Sends the finished packets still waiting in the send block (nothing when
// there are none) and starts an empty packet at the block's start; the
// packet being filled is dropped. A new message calls it first, so that no
// packet of an earlier one is held back behind it.
Status send_waiting_packets(CvnSessionBlock& session, CvnNetSession& node);

// Sends the finished packets waiting in the send block (nothing when there
// are none), whatever the outcome, and moves the packet being filled, which
// holds no data of the caller's, to the block's start. An item sent with
// put_item_span calls it before its caller's data may change.
Status send_finished_packets(CvnSessionBlock& session, CvnNetSession& node);

// ---- receiving -----------------------------------------------------------

// Takes the next packet from the receive block, reading from the socket
// while the block holds less than the packet: header (byte order taken from
// its marker), then its payload. Sets the node's read state
// (cursor at the first item, items left, more-packets flag, byte order).
// Returns 0; the socket layer's -1 (closed), 1042013 or 1042017; or 1040000
// when the header is not one of ours (bad marker, a payload longer than the
// buffer) or a message holds more than kMaxEmptyPackets packets without
// items or more than kMaxMessagePackets packets: the stream is out of step,
// so the connection is closed.
// On failure the read state is empty (no items, no more packets).
Status receive_packet(CvnSessionBlock& session, CvnNetSession& node);

// A reader over what is left of the current packet's payload, in the
// packet's byte order.
ByteReader payload_reader(const CvnNetSession& node) noexcept;

// Moves the read cursor by n bytes (n within the payload; checked by the
// caller through payload_reader).
void advance_read(CvnNetSession& node, std::size_t n) noexcept;

// Bytes left in the current packet's payload after the read cursor.
std::size_t payload_left(const CvnNetSession& node) noexcept;

// The head {type, data length} of the item at the read cursor, in the
// packet's byte order. False when the packet has no item left or the four
// bytes of the head do not fit in what is left of the payload. The data
// length is not checked here: server message items never use it.
struct ItemHead {
    std::uint16_t type = 0;
    std::uint16_t length = 0;
};
bool peek_item(const CvnNetSession& node, ItemHead& out) noexcept;

// Counts one item off the current packet.
void count_item(CvnNetSession& node) noexcept;

// A packet whose items do not agree with its payload (an item past the end,
// a server message without its NULs, large-item fragments that do not add
// up, an item larger than its reader takes). The stream cannot be put back
// in step, and a peer that sends such things may send anything after them:
// the connection is closed at once, without the closing exchange. Reports
// 1040000 at level 4 and returns it with the read state empty.
Status malformed_packet(CvnSessionBlock& session, CvnNetSession& node);

// A packet that does not start with the protocol's marker: the peer is
// something else than a Corvane agent (a web or mail server at the port the
// settings name, say). Closes the connection as malformed_packet does and
// reports 1040000 with a text that names the peer's host and port.
Status not_a_corvane_peer(CvnSessionBlock& session, CvnNetSession& node);

// Empties the read state: no items left, no more packets.
void clear_read_state(CvnNetSession& node) noexcept;

}  // namespace cvn::net
