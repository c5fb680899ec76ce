// Name comparison of the outline engine: the ignore-case order (ASCII
// letters folded, as the locale comparison with 0x80000040 orders them),
// the exact byte order, and the case rule that picks one by the outline's
// case flag. Inline so that the hash's binary searches and the sorts pay
// no call and no locale work per comparison.
#pragma once

#include <cstdint>
#include <cstring>

#include "cvnoutshr.h"

namespace cvn::outline {

inline unsigned char fold_byte(unsigned char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 0x20) : c;
}

// -1, 0 or 1: a and b as unsigned bytes, ASCII letters without case; a
// text that is a prefix of the other comes first.
inline int compare_nocase(const char* a, const char* b) noexcept {
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
        const unsigned char cx = fold_byte(*x);
        const unsigned char cy = fold_byte(*y);
        if (cx != cy) return cx < cy ? -1 : 1;
        if (cx == 0) return 0;
    }
}

// Whether the first n bytes of text equal prefix (n bytes) without case.
inline bool equal_nocase_n(const char* text, const char* prefix, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        if (fold_byte(static_cast<unsigned char>(text[i])) !=
            fold_byte(static_cast<unsigned char>(prefix[i])))
            return false;
        if (text[i] == '\0') return true;
    }
    return true;
}

// -1, 0 or 1: a and b as unsigned bytes.
inline int compare_exact(const char* a, const char* b) noexcept {
    const int c = std::strcmp(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The case rule: with case when the outline is case-sensitive.
inline int compare_case_rule(const CvnOtlData& outline, const char* a, const char* b) noexcept {
    return outline.case_sensitive != 0 ? compare_exact(a, b) : compare_nocase(a, b);
}

// The first four bytes of a text folded, big-endian, zero-padded: two
// texts whose prefixes differ order as their prefixes do.
inline std::uint32_t folded_prefix(const char* text) noexcept {
    std::uint32_t key = 0;
    int i = 0;
    for (; i < 4 && text[i] != '\0'; ++i) key = (key << 8) | fold_byte(static_cast<unsigned char>(text[i]));
    return i == 0 ? 0 : key << (8 * (4 - i));
}

// The same without folding: orders as the exact comparison does.
inline std::uint32_t exact_prefix(const char* text) noexcept {
    std::uint32_t key = 0;
    int i = 0;
    for (; i < 4 && text[i] != '\0'; ++i) key = (key << 8) | static_cast<unsigned char>(text[i]);
    return i == 0 ? 0 : key << (8 * (4 - i));
}

}  // namespace cvn::outline
