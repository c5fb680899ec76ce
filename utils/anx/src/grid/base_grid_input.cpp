// COXBaseGrid: the window's messages, the selection list and block, mouse
// gestures (blocks, rows, columns, the whole grid, column and row sizing),
// keyboard navigation, scrolling, notifications and the clipboard copy.
#include <algorithm>
#include <cstdlib>
#include <set>

#include "base_grid.hpp"
#include "cvn/winui/clipboard.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/window_services.hpp"

namespace cvn::anx {

using namespace winui;

// ---- messages ----

LResult COXBaseGrid::handle(std::uint32_t msg, WParam wp, LParam lp) {
    // A message is either answered here with its own result or falls to the end, where the
    // previous window procedure gets it, or the default one if none was stored. Key handlers
    // decide this by their return value.
    const Hwnd w = hwnd_;
    const Point p{point_x(lp), point_y(lp)};
    switch (msg) {
        case WM_PAINT: {
            DrawContext* dc = begin_paint(w);
            // The paint structure is closed by end_paint even when no drawing context came back,
            // so that the update region is validated and WM_PAINT does not repeat endlessly.
            if (dc != nullptr) paint(*dc, PaintTarget{client(), 0});
            end_paint(w);
            return 0;
        }
        case WM_SIZE:
            recompute_scroll_ranges();
            invalidate_all();
            return 0;
        case WM_GETDLGCODE:
            return kGridDlgCode;
        case WM_LBUTTONDOWN:
            button_down(wp, p);
            return 0;
        case WM_MOUSEMOVE:
            mouse_move(p);
            return 0;
        case WM_LBUTTONUP:
            button_up(wp, p);
            return 0;
        case WM_LBUTTONDBLCLK:
            double_click(p);
            return 0;
        case WM_KEYDOWN:
            // False means the key has no meaning for the grid, so the message goes on to the
            // previous procedure.
            if (key_down(static_cast<int>(wp))) return 0;
            break;
        case WM_CHAR:
            if (on_char(static_cast<unsigned>(wp))) return 0;
            break;
        case WM_VSCROLL:
            scroll(SB_VERT, low_word(wp), static_cast<int>(high_word(wp)));
            return 0;
        case WM_HSCROLL:
            scroll(SB_HORZ, low_word(wp), static_cast<int>(high_word(wp)));
            return 0;
        case WM_NCDESTROY: {
            // This is the last message of the window. The procedure is copied first, then the
            // property and hwnd_ are dropped, so that the forwarded call still runs while
            // post_to_parent already sees a grid without a window.
            const WndProc prev = prev_proc_;
            remove_prop(w, "CvnAnxGridObject");
            hwnd_ = nullptr;
            return call_window_proc(prev, w, msg, wp, lp);
        }
        default:
            break;
    }
    return prev_proc_ ? call_window_proc(prev_proc_, w, msg, wp, lp) : def_window_proc(w, msg, wp, lp);
}

void COXBaseGrid::post_to_parent(std::uint32_t msg, WParam wp, LParam lp) const {
    if (hwnd_ == nullptr) return;
    // Posted rather than sent: the parent reacts only after the current mouse handling has
    // returned, so it sees the finished selection.
    if (const Hwnd parent = get_parent(hwnd_)) post_message(parent, msg, wp, lp);
}

// ---- selection ----

void COXBaseGrid::set_block(const CellRange& b) {
    // An invalid range is stored as the default one, so the other methods need only ask
    // block_.valid().
    block_ = b.valid() ? b : CellRange{};
    invalidate_all();
}

// The list holds single cells without duplicates, because a cell already present is taken out
// instead of being added again. The search is linear, so large ranges cost the list length for
// each cell.
void COXBaseGrid::toggle_cell(int row, int col) {
    const CellRange cell = CellRange::single(row, col);
    const auto it = std::find(selection_.begin(), selection_.end(), cell);
    if (it != selection_.end())
        selection_.erase(it);
    else
        selection_.push_back(cell);
    invalidate_all();
}

// Toggles each cell and does not simply add it: over cells already selected the range deselects
// them. Callers that want exactly this range selected, such as button_up without Ctrl, call
// clear_selection first.
void COXBaseGrid::select_range(CellRange r) {
    if (!r.valid()) return;
    for (int row = r.top; row <= r.bottom; ++row)
        for (int col = r.left; col <= r.right; ++col) toggle_cell(row, col);
    invalidate_all();
}

void COXBaseGrid::clear_selection() {
    if (selection_.empty()) return;
    selection_.clear();
    invalidate_all();
}

void COXBaseGrid::select_row(int row) {
    if (row < 0 || row >= row_count() || col_count() == 0) return;
    // Fixed columns are included, and since select_range toggles, a second call on a fully
    // selected row takes it out again.
    select_range({row, 0, row, col_count() - 1});
}

void COXBaseGrid::set_current_cell(int row, int col) {
    current_ = {row, col};
}

// Counts the listed cells of each row and reports the rows that have enough of them. The result
// follows the order in which rows first appear in the list, not the row order.
bool COXBaseGrid::get_selected_rows(std::vector<int>& rows) {
    rows.clear();
    std::vector<std::pair<int, int>> counts;  // row, selected cells, in order of first appearance
    for (const CellRange& s : selection_) {
        if (s.top != s.bottom || s.left != s.right || s.top < 0 || s.top >= row_count() || s.left < 0 ||
            s.left >= col_count()) {
            message_box(hwnd_, "COXBaseGrid::GetSelectedCells: cell list is corrupted!", "",
                        MB_OK | MB_ICONWARNING);
            continue;
        }
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == s.top; });
        if (it == counts.end())
            counts.push_back({s.top, 1});
        else
            ++it->second;
    }
    for (const auto& [row, n] : counts)
        if (n >= col_count() - fixed_cols_) rows.push_back(row);
    return true;
}

