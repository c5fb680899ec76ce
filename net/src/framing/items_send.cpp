// The sending side of messages: request block, response header, items
// copied straight into the packet buffer of the session node (finished
// whenever it is full, sent in batches by packet.cpp), large items as
// type-13 fragments (those that fill their packets sent from the caller's
// memory), and the server message items of nxNetSendMessage.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "framing_internal.hpp"
#include "cvnnet_msg.h"
#include "message_report.hpp"
#include "packet.hpp"

namespace cvn::net {
namespace {

// Request block item data, 8 bytes:
//   off size field
//     0    2 request code
//     2    4 login key (0 before login and in the closing request)
//     6    2 packet size of the sender
constexpr std::uint16_t kRequestBlockBytes = 8;

// First large-item fragment data, 6 bytes: u16 inner item type, u32 total
// data length. It never starts in a packet with fewer free bytes than this
// fragment and the smallest data fragment after it need.
constexpr std::uint16_t kFirstFragmentBytes = 6;
constexpr std::size_t kMinFreeForFirstFragment = 20;
// A data fragment of at least this many bytes is sent from the caller's
// memory instead of being copied into the send block.
constexpr std::size_t kMinSpanBytes = 512;

// A server message item's texts take at most 512 bytes with their NULs;
// argument 1 is cut to 510 characters.
constexpr std::size_t kMaxMessageTexts = 512;
constexpr std::size_t kMaxMessageText1 = 510;

Status report_internal(CvnSessionBlock& session, std::int32_t number) {
    return Status(nxNetLocalMessage(&session, static_cast<std::uint32_t>(number), CVN_MSG_INTERNAL, nullptr,
                                    0, nullptr, 0));
}

// Appends an item of the open message; the caller holds the send lock and
// has checked that a message is open.
Status append(CvnSessionBlock& session, CvnNetSession& node, std::uint16_t type,
              std::span<const std::uint8_t> data) {
    const std::size_t empty_room = node.packet_size - kHeaderBytes;
    if (data.size() + kItemHeadBytes > empty_room) {
        // Large item: a first fragment {inner type, total}, then data
        // fragments, each but the last filling its packet.
        if (send_free(node) < kMinFreeForFirstFragment) {
            if (Status s = send_packet(session, node, true); !s.ok()) return s;
        }
        ByteWriter first(kFirstFragmentBytes);
        first.u16(type);
        first.u32(static_cast<std::uint32_t>(data.size()));
        put_item(node, wire(ItemType::Fragment), kFirstFragmentBytes, first.view());
        while (data.size() + kItemHeadBytes > send_free(node)) {
            const std::size_t n = send_free(node) - kItemHeadBytes;
            // A fragment that fills its packet goes out from the caller's
            // memory; a short one is copied, as is the last.
            if (n >= kMinSpanBytes) {
                put_item_span(node, wire(ItemType::Fragment), data.first(n));
            } else {
                put_item(node, wire(ItemType::Fragment), static_cast<std::uint16_t>(n), data.first(n));
            }
            data = data.subspan(n);
            if (Status s = send_packet(session, node, true); !s.ok()) return s;
        }
        put_item(node, wire(ItemType::Fragment), static_cast<std::uint16_t>(data.size()), data);
        return Status();
    }
    if (data.size() + kItemHeadBytes > send_free(node)) {
        if (Status s = send_packet(session, node, true); !s.ok()) return s;
    }
    put_item(node, type, static_cast<std::uint16_t>(data.size()), data);
    return Status();
}

}  // namespace

bool natural_length(std::uint16_t type, const void* data, std::uint32_t& length) noexcept {
    switch (type) {
        case wire(ItemType::I8):
        case wire(ItemType::U8):
        case wire(ItemType::Flag):
            length = 1;
            return true;
        case wire(ItemType::I16):
        case wire(ItemType::U16):
            length = 2;
            return true;
        case wire(ItemType::I32):
        case wire(ItemType::U32):
        case wire(ItemType::Value32):
        case wire(ItemType::Key):
            length = 4;
            return true;
        case wire(ItemType::Value64):
            length = 8;
            return true;
        case wire(ItemType::String): {
            const std::size_t n = std::strlen(static_cast<const char*>(data));
            if (n >= 0xFFFFFFFFu) return false;
            length = static_cast<std::uint32_t>(n + 1);  // the NUL travels too
            return true;
        }
        case wire(ItemType::RequestBlock):
            length = 12;
            return true;
        default:
            return false;
    }
}

Status send_request(CvnSessionBlock& session, std::uint16_t code, std::int16_t item_count,
                    std::uint32_t login_key) {
    CvnNetSession* node = session.session_node;
    if (node == nullptr) return Status();
    if (node->send_buffer == nullptr) return Status(CVNNET_FIRST);
    SendLockHold lock(node->send_lock);
    if (Status s = send_waiting_packets(session, *node); !s.ok()) return s;
    reset_send_packet(*node);
    ByteWriter block(kRequestBlockBytes);
    block.u16(code);
    block.u32(login_key);
    block.u16(node->packet_size);
    put_item(*node, wire(ItemType::RequestBlock), kRequestBlockBytes, block.view());
    set_send_header16(*node, kOffExpected, static_cast<std::uint16_t>(item_count));
    node->items_expected = item_count;
    if (item_count != 0) return Status();
    return send_packet(session, *node, false);
}

Status send_response(CvnSessionBlock& session, std::uint16_t status, std::int16_t item_count) {
    CvnNetSession* node = session.session_node;
    if (node == nullptr) return Status();
    if (node->send_buffer == nullptr) return Status(CVNNET_FIRST);
    SendLockHold lock(node->send_lock);
    ensure_send_packet(*node);
    set_send_header32(*node, kOffStatus, status);
    set_send_header16(*node, kOffExpected, static_cast<std::uint16_t>(item_count));
    node->items_expected = item_count;
    if (item_count != 0) return Status();
    return send_packet(session, *node, false);
}

Status send_item(CvnSessionBlock& session, std::uint16_t type, std::span<const std::uint8_t> data) {
    CvnNetSession* node = session.session_node;
    if (node == nullptr || node->send_buffer == nullptr)
        return report_internal(session, CVNNET_NO_OPEN_MESSAGE);
    Status s;
    {
        SendLockHold lock(node->send_lock);
        // One transport call for all the packets of the item: the clock is
        // read when it starts and ends, not around each packet's send.
        const ExchangeCall call(session, *node, false);
        ensure_send_packet(*node);
        if (node->items_expected == 0) {
            s = Status(CVNNET_NO_OPEN_MESSAGE);
        } else {
            s = append(session, *node, type, data);
            if (s.ok() && node->items_expected != -1) --node->items_expected;
            if (s.ok() && node->items_expected == 0) s = send_packet(session, *node, false);
            // Packets holding the caller's data leave before the call returns,
            // when the message goes on too.
            if (node->send_span_count > 0) {
                const Status sent = send_finished_packets(session, *node);
                if (s.ok()) s = sent;
            }
        }
    }
    if (s.code() == CVNNET_NO_OPEN_MESSAGE) return report_internal(session, CVNNET_NO_OPEN_MESSAGE);
    return s;
}

Status end_message(CvnSessionBlock& session) {
    CvnNetSession* node = session.session_node;
    if (node == nullptr || node->send_buffer == nullptr) return Status();
    SendLockHold lock(node->send_lock);
    ensure_send_packet(*node);
    node->items_expected = 0;
    return send_packet(session, *node, false);
}

Status append_server_message(CvnSessionBlock& session, CvnNetSession& node, std::uint32_t number,
                             std::uint16_t level, std::string_view text1, std::string_view text2) {
    // Texts end at an embedded NUL: the reader finds the item's end by them.
    text1 = text1.substr(0, std::min(text1.find('\0'), kMaxMessageText1));
    text2 = text2.substr(0, std::min(text2.find('\0'), kMaxMessageTexts - (text1.size() + 1) - 1));
    const auto text_bytes = static_cast<std::uint16_t>(text1.size() + 1 + text2.size() + 1);

    // Server message item data:
    //   off size field
    //     0    4 message number
    //     4    2 message level
    //     6    a argument 1 with its NUL
    //   6+a    b argument 2 with its NUL
    // The item's length field holds a + b only.
    ByteWriter w(6 + kMaxMessageTexts);
    w.u32(number);
    w.u16(level);
    w.c_text(text1);
    w.c_text(text2);
    CVN_ASSERT(w.ok());

    SendLockHold lock(node.send_lock);
    ensure_send_packet(node);
    if (send_free(node) < kItemHeadBytes + w.size()) {
        if (Status s = send_packet(session, node, true); !s.ok()) return s;
    }
    if (level >= CVN_MSG_ERROR) set_send_header32(node, kOffStatus, number);
    put_item(node, wire(ItemType::ServerMessage), text_bytes, w.view());
    if (level < CVN_MSG_ERROR) return Status();
    // An error ends the message: its packet goes out at once.
    node.items_expected = 0;
    return send_packet(session, node, false);
}

}  // namespace cvn::net
