// UTF-8 decoding and stepping, bounded by a length, a NUL or a start.
#include "utf8.hpp"

#include <cstring>

namespace cvn::mbtext {

namespace {

// The top two bits 10 mark a trailing byte: 0xA9 & 0xC0 gives 0x80, while ASCII 0x41 gives 0x40
// and a lead byte such as 0xC3 gives 0xC0.
bool is_continuation(unsigned char b) noexcept {
    return (b & 0xC0) == 0x80;
}

Decoded invalid(unsigned char b) noexcept {
    if (b == 0) return {0, 1, false};
    // Bytes from 0x80 up land in 0xDC80..0xDCFF, inside the surrogate range that decode never
    // returns as valid, so such a code cannot be mistaken for a real character. Length 1 keeps
    // scanning loops moving by a single byte.
    return {kInvalidByteBase + b, 1, false};
}

}  // namespace

Decoded decode(const char* p, std::size_t avail) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    const unsigned char b0 = s[0];
    // The NUL has length 1 but is not valid, so a loop that adds lengths must test for the NUL
    // itself or it steps past the end.
    if (b0 < 0x80) return {b0, 1, b0 != 0};

    std::size_t need = 0;
    std::uint32_t code = 0;
    // Second-byte ranges keep out overlong forms, surrogates and values past
    // U+10FFFF: E0 A0.., ED ..9F, F0 90.., F4 ..8F.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    // Leads start at C2 because C0 and C1 could only begin overlong forms; those two, stray
    // trailing bytes and F5 upward fall through to invalid.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
        code = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        code = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        code = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return invalid(b0);
    }
    for (std::size_t i = 1; i < need; ++i) {
        // Checked before reading s[i]: s[i - 1] was a continuation byte, so
        // no NUL has been passed.
        if (i >= avail) return invalid(b0);
        const unsigned char b = s[i];
        if (!is_continuation(b)) return invalid(b0);
        // Only the second byte has a narrowed range: E0 80 fails against A0, and ED A0, which
        // would start a surrogate, fails against 9F.
        if (i == 1 && (b < lo || b > hi)) return invalid(b0);
        // Each trailing byte adds six bits: E4 B8 AD goes 0x4, 0x138, 0x4E2D.
        code = (code << 6) | (b & 0x3F);
    }
    return {code, need, true};
}

std::size_t bounded_length(const char* text, std::int32_t length) noexcept {
    if (text == nullptr) return 0;
    // This must come before the cast below, which would turn a negative length into a huge one.
    if (length < 0) return std::strlen(text);
    return ::strnlen(text, static_cast<std::size_t>(length));
}

const char* next_char(const char* p, std::size_t avail) noexcept {
    if (avail == 0 || *p == '\0') return p;
    return p + decode(p, avail).length;
}

const char* prev_char(const char* start, const char* p) noexcept {
    if (p <= start) return start;
    const std::size_t room = static_cast<std::size_t>(p - start);
    const std::size_t most = room < 4 ? room : 4;
    for (std::size_t k = 1; k <= most; ++k) {
        const char* q = p - k;
        if (is_continuation(static_cast<unsigned char>(*q))) continue;
        // The nearest byte that can begin a character: it is the previous
        // character only when its sequence ends exactly at p.
        const Decoded d = decode(q, k);
        // After E4 B8 AD the scan reaches E4 at k = 3, its length is 3, and q is returned. After
        // 'a' 80 it reaches 'a' at k = 2, whose length is 1, so the stray 80 is the previous
        // character.
        return (d.valid && d.length == k) ? q : p - 1;
    }
    return p - 1;
}

std::size_t count_chars(const char* text, std::size_t n) noexcept {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < n && text[pos] != '\0') {
        // Passing n - pos makes a character cut by n count byte by byte: E4 B8 with n = 2 counts
        // as two.
        pos += decode(text + pos, n - pos).length;
        ++count;
    }
    return count;
}

std::size_t encoded_length(std::uint32_t code) noexcept {
    if (code < 0x80) return 1;
    if (code < 0x800) return 2;
    // Surrogates must be refused before the next test, which would give them three bytes.
    if (code >= 0xD800 && code <= 0xDFFF) return 0;
    if (code < 0x10000) return 3;
    if (code <= 0x10FFFF) return 4;
    return 0;
}

std::size_t encode(std::uint32_t code, char out[4]) noexcept {
    const std::size_t n = encoded_length(code);
    auto* o = reinterpret_cast<unsigned char*>(out);
    switch (n) {
        case 1:
            o[0] = static_cast<unsigned char>(code);
            break;
        case 2:
            // For U+00E9 the upper bits are 3, giving C3, and the low six are 0x29, giving A9.
            o[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
            o[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
            break;
        case 3:
            o[0] = static_cast<unsigned char>(0xE0 | (code >> 12));
            o[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
            o[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
            break;
        case 4:
            o[0] = static_cast<unsigned char>(0xF0 | (code >> 18));
            o[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
            o[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
            o[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
            break;
        default:
            // For a code that cannot be encoded, out is left untouched and 0 is returned.
            break;
    }
    return n;
}

}  // namespace cvn::mbtext
