// Reading and writing messages as packets of typed items: the reader checks
// every header, length and count against the bytes actually there; the
// writer cuts items into packets and large items into fragments the way the
// transport's writer does.
#include "cvn/testserver/framing.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include "cvn/byte_fields.hpp"

#include "cvn/testserver/record_item.hpp"

namespace cvn::testserver {

// Fills out only when the whole header can be read, so a refused header leaves the caller's value
// as it was. The marker is loaded as little-endian whatever the peer uses, and that reveals its
// byte order: bytes FF 00 give 0x00FF, bytes 00 FF give 0xFF00.
bool parse_header(std::span<const std::uint8_t> bytes, PacketHeader& out) noexcept {
    if (bytes.size() < kHeaderBytes) return false;
    const auto marker = cvn::load_le<std::uint16_t>(bytes.data());
    PacketHeader h;
    if (marker == kMarker) {
        h.swapped = false;
    } else if (marker == 0xFF00) {
        h.swapped = true;  // written by a peer of the other byte order
    } else {
        return false;
    }
    // Reading starts again at the marker, now in the peer's order, so h.marker holds kMarker for
    // both kinds of peer.
    cvn::ByteReader r(bytes.first(kHeaderBytes), wire_order(h.swapped));
    h.marker = r.u16();
    h.payload_length = r.u16();
    h.status = r.u32();
    h.more = r.u16();
    h.reserved = r.u16();
    h.items_expected = r.u16();
    h.items_in_packet = r.u16();
    out = h;
    return r.ok();
}

// Copies what is left when fewer than n bytes remain; the caller sees the end of the data as a
// count below n. pos_ stays within the size, so the subtraction cannot wrap.
std::size_t MemorySource::read_full(std::uint8_t* dst, std::size_t n) {
    const std::size_t k = std::min(n, bytes_.size() - pos_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), k, dst);
    pos_ += k;
    return k;
}

// Lends all n bytes or none. When too few are left, pos_ does not move, so the caller can still
// fetch the rest with read_full. The view points at the source's own bytes and lasts no longer
// than they do.
std::span<const std::uint8_t> MemorySource::read_in_place(std::size_t n) {
    if (n == 0 || bytes_.size() - pos_ < n) return {};
    const std::span<const std::uint8_t> view(bytes_.data() + pos_, n);
    pos_ += n;
    return view;
}

const char* read_status_name(ReadStatus s) noexcept {
    switch (s) {
        case ReadStatus::Ok:
            return "ok";
        case ReadStatus::Closed:
            return "closed";
        case ReadStatus::BrokenFrame:
            return "broken frame";
        case ReadStatus::BadBody:
            return "bad body";
        case ReadStatus::TooLarge:
            return "too large";
    }
    return "?";
}

namespace {

// Turns item data of a byte-swapped peer into little-endian order.
bool to_little_endian(std::uint16_t type, Bytes& data) {
    // Record data has its own swapper, which can find that the fields do not fit; other types are
    // swapped in groups of one width and report success. The flag is true here for data coming in
    // swapped, while to_wire_order passes false for data going out.
    if (type == kRecord50) return swap_record_data(data, true);
    swap_groups(data, value_width(type));
    return true;
}

// A large item while its fragments are being joined. The opening fragment gives type and total,
// later ones append to data. With a known total, data.size() stays at or below total; without one,
// the place where the fragments stop marks the end.
struct LargeItem {
    std::uint16_t type = 0;
    std::uint32_t total = 0;  // 0xFFFFFFFF: not known
    Bytes data;
    bool known() const noexcept { return total != 0xFFFFFFFFu; }
};

// Request block data, 8 bytes:
//   off size field
//     0    2 request code
//     2    4 login key
//     6    2 packet size of the sender
constexpr std::uint16_t kRequestBlockBytes = 8;
constexpr std::uint16_t kFirstFragmentBytes = 6;  // u16 inner type, u32 total

}  // namespace

