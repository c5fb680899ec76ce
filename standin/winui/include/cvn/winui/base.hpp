// What the headless window system (cvnwinui) has in common: its export
// macro and the plain types of its interface.
#pragma once

#include <cstdint>

#if defined(CVNWINUI_BUILDING)
#define CVNWINUI_EXPORT __attribute__((visibility("default")))
#else
#define CVNWINUI_EXPORT
#endif

namespace cvn::winui {

// A window handle: an opaque number, never an address. Handles are not
// reused while the process runs, so a destroyed window's handle stays
// invalid. nullptr is "no window".
struct WindowTag;
using Hwnd = WindowTag*;
struct HookTag;
using Hhook = HookTag*;
using FontHandle = std::uintptr_t;  // 0 is the system font
using BitmapHandle = std::uintptr_t;

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;
using WndProc = LResult (*)(Hwnd, std::uint32_t message, WParam, LParam);
using TimerProc = void (*)(Hwnd, std::uint32_t message, std::uintptr_t id, std::uint32_t time);
using HookProc = LResult (*)(int code, WParam, LParam);

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Colours are 0x00BBGGRR.
using Color = std::uint32_t;
constexpr Color rgb(int r, int g, int b) {
    return static_cast<Color>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

}  // namespace cvn::winui
