// The layout page's arithmetic: drops, the insertion marker, the window of
// four visible tiles and the column limit.
#include <gtest/gtest.h>

#include "layout_geometry.hpp"

namespace cvn::wizard::test {
namespace {

using A = AreaKind;

TEST(LayoutGeometry, WhereADroppedTileGoes) {
    const VisibleWindow four{0, 3};
    const VisibleWindow scrolled{2, 5};
    struct Case {
        const char* name;
        A area;
        int pos;
        VisibleWindow window;
        int count;
        int from;  // -1: from another area
        int want;  // -1: nothing moves
    };
    const Case cases[] = {
        {"page: x mod 79 of 38 is before", A::kPage, 79 + 38, four, 4, -1, 1},
        {"page: x mod 79 of 39 is after", A::kPage, 79 + 39, four, 4, -1, 2},
        {"row: x mod 24 of 11 is before", A::kRow, 24 + 11, four, 4, -1, 1},
        {"row: x mod 24 of 12 is after", A::kRow, 24 + 12, four, 4, -1, 2},
        {"column: y mod 24 of 11 is before", A::kColumn, 48 + 11, four, 4, -1, 2},
        {"column: y mod 24 of 12 is after", A::kColumn, 48 + 12, four, 4, -1, 3},
        {"the background appends", A::kColumn, 24 * 3 + 5, {0, 2}, 3, -1, 3},
        {"the background of the same area: the end", A::kPage, 79 * 2 + 5, {0, 1}, 2, 0, 1},
        {"onto itself: nothing", A::kRow, 24 * 2 + 20, four, 4, 2, -1},
        {"the first tile after the third", A::kPage, 79 * 2 + 60, four, 4, 0, 2},
        {"the last tile before the first", A::kRow, 3, four, 4, 3, 0},
        {"the window counts from its first tile", A::kColumn, 24 + 3, scrolled, 6, -1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drop_index(c.area, c.pos, c.window, c.count, c.from), c.want);
    }
}

TEST(LayoutGeometry, TheMarkerHasItsOwnThresholds) {
    struct Case {
        A area;
        int pos;
        bool far;
    };
    const Case cases[] = {
        {A::kPage, 37, false},       {A::kPage, 38, true}, {A::kPage, 79 + 37, false},
        {A::kRow, 10, false},        {A::kRow, 11, true},  {A::kColumn, 24 + 10, false},
        {A::kColumn, 24 + 11, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.area) * 1000 + c.pos);
        EXPECT_EQ(marker_at_far_edge(c.area, c.pos), c.far);
    }
}

TEST(LayoutGeometry, TheVisibleWindowAndItsButtons) {
    // Five tiles: forward on, back off; one step forward: back on, forward off.
    VisibleWindow w = initial_window(5);
    EXPECT_EQ(w, (VisibleWindow{0, 3}));
    EXPECT_FALSE(back_enabled(w, 5));
    EXPECT_TRUE(forward_enabled(w, 5));
    w = scroll_forward(w, 5);
    EXPECT_EQ(w, (VisibleWindow{1, 4}));
    EXPECT_TRUE(back_enabled(w, 5));
    EXPECT_FALSE(forward_enabled(w, 5));
    w = scroll_back(w, 5);
    EXPECT_EQ(w, (VisibleWindow{0, 3}));

    EXPECT_EQ(initial_window(2), (VisibleWindow{0, 1}));
    EXPECT_EQ(initial_window(0), (VisibleWindow{}));
    EXPECT_FALSE(forward_enabled(initial_window(4), 4));
    // No first visible tile: back when the area has tiles, never forward;
    // either button shows the last tile.
    EXPECT_TRUE(back_enabled({}, 3));
    EXPECT_FALSE(back_enabled({}, 0));
    EXPECT_FALSE(forward_enabled({}, 3));
    EXPECT_EQ(scroll_back({}, 3), (VisibleWindow{2, 2}));
    // Back over a window wider than four narrows it from the end.
    EXPECT_EQ(scroll_back({2, 5}, 8), (VisibleWindow{1, 4}));
    EXPECT_EQ(scroll_back({2, 3}, 8), (VisibleWindow{1, 3}));

    // A fifth tile dropped into four moves the window to show it.
    EXPECT_EQ(window_showing({0, 3}, 4, 5), (VisibleWindow{1, 4}));
    EXPECT_EQ(window_showing({3, 6}, 0, 7), (VisibleWindow{0, 3}));
    EXPECT_EQ(window_showing({0, 3}, 2, 5), (VisibleWindow{0, 3}));
    EXPECT_EQ(window_showing({}, 0, 1), (VisibleWindow{0, 0}));
}

TEST(LayoutGeometry, TheColumnLimit) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> members;
        std::size_t rows;
        bool refused;
    };
    const Case cases[] = {
        {"16 by 16, no rows: 256", {16, 16}, 0, true},
        {"15 by 17 and two rows: 257", {15, 17}, 2, true},
        {"12 by 20 and 15 rows: 255", {12, 20}, 15, false},
        {"no selection counts one", {0, 255}, 0, false},
        {"255 and one row", {255}, 1, true},
        {"the product stops above 255", {300, 1000000, 1000000}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(too_many_columns(c.members, c.rows), c.refused);
    }
}

}  // namespace
}  // namespace cvn::wizard::test