// Reads packets until a header has its more field at 0. A fault in the framing returns at once,
// because the start of the next packet is then unknown. A fault inside a body is kept in bad while
// the remaining packets are still read, which leaves the source at the start of the next message.
// out receives whatever was gathered on each return, also on failure.
ReadStatus read_message(ByteSource& src, bool expect_request, Message& out, std::string& error,
                        const ReadLimits& limits, Bytes* large_room) {
    Message msg;
    std::string bad;  // first body fault; the message is still read to its end
    std::optional<LargeItem> large;
    std::size_t total_bytes = 0;
    // Request blocks and server messages are left out, and a large item counts once however many
    // fragments it took. A request block, one plain item and a large item in five fragments give
    // 2.
    std::size_t counted = 0;  // items counted against items expected
    // The widest value the length field can hold, until a request block announces a packet size.
    // Replies carry no such block, so they keep this limit.
    std::size_t max_payload = 0xFFFF;
    bool first = true;
    Bytes payload;  // a packet's payload the source cannot lend in place, its room reused
    // What the packets carried (a password among it) does not stay behind
    // in memory once the message has been read.
    struct WipeOnExit {
        // The guard is declared after payload and so is destroyed before it, while the buffer
        // still exists.
        Bytes& bytes;
        ~WipeOnExit() {
            // Growing to the full capacity brings bytes past the current size into reach: after a
            // payload of 300 bytes and then one of 20, the other 280 would otherwise be missed.
            // explicit_bzero is used because a plain memset on memory about to be freed may be
            // optimised away.
            bytes.resize(bytes.capacity());
            if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
        }
    } wipe_payload{payload};

    // Closes the item being joined and moves its data into the message; large must hold a value.
    // Byte order is changed only here, over the joined data, because a fragment boundary may fall
    // in the middle of a value.
    auto finish_large = [&]() {
        Item it{large->type, std::move(large->data), true};
        if (msg.swapped && !to_little_endian(it.type, it.data) && bad.empty())
            bad = "large record item's fields do not fit";
        msg.items.push_back(std::move(it));
        ++counted;
        large.reset();
    };

    for (;;) {
        std::uint8_t hb[kHeaderBytes];
        const std::size_t got = src.read_full(hb, kHeaderBytes);
        // Only an end before the first byte of a message is an orderly close. Once a packet with
        // more set has been read, the same empty read falls through to the broken-frame case.
        if (got == 0 && first) {
            out = std::move(msg);
            return ReadStatus::Closed;
        }
        if (got < kHeaderBytes) {
            error = "stream ended inside a packet header";
            out = std::move(msg);
            return ReadStatus::BrokenFrame;
        }
        PacketHeader h;
        if (!parse_header(hb, h)) {
            error = "packet marker is not 0x00FF";
            out = std::move(msg);
            return ReadStatus::BrokenFrame;
        }
        // This holds later packets to the announced size. The first packet passes under the wide
        // limit and is measured again once its request block has been read.
        if (h.payload_length > max_payload) {
            error = "payload length " + std::to_string(h.payload_length) + " exceeds the packet size";
            out = std::move(msg);
            return ReadStatus::BrokenFrame;
        }
        // The payload is parsed where the source holds it when it can be:
        // items are copied out of it once, into their own bytes.
        std::span<const std::uint8_t> body = src.read_in_place(h.payload_length);
        // An empty span for a payload of length 0 has the right size and needs no copy. Any other
        // mismatch means the source could not lend the bytes, so they are read into the reused
        // buffer.
        if (body.size() != h.payload_length) {
            payload.resize(h.payload_length);
            if (src.read_full(payload.data(), payload.size()) < payload.size()) {
                error = "stream ended inside a packet's payload";
                out = std::move(msg);
                return ReadStatus::BrokenFrame;
            }
            body = payload;
        }
        // Counts payload bytes over the packets of the message, without their headers. The check
        // comes after the read, so one payload at most is held beyond the limit.
        total_bytes += body.size();
        if (total_bytes > limits.max_message_bytes) {
            error = "message exceeds " + std::to_string(limits.max_message_bytes) + " bytes";
            out = std::move(msg);
            return ReadStatus::TooLarge;
        }
        // The first header speaks for the whole message: expected count and status in later
        // packets are not looked at, only their byte order is compared.
        if (first) {
            msg.swapped = h.swapped;
            msg.items_expected = h.items_expected;
            msg.status = h.status;
        } else if (h.swapped != msg.swapped && bad.empty()) {
            bad = "packets of one message in two byte orders";
        }
        ++msg.packets;

        cvn::ByteReader r(body, wire_order(h.swapped));
        // Once bad is set, no further item is parsed in this packet or in later ones; the outer
        // loop only follows headers and payload lengths to the end.
        for (std::uint16_t i = 0; i < h.items_in_packet && bad.empty(); ++i) {
            const bool last_in_packet = i + 1 == h.items_in_packet;
            const std::uint16_t type = r.u16();
            const std::uint16_t len = r.u16();
            if (!r.ok()) {
                bad = "item " + std::to_string(i) + " header runs past the payload";
                break;
            }
            // Handled before the general take(len), which would stop 6 bytes short here: texts of
            // 3 and 1 bytes give a length field of 4, but the data with number and level is 10
            // bytes long.
            if (type == kServerMessage200) {
                // The length field counts only the two texts; the item ends
                // at the second NUL.
                cvn::ByteWriter w;
                // Values are read in the peer's order and written in the writer's default order,
                // the one add_server_message reads them in. The data therefore needs no later
                // swap.
                w.u32(r.u32());
                w.u16(r.u16());
                w.c_text(r.c_text());
                w.c_text(r.c_text());
                if (!r.ok()) {
                    bad = "server message item runs past the payload";
                    break;
                }
                // A server message may mark the end of a large item of unknown total, but it
                // cannot stand between the fragments of one whose total is still outstanding.
                if (large && large->known()) {
                    bad = "large item interrupted by a server message";
                    break;
                }
                if (large) finish_large();
                msg.items.push_back(Item{type, w.take_bytes(), false});
                continue;
            }
            auto data = r.take(len);
            if (!r.ok()) {
                bad = "item " + std::to_string(i) + " data runs past the payload";
                break;
            }
            // Only the first item of the first packet can be the request block. It fills fields of
            // msg and is not stored among the items.
            if (first && i == 0 && expect_request) {
                if (type != kRequestBlock100 || len != kRequestBlockBytes) {
                    bad = "first item is not a request block";
                    break;
                }
                cvn::ByteReader b(data, wire_order(h.swapped));
                msg.has_request_block = true;
                msg.request_code = b.u16();
                msg.login_key = b.u32();
                msg.packet_size = b.u16();
                if (msg.packet_size < kMinPacketSize) {
                    bad = "packet size " + std::to_string(msg.packet_size) + " is too small";
                    break;
                }
                // The announced size includes the header: with a 16-byte header, a packet size of
                // 4096 leaves 4080 bytes of payload.
                max_payload = msg.packet_size - kHeaderBytes;
                // This packet was accepted before the limit was known, so its length is compared
                // now.
                if (h.payload_length > max_payload) {
                    bad = "payload exceeds the announced packet size";
                    break;
                }
                continue;
            }
            // Reached by a block at any later position, and by any block at all when no request is
            // expected.
            if (type == kRequestBlock100) {
                bad = "request block where none belongs";
                break;
            }
            if (large) {
                // Another type closes an item of unknown total and then goes on below as an item
                // of its own. For a known total it is a fault, since a complete item would already
                // have been closed.
                if (type != kFragment13) {
                    if (large->known()) {
                        bad = "large item ends before its total";
                        break;
                    }
                    finish_large();
                } else {
                    // Compares with what is still missing, which cannot wrap because data never
                    // outgrows total. With a total of 100 and 60 bytes joined, a fragment of 50 is
                    // refused.
                    if (large->known() && len > large->total - large->data.size()) {
                        bad = "large item fragments exceed its total";
                        break;
                    }
                    if (large->data.size() + len > limits.max_message_bytes) {
                        out = std::move(msg);
                        error = "large item exceeds the message cap";
                        return ReadStatus::TooLarge;
                    }
                    large->data.insert(large->data.end(), data.begin(), data.end());
                    const bool complete = large->known() && large->data.size() == large->total;
                    // An item may stay open only across a packet boundary. With a total of 100, a
                    // fragment of 60 must be the last item of its packet, and 40 in the next one
                    // completes it. With an unknown total, a fragment followed by anything else in
                    // its packet is the final one.
                    if (complete || !last_in_packet) {
                        if (!complete && large->known()) {
                            bad = "large item ends before its total";
                            break;
                        }
                        finish_large();
                    }
                    continue;
                }
            }
            // With no large item open, a fragment opens one and carries only its type and total,
            // no data.
            if (type == kFragment13) {
                if (len != kFirstFragmentBytes) {
                    bad = "first large-item fragment is not 6 bytes";
                    break;
                }
                cvn::ByteReader f(data, wire_order(h.swapped));
                LargeItem li;
                li.type = f.u16();
                li.total = f.u32();
                // Completion is tested only when a data fragment arrives, so a total of 0 would
                // leave the item open with nothing to wait for.
                if (li.total == 0) {
                    bad = "large item of total 0";
                    break;
                }
                // Must come before the reserve below, or a few bytes on the wire could ask for up
                // to 4 GiB of memory.
                if (li.known() && li.total > limits.max_message_bytes) {
                    out = std::move(msg);
                    error = "large item total exceeds the message cap";
                    return ReadStatus::TooLarge;
                }
                // Takes over the caller's buffer for its capacity and leaves an empty one behind,
                // so a second large item in the same message allocates its own.
                if (large_room != nullptr && large_room->capacity() != 0) {
                    li.data = std::move(*large_room);
                    li.data.clear();
                    *large_room = Bytes();
                }
                if (li.known()) li.data.reserve(li.total);
                large = std::move(li);
                continue;
            }
            Item it{type, Bytes(data.begin(), data.end()), false};
            if (h.swapped && !to_little_endian(type, it.data)) {
                bad = "record item's fields do not fit";
                break;
            }
            msg.items.push_back(std::move(it));
            ++counted;
        }
        // The item count and the payload length have to agree exactly; left-over bytes mean one of
        // them is wrong.
        if (bad.empty() && r.remaining() != 0) bad = "payload holds bytes past its items";
        // Catches a first packet without items, where the check on item 0 did not run, and one
        // that holds only server messages.
        if (bad.empty() && first && expect_request && !msg.has_request_block)
            bad = "request without a request block";

        if (h.more == 0) break;
        first = false;
    }
    // The end of the message also ends a large item of unknown total. This has to happen before
    // the count check, because finish_large raises counted.
    if (bad.empty() && large) {
        if (large->known())
            bad = "message ended inside a large item";
        else
            finish_large();
    }
    if (bad.empty() && msg.items_expected != kOpenEnded && counted != msg.items_expected)
        bad = "header announces " + std::to_string(msg.items_expected) + " items, message holds " +
              std::to_string(counted);
    out = std::move(msg);
    if (!bad.empty()) {
        error = bad;
        return ReadStatus::BadBody;
    }
    return ReadStatus::Ok;
}

