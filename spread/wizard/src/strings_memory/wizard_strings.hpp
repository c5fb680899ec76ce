// The library's resources: its module "CVNWIZARD.DLL" with the string table
// of the wizard's pages, dialogs and messages, and the application object
// whose message boxes and help calls the library's code goes through.
#pragma once

#include <cstdint>
#include <string>

#include "cvn/winui/framework.hpp"

namespace cvn::wizard {

// The library finds its own module by this file name.
inline constexpr const char* kModuleName = "CVNWIZARD.DLL";

// String ids the code names.
enum StringId : std::uint32_t {
    kStrPanelClassFailed = 1,
    kStrErrorCaption = 2,
    kStrColumn = 8,
    kStrOpenCaption = 13,
    kStrSaveCaption = 14,
    kStrLockOption = 15,
    kStrScriptOption = 16,
    kStrSaveQuestion = 17,
    kStrNoScript = 18,
    kStrOverwriteScript = 19,
    kStrScriptNotWritten = 20,
    kStrNoObjectName = 21,
    kStrNoSuchQuery = 23,
    kStrAddRestrictions = 24,
    kStrTopNeedsColumn = 25,
    kStrAddSorts = 26,
    kStrNoQueryName = 30,
    kStrDamagedQuery = 32,
    kStrNoApplication = 33,
    kStrRestrictionIncomplete = 34,
    kStrFileFilter = 36,
    kStrFilePattern = 37,
    kStrAllDatabases = 38,
    kStrAscending = 40,
    kStrDescending = 41,
    kStrNotLockedGoOn = 42,
    kStrNotLockedOverwrite = 43,
    kStrLockedByOther = 44,
    kStrFirstComparison = 56,  // 56 to 61: comparison codes 0 to 5
    kStrEnterNumber = 62,
    kStrPathTooLong = 64,
    kStrQuoteRefused = 65,    // 65 to 67: a text holding a double quote,
    kStrReturnRefused = 66,   // a carriage return or a line feed, which a
    kStrNewLineRefused = 67,  // report script's quotes cannot hold
    kStrQueryNotSaved = 68,   // a query file the save refuses to write
    kStrScriptRenamed = 69,   // a script whose name is the query's own
    kStrAppTitle = 57344,
    kStrHelpFile = 57345,
    kStrCountRange = 57347,
};

// Fills the module's string table (Czech texts, UTF-8).
void add_strings(winui::Module& module);

// The library's application object: its module (strings filled on first
// use), its title (string 57344) and help file (string 57345), grey
// dialogs with black text. Process-wide, as the library's one. The code
// that makes it registers how to reach it once, at load, with a static
// registration in its own file (false, nothing kept, for null).
using AppSource = winui::App& (*)();
bool register_wizard_app(AppSource source) noexcept;
winui::App& wizard_app();

// A string of the library's table (empty when missing).
std::string load_text(std::uint32_t id);

// The message that refuses a text for the character c: a double quote, a
// carriage return, else a line feed.
std::uint32_t refused_char_text(char c);

}  // namespace cvn::wizard
