// The name rule and the trimming routine (multi-byte aware).
#pragma once

#include <cstddef>
#include <cstdint>

#include "cvnoutshr.h"

namespace cvn::outline {

// Whether a text is given: not NULL and not empty.
inline bool given(const char* text) noexcept {
    return text != nullptr && text[0] != '\0';
}

// The outline's locale for the text services (0 without a session).
inline std::uint32_t locale_of(const CvnOtlData& outline) noexcept {
    return outline.session != nullptr ? outline.session->locale_handle : 0;
}

// Whether text is a valid member, generation, level, user-attribute or
// alias name: given, 1 to 80 characters, no double quote, not beginning
// with a blank or one of @=_+-{}().|\',< , not ending in a single-byte
// blank, neither "$$$UNIVERSE$$$" nor "#Missing" in any case. Each caller
// turns "invalid" into its own message.
bool name_valid(std::uint32_t locale, const char* text) noexcept;

// Copies text into dest of capacity bytes (at least 1): whole characters
// only, at most capacity - 1 bytes, then a NUL. A NULL text gives "".
void copy_cut(std::uint32_t locale, char* dest, std::size_t capacity, const char* text) noexcept;

// Cuts the blank characters at both ends of text, in place.
void trim_blanks(std::uint32_t locale, char* text) noexcept;

}  // namespace cvn::outline
