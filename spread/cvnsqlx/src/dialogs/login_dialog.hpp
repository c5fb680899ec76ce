// The SQL login dialog (resource 181), the one window of every drill: the
// data sources of the SQL location, the connection fields the chosen one
// needs, the output options, and Process, which checks the drill against
// the profile's scope, runs the pre-connect step and connects. Ends with
// kLoginOk, kLoginTakenOver or kLoginCancel.
#pragma once

#include "cvn/winui/framework.hpp"

namespace cvn::sqlx {

class CDrillApp;

inline constexpr int kLoginTemplate = 181;
inline constexpr std::uint32_t kLoginHelp = 50100;

// The dialog's template, in the library's module.
void AddLoginTemplate(winui::Module& m);

// Runs the dialog modally over the window active now.
int RunLoginDialog(CDrillApp& app);

}  // namespace cvn::sqlx
