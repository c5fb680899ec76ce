// Character classes and case mapping on the C library's wide-character
// functions of the locale.
#include "char_class.hpp"

#include <wctype.h>

#include <cstring>

#include "mbtext32.h"
#include "utf8.hpp"

namespace cvn::mbtext {

std::uint32_t char_classes(std::uint32_t code, locale_t loc) noexcept {
    if (encoded_length(code) == 0) return 0;
    const auto w = static_cast<wint_t>(code);
    std::uint32_t bits = 0;
    if (iswalpha_l(w, loc)) bits |= GC_CT_LETTER;
    if (iswupper_l(w, loc)) bits |= GC_CT_UPPER;
    if (iswlower_l(w, loc)) bits |= GC_CT_LOWER;
    if (iswdigit_l(w, loc)) bits |= GC_CT_DIGIT;
    if (iswpunct_l(w, loc)) bits |= GC_CT_PUNCT;
    if (iswcntrl_l(w, loc)) bits |= GC_CT_CONTROL;
    if (iswspace_l(w, loc)) bits |= GC_CT_BLANK;
    if (iswxdigit_l(w, loc)) bits |= GC_CT_XDIGIT;
    if (bits != 0 || iswprint_l(w, loc)) bits |= GC_CT_DEFINED;
    return bits;
}

std::uint32_t map_case(std::uint32_t code, bool upper, locale_t loc) noexcept {
    if (code < 0x80) {
        // ASCII letters map within ASCII in every locale: where a locale's
        // mate of i is the wider dotted capital, the length rule below would
        // otherwise leave i unmapped in the middle of an upper-cased name.
        if (upper && code >= 'a' && code <= 'z') return code - 0x20;
        if (!upper && code >= 'A' && code <= 'Z') return code + 0x20;
        return code;
    }
    const std::size_t len = encoded_length(code);
    if (len == 0) return code;
    const auto w = static_cast<wint_t>(code);
    const auto mapped = static_cast<std::uint32_t>(upper ? towupper_l(w, loc) : towlower_l(w, loc));
    // Keeping each character's byte length lets callers map in place and
    // keeps every mapped text exactly as long as its source.
    return encoded_length(mapped) == len ? mapped : code;
}

std::size_t map_text(char* target, std::size_t room, const char* source, std::size_t n, bool upper,
                     locale_t loc) noexcept {
    std::size_t pos = 0;
    while (pos < n) {
        const Decoded d = decode(source + pos, n - pos);
        if (d.length > room - pos) break;
        char out[4];
        if (d.valid) {
            const std::size_t len = encode(map_case(d.code, upper, loc), out);
            // map_case keeps the length; the check keeps a slip from
            // writing a different number of bytes than were measured.
            std::memmove(target + pos, len == d.length ? out : source + pos, d.length);
        } else {
            std::memmove(target + pos, source + pos, d.length);
        }
        pos += d.length;
    }
    return pos;
}

}  // namespace cvn::mbtext
