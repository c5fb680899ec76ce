// What the profile dialogs do with their list and combo boxes: a message to
// a control, a line's text, widening a list's horizontal extent to a text,
// and names compared with ASCII case ignored.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"

namespace cvn::sqlx {

inline winui::LResult message_to(winui::Hwnd w, std::uint32_t msg, winui::WParam wp = 0,
                                 winui::LParam lp = 0) {
    return winui::send_message(w, msg, wp, lp);
}

// The text of line i of a list box (or, combo set, a combo box); "" for none.
inline std::string line_text(winui::Hwnd box, int i, bool combo = false) {
    const winui::LResult len =
        message_to(box, combo ? winui::CB_GETLBTEXTLEN : winui::LB_GETTEXTLEN, static_cast<winui::WParam>(i));
    if (len < 0) return {};
    std::string text(static_cast<std::size_t>(len) + 1, '\0');
    const winui::LResult got =
        message_to(box, combo ? winui::CB_GETLBTEXT : winui::LB_GETTEXT, static_cast<winui::WParam>(i),
                   reinterpret_cast<winui::LParam>(text.data()));
    text.resize(static_cast<std::size_t>(std::clamp<winui::LResult>(got, 0, len)));
    return text;
}

// Widens the list's horizontal extent to text when it is wider.
inline void widen_extent(winui::Hwnd list, const std::string& text) {
    winui::DrawContext* dc = winui::get_dc(list);
    if (dc == nullptr) return;
    const int width = dc->text_extent(text).x;
    winui::release_dc(list, dc);
    if (width > message_to(list, winui::LB_GETHORIZONTALEXTENT))
        (void)message_to(list, winui::LB_SETHORIZONTALEXTENT, static_cast<winui::WParam>(width));
}

inline bool same_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return low(x) == low(y);
           });
}

}  // namespace cvn::sqlx