// Fills two parallel lists, rows[i] and cols[i] naming one cell. In row selection mode both come
// back empty with false, and get_selected_rows is the one to ask.
bool COXBaseGrid::get_selected_cells(std::vector<int>& rows, std::vector<int>& cols) const {
    rows.clear();
    cols.clear();
    if (row_selection_) return false;
    for (const CellRange& s : selection_) {
        if (s.top != s.bottom || s.left != s.right) continue;
        rows.push_back(s.top);
        cols.push_back(s.left);
    }
    return true;
}

// ---- mouse ----

int COXBaseGrid::pointer_zone(Point p) const {
    const Cell hit = hit_test(p);
    if (!hit.valid()) return 0;
    const Rect r = cell_rect(hit.row, hit.col);
    if (hit.row < fixed_rows_) {
        // The left edge sizes the column before it, so column 0, having none before it, is caught
        // only at its right edge.
        if ((hit.col != 0 && p.x - r.left <= kSizingZone) || r.right - p.x <= kSizingZone) return 1;
        return 0;
    }
    if (hit.col < fixed_cols_) {
        if ((hit.row != 0 && p.y - r.top <= kSizingZone) || r.bottom - p.y <= kSizingZone) return 2;
    }
    return 0;
}

// Moves the sizing line by inverting pixels: inverting the same strip twice restores the picture,
// so nothing needs repainting. The old strip must be inverted at exactly the place kept in
// line_at_ before the new one is drawn. A point with negative x only erases.
void COXBaseGrid::size_line(Point p) {
    DrawContext* dc = get_dc(hwnd_);
    if (dc == nullptr) return;
    const Rect c = client();
    if (line_shown_) {
        dc->invert_rect(drag_ == kDragColumnSize ? Rect{line_at_.x, 0, line_at_.x + 2, c.bottom}
                                                 : Rect{0, line_at_.y, c.right, line_at_.y + 2});
    }
    line_shown_ = p.x >= 0;
    line_at_ = p;
    if (line_shown_) {
        dc->invert_rect(drag_ == kDragColumnSize ? Rect{p.x, 0, p.x + 2, c.bottom}
                                                 : Rect{0, p.y, c.right, p.y + 2});
    }
    release_dc(hwnd_, dc);
}

