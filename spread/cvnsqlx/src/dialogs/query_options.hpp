// The query options dialog (resource 186): the profile of the drill and the
// columns of its output, and, for a supervisor, adding, deleting and
// editing profiles; with it the add profile dialog (resource 135). Both
// work on the profile model and write [Profile] and the profile sections.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cvn/winui/framework.hpp"

namespace cvn::sqlx {

class CDrillApp;
class CNamedList;

inline constexpr int kQueryOptionsTemplate = 186;
inline constexpr int kAddProfileTemplate = 135;
inline constexpr std::uint32_t kQueryOptionsHelp = 50102;
inline constexpr std::uint32_t kAddProfileHelp = 50111;
// Longest profile name the add profile dialog takes, and the longest the
// query options take from their profile list.
inline constexpr std::size_t kNewProfileNameChars = 42;
inline constexpr std::size_t kProfileNameChars = 100;

// Both dialogs' templates, in the library's module.
void AddQueryOptionsTemplates(winui::Module& m);

// Runs the query options modally over the window active now: 1 after
// "Zavřít", IDCANCEL after Esc.
std::intptr_t RunQueryOptions(CDrillApp& app);

// Runs the add profile dialog owned by parent. On OK (1) the new profile is
// in the profile list and the file, and name holds it; else name is empty.
std::intptr_t RunAddProfile(CDrillApp& app, winui::Hwnd parent, std::string& name);

// Why name cannot be a new profile of profiles: kStrEmptyProfileName,
// kStrBadProfileName (a leading blank, or one of & + , - / : \ ~ ; or a
// tab, which would split or mark the name in the Entries form), or
// kStrDuplicateProfile (a profile of that name, ASCII case ignored, since
// section names compare without case); 0 when it can be one.
std::uint32_t ProfileNameRefusal(std::string_view name, const CNamedList& profiles);

// The column choice list box over the model's Columns list: "*" alone,
// selected, when star_flag is set; else "*" and every column, the selected
// columns selected, the caret on the first line.
void FillColumnChoice(winui::Hwnd list, const CNamedList& columns, int star_flag);
// After a selection change in the column choice (AllowStar on): "*"
// chosen gives "*" alone; "*" deselected shows the columns again; a column
// choice goes into the Columns list; nothing chosen falls back to "*".
void ReadColumnChoice(winui::Hwnd list, CNamedList& columns, int& star_flag);

}  // namespace cvn::sqlx
