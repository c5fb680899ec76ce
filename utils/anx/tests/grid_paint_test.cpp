// Painting: golden display lists of a small grid (header row, one selected
// row, data-area lines off; then with a block dragged over it), visible
// rows only, the double-buffered paint that skips erasing, and the
// printing scale.
#include <gtest/gtest.h>

#include "golden.hpp"
#include "grid_fixture.hpp"
#include "text_grid.hpp"

namespace cvn::anx::test {
namespace {

using namespace winui;

class GridPaint : public GridTest {
protected:
    // 4 rows x 5 columns, one header row, 40 x 20 cells, in a 220 x 100 window.
    void make(TextGrid& g) {
        ASSERT_TRUE(g.create({0, 0, 220, 100}, parent, kGridId, WS_CHILD | WS_VISIBLE));
        for (int c = 0; c < 5; ++c) {
            g.set_col_width(c, 40);
            g.set_cell_text(0, c, "H" + std::to_string(c), false);
            for (int r = 1; r < 4; ++r) g.set_cell_text(r, c, std::to_string(r) + std::to_string(c), false);
        }
        g.set_data_grid_lines(false, false);
        ASSERT_TRUE(g.set_row_selection(true));
        g.select_row(2);
    }
    std::string paint_now(TextGrid& g) {
        invalidate(g.hwnd());
        update_window(g.hwnd());
        return to_text(painted(g.hwnd()));
    }
};

TEST_F(GridPaint, HeaderRowOneSelectedRowDataLinesOff) {
    TextGrid g(4, 5, 1, 0);
    make(g);
    expect_golden("paint_selected_row.txt", paint_now(g));
}

TEST_F(GridPaint, BlockDraggedOverTheSelectedRowShowsItToggled) {
    TextGrid g(4, 5, 1, 0);
    make(g);
    // Ctrl-drag from row 1 to row 3: the block covers the selected row 2.
    set_key_state(VK_CONTROL, true);
    mouse_input(g.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, {10, 30});
    mouse_move(g.hwnd(), {10, 70});
    pump_messages();
    set_key_state(VK_CONTROL, false);
    EXPECT_EQ(g.block(), (CellRange{1, 0, 3, 4}));
    expect_golden("paint_block_over_row.txt", paint_now(g));
}

TEST_F(GridPaint, OnlyVisibleRowsArePainted) {
    TextGrid g(1000, 2, 1, 0);
    ASSERT_TRUE(g.create({0, 0, 200, 100}, parent, kGridId, WS_CHILD | WS_VISIBLE));
    for (int r = 0; r < 1000; ++r) g.set_cell_text(r, 0, "r" + std::to_string(r), false);
    send_message(g.hwnd(), WM_VSCROLL, make_wparam(SB_THUMBPOSITION, 500), 0);
    EXPECT_EQ(g.scroll_row(), 500);
    const std::string list = paint_now(g);
    EXPECT_NE(list.find("\"r0\""), std::string::npos);  // the header row
    EXPECT_NE(list.find("\"r501\""), std::string::npos);
    EXPECT_NE(list.find("\"r504\""), std::string::npos);  // cut by the bottom edge
    EXPECT_EQ(list.find("\"r505\""), std::string::npos);
    EXPECT_EQ(list.find("\"r500\""), std::string::npos);
}

TEST_F(GridPaint, DoubleBufferingSkipsErasing) {
    TextGrid g(2, 2, 0, 0);
    ASSERT_TRUE(g.create({0, 0, 100, 100}, parent, kGridId, WS_CHILD | WS_VISIBLE));
    clear_invalidations();
    g.repaint();
    g.set_double_buffered(true);
    g.repaint();
    const auto inv = invalidations();
    ASSERT_EQ(inv.size(), 2u);
    EXPECT_TRUE(inv[0].erase);
    EXPECT_FALSE(inv[1].erase);
}

TEST_F(GridPaint, PrintingMapsScreenPixelsToThePrintersInches) {
    TextGrid g(1, 1, 0, 0);
    g.set_col_width(0, 96);
    g.set_row_height(0, 48);
    std::vector<DrawOp> ops;
    DrawContext dc(&ops);
    g.paint(dc, PaintTarget{{0, 0, 96, 48}, 600});
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops[0].rect, (Rect{0, 0, 600, 300}));  // the background
    bool cell = false;
    for (const DrawOp& op : ops)
        cell |= op.kind == DrawOp::FillRect && op.rect == Rect{0, 0, 600, 300} && op.color == 0xFFFFFF;
    EXPECT_TRUE(cell);
}

}  // namespace
}  // namespace cvn::anx::test
