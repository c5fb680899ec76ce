// The application object and the library's string table.
#include "msl_app.hpp"

#include "cvn/winui/common_dialogs.hpp"
#include "msl_dialogs.hpp"

namespace cvn::msl {

MslApp::MslApp() : App(kModuleName, "Výběr členů Corvane") {
    winui::Module& m = module();
    m.add_string(kStrLastFormula, "Poslední použitý vzorec pro ");
    m.add_string(kStrLastFormulaEnd, ":");
    m.add_string(kStrHelpFile, "CVNMSL.HLP");
    m.add_string(kStrOr, " OR");
    m.add_string(kStrAnd, " AND ");
    m.add_string(kStrNot, "NOT ");
    m.add_string(kStrWarning, "Varování");
    m.add_string(kStrMemberNotFound, "Člen \"%s\" není v dimenzi");
    m.add_string(kStrOpenCaption, "Otevření objektu s výběrem");
    m.add_string(kStrSaveCaption, "Uložení objektu s výběrem");
    m.add_string(kStrAllDatabases, "(všechny databáze)");
    m.add_string(kStrFileFilter, "Soubory s výběrem (*.sel)|*.sel|Všechny soubory (*.*)|*.*||");
    m.add_string(kStrNoObjectName, "Musíte určit jméno objektu");
    m.add_string(kStrNotAnObject,
                 "Objekt s výběrem není platný. Vyberte objekt ze seznamu dostupných objektů s výběrem.");
    m.add_string(kStrNoApplication, "Musíte vybrat aplikaci");
    m.add_string(kStrPathTooLong, "Cesta k souboru je příliš dlouhá. Vyberte soubor s kratší cestou.");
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
    for (std::uint32_t i = 0; i < 6; ++i) m.add_string(kStrShareFirst + i, shares[i]);
    add_dialog_templates(m);
    set_help_file(load_string(kStrHelpFile));
    set_dialog_colors(winui::rgb(192, 192, 192), 0);
}

int MslApp::error_box(winui::Hwnd owner, std::string_view text) const {
    return message_box(owner, text, winui::MB_OK | winui::MB_ICONERROR, load_string(kStrCaption));
}

MslApp& app() {
    static MslApp the_app;
    return the_app;
}

namespace {

// The resources are there as soon as the library is loaded.
[[maybe_unused]] const bool kFilledAtLoad = (app(), true);

}  // namespace

}  // namespace cvn::msl
