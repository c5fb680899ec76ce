// Fields at a fixed place in a block the caller owns and sizes: the records
// the spreadsheet layer builds and reads in place, and the heads of the
// sheet and object files data load reads a few bytes at a time. The same
// little-endian layout as ByteReader and ByteWriter (byte_codec.hpp), for
// code that addresses a field by its offset instead of reading a stream;
// the caller has checked that the field lies inside the block. T is an
// integer type or double (the wire's IEEE double, little-endian, whatever
// the host's order).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace cvn {

namespace detail {
template <class T>
struct FieldBitsOf {
    using type = std::make_unsigned_t<T>;
};
template <>
struct FieldBitsOf<double> {
    using type = std::uint64_t;
};
template <class T>
using FieldBits = typename FieldBitsOf<T>::type;
}  // namespace detail

template <class T>
T load_le(const void* at) noexcept {
    static_assert(std::is_integral_v<T> || std::is_same_v<T, double>);
    using U = detail::FieldBits<T>;
    U v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // One unaligned load: some compilers leave the byte loop below as it
        // is written, byte by byte, inside the callers' cell loops.
        std::memcpy(&v, at, sizeof v);
    } else {
        const auto* b = static_cast<const std::uint8_t*>(at);
        for (std::size_t i = sizeof(U); i-- > 0;) v = static_cast<U>((v << 8) | b[i]);
    }
    return std::bit_cast<T>(v);
}

template <class T>
void store_le(void* at, T value) noexcept {
    static_assert(std::is_integral_v<T> || std::is_same_v<T, double>);
    using U = detail::FieldBits<T>;
    const U v = std::bit_cast<U>(value);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &v, sizeof v);
    } else {
        auto* b = static_cast<std::uint8_t*>(at);
        for (std::size_t i = 0; i < sizeof(U); ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

}  // namespace cvn