// ---------------------------------------------------------------- writing

MessageWriter::MessageWriter(std::uint16_t packet_size, bool big_endian, Bytes room)
    : packet_size_(std::max(packet_size, kMinPacketSize)),
      big_(big_endian),
      out_(std::move(room), std::numeric_limits<std::size_t>::max(), wire_order(big_endian)) {
    new_packet();
}

// Writes no bytes. The header fields wait in header_, so open_response can set them before the
// packet has its place in the buffer, and values set for one packet do not carry over to the next.
void MessageWriter::new_packet() {
    header_ = PacketHeader{};
    open_ = false;
}

void MessageWriter::start_packet() {
    if (open_) return;
    // The header's place; its fields are written when the packet is finished.
    packet_start_ = out_.size();
    // The zeros also serve as the final value of the reserved field at offset 10, which
    // send_packet does not patch.
    for (std::size_t i = 0; i < kHeaderBytes / 2; ++i) out_.u16(0);
    open_ = true;
}

// While no packet is open, packet_start_ still points at the previous one, hence the 0.
std::size_t MessageWriter::body_bytes() const noexcept {
    return open_ ? out_.size() - packet_start_ - kHeaderBytes : 0;
}

std::size_t MessageWriter::free_bytes() const noexcept {
    return packet_size_ - kHeaderBytes - body_bytes();
}

