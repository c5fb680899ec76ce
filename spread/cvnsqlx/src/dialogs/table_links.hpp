// The table links dialog (resource 189): the profile's join conditions,
// «T1.C1 = T2.C2», added from two tables and a column of each, or removed.
// OK puts them into the pending links list and sets the links-edited flag.
#pragma once

#include <cstdint>

#include "cvn/winui/framework.hpp"

namespace cvn::sqlx {

class CDrillApp;
class CNamedList;

inline constexpr int kTableLinksTemplate = 189;
inline constexpr std::uint32_t kTableLinksHelp = 50107;

void AddTableLinksTemplate(winui::Module& m);

// Runs the dialog modally over the window active now with the profile's
// tables (their current entry the table chosen); the end code.
std::intptr_t RunTableLinks(CDrillApp& app, const CNamedList& tables);

}  // namespace cvn::sqlx
