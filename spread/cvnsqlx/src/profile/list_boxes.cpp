// The named list in the profile dialogs' list and combo boxes: filling a
// box from the list (names, horizontal extent, selection marks, current
// entry) and rebuilding the list from what the user left in the box.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "named_list.hpp"

namespace cvn::sqlx {
namespace {

using winui::Hwnd;
using winui::LParam;
using winui::LResult;
using winui::WParam;

LResult send(Hwnd w, std::uint32_t msg, WParam wp = 0, LParam lp = 0) {
    return winui::send_message(w, msg, wp, lp);
}

// Either style lets the box hold several selections at once, so ReadListBox then asks for the set
// of selected items instead of the one current item.
bool multiple_selection(Hwnd list) {
    const auto style = static_cast<std::uint32_t>(winui::get_window_long(list, winui::GWL_STYLE));
    return (style & (winui::LBS_MULTIPLESEL | winui::LBS_EXTENDEDSEL)) != 0;
}

// The text of item i through the given length and text messages.
std::string item_text(Hwnd box, std::uint32_t len_msg, std::uint32_t text_msg, int i) {
    const LResult len = send(box, len_msg, static_cast<WParam>(i));
    if (len < 0) return {};
    // One byte more than the reported length leaves room for the NUL the text message writes: a
    // name of 5 bytes gets a buffer of 6.
    std::string text(static_cast<std::size_t>(len) + 1, '\0');
    const LResult got = send(box, text_msg, static_cast<WParam>(i), reinterpret_cast<LParam>(text.data()));
    // Cutting to the copied length drops that NUL; a negative answer gives an empty text, and one
    // above len cannot lengthen it.
    text.resize(static_cast<std::size_t>(std::clamp<LResult>(got, 0, len)));
    return text;
}

}  // namespace

void CNamedList::FillListBox(Hwnd list) const {
    (void)send(list, winui::LB_RESETCONTENT);
    (void)send(list, winui::LB_SETHORIZONTALEXTENT, 0);
    if (!IsEmpty()) {
        int widest = 0;
        // Without a device context the names are still added, but no width is measured and the
        // horizontal extent stays 0.
        winui::DrawContext* dc = winui::get_dc(list);
        for (const auto& entry : entries_) {
            (void)send(list, winui::LB_ADDSTRING, 0, reinterpret_cast<LParam>(entry->name.c_str()));
            if (dc != nullptr) widest = std::max(widest, dc->text_extent(entry->name).x);
        }
        if (dc != nullptr) winui::release_dc(list, dc);
        (void)send(list, winui::LB_SETHORIZONTALEXTENT, static_cast<WParam>(widest));
        // Each item is told its state, on or off. With marks 0 and 2 in a list of three, the box
        // receives 1, 0, 1. The search does not depend on the order of the marks, unlike the
        // joins.
        if (selection_mode_) {
            for (int i = 0; i < GetCount(); ++i) {
                const bool on = std::find(selected_.begin(), selected_.end(), i) != selected_.end();
                (void)send(list, winui::LB_SETSEL, on ? 1 : 0, static_cast<LParam>(i));
            }
        }
    }
    (void)send(list, winui::LB_SETCURSEL, static_cast<WParam>(current_index_));
}

void CNamedList::FillComboBox(Hwnd combo) const {
    (void)send(combo, winui::CB_RESETCONTENT);
    // An empty list leaves the combo box cleared, with no selection sent.
    if (IsEmpty()) return;
    for (const auto& entry : entries_)
        (void)send(combo, winui::CB_ADDSTRING, 0, reinterpret_cast<LParam>(entry->name.c_str()));
    (void)send(combo, winui::CB_SETCURSEL, static_cast<WParam>(current_index_));
}

void CNamedList::ReadListBox(Hwnd list) {
    if (!IsEmpty()) RemoveAll();
    // An error answer is negative and counts as no items.
    const int count = static_cast<int>(std::max<LResult>(send(list, winui::LB_GETCOUNT), 0));
    // An item is a name as the box shows it: the box's own selection, not
    // a trailing "+" or "-", says which entries are selected.
    for (int i = 0; i < count; ++i) AddName(item_text(list, winui::LB_GETTEXTLEN, winui::LB_GETTEXT, i));
    if (multiple_selection(list)) {
        // Set even when nothing is selected, so that JoinEntries then gives every name a "-".
        selection_mode_ = true;
        selected_ = {};
        const LResult n = send(list, winui::LB_GETSELCOUNT);
        if (n > 0) {
            std::vector<std::int32_t> items(static_cast<std::size_t>(n));
            const LResult got = send(list, winui::LB_GETSELITEMS, static_cast<WParam>(n),
                                     reinterpret_cast<LParam>(items.data()));
            // A failed call answers below zero, so the loop does not run and no mark is taken from
            // the zeroed buffer.
            for (LResult k = 0; k < std::min(got, n); ++k) MarkSelected(items[static_cast<std::size_t>(k)]);
        }
        // The current entry stays where AddName left it, on the last name read.
        return;
    }
    const LResult sel = send(list, winui::LB_GETCURSEL);
    // With nothing selected the first entry becomes current, whereas ReadComboBox keeps "none". On
    // an empty list the call changes nothing.
    SetCurrentIndex(sel < 0 ? 0 : static_cast<int>(sel));
}

// Unlike ReadListBox, this goes through AddEntry, so a trailing "+" or "-" in an item is taken off
// and turned into a selection mark.
void CNamedList::ReadComboBox(Hwnd combo) {
    if (!IsEmpty()) RemoveAll();
    const int count = static_cast<int>(std::max<LResult>(send(combo, winui::CB_GETCOUNT), 0));
    for (int i = 0; i < count; ++i)
        AddEntry(item_text(combo, winui::CB_GETLBTEXTLEN, winui::CB_GETLBTEXT, i));
    const LResult sel = send(combo, winui::CB_GETCURSEL);
    // AddEntry has left the last item current, so "none" is set by hand; SetCurrentIndex would
    // return early on an empty list and not record the -1.
    if (sel < 0) {
        current_index_ = -1;
        current_ = kNone;
        return;
    }
    SetCurrentIndex(static_cast<int>(sel));
}

}  // namespace cvn::sqlx
