// Sizing by the user: the window's limits first, then the new size.
#include "cvn/winui/sizing.hpp"

#include <algorithm>

#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"

namespace cvn::winui {

// Resizes a window as a user's drag would: only with a sizing border, and within the limits the
// window itself gives. The top left corner stays in place. DialogScript::resize wraps this as a
// script step that reports a reason when it fails.
bool user_resize(Hwnd w, int width, int height) {
    if (!is_window(w) || (static_cast<std::uint32_t>(get_window_long(w, GWL_STYLE)) & WS_THICKFRAME) == 0)
        return false;
    MinMaxInfo limits;
    send_message(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LParam>(&limits));
    // std::clamp needs its low bound not above its high one, so the minimum wins a conflict: with
    // minimum 200 and maximum 100, the width becomes 200.
    const int cx = std::clamp(width, limits.min_track_size.x,
                              std::max(limits.min_track_size.x, limits.max_track_size.x));
    const int cy = std::clamp(height, limits.min_track_size.y,
                              std::max(limits.min_track_size.y, limits.max_track_size.y));
    const Rect r = window_rect(w);
    return move_window(w, r.left, r.top, cx, cy);
}

DialogScript& DialogScript::resize(int width, int height) {
    // The step is labelled with its size, such as "resize 300x200".
    return add("resize " + std::to_string(width) + "x" + std::to_string(height),
               [width, height](Hwnd dlg, std::string& why) {
                   if (user_resize(dlg, width, height)) return true;
                   why = "the dialog has no sizing border";
                   return false;
               });
}

}  // namespace cvn::winui
