// The receiving side of messages: the answer's first packet with its
// leading server messages, items one by one (large items joined from their
// type-13 fragments straight into the reader's buffer, values of a peer of the other byte order swapped), the
// server side's request block, and the server message items that either
// reader meets on the way.
#include <string.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "cvnnet_msg.h"
#include "framing_internal.hpp"
#include "packet.hpp"
#include "transport_session.hpp"

namespace cvn::net {
namespace {

constexpr std::uint16_t kRequestBlockBytes = 8;
constexpr std::uint16_t kFirstFragmentBytes = 6;
constexpr std::uint32_t kUnknownTotal = 0xFFFFFFFFu;
// A large item's announced total is believed up to this many bytes at once;
// beyond it the buffer grows with the bytes that actually arrive, so that a
// peer cannot make us allocate what it never sends.
constexpr std::uint32_t kUpfrontBytes = 1u << 20;

// A server message item at the read cursor, as read from the packet.
struct ServerMessage {
    std::uint32_t number = 0;
    std::uint16_t level = 0;
    std::string text1;
    std::string text2;
    std::size_t bytes = 0;  // of the whole item, head included
};

// Parses the server message item at the read cursor. Its length field is
// never used: the item ends at the NUL of its second text, which must lie
// inside the packet's payload.
bool parse_server_message(const CvnNetSession& node, ServerMessage& out) {
    ByteReader r = payload_reader(node);
    r.skip(kItemHeadBytes);
    out.number = r.u32();
    out.level = r.u16();
    out.text1 = r.c_text();
    out.text2 = r.c_text();
    out.bytes = r.pos();
    return r.ok();
}

// Handles the server message item at the read cursor: counted off and
// passed. Below level 4 it is reported and 0 returned; from level 4 up the
// connection is closed after the closing exchange, the message is reported
// and its number returned, and the message being read is over.
Status handle_server_message(CvnSessionBlock& session, CvnNetSession& node) {
    ServerMessage m;
    if (!parse_server_message(node, m)) return malformed_packet(session, node);
    count_item(node);
    advance_read(node, m.bytes);
    if (m.level < CVN_MSG_ERROR) {
        return Status(nxNetLocalMessage(&session, m.number, m.level, m.text1.c_str(), CVN_ARG_STRING,
                                        m.text2.c_str(), CVN_ARG_STRING));
    }
    // The texts are copies already: the closing exchange reuses the receive buffer.
    (void)disconnect_session(session, true);
    clear_read_state(node);
    (void)nxNetLocalMessage(&session, m.number, m.level, m.text1.c_str(), CVN_ARG_STRING, m.text2.c_str(),
                            CVN_ARG_STRING);
    return Status(static_cast<std::int32_t>(m.number));
}

// Moves to the next item of the message: receives the next packet while the
// current one has no items left and more are flagged. False at the end of
// the message (status 0) or on a failure (status set).
bool next_item(CvnSessionBlock& session, CvnNetSession& node, Status& status) {
    while (node.read_items_left == 0) {
        if (node.read_more == 0) return false;
        status = receive_packet(session, node);
        if (!status.ok()) return false;
    }
    return true;
}

void swap_values(std::span<std::uint8_t> data, std::uint16_t expected_type) noexcept {
    std::size_t width = 0;
    switch (expected_type) {
        case wire(ItemType::I16):
        case wire(ItemType::U16):
            width = 2;
            break;
        case wire(ItemType::I32):
        case wire(ItemType::U32):
        case wire(ItemType::Value32):
        case wire(ItemType::Key):
            width = 4;
            break;
        case wire(ItemType::Value64):
            width = 8;
            break;
        default:
            return;
    }
    for (std::size_t at = 0; at + width <= data.size(); at += width)
        std::reverse(&data[at], &data[at] + width);
}

// Joins the fragments of the large item whose first fragment is at the read
// cursor (already checked: type 13, length 6, inner type accepted), up to
// max_bytes of data, straight into the reader's buffer.
Status join_large(CvnSessionBlock& session, CvnNetSession& node, ItemBuffer& buffer, std::uint32_t max_bytes,
                  std::uint32_t& got) {
    ByteReader r = payload_reader(node);
    r.skip(kItemHeadBytes);
    (void)r.u16();  // inner type: checked by the caller
    const std::uint32_t total = r.u32();
    const bool known = total != kUnknownTotal;
    // A total beyond what the reader takes is refused before anything is sized.
    if (known && total > max_bytes) return malformed_packet(session, node);
    count_item(node);
    advance_read(node, kItemHeadBytes + kFirstFragmentBytes);

    // A known total is taken at once up to kUpfrontBytes, or up to the
    // largest item this node has received whole.
    std::uint32_t capacity = std::max<std::uint32_t>(
        known ? std::min(total, std::max(kUpfrontBytes, node.large_item_seen)) : 1, 1);
    if (Status s = buffer.reserve(capacity); !s.ok()) return s;
    got = 0;
    for (;;) {
        if (known && got == total) {
            node.large_item_seen = std::max(node.large_item_seen, total);
            return Status();
        }
        Status s;
        if (!next_item(session, node, s)) {
            if (!s.ok()) return s;
            // The message ended: an unknown total is complete; a known one is short.
            return known ? malformed_packet(session, node) : Status();
        }
        ItemHead head;
        if (!peek_item(node, head) || head.length > payload_left(node) - kItemHeadBytes)
            return malformed_packet(session, node);
        if (head.type != wire(ItemType::Fragment)) {
            // Another item follows: an unknown total ends here, a known one is short.
            return known ? malformed_packet(session, node) : Status();
        }
        // Fragments may not carry more than the total, nor more than the reader takes.
        if ((known && head.length > total - got) || (!known && head.length > max_bytes - got))
            return malformed_packet(session, node);
        const std::uint32_t need = got + head.length;
        if (need > capacity) {
            // Grow at least twofold, never past a known total: the buffer
            // grows with the bytes that arrive, not with what the peer
            // announces.
            const std::uint64_t doubled = std::max<std::uint64_t>(need, 2ull * capacity);
            capacity =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(doubled, known ? total : max_bytes));
            if (Status g = buffer.reserve(capacity); !g.ok()) return g;
        }
        if (head.length > 0) std::memcpy(buffer.data() + got, node.read_cursor + kItemHeadBytes, head.length);
        got = need;
        count_item(node);
        advance_read(node, kItemHeadBytes + head.length);
        // An unknown total ends with the fragment that is not the last item
        // of its packet, or with the message's last packet.
        if (!known && (node.read_items_left > 0 || node.read_more == 0)) return Status();
    }
}

}  // namespace

