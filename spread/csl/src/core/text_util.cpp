// Bounded copies cut at character boundaries, and the wipe of secrets.
#include "text_util.hpp"

#include <cstring>
#include <string>

#include "mbtext32.h"

namespace cvn::sheet {

void wipe(void* bytes, std::size_t size) noexcept {
    if (bytes != nullptr && size != 0) explicit_bzero(bytes, size);
}

void wipe(std::string& text) noexcept {
    // The whole buffer: a shorter text may once have been longer.
    explicit_bzero(text.data(), text.capacity());
}

std::size_t cut_length(std::string_view text, std::size_t max) {
    if (text.size() <= max) return text.size();
    // Step whole characters from the start; GCNextChar stops at a NUL, so a
    // NUL-free copy is not needed: the text's own bytes are stepped.
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char* ch = text.data() + pos;
        std::size_t n = static_cast<std::size_t>(GCByteLength(0, ch, 0));
        if (n == 0 || n > text.size() - pos) n = 1;  // a character cut by the view's end counts by byte
        if (pos + n > max) break;
        pos += n;
    }
    return pos;
}

std::size_t copy_cut(char* dst, std::size_t size, std::string_view text) {
    if (dst == nullptr || size == 0) return 0;
    const std::size_t n = cut_length(text, size - 1);
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
    return n;
}

std::string_view cell_text(const CslCell& cell) {
    const unsigned char* counted = nullptr;
    switch (cell.type) {
        case CSL_CELL_STRING:
        case CSL_CELL_GRID_TEXT:
            counted = cell.value.counted;
            break;
        case CSL_CELL_F_STRING:
            counted = static_cast<const unsigned char*>(cell.value.block);
            break;
        default:
            return {};
    }
    if (counted == nullptr) return {};
    return {reinterpret_cast<const char*>(counted + 1), counted[0]};
}

}  // namespace cvn::sheet
