// The gesture hook's pure rules: whether a cursor is the host's cell cursor
// (from its mask bits, or from its data on the older platform) and the text
// of the pivot tip from the dragged member names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cvn::excel {

// The cell cursor by its mask bits: the 32-bit words at byte offsets 112
// and 120 are 126 and 24, or both 32775.
bool cell_cursor_mask(const std::vector<std::uint8_t>& bits);

// The cell cursor by its data on the older platform: its first 32-bit word
// (the hot spot) and the word at byte 12 are one of four known pairs.
bool cell_cursor_data(const std::uint8_t* data, std::size_t size);

// The tip's text from names separated by '#': blanks dropped, '&' doubled,
// each name followed by one blank; "..." once the separator after the
// seventh name is reached, the rest dropped. longest gets the longest name
// as shown (for the narrow size).
std::string tip_text(const std::string& names, std::string* longest = nullptr);

}  // namespace cvn::excel
