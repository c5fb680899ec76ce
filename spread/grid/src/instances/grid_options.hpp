// A grid's options: what the grid keeps of each option number, the sheet
// options a new grid starts with, and the forwarding of a change to the
// layer's sheet or global options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cvn/status.hpp"

namespace cvn::grid {

struct GridInstance;
struct Grid;

// Field sizes of the two text options and of the layer's sheet-options
// string the grid keeps for it (NUL included).
inline constexpr std::size_t kAliasTableSize = 31;
inline constexpr std::size_t kLatestMemberSize = 80;
inline constexpr std::size_t kSheetOptionsSize = 128;

struct GridOptions {
    std::int16_t drill_level = 1;  // option 1
    std::int16_t indent = 3;       // option 5
    char alias_table[kAliasTableSize] = "Default";
    char latest_member[kLatestMemberSize] = "";
    std::int32_t user_value = 0;  // option 12, kept for the caller
    // The switches, 0 or 1, by option number (unused numbers stay 0).
    std::uint8_t switches[24] = {};
    // The sheet-options string the layer writes for the grid's sheet and
    // reads back at the start of every operation on it.
    char sheet_options[kSheetOptionsSize] = "";
};

// The longest start of text that fits a field of `size` bytes with its NUL,
// cut at a character boundary; text is read no further than that.
std::string_view fit_text(const char* text, std::size_t size) noexcept;
// Puts text (shorter than size) into the field, the rest of it zeroed.
void store_text(char* field, std::size_t size, std::string_view text) noexcept;

// Writes a new grid's default options to the layer under the grid's sheet
// name. 0, or 1100007 when the layer refuses them.
Status write_default_options(const GridInstance& instance, const Grid& grid);

}  // namespace cvn::grid
