// The profile editor (resource 184): the current profile's SQL rules and
// scope per dimension (page SQLGEN), its tables and columns (page DEFCOL)
// and the user-exit library with its two functions (page USRXIT), chosen
// with three owner-drawn page buttons. OK writes the profile's rule and
// scope sections and the [UserExit] keys; Cancel writes nothing and puts
// back the rules, the scope and the user-exit settings as they were.
#pragma once

#include <cstdint>

#include "cvn/winui/framework.hpp"

namespace cvn::sqlx {

class CDrillApp;

inline constexpr int kProfileEditorTemplate = 184;
// The pages by their buttons.
inline constexpr int kPageSqlGen = 159;
inline constexpr int kPageDefCol = 119;
inline constexpr int kPageUsrXit = 176;
// The bitmaps of the page buttons (each stem with "X" shown, "D" not).
inline constexpr int kPageBitmapWidth = 72;
inline constexpr int kPageBitmapHeight = 24;
// The scope's generation range.
inline constexpr int kMinGeneration = 1;
inline constexpr int kMaxScopeGeneration = 300;

// The dialog's template, in the library's module.
void AddProfileEditorTemplate(winui::Module& m);

// Runs the editor modally over the window active now for the current
// profile: 1 when confirmed, IDCANCEL otherwise.
int RunProfileEditor(CDrillApp& app);

}  // namespace cvn::sqlx
