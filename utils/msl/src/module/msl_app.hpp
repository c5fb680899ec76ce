// The library's application object: its resource module "CVNMBRSEL.DLL"
// with the string table the selection texts and the selection file
// messages are taken from, the dialog templates and accelerator table, the
// help file name and the dialog colours, and the message filter of its
// dialogs' modal loops. The module is filled when the library is loaded.
//
// The process-wide state of the member selection dialogs lives here too:
// the F1 help hook, the help context it opens and the current dialog
// window. One member selection dialog runs at a time in a process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cvn/winui/framework.hpp"

namespace cvn::msl {

inline constexpr const char* kModuleName = "CVNMBRSEL.DLL";

// String table entries.
enum MslString : std::uint32_t {
    kStrLastFormula = 1009,     // label of the last formula, before the member
    kStrLastFormulaEnd = 1010,  // after the member
    kStrSelectedCount = 1003,   // " vybráno, ": after the selected count
    kStrTotalCount = 1004,      // " celkem": after the total count
    kStrHelpFile = 1011,        // the help file name
    kStrOr = 1013,              // the OR connector of the selection texts
    kStrAnd = 1014,             // the AND connector
    kStrNot = 1015,             // the negation
    kStrWarning = 1016,         // caption of the member-not-found warning
    kStrMemberNotFound = 1017,  // "%s": the member
    kStrOpenCaption = 1018,     // caption of the selection object dialog: open
    kStrSaveCaption = 1019,     // and save
    kStrAllDatabases = 1020,    // entry 0 of the database list
    kStrFileFilter = 1021,      // filter of the file dialog
    kStrNoObjectName = 1023,
    kStrNotAnObject = 1024,
    kStrNoApplication = 1025,
    kStrPathTooLong = 1030,     // a chosen file path that the definition cannot hold
    kStrPatternQuote = 1031,    // a typed pattern holding a character that the
    kStrPatternReturn = 1032,   // selection texts cannot quote: a double quote,
    kStrPatternNewLine = 1033,  // a carriage return, a line feed
    kStrEscaped = 1087,         // the characters that escaping doubles
    kStrNotLockedOpen = 57345,  // open without a lock?
    kStrOverwrite = 57346,      // save over an unlocked object?
    kStrLockedByOther = 57347,
    kStrReadFailed = 57353,      // a member's properties cannot be read
    kStrPreviewCount = 57376,    // "xxx": the number of members
    kStrShareFirst = 57383,      // 57383..57388: the share settings 0..5
    kStrExpandNoMemory = 57381,  // an outline list expansion ran out of memory
    kStrSelectNoMemory = 57382,  // expanding to a preselected member did
    kStrCaption = 57344,         // caption of the library's message boxes
    kStrNotInOutline = 57354,    // follows a dimension name
    kStrBadDimRecord = 57359,
    kStrEndOfFile = 57360,
    kStrBadHeaderRecord = 57362,
    // The rule list box and the subset dialog.
    kStrAllChildren = 1005,  // 1005..1008: the relationship captions 1..4
    kStrLatestPeriodLabel = 1012,
    kStrGenerationName = 1026,  // condition types of the subset dialog
    kStrLevelName = 1027,
    kStrUserAttribute = 1028,
    kStrPatternType = 1029,
    kStrRedundantParens = 57365,
    kStrUnmatchedParens = 57367,
    kStrSubsetDescendants = 57368,  // subset titles; "xxx": the rule's text
    kStrSubsetMemberChildren = 57369,
    kStrSubsetMember = 57370,
    kStrSubsetChildren = 57371,
    kStrAttributeLabel = 57372,  // labels of the condition lines
    kStrGenerationLabel = 57373,
    kStrLevelLabel = 57374,
    kStrPatternLabel = 57375,
    kStrSubsetGeneration = 57377,
    kStrSubsetLevel = 57378,
    kStrConditionLimit = 57380,
    // Dialog 103: selection objects and the questions of OK and Save.
    kStrWriteFailed = 57348,
    kStrCloseFailed = 57349,
    kStrCreateFailed = 57350,
    kStrOpenFailed = 57351,
    kStrReadObjectFailed = 57352,
    kStrAskSave = 57356,
    kStrAskEndWithoutRules = 57357,
    kStrAskSaveWithoutRules = 57379,
};

// The accelerator table of the library's module: Alt+B gives command 6.
inline constexpr int kAcceleratorTable = 112;
inline constexpr int kCmdAltB = 6;
// The help context of the library's help command.
inline constexpr std::uint32_t kHelpContextApp = 50012;
// The help topic of dialog 103's Help button.
inline constexpr std::uint32_t kHelpContextSelect5 = 50006;

class MslApp : public winui::App {
public:
    MslApp();
    // A message box with the library's caption and the error icon, owned
    // by `owner` (may be null).
    int error_box(winui::Hwnd owner, std::string_view text) const;
    // The help command: help at the library's own context.
    bool help_command(winui::Hwnd owner) const { return win_help(owner, kHelpContextApp); }
    // A negative code goes to the framework's filter; an accelerator of
    // the table for the current dialog window is sent to it and used up;
    // everything else the framework's filter decides.
    bool process_message_filter(int code, winui::Msg& m) override;

private:
    const winui::AcceleratorTable* accelerators_ = nullptr;
};

// The one application object, made on first use (and when the library is
// loaded).
MslApp& app();

// A string of the library's table (empty when missing).
inline std::string load_string(std::uint32_t id) {
    return app().load_string(id);
}
inline bool has_string(std::uint32_t id) {
    return app().module().has_string(id);
}

// ---- Process-wide dialog state ----

// The help context F1 opens: 0 until a dialog sets it.
std::uint32_t help_context();
void set_help_context(std::uint32_t context);
// The running dialog that takes the accelerators (set by the multiple
// selection dialogs while they are on screen), or null.
winui::Hwnd current_dialog_window();
void set_current_dialog_window(winui::Hwnd dialog);
// The F1 hook: a message filter hook that turns F1 in a dialog box into
// help at the help context, installed only while a dialog runs from the
// flat interface. Installing twice keeps one hook.
void install_help_hook();
void remove_help_hook();
bool help_hook_installed();

}  // namespace cvn::msl
