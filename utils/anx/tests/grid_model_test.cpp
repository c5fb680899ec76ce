// The grid's model: defaults, counts and sizes, fixed counts, the cell
// store (a cell outside the grid is deleted at once), swapping, clearing,
// deleting and adding rows, auto-size, spreading, fonts, attaching to a
// dialog's control, and the grid object outliving or predeceasing its window.
#include <gtest/gtest.h>

#include "cvn/winui/clipboard.hpp"
#include "grid_fixture.hpp"
#include "object_grid.hpp"
#include "text_grid.hpp"

namespace cvn::anx::test {
namespace {

using namespace winui;

// A cell that counts the live ones, so that a leak or a double delete shows.
struct CountedCell : TextCell {
    // Returns a reference, so a test can set the count back to 0 before it starts and does not
    // depend on the tests run earlier.
    static int& live() {
        static int n = 0;
        return n;
    }
    explicit CountedCell(std::string t) : TextCell(std::move(t)) { ++live(); }
    ~CountedCell() override { --live(); }
};

class GridModel : public GridTest {};

TEST_F(GridModel, DefaultsComeFromTheSystemFont) {
    COXBaseGrid g(3, 2, 1, 0);
    // The font's line height of 16 plus a margin of 2 above and below gives 20; the width is 12
    // characters of 8 pixels plus both margins, 100.
    EXPECT_EQ(g.row_height(0), 16 + 2 * 2);
    EXPECT_EQ(g.col_width(1), 12 * 8 + 2 * 2);
    EXPECT_EQ(g.margin(), 2);
    EXPECT_TRUE(g.horizontal_bar());
    EXPECT_TRUE(g.vertical_bar());
    EXPECT_TRUE(g.multi_selection());
    EXPECT_TRUE(g.draw_in_rect());
    EXPECT_FALSE(g.row_selection());
    EXPECT_FALSE(g.double_buffered());
    EXPECT_TRUE(g.data_grid_lines());
    EXPECT_TRUE(g.copy_with_headers());
    EXPECT_FALSE(g.typing_allowed());
    EXPECT_EQ(g.drag_mode(), kDragIdle);
    EXPECT_EQ(g.current_cell(), (Cell{-1, -1}));
    EXPECT_FALSE(g.block().valid());
    const GridColors c = g.colors();
    EXPECT_EQ(c.cell, rgb(255, 255, 255));
    EXPECT_EQ(c.fixed, rgb(192, 192, 192));
    EXPECT_EQ(c.selection, rgb(0, 255, 255));
    EXPECT_EQ(c.selected_text, rgb(0, 0, 0));
    EXPECT_EQ(c.background, rgb(192, 192, 192));
    EXPECT_EQ(c.text, rgb(0, 0, 0));
    // Fixed counts above the grid's size are cut to it: 5 and 9 both become 2.
    COXBaseGrid clamped(2, 2, 5, 9);
    EXPECT_EQ(clamped.fixed_rows(), 2);
    EXPECT_EQ(clamped.fixed_cols(), 2);
}

TEST_F(GridModel, CountsKeepSizesClampAndRepaintOnce) {
    TextGrid g(4, 3, 2, 1);
    ASSERT_TRUE(g.create({0, 0, 300, 200}, parent, kGridId, WS_CHILD | WS_VISIBLE));
    g.set_row_height(1, 33);
    g.set_col_width(2, 44);
    g.set_block({2, 1, 3, 2});
    g.select_row(3);
    // Forgets the repaints caused by the preparation, so that the count below belongs to
    // set_row_count alone.
    clear_invalidations();
    g.set_row_count(6);
    EXPECT_EQ(invalidations().size(), 1u);
    EXPECT_EQ(g.row_height(1), 33);
    EXPECT_EQ(g.row_height(5), g.default_row_height());
    // A new row count empties the selection list, whereas the block is kept and cut to the cells
    // that remain.
    EXPECT_TRUE(g.selection().empty());
    g.set_col_count(2);
    EXPECT_EQ(g.col_width(2), 0);  // gone
    // Column 2 is gone, so the block's right edge moves from 2 to 1 while its rows stay.
    EXPECT_EQ(g.block(), (CellRange{2, 1, 3, 1}));
    // Below the fixed count: the fixed count follows.
    g.set_row_count(1);
    EXPECT_EQ(g.fixed_rows(), 1);
    // Rows 2..3 no longer exist, so nothing of the block is left and it returns to its default
    // value.
    EXPECT_EQ(g.block(), CellRange{});
    g.set_fixed_cols(7);
    EXPECT_EQ(g.fixed_cols(), 2);
    // With 0 columns every width (and height) reads 0.
    g.set_col_count(0);
    EXPECT_EQ(g.col_width(0), 0);
    // One row still exists here, but without columns its height reads 0 as well.
    EXPECT_EQ(g.row_height(0), 0);
    EXPECT_EQ(g.fixed_cols(), 0);
}

TEST_F(GridModel, CellOutsideTheGridIsDeletedAtOnce) {
    CountedCell::live() = 0;
    {
        TextGrid g(2, 2, 0, 0);
        // Covers an index of -1 and an index equal to the count, in each direction, and one far
        // outside in both.
        const struct { int row, col; } outside[] = {{-1, 0}, {0, -1}, {2, 0}, {0, 2}, {99, 99}};
        for (const auto& o : outside) {
            // set_cell takes over the cell even when it refuses it, so the count must be back at 0
            // right after the call.
            EXPECT_FALSE(g.set_cell(o.row, o.col, std::make_unique<CountedCell>("x"), true));
            EXPECT_EQ(CountedCell::live(), 0);
        }
        EXPECT_TRUE(g.set_cell(1, 1, std::make_unique<CountedCell>("a"), false));
        EXPECT_TRUE(g.set_cell(1, 1, std::make_unique<CountedCell>("b"), false));  // replaces "a"
        EXPECT_EQ(CountedCell::live(), 1);
        EXPECT_EQ(g.get_cell_text(1, 1), "b");
        EXPECT_EQ(g.get_cell_text(0, 0), "");
        g.set_row_count(1);  // removing a row deletes its cells
        EXPECT_EQ(CountedCell::live(), 0);
        // Leaves one live cell behind, so that the check after the block shows the grid's
        // destructor freeing it.
        g.set_cell(0, 1, std::make_unique<CountedCell>("c"), false);
    }
    EXPECT_EQ(CountedCell::live(), 0);  // the grid frees its cells
}

TEST_F(GridModel, CellKindsTypesAndExtents) {
    TextGrid g(2, 3, 0, 0);
    g.set_cell_text(0, 0, "ab\nabcd");
    g.set_cell_right_text(0, 1, "right");
    g.set_cell_centered_text(0, 2, "mid");
    g.set_bitmap_cell(1, 0, create_bitmap("flag", 10, 7), 10, 7, kBitmapCentre);
    EXPECT_EQ(g.cell(0, 0)->type(), kTextCellType);
    EXPECT_EQ(g.cell(1, 0)->type(), kBitmapCellType);
    // The longest line counts, 4 characters * 8 = 32, and two lines of 16 give the height of 32.
    EXPECT_EQ(g.get_cell_extent(0, 0), (Point{32, 32}));
    EXPECT_EQ(g.get_cell_extent(0, 1), (Point{40, 16}));
    EXPECT_EQ(g.get_cell_extent(1, 0), (Point{10, 7}));
    EXPECT_EQ(g.get_cell_extent(1, 1), (Point{0, 0}));  // empty
    g.auto_size_col(0);
    // Auto-size takes the widest cell of the column, 32 against the bitmap's 10, and adds a margin
    // of 2 on both sides.
    EXPECT_EQ(g.col_width(0), 32 + 4);
    g.auto_size_row(0);
    EXPECT_EQ(g.row_height(0), 32 + 4);
    g.set_current_cell(0, 2);
    EXPECT_EQ(g.current_cell_object()->text(), "mid");
}

TEST_F(GridModel, RowsSwapDeleteAddAndClear) {
    TextGrid g(4, 2, 1, 1);
    // Each text is the original row and column, so "21" identifies the cell that began at (2, 1)
    // wherever the swaps carry it.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 2; ++c) g.set_cell_text(r, c, std::to_string(r) + std::to_string(c), false);
    g.set_row_data(2, 0xCAFE);
    g.set_col_data(1, 7);
    g.set_row_height(3, 31);
    EXPECT_TRUE(g.swap_rows(1, 2));
    EXPECT_EQ(g.get_cell_text(1, 1), "21");
    // The row's data value moves along with its cells.
    EXPECT_EQ(g.row_data(1), 0xCAFEu);
    EXPECT_TRUE(g.swap_cols(0, 1));
    EXPECT_EQ(g.get_cell_text(1, 0), "21");
    EXPECT_EQ(g.col_data(0), 7u);
    EXPECT_FALSE(g.swap_rows(0, 4));
    EXPECT_FALSE(g.delete_row(0));  // fixed
    EXPECT_TRUE(g.delete_row(1));
    EXPECT_EQ(g.row_count(), 3);
    EXPECT_EQ(g.get_cell_text(1, 0), "11");  // rows below moved up
    // The height belongs to the row too: 31 was set on row 3, which became row 2 through the
    // deletion.
    EXPECT_EQ(g.row_height(2), 31);
    g.add_rows(2);
    EXPECT_EQ(g.row_count(), 5);
    EXPECT_EQ(g.get_cell_text(4, 0), "");
    g.select_row(2);
    g.clear();
    EXPECT_TRUE(g.selection().empty());
    // Both the fixed row and the fixed column survive clear(). The text is "00" at (0, 1) because
    // the columns were swapped earlier.
    EXPECT_EQ(g.get_cell_text(0, 1), "00");  // fixed cells keep theirs
    EXPECT_EQ(g.get_cell_text(1, 0), "11");
    EXPECT_EQ(g.get_cell_text(2, 1), "");
    EXPECT_EQ(g.cell(2, 1)->type(), kTextCellType);  // empty text, not no cell
}

TEST_F(GridModel, SpreadFillsTheClientArea) {
    COXBaseGrid g(5, 5, 0, 0);
    ASSERT_TRUE(g.create({0, 0, 5 * 60 + 103, 5 * 20 + 103}, parent, kGridId, WS_CHILD | WS_VISIBLE));
    for (int i = 0; i < 5; ++i) {
        g.set_col_width(i, 60);
        g.set_row_height(i, 20);
    }
    // The columns share 102 of the 103 spare pixels, 20 each with 2 left over, which gives 81, 81
    // and then 80. The rows share all 103, 20 each with 3 left over, so row 2 still gets an extra
    // pixel (41) and row 3 does not (40).
    g.spread_cols();
    g.spread_rows();
    EXPECT_EQ(g.col_width(0), 81);
    EXPECT_EQ(g.col_width(1), 81);
    EXPECT_EQ(g.col_width(2), 80);
    EXPECT_EQ(g.row_height(2), 41);
    EXPECT_EQ(g.row_height(3), 40);
}

TEST_F(GridModel, FontFromASpecOrAFace) {
    COXBaseGrid g(1, 1, 0, 0);
    FontSpec f;
    f.face = "MS Sans Serif";
    f.height = -11;
    f.weight = 700;
    g.set_font(f);
    EXPECT_EQ(g.font(), f);
    EXPECT_EQ(font_description(g.font_handle()), "\"MS Sans Serif\" -11 700");
    g.set_font_face("Arial");
    // Changing the face keeps the height and weight of the font set before.
    EXPECT_EQ(g.font().height, -11);
    EXPECT_EQ(font_description(g.font_handle()), "\"Arial\" -11 700");
}

TEST_F(GridModel, AttachesToADialogControlOfItsClassOnly) {
    const Hwnd ctl =
        create_window(kGridClass, "TextControl", WS_CHILD | WS_VISIBLE, 5, 5, 200, 100, parent, kGridId);
    // A control of another class, for the first refusal below; for 999 there is no control at all.
    create_window("static", "", WS_CHILD, 0, 0, 10, 10, parent, 77);
    ASSERT_NE(ctl, nullptr);
    EXPECT_EQ(send_message(ctl, WM_GETDLGCODE), 129);  // asks for arrows and characters before attaching
    {
        AnxObjectGrid g(1, 5, 1, 0, kDownMsg, kSelectMsg, kDblClkMsg);
        EXPECT_FALSE(g.attach(parent, 77));
        EXPECT_FALSE(g.attach(parent, 999));
        ASSERT_TRUE(g.attach(parent, kGridId));
        EXPECT_EQ(g.hwnd(), ctl);
        // These settings differ from the base grid's defaults, which have double buffering off and
        // the bars and data lines on.
        EXPECT_TRUE(g.double_buffered());
        EXPECT_FALSE(g.horizontal_bar());
        EXPECT_FALSE(g.data_grid_lines());
        EXPECT_EQ(g.colors().selection, sys_color(SysColor::Highlight));
        EXPECT_EQ(g.colors().selected_text, sys_color(SysColor::HighlightText));
        AnxObjectGrid second(1, 1, 0, 0, 1, 2, 3);
        EXPECT_FALSE(second.attach(parent, kGridId));  // taken
    }
    // The object went first: the window is a plain control again.
    EXPECT_EQ(get_window_proc(ctl), class_proc(kGridClass));
    {
        TextGrid g(2, 2, 0, 0);
        ASSERT_TRUE(g.attach(parent, kGridId));
        // The object must notice the destruction and drop its handle. Its cells do not need a
        // window, so it can still be filled afterwards.
        destroy_window(ctl);  // the window goes first
        EXPECT_EQ(g.hwnd(), nullptr);
        g.set_cell_text(0, 0, "still usable");
    }
}

TEST_F(GridModel, ModesRefuseEachOther) {
    TextGrid g(3, 3, 1, 1);
    EXPECT_TRUE(g.set_typing_allowed(true));
    // The mode that is already on wins: typing has to be switched off before row selection is
    // accepted, and the other way round further down.
    EXPECT_FALSE(g.set_row_selection(true));
    EXPECT_TRUE(g.set_typing_allowed(false));
    g.select_row(1);
    EXPECT_TRUE(g.set_row_selection(true));
    EXPECT_TRUE(g.selection().empty());  // switching clears the selection list
    EXPECT_FALSE(g.set_typing_allowed(true));
    std::vector<int> rows, cols;
    // In row-selection mode there is no list of single cells to hand out, so the call reports
    // failure.
    EXPECT_FALSE(g.get_selected_cells(rows, cols));
}

}  // namespace
}  // namespace cvn::anx::test
