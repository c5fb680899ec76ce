// TextGrid: the cell store, cell texts and extents, row and column words,
// swapping, clearing, deleting and adding rows, in-place typing and the
// in-place edit window.
#include "text_grid.hpp"

#include <algorithm>

#include "cvn/winui/window_services.hpp"
#include "mbtext32.h"

namespace cvn::anx {

using namespace winui;

// A table of owned cell objects is kept in step with the base grid's counts, and drawing,
// measuring and text lookup all go through it. Cell setters end in set_cell, which replaces the
// object in place. Typed characters gather in a buffer painted over the cell and reach the table
// in end_typing; the edit window's text reaches it in before_button_down. The accessors test
// against the counts and then index the vectors directly, so counts_changed has to follow each
// change of a count.
TextGrid::TextGrid(int rows, int cols, int fixed_rows, int fixed_cols)
    : COXBaseGrid(rows, cols, fixed_rows, fixed_cols) {
    // A virtual call made while the base is being constructed does not reach this override, so the
    // store gets its first size here.
    counts_changed();
}

TextGrid::~TextGrid() {
    // The edit is a child window and may already have gone with the grid's window, so the handle
    // is tested first.
    if (edit_ != nullptr && is_window(edit_)) destroy_window(edit_);
}

void TextGrid::counts_changed() {
    const auto rows = static_cast<std::size_t>(row_count());
    const auto cols = static_cast<std::size_t>(col_count());
    // Contents that still fit are kept. New places hold a null pointer and new data words are 0;
    // cells cut off are destroyed.
    cells_.resize(rows);
    for (Row& r : cells_) r.resize(cols);
    row_data_.resize(rows, 0);
    col_data_.resize(cols, 0);
}

bool TextGrid::set_cell(int row, int col, std::unique_ptr<GridCell> cell, bool repaint) {
    if (!inside(row, col)) return false;  // the cell object goes with the unique pointer
    // The assignment destroys the previous cell, so a pointer taken earlier from cell() for this
    // place is no longer valid.
    cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = std::move(cell);
    if (repaint) invalidate_all();
    return true;
}

bool TextGrid::set_cell_text(int row, int col, std::string_view text, bool repaint) {
    return set_cell(row, col, std::make_unique<TextCell>(std::string(text)), repaint);
}

bool TextGrid::set_cell_right_text(int row, int col, std::string_view text, bool repaint) {
    return set_cell(row, col, std::make_unique<AlignedTextCell>(std::string(text), DT_RIGHT), repaint);
}

bool TextGrid::set_cell_centered_text(int row, int col, std::string_view text, bool repaint) {
    return set_cell(row, col, std::make_unique<AlignedTextCell>(std::string(text), DT_CENTER), repaint);
}

bool TextGrid::set_bitmap_cell(int row, int col, BitmapHandle bitmap, int width, int height, int align,
                               bool repaint) {
    return set_cell(row, col, std::make_unique<BitmapCell>(bitmap, width, height, align), repaint);
}

// Null means either a place outside the grid or one that was never filled. Callers here treat both
// alike: empty text, a 0 by 0 extent, nothing drawn.
const GridCell* TextGrid::cell(int row, int col) const {
    if (!inside(row, col)) return nullptr;
    return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)].get();
}

const GridCell* TextGrid::current_cell_object() const {
    return cell(current_.row, current_.col);
}

std::string TextGrid::get_cell_text(int row, int col) const {
    const GridCell* c = cell(row, col);
    return c ? c->text() : std::string();
}

std::string TextGrid::cell_text(int row, int col) const {
    return get_cell_text(row, col);
}

Point TextGrid::get_cell_extent(int row, int col) const {
    DrawContext dc(nullptr, font_handle());
    return cell_extent(row, col, dc);
}

Point TextGrid::cell_extent(int row, int col, const DrawContext& dc) const {
    const GridCell* c = cell(row, col);
    return c ? c->extent(dc) : Point{0, 0};
}

void TextGrid::draw_cell(DrawContext& dc, int row, int col, const Rect& inner) {
    const GridCell* c = cell(row, col);
    if (c == nullptr) return;
    if (draw_in_rect())
        c->draw_in(dc, inner);
    else
        c->draw_at(dc, {inner.left, inner.top});
}

bool TextGrid::set_row_data(int row, std::uint32_t data) {
    if (row < 0 || row >= row_count()) return false;
    row_data_[static_cast<std::size_t>(row)] = data;
    return true;
}

bool TextGrid::set_col_data(int col, std::uint32_t data) {
    if (col < 0 || col >= col_count()) return false;
    col_data_[static_cast<std::size_t>(col)] = data;
    return true;
}

std::uint32_t TextGrid::row_data(int row) const {
    // An index outside the grid gives 0, the same as a row whose word was never set.
    return row >= 0 && row < row_count() ? row_data_[static_cast<std::size_t>(row)] : 0;
}

std::uint32_t TextGrid::col_data(int col) const {
    return col >= 0 && col < col_count() ? col_data_[static_cast<std::size_t>(col)] : 0;
}

bool TextGrid::swap_rows(int a, int b) {
    if (a < 0 || b < 0 || a >= row_count() || b >= row_count()) return false;
    // Swapping the row vectors exchanges only their storage, so the cell objects stay where they
    // are in memory and pointers to them remain valid. The data word travels with its row.
    std::swap(cells_[static_cast<std::size_t>(a)], cells_[static_cast<std::size_t>(b)]);
    std::swap(row_data_[static_cast<std::size_t>(a)], row_data_[static_cast<std::size_t>(b)]);
    invalidate_all();
    return true;
}

