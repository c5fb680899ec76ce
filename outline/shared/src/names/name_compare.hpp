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

// The name hash's entry key: a text's first kKeyBytes bytes folded as
// compare_nocase folds them, zero-padded, big-endian; head holds bytes 0
// to 7, rest bytes 8 to 13 in its low 48 bits. Keys order as their texts
// do without case as far as the key reaches.
constexpr std::size_t kKeyBytes = 14;
struct NameKey {
    std::uint64_t head = 0;
    std::uint64_t rest = 0;
};

// The text ends inside the key (its last byte is the padding): two such
// keys that are equal stand for texts equal without case.
inline bool key_holds_text(const NameKey& k) noexcept {
    return (k.rest & 0xFF) == 0;
}

// Adds folded byte f at position i (below kKeyBytes) to a key.
inline void key_put(NameKey& k, std::size_t i, unsigned char f) noexcept {
    if (i < 8) {
        k.head |= std::uint64_t{f} << (56 - 8 * i);
    } else {
        k.rest |= std::uint64_t{f} << (40 - 8 * (i - 8));
    }
}

inline NameKey name_key(const char* text) noexcept {
    NameKey k;
    for (std::size_t i = 0; i < kKeyBytes && text[i] != '\0'; ++i)
        key_put(k, i, fold_byte(static_cast<unsigned char>(text[i])));
    return k;
}

inline NameKey entry_key(const CvnOtlHashEntry& e) noexcept {
    return NameKey{e.key_head, (std::uint64_t{e.key_mid} << 32) | e.key_tail};
}

inline void set_entry_key(CvnOtlHashEntry& e, const NameKey& k) noexcept {
    e.key_head = k.head;
    e.key_mid = static_cast<std::uint16_t>(k.rest >> 32);
    e.key_tail = static_cast<std::uint32_t>(k.rest);
}

// text (whose key is k) against an entry, without case, as compare_nocase
// orders them; the text of either is read only when both reach past the
// key with equal keys.
inline int compare_keyed(const char* text, const NameKey& k, const CvnOtlHashEntry& e) noexcept {
    if (k.head != e.key_head) return k.head < e.key_head ? -1 : 1;
    const NameKey ek = entry_key(e);
    if (k.rest != ek.rest) return k.rest < ek.rest ? -1 : 1;
    if (key_holds_text(k)) return 0;
    return compare_nocase(text + kKeyBytes, e.text + kKeyBytes);
}

}  // namespace cvn::outline
