// Drawing without a display: a DrawContext records every call as one entry
// of a display list, which tests read back as structured entries or as text.
// Text metrics are fixed so that layout is the same everywhere: the system
// font (handle 0) is 8 pixels per character and 16 high; a font made with
// create_font of height h (h < 0 means the character height |h|) is |h|
// high and max(1, |h| / 2) wide per character. Characters are counted as
// UTF-8 code points.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cvn/winui/base.hpp"

namespace cvn::winui {

// System colours.
enum class SysColor { Window, WindowText, Highlight, HighlightText, GrayText, ButtonFace, ButtonShadow };
CVNWINUI_EXPORT Color sys_color(SysColor c);

// System metrics used by the controls.
inline constexpr int kVScrollWidth =
    16;  // width of a vertical scroll bar (the mark width of the list controls)
inline constexpr int kSystemFontHeight = 16;
inline constexpr int kSystemFontWidth = 8;

// Draw-text flags.
inline constexpr std::uint32_t DT_LEFT = 0x00;
inline constexpr std::uint32_t DT_CENTER = 0x01;
inline constexpr std::uint32_t DT_RIGHT = 0x02;
inline constexpr std::uint32_t DT_VCENTER = 0x04;
inline constexpr std::uint32_t DT_SINGLELINE = 0x20;
inline constexpr std::uint32_t DT_NOPREFIX = 0x800;

// Fonts and bitmaps are plain numbers with recorded properties.
CVNWINUI_EXPORT FontHandle create_font(int height, int weight, std::string_view face);
// A font whose text runs at an angle: escapement and orientation in tenths
// of a degree (900: upwards). Text drawn with it records both.
CVNWINUI_EXPORT FontHandle create_font_angled(int height, int weight, std::string_view face, int escapement,
                                              int orientation);
// The font as the display lists show it: its face in quotes, its height
// as requested and its weight ("\"Arial\" -13 700"); "system" for handle 0
// and unknown handles.
CVNWINUI_EXPORT std::string font_description(FontHandle f);
// Character height and width of a font (the system font for unknown handles).
CVNWINUI_EXPORT int font_height(FontHandle f);
CVNWINUI_EXPORT int font_char_width(FontHandle f);
// A bitmap known by name and size (no pixels are kept).
CVNWINUI_EXPORT BitmapHandle create_bitmap(std::string_view name, int width, int height);
CVNWINUI_EXPORT std::string bitmap_name(BitmapHandle b);

struct DrawOp {
    enum Kind { FillRect, Text, FocusRect, Bitmap, Line, SelectFont, Clip, Invert };
    Kind kind = FillRect;
    Rect rect;         // FillRect, FocusRect, Clip, Invert; Text: the box it was drawn in; Bitmap: where
    Point from, to;    // Line
    std::string text;  // Text; Bitmap: the bitmap's name
    Color color = 0;   // FillRect: brush; Text: text colour; Line: pen
    Color back = 0;    // Text: background colour (ignored when transparent)
    bool transparent = false;
    std::uint32_t flags = 0;  // Text: draw-text flags
    FontHandle font = 0;
    int escapement = 0;     // Text: the font's, in tenths of a degree
    int orientation = 0;    // Text: the font's
    std::uint32_t rop = 0;  // Bitmap: raster operation (0: copied)
};

// Raster operations of bitmap drawing.
inline constexpr std::uint32_t SRCCOPY = 0x00CC0020;
inline constexpr std::uint32_t SRCAND = 0x008800C6;

class CVNWINUI_EXPORT DrawContext {
public:
    explicit DrawContext(std::vector<DrawOp>* sink, FontHandle font = 0);

    void fill_rect(const Rect& r, Color c);
    // Text at (x, y), its box measured with the current font.
    void text_out(int x, int y, std::string_view text);
    // Text in a box with draw-text flags; answers the text height.
    int draw_text(std::string_view text, const Rect& box, std::uint32_t flags);
    void draw_focus_rect(const Rect& r);
    void draw_bitmap(BitmapHandle b, int x, int y, int width, int height);
    // The bitmap combined with what is there by a raster operation (SRCAND).
    void draw_bitmap(BitmapHandle b, int x, int y, int width, int height, std::uint32_t rop);
    void line(Point from, Point to);
    // Inverts the pixels of a rectangle (drawn twice it leaves nothing).
    void invert_rect(const Rect& r);
    // Restricts later drawing (recorded; not enforced).
    void clip(const Rect& r);

    // Selects a font (recorded as a font entry naming it); answers the previous one.
    FontHandle select_font(FontHandle f);
    FontHandle font() const { return font_; }
    Color set_text_color(Color c);
    Color set_back_color(Color c);
    // true: text is drawn without filling its background.
    bool set_transparent(bool on);
    Color set_pen_color(Color c);

    // Width and height of text in the current font.
    Point text_extent(std::string_view text) const;

private:
    std::vector<DrawOp>* sink_;
    FontHandle font_;
    Color text_ = 0;
    Color back_ = 0xFFFFFF;
    Color pen_ = 0;
    bool transparent_ = false;
};

// Number of characters (UTF-8 code points) of text.
CVNWINUI_EXPORT int char_count(std::string_view text);

// One line per entry, e.g. `text (4,2)-(60,18) "OK" color=000000`.
CVNWINUI_EXPORT std::string to_text(const std::vector<DrawOp>& ops);

// Deletes a font made by create_font (false for an unknown handle), and the
// number of fonts made and not deleted, so that tests can see a font leak.
CVNWINUI_EXPORT bool delete_font(FontHandle f);
CVNWINUI_EXPORT std::size_t live_fonts();

}  // namespace cvn::winui
