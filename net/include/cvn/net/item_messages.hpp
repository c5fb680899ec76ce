// Messages of typed data items on a session's connection: opening requests
// and responses, appending items (large ones as type-13 fragments), reading
// responses, items and requests, and the server message items met by both
// readers. The exports of cvnnet_framing.h are thin shells over these; the
// record transport (record_transport.hpp) and the client API use them
// directly, since they also say how long an item is and whether the message
// has ended.
#pragma once

#include <string.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "cvn/session.hpp"
#include "cvn/session_node.hpp"
#include "cvn/status.hpp"
#include "cvnnet_base.h"
#include "cvnsession.h"

namespace cvn::net {

// ---- a call's time ----------------------------------------------------------

// An exchange has the time the delay and retry count settings give a wait,
// counted only while the transport works on it; a connect starts the time
// of the exchange that follows it, which gets what the connect left. A
// caller that makes one call of several exchanges holds the time from its
// connect (or from taking over a kept connection, which starts a full time)
// to its end: every exchange of the call, the closing exchange included,
// then shares that one time, and the closing exchange gets no more than
// what is left of it. Without a session node both do nothing.
CVNNET_EXPORT void hold_call_time(CvnSessionBlock& session) noexcept;
CVNNET_EXPORT void release_call_time(CvnSessionBlock& session) noexcept;

// ---- sending -------------------------------------------------------------

// Opens a request: request block {code, login key, packet size} as the
// first item; item_count items follow (-1: open-ended, ended by end_message).
// With 0 items the 28-byte packet goes out at once and its send status is
// returned. Does nothing and returns 0 without a session node. Takes no lock.
CVNNET_EXPORT Status send_request(CvnSessionBlock& session, std::uint16_t code, std::int16_t item_count,
                                  std::uint32_t login_key);

// Opens a message without a request block (a server's response, or the
// client's continuation message) with `status` in its header; server
// messages already in the send buffer stay in front. With 0 items the
// packet goes out at once. Returns 0 or the send status; 0 without a
// session node; 1040000 for a node without a send buffer. Under the send lock.
CVNNET_EXPORT Status send_response(CvnSessionBlock& session, std::uint16_t status, std::int16_t item_count);

// Appends one item of exactly data.size() bytes (0 is a zero-length item,
// not a natural length) to the open message; an item too big for an empty
// packet goes as type-13 fragments. When the announced count is reached the
// last packet goes out. Returns 0; 1040002 (no open message, reported at
// level 6, nothing written); the send status (the packet under way is lost,
// the message stays open). Under the send lock.
CVNNET_EXPORT Status send_item(CvnSessionBlock& session, std::uint16_t type,
                               std::span<const std::uint8_t> data);

// Ends the open message: the current packet goes out as its last one.
// Returns 0 or the send status. Under the send lock.
CVNNET_EXPORT Status end_message(CvnSessionBlock& session);

// ---- receiving -----------------------------------------------------------

// Reads the first packet of the answer and consumes the server message
// items that lead it (levels below 4 are reported and skipped). Returns 0
// with the read cursor at the first other item; the number of a server
// message of level 4 or more (the connection then has been closed after the
// closing exchange); 1040000 for a malformed packet; the socket layer's -1,
// 1042013 or 1042017.
CVNNET_EXPORT Status receive_response(CvnSessionBlock& session);

// Where a received item's bytes go. reserve(n) makes room for at least n
// bytes, keeping the bytes already there; data() is valid after a reserve.
// A large item's fragments are joined straight into it, so that it may
// grow while the item arrives.
class ItemBuffer {
public:
    virtual ~ItemBuffer() = default;
    virtual Status reserve(std::uint32_t size) = 0;
    virtual std::uint8_t* data() noexcept = 0;
};

// An item buffer from the session's allocator (what the exports hand out).
// Both buffers are whole in this header: each library that reads items
// into one has its own copy, and none is handed across a library's edge as
// anything but an ItemBuffer. What a peer sent may be anything, a password
// too: a block it leaves behind (outgrown, or never handed out) goes back
// to the allocator cleared.
class SessionItemBuffer final : public ItemBuffer {
public:
    explicit SessionItemBuffer(const CvnSessionBlock& session) noexcept : session_(session) {}
    ~SessionItemBuffer() override { drop(block_); }
    SessionItemBuffer(const SessionItemBuffer&) = delete;
    SessionItemBuffer& operator=(const SessionItemBuffer&) = delete;
    Status reserve(std::uint32_t size) override {
        if (size <= capacity_ && block_ != nullptr) return Status();
        void* block = nullptr;
        if (Status s = session_alloc(session_, size, &block); !s.ok()) return s;
        if (block_ != nullptr) std::memcpy(block, block_, capacity_);
        drop(block_);
        block_ = static_cast<std::uint8_t*>(block);
        capacity_ = size;
        return Status();
    }
    std::uint8_t* data() noexcept override { return block_; }
    // Hands the block to the caller, who frees it through the session.
    std::uint8_t* release() noexcept {
        std::uint8_t* out = block_;
        block_ = nullptr;
        capacity_ = 0;
        return out;
    }

private:
    void drop(std::uint8_t* block) noexcept {
        if (block == nullptr) return;
        explicit_bzero(block, capacity_);
        (void)session_free(session_, block);
    }

