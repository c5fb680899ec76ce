// The recording drawing context, fixed font metrics, fonts and bitmaps.
#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

#include "cvn/lasting.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/draw.hpp"

namespace cvn::winui {
namespace {

// Records drawing calls as a list of DrawOp values instead of painting pixels, and turns such a
// list into text. Fonts and bitmaps are entries in one locked table, and a handle is a key into
// it; a font handle that is not found stands for the system font. DrawContext keeps the current
// font and colours and copies them into an operation as it is recorded, so later changes do not
// alter what is already in the list. Text sizes come from fixed per-font metrics, which makes them
// repeatable.
struct FontRec {
    int height;
    int width;
    int requested;
    int weight;
    std::string face;
    int escapement = 0;
    int orientation = 0;
};

// Fonts and bitmaps are process-wide, like GDI objects; one lock guards both.
struct Objects {
    std::mutex lock;
    std::map<FontHandle, FontRec> fonts;
    std::map<BitmapHandle, std::string> bitmaps;
    std::uintptr_t next = 0x100;
};

// Returns the table without locking it. The functions below take the lock themselves, and it is
// not recursive, so none of them may call another while holding it.
Objects& objects() {
    return cvn::lasting<Objects>();
}

std::string hex_color(Color c) {
    // Six digits and the terminator need seven bytes; masking to 24 bits keeps the number within
    // six digits.
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06x", static_cast<unsigned>(c & 0xFFFFFF));
    return buf;
}

std::string rect_text(const Rect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) +
           "," + std::to_string(r.bottom) + ")";
}

}  // namespace

Color sys_color(SysColor c) {
    switch (c) {
        case SysColor::Window:
            return rgb(255, 255, 255);
        case SysColor::WindowText:
            return rgb(0, 0, 0);
        case SysColor::Highlight:
            return rgb(0, 0, 128);
        case SysColor::HighlightText:
            return rgb(255, 255, 255);
        case SysColor::GrayText:
            return rgb(128, 128, 128);
        case SysColor::ButtonFace:
            return rgb(192, 192, 192);
        case SysColor::ButtonShadow:
            return rgb(128, 128, 128);
    }
    // A value without a case above comes out as 0.
    return 0;
}

FontHandle create_font(int height, int weight, std::string_view face) {
    Objects& o = objects();
    std::lock_guard lock(o.lock);
    // A negative height is accepted by its size, and the metrics are kept at 1 or more. Height -13
    // gives 13 high and 13 / 2 = 6 wide; height 0 gives 1 by 1. The height as asked for is stored
    // beside them for font_spec and font_description.
    const int h = std::max(1, height < 0 ? -height : height);
    // Fonts and bitmaps draw from the same counter, so their handles do not coincide. It starts
    // above 0, which leaves 0 free to mean no font.
    const FontHandle f = o.next++;
    o.fonts[f] = FontRec{h, std::max(1, h / 2), height, weight, std::string(face)};
    return f;
}

FontHandle create_font_angled(int height, int weight, std::string_view face, int escapement,
                              int orientation) {
    // Called before the lock is taken, because create_font locks the same mutex and would
    // otherwise deadlock.
    const FontHandle f = create_font(height, weight, face);
    Objects& o = objects();
    std::lock_guard lock(o.lock);
    o.fonts[f].escapement = escapement;
    o.fonts[f].orientation = orientation;
    return f;
}

namespace {

// Escapement and orientation of a font (0 for the system font).
std::pair<int, int> font_angles(FontHandle f) {
    Objects& o = objects();
    std::lock_guard lock(o.lock);
    const auto it = o.fonts.find(f);
    if (it == o.fonts.end()) return {0, 0};
    return {it->second.escapement, it->second.orientation};
}

}  // namespace

std::string font_description(FontHandle f) {
    Objects& o = objects();
    std::lock_guard lock(o.lock);
    const auto it = o.fonts.find(f);
    if (it == o.fonts.end()) return "system";
    return "\"" + it->second.face + "\" " + std::to_string(it->second.requested) + " " +
           std::to_string(it->second.weight);
}

