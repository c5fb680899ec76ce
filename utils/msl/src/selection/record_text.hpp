// Texts of the 81-byte record fields and of the callers' name buffers: a
// field is taken only when its NUL lies inside it, and a text goes out as at
// most 80 bytes and a NUL.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "cvnmbrsel.h"

namespace cvn::msl {

inline constexpr std::size_t kFieldBytes = MSL_NAME_MAX + 1;

// The text of a fixed field; false when the field holds no NUL.
inline bool field_text(const char (&field)[kFieldBytes], std::string& out) {
    const void* nul = std::memchr(field, '\0', kFieldBytes);
    if (nul == nullptr) return false;
    out.assign(field, static_cast<const char*>(nul));
    return true;
}

// Writes the text and its NUL into a fixed field (texts are kept to 80
// bytes, so the whole text fits).
inline void put_field(char (&field)[kFieldBytes], std::string_view text) {
    const std::size_t n = text.size() < MSL_NAME_MAX ? text.size() : MSL_NAME_MAX;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Copies at most 80 bytes of the text and a NUL into a caller's buffer.
inline void copy_out(char* buffer, std::string_view text) {
    const std::size_t n = text.size() < MSL_NAME_MAX ? text.size() : MSL_NAME_MAX;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Whether a caller's name fits a record field (80 bytes at most).
inline bool fits_name(const char* text) {
    return ::strnlen(text, kFieldBytes) <= MSL_NAME_MAX;
}

}  // namespace cvn::msl
