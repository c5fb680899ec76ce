// The control styles of the library's dialog templates.
#pragma once

#include <cstdint>

#include "cvn/winui/controls.hpp"

namespace cvn::msl::styles {

inline constexpr std::uint32_t kPush = winui::BS_PUSHBUTTON | winui::WS_TABSTOP;
inline constexpr std::uint32_t kDefault = winui::BS_DEFPUSHBUTTON | winui::WS_TABSTOP;
inline constexpr std::uint32_t kCheck = winui::BS_AUTOCHECKBOX | winui::WS_TABSTOP;
// Radio buttons carry no WS_TABSTOP, unlike the other styles here: the arrow keys move within a
// group, so a template that wants a Tab stop on one has to add the bit itself.
inline constexpr std::uint32_t kRadio = winui::BS_AUTORADIOBUTTON;
inline constexpr std::uint32_t kDropList = winui::CBS_DROPDOWNLIST | winui::WS_VSCROLL | winui::WS_TABSTOP;
inline constexpr std::uint32_t kListFrame =
    winui::WS_BORDER | winui::WS_VSCROLL | winui::WS_HSCROLL | winui::WS_TABSTOP;

}  // namespace cvn::msl::styles
