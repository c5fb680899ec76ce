// The drill application object: one per process, it holds the state of the
// SQL drill-down (hook instance, drill point, login fields, settings, the
// profile model, the user-exit library) and the library's resources (its
// string table, dialog font, print set-up), and shows the library's
// message boxes. start() and end() are the library's load and unload.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clause_text.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/framework.hpp"
#include "hook_services.hpp"
#include "profile_model.hpp"
#include "settings.hpp"
#include "user_exit.hpp"

namespace cvn::sqlx {

// The module the library's resources are found by.
inline constexpr const char* kModuleName = "sql_add.dll";

// Message box flag: the box is modal for every window of the task.
inline constexpr std::uint32_t kMbTaskModal = 0x2000;

// Strings.
inline constexpr std::uint32_t kStrNoProfile = 1075;     // no profile in the settings file
inline constexpr std::uint32_t kStrNoSettings = 1105;    // no settings file
inline constexpr std::uint32_t kStrAddinCaption = 1045;  // "Přídavný modul tabulkového procesoru Corvane"
inline constexpr std::uint32_t kStrErrorCaption = 1046;  // "Chyba Corvane"
inline constexpr std::uint32_t kStrInfoCaption = 1047;   // "Informace Corvane"
inline constexpr std::uint32_t kStrWarningCaption = 1048;  // "Varování Corvane"
inline constexpr std::uint32_t kStrPostArgsTail = 1009;    // "() v uživatelské knihovně: "
inline constexpr std::uint32_t kStrPreArgsTail = 1010;     // "(LPSTR szSqlText) v uživatelské knihovně: "
inline constexpr std::uint32_t kStrNoEntryPoint = 1030;    // "Nelze najít vstupní bod "
inline constexpr std::uint32_t kStrExecFailed = 1040;      // the query did not start
inline constexpr std::uint32_t kStrUserDllFailed = 1050;  // "Chyba při načítání uživatelské knihovny DLL: "
inline constexpr std::uint32_t kStrNoSheetName = 1070;      // the active sheet's name unreadable
inline constexpr std::uint32_t kStrNoDataPoint = 1094;      // the cell's members unreadable
inline constexpr std::uint32_t kStrNoDataCells = 1095;      // one member or none
inline constexpr std::uint32_t kStrNoDimensions = 1096;     // dimension names unreadable
inline constexpr std::uint32_t kStrInvalidSettings = 1104;  // no profile, not a supervisor
inline constexpr std::uint32_t kStrHelpFile = 1163;         // "CVNSQLX.HLP"
// The progress dialog's texts and messages.
inline constexpr std::uint32_t kStrRows = 1006;             // "%ld řádků"
inline constexpr std::uint32_t kStrSeconds = 1007;          // "%d sekund"
inline constexpr std::uint32_t kStrSheetFailed = 1039;      // the output sheet not made
inline constexpr std::uint32_t kStrFileFailed = 1041;       // the output file not opened
inline constexpr std::uint32_t kStrFileWriteFailed = 1044;  // a write to the output file failed
inline constexpr std::uint32_t kStrRowsFailed = 1042;       // a row batch not fetched
inline constexpr std::uint32_t kStrWaitFailed = 1043;       // readiness not asked
inline constexpr std::uint32_t kStrExecuting = 1049;        // "Probíhá provádění příkazu SQL..."
inline constexpr std::uint32_t kStrRowsIgnored = 1066;      // "Načteno %d řádků, zbytek ignorován"
inline constexpr std::uint32_t kStrFetching = 1067;         // "Probíhá načítání řádků..."
inline constexpr std::uint32_t kStrCancelled = 1090;        // "Předčasně ukončeno uživatelem"
inline constexpr std::uint32_t kStrTooManyColumns = 1110;   // more titles than sheet columns
inline constexpr std::uint32_t kStrTitlesFailed = 1114;     // column titles not read
// The printed report's texts and its page failures.
inline constexpr std::uint32_t kStrAt = 1004;            // " v "
inline constexpr std::uint32_t kStrAppAbort = 1023;      // aborted by the application
inline constexpr std::uint32_t kStrUserAbort = 1024;     // aborted by the user
inline constexpr std::uint32_t kStrGeneralError = 1052;  // "Obecná chyba"
inline constexpr std::uint32_t kStrOutOfDisk = 1060;     // "Nedostatek místa na disku"
inline constexpr std::uint32_t kStrOutOfMemory = 1061;   // "Nedostatek paměti"
inline constexpr std::uint32_t kStrFooter = 1062;        // "Stránka %d: vytištěno "
inline constexpr std::uint32_t kStrPrintAborted = 1063;  // the failure boxes' caption
inline constexpr std::uint32_t kStrDocumentName = 1068;  // "Výstup modulu Tarvex"
inline constexpr std::uint32_t kStrPrintTitle = 1076;    // "Tarvex: Výstup na tiskárnu"
inline constexpr std::uint32_t kStrTablesTitle = 1081;   // "Tabulky: "
inline constexpr std::uint32_t kStrUnknownError = 1088;  // "Neznámá chyba"
// The login dialog's messages.
inline constexpr std::uint32_t kStrNoDataSources = 1005;    // "Nelze získat seznam zdrojů dat"
inline constexpr std::uint32_t kStrLoginFailed = 1057;      // the data source refused the login
inline constexpr std::uint32_t kStrOutOfScope = 1069;       // the drilled member lies above the scope
inline constexpr std::uint32_t kStrNoActiveProfile = 1109;  // Process without a profile
inline constexpr std::uint32_t kStrEditsLost = 1084;        // the query options replace a hand edit
inline constexpr std::uint32_t kStrOptionsLost = 1085;      // a hand edit overrides the options
// The output options dialog's texts and messages.
inline constexpr std::uint32_t kStrFilterAll = 1025;      // "Všechny soubory (*.*) | *.* ||"
inline constexpr std::uint32_t kStrBrowse = 1028;         // "Procházet..."
inline constexpr std::uint32_t kStrFilterCharts = 1031;   // "Soubory grafů (*.xlc) | *.xlc | "
inline constexpr std::uint32_t kStrFilterData = 1032;     // "Datové soubory (*.xlc;*.xls) | ..."
inline constexpr std::uint32_t kStrSheetTitle = 1033;     // the sheet name's file dialog title
inline constexpr std::uint32_t kStrFileTitle = 1051;      // the output file's file dialog title
inline constexpr std::uint32_t kStrFilterLotus = 1053;    // "Soubory Lotus 1-2-3 (*.wk4) | *.wk4 | "
inline constexpr std::uint32_t kStrBadFileName = 1055;    // a file name the system rejects
inline constexpr std::uint32_t kStrChoosePrinter = 1080;  // "Vybrat tiskárnu..."
inline constexpr std::uint32_t kStrFilterText = 1082;     // "Text (*.txt) | *.txt | "
inline constexpr std::uint32_t kStrFilterExcel = 1091;    // "Soubory Excel (*.xls) | *.xls | "
inline constexpr std::uint32_t kStrDestFile = 1111;       // "Soubor"
inline constexpr std::uint32_t kStrDestPrinter = 1112;    // "Tiskárna"
inline constexpr std::uint32_t kStrDestSheet = 1113;      // "List"
// The rules editor's texts and messages.
inline constexpr std::uint32_t kStrPatternHint = 1011;   // "(kde '*' odpovídá ...)"
inline constexpr std::uint32_t kStrNotMatches = 1037;    // "neodpovídá podle vzorku"
inline constexpr std::uint32_t kStrEmptyPattern = 1054;  // an empty match pattern
inline constexpr std::uint32_t kStrMatches = 1058;       // "odpovídá podle vzorku"
inline constexpr std::uint32_t kStrEquals = 1059;        // "odpovídá"
inline constexpr std::uint32_t kStrNoMembers = 1073;     // member names unreadable
inline constexpr std::uint32_t kStrPatternLabel = 1098;  // "následujícímu vzorku"
inline constexpr std::uint32_t kStrValueLabel = 1099;    // "následující specifické hodnotě dimenze"
// A member name with ":" cannot be a rule's value (the library's own text).
inline constexpr std::uint32_t kStrColonInValue = 1190;
// The query options, add profile and SQL editor dialogs' messages.
inline constexpr std::uint32_t kStrDeleteProfile = 1026;     // "Opravdu chcete odstranit aktuální profil?"
inline constexpr std::uint32_t kStrNoProfileChosen = 1029;   // "Nelze odstranit předvolený profil."
inline constexpr std::uint32_t kStrDeleteCaption = 1064;     // "Potvrzení odstranění profilu"
inline constexpr std::uint32_t kStrStarRefused = 1065;       // "SELECT *" not allowed for the profile
inline constexpr std::uint32_t kStrFieldEmpty = 1092;        // "Toto pole nemůže zůstat nevyplněné."
inline constexpr std::uint32_t kStrBadProfileName = 1106;    // the name holds a refused character
inline constexpr std::uint32_t kStrEmptyProfileName = 1107;  // no name typed
inline constexpr std::uint32_t kStrDuplicateProfile = 1108;  // the name is taken
// The profile editor's texts: three instruction lines per page (SQLGEN
// 1012, 1015, 1019; DEFCOL 1013, 1016, 1018; USRXIT 1014, 1017, 1020).
inline constexpr std::uint32_t kStrDllFilter = 1038;       // "Knihovny DLL (*.dll) | *.dll | "
inline constexpr std::uint32_t kStrDimension = 1036;       // "Dimenze"
inline constexpr std::uint32_t kStrDimensionLabel = 1077;  // "Dimenze: "
// The tables and columns page's texts and messages.
inline constexpr std::uint32_t kStrNoTables = 1021;      // the data source's tables unreadable
inline constexpr std::uint32_t kStrNoColumns = 1022;     // a table's columns unreadable
inline constexpr std::uint32_t kStrDefineTable = 1097;   // "[Definice tabulky]"
inline constexpr std::uint32_t kStrTableInUse = 1101;    // a removed table still linked or used
inline constexpr std::uint32_t kStrDefineColumn = 1103;  // "[Definice sloupce]"
// Typed table and column names the Columns list's Entries form cannot keep
// (the library's own texts).
inline constexpr std::uint32_t kStrBadTableName = 1191;
inline constexpr std::uint32_t kStrBadColumnName = 1192;
// A clause with a line break, which the settings file cannot keep, and
// the sections of the settings file a commit could not write (the
// library's own texts).
inline constexpr std::uint32_t kStrLineBreakInClause = 1193;
inline constexpr std::uint32_t kStrNotWritten = 1194;
// An output choice without columns where "SELECT *" is not allowed.
inline constexpr std::uint32_t kStrNoColumnChosen = 1195;
// A member name that cannot be placed in the statement safely for the
// chosen data source, and a match pattern holding ":" (the library's own
// texts).
inline constexpr std::uint32_t kStrUnsafeMember = 1196;
inline constexpr std::uint32_t kStrColonInPattern = 1197;
// An output path longer than the settings keep ("%1": the most bytes).
inline constexpr std::uint32_t kStrPathTooLong = 1198;
// Why 1196 refused a member: the data source's driver ("%1") is not one
// whose engine's reading the library knows; and how the rules editor's
// preview shows a refused value ("%1": the value).
inline constexpr std::uint32_t kStrUnknownEngine = 1199;
inline constexpr std::uint32_t kStrRefusedInPreview = 1200;

// Help context at start, before any dialog set its own.
inline constexpr std::uint32_t kStartHelpContext = 32719;
// Longest sheet name (the services' buffers hold it and a NUL).
inline constexpr std::size_t kSheetNameBuffer = 121;
// The generation count stops here however deep the member lies.
inline constexpr int kMaxGeneration = 512;

// The connection-field flags of a data source (the low byte of its flags).
inline constexpr std::uint8_t kFlagUser = 0x01;
inline constexpr std::uint8_t kFlagPassword = 0x02;
inline constexpr std::uint8_t kFlagDatabase = 0x04;
inline constexpr std::uint8_t kFlagServer = 0x08;
inline constexpr std::uint8_t kFlagApplication = 0x10;
inline constexpr std::uint8_t kFlagDictionary = 0x20;
inline constexpr std::uint8_t kFlagFileName = 0x40;

// What the login dialog ends with.
inline constexpr int kLoginOk = 1;
inline constexpr int kLoginCancel = 2;
inline constexpr int kLoginTakenOver = 999;  // a pre-connect function handled the query

// Print set-up flags of the kept print dialog.
inline constexpr std::uint32_t kPrintSetupFlags =
    winui::PD_PRINTSETUP | winui::PD_NOSELECTION | winui::PD_NOPAGENUMS |
    winui::PD_USEDEVMODECOPIESANDCOLLATE | winui::PD_HIDEPRINTTOFILE;

// The drill point: the generation of each member of the drilled cell, at
// the index of the member and dimension lists of the profile model (1 for
// a dimension's top member), and the number of members the cell gave.
struct DrillPoint {
    std::vector<int> generations;
    std::uint16_t dimension_count = 0;
};

// The SQL parts of the query: the texts after SELECT, FROM and WHERE.
struct SqlParts {
    std::string select_text;
    std::string from_text;
    std::string where_text;
};

// Overwrites the bytes of a text that held a password, then empties it.
void WipeText(std::string& text);

// The login fields the SQL login dialog commits; the password lives only
// here, in memory, and is wiped (not merely emptied) when forgotten.
struct LoginFields {
    std::string data_source;
    int data_source_index = 0;
    std::uint8_t flags = 0;  // the chosen data source's connection-field flags (low byte)
    // How the chosen data source's engine reads a statement's text, by the
    // driver its record names: decides where captured member names stand
    // in the where text and how they enter it, or that they are refused.
    SqlDialect dialect = SqlDialectOfDriver("");
    // The driver file name the chosen data source's record gives.
    std::string driver;
    std::string user;
    std::string password;
    std::string server;
    std::string application;
    std::string database;
    std::string file_name;
    std::string dictionary;

