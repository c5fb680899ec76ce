// A grid's options: what the grid keeps of each option number, the sheet
// options a new grid starts with, and the forwarding of a change to the
// layer's sheet or global options.
#pragma once

#include <cstdint>

#include "cvn/status.hpp"

namespace cvn::grid {

struct GridInstance;
struct Grid;

// Field sizes of the two text options (NUL included).
inline constexpr std::size_t kAliasTableSize = 31;
inline constexpr std::size_t kLatestMemberSize = 80;

struct GridOptions {
    std::int16_t drill_level = 1;  // option 1
    std::int16_t indent = 3;       // option 5
    char alias_table[kAliasTableSize] = "Default";
    char latest_member[kLatestMemberSize] = "";
    std::int32_t user_value = 0;  // option 12, kept for the caller
    // The switches, 0 or 1, by option number (unused numbers stay 0).
    std::uint8_t switches[24] = {};
};

// Writes a new grid's default options to the layer under the grid's sheet
// name. 0, or 1100007 when the layer refuses them.
Status write_default_options(const GridInstance& instance, const Grid& grid);

}  // namespace cvn::grid
