// The grid control's geometry and text layout as pure functions: cell
// positions under scrolling, hit testing, scroll limits, full visibility,
// spreading spare space over columns or rows, and word wrapping over a
// text measurer. They read sizes only and change nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/winui/base.hpp"

namespace cvn::anx {

// A cell address; -1 is "none".
struct Cell {
    int row = -1;
    int col = -1;
    bool valid() const { return row >= 0 && col >= 0; }
    friend bool operator==(const Cell&, const Cell&) = default;
};

// A rectangle of cells, bounds included; -1 is "none".
struct CellRange {
    int top = -1;
    int left = -1;
    int bottom = -1;
    int right = -1;
    bool valid() const { return top >= 0 && left >= 0 && bottom >= top && right >= left; }
    bool contains(int row, int col) const {
        return valid() && row >= top && row <= bottom && col >= left && col <= right;
    }
    static CellRange single(int row, int col) { return {row, col, row, col}; }
    // The rectangle spanned by two cells.
    static CellRange spanned(Cell a, Cell b);
    friend bool operator==(const CellRange&, const CellRange&) = default;
};

// One axis of the grid: the sizes of its rows (or columns), how many lead
// as fixed ones, and the scroll position (the first visible non-fixed
// index counted from the first non-fixed one).
struct Axis {
    const std::vector<int>* sizes = nullptr;
    int fixed = 0;
    int scroll = 0;

    int count() const { return static_cast<int>(sizes->size()); }
    int size(int i) const { return (*sizes)[static_cast<std::size_t>(i)]; }
    int first_visible() const { return fixed + scroll; }
    int fixed_extent() const;  // the fixed ones together
    int total() const;         // all of them together
    // Start of index i: fixed ones from 0, non-fixed ones from the fixed
    // extent on, counted from the first visible one (negative before it).
    int position(int i) const;
    // Index at pixel p: fixed ones by their sizes, then from the first
    // visible one; -1 before 0 or beyond the last.
    int hit(int p) const;
    // Last index that starts before limit (the client edge), at least the
    // first visible one less one when none does.
    int last_visible(int limit) const;
    // Whether index i ends within limit and is not scrolled away.
    bool fully_visible(int i, int limit) const;
};

// Scroll limits (the highest first-visible non-fixed index) of a grid in a
// window area of width x height, with scroll bars of bar pixels: both 0
// when everything fits; else, for each direction that overflows (the bar
// of the other one counted when only one does), the count less the fixed
// ones less one.
struct ScrollLimits {
    int rows = 0;
    int cols = 0;
    friend bool operator==(const ScrollLimits&, const ScrollLimits&) = default;
};
ScrollLimits scroll_limits(const Axis& rows, const Axis& cols, int width, int height, int bar);

// Spreads the room left of space over the sizes: each grows by
// spare / count and the first spare % count by one more, where spare is
// space - total - reserve (columns keep one pixel in reserve, rows none).
// Nothing changes when the sizes already fill space or there are none.
void spread(std::vector<int>& sizes, int space, int reserve);

// The width of a piece of text in the font being drawn with.
using MeasureWidth = std::function<int(std::string_view)>;

// The text as drawn into a rectangle width wide: unchanged when it is
// narrower than width; else broken into lines ("\n") at the last blank
// after a non-blank of each line, at a blank found where the line fills
// the width, or inside a word at its longest fitting prefix. Stops
// breaking where not even one character fits. Characters are stepped as
// the system's multi-byte text.
std::string wrap_text(std::string_view text, int width, const MeasureWidth& measure);

// Width of the widest line and the number of lines of text split at "\n".
struct TextBlock {
    int width = 0;
    int lines = 0;
};
TextBlock text_block(std::string_view text, const MeasureWidth& measure);

}  // namespace cvn::anx
