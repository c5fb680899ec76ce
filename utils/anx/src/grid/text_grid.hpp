// TextGrid: the grid with a cell store of cell objects (text and bitmap
// cells), one caller data word per row and per column, word-wrapped
// drawing, in-place typing and the in-place edit window (id 1234).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base_grid.hpp"
#include "grid_cells.hpp"

namespace cvn::anx {

inline constexpr int kInPlaceEditId = 1234;

class TextGrid : public COXBaseGrid {
public:
    TextGrid(int rows, int cols, int fixed_rows, int fixed_cols);
    ~TextGrid() override;

    // Puts a cell object in place (deleting the one there). A cell for a
    // place outside the grid is deleted at once; answers false then.
    bool set_cell(int row, int col, std::unique_ptr<GridCell> cell, bool repaint);
    bool set_cell_text(int row, int col, std::string_view text, bool repaint = true);
    bool set_cell_right_text(int row, int col, std::string_view text, bool repaint = true);
    bool set_cell_centered_text(int row, int col, std::string_view text, bool repaint = true);
    bool set_bitmap_cell(int row, int col, winui::BitmapHandle bitmap, int width, int height, int align,
                         bool repaint = true);
    std::string get_cell_text(int row, int col) const;
    winui::Point get_cell_extent(int row, int col) const;
    const GridCell* cell(int row, int col) const;
    const GridCell* current_cell_object() const;

    bool set_row_data(int row, std::uint32_t data);
    bool set_col_data(int col, std::uint32_t data);
    std::uint32_t row_data(int row) const;
    std::uint32_t col_data(int col) const;
    bool swap_rows(int a, int b);
    bool swap_cols(int a, int b);

    // Every non-fixed cell gets empty text; the selection list is cleared.
    void clear();
    // Rows below move up by one; fixed rows cannot be deleted.
    bool delete_row(int row);
    void add_rows(int n);

    // The in-place edit window over the first selected cell, with its text
    // and the focus; its text goes back into that cell at the next button-down.
    bool open_edit_window();
    winui::Hwnd edit_window() const { return edit_; }
    bool typing() const { return typing_; }
    const std::string& typed_text() const { return typed_; }

protected:
    std::string cell_text(int row, int col) const override;
    void draw_cell(winui::DrawContext& dc, int row, int col, const winui::Rect& inner) override;
    winui::Point cell_extent(int row, int col, const winui::DrawContext& dc) const override;
    void counts_changed() override;
    void end_typing(bool repaint) override;
    void before_button_down() override;
    bool on_char(unsigned ch) override;
    void paint_overlay(winui::DrawContext& dc) override;

private:
    using Row = std::vector<std::unique_ptr<GridCell>>;
    bool inside(int row, int col) const {
        return row >= 0 && row < row_count() && col >= 0 && col < col_count();
    }
    void draw_typed(winui::DrawContext& dc);
    void show_typed();

    std::vector<Row> cells_;
    std::vector<std::uint32_t> row_data_, col_data_;
    bool typing_ = false;
    Cell typing_cell_;
    std::string saved_, typed_;
    winui::Hwnd edit_ = nullptr;
    Cell edit_cell_;
};

}  // namespace cvn::anx