void COXBaseGrid::button_down(WParam wp, Point p) {
    // 1. Focus, capture, the end of typing and of the edit window.
    set_focus(hwnd_);
    // With the capture set, moves and the release arrive even when the pointer leaves the window.
    // button_up gives it back.
    set_capture(hwnd_);
    end_typing(false);
    before_button_down();
    // 2. The anchor.
    anchor_ = hit_test(p);
    move_cell_ = anchor_;
    // 3, 4. Sizing a column or a row.
    const int zone = pointer_zone(p);
    if (zone != 0 && anchor_.valid()) {
        const Rect r = cell_rect(anchor_.row, anchor_.col);
        const Rect c = client();
        Rect confine;
        if (zone == 1) {
            drag_ = kDragColumnSize;
            // More than kSizingZone from the left edge means the cell's own right edge was caught,
            // otherwise the edge shared with the previous column. In a very narrow column 0 this
            // can give -1, which button_up rejects before writing a width.
            resizing_ = p.x - r.left > kSizingZone ? anchor_.col : anchor_.col - 1;
            const int left = col_axis().position(resizing_);
            // The pointer cannot go left of the sized column's start, which keeps the new width
            // from going negative; the part scrolled out to the left is cut at 0.
            confine = {std::max(left, 0), c.top, c.right, c.bottom};
        } else {
            drag_ = kDragRowSize;
            resizing_ = p.y - r.top > kSizingZone ? anchor_.row : anchor_.row - 1;
            const int top = row_axis().position(resizing_);
            confine = {c.left, std::max(top, 0), c.right, c.bottom};
        }
        // No line is on screen yet. Were the flag left set, size_line would first invert a stale
        // strip and so draw a line that nobody erases.
        line_shown_ = false;
        size_line(p);
        // clip_cursor takes screen coordinates, while the rectangle so far is in client ones.
        const Point tl = client_to_screen(hwnd_, {confine.left, confine.top});
        const Rect screen{tl.x, tl.y, tl.x + confine.width(), tl.y + confine.height()};
        clip_cursor(&screen);
        pointer_ = p;
        after_button_down();
        return;
    }
    // 5. A gesture by where the anchor is.
    if (!anchor_.valid()) return;
    invalidate_all();  // the old block
    // Shift extends only when an earlier click or arrow key left a starting cell; otherwise the
    // click counts as a plain one.
    const bool shift = (wp & MK_SHIFT) != 0 && ext_start_.valid();
    const int last_row = row_count() - 1;
    const int last_col = col_count() - 1;
    if (anchor_.row == 0 && anchor_.col == 0 && fixed_rows_ > 0 && fixed_cols_ > 0) {
        drag_ = kDragAll;
        // In row selection mode the block starts below the header rows, so that only data rows
        // enter the selection list.
        block_ = {row_selection_ ? fixed_rows_ : 0, 0, last_row, last_col};
    } else if (anchor_.row < fixed_rows_) {
        if (row_selection_) {
            // Columns cannot be chosen in row selection mode, so a click on a header row starts no
            // gesture and drops the block.
            drag_ = kDragIdle;
            block_ = {};
        } else {
            drag_ = kDragColumns;
            block_ = {0, anchor_.col, last_row, anchor_.col};
        }
    } else if (anchor_.col < fixed_cols_) {
        drag_ = kDragRows;
        block_ = {anchor_.row, 0, anchor_.row, last_col};
    } else if (row_selection_) {
        drag_ = kDragRows;
        // A plain click moves the extension start; a Shift click keeps it, so several Shift clicks
        // in turn all span from the same row.
        if (!shift) ext_start_ = anchor_;
        block_ = {std::min(ext_start_.row, anchor_.row), fixed_cols_, std::max(ext_start_.row, anchor_.row),
                  last_col};
    } else {
        drag_ = kDragBlock;
        if (!shift) ext_start_ = anchor_;
        // With the start at row 2, column 1, a Shift click on row 5, column 3 gives rows 2 to 5
        // and columns 1 to 3. The corners may come in either order.
        block_ = CellRange::spanned(ext_start_, anchor_);
    }
    // 6.
    invalidate_all();
    pointer_ = p;
    after_button_down();
}

