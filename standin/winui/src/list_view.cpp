// The list view control: items with sub-item texts and item data, list or
// report style with header columns, single or multiple selection, sorting
// by text, the LVN_ITEMCHANGED, NM_CLICK and NM_DBLCLK notifications and a
// dump line per item.
#include <algorithm>

#include "cvn/w32/profile.hpp"
#include "cvn/winui/common_controls.hpp"
#include "cvn/winui/dialog.hpp"
#include "desktop.hpp"

namespace cvn::winui {
namespace {

// Implements a list view as a window procedure over rows and columns kept in the window's control
// data. A row holds its texts, the caller's value and state bits; ListViewData owns the rows and
// describes them for dumps. Messages arrive in list_view_wndproc, while the click functions work
// on the rows directly to imitate a user. Both change the selection through change_state, which
// notifies the parent, and the parent may alter or destroy the list in response, so the click
// functions fetch the data again afterwards.
struct Row {
    // Starts with one empty text, so texts[0] exists in each row and sorting and searching read it
    // without a check.
    std::vector<std::string> texts{std::string()};  // [0] the item, then the sub-items
    LParam param = 0;
    std::uint32_t state = 0;
};

struct ListViewData final : ControlData {
    std::vector<ListViewColumn> columns;
    std::vector<Row> rows;

