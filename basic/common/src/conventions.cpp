// Trimming, fixed-width fields and text results of the Basic bindings.
#include "conventions.hpp"

#include <cstring>

namespace cvn::basic {

// Strips trailing blanks in place and moves text between fixed-width fields, C strings and
// caller-sized buffers, where a buffer length counts the terminator.
void trim_name(char* text) noexcept {
    if (text == nullptr) return;
    for (std::size_t n = std::strlen(text); n > 0; --n) {
        char& c = text[n - 1];
        if (c != ' ' && c != '\0') break;
        c = '\0';
    }
}

std::string fixed_field(const std::uint8_t* field, std::size_t width) {
    std::string text(reinterpret_cast<const char*>(field), width);
    text.resize(std::strlen(text.c_str()));  // up to the first NUL
    trim_name(text.data());
    // trim_name only writes NULs and cannot shorten the string object, so the length is measured
    // again to drop them from size().
    text.resize(std::strlen(text.c_str()));
    return text;
}

void text_out(char* buffer, std::uint16_t length, const char* text) noexcept {
    if (buffer == nullptr || length == 0) return;
    if (text == nullptr) {
        clear_buffer(buffer, length);
        return;
    }
    const std::size_t n = std::strlen(text);
    if (n + 1 <= length) {
        std::memcpy(buffer, text, n + 1);
        return;
    }
    // Cut to leave room for the NUL: with length 5, "ABCDEF" arrives as "ABCD".
    std::memcpy(buffer, text, length - 1u);
    buffer[length - 1u] = '\0';
}

void clear_buffer(char* buffer, std::uint16_t length) noexcept {
    if (buffer != nullptr && length > 0) std::memset(buffer, 0, length);
}

}  // namespace cvn::basic