void COXBaseGrid::mouse_move(Point p) {
    // Without a gesture the move only picks the pointer shape, using the same zone test with which
    // button_down decides whether to size.
    if (drag_ == kDragIdle) {
        const int zone = pointer_zone(p);
        set_cursor(load_cursor("", zone == 1 ? "SIZEWE" : zone == 2 ? "SIZENS" : "ARROW"));
        return;
    }
    if (!anchor_.valid()) return;
    if (drag_ == kDragColumnSize || drag_ == kDragRowSize) {
        size_line(p);
        return;
    }
    const Cell at = hit_test(p);
    // Moves within one cell change nothing, and leaving here saves a full repaint for each of
    // them.
    if (at == move_cell_) return;
    move_cell_ = at;
    const bool data_row = at.row >= fixed_rows_;
    const bool data_col = at.col >= fixed_cols_;
    switch (drag_) {
        case kDragBlock:
            // Over the headers or outside the cells the block keeps its last good extent.
            if (!at.valid() || !data_row || !data_col) return;
            block_ = CellRange::spanned(anchor_, at);
            break;
        case kDragRows:
            if (at.row < 0 || !data_row) return;
            // Only the rows change; the columns stay as button_down set them, with or without the
            // fixed ones.
            block_.top = std::min(anchor_.row, at.row);
            block_.bottom = std::max(anchor_.row, at.row);
            break;
        case kDragColumns:
            if (row_selection_ || at.col < 0 || !data_col) return;
            block_.left = std::min(anchor_.col, at.col);
            block_.right = std::max(anchor_.col, at.col);
            break;
        default:
            return;
    }
    invalidate_all();
}

void COXBaseGrid::button_up(WParam wp, Point p) {
    // 1.
    if (const Cell at = hit_test(p); at.valid()) last_mouse_ = at;
    release_capture();
    clip_cursor(nullptr);
    // 2.
    switch (drag_) {
        case kDragBlock:
            current_ = last_mouse_;
            break;
        case kDragRows:
            current_ = {last_mouse_.row, fixed_cols_};
            break;
        case kDragColumns:
            current_ = {fixed_rows_, last_mouse_.col};
            break;
        case kDragAll:
            current_ = {block_.top, block_.left};
            break;
        case kDragColumnSize:
        case kDragRowSize: {
            const bool cols = drag_ == kDragColumnSize;
            // drag_ must still hold the sizing kind here, because size_line chooses the vertical
            // or horizontal strip by it. It is reset further down.
            size_line({-1, -1});  // erase the line
            if (cols && resizing_ >= 0 && resizing_ < col_count())
                widths_[static_cast<std::size_t>(resizing_)] =
                    std::max(0, p.x - col_axis().position(resizing_));
            if (!cols && resizing_ >= 0 && resizing_ < row_count())
                heights_[static_cast<std::size_t>(resizing_)] =
                    std::max(0, p.y - row_axis().position(resizing_));
            resizing_ = -1;
            // New sizes change what fits, so the scroll limits must follow before the repaint.
            recompute_scroll_ranges();
            invalidate_all();
            break;
        }
        default:
            break;
    }
    // 3. The block joins the selection (alone unless Ctrl adds it).
    if (block_.valid()) {
        // The comparison is exact: Ctrl together with Shift replaces the selection like a plain
        // release. With Ctrl alone, select_range toggles, so dragging over selected cells removes
        // them.
        if (!(wp == MK_CONTROL && multi_selection_)) clear_selection();
        select_range(block_);
        // From here the cells live in the selection list. A block left valid would be added again
        // by the next release.
        block_ = {};
        invalidate_all();
    }
    // 4.
    drag_ = kDragIdle;
    // Posted under the grid's control id, and only if the press had hit a cell.
    if (anchor_.valid())
        post_to_parent(WM_COMMAND,
                       make_wparam(static_cast<std::uint32_t>(get_dlg_ctrl_id(hwnd_)), kGridNotifyRelease),
                       reinterpret_cast<LParam>(hwnd_));
    after_button_up();
}

