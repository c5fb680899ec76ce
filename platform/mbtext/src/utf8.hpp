// UTF-8 stepping: decoding one character with bounds, forward and backward
// steps, counting and encoding. A byte that begins no complete, shortest-form
// sequence of a scalar value is a character of its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cvn::mbtext {

// Reads at most this many bytes: up to the NUL only.
inline constexpr std::size_t kUntilNul = static_cast<std::size_t>(-1);

struct Decoded {
    std::uint32_t code;  // scalar value, or kInvalidByteBase + byte
    std::size_t length;  // 1 to 4 bytes (1 for an invalid byte and for the NUL)
    bool valid;
};

inline constexpr std::uint32_t kInvalidByteBase = 0xDC00;

// Decodes the character at p, reading at most avail bytes (avail >= 1) and
// never a byte after a NUL.
Decoded decode(const char* p, std::size_t avail) noexcept;

// Bytes of text before its NUL, reading at most length bytes when length is
// not negative; 0 for NULL.
std::size_t bounded_length(const char* text, std::int32_t length) noexcept;

// The next character (p itself at the NUL). Reads at most avail bytes.
const char* next_char(const char* p, std::size_t avail = kUntilNul) noexcept;

// The character before p, reading only [start, p); start when p <= start.
const char* prev_char(const char* start, const char* p) noexcept;

// Characters in the first n bytes of text (a NUL before ends it).
std::size_t count_chars(const char* text, std::size_t n) noexcept;

// Bytes that encode a scalar value (1 to 4), 0 for a surrogate or a value
// beyond U+10FFFF.
std::size_t encoded_length(std::uint32_t code) noexcept;

// Writes the encoding of a scalar value; returns its length (0: not encodable).
std::size_t encode(std::uint32_t code, char out[4]) noexcept;

}  // namespace cvn::mbtext
