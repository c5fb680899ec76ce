// The eleven number fields of the layer's cell style record, in record
// order after the face name pointer, their reader and writer, and the
// fields a chosen font sets. The layer's header names only the fields the
// adapters read; the style store and the options sheet's style page read
// and write all of them at their places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cvn/winui/common_dialogs.hpp"
#include "cvnsheet_records.h"

namespace cvn::clues {

enum class Field : int {
    Height = 0,
    PointSize,
    Bold,
    Italic,
    Underline,
    StrikeOut,
    TextColor,
    TextColorIndex,
    BackColor,
    BackColorIndex,
    Border
};
inline constexpr int kFieldCount = 11;

inline constexpr std::size_t kFirstField = offsetof(CslCellStyle, reserved4);
static_assert(offsetof(CslCellStyle, font_height) == kFirstField + 4 * 1, "point size");
static_assert(offsetof(CslCellStyle, bold) == kFirstField + 4 * 2, "bold");
static_assert(offsetof(CslCellStyle, reserved28) == kFirstField + 4 * 6, "text colour");
static_assert(offsetof(CslCellStyle, text_colour) == kFirstField + 4 * 7, "text colour index");
static_assert(offsetof(CslCellStyle, background_colour) == kFirstField + 4 * 9, "background index");
static_assert(offsetof(CslCellStyle, border) == kFirstField + 4 * 10, "border");

inline std::int32_t get(const CslCellStyle* s, Field f) {
    std::int32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const char*>(s) + kFirstField + 4 * static_cast<int>(f), sizeof v);
    return v;
}
inline void set(CslCellStyle* s, Field f, std::int32_t v) {
    std::memcpy(reinterpret_cast<char*>(s) + kFirstField + 4 * static_cast<int>(f), &v, sizeof v);
}

// The fields a font chosen in the font dialog sets: height, point size,
// bold (weight 700), italic, underline, strike-out, the text colour and
// its palette index (as the caller's palette gives it).
inline void set_font_fields(CslCellStyle* s, const winui::FontSpec& f, std::int32_t text_color_index) {
    set(s, Field::Height, f.height);
    set(s, Field::PointSize, f.point_size);
    set(s, Field::Bold, f.weight == 700 ? 1 : 0);
    set(s, Field::Italic, f.italic ? 1 : 0);
    set(s, Field::Underline, f.underline ? 1 : 0);
    set(s, Field::StrikeOut, f.strike_out ? 1 : 0);
    set(s, Field::TextColor, static_cast<std::int32_t>(f.color));
    set(s, Field::TextColorIndex, text_color_index);
}

}  // namespace cvn::clues
