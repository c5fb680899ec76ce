// The gesture hook's state and its install and remove steps (the exports
// HookExcelWindowEx and UnhookExcelWindowEx). The hook passes every message
// on; the gestures themselves come later.
#pragma once

#include <array>
#include <string>

#include "cvn/winui/base.hpp"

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
};

GestureState& gestures();

}  // namespace cvn::excel
