// What the tests of the member selection dialogs share: the fixture with a
// selection object over the test server, the rules of a dimension as lines
// (and the nodes to set them), the lines of a list box, what the dialogs
// showed, and Driver steps on the outline list's and the rule list's lines
// as the user clicks them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/w32/shell.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "cvn/winui/window_services.hpp"
#include "cvnmbrsel.h"
#include "cvnoutlist.h"
#include "handle_registry.hpp"
#include "msl_server_world.hpp"
#include "select_dialogs.hpp"

namespace cvn::msl::test {

namespace ui = cvn::winui;

inline constexpr int kOutlineListId = frame_ids::kOutlineList;
inline constexpr int kRuleListId = frame_ids::kRuleList;

// A parent window, an admin login and a selection object on the test
// server (item_bytes and data as MslServerWorld takes them); the key states
// the steps set are released at the end.
class SelectDialogTest : public ::testing::Test {
protected:
    explicit SelectDialogTest(std::size_t item_bytes, std::string_view data = {}) : w(item_bytes, data) {
        ui::reset();
        cvn::w32::clear_requests();
        parent = ui::create_window(ui::kStaticClass, "Sešit", ui::WS_VISIBLE, 0, 0, 800, 600, nullptr, 0);
        ctx = w.login();
        m = w.selection(ctx);
    }
    ~SelectDialogTest() override {
        for (int vk : {ui::VK_MENU, ui::VK_CONTROL, ui::VK_SHIFT}) ui::set_key_state(vk, false);
        ui::reset();
    }

    MslServerWorld w;
    ui::Hwnd parent = nullptr;
    CVN_HCTX ctx = nullptr;
    MSL_HANDLE m = nullptr;
};

// One node of a selection to set.
inline void rule_node(msl_data5_t& x, std::uint32_t type, std::uint16_t link, const char* text) {
    x.type = type;
    x.link = link;
    std::snprintf(x.text, sizeof x.text, "%s", text);
}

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

// Some line of the windows log holds every part.
inline bool logged(std::initializer_list<std::string_view> parts) {
    for (const std::string& line : ui::ui_log()) {
        bool all = true;
        for (std::string_view part : parts) all = all && line.find(part) != std::string::npos;
        if (all) return true;
    }
    return false;
}

// The Driver opened this dialog.
inline bool opened(const ui::Driver& d, const std::string& dialog) {
    for (const std::string& line : d.log())
        if (line.find("open " + dialog) != std::string::npos) return true;
    return false;
}

inline bool enabled(ui::Hwnd dlg, int id) {
    return ui::is_window_enabled(ui::find_dialog_control(dlg, id));
}

// The outline list's notification as it posts it to its dialog.
inline void notify(ui::Hwnd dlg, MSL_HANDLE m, std::uint32_t code, ui::LParam line) {
    (void)ui::post_message(dlg, find_object(m)->olb_notify_message(), ui::make_wparam(kOutlineListId, code),
                           line);
}

// Sixty month names, Jan and Feb by turns: the report of their members
// spans many packets when its items are small.
inline std::vector<const char*> many_months() {
    std::vector<const char*> months;
    for (int i = 0; i < 30; ++i) {
        months.push_back("Jan");
        months.push_back("Feb");
    }
    return months;
}

// The report request's connection dropped after that many bytes.
inline cvn::testserver::Fault report_dropped_after(std::size_t bytes) {
    cvn::testserver::Fault fault;
    fault.request_code = kReportRequest;
    fault.drop_after_bytes = bytes;
    return fault;
}

// A right click on a line of the rule list (the menu the Driver picks
// from follows).
inline std::function<void(ui::Hwnd)> right_click_rule(int line) {
    return [line](ui::Hwnd dlg) {
        const ui::Hwnd list = ui::find_dialog_control(dlg, kRuleListId);
        const int height = static_cast<int>(ui::send_message(list, ui::LB_GETITEMHEIGHT, 0));
        ui::right_click(list, {20, line * height + height / 2});
    };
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
