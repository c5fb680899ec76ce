// The output options dialog (resource 183): where the rows of the next
// drills go (file, printer or new sheet), the name for each, the column
// titles and a row limit. OK writes [Output] and the application object's
// values; the destination's name and the sign of the sheet limits change
// in the application object at once, also when the dialog is cancelled.
#pragma once

#include <string>
#include <string_view>

#include "cvn/winui/framework.hpp"

namespace cvn::sqlx {

class CDrillApp;

inline constexpr int kOutputOptionsTemplate = 183;
inline constexpr std::uint32_t kOutputOptionsHelp = 50110;

// The dialog's template, in the library's module.
void AddOutputOptionsTemplate(winui::Module& m);

// Runs the dialog modally over the window active now; the end code.
std::intptr_t RunOutputOptions(CDrillApp& app);

// A path the file dialog gave that no file can have: empty, or holding a
// control character or one of < > | " * ?.
bool RejectedFileName(std::string_view path);

}  // namespace cvn::sqlx
