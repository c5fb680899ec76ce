// What the tests of the member selection dialogs share: the rules of a
// dimension as lines, the lines of a list box, and Driver steps on the
// outline list's lines as the user clicks them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cvn/winui/controls.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "cvnmbrsel.h"
#include "cvnoutlist.h"

namespace cvn::msl::test {

namespace ui = cvn::winui;

inline constexpr int kOutlineListId = 1000;

// A dimension's rules as "type link text" lines, sub-items indented.
inline std::vector<std::string> rules_of(MSL_HANDLE m, const char* dimension) {
    msl_data5_t* first = nullptr;
    EXPECT_EQ(mslGetSelectionFromDim(m, dimension, &first), 0);
    std::vector<std::string> out;
    for (msl_data5_t* head = first; head != nullptr; head = head->next_condition) {
        for (msl_data5_t* n = head; n != nullptr; n = n->next_item)
            out.push_back(std::string(n == head ? "" : "  ") + std::to_string(n->type) + " " +
                          std::to_string(n->link) + " " + n->text);
    }
    (void)mslFreeSelection(m, first);
    return out;
}

// The lines of a list box of the dialog.
inline std::vector<std::string> list_lines(ui::Hwnd dlg, int id) {
    std::vector<std::string> out;
    const ui::Hwnd list = ui::find_dialog_control(dlg, id);
    const auto n = ui::send_message(list, ui::LB_GETCOUNT);
    for (ui::LResult i = 0; i < n; ++i) {
        const auto len = ui::send_message(list, ui::LB_GETTEXTLEN, static_cast<ui::WParam>(i));
        std::string text(static_cast<std::size_t>(len) + 1, '\0');
        (void)ui::send_message(list, ui::LB_GETTEXT, static_cast<ui::WParam>(i),
                               reinterpret_cast<ui::LParam>(text.data()));
        text.resize(static_cast<std::size_t>(len));
        out.push_back(text);
    }
    return out;
}

// Steps on the outline list's lines (16 pixels each): a click (with Ctrl:
// added to the selection) or a double click on the text.
inline std::function<void(ui::Hwnd)> click_line(int line, bool ctrl = false) {
    return [line, ctrl](ui::Hwnd dlg) {
        const ui::Hwnd inner = ui::get_dlg_item(ui::find_dialog_control(dlg, kOutlineListId), 1);
        ui::set_key_state(ui::VK_CONTROL, ctrl);
        ui::click(inner, {150, line * 16 + 8});
    };
}
inline std::function<void(ui::Hwnd)> release_ctrl() {
    return [](ui::Hwnd) { ui::set_key_state(ui::VK_CONTROL, false); };
}
inline std::function<void(ui::Hwnd)> double_click_line(int line) {
    return [line](ui::Hwnd dlg) {
        const ui::Hwnd inner = ui::get_dlg_item(ui::find_dialog_control(dlg, kOutlineListId), 1);
        ui::double_click(inner, {150, line * 16 + 8});
    };
}
// Expands a line of the outline list.
inline std::function<void(ui::Hwnd)> expand(int line) {
    return
        [line](ui::Hwnd dlg) { (void)ui::send_dlg_item_message(dlg, kOutlineListId, OLB_EXPAND, 0, line); };
}

}  // namespace cvn::msl::test