bool TextGrid::swap_cols(int a, int b) {
    if (a < 0 || b < 0 || a >= col_count() || b >= col_count()) return false;
    for (Row& r : cells_) std::swap(r[static_cast<std::size_t>(a)], r[static_cast<std::size_t>(b)]);
    std::swap(col_data_[static_cast<std::size_t>(a)], col_data_[static_cast<std::size_t>(b)]);
    invalidate_all();
    return true;
}

void TextGrid::clear() {
    // Each cell object is replaced by a plain text cell, so bitmaps and alignment go too.
    // Repainting is held back until one invalidation at the end.
    for (int r = fixed_rows(); r < row_count(); ++r)
        for (int c = fixed_cols(); c < col_count(); ++c) set_cell_text(r, c, "", false);
    clear_selection();
    invalidate_all();
}

bool TextGrid::delete_row(int row) {
    if (row < fixed_rows() || row >= row_count()) return false;
    // All three lists lose the same index, or the cells, data words and heights of the rows below
    // would stop matching. With five rows, deleting row 2 moves rows 3 and 4 to 2 and 3.
    cells_.erase(cells_.begin() + row);
    row_data_.erase(row_data_.begin() + row);
    heights_.erase(heights_.begin() + row);
    // The count drops by one through the common path (sizes kept).
    set_row_count(row_count());
    return true;
}

void TextGrid::add_rows(int n) {
    if (n > 0) set_row_count(row_count() + n);
}

// ---- the in-place edit window ----

bool TextGrid::open_edit_window() {
    // Only one edit window can be open at a time, and it needs both a grid window and a selection
    // to be placed on.
    if (hwnd_ == nullptr || selection_.empty() || edit_ != nullptr) return false;
    const CellRange& first = selection_.front();
    const Rect r = cell_rect(first.top, first.left);
    edit_ = create_window("edit", get_cell_text(first.top, first.left),
                          WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, r.left, r.top, r.width(),
                          r.height(), hwnd_, kInPlaceEditId);
    if (edit_ == nullptr) return false;
    // The address is remembered because the selection may be different by the time the text is
    // stored.
    edit_cell_ = {first.top, first.left};
    set_focus(edit_);
    return true;
}

void TextGrid::before_button_down() {
    if (edit_ == nullptr) return;
    if (is_window(edit_)) {
        // The text has to be read before the window is destroyed. It goes into the remembered cell
        // as a plain text cell, so an earlier alignment is not kept.
        set_cell_text(edit_cell_.row, edit_cell_.col, get_window_text(edit_), false);
        destroy_window(edit_);
    }
    // Cleared even when the window had already gone, so that open_edit_window can work again.
    edit_ = nullptr;
    edit_cell_ = {};
    set_focus(hwnd_);
}

// ---- typing ----

void TextGrid::end_typing(bool repaint) {
    if (!typing_) return;
    // Once the flag is down, paint_overlay stops drawing the buffer and the repaint shows the
    // stored cell.
    typing_ = false;
    set_cell_text(typing_cell_.row, typing_cell_.col, typed_, false);
    saved_.clear();
    typed_.clear();
    if (repaint) invalidate_all();
}

bool TextGrid::on_char(unsigned ch) {
    if (!typing_allowed()) return false;
    if (!typing_) {
        // Typing starts only with no drag under way, exactly one selected range and its top-left
        // cell fully in view.
        if (drag_mode() != kDragIdle || selection_.size() != 1) return false;
        const CellRange s = selection_.front();
        if (!fully_visible(s.top, s.left)) return false;
        typing_ = true;
        typing_cell_ = {s.top, s.left};
        saved_ = get_cell_text(s.top, s.left);
        // Backspace as the first key edits the existing text, while another character replaces it:
        // from "120", Backspace leaves "12" and 7 gives "7".
        typed_ = ch == VK_BACK ? saved_ : std::string();
    }
    switch (ch) {
        case VK_BACK:
            if (!typed_.empty()) {
                const char* start = typed_.c_str();
                // Steps back by a whole character, so a two-byte character loses both of its
                // bytes.
                const char* prev = GCPrevChar(0, start, start + typed_.size(), 0);
                typed_.resize(static_cast<std::size_t>(prev - start));
            }
            break;
        case VK_ESCAPE:
            // Cancelling takes the same path as accepting, with the old text put back into the
            // buffer first.
            typed_ = saved_;
            end_typing(true);
            return true;
        case VK_TAB:
        case VK_RETURN:
            end_typing(true);
            return true;
        default:
            typed_ += static_cast<char>(ch);
            break;
    }
    show_typed();
    return true;
}

void TextGrid::draw_typed(DrawContext& dc) {
    const Rect r = cell_rect(typing_cell_.row, typing_cell_.col);
    const int m = margin();
    const Rect inner{r.left + m, r.top + m, r.right - m, r.bottom - m};
    // The fill wipes what was drawn for the previous key, which matters when the text has become
    // shorter.
    dc.fill_rect(inner, colors().cell);
    dc.set_transparent(true);
    dc.set_text_color(colors().text);
    dc.select_font(font_handle());
    dc.draw_text(typed_, inner, DT_RIGHT | DT_NOPREFIX);
}

// Draws straight to the window after each key, without waiting for a paint. The cell still holds
// its old text then, so paint_overlay must repeat the drawing whenever the grid repaints.
void TextGrid::show_typed() {
    if (hwnd_ == nullptr) return;
    DrawContext* dc = get_dc(hwnd_);
    if (dc == nullptr) return;
    draw_typed(*dc);
    release_dc(hwnd_, dc);
}

void TextGrid::paint_overlay(DrawContext& dc) {
    if (typing_) draw_typed(dc);
}

}  // namespace cvn::anx
