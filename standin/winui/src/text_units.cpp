// Character stepping in UTF-8 text for the edit and combo controls.
#include "text_units.hpp"

namespace cvn::winui {
namespace {

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Bytes of the character a lead byte starts (1 for ASCII and stray bytes).
std::size_t char_bytes(char lead) {
    const auto b = static_cast<unsigned char>(lead);
    if (b >= 0xF0 && b <= 0xF4) return 4;
    if (b >= 0xE0) return b <= 0xEF ? 3 : 1;
    if (b >= 0xC2) return 2;
    return 1;
}

}  // namespace

std::size_t whole_chars_within(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text.size();
    std::size_t at = max_bytes;  // the first byte left out: back to the start of its character
    while (at > 0 && is_continuation(text[at])) --at;
    return at;
}

std::size_t prev_char(std::string_view text, std::size_t pos) {
    if (pos > text.size()) pos = text.size();
    if (pos == 0) return 0;
    --pos;
    while (pos > 0 && is_continuation(text[pos])) --pos;
    return pos;
}

std::size_t next_char(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return text.size();
    ++pos;
    while (pos < text.size() && is_continuation(text[pos])) ++pos;
    return pos;
}

bool TypedChar::add(char ch, std::string& whole) {
    if (!is_continuation(ch)) {
        pending_.assign(1, ch);
    } else if (pending_.empty()) {
        return false;
    } else {
        pending_ += ch;
    }
    if (pending_.size() < char_bytes(pending_[0])) return false;
    whole = std::move(pending_);
    pending_.clear();
    return true;
}

}  // namespace cvn::winui
