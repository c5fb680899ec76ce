// Packets of a session's connection: filling and sending the send buffer,
// receiving into the receive buffer and checking every length the peer
// gives against the buffer before anything is read or copied.
#include "packet.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "cvn/byte_fields.hpp"
#include "cvn/net/item_messages.hpp"
#include "cvnnet_msg.h"
#include "message_report.hpp"
#include "socket_driver.hpp"

namespace cvn::net {
namespace {

// The message database's text of a peer that does not speak the protocol.
constexpr std::uint32_t kTextNotACorvanePeer = 1040027;

std::int64_t now_ns() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The time the settings give one exchange, in nanoseconds.
std::int64_t exchange_time_ns(const CvnSessionBlock& session) noexcept {
    const std::uint64_t ms = std::uint64_t{session.retry_count} * std::uint64_t{session.delay};
    return static_cast<std::int64_t>(std::min<std::uint64_t>(ms, std::uint64_t{1} << 40)) * 1'000'000;
}

// The most a closing exchange may take, in nanoseconds.
std::int64_t closing_time_ns(const CvnSessionBlock& session) noexcept {
    const std::uint64_t rounds = std::min<std::uint64_t>(session.retry_count, kClosingRounds);
    return static_cast<std::int64_t>(rounds * std::uint64_t{session.delay}) * 1'000'000;
}

bool starts_request(const CvnNetSession& node) noexcept {
    return node.write_cursor >= node.send_buffer + kHeaderBytes + kItemHeadBytes &&
           load_le<std::uint16_t>(node.send_buffer + kHeaderBytes) == wire(ItemType::RequestBlock);
}

std::size_t used_bytes(const CvnNetSession& node) noexcept {
    return static_cast<std::size_t>(node.write_cursor - node.send_buffer);
}

// Clears the send block up to end.
void wipe_sent(CvnNetSession& node, const std::uint8_t* end) noexcept {
    if (end > node.send_block)
        explicit_bzero(node.send_block, static_cast<std::size_t>(end - node.send_block));
}

// Sends the bytes of the send block before end, each fragment of the
// caller's memory among them at its place (spans at or before end).
Status send_batch(CvnSessionBlock& session, CvnNetSession& node, const std::uint8_t* end) {
    const auto block_bytes = static_cast<std::size_t>(end - node.send_block);
    std::array<SendPart, 2 * kMaxSendSpans + 1> parts;  // only the first `count` are set
    std::size_t count = 0;
    std::size_t from = 0;
    for (std::size_t i = 0; i < node.send_span_count && node.send_spans[i].at <= block_bytes; ++i) {
        const SendSpan& span = node.send_spans[i];
        parts[count++] = SendPart{node.send_block + from, span.at - from};
        parts[count++] = SendPart{span.data, span.length};
        from = span.at;
    }
    parts[count++] = SendPart{node.send_block + from, block_bytes - from};
    return send_gather(session, node, std::span(parts.data(), count));
}

// Makes the send block empty: an empty packet at its start, no spans.
void restart_send_block(CvnNetSession& node) noexcept {
    node.send_buffer = node.send_block;
    node.send_span_count = 0;
    reset_send_packet(node);
}

// Sends the bytes of the send block before end and starts an empty packet
// at the block's start again, whatever the outcome: a batch whose send
// failed is lost.
Status send_block_up_to(CvnSessionBlock& session, CvnNetSession& node, const std::uint8_t* end) {
    const Status s = send_batch(session, node, end);
    // What went out may hold a password or a connection text: it does not
    // stay in memory after the send. The caller's fragments were never
    // copied.
    wipe_sent(node, end);
    restart_send_block(node);
    return s;
}

// Nothing later on a connection whose bytes make no packet can be trusted:
// the read state empties and the connection closes.
void abandon_connection(CvnNetSession& node) noexcept {
    clear_read_state(node);
    close_exchange(node);
    (void)close_node_socket(node);
    node.connected = 0;
}

}  // namespace

void open_exchange(const CvnSessionBlock& session, CvnNetSession& node) noexcept {
    const bool after_connect = node.connect_time != 0;
    node.connect_time = 0;
    if (after_connect && node.exchange_open != 0) {
        // The first exchange after a connect goes on with what the connect
        // left of its time, and never more than the settings now give one.
        node.exchange_left_ns = std::min(node.exchange_left_ns, exchange_time_ns(session));
        if (node.call_deadline_ns != 0)
            node.call_deadline_ns = std::min(node.call_deadline_ns, now_ns() + exchange_time_ns(session));
        return;
    }
    if (node.time_held != 0 && node.exchange_open != 0) return;
    node.exchange_open = 1;
    node.exchange_left_ns = exchange_time_ns(session);
    if (node.call_depth > 0) node.call_deadline_ns = now_ns() + node.exchange_left_ns;
}

void close_exchange(CvnNetSession& node) noexcept {
    if (node.time_held != 0) return;
    drop_exchange_time(node);
}

void drop_exchange_time(CvnNetSession& node) noexcept {
    node.exchange_open = 0;
    node.connect_time = 0;
    node.exchange_left_ns = 0;
    node.call_deadline_ns = 0;
}

void open_connect_time(const CvnSessionBlock& session, CvnNetSession& node) noexcept {
    drop_exchange_time(node);
    open_exchange(session, node);
}

void keep_connect_time(CvnNetSession& node) noexcept {
    if (node.exchange_open != 0) node.connect_time = 1;
}

ClosingTime::ClosingTime(const CvnSessionBlock& session, CvnNetSession& node) noexcept
    : node_(node), was_held_(node.time_held) {
    const std::int64_t most = closing_time_ns(session);
    if (node.exchange_open == 0) {
        node.exchange_open = 1;
        node.exchange_left_ns = most;
        if (node.call_depth > 0) node.call_deadline_ns = now_ns() + most;
    } else if (node.call_depth > 0) {
        // Inside a transport call the running deadline is what counts.
        const std::int64_t end = now_ns() + most;
        if (node.call_deadline_ns == 0 || node.call_deadline_ns > end) node.call_deadline_ns = end;
    } else {
        node.exchange_left_ns = std::min(node.exchange_left_ns, most);
    }
    // The closing request must not start a time of its own.
    node.time_held = 1;
}

ClosingTime::~ClosingTime() {
    node_.time_held = was_held_;
}

void hold_call_time(CvnSessionBlock& session) noexcept {
    CvnNetSession* node = session.session_node;
    if (node == nullptr) return;
    // A call that has just connected keeps what its connect left; one that
    // takes over a kept connection starts with the full time, whatever the
    // kept exchange had left.
    node->time_held = 0;
    if (node->connect_time == 0) drop_exchange_time(*node);
    open_exchange(session, *node);
    node->time_held = 1;
}

void release_call_time(CvnSessionBlock& session) noexcept {
    CvnNetSession* node = session.session_node;
    if (node != nullptr) node->time_held = 0;
}

ExchangeCall::ExchangeCall(const CvnSessionBlock& session, CvnNetSession& node, bool open_if_none) noexcept
    : node_(node) {
    // What a connect left goes to the first exchange that uses it.
    if (node.connect_time != 0 || (open_if_none && node.exchange_open == 0)) open_exchange(session, node);
    if (node.call_depth++ == 0 && node.exchange_open != 0)
        node.call_deadline_ns = now_ns() + node.exchange_left_ns;
}

ExchangeCall::~ExchangeCall() {
    if (CVN_NEVER(node_.call_depth == 0) || --node_.call_depth > 0) return;
    if (node_.exchange_open != 0 && node_.call_deadline_ns != 0)
        node_.exchange_left_ns = std::max<std::int64_t>(0, node_.call_deadline_ns - now_ns());
    node_.call_deadline_ns = 0;
}

void reset_send_packet(CvnNetSession& node) noexcept {
    node.send_external = 0;
    if (node.send_buffer == nullptr) return;
    std::memset(node.send_buffer, 0, kHeaderBytes);
    store_le<std::uint16_t>(node.send_buffer, kMarker);
    node.write_cursor = node.send_buffer + kHeaderBytes;
}

void ensure_send_packet(CvnNetSession& node) noexcept {
    if (node.send_buffer == nullptr) return;
    const std::size_t used = used_bytes(node);
    if (node.write_cursor < node.send_buffer || used < kHeaderBytes || used > node.packet_size)
        reset_send_packet(node);
}

std::size_t send_free(const CvnNetSession& node) noexcept {
    const std::size_t used = used_bytes(node) + node.send_external;
    CVN_ASSERT(used >= kHeaderBytes && used <= node.packet_size);
    return node.packet_size - used;
}

void put_item(CvnNetSession& node, std::uint16_t type, std::uint16_t length_field,
              std::span<const std::uint8_t> data) noexcept {
    if (CVN_NEVER(kItemHeadBytes + data.size() > send_free(node))) return;
    store_le<std::uint16_t>(node.write_cursor, type);
    store_le<std::uint16_t>(node.write_cursor + 2, length_field);
    if (!data.empty()) std::memcpy(node.write_cursor + kItemHeadBytes, data.data(), data.size());
    node.write_cursor += kItemHeadBytes + data.size();
    store_le<std::uint16_t>(
        node.send_buffer + kOffItems,
        static_cast<std::uint16_t>(load_le<std::uint16_t>(node.send_buffer + kOffItems) + 1));
}

void put_item_span(CvnNetSession& node, std::uint16_t type, std::span<const std::uint8_t> data) noexcept {
    if (node.send_span_count == kMaxSendSpans) {
        put_item(node, type, static_cast<std::uint16_t>(data.size()), data);
        return;
    }
    if (CVN_NEVER(kItemHeadBytes + data.size() > send_free(node))) return;
    put_item(node, type, static_cast<std::uint16_t>(data.size()), {});
    node.send_spans[node.send_span_count++] =
        SendSpan{static_cast<std::uint32_t>(node.write_cursor - node.send_block),
                 static_cast<std::uint32_t>(data.size()), data.data()};
    node.send_external = static_cast<std::uint16_t>(data.size());
}

void set_send_header16(CvnNetSession& node, std::size_t offset, std::uint16_t value) noexcept {
    store_le<std::uint16_t>(node.send_buffer + offset, value);
}

void set_send_header32(CvnNetSession& node, std::size_t offset, std::uint32_t value) noexcept {
    store_le<std::uint32_t>(node.send_buffer + offset, value);
}

Status send_packet(CvnSessionBlock& session, CvnNetSession& node, bool more) {
    // A request's first packet starts its exchange's time.
    if (starts_request(node)) open_exchange(session, node);
    const ExchangeCall call(session, node, false);
    const std::size_t used = used_bytes(node) + node.send_external;
    store_le<std::uint16_t>(node.send_buffer + kOffPayload, static_cast<std::uint16_t>(used - kHeaderBytes));
    store_le<std::uint16_t>(node.send_buffer + kOffMore, more ? 1 : 0);
    if (node_socket(node) == kClosedSocket) {
        // Nothing of the batch can go out any more: it is dropped.
        wipe_sent(node, node.write_cursor);
        restart_send_block(node);
        const std::int32_t err = ENOTCONN;
        return Status(
            nxNetLocalMessage(&session, CVNNET_SOCK_SEND, CVN_MSG_ERROR, &err, CVN_ARG_INT32, nullptr, 0));
    }
    // A packet with more to follow waits in the send block while another
    // whole packet fits behind it (and another span, should it hold one);
    // the message's last packet, or a full block, sends everything waiting
    // in one go.
    const std::size_t batched = static_cast<std::size_t>(node.write_cursor - node.send_block);
    if (more && kSendBlockBytes - batched >= node.packet_size && node.send_span_count < kMaxSendSpans) {
        node.send_buffer = node.write_cursor;
        reset_send_packet(node);
        return Status();
    }
    return send_block_up_to(session, node, node.write_cursor);
}

Status send_waiting_packets(CvnSessionBlock& session, CvnNetSession& node) {
    if (node.send_buffer == node.send_block) return Status();
    const ExchangeCall call(session, node, false);
    return send_block_up_to(session, node, node.send_buffer);
}

Status send_finished_packets(CvnSessionBlock& session, CvnNetSession& node) {
    if (node.send_buffer == node.send_block) return Status();
    CVN_ASSERT(node.send_external == 0);
    const ExchangeCall call(session, node, false);
    const Status s = send_batch(session, node, node.send_buffer);
    // The packet being filled moves to the block's start; what went out,
    // and its old place, are cleared.
    const std::uint8_t* old_end = node.write_cursor;
    const auto filled = static_cast<std::size_t>(node.write_cursor - node.send_buffer);
    std::memmove(node.send_block, node.send_buffer, filled);
    explicit_bzero(node.send_block + filled, static_cast<std::size_t>(old_end - (node.send_block + filled)));
    node.send_buffer = node.send_block;
    node.write_cursor = node.send_block + filled;
    node.send_span_count = 0;
    return s;
}

void clear_read_state(CvnNetSession& node) noexcept {
    node.read_end = static_cast<std::uint16_t>(kHeaderBytes);
    node.read_items_left = 0;
    node.read_more = 0;
    node.read_swapped = 0;
    if (node.receive_buffer != nullptr) node.read_cursor = node.receive_buffer + kHeaderBytes;
}

Status receive_packet(CvnSessionBlock& session, CvnNetSession& node) {
    // A packet read while the last one flagged more continues its message.
    if (node.read_more == 0) {
        node.read_empty_packets = 0;
        node.read_packets = 0;
    }
    clear_read_state(node);
    if (CVN_NEVER(node.receive_block == nullptr)) return Status(CVNNET_FIRST);
    if (Status s = buffer_received(session, node, kHeaderBytes); !s.ok()) return s;

    ByteReader r(std::span<const std::uint8_t>(node.receive_block + node.receive_next, kHeaderBytes));
    const std::uint16_t marker = r.u16();
    // A peer of the other byte order is known by the high byte of the marker
    // as we read it; anything else but our own marker is not a packet.
    const bool swapped = (marker & 0xFF00u) == 0xFF00u;
    if (!swapped && marker != kMarker) return not_a_corvane_peer(session, node);
    r.set_order(swapped ? ByteOrder::Big : ByteOrder::Little);
    const std::uint16_t payload = r.u16();
    (void)r.u32();  // status: the readers never look at it
    const std::uint16_t more = r.u16();
    (void)r.u16();  // reserved
    (void)r.u16();  // items expected: read where it matters (requests)
    const std::uint16_t items = r.u16();
    CVN_ASSERT(r.ok());
    if (payload > kMaxPayload) return malformed_packet(session, node);
    if (items == 0 && more != 0 && ++node.read_empty_packets > kMaxEmptyPackets)
        return malformed_packet(session, node);
    if (++node.read_packets > kMaxMessagePackets) return malformed_packet(session, node);
    // The whole packet, header and payload, lies in the receive block
    // before it is taken; the header may move when the block makes room.
    if (Status s = buffer_received(session, node, kHeaderBytes + payload); !s.ok()) return s;
    node.receive_buffer = node.receive_block + node.receive_next;
    node.receive_next += static_cast<std::uint32_t>(kHeaderBytes + payload);
    node.read_cursor = node.receive_buffer + kHeaderBytes;
    node.read_end = static_cast<std::uint16_t>(kHeaderBytes + payload);
    node.read_items_left = items;
    node.read_more = more != 0 ? 1 : 0;
    node.read_swapped = swapped ? 1 : 0;
    return Status();
}

std::size_t payload_left(const CvnNetSession& node) noexcept {
    const auto pos = static_cast<std::size_t>(node.read_cursor - node.receive_buffer);
    if (CVN_NEVER(pos > node.read_end)) return 0;
    return node.read_end - pos;
}

ByteReader payload_reader(const CvnNetSession& node) noexcept {
    return ByteReader(std::span<const std::uint8_t>(node.read_cursor, payload_left(node)),
                      node.read_swapped != 0 ? ByteOrder::Big : ByteOrder::Little);
}

void advance_read(CvnNetSession& node, std::size_t n) noexcept {
    if (CVN_NEVER(n > payload_left(node))) n = payload_left(node);
    node.read_cursor += n;
}

bool peek_item(const CvnNetSession& node, ItemHead& out) noexcept {
    if (node.read_items_left == 0) return false;
    ByteReader r = payload_reader(node);
    out.type = r.u16();
    out.length = r.u16();
    return r.ok();
}

void count_item(CvnNetSession& node) noexcept {
    if (CVN_NEVER(node.read_items_left == 0)) return;
    --node.read_items_left;
}

Status not_a_corvane_peer(CvnSessionBlock& session, CvnNetSession& node) {
    // The host as the node names it (an empty name is this machine) and the
    // port the connection reached: the place a user's settings pointed at.
    std::string peer(session_name(node.host, kNodeHostLen));
    if (peer.empty()) peer = "127.0.0.1";
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getpeername(node_socket(node), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        address.sin_family == AF_INET)
        peer += ":" + std::to_string(ntohs(address.sin_port));
    abandon_connection(node);
    return Status(local_message(session, CVNNET_FIRST, CVN_MSG_ERROR, {peer.c_str(), CVN_ARG_STRING},
                                {nullptr, 0}, kTextNotACorvanePeer));
}

Status malformed_packet(CvnSessionBlock& session, CvnNetSession& node) {
    abandon_connection(node);
    return Status(nxNetLocalMessage(&session, CVNNET_FIRST, CVN_MSG_ERROR, nullptr, 0, nullptr, 0));
}

}  // namespace cvn::net
