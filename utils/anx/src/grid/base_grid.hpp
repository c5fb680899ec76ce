// COXBaseGrid: the "OCTOGRID" grid control's base layer. Rows and columns
// with fixed (header) rows and columns, row heights and column widths,
// scrolling, the selection list and block, mouse and keyboard gestures,
// clipboard copy, notifications, and painting into the window's display
// list with placeholder cell contents that the text layer replaces.
//
// The object lives apart from its window: create() makes a window of the
// class, attach() subclasses an existing control; the window finds its
// object through a window property. Destroying the object gives the window
// back its class procedure; destroying the window first detaches it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/window.hpp"
#include "grid_geometry.hpp"

namespace cvn::anx {

inline constexpr const char* kGridClass = "OCTOGRID";

// Registers the window class (double clicks on); true when it is there.
bool register_grid_class();
void unregister_grid_class();

// Drag modes of a mouse gesture.
enum DragMode : int {
    kDragIdle = 1,
    kDragBlock = 2,
    kDragRows = 3,
    kDragColumns = 4,
    kDragAll = 5,
    kDragColumnSize = 6,
    kDragRowSize = 7,
};

// The answer to WM_GETDLGCODE: arrow keys and characters stay with the grid.
inline constexpr winui::LResult kGridDlgCode = 129;
// Width of the sizing zones either side of a boundary, in pixels.
inline constexpr int kSizingZone = 3;
// Notification codes of WM_COMMAND to the parent.
inline constexpr std::uint32_t kGridNotifyRelease = 0;
inline constexpr std::uint32_t kGridNotifyDoubleClick = 5;

struct GridColors {
    winui::Color cell = winui::rgb(255, 255, 255);
    winui::Color fixed = winui::rgb(192, 192, 192);
    winui::Color selection = winui::rgb(0, 255, 255);
    winui::Color selected_text = winui::rgb(0, 0, 0);
    winui::Color background = winui::rgb(192, 192, 192);
    winui::Color text = winui::rgb(0, 0, 0);
};

// Where a paint goes: the screen, or a printer of ppi pixels per inch
// (screen pixels then map 96 to ppi).
struct PaintTarget {
    winui::Rect clip;
    int printer_ppi = 0;
};

class COXBaseGrid {
public:
    COXBaseGrid(int rows, int cols, int fixed_rows, int fixed_cols);
    virtual ~COXBaseGrid();
    COXBaseGrid(const COXBaseGrid&) = delete;
    COXBaseGrid& operator=(const COXBaseGrid&) = delete;

    // Creates a window of class "OCTOGRID" and attaches to it.
    bool create(const winui::Rect& r, winui::Hwnd parent, int id, std::uint32_t style);
    // Attaches to the dialog's control id, which must be of class "OCTOGRID".
    bool attach(winui::Hwnd dialog, int id);
    winui::Hwnd hwnd() const { return hwnd_; }

    // ---- counts and sizes ----
    // Keeps the sizes there are, gives new rows the default height (columns
    // the default width), clamps the fixed counts and the block, clears the
    // selection list and repaints once.
    void set_row_count(int rows);
    void set_col_count(int cols);
    int row_count() const { return static_cast<int>(heights_.size()); }
    int col_count() const { return static_cast<int>(widths_.size()); }
    // Clamped to the counts; clear the selection list.
    void set_fixed_rows(int n);
    void set_fixed_cols(int n);
    int fixed_rows() const { return fixed_rows_; }
    int fixed_cols() const { return fixed_cols_; }
    // 0 when the grid has no rows (columns) or the index is outside.
    int row_height(int row) const;
    int col_width(int col) const;
    void set_row_height(int row, int height);
    void set_col_width(int col, int width);
    int default_row_height() const { return text_height_ + 2 * margin_; }
    int default_col_width() const { return 12 * char_width_ + 2 * margin_; }
    int margin() const { return margin_; }
    void set_margin(int m) { margin_ = m; }
    // To the largest cell extent + 2 x margin.
    void auto_size_col(int col);
    void auto_size_row(int row);
    void auto_size();
    // Widen the columns (rows) to fill the client area.
    void spread_cols();
    void spread_rows();

    // ---- font, colours, flags ----
    void set_font(const winui::FontSpec& f);
    void set_font_face(std::string_view face);  // keeps the other attributes
    winui::FontSpec font() const { return font_spec_; }
    winui::FontHandle font_handle() const { return font_; }
    const GridColors& colors() const { return colors_; }
    void set_colors(const GridColors& c, bool repaint);
    void set_scroll_bars(bool horizontal, bool vertical);
    bool horizontal_bar() const { return hbar_; }
    bool vertical_bar() const { return vbar_; }
    void set_draw_in_rect(bool on) { draw_in_rect_ = on; }
    bool draw_in_rect() const { return draw_in_rect_; }
    void set_double_buffered(bool on) { double_buffered_ = on; }
    bool double_buffered() const { return double_buffered_; }
    void set_data_grid_lines(bool on, bool repaint);
    bool data_grid_lines() const { return data_lines_; }
    void set_copy_with_headers(bool on) { copy_headers_ = on; }
    bool copy_with_headers() const { return copy_headers_; }
    void set_multi_selection(bool on) { multi_selection_ = on; }
    bool multi_selection() const { return multi_selection_; }
    // Refused while typing is allowed; clears the selection list.
    bool set_row_selection(bool on);
    bool row_selection() const { return row_selection_; }
    // Refused in row-selection mode.
    bool set_typing_allowed(bool on);
    bool typing_allowed() const { return typing_allowed_; }

