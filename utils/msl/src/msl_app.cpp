// The application object and the library's string table.
#include "msl_app.hpp"

#include "cvn/winui/common_dialogs.hpp"
#include "msl_dialogs.hpp"
#include "rule_list_box.hpp"

namespace cvn::msl {

// Fills the library's module with its string table, menus and dialog templates, then sets the help
// file and the dialog colours, all in one constructor. app() holds the single object, and the
// constant at the end forces its construction while the library loads, so load_string finds the
// texts from then on. Texts with %s or xxx go in as they stand; the value has to be put in after
// loading.
MslApp::MslApp() : App(kModuleName, "Výběr členů Corvane") {
    winui::Module& m = module();
    // For a member Sales the two parts give "Poslední použitý vzorec pro Sales:".
    m.add_string(kStrLastFormula, "Poslední použitý vzorec pro ");
    m.add_string(kStrLastFormulaEnd, ":");
    m.add_string(kStrHelpFile, "CVNMSL.HLP");
    // The blanks belong to the connectors: one before OR, one on each side of AND, one after NOT.
    // Trimming them changes the selection texts built from them.
    m.add_string(kStrOr, " OR");
    m.add_string(kStrAnd, " AND ");
    m.add_string(kStrNot, "NOT ");
    m.add_string(kStrWarning, "Varování");
    m.add_string(kStrMemberNotFound, "Člen \"%s\" není v dimenzi");
    m.add_string(kStrOpenCaption, "Otevření objektu s výběrem");
    m.add_string(kStrSaveCaption, "Uložení objektu s výběrem");
    m.add_string(kStrAllDatabases, "(všechny databáze)");
    // Label and pattern alternate between the bars, and the double bar ends the list: two pairs
    // here, for *.sel and *.*.
    m.add_string(kStrFileFilter, "Soubory s výběrem (*.sel)|*.sel|Všechny soubory (*.*)|*.*||");
    m.add_string(kStrNoObjectName, "Musíte určit jméno objektu");
    m.add_string(kStrNotAnObject,
                 "Objekt s výběrem není platný. Vyberte objekt ze seznamu dostupných objektů s výběrem.");
    m.add_string(kStrNoApplication, "Musíte vybrat aplikaci");
    m.add_string(kStrPathTooLong, "Cesta k souboru je příliš dlouhá. Vyberte soubor s kratší cestou.");
    // The literal is a single backslash, so that is the one character this list names.
    m.add_string(kStrEscaped, "\\");
    m.add_string(kStrNotLockedOpen,
                 "Objekt není uzamčen. Změny objektu nebude pravděpodobně možné uložit na "
                 "server. Chcete pokračovat?");
    m.add_string(kStrOverwrite, "Objekt s výběrem není uzamčen. Chcete jej přepsat?");
    m.add_string(kStrLockedByOther,
                 "Objekt s výběrem je uzamčen jiným uživatelem. Nelze jej uložit na server.");
    m.add_string(kStrCaption, "Výběr členů Corvane");
    m.add_string(kStrNotInOutline, " dimenze není v osnově.");
    m.add_string(kStrBadDimRecord, "Neplatný záznam dimenze. Objekt s výběrem nelze načíst.");
    m.add_string(kStrEndOfFile, "Bylo dosaženo konce souboru.");
    m.add_string(kStrBadHeaderRecord, "Neplatný záznam záhlaví. Objekt s výběrem nelze načíst.");
    m.add_string(kStrReadFailed, "Chyba při načítání vlastností pro tohoto člena.");
    m.add_string(kStrPreviewCount, "Zvolená pravidla vedla k vrácení xxx členů.");
    const char* const shares[] = {"Běžný",
                                  "Nikdy nesdílený",
                                  "Pouze popisek",
                                  "Sdílený člen",
                                  "Dynamicky kalkulovaný člen, uložený",
                                  "Dynamicky kalkulovaný člen, neuložený"};
    // The position in the array is the share setting: 3 gives 57386, "Sdílený člen". Reordering
    // the array would relabel the settings.
    for (std::uint32_t i = 0; i < 6; ++i) m.add_string(kStrShareFirst + i, shares[i]);
    // The rule list box and the subset dialog.
    const char* const relations[] = {"Všechny synovské členy", "Tento člen a všechny synovské",
                                     "Všechny následníky", "Tento člen a všechny následníky"};
    // The four captions fill 1005 to 1008 without a gap, and 1009 is already kStrLastFormula, so
    // the range cannot grow in place.
    for (std::uint32_t i = 0; i < 4; ++i) m.add_string(kStrAllChildren + i, relations[i]);
    m.add_string(kStrLatestPeriodLabel, "Použití aktuální kalkulace pro ");
    m.add_string(kStrGenerationName, "Jméno generace");
    m.add_string(kStrLevelName, "Jméno úrovně");
    m.add_string(kStrUserAttribute, "Uživatelský atribut");
    m.add_string(kStrPatternType, "Vzorek");
    m.add_string(kStrRedundantParens, "Nadbytečné závorky. Položka je již uzavřena v závorkách.");
    m.add_string(kStrUnmatchedParens, "Neodpovídající si závorky");
    // The ids of these titles run in another order than the relationship captions: descendants are
    // third there (1007) and first here (57368).
    m.add_string(kStrSubsetDescendants, "Výběr následníků člena xxx, pro které platí:");
    m.add_string(kStrSubsetMemberChildren, "Výběr člena xxx a jeho synovských členů, pro které platí:");
    m.add_string(kStrSubsetMember, "Výběr člena xxx a jeho následníků, pro které platí:");
    m.add_string(kStrSubsetChildren, "Výběr synovských členů člena xxx, pro které platí:");
    m.add_string(kStrAttributeLabel, "Atribut = ");
    m.add_string(kStrGenerationLabel, "Generace = ");
    m.add_string(kStrLevelLabel, "Úroveň = ");
    m.add_string(kStrPatternLabel, "Odpovídající vzorku ");
    m.add_string(kStrSubsetGeneration, "Výběr členů generace xxx, pro které platí:");
    m.add_string(kStrSubsetLevel, "Výběr členů úrovně xxx, pro které platí:");
    m.add_string(kStrConditionLimit, "Byl zadán maximální počet podmínek.");
    add_rule_list_menus(m);
    add_dialog_templates(m);
    // Has to follow the add_string calls, since it reads one of their entries back. The member
    // load_string inherited from App is meant; the free function would re-enter app() during
    // construction.
    set_help_file(load_string(kStrHelpFile));
    set_dialog_colors(winui::rgb(192, 192, 192), 0);
}

int MslApp::error_box(winui::Hwnd owner, std::string_view text) const {
    return message_box(owner, text, winui::MB_OK | winui::MB_ICONERROR, load_string(kStrCaption));
}

// Constructed on the first call and shared by later ones, so the order in which other static
// objects start up does not matter to callers.
MslApp& app() {
    static MslApp the_app;
    return the_app;
}

namespace {

// The resources are there as soon as the library is loaded.
[[maybe_unused]] const bool kFilledAtLoad = (app(), true);

}  // namespace

}  // namespace cvn::msl
