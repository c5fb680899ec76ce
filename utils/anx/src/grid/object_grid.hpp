// AnxObjectGrid: the browse dialog's grid. Double-buffered, without the
// horizontal scroll bar and the data-area grid lines, with the system's
// highlight colours for the selection; it posts three messages to its
// parent (wParam 0, lParam the grid object): after a button-down, after a
// selection change, and on a double-click that picks one object.
#pragma once

#include <cstdint>

#include "text_grid.hpp"

namespace cvn::anx {

class AnxObjectGrid : public TextGrid {
public:
    AnxObjectGrid(int rows, int cols, int fixed_rows, int fixed_cols, std::uint32_t button_down_message,
                  std::uint32_t selection_message, std::uint32_t double_click_message);

    std::uint32_t button_down_message() const { return down_msg_; }
    std::uint32_t selection_message() const { return select_msg_; }
    std::uint32_t double_click_message() const { return dblclk_msg_; }

protected:
    void after_button_down() override;
    void after_button_up() override;
    void after_double_click() override;
    void after_key_move() override;

private:
    void post(std::uint32_t msg) const;

    std::uint32_t down_msg_;
    std::uint32_t select_msg_;
    std::uint32_t dblclk_msg_;
};

}  // namespace cvn::anx
