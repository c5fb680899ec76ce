// Injected user input: mouse and keyboard messages queued as the user
// would make them, and the key state they leave.
#include "cvn/w32/clock.hpp"
#include "cvn/winui/dialog.hpp"
#include "desktop.hpp"

namespace cvn::winui {
namespace {

void queue_input(Hwnd w, std::uint32_t msg, WParam wp, LParam lp, Point pt) {
    Desktop& d = desktop();
    if (w == nullptr || find(w) == nullptr) return;
    std::lock_guard lock(d.queue_lock);
    d.queue.push_back(Msg{w, msg, wp, lp, w32::tick_count(), pt, true});
}

void mouse(Hwnd w, std::uint32_t msg, std::uintptr_t buttons, Point p) {
    queue_input(w, msg, buttons | key_flags(), make_lparam(p.x, p.y), p);
}

bool wants_double_clicks(Hwnd w) {
    Window* win = find(w);
    return win && (win->cls->info.style & CS_DBLCLKS);
}

}  // namespace

void set_key_state(int vk, bool down) {
    desktop().keys[vk] = down;
}

std::int16_t get_key_state(int vk) {
    const auto& keys = desktop().keys;
    const auto it = keys.find(vk);
    return (it != keys.end() && it->second) ? std::int16_t{-128} : std::int16_t{0};
}

std::uintptr_t key_flags() {
    std::uintptr_t f = 0;
    if (get_key_state(VK_SHIFT) < 0) f |= MK_SHIFT;
    if (get_key_state(VK_CONTROL) < 0) f |= MK_CONTROL;
    return f;
}

void click(Hwnd w, Point p) {
    mouse(w, WM_LBUTTONDOWN, MK_LBUTTON, p);
    mouse(w, WM_LBUTTONUP, 0, p);
}

void double_click(Hwnd w, Point p) {
    mouse(w, WM_LBUTTONDOWN, MK_LBUTTON, p);
    mouse(w, WM_LBUTTONUP, 0, p);
    mouse(w, wants_double_clicks(w) ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, MK_LBUTTON, p);
    mouse(w, WM_LBUTTONUP, 0, p);
}

void right_click(Hwnd w, Point p) {
    mouse(w, WM_RBUTTONDOWN, MK_RBUTTON, p);
    mouse(w, WM_RBUTTONUP, 0, p);
}

void right_double_click(Hwnd w, Point p) {
    mouse(w, WM_RBUTTONDOWN, MK_RBUTTON, p);
    mouse(w, WM_RBUTTONUP, 0, p);
    mouse(w, wants_double_clicks(w) ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN, MK_RBUTTON, p);
    mouse(w, WM_RBUTTONUP, 0, p);
}

void mouse_move(Hwnd w, Point p) {
    mouse(w, WM_MOUSEMOVE, 0, p);
}

void mouse_input(Hwnd w, std::uint32_t msg, std::uintptr_t buttons, Point p) {
    mouse(w, msg, buttons, p);
}

void press_key(int vk) {
    const Hwnd f = get_focus();
    if (f == nullptr) return;
    const bool alt = get_key_state(VK_MENU) < 0;
    queue_input(f, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WParam>(vk), 1, {});
    char ch = 0;
    if (vk == VK_BACK || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_TAB || vk == VK_SPACE)
        ch = static_cast<char>(vk);
    else if (vk >= '0' && vk <= '9')
        ch = static_cast<char>(vk);
    else if (vk >= 'A' && vk <= 'Z')
        ch = static_cast<char>(get_key_state(VK_SHIFT) < 0 ? vk : vk + 32);
    if (ch != 0 && !alt && get_key_state(VK_CONTROL) >= 0)
        queue_input(f, WM_CHAR, static_cast<WParam>(static_cast<unsigned char>(ch)), 1, {});
    queue_input(f, alt ? WM_SYSKEYUP : WM_KEYUP, static_cast<WParam>(vk), 1, {});
}

void type_text(std::string_view text) {
    const Hwnd f = get_focus();
    for (char c : text) queue_input(f, WM_CHAR, static_cast<WParam>(static_cast<unsigned char>(c)), 1, {});
}

}  // namespace cvn::winui

namespace cvn::winui {

bool translate_accelerator(Hwnd w, const AcceleratorTable* table, const Msg& m) {
    if (table == nullptr || find(w) == nullptr) return false;
    if (m.message != WM_KEYDOWN && m.message != WM_SYSKEYDOWN) return false;
    std::uint8_t held = 0;
    if (get_key_state(VK_SHIFT) < 0) held |= FSHIFT;
    if (get_key_state(VK_CONTROL) < 0) held |= FCONTROL;
    if (m.message == WM_SYSKEYDOWN || get_key_state(VK_MENU) < 0) held |= FALT;
    for (const Accelerator& a : table->entries) {
        if (static_cast<WParam>(a.key) != m.wparam || a.modifiers != held) continue;
        send_message(w, WM_COMMAND, make_wparam(static_cast<std::uint16_t>(a.command), 1), 0);
        return true;
    }
    return false;
}

}  // namespace cvn::winui