void COXBaseGrid::double_click(Point p) {
    if (!hit_test(p).valid()) return;
    post_to_parent(WM_COMMAND,
                   make_wparam(static_cast<std::uint32_t>(get_dlg_ctrl_id(hwnd_)), kGridNotifyDoubleClick),
                   reinterpret_cast<LParam>(hwnd_));
    after_double_click();
}

// ---- keys ----

bool COXBaseGrid::key_down(int vk) {
    switch (vk) {
        case VK_PRIOR:
        case VK_NEXT:
            // The scroll comes first because the block is then placed on the new first_row(),
            // keeping only its left column.
            scroll(SB_VERT, vk == VK_NEXT ? SB_PAGEDOWN : SB_PAGEUP, 0);
            block_ = block_.valid() ? CellRange::single(first_row(), block_.left) : CellRange{};
            if (block_.valid() && block_.top >= row_count()) block_ = {};
            end_typing(false);
            invalidate_all();
            return true;
        case VK_END:
            scroll(SB_VERT, SB_BOTTOM, 0);
            // The end key goes to the last rows but back to the first columns, then marks the
            // first data cell of the top row there.
            scroll(SB_HORZ, SB_LEFT, 0);
            block_ = first_row() < row_count() && fixed_cols_ < col_count()
                         ? CellRange::single(first_row(), fixed_cols_)
                         : CellRange{};
            end_typing(false);
            invalidate_all();
            return true;
        case VK_HOME:
            scroll(SB_VERT, SB_TOP, 0);
            scroll(SB_HORZ, SB_LEFT, 0);
            // The block is trimmed to the present grid size. If none is left, the selection list
            // is emptied as well.
            if (block_.valid()) {
                block_.bottom = std::min(block_.bottom, row_count() - 1);
                block_.right = std::min(block_.right, col_count() - 1);
            }
            if (!block_.valid()) {
                block_ = {};
                clear_selection();
            }
            end_typing(false);
            invalidate_all();
            return true;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
            arrow(vk);
            return true;
        case 'C':
            // A negative state means the key is down. A plain C is not taken and goes on as an
            // ordinary key.
            if (get_key_state(VK_CONTROL) < 0) {
                copy_to_clipboard();
                return true;
            }
            return false;
        default:
            return false;
    }
}

