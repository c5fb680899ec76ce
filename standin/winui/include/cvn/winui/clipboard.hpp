// The clipboard: one process-wide store of data by format, opened by one
// owner at a time, emptied and filled while open. Tests can hold it for
// another owner, so that opening fails as it does when another program has
// it open. reset() empties and closes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cvn/winui/base.hpp"

namespace cvn::winui {

// Plain text: bytes in the system code page, ending with a NUL.
inline constexpr std::uint32_t CF_TEXT = 1;

// Opens the clipboard for owner (null: the thread). False while it is open
// for another owner or held elsewhere; opening again by the same owner
// succeeds.
CVNWINUI_EXPORT bool open_clipboard(Hwnd owner);
// False when it was not open.
CVNWINUI_EXPORT bool close_clipboard();
// Drops every format and makes the opener the owner; false when not open.
CVNWINUI_EXPORT bool empty_clipboard();
// Places bytes under a format (replacing what was there); false when not
// open or for format 0.
CVNWINUI_EXPORT bool set_clipboard_data(std::uint32_t format, std::string_view bytes);
// The bytes held under a format, as placed (open or not); none when absent.
CVNWINUI_EXPORT std::optional<std::string> get_clipboard_data(std::uint32_t format);
CVNWINUI_EXPORT bool is_clipboard_open();

// Tests: another owner holds the clipboard open (true) or lets it go.
CVNWINUI_EXPORT void hold_clipboard_elsewhere(bool held);

}  // namespace cvn::winui