Status receive_response(CvnSessionBlock& session) {
    CvnNetSession* node = session.session_node;
    if (node == nullptr) return Status(-1);
    // However many server messages lead the reply, the exchange's time and
    // the packet cap of a message bound them.
    const ExchangeCall call(session, *node, true);
    if (Status s = receive_packet(session, *node); !s.ok()) return s;
    for (;;) {
        Status s;
        if (!next_item(session, *node, s)) return s;
        ItemHead head;
        if (!peek_item(*node, head)) return malformed_packet(session, *node);
        if (head.type != wire(ItemType::ServerMessage)) return Status();
        if (Status h = handle_server_message(session, *node); !h.ok()) return h;
    }
}

Status receive_item(CvnSessionBlock& session, std::uint16_t expected_type, ItemBuffer& buffer,
                    ReceivedItem& out, ItemLimit limit) {
    out = ReceivedItem{};
    CvnNetSession* node = session.session_node;
    if (node == nullptr) return Status(-1);
    const ExchangeCall call(session, *node, true);
    for (;;) {
        Status s;
        if (!next_item(session, *node, s)) {
            // The reply's end ends its exchange.
            if (s.ok()) close_exchange(*node);
            return s;
        }
        ItemHead head;
        if (!peek_item(*node, head)) return malformed_packet(session, *node);
        if (head.type == wire(ItemType::ServerMessage)) {
            if (Status h = handle_server_message(session, *node); !h.ok()) return h;
            continue;
        }
        if (head.length > payload_left(*node) - kItemHeadBytes) return malformed_packet(session, *node);
        const bool swapped = node->read_swapped != 0;
        std::uint16_t type = head.type;
        if (type == wire(ItemType::Fragment)) {
            if (head.length != kFirstFragmentBytes) return malformed_packet(session, *node);
            ByteReader r = payload_reader(*node);
            r.skip(kItemHeadBytes);
            type = r.u16();
            out.large = true;
        }
        // Refused before it is counted off: a later read still finds it.
        if (expected_type != 0 && expected_type != type) {
            out.large = false;
            return Status(nxNetLocalMessage(&session, CVNNET_UNEXPECTED_ITEM, CVN_MSG_INTERNAL, nullptr, 0,
                                            nullptr, 0));
        }
        // An item larger than the reader takes is not read at all.
        if (out.large ? !limit.large : head.length > limit.max_bytes) {
            out = ReceivedItem{};
            return malformed_packet(session, *node);
        }
        out.end = false;
        out.type = type;
        if (out.large) {
            if (Status l = join_large(session, *node, buffer, limit.max_bytes, out.length); !l.ok()) {
                out = ReceivedItem{};
                return l;
            }
        } else {
            if (head.length > 0) {
                if (Status a = buffer.reserve(head.length); !a.ok()) {
                    out = ReceivedItem{};
                    return a;
                }
                std::memcpy(buffer.data(), node->read_cursor + kItemHeadBytes, head.length);
            }
            out.length = head.length;
            count_item(*node);
            advance_read(*node, kItemHeadBytes + head.length);
        }
        if (swapped && out.length > 0) swap_values(std::span(buffer.data(), out.length), expected_type);
        return Status();
    }
}

