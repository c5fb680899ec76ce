// The add-in's menu in 1-2-3's menu bar: the top-level "Cor&vane" menu
// with its items from the string table, the hook menu slots with one item
// each, the check mark of the navigation item, and the hook commands.
#pragma once

#include <cstdint>

#include "addin.hpp"
#include "cvnsheet_records.h"

namespace cvn::lotus32 {

// Menu strings of the module: item n takes its menu text from n, its
// status text from 50 + n and its sub from 100 + n.
inline constexpr std::uint16_t kStrMenuTitle = 565;
inline constexpr std::uint16_t kStrMenuStatus = 566;
inline constexpr std::int32_t kMenuItems = 25;
inline constexpr std::uint16_t kStatusBase = 50;
inline constexpr std::uint16_t kSubBase = 100;
// The navigation item's number in the add-in menu.
inline constexpr std::int32_t kNavigationItem = 7;
// Dispatch codes of the hook slots 0 to 3.
inline constexpr std::int32_t kFirstHookCode = 151;

// Adds the menu strings to the module's string table.
void register_menu_strings();

// Builds the menu once: the title, the 25 rows, one item per hook slot in
// use. Every failure ends it quietly.
void build_menu(AddinObject& o, LsxObjectRef callback);
// Removes the title from the application's menu bar and drops the add-in
// menu; nothing while the menu is not built.
void remove_menu(AddinObject& o, LsxObjectRef application);

// Frees every slot's texts and empties the table.
void clear_hook_slots();

// The adapter callbacks of the hooks and the check mark.
std::int32_t install_addin_function(CslHookRecord* hook, std::int32_t check);
// Runs the custom function of slot n: 0 when its library was loaded, 1
// otherwise (no such slot, a free or withdrawn slot, a library path the
// trust rule refuses, a library that does not load).
std::int32_t run_hook_command(std::int32_t slot);
std::int32_t set_navigation_check(std::int32_t on);

}  // namespace cvn::lotus32