// Finishes the open packet by patching the header at the offsets parse_header reads. Opening one
// first means that a message without items still goes out as a bare header.
void MessageWriter::send_packet(bool more) {
    start_packet();
    const std::size_t at = packet_start_;
    out_.patch_u16(at, kMarker);
    out_.patch_u16(at + 2, static_cast<std::uint16_t>(body_bytes()));
    out_.patch_u32(at + 4, header_.status);
    out_.patch_u16(at + 8, more ? 1 : 0);
    out_.patch_u16(at + 12, header_.items_expected);
    out_.patch_u16(at + 14, header_.items_in_packet);
    packet_ends_.push_back(out_.size());
    new_packet();
}

// Does not check for room, so callers send the packet first when the item would not fit. The
// length field is separate from data because a server message announces only its texts.
void MessageWriter::put_item(std::uint16_t type, std::uint16_t length_field,
                             std::span<const std::uint8_t> data) {
    start_packet();
    out_.u16(type);
    out_.u16(length_field);
    out_.raw(data);
    ++header_.items_in_packet;
}

// Call before adding items, since read_message accepts the block only as the first item. The size
// announced is packet_size_, after the constructor raised it to the minimum.
void MessageWriter::open_request(std::uint16_t code, std::uint16_t items_expected, std::uint32_t login_key) {
    header_.items_expected = items_expected;
    cvn::ByteWriter b = wire_writer(big_);
    b.u16(code);
    b.u32(login_key);
    b.u16(packet_size_);
    put_item(kRequestBlock100, kRequestBlockBytes, b.view());
}

