// Cutting a UTF-8 text to a byte budget without splitting a character:
// cut_at_character, shared by every fixed-size field and counted text the
// spreadsheet add-ins fill.
#pragma once

#include <cstddef>
#include <string_view>

namespace cvn {

// The longest prefix of text that is at most max_bytes long and does not end
// inside a multi-byte character. A text that fits is returned whole; else the
// cut steps back from max_bytes over continuation bytes to the lead byte of
// the character that does not fit, so that character is dropped entirely.
// Only bytes of text are read. Ill-formed input is cut by the same rule: a
// run of continuation bytes at the budget is dropped together with the byte
// before it, taken for their lead byte.
constexpr std::string_view cut_at_character(std::string_view text, std::size_t max_bytes) noexcept {
    if (text.size() <= max_bytes) return text;
    std::size_t n = max_bytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0u) == 0x80u) --n;
    return text.substr(0, n);
}

}  // namespace cvn
