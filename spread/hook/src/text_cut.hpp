// Cutting a text to a field's length without splitting a character.
#pragma once

#include <cstddef>
#include <string_view>

namespace cvn::addin {

// The longest prefix of text of at most max bytes that ends at a character
// boundary (multi-byte aware); empty for NULL.
std::string_view cut_text(const char* text, std::size_t max) noexcept;

}  // namespace cvn::addin