// Only sets fields for the next packet sent, so it belongs before the first item; afterwards they
// could land in a later header that read_message ignores.
void MessageWriter::open_response(std::uint16_t status, std::uint16_t items_expected) {
    header_.status = status;
    header_.items_expected = items_expected;
}

Bytes MessageWriter::to_wire_order(const Item& item) const {
    Bytes data = item.data;
    if (item.type == kRecord50)
        swap_record_data(data, false);
    else
        swap_groups(data, value_width(item.type));
    return data;
}

void MessageWriter::add_server_message(const Item& item) {
    // Item data: u32 number, u16 level, two NUL-terminated texts; the length
    // field holds the texts' bytes only.
    cvn::ByteReader r(item.data);
    const std::uint32_t number = r.u32();
    const std::uint16_t level = r.u16();
    const auto texts = r.take(r.remaining());
    cvn::ByteWriter d = wire_writer(big_);
    d.u32(number);
    d.u16(level);
    d.raw(texts);
    const auto text_bytes = static_cast<std::uint16_t>(texts.size());
    // The 10 bytes are type and length field (2 each), number (4) and level (2).
    if (free_bytes() < text_bytes + 10u) send_packet(true);
    // Set after the possible send_packet above, which clears header_ and would lose the status.
    if (level >= 4) header_.status = number;
    put_item(kServerMessage200, text_bytes, d.view());
    if (level >= 4) {
        // An error ends the exchange: its packet goes out at once.
        send_packet(false);
        // Keeps a following end() from adding an empty packet after the final one.
        closed_ = true;
    }
}