    const CvnSessionBlock& session_;
    std::uint8_t* block_ = nullptr;
    std::uint32_t capacity_ = 0;
};

// An item buffer over a vector; its size is the item's length afterwards.
// Storage it outgrows is cleared before the vector lets it go.
class VectorItemBuffer final : public ItemBuffer {
public:
    explicit VectorItemBuffer(std::vector<std::uint8_t>& bytes) noexcept : bytes_(bytes) { bytes_.clear(); }
    Status reserve(std::uint32_t size) override {
        if (size <= bytes_.size()) return Status();
        if (size > bytes_.capacity() && !bytes_.empty()) {
            std::vector<std::uint8_t> grown(size);
            std::memcpy(grown.data(), bytes_.data(), bytes_.size());
            explicit_bzero(bytes_.data(), bytes_.size());
            bytes_.swap(grown);
            return Status();
        }
        bytes_.resize(size);
        return Status();
    }
    std::uint8_t* data() noexcept override { return bytes_.data(); }

private:
    std::vector<std::uint8_t>& bytes_;
};

// The largest item any reader takes: a large item of 2 GiB minus a packet
// header.
inline constexpr std::uint32_t kMaxLargeItemBytes = 0x80000000u - 16;

// How large an item its reader takes: at most max_bytes of data, and as
// type-13 fragments only when large is set. An item beyond either is
// refused as malformed (1040000, the connection closed) before anything is
// allocated for it. The default takes any item up to kMaxLargeItemBytes.
struct ItemLimit {
    std::uint32_t max_bytes = kMaxLargeItemBytes;
    bool large = true;
};

// What receive_item found.
struct ReceivedItem {
    bool end = true;           // the message has ended: no item was read
    std::uint16_t type = 0;    // the item's type (a large item's inner type)
    std::uint32_t length = 0;  // bytes of data in the buffer; 0 for a zero-length item
    bool large = false;        // it came as type-13 fragments
};

// Reads the next item of the message into `buffer`. Server message items on
// the way are handled as in receive_response. expected_type 0 accepts any
// type; another type is refused with 1040004 (reported at level 6) and the
// item stays unread, so that a later call still finds it. Data of a peer of
// the other byte order is swapped by expected_type (3, 4: 16-bit values; 5,
// 6, 7, 11: 32-bit; 8: 64-bit); with expected type 0 it is left as received.
// A zero-length item and the end of the message are told apart by
// out.end: false with length 0 for the item, true at the end. Returns 0,
// 1040004, a server message's number, 1040000 (malformed packet: an item or
// fragment past its payload, fragments that do not add up to the announced
// total, an item beyond `limit`), the socket layer's statuses, or the
// allocator's status. The end of the message ends the exchange's time.
CVNNET_EXPORT Status receive_item(CvnSessionBlock& session, std::uint16_t expected_type, ItemBuffer& buffer,
                                  ReceivedItem& out, ItemLimit limit = {});

}  // namespace cvn::net
