// The add-in's string table: numbered UTF-8 texts of its module, found by
// the layer's LoadResString. A text handed to the host as a counted string
// begins with one placeholder character that becomes its length byte.
#pragma once

#include <cstdint>
#include <string>

namespace cvn::winui {
class Module;
}

namespace cvn::excel {

enum StringId : std::uint16_t {
    kStrMenuTitle = 0,         // " Cor&vane" (menu item text i = 0 to 21)
    kStrNavigateItem = 7,      // " Navi&gace bez dat"
    kStrHelpItem = 31,         // " Nápověda &Corvane"
    kStrHelpItemPlain = 32,    // " Nápověda Corvane"
    kStrCommandCategory = 46,  // " Funkce nabídky Corvane"
    kStrMacroCategory = 47,    // " Přídavný modul Corvane"
    kStrStatusBase = 48,       // status-bar texts 48 to 69
    kStrHelpStatus = 80,
    kStrProcedureBase = 96,   // command procedure n: 96 + n
    kStrHelpProcedure = 128,  // fHelp
    kStrExcelNameBase = 192,  // its host name: 192 + n
    kStrHelpExcelName = 224,  // CvnMenuHelp
    kStrMacroProcBase = 240,  // macro function code c: procedure 240 + c
    kStrMacroNameBase = 288,  // host name 288 + c
    kStrMacroArgsBase = 336,  // argument text 336 + c
    kStrMacroTypeBase = 384,  // type text 384 + c
    kStrTypeString = 500,
    kStrTypeBoolean = 510,
    kStrTypeNumber = 537,
    kStrTypeRangeObject = 545,
    kStrTypeRange = 548,
    kStrSheetInfoError = 612,
    kStrNoMemory = 613,
    kStrNoDialog = 614,
    kStrNoActiveSheet = 615,
    kStrHostError = 616,
    kStrTitle = 617,  // " Knihovna DLL pro server Talvorin Corvane OLAP"
    kStrHookCategory = 618,
    kStrBadSelection = 619,
    kStrWrongType = 620,   // Parametr [%s] není datového typu [%s].
    kStrBadRange = 621,    // Parametr [%s] je v neplatném objektu rozsahu [%s]
    kStrOutOfRange = 622,  // Hodnota parametru [%s] není v rozsahu od %d do %d
    kStrErrorNA = 624,
    kStrErrorValue = 625,
    kStrErrorNum = 626,
    kStrTipLoading = 627,
    kStrMenuName = 628,  // " Corvane"
    kStrSheetClass9 = 635,
    kStrSheetClass7 = 636,
    kStrProgId = 637,
    kStrApplication = 638,
    kStrMacro = 639,
    kStrRun = 640,
    kStrAddress = 641,
    // Why the layer refused a password change (the export's name in [%s]).
    kStrNoNewPassword = 657,
    kStrNoServerOrUser = 658,
    kStrNoKeptPassword = 659,
    kStrKeptPasswordForOtherServer = 660,
    kStrKeptPasswordForOtherUser = 661,
};

// Adds the add-in's texts to its module.
void add_string_table(cvn::winui::Module& m);

// A text of the add-in's table through the layer's LoadResString (at most
// 255 bytes); "" when the layer is not bound or the text is missing.
std::string load_string(std::uint16_t id);
// The same without the placeholder character.
std::string load_plain(std::uint16_t id);

}  // namespace cvn::excel
