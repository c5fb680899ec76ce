// The test server's own little-endian codec and the units of the wire:
// packet header constants, item types and the typed item a message carries.
// Written apart from the client's transport on purpose, so that a misreading
// on one side cannot hide behind the same misreading on the other.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::testserver {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint16_t kMarker = 0x00FF;
inline constexpr std::size_t kHeaderBytes = 16;
inline constexpr std::uint16_t kDefaultPacketSize = 2048;
// Smallest packet size a peer may announce: a header, a first large-item
// fragment (10 bytes) and room for at least one data byte after it.
inline constexpr std::uint16_t kMinPacketSize = 64;
inline constexpr std::uint16_t kOpenEnded = 0xFFFF;
inline constexpr std::uint16_t kRecordMarker = 0x00FF;

// Item types of the wire.
enum ItemType : std::uint16_t {
    kByte1 = 1,
    kByte2 = 2,
    kShort3 = 3,
    kShort4 = 4,
    kLong5 = 5,
    kLong6 = 6,
    kValue7 = 7,
    kDouble8 = 8,
    kFlag9 = 9,
    kString10 = 10,
    kLoginKey11 = 11,
    kBinary12 = 12,
    kFragment13 = 13,
    kRecord50 = 50,
    kRequestBlock100 = 100,
    kServerMessage200 = 200,
};

// Width of the values an item type holds (for byte-order swapping and typed
// reads): 2, 4 or 8 for number types, 0 for bytes, strings and blocks.
std::size_t value_width(std::uint16_t type) noexcept;

// Reads little-endian (or, when swapped, big-endian) integers from a bounded
// buffer. A read past the end fails sticky: the reader stays failed, returns
// zero, and later reads do nothing.
class WireReader {
public:
    explicit WireReader(std::span<const std::uint8_t> data, bool swapped = false) noexcept
        : data_(data), swapped_(swapped) {}

    bool ok() const noexcept { return !failed_; }
    std::size_t pos() const noexcept { return pos_; }
    std::size_t remaining() const noexcept { return failed_ ? 0 : data_.size() - pos_; }
    bool swapped() const noexcept { return swapped_; }

    std::span<const std::uint8_t> take(std::size_t n) noexcept;
    std::uint8_t u8() noexcept;
    std::uint16_t u16() noexcept;
    std::uint32_t u32() noexcept;
    std::uint64_t u64() noexcept;
    // A NUL-terminated string; the NUL is consumed, not returned. Fails when
    // no NUL lies within the remaining bytes.
    std::string cstring() noexcept;

private:
    std::uint64_t uint_n(std::size_t n) noexcept;

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    bool failed_ = false;
    bool swapped_ = false;
};

// Appends little-endian (or, when big_endian, big-endian) integers to a
// growing buffer; patch16/patch32 rewrite a field already written.
class WireWriter {
public:
    explicit WireWriter(bool big_endian = false) : big_(big_endian) {}
    // Writes into room's memory (its bytes are dropped, its capacity reused).
    WireWriter(bool big_endian, Bytes room) : out_(std::move(room)), big_(big_endian) { out_.clear(); }

    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16(std::uint16_t v) { uint_n(v, 2); }
    void u32(std::uint32_t v) { uint_n(v, 4); }
    void u64(std::uint64_t v) { uint_n(v, 8); }
    void bytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
    void cstring(std::string_view s);
    void patch16(std::size_t at, std::uint16_t v);
    void patch32(std::size_t at, std::uint32_t v);
    void reserve(std::size_t n) { out_.reserve(n); }
    std::size_t size() const noexcept { return out_.size(); }
    const Bytes& data() const noexcept { return out_; }
    Bytes take() { return std::move(out_); }

private:
    void uint_n(std::uint64_t v, std::size_t n);

    Bytes out_;
    bool big_ = false;
};

// Reverses every group of `width` bytes in place (width 2, 4 or 8; other
// widths and a trailing partial group are left alone).
void swap_groups(std::span<std::uint8_t> data, std::size_t width) noexcept;

// One data item of a message. `data` holds the item's bytes in little-endian
// order whatever order the peer used. A large item that travelled as type-13
// fragments is kept whole under its inner type with `large` set. For a
// server message item (type 200) `data` is number, level and the two
// NUL-terminated arguments, as on the wire.
struct Item {
    std::uint16_t type = 0;
    Bytes data;
    bool large = false;

    // Typed reads; a read that does not fit the data gives 0 or "".
    std::uint8_t u8() const noexcept;
    std::uint16_t u16(std::size_t index = 0) const noexcept;
    std::uint32_t u32() const noexcept;
    double f64() const noexcept;
    // The string of a type-10 item without its NUL (the bytes up to the
    // first NUL, or all of them when none).
    std::string str() const;
    std::size_t u16_count() const noexcept { return data.size() / 2; }
};

// Builders for the common item kinds.
Item make_item(std::uint16_t type, std::span<const std::uint8_t> data);
Item make_u8(std::uint16_t type, std::uint8_t v);
Item make_u16s(std::uint16_t type, std::initializer_list<std::uint16_t> values);
Item make_u16s(std::uint16_t type, std::span<const std::uint16_t> values);
Item make_u32(std::uint16_t type, std::uint32_t v);
Item make_f64(double v);
Item make_string(std::string_view s);
Item make_server_message(std::uint32_t number, std::uint16_t level, std::string_view arg1,
                         std::string_view arg2);

}  // namespace cvn::testserver
