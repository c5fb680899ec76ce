// The standard controls: class names, the records of owner-drawn items,
// and the user actions on controls that are not mouse clicks at a point.
#pragma once

#include <cstdint>
#include <string_view>

#include "cvn/winui/base.hpp"
#include "cvn/winui/draw.hpp"

namespace cvn::winui {

inline constexpr std::string_view kStaticClass = "static";
inline constexpr std::string_view kButtonClass = "button";
inline constexpr std::string_view kEditClass = "edit";
inline constexpr std::string_view kListBoxClass = "listbox";
inline constexpr std::string_view kComboBoxClass = "combobox";
inline constexpr std::string_view kScrollBarClass = "scrollbar";
inline constexpr std::string_view kProgressClass = "progress";

// lParam of WM_DRAWITEM (wParam: the control's id).
struct DrawItemStruct {
    std::uint32_t ctl_type = 0;  // ODT_*
    std::uint32_t ctl_id = 0;
    std::int32_t item_id = -1;      // the line, -1 for an empty list's focus
    std::uint32_t item_action = 0;  // ODA_*
    std::uint32_t item_state = 0;   // ODS_*
    Hwnd hwnd_item = nullptr;
    DrawContext* dc = nullptr;
    Rect rect;
    std::intptr_t item_data = 0;
};

// lParam of WM_MEASUREITEM (wParam: the control's id). The owner sets item_height.
struct MeasureItemStruct {
    std::uint32_t ctl_type = 0;
    std::uint32_t ctl_id = 0;
    std::int32_t item_id = 0;
    std::uint32_t item_width = 0;
    std::uint32_t item_height = 0;
    std::intptr_t item_data = 0;
};

// lParam of WM_DELETEITEM (wParam: the control's id), sent for every item
// of an owner-drawn list that is deleted.
struct DeleteItemStruct {
    std::uint32_t ctl_type = 0;
    std::uint32_t ctl_id = 0;
    std::int32_t item_id = 0;
    Hwnd hwnd_item = nullptr;
    std::intptr_t item_data = 0;
};

// The user picks entry index from a combo box's list: it becomes the
// selection and the text, and the parent gets CBN_SELCHANGE, then
// CBN_SELENDOK, and CBN_CLOSEUP when it was dropped down (all sent).
// False for a bad index, a disabled control or a bad window.
CVNWINUI_EXPORT bool pick_combo_item(Hwnd combo, int index);
// The user clicks line index of a list box: as a click at the line's
// middle (the line must be visible or it is scrolled into view first),
// with the held modifier keys. The click is queued; pump to deliver it.
CVNWINUI_EXPORT bool click_list_item(Hwnd list, int index);
CVNWINUI_EXPORT bool double_click_list_item(Hwnd list, int index);

}  // namespace cvn::winui
