// The drill application object, its load and unload, and the library's
// string table.
#include "drill_app.hpp"

#include <atomic>
#include <stdexcept>
#include <string>
#include <utility>

#include "cvn/export_guard.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/draw.hpp"
#include "cvn/winui/window.hpp"
#include "login_dialog.hpp"
#include "output_options.hpp"
#include "profile_editor.hpp"
#include "progress_dialog.hpp"
#include "query_options.hpp"
#include "rules_editor.hpp"
#include "sql_editor.hpp"
#include "table_columns.hpp"
#include "table_links.hpp"

namespace cvn::sqlx {
namespace {

// Fills the module's string table, which load_string() reads by id; the constructor calls it
// before any dialog template is added. Most ids are the constants of the header. The nine bare
// numbers from 1012 to 1020 are the instruction lines of the profile editor's three pages, and the
// winui:: ids belong to the framework. Placeholders (%d, %ld, %1) and trailing spaces are part of
// the text: kStrNotWritten ends in ": " because report_refused() appends its section list directly
// behind it.
void add_strings(winui::Module& m) {
    // The table is local and goes when the function returns, but its pointers are to string
    // literals, which live as long as the library is loaded.
    const std::pair<std::uint32_t, const char*> table[] = {
        {kStrAddinCaption, "Přídavný modul tabulkového procesoru Corvane"},
        {kStrErrorCaption, "Chyba Corvane"},
        {kStrInfoCaption, "Informace Corvane"},
        {kStrWarningCaption, "Varování Corvane"},
        {kStrNoProfile, "Tarvex: Nebyl nalezen žádný profil. Kontaktujte administrátora systému."},
        {kStrNoSettings, "Tarvex: Nenalezen soubor CVNSQLX.INI. Kontaktujte administrátora systému."},
        {kStrInvalidSettings, "Tarvex: Neplatný soubor CVNSQLX.INI. Kontaktujte administrátora systému."},
        {kStrNoSheetName, "Tarvex: Nelze zjistit jméno aktuálního listu."},
        {kStrNoDataPoint, "Tarvex: Pro aktivní buňku nelze ze serveru Corvane OLAP získat hodnoty dimenzí."},
        {kStrNoDataCells, "Před volbou modulu Tarvex musíte vybrat datové buňky"},
        {kStrNoDimensions, "Tarvex: Pro aktuální list nelze ze serveru Corvane OLAP získat jména dimenzí."},
        {kStrExecFailed, "Chyba při provádění příkazu SQL"},
        {kStrUserDllFailed, "Chyba při načítání uživatelské knihovny DLL: "},
        {kStrNoEntryPoint, "Nelze najít vstupní bod "},
        {kStrPreArgsTail, "(LPSTR szSqlText) v uživatelské knihovně: "},
        {kStrPostArgsTail, "() v uživatelské knihovně: "},
        {kStrHelpFile, "CVNSQLX.HLP"},
        {kStrRows, "%ld řádků"},
        // The framework's data-exchange messages in the library's words.
        {winui::kStrNotInteger, "Do tohoto pole je třeba zadat celočíselnou hodnotu."},
        {winui::kStrIntegerRange, "Celé číslo musí být z rozsahu od %1 do %2"},
        {winui::kStrTextTooLong, "Délka řetězce musí být menší než %1 znaků."},
        {kStrNoDataSources, "Nelze získat seznam zdrojů dat"},
        {kStrLoginFailed, "Chyba přihlášení. Zkontrolujte jméno uživatele a heslo."},
        {kStrOutOfScope,
         "Modul Tarvex není povolen z úrovně dat Corvane, která právě prohlížíte. Před touto operací musíte "
         "přejít na nižší verzi."},
        {kStrNoActiveProfile, "Modul Tarvex není povolen bez platného aktivního profilu."},
        {kStrEditsLost,
         "Pokud budete upravovat volby, změny provedené v generovaném příkazu SQL budou ztraceny. Chcete-li "
         "změny zachovat, můžete stisknout v dialogovém okně \"Volby dotazu\" tlačítko Zrušit."},
        {kStrOptionsLost,
         "Volby dotazu použité pro generování příkazu SQL budou úpravou příkazu potlačeny. Chcete-li je "
         "zachovat, můžete stisknout v dialogovém okně \"Úprava generovaného dotazu SQL\" tlačítko Zrušit."},
        {kStrFilterAll, "Všechny soubory (*.*) | *.* ||"},
        {kStrBrowse, "Procházet..."},
        {kStrFilterCharts, "Soubory grafů (*.xlc) | *.xlc | "},
        {kStrFilterData, "Datové soubory (*.xlc;*.xls) | *.xlc; *.xls | "},
        {kStrSheetTitle, "Výběr jména listu pro modul Tarvex"},
        {kStrFileTitle, "Výběr jména souboru pro modul Tarvex"},
        {kStrFilterLotus, "Soubory Lotus 1-2-3 (*.wk4) | *.wk4 | "},
        {kStrBadFileName, "Neplatné jméno souboru. Zadejte je prosím znovu."},
        {kStrChoosePrinter, "Vybrat tiskárnu..."},
        {kStrFilterText, "Text (*.txt) | *.txt | "},
        {kStrFilterExcel, "Soubory Excel (*.xls) | *.xls | "},
        {kStrDestFile, "Soubor"},
        {kStrDestPrinter, "Tiskárna"},
        {kStrDestSheet, "List"},
        {kStrAt, " v "},
        {kStrAppAbort, "Předčasně ukončeno modulem Tarvex"},
        {kStrUserAbort, "Předčasně ukončeno uživatelem"},
        {kStrGeneralError, "Obecná chyba"},
        {kStrOutOfDisk, "Nedostatek místa na disku"},
        {kStrOutOfMemory, "Nedostatek paměti"},
        {kStrFooter, "Stránka %d: vytištěno "},
        {kStrPrintAborted, "Tisk byl předčasně ukončen"},
        {kStrDocumentName, "Výstup modulu Tarvex"},
        {kStrPrintTitle, "Tarvex: Výstup na tiskárnu"},
        {kStrTablesTitle, "Tabulky: "},
        {kStrUnknownError, "Neznámá chyba"},
        {kStrSeconds, "%d sekund"},
        {kStrSheetFailed, "Chyba při vytváření listu"},
        {kStrFileFailed, "Chyba při otevírání výstupního souboru"},
        {kStrFileWriteFailed, "Chyba při zápisu do výstupního souboru, zapsáno %ld řádků"},
        {kStrRowsFailed, "Chyba při načítání řádků"},
        {kStrWaitFailed, "Chyba při čekání na provedení příkazu SQL"},
        {kStrExecuting, "Probíhá provádění příkazu SQL..."},
        {kStrRowsIgnored, "Načteno %d řádků, zbytek ignorován"},
        {kStrFetching, "Probíhá načítání řádků..."},
        {kStrCancelled, "Předčasně ukončeno uživatelem"},
        {kStrTooManyColumns,
         "Počet sloupců přesáhl omezení tabulkového procesoru. Bude zobrazen pouze maximální počet."},
        {kStrTitlesFailed, "Chyba při načítání popisů sloupců SQL..."},
        {kStrPatternHint, "(kde '*' odpovídá libovolnému řetězci a '?' libovolnému znaku)"},
        {kStrNotMatches, "neodpovídá podle vzorku"},
        {kStrEmptyPattern, "Neplatný vzorek pro výběr. Délka řetězce nesmí být nulová."},
        {kStrMatches, "odpovídá podle vzorku"},
        {kStrEquals, "odpovídá"},
        {kStrNoMembers, "Tarvex: Pro tento profil nelze ze serveru Corvane získat jména členů."},
        {kStrPatternLabel, "následujícímu vzorku"},
        {kStrValueLabel, "následující specifické hodnotě dimenze"},
        {kStrColonInValue, "Neplatná hodnota pro výběr. Jméno člena nesmí obsahovat dvojtečku."},
        {kStrDeleteProfile, "Opravdu chcete odstranit aktuální profil?"},
        {kStrNoProfileChosen, "Nelze odstranit předvolený profil."},
        {kStrDeleteCaption, "Potvrzení odstranění profilu"},
        {kStrStarRefused,
         "Příkaz SELECT * není pro tento profil povolen. Zadejte jména jednotlivých sloupců."},
        {kStrFieldEmpty, "Toto pole nemůže zůstat nevyplněné."},
        {kStrBadProfileName, "Zadané jméno profilu obsahuje neplatné znaky. Zadejte je znovu."},
        {kStrEmptyProfileName, "Prázdné jméno profilu není povoleno. Zadejte je znovu."},
        {kStrDuplicateProfile, "Zadané jméno profilu není jedinečné. Zadejte je znovu."},
        {1012, "1. Vyberte dimenzi, jejíž pravidlo SQL se má změnit."},
        {1015, "2. Je-li to třeba, omezte pomocí generace obor pravidla SQL."},
        {1019, "3. Přidejte nebo upravte jednotlivá pravidla pro generování SQL."},
        {1013, "1. Vyberte tabulku, ze které se mají brát sloupce."},
        {1016, "2. Vyberte sloupce z tabulky."},
        {1018, "3. Přidejte sloupce do seznamu definovaných sloupců."},
        {1014, "1. Zadejte úplnou cestu pro uživatelskou knihovnu DLL."},
        {1017, "2. Zadejte jméno funkce, která se má vyvolat před připojením."},
        {1020, "3. Zadejte případnou funkci, která má být následně volána."},
        {kStrDllFilter, "Knihovny DLL (*.dll) | *.dll | "},
        {kStrDimension, "Dimenze"},
        {kStrDimensionLabel, "Dimenze: "},
        {kStrNoTables, "Ze serveru Corvane OLAP nelze získat seznam tabulek SQL"},
        {kStrNoColumns, "Ze serveru Corvane OLAP nelze získat seznam sloupců"},
        {kStrDefineTable, "[Definice tabulky]"},
        {kStrTableInUse,
         "Tabulku nelze odstranit, protože je cílem odkazu nebo je v definovaném sloupci. Před odstraněním "
         "tabulky "
         "odstraňte všechny odkazy na ni."},
        {kStrDefineColumn, "[Definice sloupce]"},
        {kStrBadTableName,
         "Zadané jméno tabulky obsahuje neplatné znaky (čárku, středník nebo tabulátor, nebo končí znakem + "
         "či -). "
         "Zadejte je znovu."},
        {kStrBadColumnName,
         "Zadané jméno sloupce obsahuje neplatné znaky (čárku, středník nebo tabulátor, nebo končí znakem + "
         "či -). "
         "Zadejte je znovu."},
        {kStrLineBreakInClause, "Klauzule nesmí obsahovat konec řádku. Zadejte ji prosím na jeden řádek."},
        {kStrNoColumnChosen,
         "Pro tento profil není povolen příkaz SELECT *. Vyberte alespoň jeden sloupec, který má být zahrnut "
         "ve výstupu."},
        {kStrUnsafeMember,
         "Tarvex: Pro tento zdroj dat nelze jméno člena bezpečně vložit na jeho místo v příkazu SQL. "
         "Dotaz nebude proveden. Člen: "},
        {kStrUnknownEngine,
         "Ovladač tohoto zdroje dat (%1) modul nezná, a proto neví, jak jeho databáze čte text příkazu SQL: "
         "jméno člena vkládá jen tam, kde je každá databáze čte stejně."},
        {kStrRefusedInPreview, "«odmítnuto: %1»"},
        {kStrColonInPattern, "Neplatný vzorek pro výběr. Vzorek nesmí obsahovat dvojtečku."},
        {kStrPathTooLong,
         "Cesta k výstupu je příliš dlouhá: soubor CVNSQLX.INI uloží nejvýše %1 bajtů. Zadejte ji prosím "
         "znovu."},
        {kStrNotWritten,
         "Tarvex: Do souboru CVNSQLX.INI nelze zapsat tyto oddíly (změny v nich nebyly uloženy): "},
    };
    for (const auto& [id, text] : table) m.add_string(id, text);
}

}  // namespace

// Registers resources only: strings first, then the templates of the dialogs. It reads no
// settings, makes no font and looks at no window; that waits for start(), so making the object
// through get() does not load the library's state.
CDrillApp::CDrillApp() : winui::App(kModuleName, "Přídavný modul tabulkového procesoru Corvane") {
    add_strings(module());
    AddProgressTemplate(module());
    AddOutputOptionsTemplate(module());
    AddLoginTemplate(module());
    AddRulesEditorTemplate(module());
    AddQueryOptionsTemplates(module());
    AddSqlEditorTemplate(module());
    AddProfileEditorTemplate(module());
    AddTableColumnTemplates(module());
    AddTableLinksTemplate(module());
    // The one replaceable dialog that gets its default here. login_dialog, query_options_dialog,
    // sql_editor_dialog and profile_editor_dialog stay empty std::function objects, so a caller
    // has to test them before the call: calling an empty one throws std::bad_function_call.
    progress_dialog = &RunProgressDialog;
}

// Works in place on the string's own buffer, so a copy of the text made elsewhere is not reached.
// An empty text passes through unchanged, as the loop then runs zero times.
void WipeText(std::string& text) {
    // Overwritten through a volatile pointer so that the store is not
    // dropped as dead before the text is emptied.
    volatile char* p = text.data();
    // Has to run before clear(): afterwards size() is 0 and not one byte would be overwritten.
    for (std::size_t i = 0; i < text.size(); ++i) p[i] = '\0';
    text.clear();
}

// Touches the password alone; the user name, data source and flags stay as they were. A
// ConnectRecord built earlier must not be used after this call, because its password pointer leads
// into the string emptied here.
void LoginFields::forget_password() {
    WipeText(password);
}

// Copies no text: each pointer set here leads into f, into *parts or to the static empty text, so
// none is null. For example, with flags 0x03, user "anna", an empty password and server "srv1",
// user_id points at "anna", password is the empty text because the value is empty, and server is
// the empty text because 0x08 is not set in 0x03.
ConnectRecord::ConnectRecord(const LoginFields& f, const SqlParts* parts) {
    // Static, because the record keeps pointers to it after the constructor has returned.
    static const char kEmpty[] = "";
    // Takes value by reference so that c_str() belongs to the string in the login fields; a
    // by-value parameter would leave the record pointing at a destroyed copy.
    auto field = [&](std::uint8_t flag, const std::string& value) {
        return (f.flags & flag) != 0 && !value.empty() ? value.c_str() : kEmpty;
    };
    // The data source name has no flag of its own, so it is handed over without a test, even when
    // it is empty.
    rec.dsn = f.data_source.c_str();
    rec.user_id = field(kFlagUser, f.user);
    rec.password = field(kFlagPassword, f.password);
    rec.server = field(kFlagServer, f.server);
    rec.application = field(kFlagApplication, f.application);
    rec.database = field(kFlagDatabase, f.database);
    rec.files = field(kFlagFileName, f.file_name);
    rec.dictionary = field(kFlagDictionary, f.dictionary);
    // A null parts means a record for the connection alone: all three SQL texts are then empty.
    rec.select_list = parts != nullptr ? parts->select_text.c_str() : kEmpty;
    rec.table_list = parts != nullptr ? parts->from_text.c_str() : kEmpty;
    rec.condition = parts != nullptr ? parts->where_text.c_str() : kEmpty;
    // SqlParts holds no text for this field, so it is empty with or without parts.
    rec.for_clause = kEmpty;
}

namespace {

// Whether the one application object stands: 0 not made yet, 1 standing,
// 2 gone. A plain word, which nothing destroys, so that an export called
// after the process's exit destroyed the object finds it gone.
std::atomic<int> g_the_app{0};

// The one application object. Its destruction is the library's unload:
// at dlclose, and at process end, where exit destroys the statics of every
// library before any library's own unload step runs (a step of this
// library's would find this object, and those of the libraries it calls,
// already gone).
struct TheApp {
    // A member, so it is fully constructed before the constructor body below stores 1. If
    // CDrillApp() throws, the state stays 0 and the next get() tries the construction again.
    CDrillApp app;
    TheApp() { g_the_app.store(1); }
    // The state turns to 2 before end() runs, so code reached during the unload gets null from
    // live() and an exception from get() instead of an object on its way out. The member app is
    // still whole here, since members are destroyed only after the destructor's body.
    ~TheApp() {
        g_the_app.store(2);
        // Nothing may leave a destructor of the process's unload, and there
        // is no caller to hear a fault.
        (void)cvn::guard({-1, -1}, [this] {
            // Returns at once when start() never ran, or when end() has already been called.
            app.end();
            return 0;
        });
    }
    // A copy's destructor would store 2 and report the application gone while the real one still
    // stands.
    TheApp(const TheApp&) = delete;
    TheApp& operator=(const TheApp&) = delete;
};

}  // namespace

// The state is tested before the static is reached: once destroyed, a function-local static is not
// constructed again, and the return would hand out a reference to a dead object. The first call
// constructs it, and the language makes calls from other threads wait until that is done.
CDrillApp& CDrillApp::get() {
    if (g_the_app.load() == 2) throw std::logic_error("the drill application has ended");
    static TheApp the;
    return the.app;
}

// Unlike get(), never creates the object: in states 0 and 2 get() is not called at all. In state 1
// the construction is complete, so get() only returns the reference.
CDrillApp* CDrillApp::live() noexcept {
    return g_the_app.load() == 1 ? &get() : nullptr;
}

// The flag is set before the work, so a nested call returns at once, and end() releases whatever
// was acquired even if a later step did not finish.
void CDrillApp::start() {
    if (started_) return;
    started_ = true;
    print_setup.reset();
    // Taken before ReadSettings(), so that an error_box() shown during the reading already has its
    // owner.
    parent_window = winui::get_active_window();
    // These reservations set capacity only; the sheet name and the three clauses keep their
    // present contents and length.
    sheet_name.reserve(kSheetNameBuffer);
    sql.select_text.reserve(kUserExitBuffer);
    sql.from_text.reserve(kUserExitBuffer);
    sql.where_text.reserve(kUserExitBuffer);
    help_context = kStartHelpContext;
    dialog_font = winui::create_font(14, 400, "Arial");
    // Drops a library left from before, ahead of reading the settings whose UserDll names the one
    // to load on demand.
    user_library.unload();
    set_dialog_colors(winui::sys_color(winui::SysColor::ButtonFace), 0);
    // A failure has shown its message; the drill then refuses by itself.
    (void)ReadSettings(*this);
    set_help_file(load_string(kStrHelpFile));
}

// Undoes what start() acquired and can be called repeatedly, as the flag is cleared first.
// Settings, profile and SQL texts are left in place; only the password among the login fields is
// cleared.
void CDrillApp::end() {
    if (!started_) return;
    started_ = false;
    print_setup.reset();
    // 0 stands for no font. Zeroing the handle afterwards keeps a deleted font from being used or
    // deleted a second time.
    if (dialog_font != 0) (void)winui::delete_font(dialog_font);
    dialog_font = 0;
    user_library.unload();
    login.forget_password();
}

// Gathers all sections into one box, so a commit with several failed writes does not show a row of
// them. The caller's list is emptied as a side effect, which keeps a section from being reported
// twice.
void CDrillApp::report_refused(winui::Hwnd owner, RefusedWrites& refused) const {
    if (refused.empty()) return;
    std::string text = load_string(kStrNotWritten);
    // With refused holding "Login" and "Output", this appends "[Login], [Output]". The parentheses
    // are needed because + binds tighter than ?:, and the separator belongs to every entry but the
    // first.
    for (std::size_t i = 0; i < refused.size(); ++i) text += (i > 0 ? ", [" : "[") + refused[i] + "]";
    // Cleared before the box opens, since text already holds the names; a report started while the
    // box is up finds nothing left to repeat.
    refused.clear();
    error_text(owner, text);
}

// Before start() has run, parent_window is still null and the box has no owner.
void CDrillApp::error_box(std::uint32_t id) const {
    error_text(parent_window, load_string(id), true);
}

// The common way out for error_box() and report_refused(). The box offers OK alone, so its answer
// carries nothing and is dropped. The caption is a string id, looked up in the same table as the
// messages.
void CDrillApp::error_text(winui::Hwnd owner, std::string_view text, bool task_modal,
                           std::uint32_t caption) const {
    (void)message_box(owner, text, winui::MB_OK | winui::MB_ICONERROR | (task_modal ? kMbTaskModal : 0u),
                      load_string(caption));
}

}  // namespace cvn::sqlx
