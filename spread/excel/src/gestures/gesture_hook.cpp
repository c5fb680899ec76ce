// The message hook and its gestures. HookExcelWindowEx finds the add-in's
// menu in the host main window's menu bar by its title, records the command
// ids of the items the gestures run, notes whether the host is version 5 or
// later and installs ExcelMessageHook as the WH_GETMESSAGE hook;
// UnhookExcelWindowEx removes it. The hook acts only while the add-in has an
// instance in the process: a double-click on a cell runs Zoom In (Alt held:
// zoom across), a right double-click Zoom Out, and a right press held past
// the double-click time starts a pivot drag (NoDblClick) that the release
// ends with the pivot. Versions 4, 5 and 7 post the menu command to the
// main window; 8 and 9 run the command procedure through automation.
#include "gesture_hook.hpp"

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "addin_state.hpp"
#include "automation.hpp"
#include "cvn/winui/draw.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "cvn/winui/window_services.hpp"
#include "cvnexcel.h"
#include "gesture_rules.hpp"
#include "layer_imports.hpp"
#include "strings.hpp"
#include "export_guard.hpp"

namespace cvn::excel {

namespace w = cvn::winui;

namespace {

constexpr std::uintptr_t kTimerId = 1;
constexpr int kTipWidth = 220;
constexpr int kTipHeight = 18;
constexpr int kBottomStrip = 15;  // pixels above a sheet window's bottom that are not cells
constexpr const char* kNoDragCursor = "NODRAG_CUR";

bool late_version() {
    return state().version == 8 || state().version == 9;
}

bool has_instance() {
    const AddinState& s = state();
    return s.entry.has_value() && s.entry->process == getpid();
}

bool alt_down() {
    return w::get_key_state(w::VK_MENU) < 0;
}

// The sheet window class of the version: string 635 for 4, 5 and 7, 636
// for 8 and 9.
bool is_sheet_window(w::Hwnd win) {
    const std::string cls = load_string(late_version() ? kStrSheetClass7 : kStrSheetClass9);
    const std::string have = w::class_name(win);
    return !cls.empty() && have.size() == cls.size() && strcasecmp(have.c_str(), cls.c_str()) == 0;
}

bool class_is(w::Hwnd win, const char* name) {
    return strcasecmp(w::class_name(win).c_str(), name) == 0;
}

// Is the pointer on a sheet cell: the version's sheet window, more than 15
// pixels above its client bottom, and the host's cell cursor shown.
bool on_sheet_cell(w::Hwnd win, w::Point p) {
    if (!is_sheet_window(win)) return false;
    if (w::client_rect(win).bottom - p.y <= kBottomStrip) return false;
    const w::Hcursor shown = w::get_cursor();
    if (shown == nullptr) return false;
    const w::Hcursor copy = w::copy_cursor(shown);
    const bool cell = copy != nullptr && cell_cursor_mask(w::cursor_mask_bits(copy));
    if (copy != nullptr) (void)w::destroy_cursor(copy);
    return cell;
}

// Inside an EXCEL7 window's cell area (versions 8 and 9).
bool in_excel7_cells(w::Hwnd win, w::Point p) {
    if (!class_is(win, "EXCEL7")) return false;
    const w::Rect r = w::client_rect(win);
    return p.y > 16 && r.bottom - p.y > kBottomStrip && p.x > 25;
}

// Runs one of the gesture commands: a WM_COMMAND with the menu item's id
// posted to the main window (4, 5, 7), or Application.Run (8, 9).
void run_gesture(int item, int kind) {
    if (late_version()) {
        cvn::excel::run_command(kind);
        return;
    }
    const int id = gestures().item_ids[static_cast<std::size_t>(item)];
    if (id >= 0)
        (void)w::post_message(state().main_window, w::WM_COMMAND,
                              w::make_wparam(static_cast<std::uint16_t>(id), 0), 0);
}

void stop_timer() {
    GestureState& g = gestures();
    if (g.timer != 0) (void)w::kill_timer(nullptr, g.timer);
    g.timer = 0;
}

// A point kept in the sheet area of the drag window: x at least 40, y at
// least 24 and, from version 5, at least 20 pixels above the bottom.
w::Point clamp(w::Point p) {
    const GestureState& g = gestures();
    if (p.x < 40) p.x = 40;
    if (p.y < 24) p.y = 24;
    if (state().excel5_or_later && p.y > g.press_client.bottom - 20) p.y = g.press_client.bottom - 20;
    return p;
}

void move_tip(w::Point p) {
    GestureState& g = gestures();
    if (g.tip_window == nullptr) return;
    const int dx = p.x - g.tip_at.x;
    const int dy = p.y - g.tip_at.y;
    if (std::abs(dx) <= 2 && std::abs(dy) <= 2) return;
    g.tip_at = p;
    const w::Point size = p.y * 3 < p.x * 2 ? g.one_line : g.narrow;
    (void)w::move_window(g.tip_window, p.x, p.y, size.x, size.y);
    (void)w::invalidate(g.tip_window);
    (void)w::update_window(g.tip_window);
}

void hide_tip() {
    GestureState& g = gestures();
    if (g.tip_window != nullptr) (void)w::show_window(g.tip_window, false);
    if (g.drag_cursor != nullptr) (void)w::destroy_cursor(g.drag_cursor);
    g.drag_cursor = nullptr;
}

void neutralise(w::Msg& m) {
    m.message = 0;
}

void on_mouse_move(w::Msg& m) {
    GestureState& g = gestures();
    if (!g.pivot_drag || !state().right_mouse) return;
    if (m.hwnd == g.press_window) {
        const w::Point p = clamp(w::Point{w::point_x(m.lparam), w::point_y(m.lparam)});
        m.lparam = w::make_lparam(p.x, p.y);
        (void)w::set_cursor(w::load_cursor("", "ARROW"));
        move_tip(p);
    } else {
        neutralise(m);
        if (g.drag_cursor != nullptr) (void)w::set_cursor(g.drag_cursor);
    }
    if (late_version()) neutralise(m);
}

void on_double_click(w::Msg& m) {
    if (!state().double_click) return;
    GestureState& g = gestures();
    g.zoom_across = alt_down();
    const w::Point p{w::point_x(m.lparam), w::point_y(m.lparam)};
    if (on_sheet_cell(m.hwnd, p)) {
        run_gesture(0, kRunZoomIn);
        neutralise(m);
    } else if (late_version() && in_excel7_cells(m.hwnd, p)) {
        neutralise(m);  // no editing in the cell
    }
}

void on_right_down(w::Msg& m) {
    if (!state().right_mouse) return;
    GestureState& g = gestures();
    const w::Point p{w::point_x(m.lparam), w::point_y(m.lparam)};
    if (!on_sheet_cell(m.hwnd, p)) {
        if (late_version() && class_is(m.hwnd, "EXCEL7") &&
            w::client_rect(m.hwnd).bottom - p.y > kBottomStrip)
            neutralise(m);  // no context menu
        return;
    }
    // The host selects the cell as for a left click.
    if (late_version()) {
        neutralise(m);
        g.right_handled = true;
        (void)w::send_message(m.hwnd, w::WM_LBUTTONDOWN, w::MK_LBUTTON, m.lparam);
        (void)w::send_message(m.hwnd, w::WM_LBUTTONUP, 0, m.lparam);
    } else {
        m.message = w::WM_LBUTTONDOWN;
        m.wparam = w::MK_LBUTTON;
        (void)w::post_message(m.hwnd, w::WM_LBUTTONUP, w::MK_LBUTTON, m.lparam);
    }
    // The pivot drag starts when no second click comes in time.
    stop_timer();
    w::TimerProc proc = nullptr;
    if (void* self = dlopen(own_file().c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        proc = reinterpret_cast<w::TimerProc>(dlsym(self, "NoDblClick"));
        dlclose(self);
    }
    if (proc == nullptr) return;
    g.timer = w::set_timer(nullptr, kTimerId, w::double_click_time(), proc);
    g.press_window = m.hwnd;
    g.press_point = p;
    g.press_client = w::client_rect(m.hwnd);
}

void on_right_double_click(w::Msg& m) {
    if (!state().right_mouse) return;
    const w::Point p{w::point_x(m.lparam), w::point_y(m.lparam)};
    if (!on_sheet_cell(m.hwnd, p)) return;
    stop_timer();
    if (late_version()) gestures().right_handled = false;
    run_gesture(1, kRunZoomOut);
}

void on_right_up(w::Msg& m) {
    if (!state().right_mouse) return;
    GestureState& g = gestures();
    if (g.pivot_drag) {
        if (state().excel5_or_later) {
            const w::Point p = clamp(w::Point{w::point_x(m.lparam), w::point_y(m.lparam)});
            m.lparam = w::make_lparam(p.x, p.y);
            m.wparam = 0;
        } else {
            neutralise(m);
        }
        g.pivot_drag = false;
        (void)call_layer<std::int32_t()>(kOrdPivotEnd);
        g.pivot_tip.clear();
        // Versions 8 and 9 run the pivot at once, before the host has
        // handled the re-posted release that puts its cell cursor on the
        // drop cell: the host selects the drop cell first, with the same
        // button-down and button-up pair as for the right press.
        if (late_version() && m.hwnd == g.press_window) {
            (void)w::send_message(m.hwnd, w::WM_LBUTTONDOWN, w::MK_LBUTTON, m.lparam);
            (void)w::send_message(m.hwnd, w::WM_LBUTTONUP, 0, m.lparam);
        }
        run_gesture(2, kRunPivot);
        hide_tip();
        return;
    }
    if (g.timer != 0) {
        stop_timer();
        if (late_version())
            neutralise(m);
        else
            m.wparam = 0;
        return;
    }
    neutralise(m);
}

w::LResult excel_message_hook(int code, w::WParam wp, w::LParam lp) {
    GestureState& g = gestures();
    if (code < 0 || lp == 0) return w::call_next_hook(g.hook, code, wp, lp);
    if (has_instance()) {
        w::Msg& m = *reinterpret_cast<w::Msg*>(lp);
        switch (m.message) {
            case w::WM_MOUSEMOVE:
                on_mouse_move(m);
                break;
            case w::WM_LBUTTONDBLCLK:
                on_double_click(m);
                break;
            case w::WM_RBUTTONDOWN:
                on_right_down(m);
                break;
            case w::WM_RBUTTONDBLCLK:
                on_right_double_click(m);
                break;
            case w::WM_RBUTTONUP:
                on_right_up(m);
                break;
            default:
                break;
        }
    }
    return w::call_next_hook(g.hook, code, wp, lp);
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

// The no-drag cursor of the add-in's module: a slashed circle.
w::Hcursor no_drag_cursor() {
    const std::string module = own_file().substr(own_file().find_last_of('/') + 1);
    if (w::Hcursor c = w::load_cursor(module, kNoDragCursor)) return c;
    w::CursorShape s;
    s.hot = {15, 15};
    s.and_mask.assign(128, 0xFF);
    s.xor_mask.assign(128, 0x00);
    for (int row = 4; row < 28; ++row) {
        s.and_mask[static_cast<std::size_t>(row * 4 + 1)] = 0x0F;
        s.and_mask[static_cast<std::size_t>(row * 4 + 2)] = 0xF0;
    }
    w::register_cursor(module, kNoDragCursor, s);
    return w::load_cursor(module, kNoDragCursor);
}

}  // namespace

void set_tip_names(std::string names) {
    GestureState& g = gestures();
    g.pivot_tip = std::move(names);
    std::string longest;
    const std::string text = tip_text(g.pivot_tip, &longest);
    std::vector<w::DrawOp> sink;
    w::DrawContext dc(&sink, g.tip_window != nullptr
                                 ? static_cast<w::FontHandle>(w::send_message(g.tip_window, w::WM_GETFONT))
                                 : 0);
    const w::Point whole = dc.text_extent(text);
    const w::Point name = dc.text_extent(longest);
    g.one_line = {whole.x + 4, whole.y + 2};
    g.narrow = {name.x + 4, name.y + 2};
    if (g.tip_window != nullptr) {
        (void)w::set_window_text(g.tip_window, text);
        (void)w::invalidate(g.tip_window);
    }
}

}  // namespace cvn::excel

using namespace cvn::excel;

CVNEXCEL_API void* HookExcelWindowEx(void* main_window, int32_t version_char) {
    return guarded_as<void*>(
        [&]() -> void* {
            record_item_ids(static_cast<cvn::winui::Hwnd>(main_window));
            state().excel5_or_later = version_char != '4';
            GestureState& g = gestures();
            if (g.hook == nullptr)
                g.hook = cvn::winui::set_windows_hook(cvn::winui::WH_GETMESSAGE, &excel_message_hook);
            return g.hook;
        },
        [](std::int32_t) noexcept -> void* { return nullptr; });
}

CVNEXCEL_API int32_t UnhookExcelWindowEx(int32_t) {
    return guarded([&]() -> std::int32_t {
        GestureState& g = gestures();
        if (g.hook != nullptr) (void)cvn::winui::unhook_windows_hook(g.hook);
        g.hook = nullptr;
        // No timer may call into the add-in once it is gone, and no drag
        // outlives the hook.
        stop_timer();
        hide_tip();
        if (g.tip_window != nullptr && cvn::winui::is_window(g.tip_window))
            (void)cvn::winui::destroy_window(g.tip_window);
        g.tip_window = nullptr;
        g.pivot_drag = false;
        g.right_handled = false;
        return 1;
    });
}

// The pivot-start timer's procedure, exported: the timer is started with
// the address the export table gives for this name.
CVNEXCEL_API void NoDblClick(cvn::winui::Hwnd, uint32_t, uintptr_t, uint32_t) {
    (void)guarded([&]() -> std::int32_t {
        namespace w = cvn::winui;
        GestureState& g = gestures();
        if (g.tip_window != nullptr && w::is_window(g.tip_window)) (void)w::destroy_window(g.tip_window);
        g.tip_window = w::create_window("static", load_string(kStrTipLoading),
                                        w::WS_CHILD | w::WS_VISIBLE | w::WS_BORDER, g.press_point.x,
                                        g.press_point.y, kTipWidth, kTipHeight, g.press_window, 0);
        g.tip_at = g.press_point;
        g.drag_cursor = no_drag_cursor();
        if (g.tip_window != nullptr) (void)w::show_window(g.tip_window, true);
        stop_timer();
        g.pivot_drag = true;
        g.right_handled = false;
        (void)call_layer<std::int32_t()>(kOrdPivotStart);
        run_gesture(2, kRunPivot);
        return 0;
    });
}

// A window procedure that shows the arrow for WM_SETCURSOR and hands every
// other message to the procedure recorded as the previous one; exported,
// never installed by the add-in itself.
CVNEXCEL_API cvn::winui::LResult ExcelCursorProc(cvn::winui::Hwnd win, uint32_t message,
                                                 cvn::winui::WParam wp, cvn::winui::LParam lp) {
    return guarded_as<cvn::winui::LResult>(
        [&]() -> cvn::winui::LResult {
            namespace w = cvn::winui;
            if (message == w::WM_SETCURSOR) {
                (void)w::set_cursor(w::load_cursor("", "ARROW"));
                return 0;
            }
            const w::WndProc previous = gestures().previous_proc;
            return previous != nullptr ? w::call_window_proc(previous, win, message, wp, lp)
                                       : w::def_window_proc(win, message, wp, lp);
        },
        [](std::int32_t) noexcept -> cvn::winui::LResult { return 0; });
}
