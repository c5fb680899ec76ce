// The SQL editor dialog (resource 187): the select, from and where texts
// the generator made, edited by hand. OK checks them (no "*" unless the
// profile allows it, select and from not empty) and only then replaces the
// application object's SQL parts; nothing is written to a file.
#pragma once

#include <cstdint>

#include "cvn/winui/framework.hpp"

namespace cvn::sqlx {

class CDrillApp;

inline constexpr int kSqlEditorTemplate = 187;
inline constexpr std::uint32_t kSqlEditorHelp = 50101;
// Longest text of each of the three boxes.
inline constexpr std::size_t kSqlPartChars = 25000;

// The dialog's template, in the library's module.
void AddSqlEditorTemplate(winui::Module& m);

// Runs the dialog modally over the window active now; the end code (IDOK
// when the parts were replaced).
std::intptr_t RunSqlEditor(CDrillApp& app);

}  // namespace cvn::sqlx
