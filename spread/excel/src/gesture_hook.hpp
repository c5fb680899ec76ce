// The gesture hook's state and its install and remove steps (the exports
// HookExcelWindowEx and UnhookExcelWindowEx). The hook passes every message
// on; the gestures themselves come later.
#pragma once

#include <array>
#include <string>

#include "cvn/winui/base.hpp"
#include "cvn/winui/window_services.hpp"

namespace cvn::excel {

struct GestureState {
    cvn::winui::Hhook hook = nullptr;
    // Command ids of the add-in menu's items at positions 3 (zoom in),
    // 4 (zoom out), 5 (pivot) and 6 (navigate without data); -1 unknown.
    std::array<int, 4> item_ids{-1, -1, -1, -1};
    // The pivot drag: in progress, and the text the pivot tip shows (the
    // member group under the drag's start, from showPivotFeedback).
    bool pivot_drag = false;
    std::string pivot_tip;
    // The pivot tip window and the drag cursor while a drag shows them.
    cvn::winui::Hwnd tip_window = nullptr;
    cvn::winui::Hcursor drag_cursor = nullptr;
    // Set by an Alt + double-click; Zoom In and Linked Objects read and
    // clear it.
    bool zoom_across = false;
    // The host's cell drag and drop, kept while the Pivot command has it
    // switched off.
    bool drag_drop_off = false;
};

GestureState& gestures();

}  // namespace cvn::excel