FontSpec font_spec(FontHandle f) {
    Objects& o = objects();
    std::lock_guard lock(o.lock);
    FontSpec spec;
    const auto it = o.fonts.find(f);
    if (it == o.fonts.end()) {
        spec.face = "System";
        spec.height = kSystemFontHeight;
        return spec;
    }
    spec.face = it->second.face;
    // The height as requested, sign included, not the measured one, so the spec can be passed to
    // create_font again for an equal font.
    spec.height = it->second.requested;
    spec.weight = it->second.weight;
    return spec;
}

int font_height(FontHandle f) {
    Objects& o = objects();
    std::lock_guard lock(o.lock);
    const auto it = o.fonts.find(f);
    return it == o.fonts.end() ? kSystemFontHeight : it->second.height;
}

int font_char_width(FontHandle f) {
    Objects& o = objects();
    std::lock_guard lock(o.lock);
    const auto it = o.fonts.find(f);
    return it == o.fonts.end() ? kSystemFontWidth : it->second.width;
}

// Just the name is kept; the size on record comes from the rectangle given to draw_bitmap. Two
// bitmaps may share a name and still have different handles.
BitmapHandle create_bitmap(std::string_view name, int /*width*/, int /*height*/) {
    Objects& o = objects();
    std::lock_guard lock(o.lock);
    const BitmapHandle b = o.next++;
    o.bitmaps[b] = std::string(name);
    return b;
}

std::string bitmap_name(BitmapHandle b) {
    Objects& o = objects();
    std::lock_guard lock(o.lock);
    const auto it = o.bitmaps.find(b);
    return it == o.bitmaps.end() ? std::string() : it->second;
}

