// One drill: the drill point of the active cell with each member's
// generation and dimension, the help key hook, the host's limits, the
// login and the start of the query, the progress dialog.
#pragma once

#include "drill_app.hpp"

namespace cvn::sqlx {

// Reads the drill point of the current sheet into the member list, the
// generation table and the dimension list (first entries current). Every
// member array the services hand out is released once. 0; the service's
// code after 1094, 2 after 1095 (one member or none), 1 after 1096.
int ReadDrillPoint(CDrillApp& app);

// One drill (SQLAddinFunction): 0 whatever happened; every failure has
// shown its message.
int RunDrill(CDrillApp& app);

// The progress dialog's finishing without output: the post-retrieval step,
// then the disconnect when a connection is open. What runs while the
// progress dialog seam is unset.
void FinishQuery(CDrillApp& app);

// The help key hook: F1 in a dialog box asks help at the current help
// context. Installed while the login dialog of a drill is up.
void InstallHelpKeyHook(CDrillApp& app);
void RemoveHelpKeyHook();
bool HelpKeyHookInstalled();

}  // namespace cvn::sqlx