void MessageWriter::add(const Item& item) {
    // A new item means a last packet is still owed, so a later end() writes one again.
    closed_ = false;
    if (item.type == kServerMessage200) {
        add_server_message(item);
        return;
    }
    // Little-endian data goes out as it is, without a copy.
    Bytes swapped;
    if (big_) swapped = to_wire_order(item);
    const Bytes& data = big_ ? swapped : item.data;
    const std::size_t len = data.size();
    const std::size_t empty_room = packet_size_ - kHeaderBytes;
    // The 4 bytes are the item's type and length. With a packet size of 4096 and a 16-byte header,
    // data of 4076 bytes still goes out whole and 4077 is cut into fragments.
    if (len + 4 > empty_room) {
        // Room for the fragments and the headers of their packets at once.
        out_.reserve_more(len + (len / (empty_room - 4) + 2) * (kHeaderBytes + 4) + 16);
        // A first fragment never starts in a packet with fewer than 20 free bytes.
        if (free_bytes() < 20) send_packet(true);
        cvn::ByteWriter f = wire_writer(big_);
        f.u16(item.type);
        f.u32(static_cast<std::uint32_t>(len));
        put_item(kFragment13, kFirstFragmentBytes, f.view());
        std::size_t off = 0;
        // Each pass fills its packet to the end, so a fragment with more to follow is the last
        // item there, as read_message demands. At 4096 bytes per packet, 10000 bytes starting in
        // an empty packet split into 4066, 4076 and 1858. The opening fragment takes 10 of at
        // least 20 free bytes, so n is at least 6.
        while ((len - off) + 4 > free_bytes()) {
            const std::size_t n = free_bytes() - 4;
            put_item(kFragment13, static_cast<std::uint16_t>(n), std::span(data).subspan(off, n));
            off += n;
            send_packet(true);
        }
        // At least one byte is left here, because the loop takes less than the remainder. The
        // packet stays open and later items can share it.
        put_item(kFragment13, static_cast<std::uint16_t>(len - off), std::span(data).subspan(off));
        return;
    }
    if (len + 4 > free_bytes()) send_packet(true);
    put_item(item.type, static_cast<std::uint16_t>(len), data);
}

void MessageWriter::end() {
    if (closed_) return;
    send_packet(false);
    closed_ = true;
}

// Bytes of a packet still being filled are not included, so stream and take_stream deliver whole
// packets only.
std::size_t MessageWriter::finished_bytes() const noexcept {
    return packet_ends_.empty() ? 0 : packet_ends_.back();
}

// Rebuilds packets_ on each call, so the reference shows new contents after the next one. Ends of
// 100 and 250 give the ranges 0 to 100 and 100 to 250.
const std::vector<Bytes>& MessageWriter::packets() const {
    packets_.clear();
    std::size_t from = 0;
    for (std::size_t end : packet_ends_) {
        packets_.emplace_back(out_.bytes().begin() + static_cast<std::ptrdiff_t>(from),
                              out_.bytes().begin() + static_cast<std::ptrdiff_t>(end));
        from = end;
    }
    return packets_;
}

Bytes MessageWriter::stream() const {
    return Bytes(out_.bytes().begin(), out_.bytes().begin() + static_cast<std::ptrdiff_t>(finished_bytes()));
}

Bytes MessageWriter::take_stream() {
    Bytes all = out_.take_bytes();
    // Cuts off a packet still open; this needs packet_ends_, which is therefore cleared only
    // afterwards.
    all.resize(finished_bytes());
    out_ = wire_writer(big_);
    packet_ends_.clear();
    new_packet();
    return all;
}

// Loops because send may accept only part of the data. On false, some bytes may already have gone
// out, so the message cannot simply be sent again on this connection. MSG_NOSIGNAL turns a closed
// peer into an error return instead of a SIGPIPE that would end the process.
bool send_all(int fd, const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::send(fd, data, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        data += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace cvn::testserver
