// The cell objects of the text grid: the empty base, text cells (left,
// right-aligned and centred) and bitmap cells. Each has a type word, draws
// itself at a point or into a rectangle, and reports its extent.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cvn/winui/draw.hpp"

namespace cvn::anx {

class GridCell {
public:
    virtual ~GridCell() = default;
    virtual int type() const { return 0; }
    virtual void draw_at(winui::DrawContext& /*dc*/, winui::Point /*at*/) const {}
    virtual void draw_in(winui::DrawContext& /*dc*/, const winui::Rect& /*r*/) const {}
    // Width and height in the context's font.
    virtual winui::Point extent(const winui::DrawContext& /*dc*/) const { return {0, 0}; }
    // The text the cell shows ("" for cells without text).
    virtual std::string text() const { return {}; }
};

inline constexpr int kTextCellType = -1;
inline constexpr int kBitmapCellType = 4;

// Text drawn word-wrapped into its rectangle.
class TextCell : public GridCell {
public:
    explicit TextCell(std::string text) : text_(std::move(text)) {}
    int type() const override { return kTextCellType; }
    void draw_at(winui::DrawContext& dc, winui::Point at) const override;
    void draw_in(winui::DrawContext& dc, const winui::Rect& r) const override;
    // The widest line by the sum of the line heights, lines split at "\n".
    winui::Point extent(const winui::DrawContext& dc) const override;
    std::string text() const override { return text_; }

protected:
    std::string text_;
    // The working copy the wrapping breaks into lines.
    mutable std::string work_;
};

// Text drawn as one block, right-aligned or centred.
class AlignedTextCell : public TextCell {
public:
    AlignedTextCell(std::string text, std::uint32_t align) : TextCell(std::move(text)), align_(align) {}
    void draw_in(winui::DrawContext& dc, const winui::Rect& r) const override;

private:
    std::uint32_t align_;  // DT_RIGHT or DT_CENTER
};

// Bitmap alignments.
inline constexpr int kBitmapCentre = 2;
inline constexpr int kBitmapRight = 3;

class BitmapCell : public GridCell {
public:
    BitmapCell(winui::BitmapHandle bitmap, int width, int height, int align)
        : bitmap_(bitmap), width_(width), height_(height), align_(align) {}
    int type() const override { return kBitmapCellType; }
    void draw_at(winui::DrawContext& dc, winui::Point at) const override;
    // Copied into the rectangle; when narrower than it, centred (2) or
    // right-aligned (3), else at the left.
    void draw_in(winui::DrawContext& dc, const winui::Rect& r) const override;
    winui::Point extent(const winui::DrawContext&) const override { return {width_, height_}; }

private:
    winui::BitmapHandle bitmap_;
    int width_;
    int height_;
    int align_;
};

}  // namespace cvn::anx
