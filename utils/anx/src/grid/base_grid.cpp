// COXBaseGrid: construction, the window binding, counts and sizes, font,
// colours and flags, scroll ranges, geometry and painting.
#include "base_grid.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "cvn/winui/window_services.hpp"

namespace cvn::anx {
namespace {

// The property that leads from a grid's window to its object.
constexpr const char* kGridProp = "CvnAnxGridObject";

// Draws with the printing scale: coordinates map 96 screen pixels to the
// target's pixels per inch (1:1 on the screen).
struct Canvas {
    winui::DrawContext& dc;
    int ppi;
    // Integer arithmetic drops the fraction: 10 screen pixels at 300 ppi give 3000 / 96 = 31.
    int map(int v) const { return ppi == 96 ? v : v * ppi / 96; }
    // Edges are mapped rather than widths, so two cells that share an edge on the screen still
    // share it after rounding.
    winui::Rect map(const winui::Rect& r) const {
        return {map(r.left), map(r.top), map(r.right), map(r.bottom)};
    }
    winui::Point map(winui::Point p) const { return {map(p.x), map(p.y)}; }
    void fill(const winui::Rect& r, winui::Color c) const { dc.fill_rect(map(r), c); }
    void line(winui::Point a, winui::Point b) const { dc.line(map(a), map(b)); }
};

}  // namespace

namespace {

// The class's own procedure: a plain window until a grid object subclasses
// it, which still asks its dialog for arrows and characters.
winui::LResult control_proc(winui::Hwnd w, std::uint32_t msg, winui::WParam wp, winui::LParam lp) {
    // Without this answer the dialog would use the arrow keys to move between its controls.
    if (msg == winui::WM_GETDLGCODE) return kGridDlgCode;
    return winui::def_window_proc(w, msg, wp, lp);
}

}  // namespace

bool register_grid_class() {
    // An existing class counts as success, so create() can call this each time. CS_DBLCLKS is what
    // makes the window receive double-click messages.
    if (winui::class_registered(kGridClass)) return true;
    return winui::register_class({kGridClass, &control_proc, winui::CS_DBLCLKS | winui::CS_GLOBALCLASS, 0});
}

void unregister_grid_class() {
    winui::unregister_class(kGridClass);
}

COXBaseGrid::COXBaseGrid(int rows, int cols, int fixed_rows, int fixed_cols) {
    // The desktop's default font gives the default sizes.
    text_height_ = winui::font_height(0);
    char_width_ = winui::font_char_width(0);
    font_spec_.face = "System";
    font_spec_.height = text_height_;
    // Negative counts become 0 before the cast to size_t, which would turn -1 into a huge size.
    rows = std::max(0, rows);
    cols = std::max(0, cols);
    // The default sizes read text_height_ and char_width_, so both must be set by now. With height
    // 16, width 8 and margin 2 a row gets 16 + 4 = 20 and a column 12 * 8 + 4 = 100.
    heights_.assign(static_cast<std::size_t>(rows), default_row_height());
    widths_.assign(static_cast<std::size_t>(cols), default_col_width());
    fixed_rows_ = std::clamp(fixed_rows, 0, rows);
    fixed_cols_ = std::clamp(fixed_cols, 0, cols);
}

COXBaseGrid::~COXBaseGrid() {
    // The window lets go of the object first, so no message can reach a grid whose font is already
    // deleted.
    detach();
    if (font_ != 0) (void)winui::delete_font(font_);
}

bool COXBaseGrid::bind(winui::Hwnd w) {
    // One grid holds one window and one window one grid; a second binding on either side is
    // refused and changes nothing.
    if (w == nullptr || hwnd_ != nullptr || winui::get_prop(w, kGridProp) != 0) return false;
    hwnd_ = w;
    // The property goes on before the procedure is swapped, so the first message through
    // window_proc already finds its object.
    winui::set_prop(w, kGridProp, reinterpret_cast<std::intptr_t>(this));
    prev_proc_ = winui::subclass_window(w, &COXBaseGrid::window_proc);
    recompute_scroll_ranges();
    invalidate_all();
    return true;
}

void COXBaseGrid::detach() {
    if (hwnd_ == nullptr) return;
    // The window may be gone before the object, and then there is nothing to give back. Clearing
    // hwnd_ makes a second call do nothing.
    if (winui::is_window(hwnd_)) {
        winui::remove_prop(hwnd_, kGridProp);
        if (prev_proc_ != nullptr) winui::subclass_window(hwnd_, prev_proc_);
        // A drag may still hold the mouse; without the release its messages would go on to a
        // window that has no grid.
        if (winui::get_capture() == hwnd_) winui::release_capture();
    }
    hwnd_ = nullptr;
}

bool COXBaseGrid::create(const winui::Rect& r, winui::Hwnd parent, int id, std::uint32_t style) {
    if (!register_grid_class()) return false;
    const winui::Hwnd w =
        winui::create_window(kGridClass, "", style, r.left, r.top, r.width(), r.height(), parent, id);
    if (w == nullptr) return false;
    if (!bind(w)) {
        // A window that could not be bound is destroyed here, so a failed create() leaves the
        // caller nothing to clean up.
        winui::destroy_window(w);
        return false;
    }
    return true;
}

bool COXBaseGrid::attach(winui::Hwnd dialog, int id) {
    const winui::Hwnd w = winui::get_dlg_item(dialog, id);
    if (w == nullptr || winui::class_name(w) != kGridClass) return false;
    return bind(w);
}

winui::LResult COXBaseGrid::window_proc(winui::Hwnd w, std::uint32_t msg, winui::WParam wp,
                                        winui::LParam lp) {
    // A static procedure has no object, so the window's property supplies it. With no property
    // set, as between the two steps of detach(), the message gets the default handling.
    auto* grid = reinterpret_cast<COXBaseGrid*>(winui::get_prop(w, kGridProp));
    if (grid == nullptr) return winui::def_window_proc(w, msg, wp, lp);
    return grid->handle(msg, wp, lp);
}

// ---- counts and sizes ----

void COXBaseGrid::counts_set(int rows, int cols) {
    rows = std::max(0, rows);
    cols = std::max(0, cols);
    hold_updates_ = true;  // one repaint when done
    // resize gives the default only to added entries; the sizes already there are kept, and those
    // beyond a smaller count are lost.
    heights_.resize(static_cast<std::size_t>(rows), default_row_height());
    widths_.resize(static_cast<std::size_t>(cols), default_col_width());
    fixed_rows_ = std::min(fixed_rows_, rows);
    fixed_cols_ = std::min(fixed_cols_, cols);
    if (block_.valid()) {
        // Cutting the grid to 5 rows moves a block's bottom from 9 to 4; a block that is no longer
        // valid after the cut is dropped.
        block_.bottom = std::min(block_.bottom, rows - 1);
        block_.right = std::min(block_.right, cols - 1);
        if (!block_.valid()) block_ = {};
    }
    selection_.clear();
    // Called once the sizes are in place, so an override that asks for row_count() or col_count()
    // gets the new counts.
    counts_changed();
    recompute_scroll_ranges();
    hold_updates_ = false;
    invalidate_all();
}

void COXBaseGrid::set_row_count(int rows) {
    counts_set(rows, col_count());
}

void COXBaseGrid::set_col_count(int cols) {
    counts_set(row_count(), cols);
}

void COXBaseGrid::set_fixed_rows(int n) {
    // The first data row is fixed_rows_ + vpos_, so a new fixed count shifts what is scrolled into
    // view and the ranges must be worked out again.
    fixed_rows_ = std::clamp(n, 0, row_count());
    clear_selection();
    recompute_scroll_ranges();
    invalidate_all();
}

void COXBaseGrid::set_fixed_cols(int n) {
    fixed_cols_ = std::clamp(n, 0, col_count());
    clear_selection();
    recompute_scroll_ranges();
    invalidate_all();
}

int COXBaseGrid::row_height(int row) const {
    // In a grid without columns each row reports 0, though its stored height is kept and counts
    // again once there are columns.
    if (row < 0 || row >= row_count() || col_count() == 0) return 0;
    return heights_[static_cast<std::size_t>(row)];
}

int COXBaseGrid::col_width(int col) const {
    if (col < 0 || col >= col_count() || row_count() == 0) return 0;
    return widths_[static_cast<std::size_t>(col)];
}

void COXBaseGrid::set_row_height(int row, int height) {
    if (row < 0 || row >= row_count()) return;
    // A negative height is stored as 0. Unlike row_height(), the setter also works while the grid
    // has no columns.
    heights_[static_cast<std::size_t>(row)] = std::max(0, height);
    recompute_scroll_ranges();
    invalidate_all();
}

void COXBaseGrid::set_col_width(int col, int width) {
    if (col < 0 || col >= col_count()) return;
    widths_[static_cast<std::size_t>(col)] = std::max(0, width);
    recompute_scroll_ranges();
    invalidate_all();
}

void COXBaseGrid::auto_size_col(int col) {
    if (col < 0 || col >= col_count()) return;
    // A context without a window serves for measuring alone, with the grid's font. Header cells
    // count too: a widest text of 40 and margin 2 give 44.
    winui::DrawContext dc(nullptr, font_);
    int widest = 0;
    for (int r = 0; r < row_count(); ++r) widest = std::max(widest, cell_extent(r, col, dc).x);
    set_col_width(col, widest + 2 * margin_);
}

void COXBaseGrid::auto_size_row(int row) {
    if (row < 0 || row >= row_count()) return;
    winui::DrawContext dc(nullptr, font_);
    int tallest = 0;
    for (int c = 0; c < col_count(); ++c) tallest = std::max(tallest, cell_extent(row, c, dc).y);
    set_row_height(row, tallest + 2 * margin_);
}

void COXBaseGrid::auto_size() {
    // Each cell is measured twice, once for its column and once for its row, and each size set
    // recomputes the scroll ranges, so the cost grows with the grid.
    for (int c = 0; c < col_count(); ++c) auto_size_col(c);
    for (int r = 0; r < row_count(); ++r) auto_size_row(r);
}

void COXBaseGrid::spread_cols() {
    // Before the grid is bound client() is empty and the width passed is 0, so the call is of use
    // only with a window.
    spread(widths_, client().width(), 1);
    recompute_scroll_ranges();
    invalidate_all();
}

void COXBaseGrid::spread_rows() {
    spread(heights_, client().height(), 0);
    recompute_scroll_ranges();
    invalidate_all();
}

// ---- font, colours, flags ----

void COXBaseGrid::set_font(const winui::FontSpec& f) {
    font_spec_ = f;
    const winui::FontHandle old = font_;
    // The new font is in font_ before the old one is deleted, so font_ does not name a deleted
    // font. Row heights stay as they are; auto_size() fits them to the new font.
    font_ = winui::create_font(f.height, f.weight, f.face);
    if (old != 0) (void)winui::delete_font(old);
    invalidate_all();
}

void COXBaseGrid::set_font_face(std::string_view face) {
    winui::FontSpec f = font_spec_;
    f.face = std::string(face);
    set_font(f);
}

void COXBaseGrid::set_colors(const GridColors& c, bool repaint) {
    colors_ = c;
    if (repaint) invalidate_all();
}

void COXBaseGrid::set_scroll_bars(bool horizontal, bool vertical) {
    hbar_ = horizontal;
    vbar_ = vertical;
    recompute_scroll_ranges();
}

void COXBaseGrid::set_data_grid_lines(bool on, bool repaint) {
    data_lines_ = on;
    if (repaint) invalidate_all();
}

bool COXBaseGrid::set_row_selection(bool on) {
    // Row selection and typing exclude each other: each setter refuses while the other mode is on,
    // even when asked to switch its own off.
    if (typing_allowed_) return false;
    row_selection_ = on;
    clear_selection();
    return true;
}

bool COXBaseGrid::set_typing_allowed(bool on) {
    if (row_selection_) return false;
    typing_allowed_ = on;
    return true;
}

// ---- scroll ranges and geometry ----

winui::Rect COXBaseGrid::client() const {
    // The empty rectangle lets the geometry and scroll code run before a window is bound.
    return hwnd_ ? winui::client_rect(hwnd_) : winui::Rect{};
}

void COXBaseGrid::recompute_scroll_ranges() {
    const winui::Rect c = client();
    limits_ = scroll_limits(row_axis(), col_axis(), c.width(), c.height(), winui::kVScrollWidth);
    // Positions follow the new limits at once: with vpos_ at 8 and a limit of 5 it becomes 5. This
    // happens without a window too; only the bars below need one.
    vpos_ = std::clamp(vpos_, 0, limits_.rows);
    hpos_ = std::clamp(hpos_, 0, limits_.cols);
    if (hwnd_ == nullptr) return;
    if (vbar_) {
        // The range is set before the position so that the position is judged against the new
        // range.
        winui::set_scroll_range(hwnd_, winui::SB_VERT, 0, limits_.rows);
        winui::set_scroll_pos(hwnd_, winui::SB_VERT, vpos_);
    }
    if (hbar_) {
        winui::set_scroll_range(hwnd_, winui::SB_HORZ, 0, limits_.cols);
        winui::set_scroll_pos(hwnd_, winui::SB_HORZ, hpos_);
    }
}

winui::Rect COXBaseGrid::cell_rect(int row, int col) const {
    // Only the indexes are checked, not visibility, so callers such as paint() filter out cells
    // that are scrolled away.
    if (row < 0 || row >= row_count() || col < 0 || col >= col_count()) return {};
    const Axis ra = row_axis();
    const Axis ca = col_axis();
    const int x = ca.position(col);
    const int y = ra.position(row);
    return {x, y, x + ca.size(col), y + ra.size(row)};
}

Cell COXBaseGrid::hit_test(winui::Point p) const {
    const int row = row_axis().hit(p.y);
    const int col = col_axis().hit(p.x);
    // A miss on either axis gives a default Cell, so a point beside the last column hits nothing
    // even at the height of a row.
    if (row < 0 || col < 0) return {};
    return {row, col};
}

bool COXBaseGrid::fully_visible(int row, int col) const {
    const winui::Rect c = client();
    return row_axis().fully_visible(row, c.bottom) && col_axis().fully_visible(col, c.right);
}

// ---- painting ----

void COXBaseGrid::invalidate_all() {
    // With double buffering no erase is asked for, since paint() fills the whole clip itself.
    // During counts_set() the call is dropped, and one repaint follows at its end.
    if (hwnd_ != nullptr && !hold_updates_) winui::invalidate_rect(hwnd_, !double_buffered_);
}

void COXBaseGrid::repaint() {
    invalidate_all();
}

std::string COXBaseGrid::cell_text(int /*row*/, int /*col*/) const {
    return "grid";
}

void COXBaseGrid::draw_cell(winui::DrawContext& dc, int /*row*/, int /*col*/, const winui::Rect& inner) {
    // DT_NOPREFIX draws "&" as a character instead of taking it as an underline mark.
    if (draw_in_rect_)
        dc.draw_text("base", inner, winui::DT_LEFT | winui::DT_NOPREFIX);
    else
        dc.text_out(inner.left, inner.top, "base");
}

winui::Point COXBaseGrid::cell_extent(int /*row*/, int /*col*/, const winui::DrawContext& dc) const {
    return dc.text_extent("base");
}

void COXBaseGrid::paint(winui::DrawContext& dc, const PaintTarget& target) {
    // Painting goes from back to front, as each fill would cover lines and texts drawn before it.
    // Coordinates, target.clip included, are screen pixels until Canvas maps them; a ppi of 0
    // means the screen.
    const Canvas cv{dc, target.printer_ppi > 0 ? target.printer_ppi : 96};
    const Axis ra = row_axis();
    const Axis ca = col_axis();
    // 1. The last visible row and column.
    const int last_row = ra.last_visible(target.clip.bottom);
    const int last_col = ca.last_visible(target.clip.right);
    const int fx = ca.fixed_extent();
    const int fy = ra.fixed_extent();
    // The right end of the drawn cells: a last column at 150 with width 100 gives 250. With no
    // data column in view it is the end of the header columns.
    const int x_end = last_col >= first_col() ? ca.position(last_col) + ca.size(last_col) : fx;
    const int y_end = last_row >= first_row() ? ra.position(last_row) + ra.size(last_row) : fy;
    // Rows scrolled away between the headers and first_row() are left out: 1 fixed row, vpos_ 3
    // and last row 6 give 0, 4, 5, 6.
    std::vector<int> rows, cols;  // the visible ones, fixed first
    for (int r = 0; r < fixed_rows_; ++r) rows.push_back(r);
    for (int r = first_row(); r <= last_row; ++r) rows.push_back(r);
    for (int c = 0; c < fixed_cols_; ++c) cols.push_back(c);
    for (int c = first_col(); c <= last_col; ++c) cols.push_back(c);
    auto visible_row = [&](int r) {
        return r >= 0 && (r < fixed_rows_ || (r >= first_row() && r <= last_row));
    };
    auto visible_col = [&](int c) {
        return c >= 0 && (c < fixed_cols_ || (c >= first_col() && c <= last_col));
    };

    // What is behind the grid (the off-screen bitmap's fill, or the erase).
    cv.fill(target.clip, colors_.background);
    // 2. Header areas and the data area.
    if (fy > 0 && x_end > 0) cv.fill({0, 0, x_end, fy}, colors_.fixed);
    // Starts below fy because the top strip has already filled the corner.
    if (fx > 0 && y_end > fy) cv.fill({0, fy, fx, y_end}, colors_.fixed);
    if (x_end > fx && y_end > fy) cv.fill({fx, fy, x_end, y_end}, colors_.cell);
    // 3. The block over the visible data area, its header strips shaded.
    if (block_.valid()) {
        // The block is cut to the data cells in view: rows 2 to 9 with 4 to 7 visible give 4 to 7.
        // An empty cut draws nothing.
        const int r0 = std::max(block_.top, first_row());
        const int r1 = std::min(block_.bottom, last_row);
        const int c0 = std::max(block_.left, first_col());
        const int c1 = std::min(block_.right, last_col);
        if (r0 <= r1 && c0 <= c1) {
            const winui::Rect b{ca.position(c0), ra.position(r0), ca.position(c1) + ca.size(c1),
                                ra.position(r1) + ra.size(r1)};
            cv.fill(b, colors_.selection);
            const winui::Color shadow = winui::sys_color(winui::SysColor::ButtonShadow);
            if (fy > 0) cv.fill({b.left, 0, b.right, fy}, shadow);
            if (fx > 0) cv.fill({0, b.top, fx, b.bottom}, shadow);
        }
    }
    // 4. The selection list; inside the block it shows toggled.
    std::set<std::pair<int, int>> selected;
    for (const CellRange& s : selection_) {
        // Goes into the set before the visibility test; step 7 looks the cells up there for their
        // text colour. An entry stands for one cell, named by its top and left.
        selected.insert({s.top, s.left});
        if (!visible_row(s.top) || !visible_col(s.left)) continue;
        cv.fill(cell_rect(s.top, s.left), block_.contains(s.top, s.left) ? colors_.cell : colors_.selection);
    }
    // 5. Grid lines.
    dc.set_pen_color(winui::rgb(0, 0, 0));
    if (x_end > 0 && y_end > 0) {
        cv.line({0, 0}, {x_end - 1, 0});
        cv.line({0, 0}, {0, y_end - 1});
    }
    for (int c : cols) {
        // Right edges are exclusive, so the line takes the cell's last pixel: 50 + 100 - 1 = 149.
        const int x = ca.position(c) + ca.size(c) - 1;
        // With data lines off, a data column's line stops at the header's lower edge; without
        // header rows that is 0 and no line is drawn.
        const int bottom = (c < fixed_cols_ || data_lines_) ? y_end : fy;
        if (bottom > 0) cv.line({x, 0}, {x, bottom - 1});
    }
    for (int r : rows) {
        const int y = ra.position(r) + ra.size(r) - 1;
        const int right = (r < fixed_rows_ || data_lines_) ? x_end : fx;
        if (right > 0) cv.line({0, y}, {right - 1, y});
    }
    // 6. The raised look of the header cells.
    dc.set_pen_color(winui::rgb(255, 255, 255));
    for (int r : rows) {
        for (int c : cols) {
            // Only header cells get the white lines, drawn one pixel inside the top and left edges
            // so that the black grid lines stay whole.
            if (r >= fixed_rows_ && c >= fixed_cols_) continue;
            const winui::Rect cr = cell_rect(r, c);
            cv.line({cr.left + 1, cr.top + 1}, {cr.right - 2, cr.top + 1});
            cv.line({cr.left + 1, cr.top + 1}, {cr.left + 1, cr.bottom - 2});
        }
    }
    // 7. Texts, header cells first.
    dc.set_transparent(true);
    dc.select_font(font_);
    for (int pass = 0; pass < 2; ++pass) {
        for (int r : rows) {
            for (int c : cols) {
                const bool header = r < fixed_rows_ || c < fixed_cols_;
                // The first pass takes the header cells and the second the data cells, so a data
                // text that runs over is drawn above the headers.
                if (header != (pass == 0)) continue;
                dc.set_text_color(selected.count({r, c}) ? colors_.selected_text : colors_.text);
                // draw_cell receives its rectangle already in target units, so an override must
                // not scale it again; at 300 ppi a margin of 2 becomes 600 / 96 = 6.
                const winui::Rect cr = cv.map(cell_rect(r, c));
                const int m = cv.map(margin_);
                draw_cell(dc, r, c, {cr.left + m, cr.top + m, cr.right - m, cr.bottom - m});
            }
        }
    }
    // 8. The text being typed.
    paint_overlay(dc);
}

}  // namespace cvn::anx
