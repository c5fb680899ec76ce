// The closing exchange that ends a connection politely: request 10040 with
// no items in one 28-byte packet, then the reply's leading server message
// items are read and dropped, following further packets of the reply.
#include <cstdint>
#include <cstring>
#include <vector>

#include "cvn/byte_codec.hpp"
#include "cvn/socket_driver.hpp"
#include "transport_session.hpp"

namespace cvn::net {
namespace {

constexpr std::uint16_t kMarker = 0x00FF;
constexpr std::uint16_t kCloseRequest = 10040;
constexpr std::uint16_t kRequestBlockType = 100;
constexpr std::uint16_t kServerMessageType = 200;
constexpr std::size_t kHeaderBytes = 16;

// Packet header, 16 bytes:
//   off size field
//     0    2 marker 0x00FF (high byte 0xFF: a peer of the other byte order)
//     2    2 payload length
//     4    4 status
//     8    2 more-packets flag (tested only for zero)
//    10    2 reserved
//    12    2 items expected
//    14    2 items in packet
struct Header {
    std::uint16_t payload = 0;
    std::uint16_t more = 0;
    std::uint16_t items = 0;
    bool swapped = false;
};

std::uint16_t swap16(std::uint16_t v) {
    return static_cast<std::uint16_t>((v >> 8) | (v << 8));
}

std::vector<std::uint8_t> close_request(std::uint16_t packet_size) {
    ByteWriter w;
    w.u16(kMarker);
    w.u16(12);  // payload: the request block item
    w.u32(0);   // status
    w.u16(0);   // last packet
    w.u16(0);   // reserved
    w.u16(0);   // items expected after the request block
    w.u16(1);   // items in packet
    // Request block item: type, length 8, code, login key 0, packet size.
    w.u16(kRequestBlockType);
    w.u16(8);
    w.u16(kCloseRequest);
    w.u32(0);
    w.u16(packet_size);
    return w.take_bytes();
}

Header read_header(std::span<const std::uint8_t> bytes) {
    ByteReader r(bytes);
    Header h;
    const std::uint16_t marker = r.u16();
    h.swapped = (marker & 0xFF00u) == 0xFF00u;
    h.payload = r.u16();
    r.skip(4);
    h.more = r.u16();
    r.skip(4);
    h.items = r.u16();
    if (h.swapped) {
        h.payload = swap16(h.payload);
        h.items = swap16(h.items);
    }
    return h;
}

// Skips a server message item's data (number 4, level 2, two NUL-terminated
// texts); false when the texts do not end inside the payload.
bool skip_server_message(ByteReader& r) {
    if (!r.skip(6)) return false;
    for (int text = 0; text < 2; ++text) {
        for (;;) {
            const std::uint8_t c = r.u8();
            if (!r.ok()) return false;
            if (c == 0) break;
        }
    }
    return true;
}

}  // namespace

Status closing_exchange(CvnSessionBlock& session, CvnNetSession& node) {
    const std::vector<std::uint8_t> request = close_request(kPacketSize);
    if (Status s = send_bytes(session, node, request); !s.ok()) return s;

    std::vector<std::uint8_t> packet(kPacketSize);
    for (;;) {
        if (Status s = receive_bytes(session, node, std::span(packet).first(kHeaderBytes)); !s.ok()) return s;
        const Header h = read_header(std::span(packet).first(kHeaderBytes));
        // A payload that cannot fit a packet means the stream is lost.
        if (h.payload > kPacketSize - kHeaderBytes) return Status();
        const auto payload = std::span(packet).subspan(kHeaderBytes, h.payload);
        if (Status s = receive_bytes(session, node, payload); !s.ok()) return s;
        ByteReader r(payload);
        for (std::uint16_t i = 0; i < h.items; ++i) {
            std::uint16_t type = r.u16();
            (void)r.u16();  // the length of a server message item is never used
            if (h.swapped) type = swap16(type);
            if (!r.ok() || type != kServerMessageType) return Status();
            if (!skip_server_message(r)) return Status();
        }
        if (h.more == 0) return Status();
    }
}

}  // namespace cvn::net
