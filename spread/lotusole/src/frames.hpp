// 1-2-3's windows as the macro runner finds them: the document frame that
// holds the keyboard focus, and the first document frame of the main
// window when that window is in the foreground. Class names are compared
// exactly.
#pragma once

#include "cvn/winui/base.hpp"

namespace cvn::lotusole {

// The "LegoMdiFrame" window that is the focus window or one of its
// ancestors; null when there is no focus or no such ancestor.
cvn::winui::Hwnd focus_frame();

// When the foreground window is a "LegoAppMDIView" window: the first
// "LegoMdiFrame" child of its first "MDIClient" child. Null otherwise.
cvn::winui::Hwnd foreground_frame();

}  // namespace cvn::lotusole
