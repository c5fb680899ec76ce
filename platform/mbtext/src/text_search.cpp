// Name comparison (exact, or ASCII letters without case), whole-character
// search and the token split.
#include "text_search.hpp"

#include <cstring>

#include "utf8.hpp"

namespace cvn::mbtext {

namespace {

unsigned char fold(unsigned char c) noexcept {
    // Only ASCII letters fold: other bytes are parts of multi-byte
    // characters, whose case must not make two stored names collide.
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 0x20) : c;
}

// Length of the delimiter character at p when it is one of delimiters.
std::size_t delimiter_at(const char* p, const char* delimiters) noexcept {
    const std::size_t len = decode(p, kUntilNul).length;
    for (const char* d = delimiters; *d != '\0'; d = next_char(d)) {
        const std::size_t dl = decode(d, kUntilNul).length;
        if (dl == len && std::memcmp(p, d, len) == 0) return len;
    }
    return 0;
}

}  // namespace

int compare_names(const char* a, std::size_t an, const char* b, std::size_t bn, bool ignore_case) noexcept {
    const std::size_t n = an < bn ? an : bn;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ignore_case) {
            ca = fold(ca);
            cb = fold(cb);
        }
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (an == bn) return 0;
    return an < bn ? -1 : 1;
}

const char* find_char(const char* text, std::size_t n, const char* sought, std::size_t sl) noexcept {
    std::size_t pos = 0;
    while (pos < n && text[pos] != '\0') {
        const std::size_t len = decode(text + pos, n - pos).length;
        if (len == sl && std::memcmp(text + pos, sought, sl) == 0) return text + pos;
        pos += len;
    }
    return nullptr;
}

char* next_token(char* p, const char* delimiters, char** rest) noexcept {
    while (*p != '\0') {
        const std::size_t dl = delimiter_at(p, delimiters);
        if (dl == 0) break;
        p += dl;
    }
    if (*p == '\0') {
        *rest = p;
        return nullptr;
    }
    char* token = p;
    while (*p != '\0') {
        const std::size_t dl = delimiter_at(p, delimiters);
        if (dl != 0) {
            // The whole delimiter character becomes NULs, so no stray
            // continuation bytes are left behind the token.
            std::memset(p, 0, dl);
            p += dl;
            break;
        }
        p += decode(p, kUntilNul).length;
    }
    *rest = p;
    return token;
}

}  // namespace cvn::mbtext
