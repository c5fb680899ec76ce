// The caret: one for the system, owned by a window, with a count of
// outstanding hides.
#include "cvn/winui/window_services.hpp"
#include "desktop.hpp"

namespace cvn::winui {

namespace {

// The caret's window when it still exists.
Hwnd live_owner() {
    Desktop& d = desktop();
    if (d.caret_owner != nullptr && find(d.caret_owner) == nullptr) {
        d.caret_owner = nullptr;
        d.caret_hides = 0;
    }
    return d.caret_owner;
}

bool owns(Hwnd w) {
    const Hwnd owner = live_owner();
    return owner != nullptr && (w == nullptr || w == owner);
}

}  // namespace

bool create_caret(Hwnd w) {
    if (find(w) == nullptr) return false;
    Desktop& d = desktop();
    d.caret_owner = w;
    d.caret_hides = 1;
    return true;
}

bool destroy_caret() {
    if (live_owner() == nullptr) return false;
    Desktop& d = desktop();
    d.caret_owner = nullptr;
    d.caret_hides = 0;
    return true;
}

bool hide_caret(Hwnd w) {
    if (!owns(w)) return false;
    ++desktop().caret_hides;
    return true;
}

bool show_caret(Hwnd w) {
    if (!owns(w) || desktop().caret_hides == 0) return false;
    --desktop().caret_hides;
    return true;
}

Hwnd caret_window() {
    return live_owner();
}

bool caret_visible() {
    return live_owner() != nullptr && desktop().caret_hides == 0;
}

}  // namespace cvn::winui
