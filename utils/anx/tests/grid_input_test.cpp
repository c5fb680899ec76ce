// Input: mouse gestures in row-selection mode, column sizing with the
// confined cursor, notifications to the parent, keys, in-place typing and
// the in-place edit window, the idle cursor, and clipboard copies.
#include <gtest/gtest.h>

#include <algorithm>

#include "cvn/winui/clipboard.hpp"
#include "grid_fixture.hpp"
#include "object_grid.hpp"

namespace cvn::anx::test {
namespace {

using namespace winui;
using namespace std::string_literals;

// 6 rows x 4 columns, one header row and one header column, 60 x 20
// cells, in row-selection mode: the browse dialog's kind of grid.
class GridInput : public GridTest {
protected:
    // Builds a grid whose column edges lie at x = 0, 60, 120, 180 and 240 and whose row edges lie
    // every 20 pixels. The coordinates written out in the tests rest on these numbers.
    void SetUp() override {
        GridTest::SetUp();
        grid = std::make_unique<AnxObjectGrid>(6, 4, 1, 1, kDownMsg, kSelectMsg, kDblClkMsg);
        ASSERT_TRUE(grid->create({0, 0, 300, 200}, parent, kGridId, WS_CHILD | WS_VISIBLE));
        // Set explicitly because the default width is wider: 12 * 8 + 2 * 2 = 100 pixels, as the
        // model tests show. The row height keeps its default of 16 + 2 * 2 = 20.
        for (int c = 0; c < 4; ++c) grid->set_col_width(c, 60);
        ASSERT_TRUE(grid->set_row_selection(true));
        // Empties the log, so that a test sees just the notifications its own input causes.
        take_log();
    }
    void TearDown() override {
        // The grid object is destroyed before the base fixture takes down what the grid was
        // created in.
        grid.reset();
        GridTest::TearDown();
    }
    Hwnd w() const { return grid->hwnd(); }
    // The middle of a row, with x = 100 inside column 1 (60..120): row 2 gives y = 50. It holds
    // just for an unscrolled grid with 20-pixel rows.
    static Point at_row(int row, int x = 100) { return {x, row * 20 + 10}; }
    // The flags in keys choose which modifier is held; they are not handed to click(). The key
    // state is set before the click and released after the pump, so that the grid still finds the
    // key down while it handles the messages.
    void click_row(int row, std::uintptr_t keys = 0) {
        if (keys & MK_CONTROL) set_key_state(VK_CONTROL, true);
        if (keys & MK_SHIFT) set_key_state(VK_SHIFT, true);
        click(w(), at_row(row));
        pump_messages();
        set_key_state(VK_CONTROL, false);
        set_key_state(VK_SHIFT, false);
    }
    // press_key names no window, so the grid needs the focus first; in the gesture table a click
    // comes before each key step. Shift is let go after the pump, once the key has been handled.
    void key(int vk, bool shift = false) {
        set_key_state(VK_SHIFT, shift);
        press_key(vk);
        pump_messages();
        set_key_state(VK_SHIFT, false);
    }
    std::vector<int> selected_rows() {
        std::vector<int> rows;
        grid->get_selected_rows(rows);
        return rows;
    }
    std::unique_ptr<AnxObjectGrid> grid;
};

TEST_F(GridInput, RowSelectionGestures) {
    // Click, CtrlClick, ShiftClick and Drag take a row; ShiftDown and ShiftUp go on from where the
    // steps before them ended.
    enum Kind { Click, CtrlClick, ShiftClick, ShiftDown, ShiftUp, Drag };
    struct Step {
        Kind kind;
        int row = 0;
        // For a Drag this is the row where the button is released. For a Click, -1 moves the
        // pointer into the header column; for the other kinds it is not read.
        int to = 0;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<int> want;
    };
    // The rows in want are ascending, as the result is sorted before the comparison. Shift
    // gestures keep a fixed starting row: a click on 2 and two Shift+Down reach 4, then Shift+Up
    // draws the end back to 3, which leaves {2, 3}.
    const Case cases[] = {
        {"click", {{Click, 2}}, {2}},
        {"click again moves", {{Click, 2}, {Click, 4}}, {4}},
        {"ctrl+click adds", {{Click, 2}, {CtrlClick, 4}}, {2, 4}},
        {"ctrl+click removes", {{Click, 2}, {CtrlClick, 4}, {CtrlClick, 2}}, {4}},
        {"shift+click extends from the last click without shift", {{Click, 4}, {ShiftClick, 2}}, {2, 3, 4}},
        {"a ctrl+click is a click without shift", {{Click, 4}, {CtrlClick, 1}, {ShiftClick, 2}}, {1, 2}},
        {"shift+down twice then shift+up", {{Click, 2}, {ShiftDown}, {ShiftDown}, {ShiftUp}}, {2, 3}},
        {"shift+down twice", {{Click, 2}, {ShiftDown}, {ShiftDown}}, {2, 3, 4}},
        {"drag over three rows", {{Drag, 1, 3}}, {1, 2, 3}},
        {"drag upwards", {{Drag, 5, 3}}, {3, 4, 5}},
        {"the header row changes nothing", {{Click, 2}, {Click, 0}}, {2}},
        {"the corner cell selects every data row", {{Click, 2}, {Click, 0, -1}}, {1, 2, 3, 4, 5}},
        {"a row header selects its row", {{Click, 3, -1}}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one grid, so the rows left selected by the previous case have to go
        // first.
        grid->clear_selection();
        for (const Step& s : c.steps) {
            switch (s.kind) {
                case Click:
                    // x = 10 lies in column 0 (0..60). Together with row 0 this is the corner
                    // cell, with another row it is that row's header.
                    if (s.to == -1) {  // in the header column
                        click(w(), at_row(s.row, 10));
                        pump_messages();
                    } else {
                        click_row(s.row);
                    }
                    break;
                case CtrlClick:
                    click_row(s.row, MK_CONTROL);
                    break;
                case ShiftClick:
                    click_row(s.row, MK_SHIFT);
                    break;
                case ShiftDown:
                    key(VK_DOWN, true);
                    break;
                case ShiftUp:
                    key(VK_UP, true);
                    break;
                // The pointer passes through the middle row on its way, (1 + 3) / 2 = 2 or (5 + 3)
                // / 2 = 4, so the block grows in two moves. The messages are pumped after the
                // release.
                case Drag:
                    mouse_input(w(), WM_LBUTTONDOWN, MK_LBUTTON, at_row(s.row));
                    mouse_move(w(), at_row((s.row + s.to) / 2));
                    mouse_move(w(), at_row(s.to));
                    mouse_input(w(), WM_LBUTTONUP, 0, at_row(s.to));
                    pump_messages();
                    break;
            }
        }
        std::vector<int> got = selected_rows();
        // Which rows are selected matters here, not the order in which the gestures added them; an
        // upward drag or a Ctrl+click may add a lower row last.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.want);
        // A finished gesture leaves nothing pending: its rows have gone into the selection list,
        // the block is empty again and the drag mode is back to idle.
        EXPECT_EQ(grid->drag_mode(), kDragIdle);
        EXPECT_FALSE(grid->block().valid());
    }
}

TEST_F(GridInput, ColumnResizeReleasedAtItsLeftEdgeGivesWidthZero) {
    update_window(w());  // painted: the inverted line is drawn over what is there
    // Picks the inverted rectangles out of the window's display list, in drawing order, and leaves
    // out the ordinary painting.
    auto inverted = [&] {
        std::vector<std::string> out;
        for (const DrawOp& op : painted(w()))
            if (op.kind == DrawOp::Invert) out.push_back(to_text({op}));
        return out;
    };
    // Column 2 spans 120..180; the pointer goes down 2 pixels left of its right edge.
    mouse_move(w(), {178, 10});
    pump_messages();
    // The sizing cursor appears while the pointer merely hovers in the zone, before a button goes
    // down.
    EXPECT_EQ(get_cursor(), load_cursor("", "SIZEWE"));
    mouse_input(w(), WM_LBUTTONDOWN, MK_LBUTTON, {178, 10});
    pump_messages();
    EXPECT_EQ(grid->drag_mode(), kDragColumnSize);
    EXPECT_EQ(get_capture(), w());
    Rect clip;
    ASSERT_TRUE(get_clip_cursor(&clip));
    // The cursor is confined from the column's left edge at 120 to the right and bottom of the 300
    // x 200 window. That lower bound on x is what keeps the width from going negative.
    EXPECT_EQ(clip, (Rect{120, 0, 300, 200}));
    mouse_move(w(), {20, 10});  // cannot pass the column's left edge
    pump_messages();
    // Inverting the same pixels twice restores them, so each move first repeats the old line and
    // then draws the new one. The line is drawn at 178, erased at 178 and drawn at 120, where the
    // confined pointer stopped although the move asked for 20.
    const std::vector<std::string> want = {"invert (178,0)-(180,200)\n", "invert (178,0)-(180,200)\n",
                                           "invert (120,0)-(122,200)\n"};
    EXPECT_EQ(inverted(), want);
    // The release asks for x = 5. Held at the column's left edge it gives 120 - 120 = 0 and not 5
    // - 120 = -115.
    mouse_input(w(), WM_LBUTTONUP, 0, {5, 10});
    pump_messages();
    EXPECT_EQ(grid->col_width(2), 0);
    // The column to the left keeps its width; just the column being sized changes.
    EXPECT_EQ(grid->col_width(1), 60);
    EXPECT_FALSE(get_clip_cursor(&clip));
    EXPECT_EQ(get_capture(), nullptr);
    EXPECT_EQ(grid->drag_mode(), kDragIdle);
    EXPECT_TRUE(inverted().empty());  // erased and repainted
}

TEST_F(GridInput, ResizingARowAndTheColumnBeforeTheZone) {
    // 2 pixels right of column 1's left edge (60) sizes column 0.
    mouse_input(w(), WM_LBUTTONDOWN, MK_LBUTTON, {62, 10});
    mouse_input(w(), WM_LBUTTONUP, 0, {90, 10});
    pump_messages();
    // The new width is the distance from the column's left edge to the release point, 90 - 0. The
    // pointer's offset within the zone is not taken into account, which would have given 60 + (90
    // - 62) = 88.
    EXPECT_EQ(grid->col_width(0), 90);
    // In the header column, 2 pixels above row 2's bottom edge sizes row 2.
    mouse_move(w(), {10, 58});
    pump_messages();
    EXPECT_EQ(get_cursor(), load_cursor("", "SIZENS"));
    mouse_input(w(), WM_LBUTTONDOWN, MK_LBUTTON, {10, 58});
    mouse_input(w(), WM_LBUTTONUP, 0, {10, 75});
    pump_messages();
    // Row 2 starts at y = 40, so the release at 75 gives 75 - 40 = 35, again measured from the
    // edge and not from where the button went down.
    EXPECT_EQ(grid->row_height(2), 35);
    // After both changes this point lies inside the data cells, well away from the header row and
    // header column, so the ordinary cursor must come back.
    mouse_move(w(), {100, 100});
    pump_messages();
    EXPECT_EQ(get_cursor(), load_cursor("", "ARROW"));
}

TEST_F(GridInput, ButtonReleaseNotifiesThenTheSelectionMessage) {
    click_row(2);
    // The order matters to the parent: the WM_COMMAND notification arrives between the two
    // registered messages, and the selection message comes last.
    const std::vector<std::string> want = {"msg 1124 grid", "command 0 #1004", "msg 1125 grid"};
    EXPECT_EQ(take_log(), want);
    // The cells end at x = 240 and y = 120. The message 1125 is still sent for this click, while
    // 1124 and the command are left out.
    click(w(), {290, 190});  // beyond the cells: no gesture, no notification
    EXPECT_EQ(take_log(), std::vector<std::string>{"msg 1125 grid"});
}

TEST_F(GridInput, DoubleClickOnOneSelectedRowPostsTheMessageOnce) {
    double_click(w(), at_row(3));
    // The first click gives the first three entries. The second press arrives as a double-click
    // message and not as a button-down, so there is no second 1124; it brings command 5 and
    // message 102, and its release adds command 0 and 1125 again.
    const std::vector<std::string> want = {"msg 1124 grid",   "command 0 #1004", "msg 1125 grid",
                                           "command 5 #1004", "msg 102 grid",    "command 0 #1004",
                                           "msg 1125 grid"};
    EXPECT_EQ(take_log(), want);
}

TEST_F(GridInput, DoubleClickMessageOnlyForOneDataRow) {
    struct Case {
        const char* name;
        std::vector<int> rows;
        std::vector<std::string> want;
    };
    // The pointer is on row 3 in every case, so the selection alone decides whether message 102
    // follows. Command 5 is sent in each of them, even with no row selected.
    const Case cases[] = {
        {"one data row", {3}, {"command 5 #1004", "msg 102 grid"}},
        {"row 0", {0}, {"command 5 #1004"}},
        {"two rows", {1, 3}, {"command 5 #1004"}},
        {"no row", {}, {"command 5 #1004"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid->clear_selection();
        for (int r : c.rows) grid->select_row(r);
        // Sent alone, without the button-down of a real double-click, which would replace the
        // selection prepared above.
        mouse_input(w(), WM_LBUTTONDBLCLK, MK_LBUTTON, at_row(3));
        EXPECT_EQ(take_log(), c.want);
    }
    mouse_input(w(), WM_LBUTTONDBLCLK, MK_LBUTTON, {290, 190});  // not on a cell
    EXPECT_TRUE(take_log().empty());
}

TEST_F(GridInput, AnswersTheDialogCodeQuery) {
    // 129 is 128 + 1, DLGC_WANTCHARS and DLGC_WANTARROWS: without them a dialog would keep the
    // arrow keys for moving between its controls.
    EXPECT_EQ(send_message(w(), WM_GETDLGCODE), 129);
}

class GridKeys : public GridTest {
protected:
    void key(int vk, bool shift = false) {
        set_key_state(VK_SHIFT, shift);
        press_key(vk);
        pump_messages();
        set_key_state(VK_SHIFT, false);
    }
};

TEST_F(GridKeys, ArrowsStopAtFixedAndLastCells) {
    TextGrid g(4, 3, 1, 1);
    ASSERT_TRUE(g.create({0, 0, 400, 200}, parent, kGridId, WS_CHILD | WS_VISIBLE));
    set_focus(g.hwnd());
    g.set_current_cell(1, 1);
    struct Case {
        int vk;
        int times;
        Cell want;
    };
    // The cases run on one grid, and each starts at the cell where the one before it ended. After
    // Down and Right the current cell is (3, 2), the last one; Up gives (2, 2) and three times
    // Left stops at (2, 1), because column 0 is fixed.
    const Case cases[] = {
        {VK_UP, 1, {1, 1}},    {VK_LEFT, 1, {1, 1}}, {VK_DOWN, 5, {3, 1}},
        {VK_RIGHT, 5, {3, 2}}, {VK_UP, 1, {2, 2}},   {VK_LEFT, 3, {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vk);
        for (int i = 0; i < c.times; ++i) key(c.vk);
        EXPECT_EQ(g.current_cell(), c.want);
    }
    // Without Shift the new cell alone is selected.
    ASSERT_EQ(g.selection().size(), 1u);
    EXPECT_EQ(g.selection()[0], CellRange::single(2, 1));
}

TEST_F(GridKeys, PageDownMovesTheBlockNotTheCurrentCell) {
    TextGrid g(30, 2, 1, 0);
    ASSERT_TRUE(g.create({0, 0, 200, 100}, parent, kGridId, WS_CHILD | WS_VISIBLE));
    set_focus(g.hwnd());
    g.set_current_cell(2, 1);
    // The block is set by hand on the current cell, so that the checks below can tell which of the
    // two a paging key moves.
    g.set_block(CellRange::single(2, 1));
    key(VK_NEXT);
    EXPECT_EQ(g.scroll_row(), 4);  // four 20-pixel rows fit under the header
    // The block goes to the first row visible under the header, 1 fixed row + 4 scrolled rows = 5,
    // and keeps its column. It does not move by a page from row 2, which would give 6.
    EXPECT_EQ(g.block(), CellRange::single(5, 1));
    EXPECT_EQ(g.current_cell(), (Cell{2, 1}));
    key(VK_PRIOR);
    EXPECT_EQ(g.scroll_row(), 0);
    key(VK_END);
    EXPECT_EQ(g.scroll_row(), g.limits().rows);
    // End scrolls to the limit and moves the block to the first visible row too, but here the
    // column changes as well, from 1 to 0.
    EXPECT_EQ(g.block(), CellRange::single(g.first_row(), 0));
    g.select_row(3);
    key(VK_HOME);
    EXPECT_EQ(g.scroll_row(), 0);
    EXPECT_EQ(g.selection().size(), 2u);  // the block stays: nothing cleared
    g.set_block({});
    key(VK_HOME);
    EXPECT_TRUE(g.selection().empty());  // no block: the selection list goes
}

TEST_F(GridKeys, AMoveToACellNotFullyVisibleScrollsOneLine) {
    TextGrid g(30, 2, 1, 0);
    ASSERT_TRUE(g.create({0, 0, 200, 100}, parent, kGridId, WS_CHILD | WS_VISIBLE));
    set_focus(g.hwnd());
    g.set_current_cell(4, 0);  // rows 1..4 are fully visible
    key(VK_DOWN);
    EXPECT_EQ(g.current_cell(), (Cell{5, 0}));
    // Scrolled by one line, rows 2..5 fit under the header. Row 5 has just come into full view,
    // and row 4 needs no scrolling on the way back.
    EXPECT_EQ(g.scroll_row(), 1);
    key(VK_UP);
    EXPECT_EQ(g.scroll_row(), 1);  // row 4 is visible
}

TEST_F(GridKeys, ScrollingRefusals) {
    COXBaseGrid g(3, 10, 0, 1);
    ASSERT_TRUE(g.create({0, 0, 250, 100}, parent, kGridId, WS_CHILD | WS_VISIBLE));
    // Columns are 100 pixels wide by default. Beside the fixed one, 150 of the 250 pixels remain,
    // room for one whole column, so 9 data columns - 1 = 8 steps.
    EXPECT_EQ(g.limits().cols, 8);
    send_message(g.hwnd(), WM_HSCROLL, SB_LINERIGHT, 0);
    EXPECT_EQ(g.scroll_col(), 1);
    send_message(g.hwnd(), WM_HSCROLL, make_wparam(SB_THUMBTRACK, 8), 0);
    send_message(g.hwnd(), WM_HSCROLL, SB_LINERIGHT, 0);  // at the limit
    EXPECT_EQ(g.scroll_col(), 8);
    // Back to 0 while the bar is still on, so that the refused step below would show as 1.
    send_message(g.hwnd(), WM_HSCROLL, SB_LEFT, 0);
    g.set_scroll_bars(false, true);
    send_message(g.hwnd(), WM_HSCROLL, SB_LINERIGHT, 0);  // the bar is off
    EXPECT_EQ(g.scroll_col(), 0);
    // The three rows take 3 * 20 = 60 of the 100 pixels.
    send_message(g.hwnd(), WM_VSCROLL, SB_LINEDOWN, 0);  // everything fits: limit 0
    EXPECT_EQ(g.scroll_row(), 0);
}

class GridTyping : public GridTest {
protected:
    void SetUp() override {
        GridTest::SetUp();
        grid = std::make_unique<TextGrid>(3, 3, 1, 1);
        ASSERT_TRUE(grid->create({0, 0, 400, 200}, parent, kGridId, WS_CHILD | WS_VISIBLE));
        ASSERT_TRUE(grid->set_typing_allowed(true));
        grid->set_cell_text(1, 1, "abc", false);
        grid->set_cell_text(2, 2, "other", false);
        // Columns have the default width of 100 and rows are 20 high. The click selects the cell
        // that the tests type into and leaves the keyboard input with the grid.
        click(grid->hwnd(), {150, 30});  // cell (1, 1)
        pump_messages();
    }
    void TearDown() override {
        grid.reset();
        GridTest::TearDown();
    }
    void keys(const std::vector<int>& vks) {
        for (int vk : vks) press_key(vk);
        pump_messages();
    }
    std::unique_ptr<TextGrid> grid;
};

TEST_F(GridTyping, BackspaceEscapeAndEnter) {
    keys({'X', 'Y'});
    EXPECT_TRUE(grid->typing());
    // The keys are virtual key codes pressed without Shift, hence small letters. The first one
    // starts a new text in place of "abc".
    EXPECT_EQ(grid->typed_text(), "xy");
    EXPECT_EQ(grid->get_cell_text(1, 1), "abc");  // not stored yet
    keys({VK_BACK});
    EXPECT_EQ(grid->typed_text(), "x");
    keys({VK_RETURN});
    EXPECT_FALSE(grid->typing());
    EXPECT_EQ(grid->get_cell_text(1, 1), "x");
    keys({'Q', VK_ESCAPE});
    EXPECT_EQ(grid->get_cell_text(1, 1), "x");  // restored
    keys({VK_BACK});                            // Backspace first works on the cell's text
    EXPECT_EQ(grid->typed_text(), "");
    // One character that takes two bytes in UTF-8, typed twice; removing a single byte would leave
    // a broken sequence.
    type_text("\xc5\xa1\xc5\xa1");
    keys({VK_BACK});
    EXPECT_EQ(grid->typed_text(), "\xc5\xa1");  // one whole character went
    // The typed text is drawn right-aligned over the cell.
    const std::vector<DrawOp> ops = painted(grid->hwnd());
    // The typed text is looked for at the end of the display list, since it must be drawn after
    // the cell to lie over it.
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back().text, "\xc5\xa1");
    EXPECT_EQ(ops.back().flags & DT_RIGHT, DT_RIGHT);
    // A button-down ends typing and stores the text.
    click(grid->hwnd(), {250, 50});
    pump_messages();
    // The text goes to the cell it was typed in, although the click landed on cell (2, 2).
    EXPECT_EQ(grid->get_cell_text(1, 1), "\xc5\xa1");
}

TEST_F(GridTyping, NoTypingWithoutExactlyOneSelectedCell) {
    // Adds a second cell to (1, 1), which the click in SetUp selected, so the grid has no single
    // cell to type into.
    grid->select_range(CellRange::single(2, 2));
    keys({'Z'});
    EXPECT_FALSE(grid->typing());
    EXPECT_EQ(grid->get_cell_text(1, 1), "abc");
}

TEST_F(GridTyping, EditWindowTextIsStoredAtTheNextButtonDown) {
    ASSERT_TRUE(grid->open_edit_window());
    const Hwnd edit = grid->edit_window();
    EXPECT_EQ(get_dlg_ctrl_id(edit), kInPlaceEditId);
    EXPECT_EQ(get_window_text(edit), "abc");
    EXPECT_EQ(get_focus(), edit);
    set_window_text(edit, "edited");
    // Changing the edit window's text leaves the cell alone until the grid takes it over at the
    // button-down.
    EXPECT_EQ(grid->get_cell_text(1, 1), "abc");
    click(grid->hwnd(), {250, 50});
    pump_messages();
    EXPECT_EQ(grid->get_cell_text(1, 1), "edited");
    EXPECT_FALSE(is_window(edit));
    // The grid forgets the handle together with the window, so later calls do not reach a
    // destroyed one.
    EXPECT_EQ(grid->edit_window(), nullptr);
}

class GridClipboard : public GridTest {
protected:
    void SetUp() override {
        GridTest::SetUp();
        grid = std::make_unique<TextGrid>(4, 3, 1, 1);
        ASSERT_TRUE(grid->create({0, 0, 400, 200}, parent, kGridId, WS_CHILD | WS_VISIBLE));
        // Each cell holds its own position, so the copied text shows which cells were taken. Two
        // cells are then changed to cover a line break inside a text and an empty cell.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                grid->set_cell_text(r, c, "r" + std::to_string(r) + "c" + std::to_string(c), false);
        grid->set_cell_text(2, 1, "two\r\nlines", false);
        grid->set_cell_text(3, 2, "", false);
    }
    void TearDown() override {
        grid.reset();
        GridTest::TearDown();
    }
    std::string copied() {
        set_focus(grid->hwnd());
        set_key_state(VK_CONTROL, true);
        press_key('C');
        pump_messages();
        set_key_state(VK_CONTROL, false);
        return get_clipboard_data(CF_TEXT).value_or("<none>");
    }
    std::unique_ptr<TextGrid> grid;
};

TEST_F(GridClipboard, BlockWithHeaders) {
    // Rows 2..3 and columns 1..2; the header row and column are added around them. Tabs separate
    // cells, CR LF separates rows with none after the last, and the text ends in a NUL. The break
    // inside cell (2, 1) is dropped, as it would otherwise split the row.
    grid->set_block({2, 1, 3, 2});
    EXPECT_EQ(copied(),
              "r0c0\tr0c1\tr0c2\r\n"
              "r2c0\ttwolines\tr2c2\r\n"
              "r3c0\tr3c1\t\0"s);
    grid->set_copy_with_headers(false);
    EXPECT_EQ(copied(), "twolines\tr2c2\r\nr3c1\t\0"s);
}

TEST_F(GridClipboard, WithoutABlockTheSelectionListIsCopied) {
    // Cells: the rectangle they span, the others empty.
    grid->toggle_cell(2, 2);
    // The two cells span rows 1..2 and columns 1..2. Cells (1, 2) and (2, 1) have text but are not
    // selected, so their places stay empty between the tabs.
    grid->toggle_cell(1, 1);
    EXPECT_EQ(copied(),
              "r0c0\tr0c1\tr0c2\r\n"
              "r1c0\tr1c1\t\r\n"
              "r2c0\t\tr2c2\0"s);
    // Rows: ascending, over all data columns.
    ASSERT_TRUE(grid->set_row_selection(true));
    // Row 3 is selected before row 1 to show that the copy follows the grid's order and not the
    // order of selection.
    grid->select_range({3, 1, 3, 2});
    grid->select_range({1, 1, 1, 2});
    grid->set_copy_with_headers(false);
    EXPECT_EQ(copied(), "r1c1\tr1c2\r\nr3c1\t\0"s);
    // Neither block nor selection: only the NUL.
    grid->clear_selection();
    EXPECT_EQ(copied(), "\0"s);
}

TEST_F(GridClipboard, HeldElsewhereTheCopyFailsAndNothingChanges) {
    // Puts a known text on the clipboard, so that a failed copy which had already emptied it would
    // be noticed.
    ASSERT_TRUE(open_clipboard(nullptr));
    set_clipboard_data(CF_TEXT, "before\0"s);
    close_clipboard();
    grid->set_block({1, 1, 1, 1});
    hold_clipboard_elsewhere(true);
    EXPECT_FALSE(grid->copy_to_clipboard());
    EXPECT_EQ(get_clipboard_data(CF_TEXT), "before\0"s);
    EXPECT_EQ(grid->block(), CellRange::single(1, 1));
    hold_clipboard_elsewhere(false);
    // Once the clipboard is free the same call succeeds, because the block was kept. The headers
    // are on by default, so one cell becomes two rows of two.
    EXPECT_TRUE(grid->copy_to_clipboard());
    EXPECT_EQ(get_clipboard_data(CF_TEXT), "r0c0\tr0c1\r\nr1c0\tr1c1\0"s);
}

}  // namespace
}  // namespace cvn::anx::test
