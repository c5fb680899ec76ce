/*
 * Turns each window of the panel class into a `CPanel` that owns an ordered list of tile child
 * windows and shows a sliding range of them. Adding, removing or moving a tile changes only the
 * list; `window` and the scroll buttons stay as they were until `reset_window`, `scroll` or
 * `show_tile` recomputes them and calls `arrange`. Tiles draw themselves from their panel's
 * `upright` flag and string table fonts, and pass mouse input to the panel's `on_tile_mouse`
 * handler.
 */
#include "panel.hpp"

#include <algorithm>
#include <cstdlib>

#include "cvn/winui/window.hpp"
#include "wizard_run.hpp"
#include "wizard_strings.hpp"

namespace cvn::wizard {

namespace {

// Shared by the tiles of all panels, so an id is not used again when a tile is removed.
int g_next_tile_id = 5000;

winui::LResult tile_class_proc(winui::Hwnd w, std::uint32_t msg, winui::WParam wp, winui::LParam lp) {
    return winui::def_window_proc(w, msg, wp, lp);
}

}  // namespace

winui::LResult panel_class_proc(winui::Hwnd w, std::uint32_t msg, winui::WParam wp, winui::LParam lp) {
    // The window becomes a CPanel as it is made; the object goes with its
    // last message.
    if (msg == winui::WM_NCCREATE && CPanel::from(w) == nullptr) {
        // Must come from `new`, because `on_final_message` deletes the object; once `subclass`
        // succeeds, the window's lifetime governs it.
        auto* panel = new CPanel();
        if (!panel->subclass(w)) {
            delete panel;
            return -1;
        }
    }
    return winui::def_window_proc(w, msg, wp, lp);
}

bool register_panel_classes() {
    const winui::ClassInfo panel{kPanelClass, &panel_class_proc,
                                 winui::CS_GLOBALCLASS | winui::CS_HREDRAW | winui::CS_VREDRAW, 0};
    if (!winui::register_class(panel)) return false;
    // If this second registration fails the first is undone, so a false result leaves neither
    // class registered by this call.
    if (!winui::register_class({kTileClass, &tile_class_proc, winui::CS_DBLCLKS, 0})) {
        (void)winui::unregister_class(kPanelClass);
        return false;
    }
    return true;
}

void unregister_panel_classes() {
    (void)winui::unregister_class(kPanelClass);
    (void)winui::unregister_class(kTileClass);
}

CPanel* CPanel::from(winui::Hwnd w) {
    // The cast also yields null for a window attached to some other `Wnd` type.
    return dynamic_cast<CPanel*>(winui::Wnd::from_handle(w));
}

void CPanel::on_final_message() {
    delete this;
}

winui::LResult CPanel::window_proc(std::uint32_t msg, winui::WParam wp, winui::LParam lp) {
    // Placing the tiles before the default painting picks up list changes that no one has arranged
    // yet.
    if (msg == winui::WM_PAINT) arrange();
    return Wnd::window_proc(msg, wp, lp);
}

// Compares addresses, not names, so two tiles with the same dimension stay distinct; -1 means the
// tile is not in this panel.
int CPanel::index_of(const CTile& t) const {
    for (std::size_t i = 0; i < tiles_.size(); ++i)
        if (tiles_[i].get() == &t) return static_cast<int>(i);
    return -1;
}

std::vector<std::string> CPanel::dimensions() const {
    std::vector<std::string> out;
    for (const auto& t : tiles_) out.push_back(t->dimension());
    return out;
}

CTile& CPanel::add_tile(const std::string& dimension, int at) {
    auto tile = std::make_unique<CTile>(*this, dimension);
    const int width = upright ? 24 : 79;
    const int height = upright ? 79 : 24;
    const winui::Hwnd w =
        winui::create_window(kTileClass, "pane", winui::WS_CHILD | winui::WS_VISIBLE | winui::WS_BORDER, -1,
                             -1, width, height, hwnd(), g_next_tile_id++);
    (void)tile->subclass(w);
    // An `at` that is negative or past the end appends. The returned reference survives later
    // insertions, since the vector holds pointers, but not the tile's removal.
    const auto pos = at < 0 || at > count() ? tiles_.end() : tiles_.begin() + at;
    return **tiles_.insert(pos, std::move(tile));
}

void CPanel::remove_tile(int index) {
    if (index < 0 || index >= count()) return;
    // The tile leaves the list before its window is destroyed, so messages sent meanwhile find no
    // half-dead entry. The object itself is freed on return, and references to it then dangle.
    std::unique_ptr<CTile> t = std::move(tiles_[static_cast<std::size_t>(index)]);
    tiles_.erase(tiles_.begin() + index);
    const winui::Hwnd w = t->hwnd();
    (void)t->unsubclass();
    winui::destroy_window(w);
}

void CPanel::move_tile(int from, int to) {
    if (from < 0 || from >= count() || to < 0 || to >= count() || from == to) return;
    std::unique_ptr<CTile> t = std::move(tiles_[static_cast<std::size_t>(from)]);
    tiles_.erase(tiles_.begin() + from);
    // `to` is the index in the finished list: moving 0 to 2 in A B C D leaves B C D after the
    // erase, then gives B C A D.
    tiles_.insert(tiles_.begin() + to, std::move(t));
}

void CPanel::clear() {
    while (!tiles_.empty()) remove_tile(count() - 1);
}

void CPanel::reset_window() {
    // Set first, because both the buttons and the layout are worked out from it.
    window = initial_window(count());
    set_buttons();
    arrange();
}

void CPanel::set_buttons() const {
    winui::enable_window(back_button, back_enabled(window, count()));
    winui::enable_window(forward_button, forward_enabled(window, count()));
}

void CPanel::scroll(bool forward) {
    window = forward ? scroll_forward(window, count()) : scroll_back(window, count());
    set_buttons();
    arrange();
}

void CPanel::show_tile(int index) {
    window = window_showing(window, index, count());
    set_buttons();
    arrange();
}

void CPanel::arrange() const {
    // The step from one tile to the next is the tile's size along the row or stack: 24 for upright
    // or stacked tiles, 79 for flat ones side by side.
    const int extent = vertical && !upright ? 24 : upright ? 24 : 79;
    for (int i = 0; i < count(); ++i) {
        const winui::Hwnd w = tile(i).hwnd();
        // A negative `first` shows nothing; `last` is inclusive.
        const bool shown = window.first >= 0 && i >= window.first && i <= window.last;
        if (!shown) {
            winui::show_window(w, false);
            (void)winui::move_window(w, -1, -1, -1, -1);
            continue;
        }
        // Counted from the first visible tile: with `first` 2, tile 4 sits at 2 * 79 = 158 in a
        // flat row, or 48 down a stack.
        const int offset = (i - window.first) * extent;
        const bool stacked = vertical && !upright;
        (void)winui::move_window(w, stacked ? 0 : offset, stacked ? offset : 0, upright ? 24 : 79,
                                 upright ? 79 : 24);
        winui::show_window(w, true);
    }
}

namespace {

int number(std::uint32_t id) {
    const std::string text = load_text(id);
    // Text that does not start with a number gives 0.
    return std::atoi(text.c_str());
}

}  // namespace

void CTile::paint() {
    winui::DrawContext* dc = winui::begin_paint(hwnd());
    if (dc == nullptr) return;
    const bool upright = panel_.upright;
    const winui::Rect client = winui::client_rect(hwnd());
    dc->fill_rect(client, winui::sys_color(winui::SysColor::ButtonFace));
    // The raised border over 77 by 21 (21 by 77 upright): light on the top
    // and left, shadow on the bottom and right, two lines each.
    const int w = upright ? 21 : 77;
    const int h = upright ? 77 : 21;
    (void)dc->set_pen_color(winui::rgb(255, 255, 255));
    // The second pass is inset by one pixel at both ends, (1,1) to (76,1) after (0,0) to (77,0),
    // which mitres the corners.
    for (int i = 0; i < 2; ++i) {
        dc->line({i, i}, {w - i, i});
        dc->line({i, i}, {i, h - i});
    }
    (void)dc->set_pen_color(winui::sys_color(winui::SysColor::ButtonShadow));
    for (int i = 0; i < 2; ++i) {
        dc->line({i, h - i}, {w - i, h - i});
        dc->line({w - i, i}, {w - i, h - i});
    }
    // The font from the string table: height 45 upright, 46 else; weight
    // 48; face 55 upright, 54 else.
    const int height = number(upright ? 45 : 46);
    const int weight = number(48);
    const std::string face = load_text(upright ? 55 : 54);
    // Angles are in tenths of a degree, so 900 turns the text a quarter turn to read upwards.
    const winui::FontHandle font = upright ? winui::create_font_angled(height, weight, face, 900, 900)
                                           : winui::create_font(height, weight, face);
    // The previous font is kept so it can be selected back before `delete_font`; a GDI font should
    // not be deleted while selected.
    const winui::FontHandle old = dc->select_font(font);
    (void)dc->set_transparent(true);
    // Centres the text across the tile: a font height of 16 gives (22 - 16) / 2 = 3. Upright text
    // starts at 73, near the bottom, and runs up.
    const int text_height = winui::font_height(font);
    if (upright)
        dc->text_out((22 - text_height) / 2, 73, dimension_);
    else
        dc->text_out(4, (22 - text_height) / 2, dimension_);
    (void)dc->select_font(old);
    (void)winui::delete_font(font);
    winui::end_paint(hwnd());
}

winui::LResult CTile::window_proc(std::uint32_t msg, winui::WParam wp, winui::LParam lp) {
    switch (msg) {
        case winui::WM_PAINT:
            paint();
            return 0;
        case winui::WM_LBUTTONDOWN:
        case winui::WM_LBUTTONUP:
        case winui::WM_MOUSEMOVE:
        case winui::WM_LBUTTONDBLCLK:
            if (panel_.on_tile_mouse) {
                // The 16-bit casts keep the sign: a low word of 0xFFFF is -1, as happens when a
                // captured mouse is left of or above the tile.
                const winui::Point p{static_cast<std::int16_t>(lp & 0xFFFF),
                                     static_cast<std::int16_t>((lp >> 16) & 0xFFFF)};
                panel_.on_tile_mouse(*this, msg, p);
            }
            // These messages end here even when no handler is set.
            return 0;
        default:
            return Wnd::window_proc(msg, wp, lp);
    }
}

}  // namespace cvn::wizard
