// The two record walkers: encode_record() turns a caller's record into the
// data of its record item (type 50), decode_record() turns the data of a
// received record item into the bytes of a new record. Both are driven by
// the kind's descriptor table (record_layout.hpp) and touch no session, no
// allocator callback and no connection.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cvn/status.hpp"
#include "cvnnet_base.h"
#include "cvn/net/record_layout.hpp"

namespace cvn::net::records {

// Blocks the decoder hangs from a record (strings and list nodes of kinds
// that hold pointers). The marshaller hands it the session's allocator.
class BlockAllocator {
public:
    virtual ~BlockAllocator() = default;
    // A zero-filled block of `size` bytes in *block. Returns 0 or the
    // allocator's status (*block untouched then).
    virtual Status allocate(std::size_t size, void** block) = 0;
    virtual void release(void* block) noexcept = 0;
};

// Encodes record, laid out as `layout` says for the caller's API version, as
// a record item's data: u16 marker 0x00FF, u16 kind, u16 (declared size +
// 100, taken as 16 bits), then one complete item per field that travels, all
// in host byte order. out is replaced by the bytes, which may exceed the
// declared size + 100 (strings and item headers are not bounded by it).
// Reads only the fields that travel. Returns 0, or 1040013 when a string
// field is not NUL-terminated within its width or an array count exceeds the
// record's slots, a string a field points to is longer than an item holds,
// or a chain has fewer nodes than its count (out is then unspecified). A
// NULL string pointer travels as an empty string.
Status encode_record(const KindLayout& layout, const void* record, std::uint32_t api_version,
                     std::vector<std::uint8_t>& out);

// A record as decoded from a record item.
struct DecodedRecord {
    std::uint16_t kind = 0;           // the kind as sent (before the 85/88, 86/89 exchange)
    std::uint16_t size_field = 0;     // the declared size + 100 as sent
    bool swapped = false;             // the sender's byte order differs from ours
    std::vector<std::uint8_t> bytes;  // the record, in host byte order, at its final size
};

// The kind a received kind is taken as: 85 and 88, and 86 and 89, stand for
// each other; every other kind for itself.
std::uint16_t exchanged_kind(std::uint16_t kind) noexcept;

// Decodes the data of a record item that must hold (after the exchange) a
// record of expected_kind, in the layout for the caller's API version. A
// marker whose high byte is 0xFF marks a sender of the other byte order:
// kind, size field and every number are then swapped by width (strings and
// bytes never). The record is zero-filled first and is at least the
// catalogue's size for the counts received; its final size is the kind's
// received size. Bytes after the last field are ignored.
// Returns 0; 1040012 for an expected kind outside the catalogue; 1040004
// when the kind differs; 1040013 when a field's item has the wrong type or
// length, a string does not fit its field with its NUL, the data ends
// inside an item, or a count exceeds the record's slots or the items left.
// out is complete only on success.
// Strings that pointer fields receive and the nodes of chains are
// allocated through `blocks` and linked into the record at once; on
// failure every block allocated so far is released again. A kind with
// pointer fields needs `blocks` (1040013 without).
Status decode_record(std::span<const std::uint8_t> item, std::uint16_t expected_kind,
                     std::uint32_t api_version, DecodedRecord& out, BlockAllocator* blocks = nullptr);

// Releases every string and chain node that the pointer fields of record
// (size bytes, of `layout`) hang on to, whatever the masks and counts say,
// and clears those fields. Fields outside the record's bytes are skipped.
void release_blocks(const KindLayout& layout, std::uint8_t* record, std::size_t size,
                    BlockAllocator& blocks) noexcept;

}  // namespace cvn::net::records
