// The library's start-up: its application object (module, strings, dialog
// colours, help file), the "OCTOGRID" class and the date edit library's
// initialisation, found by ordinal as the library is imported.
#pragma once

#include <string>

#include "cvn/winui/framework.hpp"

namespace cvn::anx {

inline constexpr const char* kModuleName = "CVNANX.DLL";
inline constexpr int kPicsInitOrdinal = 187;

// The library's application object (made by start_library).
winui::App& anx_app();

// Runs the start-up steps; the date edit library is initialised the first
// time only. False when a step failed (the class or the date library).
bool start_library();

// The help file for the PEVRAPATH value (null: unset): the value, "\bin\"
// and the help file string; empty when unset (the default stays).
std::string help_file_for(const char* pevrapath, const winui::Module& module);

}  // namespace cvn::anx
