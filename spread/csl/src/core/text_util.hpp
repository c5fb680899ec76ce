// Small text helpers of the layer: bounded copies cut at character
// boundaries (multi-byte aware, through mbtext32).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "cvnsheet.h"

namespace cvn::sheet {

// Copies text into dst (size bytes, NUL included), cut at the last whole
// character that fits; returns the bytes copied. Nothing for size 0.
std::size_t copy_cut(char* dst, std::size_t size, std::string_view text);

// The byte length of the longest prefix of text of at most max bytes that
// ends at a character boundary.
std::size_t cut_length(std::string_view text, std::size_t max);

// Overwrites a secret with zeros in a way the compiler keeps, also when
// the memory is freed right after.
void wipe(void* bytes, std::size_t size) noexcept;
// The same for the whole capacity of a string's buffer.
void wipe(std::string& text) noexcept;

// The text of a string cell (types 1, 11 and 15), empty for other cells.
std::string_view cell_text(const CslCell& cell);

}  // namespace cvn::sheet
