// The application object and the library's string table.
#include "msl_app.hpp"

#include "cvn/winui/common_dialogs.hpp"
#include "cvnoutlist.h"
#include "small_dialogs.hpp"
#include "rule_list_box.hpp"
#include "select_dialogs.hpp"
#include "object_select_dialogs.hpp"

namespace cvn::msl {

// Fills one module with the texts, menus, dialog templates and accelerators of the selection
// dialogs, and keeps the state that their F1 help and accelerator keys depend on. app() constructs
// the object on its first call, and the constant at the end makes that call while the library
// loads. Messages then take two routes: process_message_filter tries the accelerator table on the
// window held in DialogState, and help_hook_proc opens help at the context held there. A dialog
// therefore has to set both values before its message loop runs.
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
    m.add_string(kStrPatternQuote, "Vzorek nesmí obsahovat uvozovky (\").");
    m.add_string(kStrPatternReturn, "Vzorek nesmí obsahovat znak návratu vozíku (CR).");
    m.add_string(kStrPatternNewLine, "Vzorek nesmí obsahovat znak nového řádku (LF).");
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
    // The array order is the numbering: index 0 gives 57383 and index 5 gives 57388. The bound 6
    // is the array's length and has to change with it.
    for (std::uint32_t i = 0; i < 6; ++i) m.add_string(kStrShareFirst + i, shares[i]);
    // The rule list box and the subset dialog.
    const char* const relations[] = {"Všechny synovské členy", "Tento člen a všechny synovské",
                                     "Všechny následníky", "Tento člen a všechny následníky"};
    // Index 0 gives 1005 and index 3 gives 1008. A fifth caption would land on 1009, which is
    // kStrLastFormula.
    for (std::uint32_t i = 0; i < 4; ++i) m.add_string(kStrAllChildren + i, relations[i]);
    m.add_string(kStrLatestPeriodLabel, "Použití aktuální kalkulace pro ");
    m.add_string(kStrGenerationName, "Jméno generace");
    m.add_string(kStrLevelName, "Jméno úrovně");
    m.add_string(kStrUserAttribute, "Uživatelský atribut");
    m.add_string(kStrPatternType, "Vzorek");
    m.add_string(kStrRedundantParens, "Nadbytečné závorky. Položka je již uzavřena v závorkách.");
    m.add_string(kStrUnmatchedParens, "Neodpovídající si závorky");
    // These four titles do not follow the order of the relationship captions: children come first
    // there (1005) but last here (57371), so a title cannot be found by adding a caption's offset.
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
    m.add_string(kStrSelectedCount, " vybráno, ");
    m.add_string(kStrTotalCount, " celkem");
    m.add_string(kStrExpandNoMemory, "Pro rozbalení tohoto člena se nedostává paměť.");
    m.add_string(kStrSelectNoMemory, "Pro rozbalení a výběr nalezeného člena se nedostává paměť.");
    m.add_string(kStrWriteFailed, "Chyba při zápisu objektu s výběrem do souboru");
    m.add_string(kStrCloseFailed, "Chyba při uzavírání objektu s výběrem");
    m.add_string(kStrCreateFailed, "Chyba při vytváření objektu s výběrem");
    m.add_string(kStrOpenFailed, "Chyba při otevírání objektu s výběrem");
    m.add_string(kStrReadObjectFailed, "Chyba při čtení objektu s výběrem");
    m.add_string(kStrAskSave, "Chcete uložit podmínky výběru?");
    m.add_string(kStrAskEndWithoutRules,
                 "Pro aktuální dimenzi nebyly zadány žádné podmínky výběru. Chcete přesto skončit?");
    m.add_string(kStrAskSaveWithoutRules,
                 "Nebyly zadány žádné podmínky výběru pro žádnou dimenzi. Chcete přesto provést uložení?");
    add_select_templates(m);
    add_select5_templates(m);
    m.add_accelerators({kAcceleratorTable, {{'B', winui::FALT, kCmdAltB}}});
    // Fetched once the table is in the module. If the lookup gives null, process_message_filter
    // skips the table and the framework's filter still runs.
    accelerators_ = m.accelerators(kAcceleratorTable);
    // Loads the outline list control's library, which registers its class.
    olbInitialize();
    add_dialog_templates(m);
    // Here the name means the load_string inherited from App. The free function of that name would
    // call app() again while its static object is still being constructed. The entry has to be
    // added before this line.
    set_help_file(load_string(kStrHelpFile));
    set_dialog_colors(winui::rgb(192, 192, 192), 0);
}

