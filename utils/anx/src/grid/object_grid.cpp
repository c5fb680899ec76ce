// AnxObjectGrid: its settings and its three parent messages.
#include "object_grid.hpp"

namespace cvn::anx {

using namespace winui;

// Two jobs meet here: the constructor stores the caller's three message numbers and adjusts
// inherited grid settings, and the after_ hooks later post those numbers to the parent. Releasing
// the button and moving by key share the selection message. The posted message carries the grid's
// own address, so the grid must still exist when the parent handles it.
AnxObjectGrid::AnxObjectGrid(int rows, int cols, int fixed_rows, int fixed_cols,
                             std::uint32_t button_down_message, std::uint32_t selection_message,
                             std::uint32_t double_click_message)
    : TextGrid(rows, cols, fixed_rows, fixed_cols),
      down_msg_(button_down_message),
      select_msg_(selection_message),
      dblclk_msg_(double_click_message) {
    set_double_buffered(true);
    set_scroll_bars(false, vertical_bar());
    set_data_grid_lines(false, false);
    // Starts from the colours in force, so only the two selection entries change.
    GridColors c = colors();
    c.selection = sys_color(SysColor::Highlight);
    c.selected_text = sys_color(SysColor::HighlightText);
    set_colors(c, false);
}

void AnxObjectGrid::post(std::uint32_t msg) const {
    post_to_parent(msg, 0, reinterpret_cast<LParam>(this));
}

void AnxObjectGrid::after_button_down() {
    post(down_msg_);
}

void AnxObjectGrid::after_button_up() {
    post(select_msg_);
}

void AnxObjectGrid::after_key_move() {
    post(select_msg_);
}

void AnxObjectGrid::after_double_click() {
    // Only a double-click that picks one object: one selected data row in
    // row-selection mode, else one selected data cell.
    bool one = false;
    if (row_selection()) {
        std::vector<int> rows;
        get_selected_rows(rows);
        one = rows.size() == 1 && rows[0] != 0;
    } else {
        std::vector<int> rows, cols;
        get_selected_cells(rows, cols);
        // The size test comes first, so rows[0] is not read from an empty list. With one fixed row
        // and one fixed column, a lone selected cell 1,1 posts, while 0,1 does not.
        one = rows.size() == 1 && rows[0] >= fixed_rows() && cols[0] >= fixed_cols();
    }
    if (one) post(dblclk_msg_);
}

}  // namespace cvn::anx