// Moves the current cell by one and toggles cells to match: a plain arrow leaves one selected,
// Shift grows or shrinks the selection from ext_start_.
void COXBaseGrid::arrow(int vk) {
    end_typing(false);
    const Cell old = current_;
    Cell to = old;
    if (!old.valid()) {
        // No current cell yet: the first data cell becomes it.
        to = {fixed_rows_, fixed_cols_};
        if (to.row >= row_count() || to.col >= col_count()) return;
    } else if (vk == VK_LEFT) {
        // Stops at the first data column but never pushes a header cell forward. With 1 fixed
        // column, column 3 goes to 2, column 1 stays at 1 and column 0 stays at 0.
        to.col = std::max(old.col - 1, std::min(old.col, fixed_cols_));
    } else if (vk == VK_UP) {
        to.row = std::max(old.row - 1, std::min(old.row, fixed_rows_));
    } else if (vk == VK_RIGHT) {
        to.col = std::min(old.col + 1, col_count() - 1);
    } else {
        to.row = std::min(old.row + 1, row_count() - 1);
    }
    // At the edge nothing happens at all; the selection is kept even without Shift.
    if (to == old) return;
    const bool shift = get_key_state(VK_SHIFT) < 0;
    Cell toggled = to;
    if (!shift || !old.valid()) {
        key_extending_ = false;
        anchor_ = to;
        ext_start_ = to;
        clear_selection();
    } else {
        // Only the first Shift arrow of a run sets the start, to the cell being left. Later ones
        // measure against it until a plain arrow ends the run.
        if (!key_extending_) {
            key_extending_ = true;
            ext_start_ = old;
        }
        // Moving back towards the extension start gives up the cell left.
        const bool back = vk == VK_UP || vk == VK_DOWN
                              ? std::abs(to.row - ext_start_.row) < std::abs(old.row - ext_start_.row)
                              : std::abs(to.col - ext_start_.col) < std::abs(old.col - ext_start_.col);
        if (back) toggled = old;
    }
    // An extension begun in a header column works on whole rows, one begun in a header row on
    // whole columns, matching what a mouse drag there selects.
    if (row_selection_ || ext_start_.col < fixed_cols_)
        select_range({toggled.row, 0, toggled.row, col_count() - 1});
    else if (ext_start_.row < fixed_rows_)
        select_range({0, toggled.col, row_count() - 1, toggled.col});
    else
        toggle_cell(toggled.row, toggled.col);
    current_ = to;
    if (!fully_visible(to.row, to.col)) {
        // The scroll is posted, so it runs through handle after this key is finished, and moves by
        // one line, which matches the single step of the cell.
        if (vk == VK_UP || vk == VK_DOWN)
            post_message(hwnd_, WM_VSCROLL, vk == VK_UP ? SB_LINEUP : SB_LINEDOWN, 0);
        else
            post_message(hwnd_, WM_HSCROLL, vk == VK_LEFT ? SB_LINELEFT : SB_LINERIGHT, 0);
    }
    after_key_move();
}

// ---- scrolling ----

void COXBaseGrid::scroll(int bar, std::uint32_t request, int thumb) {
    const bool vertical = bar == SB_VERT;
    const Axis axis = vertical ? row_axis() : col_axis();
    const int limit = vertical ? limits_.rows : limits_.cols;
    const int room = (vertical ? client().height() : client().width()) - axis.fixed_extent();
    // A reference, so assigning pos below changes the grid's own scroll position.
    int& pos = vertical ? vpos_ : hpos_;
    const int last = row_count() - 1;
    // Taken before the move, so that last_row_shown is called only when the last row comes into
    // view, not on each scroll while it stays visible.
    const bool last_was_shown = vertical && last >= 0 && fully_visible(last, std::max(0, first_col()));
    int to = pos;
    // Windows gives the vertical and horizontal requests the same values, so SB_LINEUP,
    // SB_PAGEDOWN or SB_BOTTOM arrive at the matching horizontal names.
    switch (request) {
        case SB_LINELEFT:
            to = pos - 1;
            break;
        case SB_LINERIGHT:
            if (!vertical && (!hbar_ || pos >= limit)) return;  // refused
            to = pos + 1;
            break;
        case SB_PAGELEFT: {
            // Back as many as fit in the visible size.
            int used = 0;
            int i = axis.first_visible() - 1;
            for (; i >= axis.fixed && used + axis.size(i) <= room; --i) used += axis.size(i);
            // With 1 fixed row, row 10 on top, rows of 20 and room for 100, rows 9 to 5 fit and i
            // ends at 4, so the position goes from 9 to 4. A row taller than the room still moves
            // one back.
            to = std::min(pos - 1, i + 1 - axis.fixed);
            break;
        }
        case SB_PAGERIGHT: {
            int used = 0;
            int n = 0;
            for (int i = axis.first_visible(); i < axis.count() && used + axis.size(i) <= room; ++i) {
                used += axis.size(i);
                ++n;
            }
            // Only items that fit entirely are counted, so one cut off at the edge comes first on
            // the next page. At least one step is made even if the first item alone is too large.
            to = pos + std::max(1, n);
            break;
        }
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            to = thumb;
            break;
        case SB_LEFT:
            to = 0;
            break;
        case SB_RIGHT:
            if (!vertical) return;
            to = limit;
            break;
        default:
            return;
    }
    to = std::clamp(to, 0, limit);
    if (to == pos) return;
    pos = to;
    if (hwnd_ != nullptr) set_scroll_pos(hwnd_, bar, pos);
    invalidate_all();
    if (vertical && !last_was_shown && fully_visible(last, std::max(0, first_col()))) last_row_shown();
}

