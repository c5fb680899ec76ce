// Character classes and case mapping of one character in a locale.
#pragma once

#include <locale.h>

#include <cstddef>
#include <cstdint>

namespace cvn::mbtext {

// Class bits (GC_CT_*) of a character code; 0 for surrogates (which stand
// for invalid bytes) and values past U+10FFFF.
std::uint32_t char_classes(std::uint32_t code, locale_t loc) noexcept;

// The upper or lower case mate of a scalar value when it is encoded in as
// many bytes as the value itself, else the value unchanged.
std::uint32_t map_case(std::uint32_t code, bool upper, locale_t loc) noexcept;

// Maps source (n bytes, no NUL inside) character by character into target,
// writing at most room bytes and never half a character. Returns the bytes
// written; each character's mapping has its own byte length, so the result
// equals n when everything fitted. target may be source itself.
std::size_t map_text(char* target, std::size_t room, const char* source, std::size_t n, bool upper,
                     locale_t loc) noexcept;

}  // namespace cvn::mbtext
