// Grid geometry as pure functions: positions under scrolling, hit tests at
// edges and beyond, scroll limits, spreading spare pixels, word wrapping
// with the stand-in's fixed font (8 pixels a character).
#include <gtest/gtest.h>

#include "grid_geometry.hpp"

namespace cvn::anx {
namespace {

// Checks the grid's layout arithmetic without a window: the tests feed row and column sizes or
// text to pure functions and compare exact pixels, indexes or line breaks. An Axis joins a size
// list with a count of fixed leading entries and a count of entries scrolled away behind them, and
// positions, hit tests and visibility all follow from these three. The wrapping and text block
// tests pass this font in as the measuring function, so their results don't depend on an installed
// font.
int fixed_font(std::string_view s) {
    int n = 0;
    // UTF-8 continuation bytes have 10 as their top bits and are skipped, so the two bytes c5 a1
    // count as one character, 8 pixels wide.
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n * 8;
}

TEST(GridGeometry, PositionsWithTwoFixedRowsAndAScrolledColumn) {
    const std::vector<int> heights = {10, 12, 20, 20, 30};
    const std::vector<int> widths = {40, 50, 60, 70};
    const Axis rows{&heights, 2, 0};
    const Axis cols{&widths, 1, 1};  // column 1 scrolled away
    struct Case {
        const Axis* axis;
        int index;
        int want;
    };
    // A visible entry starts at the fixed extent plus the visible sizes before it: row 3 at 22 +
    // 20 = 42, column 3 at 40 + 60 = 100. The hidden column 1 lies back from the fixed edge, at 40
    // - 50 = -10.
    const Case cases[] = {
        {&rows, 0, 0},  {&rows, 1, 10},  {&rows, 2, 22},  {&rows, 3, 42},
        {&rows, 4, 62}, {&cols, 0, 0},   {&cols, 1, -10},  // before the first visible one
        {&cols, 2, 40}, {&cols, 3, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(c.axis->position(c.index), c.want);
    }
    EXPECT_EQ(rows.fixed_extent(), 22);
    // One fixed column plus one scrolled away.
    EXPECT_EQ(cols.first_visible(), 2);
}

TEST(GridGeometry, HitTestAtEdgesAndBeyond) {
    const std::vector<int> widths = {40, 50, 60, 70};
    const Axis cols{&widths, 1, 1};  // visible: 0 | 2 3
    struct Case {
        int p;
        int want;
    };
    // An entry owns its first pixel but not the one past its end: column 3 covers 100 to 169, and
    // 170 is already outside.
    const Case cases[] = {
        {-1, -1}, {0, 0},   {39, 0},  {40, 2},  // column 1 is scrolled away
        {99, 2},  {100, 3}, {169, 3}, {170, -1}, {5000, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p);
        EXPECT_EQ(cols.hit(c.p), c.want);
    }
}

TEST(GridGeometry, VisibilityAndTheLastVisibleIndex) {
    const std::vector<int> heights = {20, 20, 20, 20, 20};
    const Axis rows{&heights, 1, 1};  // 0 | 2 3 4
    // Row 3 starts at pixel 40, so an extent of 41 shows one pixel of it and counts it as visible,
    // while 40 ends exactly with row 2.
    EXPECT_EQ(rows.last_visible(50), 3);
    EXPECT_EQ(rows.last_visible(41), 3);
    EXPECT_EQ(rows.last_visible(40), 2);
    EXPECT_TRUE(rows.fully_visible(2, 40));
    EXPECT_FALSE(rows.fully_visible(3, 50));   // ends at 60
    EXPECT_FALSE(rows.fully_visible(1, 100));  // scrolled away
    EXPECT_TRUE(rows.fully_visible(0, 100));
}

TEST(GridGeometry, ScrollLimits) {
    const std::vector<int> heights(6, 20);  // 120
    const std::vector<int> widths(4, 50);   // 200
    const Axis rows{&heights, 1, 0};
    const Axis cols{&widths, 1, 0};
    struct Case {
        const char* name;
        int width, height;
        ScrollLimits want;
    };
    // A limit is the count less the fixed entries less one, so the last entry can still be
    // scrolled up to the fixed ones: 6 - 1 - 1 = 4 rows, 4 - 1 - 1 = 2 columns. A bar takes 16
    // pixels from the other direction, which may then overflow too: 210 - 16 = 194 is less than
    // the 200 the columns need.
    const Case cases[] = {
        {"all fits", 200, 120, {0, 0}},
        {"rows overflow, columns fit beside the bar", 216, 100, {4, 0}},
        {"rows overflow, the bar pushes the columns over", 210, 100, {4, 2}},
        {"columns overflow, rows fit above the bar", 150, 136, {0, 2}},
        {"columns overflow, the bar pushes the rows over", 150, 130, {4, 2}},
        {"both overflow", 100, 50, {4, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scroll_limits(rows, cols, c.width, c.height, 16), c.want);
    }
}

TEST(GridGeometry, SpreadingSparePixels) {
    // Columns keep one pixel: 103 spare give 102, each +20 and the first two +21.
    std::vector<int> cols(5, 50);
    spread(cols, 250 + 103, 1);
    EXPECT_EQ(cols, (std::vector<int>{71, 71, 70, 70, 70}));
    // Rows use all 103: each +20 and the first three +21.
    std::vector<int> rows(5, 20);
    spread(rows, 100 + 103, 0);
    EXPECT_EQ(rows, (std::vector<int>{41, 41, 41, 40, 40}));
    // Nothing when they fill the space already, or there are none.
    std::vector<int> full(2, 100);
    // No pixels are spare here, and the one to keep would make that -1; the sizes must not shrink
    // for it.
    spread(full, 200, 1);
    EXPECT_EQ(full, (std::vector<int>{100, 100}));
    std::vector<int> none;
    spread(none, 500, 1);
    EXPECT_TRUE(none.empty());
}

TEST(GridGeometry, WordWrap) {
    struct Case {
        const char* name;
        const char* text;
        int width;
        const char* want;
    };
    // A line must stay strictly narrower than the width: at 40 pixels four characters (32) fit and
    // five (40) don't. The blank or newline at a break is dropped from the line. When not even one
    // character fits, as at widths 5 and 8, the text comes back unbroken.
    const Case cases[] = {
        {"narrower: one block", "short text", 100, "short text"},
        {"break at the last blank", "one two three", 70, "one two\nthree"},
        {"blanks before any word are no break", "  abcdefghij", 40, "  ab\ncdef\nghij"},
        {"a long word cut at its longest fitting prefix", "abcdefghijkl", 40, "abcd\nefgh\nijkl"},
        {"a blank found where the line fills", "abcd efgh", 40, "abcd\nefgh"},
        {"newline ends a line", "ab\ncdefgh", 40, "ab\ncdef\ngh"},
        {"multi-byte characters stay whole", "\xc5\xa1\xc5\xa1\xc5\xa1\xc5\xa1\xc5\xa1", 24,
         "\xc5\xa1\xc5\xa1\n\xc5\xa1\xc5\xa1\n\xc5\xa1"},
        {"width below one character", "abc", 5, "abc"},
        {"width of exactly one character", "abc", 8, "abc"},
        {"width of just over one character", "abc", 9, "a\nb\nc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wrap_text(c.text, c.width, fixed_font), c.want);
    }
}

TEST(GridGeometry, TextBlockIsTheWidestLineByTheLines) {
    // The newline at the end opens a third, empty line; the width is that of "abcd", 4 * 8 = 32.
    const TextBlock b = text_block("ab\nabcd\n", fixed_font);
    EXPECT_EQ(b.width, 32);
    EXPECT_EQ(b.lines, 3);
    // Empty text still takes up one line.
    EXPECT_EQ(text_block("", fixed_font).lines, 1);
}

}  // namespace
}  // namespace cvn::anx
