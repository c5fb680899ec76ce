// Cutting a text at a character boundary.
#include "text_cut.hpp"

#include "mbtext32.h"

namespace cvn::addin {

// Steps through the text with GCNextChar and stops before the character that would end past max
// bytes, or when no step forward is possible. Three two-byte characters with max 5 give 4 bytes.
// The result points into text, so it must not outlive it.
std::string_view cut_text(const char* text, std::size_t max) noexcept {
    if (text == nullptr) return {};
    const char* end = text;
    for (;;) {
        const char* next = GCNextChar(0, end, 0);
        if (next == nullptr || next == end || static_cast<std::size_t>(next - text) > max) break;
        end = next;
    }
    return {text, static_cast<std::size_t>(end - text)};
}

}  // namespace cvn::addin
