// Injected user input: mouse and keyboard messages queued as the user
// would make them, and the key state they leave.
#include "cvn/w32/clock.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/window_services.hpp"
#include "desktop.hpp"

namespace cvn::winui {
namespace {

// Turns simulated clicks, keystrokes and gestures into messages on the desktop's queue, stamped
// with the current tick count. Mouse input passes through mouse, which adds the Shift and Control
// flags, while press_key and type_text address the focus window; input for an unknown window is
// dropped. Queued input waits until messages are pumped, which perform_gesture does between its
// steps. The key state is shared, so set_key_state has to come before the input it should affect.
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

// Changes only the table that get_key_state reads; no key message is queued.
void set_key_state(int vk, bool down) {
    desktop().keys[vk] = down;
}

// A pressed key gives a negative value, as in Windows, so callers test for less than 0. A key that
// was never set counts as up.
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
    // A class without CS_DBLCLKS gets a second plain press instead of the double-click message.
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

// With Alt held the key messages take their WM_SYS forms, and either Alt or Control suppresses the
// character. The key state is read but not changed, so pressing VK_SHIFT here does not hold it for
// the next key.
void press_key(int vk) {
    const Hwnd f = get_focus();
    if (f == nullptr) return;
    const bool alt = get_key_state(VK_MENU) < 0;
    queue_input(f, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WParam>(vk), 1, {});
    // Letter key codes are capitals, so without Shift 'A', 65, becomes 97, 'a'. A key outside the
    // cases below leaves 0 and produces no WM_CHAR.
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

// Queues one WM_CHAR per byte, without key down or up, so a multibyte character arrives in parts.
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
    // WM_SYSKEYDOWN already implies Alt, whatever the key table says by the time the message is
    // handled.
    if (m.message == WM_SYSKEYDOWN || get_key_state(VK_MENU) < 0) held |= FALT;
    for (const Accelerator& a : table->entries) {
        // Modifiers must match exactly: an entry for Ctrl+S does not fire while Shift is also
        // held.
        if (static_cast<WParam>(a.key) != m.wparam || a.modifiers != held) continue;
        // The high word 1 marks the command as coming from an accelerator, by Windows convention.
        send_message(w, WM_COMMAND, make_wparam(static_cast<std::uint16_t>(a.command), 1), 0);
        return true;
    }
    return false;
}

void perform_gesture(Hwnd w, Gesture gesture, Point at, const std::vector<Point>& drag, GestureKeys keys,
                     const std::function<void()>& pump) {
    const auto deliver = [&] {
        if (pump)
            pump();
        else
            pump_messages();
    };
    if (keys.shift) set_key_state(VK_SHIFT, true);
    if (keys.alt) set_key_state(VK_MENU, true);
    mouse_move(w, at);
    deliver();
    switch (gesture) {
        case Gesture::Move:
            break;
        case Gesture::Click:
            click(w, at);
            break;
        case Gesture::DoubleClick:
            double_click(w, at);
            break;
        case Gesture::RightClick:
            right_click(w, at);
            break;
        case Gesture::RightDoubleClick:
            right_double_click(w, at);
            break;
        case Gesture::RightDrag: {
            mouse_input(w, WM_RBUTTONDOWN, MK_RBUTTON, at);
            deliver();
            // Held past the double-click time: timers started by the press fire.
            w32::sleep_ms(double_click_time() + 1);
            deliver();
            // Starts at the press point, so an empty drag releases the button where it went down.
            Point last = at;
            for (const Point& p : drag) {
                w32::sleep_ms(20);
                mouse_input(w, WM_MOUSEMOVE, MK_RBUTTON, p);
                deliver();
                last = p;
            }
            w32::sleep_ms(20);
            mouse_input(w, WM_RBUTTONUP, 0, last);
            break;
        }
    }
    deliver();
    // Released after the last delivery, because handlers read the key state while messages are
    // pumped, and Alt is not among the mouse flags at all.
    if (keys.alt) set_key_state(VK_MENU, false);
    if (keys.shift) set_key_state(VK_SHIFT, false);
}

}  // namespace cvn::winui