    // Overwrites the password's bytes, then empties it.
    void forget_password();
};

// The SQL connection record over the login fields: a field whose flag the
// data source lacks, or that is empty, is the empty text; the SQL parts
// (select, from, where) are given separately and default to empty. The
// record points into fields and parts, which must outlive it.
struct ConnectRecord {
    SqlConnectRecord rec{};
    ConnectRecord(const LoginFields& fields, const SqlParts* parts);
};

class CDrillApp : public winui::App {
public:
    // The one application object, made on first use; its destruction (at
    // dlclose, or when the process ends) runs end(). Throws once it is
    // destroyed.
    static CDrillApp& get();
    // The one application object while it stands: null before it is made
    // and after it is destroyed.
    static CDrillApp* live() noexcept;

    // Hook group: the instance number SQLAddinInit received.
    std::int32_t instance = 0;

    // Sheet group: the active sheet of the drill, the SQL connection the
    // login opened (0: none), the host's limits (negated while the output
    // does not go to a sheet).
    std::string sheet_name;
    std::uint16_t connection = 0;
    std::int32_t max_rows = 0;
    std::int32_t max_columns = 0;

    DrillPoint drill;
    SqlParts sql;
    // The where text with the member names (and hold text) placed in it,
    // so that a change of data source places them again for its engine,
    // in a generated text as in one edited by hand.
    PlacedClause where;
    // A captured member name that could not be placed safely for the
    // chosen data source (left out of the where text): while set, the
    // query must not run. The SQL editor's OK clears it only when the user
    // changed the where text: hand-edited texts are the user's own.
    std::optional<std::string> refused_value;
    LoginFields login;

