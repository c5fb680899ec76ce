// Finding 1-2-3's document frames from the focus and the foreground window.
#include "frames.hpp"

#include <string_view>

#include "cvn/winui/window.hpp"
#include "cvn/winui/window_services.hpp"

namespace cvn::lotusole {

namespace w = cvn::winui;

namespace {

constexpr std::string_view kMainClass = "LegoAppMDIView";
constexpr std::string_view kClientClass = "MDIClient";
constexpr std::string_view kFrameClass = "LegoMdiFrame";
// Window trees are shallow; the bound only keeps a broken parent chain
// from spinning.
constexpr int kMaxDepth = 4096;

bool of_class(w::Hwnd wnd, std::string_view name) {
    return wnd != nullptr && w::class_name(wnd) == name;
}

// The first child of a class, in the window system's order.
w::Hwnd first_child(w::Hwnd parent, std::string_view name) {
    for (const w::Hwnd c : w::children(parent)) {
        if (of_class(c, name)) return c;
    }
    return nullptr;
}

}  // namespace

w::Hwnd focus_frame() {
    w::Hwnd wnd = w::get_focus();
    for (int depth = 0; wnd != nullptr && depth < kMaxDepth; ++depth) {
        if (of_class(wnd, kFrameClass)) return wnd;
        wnd = w::get_parent(wnd);
    }
    return nullptr;
}

w::Hwnd foreground_frame() {
    const w::Hwnd front = w::get_foreground_window();
    if (front == nullptr) return nullptr;
    for (const w::Hwnd top : w::top_level_windows()) {
        if (top != front || !of_class(top, kMainClass)) continue;
        const w::Hwnd client = first_child(top, kClientClass);
        return client != nullptr ? first_child(client, kFrameClass) : nullptr;
    }
    return nullptr;
}

}  // namespace cvn::lotusole
