// The mouse gestures: the gesture state, the message hook that turns a
// double-click on a cell into Zoom In, a right double-click into Zoom Out
// and a right button held past the double-click time into a pivot drag,
// and its install and remove steps (the exports HookExcelWindowEx and
// UnhookExcelWindowEx), with the pivot tip that follows the drag.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "cvn/winui/base.hpp"
#include "cvn/winui/window_services.hpp"
#include "cvnexcel.h"

namespace cvn::excel {

struct GestureState {
    cvn::winui::Hhook hook = nullptr;
    // Command ids of the add-in menu's items at positions 3 (zoom in),
    // 4 (zoom out), 5 (pivot) and 6 (navigate without data); -1 unknown.
    std::array<int, 4> item_ids{-1, -1, -1, -1};
    // The pivot drag: in progress, and the names the pivot tip shows (the
    // member group under the drag's start from showPivotFeedback, '#'
    // between names).
    bool pivot_drag = false;
    std::string pivot_tip;
    // The pivot tip window and the no-drag cursor while a drag shows them.
    cvn::winui::Hwnd tip_window = nullptr;
    cvn::winui::Hcursor drag_cursor = nullptr;
    // The tip's sizes (one line, narrow) and its last place.
    cvn::winui::Point one_line{220, 18};
    cvn::winui::Point narrow{220, 18};
    cvn::winui::Point tip_at{-1000, -1000};
    // Set by an Alt + double-click; Zoom In and Linked Objects read and
    // clear it.
    bool zoom_across = false;
    // The host's cell drag and drop, kept while the Pivot command has it
    // switched off.
    bool drag_drop_off = false;
    // Versions 8 and 9: the right button's press was handled by the hook.
    bool right_handled = false;
    // The pivot-start timer (0: not running) and the press it waits on: the
    // window, the point in its client area and its client rectangle.
    std::uintptr_t timer = 0;
    cvn::winui::Hwnd press_window = nullptr;
    cvn::winui::Point press_point{};
    cvn::winui::Rect press_client{};
    // The procedure ExcelCursorProc hands messages on to (none recorded:
    // the add-in never installs it).
    cvn::winui::WndProc previous_proc = nullptr;
};

// Exported (CVNEXCEL_EXPORT) only in a tree with the tests, for their seams
// (testing/exports.txt): the main build's add-in leaves its listed names.
CVNEXCEL_EXPORT GestureState& gestures();

// The pivot tip shows these names ('#' between them): its text and sizes.
CVNEXCEL_EXPORT void set_tip_names(std::string names);

}  // namespace cvn::excel
