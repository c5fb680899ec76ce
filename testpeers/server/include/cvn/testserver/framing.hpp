// Packets and messages of the wire, both directions: MessageReader gathers
// the packets of one message from a byte stream into typed items (joining
// large-item fragments, parsing request blocks and server message items);
// MessageWriter cuts a message into packets the way the transport does.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cvn/testserver/wire.hpp"

namespace cvn::testserver {

// Packet header, 16 bytes, in the sender's byte order:
//   off size field
//     0    2 marker 0x00FF (reads 0xFF00 from a peer of the other order)
//     2    2 payload length: bytes of items after the header
//     4    4 status (first packet of a response; else 0)
//     8    2 more-packets flag: nonzero while another packet follows
//    10    2 reserved, 0
//    12    2 items expected (first packet only; 0xFFFF open-ended)
//    14    2 items in this packet
struct PacketHeader {
    std::uint16_t marker = kMarker;
    std::uint16_t payload_length = 0;
    std::uint32_t status = 0;
    std::uint16_t more = 0;
    std::uint16_t reserved = 0;
    std::uint16_t items_expected = 0;
    std::uint16_t items_in_packet = 0;
    bool swapped = false;  // the peer writes the other byte order
};

// Decodes a header; false when the marker is neither order's 0x00FF.
bool parse_header(std::span<const std::uint8_t> bytes, PacketHeader& out) noexcept;

// One message: a request (with its request block) or a response or a
// continuation message (without one).
struct Message {
    bool has_request_block = false;
    std::uint16_t request_code = 0;
    std::uint32_t login_key = 0;
    std::uint16_t packet_size = 0;     // announced by the request block
    std::uint16_t items_expected = 0;  // first packet's header
    std::uint32_t status = 0;          // first packet's header
    bool swapped = false;
    std::size_t packets = 0;
    std::vector<Item> items;  // after the request block, in order
};

// Where a reader's bytes come from. read_full reads exactly n bytes unless
// the stream ends or fails first, and returns how many it read.
// read_in_place hands out the next n bytes where the source keeps them,
// when it holds all n in one piece (a source that buffers what it reads):
// they count as read, and the view stays valid until the source's next
// call. Otherwise it returns an empty view, reads nothing, and the reader
// copies the bytes out with read_full.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::size_t read_full(std::uint8_t* dst, std::size_t n) = 0;
    virtual std::span<const std::uint8_t> read_in_place(std::size_t /*n*/) { return {}; }
};

// A source over bytes in memory (tests, fuzzing).
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(Bytes bytes) : bytes_(std::move(bytes)) {}
    std::size_t read_full(std::uint8_t* dst, std::size_t n) override;
    std::span<const std::uint8_t> read_in_place(std::size_t n) override;
    std::size_t remaining() const noexcept { return bytes_.size() - pos_; }

private:
    Bytes bytes_;
    std::size_t pos_ = 0;
};

enum class ReadStatus {
    Ok,           // a whole, well-formed message
    Closed,       // the stream ended cleanly before a message began
    BrokenFrame,  // bad marker, oversized payload or the stream ended inside
                  // a packet: the stream is out of step and must be dropped
    BadBody,      // sound packets with malformed items: the message was read
                  // to its last packet, so the stream is still in step
    TooLarge,     // the message passed the reader's byte cap
};

const char* read_status_name(ReadStatus s) noexcept;

struct ReadLimits {
    // Cap on a message's item bytes (large items included).
    std::size_t max_message_bytes = 64u << 20;
};

// Reads one message. With expect_request the first item of the first packet
// must be a request block (type 100, 8 bytes); without, none may appear.
// On a status other than Ok, `error` says what was wrong and `out` holds
// what was read before it (never used for a reply).
// large_room: memory for the message's first large item, its capacity reused
// (a connection hands back the memory of its last large item, so that a
// large request does not fault in fresh pages each time); taken when used.
ReadStatus read_message(ByteSource& src, bool expect_request, Message& out, std::string& error,
                        const ReadLimits& limits = {}, Bytes* large_room = nullptr);

// Writes all n bytes to a connected socket (no SIGPIPE); false when the
// peer is gone or the send fails.
bool send_all(int fd, const std::uint8_t* data, std::size_t n);

// Builds the packets of one message exactly as the transport's writer does:
// items are placed end to end, a packet that cannot take the next item is
// sent with the more-packets flag, an item too big for an empty packet goes
// as type-13 fragments, and the last packet goes with the flag clear.
class MessageWriter {
public:
    // room: memory for the packets, its capacity reused (a connection hands
    // back what take_stream gave it, so that a large answer does not take
    // fresh memory each time).
    explicit MessageWriter(std::uint16_t packet_size = kDefaultPacketSize, bool big_endian = false,
                           Bytes room = {});

    // Opens a request: request block first, items_expected in the header.
    void open_request(std::uint16_t code, std::uint16_t items_expected, std::uint32_t login_key);
    // Opens a response (or a continuation message): status and items expected
    // in the first packet's header. Server messages added before stay in front.
    void open_response(std::uint16_t status, std::uint16_t items_expected);
    // Appends one item (large items are fragmented). A server message item of
    // level 4 or more puts its number in the header's status and sends its
    // packet at once.
    void add(const Item& item);
    // Sends the current packet as the message's last one.
    void end();

    // The finished packets, each on its own (copies).
    const std::vector<Bytes>& packets() const;
    // All finished packets end to end, as they go over the socket.
    Bytes stream() const;
    // The same, handed over without a copy; the writer is empty afterwards.
    Bytes take_stream();

private:
    void new_packet();
    void start_packet();
    void send_packet(bool more);
    std::size_t body_bytes() const noexcept;
    std::size_t free_bytes() const noexcept;
    std::size_t finished_bytes() const noexcept;
    void put_item(std::uint16_t type, std::uint16_t length_field, std::span<const std::uint8_t> data);
    void add_server_message(const Item& item);
    Bytes to_wire_order(const Item& item) const;

    std::uint16_t packet_size_;
    bool big_;
    // Every packet is written straight into one stream: its header's place
    // first, the header's fields once the packet is finished.
    cvn::ByteWriter out_;
    std::vector<std::size_t> packet_ends_;  // offsets just past each finished packet
    std::size_t packet_start_ = 0;          // the packet being filled, when open_
    bool open_ = false;
    PacketHeader header_;
    bool closed_ = false;                 // an error message or end() sent the last packet
    mutable std::vector<Bytes> packets_;  // what packets() hands out
};

}  // namespace cvn::testserver