    // ---- scrolling ----
    int scroll_row() const { return vpos_; }
    int scroll_col() const { return hpos_; }
    ScrollLimits limits() const { return limits_; }
    void recompute_scroll_ranges();
    // The first visible non-fixed row and column.
    int first_row() const { return fixed_rows_ + vpos_; }
    int first_col() const { return fixed_cols_ + hpos_; }

    // ---- geometry ----
    Axis row_axis() const { return {&heights_, fixed_rows_, vpos_}; }
    Axis col_axis() const { return {&widths_, fixed_cols_, hpos_}; }
    winui::Rect cell_rect(int row, int col) const;
    Cell hit_test(winui::Point p) const;
    bool fully_visible(int row, int col) const;
    winui::Rect client() const;

    // ---- selection ----
    void set_block(const CellRange& b);
    CellRange block() const { return block_; }
    const std::vector<CellRange>& selection() const { return selection_; }
    void toggle_cell(int row, int col);
    // Toggles every cell of the range, row by row, and repaints.
    void select_range(CellRange r);
    void clear_selection();
    void select_row(int row);
    void set_current_cell(int row, int col);
    Cell current_cell() const { return current_; }
    Cell anchor() const { return anchor_; }
    int drag_mode() const { return drag_; }
    // Rows with at least column count - fixed columns selected cells, in
    // order of first appearance.
    bool get_selected_rows(std::vector<int>& rows);
    // The selected single cells; false in row-selection mode.
    bool get_selected_cells(std::vector<int>& rows, std::vector<int>& cols) const;

    // ---- clipboard ----
    // The text a copy places (ends with one NUL).
    std::string copy_text() const;
    // False when the clipboard cannot be opened or emptied.
    bool copy_to_clipboard();

    // ---- painting ----
    void paint(winui::DrawContext& dc, const PaintTarget& target);
    void repaint();

    // The window procedure of every attached grid.
    static winui::LResult window_proc(winui::Hwnd w, std::uint32_t msg, winui::WParam wp, winui::LParam lp);

protected:
    // The cell's text (the placeholder reports "grid").
    virtual std::string cell_text(int row, int col) const;
    // Draws the cell's content into its rectangle inside the margin (or at
    // its top left point inside the margin); the placeholder draws "base".
    virtual void draw_cell(winui::DrawContext& dc, int row, int col, const winui::Rect& inner);
    virtual winui::Point cell_extent(int row, int col, const winui::DrawContext& dc) const;
    // The cell store follows the counts.
    virtual void counts_changed() {}
    // Typing and the in-place edit window (text layer).
    virtual void end_typing(bool /*repaint*/) {}
    virtual void before_button_down() {}
    virtual bool on_char(unsigned /*ch*/) { return false; }
    virtual void paint_overlay(winui::DrawContext& /*dc*/) {}
    // Notifications the browse layer adds.
    virtual void after_button_down() {}
    virtual void after_button_up() {}
    virtual void after_double_click() {}
    virtual void after_key_move() {}
    // A vertical scroll brought the last row fully into view.
    virtual void last_row_shown() {}

    void post_to_parent(std::uint32_t msg, winui::WParam wp, winui::LParam lp) const;
    void invalidate_all();
    winui::LResult handle(std::uint32_t msg, winui::WParam wp, winui::LParam lp);

    winui::Hwnd hwnd_ = nullptr;
    std::vector<int> heights_, widths_;
    int fixed_rows_ = 0, fixed_cols_ = 0;
    int margin_ = 2;
    GridColors colors_;
    std::vector<CellRange> selection_;
    CellRange block_;
    Cell anchor_, last_mouse_, current_, ext_start_;
    bool row_selection_ = false;
    bool typing_allowed_ = false;

private:
    bool bind(winui::Hwnd w);
    void detach();
    void counts_set(int rows, int cols);
    int pointer_zone(winui::Point p) const;  // 0 none, 1 column boundary, 2 row boundary
    void button_down(winui::WParam wp, winui::Point p);
    void mouse_move(winui::Point p);
    void button_up(winui::WParam wp, winui::Point p);
    void double_click(winui::Point p);
    bool key_down(int vk);
    void arrow(int vk);
    void scroll(int bar, std::uint32_t request, int thumb);
    void size_line(winui::Point p);
    std::vector<int> copy_rows() const;
    std::vector<int> copy_cols() const;

    winui::WndProc prev_proc_ = nullptr;
    int text_height_ = 16;
    int char_width_ = 8;
    winui::FontHandle font_ = 0;
    winui::FontSpec font_spec_;
    bool hbar_ = true, vbar_ = true;
    ScrollLimits limits_;
    int vpos_ = 0, hpos_ = 0;
    bool multi_selection_ = true;
    bool draw_in_rect_ = true;
    bool double_buffered_ = false;
    bool data_lines_ = true;
    bool copy_headers_ = true;
    bool hold_updates_ = false;
    int drag_ = kDragIdle;
    bool key_extending_ = false;
    int resizing_ = -1;        // the column or row being resized
    Cell move_cell_;           // the cell under the pointer at the last gesture move
    winui::Point pointer_;     // where the last button went down
    bool line_shown_ = false;  // the inverted sizing line is drawn
    winui::Point line_at_;
};

}  // namespace cvn::anx