    // Lists all the texts of a row, including those beyond the columns, which painting leaves out.
    // Columns appear only in report style.
    std::string describe(Hwnd w) const override {
        std::string s = "items=" + std::to_string(rows.size());
        if ((get_window_long(w, GWL_STYLE) & LVS_TYPEMASK) == LVS_REPORT) {
            s += " columns=";
            for (std::size_t c = 0; c < columns.size(); ++c)
                s += (c ? "," : "") + quote(columns[c].text) + ":" + std::to_string(columns[c].width);
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            s += "\n    [" + std::to_string(i) + "]";
            for (std::size_t c = 0; c < rows[i].texts.size(); ++c)
                s += (c ? " | " : " ") + quote(rows[i].texts[c]);
            if (rows[i].state & LVIS_SELECTED) s += " [selected]";
        }
        return s;
    }
};

// The index is signed so that -1 fails the first test before the cast could turn it into a huge
// number.
bool valid(const ListViewData& d, LParam i) {
    return i >= 0 && static_cast<std::size_t>(i) < d.rows.size();
}

// Folds only ASCII capitals; other bytes, including those of multibyte letters, keep their value.
int lower(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
}

// Compares folded characters first and length second: "ab" comes before "ABC", while "Ab" and "aB"
// are equal, neither being less.
bool text_less(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = lower(a[i]);
        const int y = lower(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

int text_width(std::string_view text) {
    return char_count(text) * kSystemFontWidth + 12;
}

// Changes an item's state bits and tells the parent when they changed.
void change_state(Hwnd w, int index, std::uint32_t state, std::uint32_t mask) {
    ListViewData* d = control<ListViewData>(w);
    if (d == nullptr || !valid(*d, index)) return;
    Row& r = d->rows[static_cast<std::size_t>(index)];
    const std::uint32_t old = r.state;
    // Bits outside mask survive: an old state of 3 with state 0 and mask 2 becomes 1.
    r.state = (r.state & ~mask) | (state & mask);
    // Selecting a row that is already selected therefore sends no LVN_ITEMCHANGED.
    if (r.state == old) return;
    invalidate(w);
    // Filled from the row before sending, since the parent's handler may change the rows and leave
    // r dangling.
    ListViewNotify n;
    n.item = index;
    n.new_state = r.state;
    n.old_state = old;
    n.param = r.param;
    notify_parent_hdr(w, &n.hdr, LVN_ITEMCHANGED);
}

// A negative index applies the change to all rows, otherwise to the one given.
void set_state(Hwnd w, LParam index, std::uint32_t state, std::uint32_t mask) {
    ListViewData* d = control<ListViewData>(w);
    if (d == nullptr) return;
    if (index >= 0) {
        // A single-selection list keeps one selected item.
        if ((state & mask & LVIS_SELECTED) && (get_window_long(w, GWL_STYLE) & LVS_SINGLESEL))
            for (std::size_t i = 0; i < d->rows.size(); ++i)
                if (static_cast<LParam>(i) != index) change_state(w, static_cast<int>(i), 0, LVIS_SELECTED);
        // By now the other rows of a single-selection list have lost the selection, so the parent
        // hears of the loss before the gain.
        change_state(w, static_cast<int>(index), state, mask);
        return;
    }
    for (std::size_t i = 0; i < d->rows.size(); ++i) {
        change_state(w, static_cast<int>(i), state, mask);
        // The parent may have destroyed the control while handling the notification, so the data
        // is looked up before the next row.
        d = control<ListViewData>(w);
        if (d == nullptr) return;
    }
}

LResult list_view_wndproc(Hwnd w, std::uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_CREATE) {
        set_control(w, std::make_unique<ListViewData>());
        return 0;
    }
    ListViewData* dp = control<ListViewData>(w);
    // Messages that arrive before WM_CREATE has attached the data get default handling.
    if (dp == nullptr) return def_window_proc(w, msg, wp, lp);
    ListViewData& d = *dp;
    // The cast through intptr_t restores the sign, so a wp of -1 reads as -1.
    const auto index = static_cast<LParam>(static_cast<std::intptr_t>(wp));
    switch (msg) {
        case LVM_GETITEMCOUNT:
            return static_cast<LResult>(d.rows.size());
        case LVM_INSERTCOLUMN: {
            const auto* c = reinterpret_cast<const ListViewColumn*>(lp);
            if (c == nullptr) return -1;
            // A position past the end appends: with 2 columns, 9 becomes 2. Row texts are not
            // shifted, so a column inserted in the middle changes which header stands above them.
            const std::size_t at = std::min(static_cast<std::size_t>(wp), d.columns.size());
            d.columns.insert(d.columns.begin() + static_cast<std::ptrdiff_t>(at), *c);
            invalidate(w);
            return static_cast<LResult>(at);
        }
        case LVM_GETCOLUMNWIDTH:
            return wp < d.columns.size() ? d.columns[wp].width : 0;
        case LVM_SETCOLUMNWIDTH: {
            if (wp >= d.columns.size()) return 0;
            int width = static_cast<int>(lp);
            // Autosizing measures the row texts but not the header, so a list without rows gets
            // width 0.
            if (lp == LVSCW_AUTOSIZE) {
                width = 0;
                for (const Row& r : d.rows)
                    if (wp < r.texts.size()) width = std::max(width, text_width(r.texts[wp]));
            }
            d.columns[wp].width = width;
            invalidate(w);
            return 1;
        }
        case LVM_INSERTITEM: {
            const auto* it = reinterpret_cast<const ListViewItem*>(lp);
            // Only whole items are inserted; their further texts come later through LVM_SETITEM.
            if (it == nullptr || it->sub_item != 0) return -1;
            std::size_t at = std::min(static_cast<std::size_t>(std::max(it->index, 0)), d.rows.size());
            // Sorting overrides the requested index. The search steps over equal texts, so they
            // keep their order of insertion: "b" added to a, b, c lands at index 2.
            if (get_window_long(w, GWL_STYLE) & LVS_SORTASCENDING) {
                at = 0;
                while (at < d.rows.size() && !text_less(it->text, d.rows[at].texts[0])) ++at;
            }
            Row r;
            r.texts[0] = it->text;
            r.param = it->param;
            d.rows.insert(d.rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(r));
            invalidate(w);
            // The row goes in unselected and is selected through set_state, so a single-selection
            // list clears its other rows and the parent is told.
            if (it->state & LVIS_SELECTED)
                set_state(w, static_cast<LParam>(at), LVIS_SELECTED, LVIS_SELECTED);
            return static_cast<LResult>(at);
        }
        // A selected row disappears without LVN_ITEMCHANGED; the same holds for
        // LVM_DELETEALLITEMS.
        case LVM_DELETEITEM:
            if (!valid(d, index)) return 0;
            d.rows.erase(d.rows.begin() + index);
            invalidate(w);
            return 1;
        case LVM_DELETEALLITEMS:
            d.rows.clear();
            invalidate(w);
            return 1;
        case LVM_GETITEM: {
            auto* it = reinterpret_cast<ListViewItem*>(lp);
            if (it == nullptr || !valid(d, it->index) || it->sub_item < 0) return 0;
            const Row& r = d.rows[static_cast<std::size_t>(it->index)];
            const auto sub = static_cast<std::size_t>(it->sub_item);
            // Rows hold only as many texts as were set, so a missing sub-item reads as empty
            // instead of failing.
            it->text = sub < r.texts.size() ? r.texts[sub] : std::string();
            it->param = r.param;
            it->state = r.state;
            return 1;
        }
        case LVM_SETITEM: {
            const auto* it = reinterpret_cast<const ListViewItem*>(lp);
            if (it == nullptr || !valid(d, it->index) || it->sub_item < 0) return 0;
            Row& r = d.rows[static_cast<std::size_t>(it->index)];
            const auto sub = static_cast<std::size_t>(it->sub_item);
            // Setting sub-item 3 on a row with one text makes four, with the two in between empty.
            if (r.texts.size() <= sub) r.texts.resize(sub + 1);
            r.texts[sub] = it->text;
            // The value belongs to the item, so writing a sub-item leaves it alone. Writing
            // sub-item 0 replaces it along with the text, so a caller that wants to keep it must
            // pass it again.
            if (sub == 0) r.param = it->param;
            invalidate(w);
            return 1;
        }
        case LVM_SETITEMSTATE: {
            const auto* it = reinterpret_cast<const ListViewItem*>(lp);
            // A negative index passes the check because set_state takes it to mean all rows.
            if (it == nullptr || (index >= 0 && !valid(d, index))) return 0;
            set_state(w, index, it->state, it->state_mask);
            return 1;
        }
        case LVM_GETITEMSTATE:
            return valid(d, index) ? static_cast<LResult>(d.rows[static_cast<std::size_t>(index)].state &
                                                          static_cast<std::uint32_t>(lp))
                                   : 0;
        case LVM_GETSELECTEDCOUNT:
            return std::count_if(d.rows.begin(), d.rows.end(),
                                 [](const Row& r) { return (r.state & LVIS_SELECTED) != 0; });
        case LVM_GETNEXTITEM: {
            // Starts after the given index, so passing the last result back continues the search
            // and -1 begins at row 0. It does not wrap round.
            for (LParam i = index < 0 ? 0 : index + 1; valid(d, i); ++i)
                if ((lp & LVNI_SELECTED) == 0 || (d.rows[static_cast<std::size_t>(i)].state & LVIS_SELECTED))
                    return i;
            return -1;
        }
        case LVM_FINDITEM: {
            const auto* f = reinterpret_cast<const ListViewFind*>(lp);
            if (f == nullptr) return -1;
            for (LParam i = index < 0 ? 0 : index + 1; valid(d, i); ++i) {
                const Row& r = d.rows[static_cast<std::size_t>(i)];
                // A search by value takes precedence over the text. For a partial match the length
                // test comes first and rejects items shorter than the text sought.
                if (f->by_param  ? r.param == f->param
                    : f->partial ? r.texts[0].size() >= f->text.size() &&
                                       w32::same_name(r.texts[0].substr(0, f->text.size()), f->text)
                                 : w32::same_name(r.texts[0], f->text))
                    return i;
            }
            return -1;
        }
        // A press only takes the focus here; selection and NM_CLICK come from
        // click_list_view_item.
        case WM_LBUTTONDOWN:
            set_focus(w);
            return 0;
        // Asks the dialog to leave the arrow keys to the list and not use them to move the focus.
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS;
        case WM_PAINT: {
            DrawContext* dc = begin_paint(w);
            const Rect area = client_rect(w);
            dc->fill_rect(area, sys_color(SysColor::Window));
            dc->set_transparent(true);
            const bool report = (get_window_long(w, GWL_STYLE) & LVS_TYPEMASK) == LVS_REPORT;
            int y = 0;
            if (report) {
                int x = 0;
                dc->set_text_color(sys_color(SysColor::WindowText));
                for (const ListViewColumn& c : d.columns) {
                    dc->text_out(x + 2, y, c.text);
                    x += c.width;
                }
                // The header uses up the first line, so rows start one line lower in report style.
                y += kSystemFontHeight;
            }
            for (const Row& r : d.rows) {
                const bool sel = (r.state & LVIS_SELECTED) != 0;
                if (sel)
                    dc->fill_rect({0, y, area.right, y + kSystemFontHeight}, sys_color(SysColor::Highlight));
                dc->set_text_color(sys_color(sel ? SysColor::HighlightText : SysColor::WindowText));
                int x = 0;
                // Report style without columns still shows the item text; other styles show
                // nothing but that text.
                const std::size_t shown = report ? std::max<std::size_t>(d.columns.size(), 1) : 1;
                for (std::size_t c = 0; c < shown && c < r.texts.size(); ++c) {
                    dc->text_out(x + 2, y, r.texts[c]);
                    x += c < d.columns.size() ? d.columns[c].width : 0;
                }
                y += kSystemFontHeight;
            }
            end_paint(w);
            return 0;
        }
        default:
            return def_window_proc(w, msg, wp, lp);
    }
}

}  // namespace

WndProc list_view_proc() {
    return list_view_wndproc;
}

// Returns false, with nothing changed or sent, when the list is disabled or has no such row.
bool click_list_view_item(Hwnd list, int index, bool ctrl) {
    ListViewData* d = control<ListViewData>(list);
    if (d == nullptr || !is_window_enabled(list) || !valid(*d, index)) return false;
    set_focus(list);
    const bool multiple = (get_window_long(list, GWL_STYLE) & LVS_SINGLESEL) == 0;
    // With ctrl a multiple-selection list toggles just this row. A single-selection list ignores
    // ctrl and selects as with a plain click.
    if (ctrl && multiple) {
        const bool on = (d->rows[static_cast<std::size_t>(index)].state & LVIS_SELECTED) != 0;
        change_state(list, index, on ? 0 : LVIS_SELECTED, LVIS_SELECTED);
    } else {
        // The others lose the selection first, as the user sees it move.
        for (std::size_t i = 0; d != nullptr && i < d->rows.size(); ++i) {
            if (static_cast<int>(i) != index) change_state(list, static_cast<int>(i), 0, LVIS_SELECTED);
            // The parent's handler may have destroyed the list or removed rows, so the loop
            // condition tests fresh data on each pass.
            d = control<ListViewData>(list);
        }
        change_state(list, index, LVIS_SELECTED, LVIS_SELECTED);
    }
    d = control<ListViewData>(list);
    ListViewNotify n;
    n.item = index;
    // If the row went away during the notifications, NM_CLICK is still sent, without the row's
    // value.
    if (d != nullptr && valid(*d, index)) n.param = d->rows[static_cast<std::size_t>(index)].param;
    notify_parent_hdr(list, &n.hdr, NM_CLICK);
    return true;
}

// Performs a complete click first, so the parent gets NM_CLICK before NM_DBLCLK; a refused click
// sends neither.
bool double_click_list_view_item(Hwnd list, int index) {
    if (!click_list_view_item(list, index)) return false;
    ListViewNotify n;
    n.item = index;
    if (ListViewData* d = control<ListViewData>(list); d != nullptr && valid(*d, index))
        n.param = d->rows[static_cast<std::size_t>(index)].param;
    notify_parent_hdr(list, &n.hdr, NM_DBLCLK);
    return true;
}

// Starting from -1 includes row 0 in the search; the result is -1 when no item matches.
int find_list_view_item(Hwnd list, std::string_view text) {
    ListViewFind f;
    f.text = std::string(text);
    return static_cast<int>(
        send_message(list, LVM_FINDITEM, static_cast<WParam>(-1), reinterpret_cast<LParam>(&f)));
}

}  // namespace cvn::winui
