// The pointer: screen coordinates of windows, mouse capture, cursor
// confinement, and the routing of queued mouse input through both.
#include <algorithm>

#include "cvn/winui/window_services.hpp"
#include "desktop.hpp"

namespace cvn::winui {
namespace {

// The screen position of the window's client origin.
Point origin(Hwnd w) {
    Point o;
    // Each child's rect is added to the offsets of its parents until the first window without
    // WS_CHILD, whose own rect counts last. A child at (10, 20) in a top-level window at (100, 50)
    // gives (110, 70). An unknown handle gives (0, 0).
    for (Window* win = find(w); win != nullptr; win = (win->style & WS_CHILD) ? find(win->parent) : nullptr) {
        o.x += win->rect.left;
        o.y += win->rect.top;
    }
    return o;
}

bool is_mouse_message(std::uint32_t msg) {
    return msg >= WM_MOUSEMOVE && msg <= WM_RBUTTONDBLCLK;
}

// Button presses and double-clicks are left out, so they stay with the window they were queued for
// even during capture.
bool follows_capture(std::uint32_t msg) {
    return msg == WM_MOUSEMOVE || msg == WM_LBUTTONUP || msg == WM_RBUTTONUP;
}

}  // namespace

Point client_to_screen(Hwnd w, Point p) {
    const Point o = origin(w);
    return {p.x + o.x, p.y + o.y};
}

Point screen_to_client(Hwnd w, Point p) {
    const Point o = origin(w);
    return {p.x - o.x, p.y - o.y};
}

Hwnd set_capture(Hwnd w) {
    Desktop& d = desktop();
    // A null or unknown window leaves the present capture as it is; only release_capture clears it
    // on request.
    if (w == nullptr || find(w) == nullptr) return nullptr;
    const Hwnd old = get_capture();
    d.capture = w;
    return old;
}

bool release_capture() {
    Desktop& d = desktop();
    const bool had = get_capture() != nullptr;
    d.capture = nullptr;
    return had;
}

Hwnd get_capture() {
    Desktop& d = desktop();
    // A captured window may have been destroyed since, so its handle is dropped here on the next
    // query.
    if (d.capture != nullptr && find(d.capture) == nullptr) d.capture = nullptr;
    return d.capture;
}

bool clip_cursor(const Rect* screen) {
    Desktop& d = desktop();
    if (screen == nullptr) {
        d.cursor_clip.reset();
        return true;
    }
    // An empty rectangle is refused and the old confinement stays; route_pointer's clamp needs
    // left <= right - 1.
    if (screen->right <= screen->left || screen->bottom <= screen->top) return false;
    d.cursor_clip = *screen;
    return true;
}

bool get_clip_cursor(Rect* out) {
    const auto& clip = desktop().cursor_clip;
    if (!clip) return false;
    if (out != nullptr) *out = *clip;
    return true;
}

void route_pointer(Msg& m) {
    if (!m.input || !is_mouse_message(m.message) || find(m.hwnd) == nullptr) return;
    Desktop& d = desktop();
    // The screen point must be taken before m.hwnd changes, because m.pt is relative to the
    // original window.
    Point s = client_to_screen(m.hwnd, m.pt);
    if (d.cursor_clip) {
        s.x = std::clamp(s.x, d.cursor_clip->left, d.cursor_clip->right - 1);
        s.y = std::clamp(s.y, d.cursor_clip->top, d.cursor_clip->bottom - 1);
    }
    if (const Hwnd cap = get_capture(); cap != nullptr && follows_capture(m.message)) m.hwnd = cap;
    // With window origins (100, 50) and (300, 50), point (10, 5) becomes (-190, 5) for the
    // capturing one.
    m.pt = screen_to_client(m.hwnd, s);
    m.lparam = make_lparam(m.pt.x, m.pt.y);
}

}  // namespace cvn::winui
