// Drawing and measuring of the grid's cell objects.
#include "grid_cells.hpp"

#include <algorithm>

#include "grid_geometry.hpp"

namespace cvn::anx {
namespace {

// The returned function refers to the context, so it must not be kept longer than that context.
MeasureWidth measurer(const winui::DrawContext& dc) {
    return [&dc](std::string_view s) { return dc.text_extent(s).x; };
}

}  // namespace

void TextCell::draw_at(winui::DrawContext& dc, winui::Point at) const {
    dc.text_out(at.x, at.y, text_);
}

void TextCell::draw_in(winui::DrawContext& dc, const winui::Rect& r) const {
    // Wrapped anew for each drawing from the untouched text_, so a changed column width takes
    // effect at once.
    work_ = wrap_text(text_, r.width(), measurer(dc));
    dc.draw_text(work_, r, winui::DT_LEFT | winui::DT_NOPREFIX);
}

// Counts only the breaks in text_ itself; wrapping in a narrow rectangle can need more lines.
winui::Point TextCell::extent(const winui::DrawContext& dc) const {
    const TextBlock b = text_block(text_, measurer(dc));
    return {b.width, b.lines * dc.text_extent("").y};
}

void AlignedTextCell::draw_in(winui::DrawContext& dc, const winui::Rect& r) const {
    dc.draw_text(text_, r, align_ | winui::DT_NOPREFIX);
}

void BitmapCell::draw_at(winui::DrawContext& dc, winui::Point at) const {
    dc.draw_bitmap(bitmap_, at.x, at.y, width_, height_);
}

void BitmapCell::draw_in(winui::DrawContext& dc, const winui::Rect& r) const {
    int x = r.left;
    // A bitmap 40 wide in a rectangle of 100 is shifted by 30 when centred, by 60 when
    // right-aligned.
    if (width_ < r.width()) {
        if (align_ == kBitmapCentre) x += (r.width() - width_) / 2;
        if (align_ == kBitmapRight) x += r.width() - width_;
    }
    // Larger bitmaps are cut at the right and bottom.
    dc.draw_bitmap(bitmap_, x, r.top, std::min(width_, r.right - x), std::min(height_, r.height()));
}

}  // namespace cvn::anx
