// The message hook exports. HookExcelWindowEx finds the add-in's menu in
// the host main window's menu bar by its title, records the command ids of
// the items the gestures run, notes whether the host is version 5 or later
// and installs the WH_GETMESSAGE hook; UnhookExcelWindowEx removes it.
#include "gesture_hook.hpp"

#include <cstdint>
#include <string>

#include "addin_state.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "cvn/winui/window_services.hpp"
#include "cvnexcel.h"
#include "strings.hpp"

namespace cvn::excel {

namespace w = cvn::winui;

namespace {

w::LResult excel_message_hook(int code, w::WParam wp, w::LParam lp) {
    return w::call_next_hook(gestures().hook, code, wp, lp);
}

void record_item_ids(w::Hwnd main_window) {
    GestureState& g = gestures();
    g.item_ids = {-1, -1, -1, -1};
    const w::Hmenu bar = w::get_menu(main_window);
    if (bar == nullptr) return;
    const std::string title = load_plain(kStrMenuTitle);
    const int count = w::menu_item_count(bar);
    for (int i = 0; i < count; ++i) {
        if (w::menu_item_text(bar, i) != title) continue;
        const w::Hmenu menu = w::sub_menu(bar, i);
        for (int k = 0; k < 4; ++k) g.item_ids[static_cast<std::size_t>(k)] = w::menu_item_id(menu, 3 + k);
        return;
    }
}

}  // namespace

}  // namespace cvn::excel

using namespace cvn::excel;

CVNEXCEL_API void* HookExcelWindowEx(void* main_window, int32_t version_char) {
    record_item_ids(static_cast<cvn::winui::Hwnd>(main_window));
    state().excel5_or_later = version_char != '4';
    GestureState& g = gestures();
    if (g.hook == nullptr)
        g.hook = cvn::winui::set_windows_hook(cvn::winui::WH_GETMESSAGE, &excel_message_hook);
    return g.hook;
}

CVNEXCEL_API int32_t UnhookExcelWindowEx(int32_t) {
    GestureState& g = gestures();
    if (g.hook != nullptr) (void)cvn::winui::unhook_windows_hook(g.hook);
    g.hook = nullptr;
    return 1;
}