int char_count(std::string_view text) {
    int n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

DrawContext::DrawContext(std::vector<DrawOp>* sink, FontHandle font) : sink_(sink), font_(font) {}

void DrawContext::fill_rect(const Rect& r, Color c) {
    DrawOp op;
    op.kind = DrawOp::FillRect;
    op.rect = r;
    op.color = c;
    sink_->push_back(op);
}

Point DrawContext::text_extent(std::string_view text) const {
    // Each character has the same width and the text is taken as one line: five characters in a
    // font of height -13 measure 5 * 6 = 30 by 13.
    return {char_count(text) * font_char_width(font_), font_height(font_)};
}

void DrawContext::text_out(int x, int y, std::string_view text) {
    const Point size = text_extent(text);
    DrawOp op;
    op.kind = DrawOp::Text;
    // The recorded rectangle is the measured extent placed at x, y, whereas draw_text records the
    // box it was given.
    op.rect = {x, y, x + size.x, y + size.y};
    op.text = std::string(text);
    op.color = text_;
    op.back = back_;
    op.transparent = transparent_;
    op.font = font_;
    // Looked up now and stored, so the record keeps its angles even if the font is deleted later.
    std::tie(op.escapement, op.orientation) = font_angles(font_);
    sink_->push_back(op);
}

int DrawContext::draw_text(std::string_view text, const Rect& box, std::uint32_t flags) {
    DrawOp op;
    op.kind = DrawOp::Text;
    op.rect = box;
    op.text = std::string(text);
    op.color = text_;
    op.back = back_;
    op.transparent = transparent_;
    op.flags = flags;
    op.font = font_;
    std::tie(op.escapement, op.orientation) = font_angles(font_);
    sink_->push_back(op);
    // The height of one line in the current font, whatever the text or the flags.
    return font_height(font_);
}

void DrawContext::draw_focus_rect(const Rect& r) {
    DrawOp op;
    op.kind = DrawOp::FocusRect;
    op.rect = r;
    sink_->push_back(op);
}

void DrawContext::draw_bitmap(BitmapHandle b, int x, int y, int width, int height) {
    draw_bitmap(b, x, y, width, height, 0);
}

void DrawContext::draw_bitmap(BitmapHandle b, int x, int y, int width, int height, std::uint32_t rop) {
    DrawOp op;
    op.kind = DrawOp::Bitmap;
    op.rect = {x, y, x + width, y + height};
    // The name is stored in place of the handle, so the text form does not depend on handle
    // numbers. An unknown handle leaves it empty.
    op.text = bitmap_name(b);
    // A plain copy is stored as 0, so it records the same whether the caller named SRCCOPY or used
    // the shorter overload; to_text then prints no operation for it.
    op.rop = rop == SRCCOPY ? 0 : rop;
    sink_->push_back(op);
}

void DrawContext::line(Point from, Point to) {
    DrawOp op;
    op.kind = DrawOp::Line;
    op.from = from;
    op.to = to;
    // Lines take the pen colour; the text colour has no effect on them.
    op.color = pen_;
    sink_->push_back(op);
}

void DrawContext::invert_rect(const Rect& r) {
    DrawOp op;
    op.kind = DrawOp::Invert;
    op.rect = r;
    sink_->push_back(op);
}

// Recorded for the reader of the list: operations that follow are stored whole, not cut to this
// rectangle.
void DrawContext::clip(const Rect& r) {
    DrawOp op;
    op.kind = DrawOp::Clip;
    op.rect = r;
    sink_->push_back(op);
}

FontHandle DrawContext::select_font(FontHandle f) {
    const FontHandle old = font_;
    font_ = f;
    if (sink_ != nullptr) {
        DrawOp op;
        op.kind = DrawOp::SelectFont;
        op.font = f;
        // The description is taken at selection time, so the record still names the font after
        // delete_font. The old handle is returned for the caller to select again.
        op.text = font_description(f);
        sink_->push_back(std::move(op));
    }
    return old;
}

Color DrawContext::set_text_color(Color c) {
    // Like the three setters below, returns the previous value so that the caller can put it back.
    // Nothing is recorded; the change shows in operations made afterwards.
    return std::exchange(text_, c);
}
Color DrawContext::set_back_color(Color c) {
    return std::exchange(back_, c);
}
bool DrawContext::set_transparent(bool on) {
    return std::exchange(transparent_, on);
}
Color DrawContext::set_pen_color(Color c) {
    return std::exchange(pen_, c);
}

std::string to_text(const std::vector<DrawOp>& ops) {
    std::string out;
    for (const DrawOp& op : ops) {
        switch (op.kind) {
            case DrawOp::FillRect:
                out += "fill " + rect_text(op.rect) + " " + hex_color(op.color);
                break;
            case DrawOp::Text:
                out += "text " + rect_text(op.rect) + " \"" + op.text + "\" " + hex_color(op.color);
                // The background colour is printed for opaque text alone, and the angles just when
                // one of them is nonzero, so plain text keeps a short line.
                if (!op.transparent) out += " on " + hex_color(op.back);
                if (op.escapement != 0 || op.orientation != 0)
                    out += " angle=" + std::to_string(op.escapement) + "/" + std::to_string(op.orientation);
                break;
            case DrawOp::FocusRect:
                out += "focus " + rect_text(op.rect);
                break;
            case DrawOp::Bitmap:
                out += "bitmap " + rect_text(op.rect) + " " + op.text;
                // SRCAND gets a word and other operations their number; 0, the plain copy, adds
                // nothing.
                if (op.rop == SRCAND)
                    out += " and";
                else if (op.rop != 0)
                    out += " rop=" + std::to_string(op.rop);
                break;
            case DrawOp::Line:
                out += "line (" + std::to_string(op.from.x) + "," + std::to_string(op.from.y) + ")-(" +
                       std::to_string(op.to.x) + "," + std::to_string(op.to.y) + ") " + hex_color(op.color);
                break;
            case DrawOp::SelectFont:
                out += "font " + op.text;
                break;
            case DrawOp::Clip:
                out += "clip " + rect_text(op.rect);
                break;
            case DrawOp::Invert:
                out += "invert " + rect_text(op.rect);
                break;
        }
        out += "\n";
    }
    return out;
}

bool delete_font(FontHandle f) {
    Objects& o = objects();
    std::lock_guard lock(o.lock);
    // False for a handle that is not in the table, such as 0 or one already deleted. The handle is
    // not given out again, and a context still using it measures with the system font.
    return o.fonts.erase(f) != 0;
}

std::size_t live_fonts() {
    Objects& o = objects();
    std::lock_guard lock(o.lock);
    // The system font has no entry, so it is not counted.
    return o.fonts.size();
}

}  // namespace cvn::winui
