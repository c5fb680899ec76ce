// Item type widths and the typed item helpers of the test server.
#include "cvn/testserver/wire.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace cvn::testserver {

// A width of 0 marks a type with no fixed numeric width here, such as kString10. Passed to
// swap_groups, it leaves the data untouched, so text is not reversed.
std::size_t value_width(std::uint16_t type) noexcept {
    switch (type) {
        case kShort3:
        case kShort4:
            return 2;
        case kLong5:
        case kLong6:
        case kValue7:
        case kLoginKey11:
            return 4;
        case kDouble8:
            return 8;
        default:
            return 0;
    }
}

void swap_groups(std::span<std::uint8_t> data, std::size_t width) noexcept {
    // A width of 0 must not reach the loop, where i would never advance. With width 4 and 10
    // bytes, bytes 0 to 3 and 4 to 7 are reversed and the last two stay as they are.
    if (width != 2 && width != 4 && width != 8) return;
    for (std::size_t i = 0; i + width <= data.size(); i += width)
        std::reverse(data.begin() + static_cast<std::ptrdiff_t>(i),
                     data.begin() + static_cast<std::ptrdiff_t>(i + width));
}

std::uint8_t Item::u8() const noexcept {
    return data.empty() ? 0 : data[0];
}

std::uint16_t Item::u16(std::size_t index) const noexcept {
    // Whole pairs count: 5 bytes hold indexes 0 and 1, and index 2 gives 0. Comparing with the
    // halved size also keeps index * 2 from overflowing.
    if (index >= data.size() / 2) return 0;
    cvn::ByteReader r(data);
    r.take(index * 2);
    return r.u16();
}

std::uint32_t Item::u32() const noexcept {
    cvn::ByteReader r(data);
    const std::uint32_t v = r.u32();
    // A failed read gives 0, so the caller cannot tell it from a stored zero.
    return r.ok() ? v : 0;
}

double Item::f64() const noexcept {
    cvn::ByteReader r(data);
    const double v = r.f64();
    return r.ok() ? v : 0.0;
}

std::string Item::str() const {
    // Without a NUL, find returns the end and all the data becomes the text.
    const auto nul = std::find(data.begin(), data.end(), std::uint8_t{0});
    return std::string(data.begin(), nul);
}

Item make_item(std::uint16_t type, std::span<const std::uint8_t> data) {
    return Item{type, Bytes(data.begin(), data.end()), false};
}

Item make_u8(std::uint16_t type, std::uint8_t v) {
    return Item{type, Bytes{v}, false};
}

Item make_u16s(std::uint16_t type, std::span<const std::uint16_t> values) {
    cvn::ByteWriter w;
    for (std::uint16_t v : values) w.u16(v);
    return Item{type, w.take_bytes(), false};
}

Item make_u16s(std::uint16_t type, std::initializer_list<std::uint16_t> values) {
    return make_u16s(type, std::span<const std::uint16_t>(values.begin(), values.size()));
}

Item make_u32(std::uint16_t type, std::uint32_t v) {
    cvn::ByteWriter w;
    w.u32(v);
    return Item{type, w.take_bytes(), false};
}

Item make_f64(double v) {
    cvn::ByteWriter w;
    w.f64(v);
    return Item{kDouble8, w.take_bytes(), false};
}

Item make_string(std::string_view s) {
    cvn::ByteWriter w;
    w.c_text(s);
    return Item{kString10, w.take_bytes(), false};
}

Item make_server_message(std::uint32_t number, std::uint16_t level, std::string_view arg1,
                         std::string_view arg2) {
    // Both arguments together take at most 512 bytes with their NULs; the
    // first is cut to 510 characters, the second to what is left.
    constexpr std::size_t kArgBytes = 512;
    arg1 = arg1.substr(0, std::min<std::size_t>(arg1.size(), 510));
    // Drop anything from an embedded NUL: the reader ends an argument there.
    arg1 = arg1.substr(0, arg1.find('\0'));
    arg2 = arg2.substr(0, arg2.find('\0'));
    // The space left is 512 less arg1 with its NUL and less the NUL of arg2: a 510-character arg1
    // leaves 512 - 511 - 1 = 0, a 3-character one 507. The cap of 510 on arg1 keeps this unsigned
    // subtraction from wrapping.
    arg2 = arg2.substr(0, std::min(arg2.size(), kArgBytes - (arg1.size() + 1) - 1));
    cvn::ByteWriter w;
    w.u32(number);
    w.u16(level);
    w.c_text(arg1);
    w.c_text(arg2);
    return Item{kServerMessage200, w.take_bytes(), false};
}

}  // namespace cvn::testserver