    // Output group: the running query's column titles and the sheet made
    // for its rows.
    std::string header_line;
    std::uint16_t column_count = 0;
    std::string output_sheet;

    // The printed report's clock: the local time a print job starts, for
    // its footer; unset, the system's.
    std::function<std::tm()> report_time;

    // Settings, output and user-exit groups: the [Login], [Output] and
    // [UserExit] keys.
    LoginSettings settings;
    OutputSettings output;
    UserExitSettings user_exit;

    // Profile group: the profile list, the current profile and the lists the
    // editors and the SQL generator work on.
    ProfileModel profile;

    // User-exit group: the library UserDll names, loaded on demand.
    UserExitLibrary user_library;

    // The parent window: the window active when the library was loaded,
    // owner of the library's message boxes.
    winui::Hwnd parent_window = nullptr;
    // The number F1 and the Help buttons hand to the help system.
    std::uint32_t help_context = kStartHelpContext;
    // Arial 14, normal weight: the font of the dialogs' emphasised labels.
    winui::FontHandle dialog_font = 0;
    // The print set-up, made on the first drill and kept to the unload.
    std::unique_ptr<winui::PrintDialog> print_setup;

    // The two dialogs the drill runs, replaceable for tests: the SQL login
    // dialog (answers kLoginOk, kLoginCancel or kLoginTakenOver) and the
    // progress dialog, which fetches and writes the rows, runs the
    // post-retrieval step and disconnects (answers 0). Unset, they are
    // RunLoginDialog and RunProgressDialog.
    std::function<int(CDrillApp&)> login_dialog;
    std::function<int(CDrillApp&)> progress_dialog;
    // The query options and SQL editor dialogs the login dialog opens,
    // replaceable for tests (each answers its end code; unset, they are
    // RunQueryOptions and RunSqlEditor), and the query edit state: 0
    // nothing pending, 1 the query options changed since the SQL text was
    // edited, 2 the SQL text edited by hand.
    std::function<int(CDrillApp&)> query_options_dialog;
    std::function<int(CDrillApp&)> sql_editor_dialog;
    int query_edit_state = 0;
    // The profile editor the query options open for the current profile
    // (answers 1 when confirmed; unset, it is RunProfileEditor).
    std::function<int(CDrillApp&)> profile_editor_dialog;

    CDrillApp();

    // The library's load: parent window, help context, dialog font and
    // colours, the settings and current profile, the help file. Once;
    // again only after end().
    void start();
    // The library's unload: the print set-up, the dialog font and the
    // user-exit library go, the password is wiped. Once; again only after
    // start().
    void end();
    bool started() const { return started_; }

    // A task-modal error box owned by the parent window, captioned with
    // string 1046, showing string id.
    void error_box(std::uint32_t id) const;
    // An error box captioned with string caption (1046 unless given)
    // showing text, owned by owner (null: no owner); task-modal when asked.
    void error_text(winui::Hwnd owner, std::string_view text, bool task_modal = false,
                    std::uint32_t caption = kStrErrorCaption) const;
    // One error box owned by owner naming every section of refused (none:
    // no box), then refused is emptied.
    void report_refused(winui::Hwnd owner, RefusedWrites& refused) const;

private:
    bool started_ = false;
};

}  // namespace cvn::sqlx
