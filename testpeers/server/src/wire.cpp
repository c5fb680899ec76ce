// Little-endian reader and writer of the test server, item type widths and
// the typed item helpers.
#include "cvn/testserver/wire.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace cvn::testserver {

// Gives the width in bytes of one element, so a kShort4 item holding three values has 6 bytes of
// data. A type not listed gets 0, a width that swap_groups leaves untouched.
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

// The bounds test subtracts rather than adds: pos_ never passes the end, so the difference cannot
// wrap, while pos_ + n could for a huge n. A failure is sticky and leaves pos_ where it was, so
// later reads fail too and a caller may check once after several reads. The result is a view into
// data_, not a copy.
std::span<const std::uint8_t> WireReader::take(std::size_t n) noexcept {
    if (failed_ || n > data_.size() - pos_) {
        failed_ = true;
        return {};
    }
    auto out = data_.subspan(pos_, n);
    pos_ += n;
    return out;
}

// Builds the value from its most significant byte down. The bytes 34 12 give 0x1234 when swapped_
// is false, taking the last byte first, and 0x3412 when it is true. A short read gives 0, which
// only the failure flag tells apart from a real 0.
std::uint64_t WireReader::uint_n(std::size_t n) noexcept {
    auto b = take(n);
    if (b.size() != n) return 0;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = swapped_ ? i : n - 1 - i;
        v = (v << 8) | b[at];
    }
    return v;
}

std::uint8_t WireReader::u8() noexcept {
    return static_cast<std::uint8_t>(uint_n(1));
}
std::uint16_t WireReader::u16() noexcept {
    return static_cast<std::uint16_t>(uint_n(2));
}
std::uint32_t WireReader::u32() noexcept {
    return static_cast<std::uint32_t>(uint_n(4));
}
std::uint64_t WireReader::u64() noexcept {
    return uint_n(8);
}

// Consumes the NUL as well as the text, so the next read starts behind it. Without a NUL in the
// remaining bytes the reader fails and does not move.
std::string WireReader::cstring() noexcept {
    if (failed_) return {};
    const auto rest = data_.subspan(pos_);
    const auto nul = std::find(rest.begin(), rest.end(), std::uint8_t{0});
    if (nul == rest.end()) {
        failed_ = true;
        return {};
    }
    const auto len = static_cast<std::size_t>(nul - rest.begin());
    std::string s(reinterpret_cast<const char*>(rest.data()), len);
    pos_ += len + 1;
    return s;
}

// Grows the buffer first and then fills the new bytes. For v = 0x1234 and n = 2 the shifts are 0
// and 8, giving 34 12, or 8 and 0 with big_ set, giving 12 34.
void WireWriter::uint_n(std::uint64_t v, std::size_t n) {
    const std::size_t at = out_.size();
    out_.resize(at + n);
    std::uint8_t* p = out_.data() + at;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t shift = big_ ? (n - 1 - i) * 8 : i * 8;
        p[i] = static_cast<std::uint8_t>(v >> shift);
    }
}

void WireWriter::cstring(std::string_view s) {
    out_.insert(out_.end(), s.begin(), s.end());
    out_.push_back(0);
}

// Overwrites two bytes already written, in the writer's byte order, and never grows the buffer: a
// position whose two bytes are not both there is ignored without a sign to the caller.
void WireWriter::patch16(std::size_t at, std::uint16_t v) {
    if (at + 2 > out_.size()) return;
    out_[at + (big_ ? 1 : 0)] = static_cast<std::uint8_t>(v);
    out_[at + (big_ ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
}

void WireWriter::patch32(std::size_t at, std::uint32_t v) {
    if (at + 4 > out_.size()) return;
    for (std::size_t i = 0; i < 4; ++i)
        out_[at + (big_ ? 3 - i : i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Reverses each whole group in place, so a second call with the same width restores the data.
// Bytes left over stay as they are: of 6 bytes with width 4, the last two are not touched.
void swap_groups(std::span<std::uint8_t> data, std::size_t width) noexcept {
    if (width != 2 && width != 4 && width != 8) return;
    for (std::size_t i = 0; i + width <= data.size(); i += width)
        std::reverse(data.begin() + static_cast<std::ptrdiff_t>(i),
                     data.begin() + static_cast<std::ptrdiff_t>(i + width));
}

std::uint8_t Item::u8() const noexcept {
    return data.empty() ? 0 : data[0];
}

// The index counts values, not bytes. Five bytes hold two whole values, so index 2 gives 0;
// testing before the multiplication also keeps index * 2 from overflowing.
std::uint16_t Item::u16(std::size_t index) const noexcept {
    if (index >= data.size() / 2) return 0;
    WireReader r(data);
    r.take(index * 2);
    return r.u16();
}

std::uint32_t Item::u32() const noexcept {
    WireReader r(data);
    const std::uint32_t v = r.u32();
    return r.ok() ? v : 0;
}

double Item::f64() const noexcept {
    WireReader r(data);
    const std::uint64_t v = r.u64();
    return r.ok() ? std::bit_cast<double>(v) : 0.0;
}

// Ends at the first NUL, or takes all the data when there is none.
std::string Item::str() const {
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
    WireWriter w;
    for (std::uint16_t v : values) w.u16(v);
    return Item{type, w.take(), false};
}

Item make_u16s(std::uint16_t type, std::initializer_list<std::uint16_t> values) {
    return make_u16s(type, std::span<const std::uint16_t>(values.begin(), values.size()));
}

Item make_u32(std::uint16_t type, std::uint32_t v) {
    WireWriter w;
    w.u32(v);
    return Item{type, w.take(), false};
}

Item make_f64(double v) {
    WireWriter w;
    // The double's bit pattern travels as an integer, so the writer's byte order applies to it as
    // to other numbers.
    w.u64(std::bit_cast<std::uint64_t>(v));
    return Item{kDouble8, w.take(), false};
}

// The NUL is part of the item's data, so "ok" makes an item of 3 bytes.
Item make_string(std::string_view s) {
    WireWriter w;
    w.cstring(s);
    return Item{kString10, w.take(), false};
}

Item make_server_message(std::uint32_t number, std::uint16_t level, std::string_view arg1,
                         std::string_view arg2) {
    // Both arguments together take at most 512 bytes with their NULs; the
    // first is cut to 510 characters, the second to what is left.
    constexpr std::size_t kArgBytes = 512;
    arg1 = arg1.substr(0, std::min<std::size_t>(arg1.size(), 510));
    // Drop anything from an embedded NUL: the reader ends an argument there.
    arg1 = arg1.substr(0, arg1.find('\0'));
    // Without a NUL, find returns npos and substr keeps the whole view.
    arg2 = arg2.substr(0, arg2.find('\0'));
    // The subtraction cannot wrap because arg1 has at most 510 characters by now: 510 leaves 512 -
    // 511 - 1 = 0 for arg2, and 5 leaves 505.
    arg2 = arg2.substr(0, std::min(arg2.size(), kArgBytes - (arg1.size() + 1) - 1));
    WireWriter w;
    w.u32(number);
    w.u16(level);
    w.cstring(arg1);
    w.cstring(arg2);
    return Item{kServerMessage200, w.take(), false};
}

}  // namespace cvn::testserver