// The target window is read from DialogState for each message instead of from m, so a key pressed
// in a child control still reaches the dialog. Returning true keeps the message from the
// framework's filter.
bool MslApp::process_message_filter(int code, winui::Msg& m) {
    if (code < 0) return App::process_message_filter(code, m);
    const winui::Hwnd dialog = current_dialog_window();
    if (dialog != nullptr && accelerators_ != nullptr &&
        winui::translate_accelerator(dialog, accelerators_, m))
        return true;
    return App::process_message_filter(code, m);
}

int MslApp::error_box(winui::Hwnd owner, std::string_view text) const {
    return message_box(owner, text, winui::MB_OK | winui::MB_ICONERROR, load_string(kStrCaption));
}

// The function-local static is constructed once, on the first call, even when threads race for it.
// Nothing the constructor calls may come back here.
MslApp& app() {
    static MslApp the_app;
    return the_app;
}

namespace {

// One set per process. help_hook is non-null exactly while hook_installed is true: the install and
// remove functions change the two together.
struct DialogState {
    winui::Hhook help_hook = nullptr;
    bool hook_installed = false;
    std::uint32_t help_context = 0;
    winui::Hwnd current_dialog = nullptr;
};

DialogState& dialog_state() {
    static DialogState s;
    return s;
}

// F1 in a dialog box: help at the help context, and the key is used up.
winui::LResult help_hook_proc(int code, winui::WParam wp, winui::LParam lp) {
    DialogState& s = dialog_state();
    if (code < 0) return winui::call_next_hook(s.help_hook, code, wp, lp);
    const auto* m = reinterpret_cast<const winui::Msg*>(lp);
    // The code test limits this to dialog message loops, so F1 in a menu passes through, as does
    // the release of the key.
    if (code == winui::MSGF_DIALOGBOX && m != nullptr && m->message == winui::WM_KEYDOWN &&
        m->wparam == static_cast<winui::WParam>(winui::VK_F1)) {
        (void)app().win_help(m->hwnd, s.help_context);
        // A nonzero result tells the system that the message is dealt with. The result of win_help
        // is dropped, so F1 is used up even if help does not open.
        return 1;
    }
    return 0;
}

}  // namespace

std::uint32_t help_context() {
    return dialog_state().help_context;
}

// The hook reads the value when F1 is pressed, so a change takes effect while the hook is
// installed. The old value is not kept; a caller that wants it back must read help_context()
// first.
void set_help_context(std::uint32_t context) {
    dialog_state().help_context = context;
}

winui::Hwnd current_dialog_window() {
    return dialog_state().current_dialog;
}

void set_current_dialog_window(winui::Hwnd dialog) {
    dialog_state().current_dialog = dialog;
}

// There is no count behind this: two installs followed by one remove leave no hook. If the system
// refuses the hook, hook_installed stays false and a later call tries again.
void install_help_hook() {
    DialogState& s = dialog_state();
    if (s.hook_installed) return;
    s.help_hook = winui::set_windows_hook(winui::WH_MSGFILTER, &help_hook_proc);
    s.hook_installed = s.help_hook != nullptr;
}

void remove_help_hook() {
    DialogState& s = dialog_state();
    if (!s.hook_installed) return;
    (void)winui::unhook_windows_hook(s.help_hook);
    s.help_hook = nullptr;
    s.hook_installed = false;
}

bool help_hook_installed() {
    return dialog_state().hook_installed;
}

namespace {

// The resources are there as soon as the library is loaded.
[[maybe_unused]] const bool kFilledAtLoad = (app(), true);

}  // namespace

}  // namespace cvn::msl
