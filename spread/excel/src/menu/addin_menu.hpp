// The add-in's menu on the host's worksheet menu bar: the command
// procedures declared, the menu added with its Help item, and both taken
// away again. Used by the open and close and by the menu macro function.
#pragma once

#include <string>

#include "cvn/excel/xlcall.h"
#include "cvn/status.hpp"

namespace cvn::excel {

// "PEVRAPATH\bin\cvnexcel.hlp", or under c:\pevra without PEVRAPATH.
std::string help_file_path();

// The add-in's menu is on bar 1.
bool addin_menu_on_bar();

// Declares the 21 command procedures under the add-in's file (module_name),
// then, unless the menu is on bar 1 already, adds it after the bar's last
// menu and the Help item. 0, or -31 when the menu was there (the commands
// are declared all the same).
Status add_addin_menu(const XlValue& module_name);

// Removes the add-in's menu from bars 1 and 10 (bar 10 not on version 4)
// and the Help item. 0, or -30 when the menu is not on bar 1.
Status remove_addin_menu();

// The menu step of the set-menu functions: on, add_addin_menu with the
// add-in's file, the gesture hook when added, and the sheet (may be null)
// handed to the layer's custom functions; off, remove_addin_menu and the
// hook removed when the menu was there. The step's result.
Status set_menu_step(bool on, const char* sheet);

}  // namespace cvn::excel
