// Sizing a window as the user does, by dragging its sizing border. Before
// the new size is applied the window is asked for its limits with
// WM_GETMINMAXINFO (lParam: a MinMaxInfo it may change); the size is kept
// within them, then the window is sized as move_window does (WM_MOVE,
// WM_SIZE), at the same place.
#pragma once

#include "cvn/winui/base.hpp"
#include "cvn/winui/messages.hpp"

namespace cvn::winui {

inline constexpr Msg32 WM_GETMINMAXINFO = 0x0024;

// The window has a sizing border: the user can size it.
inline constexpr std::uint32_t WS_THICKFRAME = 0x4000'0000;

// lParam of WM_GETMINMAXINFO, filled with the defaults before it is sent.
struct MinMaxInfo {
    Point max_size{kLargestTrack, kLargestTrack};
    Point max_position{0, 0};
    Point min_track_size{1, 1};
    Point max_track_size{kLargestTrack, kLargestTrack};
    static constexpr int kLargestTrack = 32767;
};

// The user sizes window w to width x height: false (nothing changes) for
// an invalid window or one without WS_THICKFRAME. The size applied is
// within the window's limits; it is what window_rect answers afterwards.
CVNWINUI_EXPORT bool user_resize(Hwnd w, int width, int height);

}  // namespace cvn::winui
