// Item lists and the window system's list and combo boxes: filling a box
// from a list and reading a box back into it.
#include <string>
#include <vector>

#include "cvn/winui/dialog.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "item_list.hpp"

namespace cvn::wizard {

using namespace cvn::winui;

namespace {

bool multiple_selection(Hwnd box) {
    // Either style allows several selected lines. Callers need to know because the window system
    // takes LB_SETSEL and LB_SETCARETINDEX for such boxes and LB_SETCURSEL for single-selection
    // ones.
    return (get_window_long(box, GWL_STYLE) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}

int line_count(Hwnd box, bool combo) {
    const LResult n = send_message(box, combo ? CB_GETCOUNT : LB_GETCOUNT);
    // The box answers a negative number on an error, which counts as no lines, so the reading
    // loops do not run.
    return n < 0 ? 0 : static_cast<int>(n);
}

}  // namespace

std::string box_line(Hwnd box, int i, bool combo) {
    const LResult n = send_message(box, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, static_cast<WParam>(i));
    if (n < 0) return {};
    // The length leaves out the closing NUL that the box writes as well, hence the extra byte. The
    // resize below drops it again and never keeps more than the n characters asked for.
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    const LResult got = send_message(box, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WParam>(i),
                                     reinterpret_cast<LParam>(text.data()));
    text.resize(got < 0 ? 0 : std::min(static_cast<std::size_t>(got), static_cast<std::size_t>(n)));
    return text;
}

namespace {

std::vector<std::int32_t> selected_lines(Hwnd box) {
    // A single-selection box answers this message with an error, so it gives an empty result just
    // like a box with nothing selected.
    const LResult n = send_message(box, LB_GETSELCOUNT);
    if (n <= 0) return {};
    std::vector<std::int32_t> out(static_cast<std::size_t>(n));
    const LResult got =
        send_message(box, LB_GETSELITEMS, static_cast<WParam>(n), reinterpret_cast<LParam>(out.data()));
    out.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return out;
}

void add_line(Hwnd box, const std::string& text, bool combo) {
    (void)send_message(box, combo ? CB_ADDSTRING : LB_ADDSTRING, 0, reinterpret_cast<LParam>(text.c_str()));
}

}  // namespace

void CItemList::fill_list_box(Hwnd box) const {
    (void)send_message(box, LB_RESETCONTENT);
    const bool multi = multiple_selection(box);
    int widest = 0;
    DrawContext* dc = get_dc(box);
    // The box's own font must be selected before measuring, otherwise the widths would be those of
    // the context's default font. Without a context the extent stays 0.
    if (dc != nullptr) (void)dc->select_font(static_cast<FontHandle>(send_message(box, WM_GETFONT)));
    for (std::size_t i = 0; i < items_.size(); ++i) {
        add_line(box, items_[i]->text, false);
        if (dc != nullptr) widest = std::max(widest, dc->text_extent(items_[i]->text).x);
    }
    if (dc != nullptr) release_dc(box, dc);
    // Each line is set or cleared by its item's position, so line i of the box must be item i of
    // the list. Without the marks flag the fresh box keeps no selection.
    if (marks_flag_ && multi) {
        for (std::size_t i = 0; i < items_.size(); ++i)
            (void)send_message(box, LB_SETSEL, is_marked(static_cast<int>(i)) ? 1 : 0,
                               static_cast<LParam>(i));
    }
    (void)send_message(box, LB_SETHORIZONTALEXTENT, static_cast<WParam>(widest));
    if (multi)
        (void)send_message(box, LB_SETCARETINDEX, static_cast<WParam>(current_));
    else
        (void)send_message(box, LB_SETCURSEL, static_cast<WParam>(current_));
}

void CItemList::fill_combo_box(Hwnd box) const {
    (void)send_message(box, CB_RESETCONTENT);
    for (const auto& item : items_) add_line(box, item->text, true);
    (void)send_message(box, CB_SETCURSEL, static_cast<WParam>(current_));
}

void CItemList::fill_list_box_all_selected(Hwnd box) const {
    (void)send_message(box, LB_RESETCONTENT);
    for (const auto& item : items_) add_line(box, item->text, false);
    (void)send_message(box, LB_SETSEL, 1, -1);
    (void)send_message(box, LB_SETCARETINDEX, 0);
}

void CItemList::select_listed(Hwnd box) const {
    const bool multi = multiple_selection(box);
    for (const auto& item : items_) {
        // Starting at -1 searches the box from its first line. Items the box lacks are skipped; in
        // a single-selection box each hit replaces the one before, so the last item found stays
        // selected.
        const LResult at = send_message(box, LB_FINDSTRINGEXACT, static_cast<WParam>(-1),
                                        reinterpret_cast<LParam>(item->text.c_str()));
        if (at < 0) continue;
        if (multi)
            (void)send_message(box, LB_SETSEL, 1, at);
        else
            (void)send_message(box, LB_SETCURSEL, static_cast<WParam>(at));
    }
}

void CItemList::read_list_box(Hwnd box) {
    empty();
    const int n = line_count(box, false);
    for (int i = 0; i < n; ++i) add(box_line(box, i, false));
    if (multiple_selection(box)) {
        marks_flag_ = true;
        // Adding a line that begins with "+" has already left a mark, so the marks are cleared
        // before the box's real selection goes in.
        marks_.clear();
        for (std::int32_t i : selected_lines(box)) add_mark(i);
    } else {
        // This has to follow the adding, since each add moves the current index to the new item.
        // No selection gives index 0.
        const LResult cur = send_message(box, LB_GETCURSEL);
        current_ = cur < 0 ? 0 : static_cast<int>(cur);
    }
}

void CItemList::read_combo_box(Hwnd box) {
    empty();
    const int n = line_count(box, true);
    for (int i = 0; i < n; ++i) {
        std::string line = box_line(box, i, true);
        if (line.size() > kComboLineMax) line.resize(kComboLineMax);
        add(line);
    }
    // Read after the lines are added, because each add moves the current index.
    const LResult cur = send_message(box, CB_GETCURSEL);
    current_ = cur < 0 ? 0 : static_cast<int>(cur);
}

bool CItemList::read_selection_with_all(Hwnd box) {
    const int n = line_count(box, false);
    // The selection is taken before anything in the box changes. The caret line selected further
    // down is not in this copy, so an empty selection still counts as "all".
    std::vector<std::int32_t> selected = selected_lines(box);
    const bool first_selected = send_message(box, LB_GETSEL, 0) > 0;
    empty();
    marks_flag_ = true;
    if (selected.empty() && n > 0) {
        const LResult caret = send_message(box, LB_GETCARETINDEX);
        (void)send_message(box, LB_SETSEL, 1, caret < 0 ? 0 : caret);
    }
    if (first_selected || n == 1 || selected.empty()) {
        const int from = n == 1 ? 0 : 1;
        for (int i = from; i < n; ++i) {
            add(box_line(box, i, false));
            add_mark(i - from);
        }
        return true;
    }
    for (int i = 1; i < n; ++i) add(box_line(box, i, false));
    for (std::int32_t i : selected) add_mark(i - 1);
    return false;
}

}  // namespace cvn::wizard
