// The dimension areas of the layout page: the "Panel" window class, whose
// windows become CPanel objects as they are created, and the tiles, one
// child window per dimension, of which an area shows four at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cvn/winui/framework.hpp"
#include "layout_geometry.hpp"

namespace cvn::wizard {

// The window class of the tiles (double-clicks reach them).
inline constexpr const char* kTileClass = "PanelTile";

// Registers the "Panel" class (and the tiles' class); false when either
// is taken. unregister_panel_classes gives both back.
bool register_panel_classes();
void unregister_panel_classes();

class CPanel;

// A tile: a child window named "pane" holding a dimension name; 79 by 24
// pixels, 24 by 79 when upright.
class CTile : public winui::Wnd {
public:
    CTile(CPanel& panel, std::string dimension) : panel_(panel), dimension_(std::move(dimension)) {}
    const std::string& dimension() const { return dimension_; }
    CPanel& panel() const { return panel_; }

protected:
    winui::LResult window_proc(std::uint32_t msg, winui::WParam wp, winui::LParam lp) override;

private:
    // Button face, a raised border and the dimension name in the tiles'
    // font (running upwards on upright tiles).
    void paint();
    CPanel& panel_;
    std::string dimension_;
};

class CPanel : public winui::Wnd {
public:
    // The panel a window of the class became, or null.
    static CPanel* from(winui::Hwnd w);

    // Mouse messages of the tiles (button down and up, moves, double-click),
    // with the point in the tile's client coordinates.
    std::function<void(CTile&, std::uint32_t, winui::Point)> on_tile_mouse;

    AreaKind kind = AreaKind::kNone;
    bool vertical = false;
    bool upright = false;
    VisibleWindow window;
    winui::Hwnd back_button = nullptr;
    winui::Hwnd forward_button = nullptr;

    int count() const { return static_cast<int>(tiles_.size()); }
    CTile& tile(int index) const { return *tiles_[static_cast<std::size_t>(index)]; }
    int index_of(const CTile& t) const;
    std::vector<std::string> dimensions() const;

    // A new tile at `at` (-1: the end).
    CTile& add_tile(const std::string& dimension, int at = -1);
    void remove_tile(int index);
    void move_tile(int from, int to);
    void clear();

    // The first tile and the fourth (or the last) visible; the buttons set.
    void reset_window();
    // The scroll buttons enabled by the window's rules.
    void set_buttons() const;
    void scroll(bool forward);
    // Moves the window so that tile `index` is shown.
    void show_tile(int index);
    // Places the tiles: visible ones one after another, the others hidden
    // and moved to (-1, -1, -1, -1).
    void arrange() const;

protected:
    winui::LResult window_proc(std::uint32_t msg, winui::WParam wp, winui::LParam lp) override;
    void on_final_message() override;

private:
    friend winui::LResult panel_class_proc(winui::Hwnd, std::uint32_t, winui::WParam, winui::LParam);
    std::vector<std::unique_ptr<CTile>> tiles_;
};

}  // namespace cvn::wizard