Status receive_request(CvnSessionBlock& session, std::uint16_t& code, std::uint16_t& item_count,
                       std::uint32_t& login_key) {
    code = 0;
    item_count = 0;
    login_key = 0;
    CvnNetSession* node = session.session_node;
    if (node == nullptr) return Status(-1);
    // A new request: the wait for it is the settings' wait, its items get
    // an exchange's time of their own.
    close_exchange(*node);
    if (Status s = receive_packet(session, *node); !s.ok()) return s;
    ItemHead head;
    if (!peek_item(*node, head) || head.type != wire(ItemType::RequestBlock)) return Status();
    if (head.length != kRequestBlockBytes || head.length > payload_left(*node) - kItemHeadBytes)
        return malformed_packet(session, *node);
    ByteReader r = payload_reader(*node);
    r.skip(kItemHeadBytes);
    const std::uint16_t c = r.u16();
    const std::uint32_t key = r.u32();
    const std::uint16_t packet_size = r.u16();
    // Our buffers hold 2048 bytes; a smaller size is adopted for what we
    // send, a larger one cannot be.
    if (packet_size < kMinPacketSize) return malformed_packet(session, *node);
    ByteReader h(std::span<const std::uint8_t>(node->receive_buffer, kHeaderBytes),
                 node->read_swapped != 0 ? ByteOrder::Big : ByteOrder::Little);
    h.skip(kOffExpected);
    const std::uint16_t expected = h.u16();
    if (node->send_block == nullptr) {
        void* block = nullptr;
        if (Status s = session_alloc(session, kSendBlockBytes, &block); !s.ok()) return s;
        std::memset(block, 0, kSendBlockBytes);
        node->send_block = static_cast<std::uint8_t*>(block);
        node->send_buffer = node->send_block;
        reset_send_packet(*node);
    }
    node->packet_size = std::min(packet_size, kPacketSize);
    count_item(*node);
    advance_read(*node, kItemHeadBytes + kRequestBlockBytes);
    code = c;
    item_count = expected;
    login_key = key;
    return Status();
}

Status drop_leading_server_messages(CvnSessionBlock& session, CvnNetSession& node) {
    const ExchangeCall call(session, node, true);
    if (Status s = receive_packet(session, node); !s.ok()) return s;
    for (;;) {
        Status s;
        if (!next_item(session, node, s)) return s;
        ItemHead head;
        ServerMessage m;
        if (!peek_item(node, head) || head.type != wire(ItemType::ServerMessage)) return Status();
        if (!parse_server_message(node, m)) return malformed_packet(session, node);
        count_item(node);
        advance_read(node, m.bytes);
    }
}

}  // namespace cvn::net
