// The units of the wire: packet header constants, item types and the typed
// item a message carries. The framing and items are the server's own,
// written apart from the client's transport on purpose, so that a misreading
// on one side cannot hide behind the same misreading on the other; only the
// field-level codec (byte_codec.hpp) is shared.
#pragma once

#include <cvn/byte_codec.hpp>

#include <cstdint>
#include <limits>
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

// The byte order a peer speaks: little-endian, or big-endian for a peer
// that announced itself swapped. Bytes are read and written through the
// suite's one codec (cvn::ByteReader and cvn::ByteWriter) in that order.
inline cvn::ByteOrder wire_order(bool big_endian) noexcept {
    return big_endian ? cvn::ByteOrder::Big : cvn::ByteOrder::Little;
}
inline cvn::ByteWriter wire_writer(bool big_endian) {
    return cvn::ByteWriter(std::numeric_limits<std::size_t>::max(), wire_order(big_endian));
}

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