// ---- clipboard ----

std::vector<int> COXBaseGrid::copy_rows() const {
    std::vector<int> out;
    if (copy_headers_)
        for (int r = 0; r < fixed_rows_ && r < block_.top; ++r) out.push_back(r);
    for (int r = block_.top; r <= block_.bottom; ++r) out.push_back(r);
    return out;
}

std::vector<int> COXBaseGrid::copy_cols() const {
    std::vector<int> out;
    if (copy_headers_)
        for (int c = 0; c < fixed_cols_ && c < block_.left; ++c) out.push_back(c);
    for (int c = block_.left; c <= block_.right; ++c) out.push_back(c);
    return out;
}

// Builds lines of tab-separated cells from the block if there is one, else from the selection
// list. With neither, the result is just the terminator.
std::string COXBaseGrid::copy_text() const {
    std::vector<int> rows, cols;
    std::set<std::pair<int, int>> only;  // with the selection list: the cells that give their text
    if (block_.valid()) {
        rows = copy_rows();
        cols = copy_cols();
    } else if (!selection_.empty()) {
        std::set<int> sel_rows, sel_cols;
        for (const CellRange& s : selection_) {
            sel_rows.insert(s.top);
            sel_cols.insert(s.left);
            only.insert({s.top, s.left});
        }
        if (copy_headers_) {
            for (int r = 0; r < fixed_rows_; ++r) rows.push_back(r);
            for (int c = 0; c < fixed_cols_; ++c) cols.push_back(c);
        }
        if (row_selection_) {
            for (int r : sel_rows)
                if (r >= fixed_rows_ || !copy_headers_) rows.push_back(r);
            for (int c = fixed_cols_; c < col_count(); ++c) cols.push_back(c);
            only.clear();  // whole rows
        } else {
            // The list is copied as its bounding rectangle. Cells (2,1) and (4,3) give 3 lines of
            // 3 fields, with text in two of them; header rows and columns already added are
            // skipped.
            for (int r = *sel_rows.begin(); r <= *sel_rows.rbegin(); ++r)
                if (r >= fixed_rows_ || !copy_headers_) rows.push_back(r);
            for (int c = *sel_cols.begin(); c <= *sel_cols.rbegin(); ++c)
                if (c >= fixed_cols_ || !copy_headers_) cols.push_back(c);
        }
    }
    std::string text;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) text += "\r\n";
        for (std::size_t j = 0; j < cols.size(); ++j) {
            if (j > 0) text += '\t';
            const int r = rows[i];
            const int c = cols[j];
            const bool header = r < fixed_rows_ || c < fixed_cols_;
            // An unselected cell still gets its tab, so the columns stay aligned when pasted.
            if (!only.empty() && !header && only.count({r, c}) == 0) continue;
            for (char ch : cell_text(r, c))
                if (ch != '\r' && ch != '\n') text += ch;
        }
    }
    // CF_TEXT data ends with a null character, which is made part of the string's length here.
    text += '\0';
    return text;
}

bool COXBaseGrid::copy_to_clipboard() {
    // The text is ready before the clipboard is opened, so other programs are locked out only
    // briefly; each path after opening must close it.
    const std::string text = copy_text();
    if (!open_clipboard(hwnd_)) return false;
    if (!empty_clipboard()) {
        close_clipboard();
        return false;
    }
    set_clipboard_data(CF_TEXT, text);
    close_clipboard();
    return true;
}

}  // namespace cvn::anx
