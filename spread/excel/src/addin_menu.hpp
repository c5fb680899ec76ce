// The add-in's menu put on the worksheet menu bar or taken off outside the
// open and close, as a macro asks.
#pragma once

namespace cvn::excel {

inline constexpr int kNoMenu = -30;     // the menu is not on the bar
inline constexpr int kMenuThere = -31;  // the menu is on the bar already

// The command procedures made callable, the menu and the Help item added
// and, when that was done, the gesture hook installed: 0, or -31.
int add_addin_menu();
// The menu and the Help item removed and then the gesture hook: 0, or -30.
int remove_addin_menu();

}  // namespace cvn::excel
