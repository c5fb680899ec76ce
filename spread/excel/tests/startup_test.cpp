// Opening and closing the add-in in the host stand-in with the spy layer:
// registrations, the menu and the Help item, the init record by version,
// every stopping step with its message, the close in reverse and the
// add-in manager's title.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "addin_fixture.hpp"
#include "cvn/excel/xlcall.h"

namespace cvn::excel::test {
namespace {

// The tests load the add-in through the fixture's open() and close() and compare what it did with
// the tables below, which the open and close tests both walk in order. Evidence comes from the
// host's call log and menus, the spy layer's recorded calls and the driver's log of message boxes.
// The spies and the call log keep collecting across opens, so a test that wants one phase alone
// clears them just before it. An open that gets as far as the menu must be closed before the next,
// because a menu already on the bar stops an open.
constexpr const char* kCaption = "Talvorin Corvane Installation Error";

// The first name is the procedure in the library, the second the one the host knows it by. Menu
// items and the names removed at close use the second.
struct Command {
    const char* procedure;
    const char* excel_name;
};
// Command procedures 1 to 21, in menu item order.
const Command kCommands[] = {
    {"fRetrieve", "CvnMenuRetrieve"},
    {"fKeepOnly", "CvnMenuKeepOnly"},
    {"fRemoveOnly", "CvnMenuRemoveOnly"},
    {"fZoomIn", "CvnMenuZoomIn"},
    {"fZoomOut", "CvnMenuZoomOut"},
    {"fPivot", "CvnMenuPivot"},
    {"fSetDataNav", "CvnMenuSetDataNav"},
    {"fLinkedObjs", "CvnMenuLinkedObjects"},
    {"fWizard", "CvnMenuWizard"},
    {"fRedizAroz", "CvnMenuRedizAroz"},
    {"fOptions", "CvnMenuOptions"},
    {"fMemberSelect", "CvnMenuMemberSelect"},
    {"fCurrencyReport", "CvnMenuCurrencyReport"},
    {"fCascade", "CvnMenuCascade"},
    {"fRetrieveLock", "CvnMenuRetrieveLock"},
    {"fLock", "CvnMenuLock"},
    {"fUnlock", "CvnMenuUnlock"},
    {"fSend", "CvnMenuSend"},
    {"fCalculate", "CvnMenuCalculate"},
    {"fConnect", "CvnMenuConnect"},
    {"fDisconnect", "CvnMenuDisconnect"},
};

// The type text has one letter for the return value and one for each argument, so "RRRR" goes with
// three argument names. Long ones are built by repetition: 12 letters for the 11 arguments of
// CvnCascade. The "!" after the letters of CvnCell marks a volatile function. A changed argument
// list needs both fields changed.
struct Function {
    const char* excel_name;
    const char* procedure;
    std::string type;
    const char* args;
};
// Macro functions in registration order.
const Function kFunctions[] = {
    {"CvnRetrieve", "mRetrieve", "RRRR", "sheetName,range,lock"},
    {"CvnKeepOnly", "mKeepOnly", "RRRR", "sheetName,range,selection"},
    {"CvnZoomIn", "mZoomIn", "RRRRRR", "sheetName,range,selection,level,across"},
    {"CvnZoomOut", "mZoomOut", "RRRR", "sheetName,range,selection"},
    {"CvnPivot", "mPivot", "RRRRR", "sheetName,range,start,end"},
    {"CvnRedizAroz", "mRedizAroz", "RR", "sheetName"},
    {"CvnCascade", "mCascade", std::string(12, 'R'),
     "sheetName,range,selection,path,prefix,suffix,level,open,copy,overwrite,listFile"},
    {"CvnUnlock", "mUnlock", "RR", "sheetName"},
    {"CvnSendData", "mSendData", "RRR", "sheetName,range"},
    {"CvnCalculate", "mCalculate", "RRRR", "sheetName,calcScript,synchronous"},
    {"CvnConnect", "mConnect", "RRRRRRR", "sheetName,username,password,server,application,database"},
    {"CvnDisconnect", "mDisconnect", "RR", "sheetName"},
    {"CvnCancelCalc", "mCancelCalc", "RR", "sheetName"},
    {"CvnGetSheetOption", "mGetSheetOption", "RRR", "sheetName,item"},
    {"CvnSetSheetOptions", "mSetSheetOptions", std::string(19, 'R'),
     "sheet,drLevel,incSel,selOnly,onlyMode,indent,supMiss,supZero,supUnder,missAlias,updateMode,preForms,"
     "adjustCols,autoSort,aliases,aliasTab,tempRetrieve,V2X"},
    {"CvnGetGlobalOption", "mGetGlobalOption", "RR", "item"},
    {"CvnSetGlobalOptions", "mSetGlobalOptions", std::string(12, 'R'),
     "rtMouse,dblClick,redizAroz,mbrSelect,messLevel,dispUnknowns,createLog,purgeLog,enableANX,"
     "displaySaveDialog,"
     "enableDatalessNav"},
    {"CvnGetCurrency", "mGetCurrency", "RR", "sheetName"},
    {"CvnSetCurrency", "mSetCurrency", "RRR", "sheetName,currencyIdentifier"},
    {"CvnCell", "mCell", std::string(21, 'P') + "!", "mbrName,..."},
    {"CvnSetMenu", "mSetMenu", "RR", "setMenu"},
    {"CvnGetMemberInfo", "mGetMemberInfo", "RRRRRR", "sheetName, mbrName, action, aliases, destCell"},
    {"CvnSetSheetOption", "mSetSheetOpt", "RRRR", "sheetName, item, option"},
    {"CvnGetDataPoint", "mGetDataPoint", "RRRRRR", "sheetName, cell, range, aliases, destCell"},
    {"CvnGetStyle", "mGetStyle", "RRRRR", "sheetName, styleType, dimName, item"},
    {"CvnSetStyle", "mSetStyle", "RRRRRR", "sheetName, styleType, dimName, item, option"},
    {"CvnRemoveOnly", "mRemoveOnly", "RRRR", "sheetName,range,selection"},
    {"CvnSetDatalessNav", "mSetDatalessNav", "", ""},
    {"CvnSetGlobalOption", "mSetGlobalOpt", "RRR", "item, option "},
};

// A separator has no macro or status text, but it does take a position, so indexes into the menu
// count it.
struct Item {
    const char* text;
    const char* macro;
    const char* status;
};
// The menu below its title; "-" rows are separators.
const Item kItems[] = {
    {"Získat &data", "CvnMenuRetrieve", "Získání dat podle aktuálního pohledu"},
    {"&Zachovat pouze", "CvnMenuKeepOnly", "Získání dat pouze pro vybrané členy"},
    {"&Odstranit pouze", "CvnMenuRemoveOnly", "Odstranění dat pouze pro vybrané členy"},
    {"Při&blížit", "CvnMenuZoomIn", "Získání dat pro synovské členy vybraných členů"},
    {"Oddál&it", "CvnMenuZoomOut", "Získání dat pro rodičovské členy vybraných členů"},
    {"Pi&votovat", "CvnMenuPivot", "Přehození orientace řádků a sloupců v pohledu"},
    {"Navi&gace bez dat", "CvnMenuSetDataNav", "Navigace s daty nebo bez dat"},
    {"Propoje&né objekty...", "CvnMenuLinkedObjects", "Vyvolání okna Procházení propojených objektů"},
    {"Průvod&ce pro získávání dat...", "CvnMenuWizard", "Definice dotazu pomocí Průvodce pro získávání dat"},
    {"-", "", ""},
    {"&Anulovat", "CvnMenuRedizAroz",
     "Anulace poslední operace získávání dat, pivotování nebo přiblížení/oddálení"},
    {"Volb&y...", "CvnMenuOptions", "Úprava chování systému Corvane a způsob zobrazování dat"},
    {"Výbě&r členů...", "CvnMenuMemberSelect", "Procházení osnovy databáze a výběr členů"},
    {"&Měnová sestava...", "CvnMenuCurrencyReport", "Provedení okamžité konverze měny"},
    {"&Kaskáda...", "CvnMenuCascade", "Vytvoření více listů pro synovské členy vybraných členů"},
    {"-", "", ""},
    {"Zí&skat data a uzamknout", "CvnMenuRetrieveLock",
     "Získání dat a uzamknutí databázových buněk podle aktuálního pohledu"},
    {"&Uzamknout", "CvnMenuLock", "Uzamknutí databázových buněk podle aktuálního pohledu"},
    {"Od&emknout", "CvnMenuUnlock", "Odemknutí databázových buněk"},
    {"&Poslat", "CvnMenuSend", "Aktualizace databáze hodnotami z tabulkového procesoru"},
    {"Ka&lkulace...", "CvnMenuCalculate", "Kalkulace databáze"},
    {"-", "", ""},
    {"Připo&jit...", "CvnMenuConnect", "Připojení k serveru Corvane OLAP"},
    {"Odpoji&t...", "CvnMenuDisconnect", "Odpojení od serveru Corvane OLAP"},
};

// The call log shows text arguments in quotes and numbers bare, so the quotes also check an
// argument's kind.
std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// Builds the log line of one registration: eight arguments joined by ", ", the last an empty text.
// The macro type is quoted because it is passed as text; "2" registers a command and "1" a
// worksheet function.
std::string register_args(const std::string& module, const char* proc, const std::string& type,
                          const char* name, const char* args, const char* macro_type, const char* category) {
    return quoted(module) + ", " + quoted(proc) + ", " + quoted(type) + ", " + quoted(name) + ", " +
           quoted(args) + ", " + quoted(macro_type) + ", " + quoted(category) + ", \"\"";
}

TEST_F(AddinTest, OpenRegistersEveryProcedureAndBuildsTheMenu) {
    // These two versions differ in the host version and row limit of the init record; the
    // registrations and the menu must be the same for both.
    for (const char* version : {"5.0", "8.0"}) {
        SCOPED_TRACE(version);
        spy::reset();
        host.clear_call_log();
        ASSERT_EQ(open(version), 1) << ::testing::PrintToString(spy::layer().names());

        // Command procedures, the Help command, then the macro functions.
        std::vector<std::string> want;
        // The expected list is built in call order, since the comparison below covers order and
        // number as well as content.
        for (const Command& c : kCommands)
            want.push_back(
                register_args(kAddin, c.procedure, "J", c.excel_name, "", "2", "Funkce nabídky Corvane"));
        want.push_back(register_args(kAddin, "fHelp", "J", "CvnMenuHelp", "", "2", "Funkce nabídky Corvane"));
        // CvnCell alone is registered with macro type "1", for use in a cell formula.
        for (const Function& f : kFunctions)
            want.push_back(register_args(kAddin, f.procedure, f.type, f.excel_name, f.args,
                                         std::string(f.excel_name) == "CvnCell" ? "1" : "2",
                                         "Přídavný modul Corvane"));
        EXPECT_EQ(calls_of(XLF_REGISTER), want);

        // The menu stands before the last menu of bar 1, Help.
        const std::vector<MenuInfo> bar = host.menus(1);
        // The index size() - 2 below needs at least two menus; with fewer it would wrap round.
        ASSERT_GE(bar.size(), 2u);
        const MenuInfo& m = bar[bar.size() - 2];
        EXPECT_EQ(m.text, "Cor&vane");
        EXPECT_EQ(bar.back().text, "&Help");
        ASSERT_EQ(m.items.size(), std::size(kItems));
        // Help contexts count commands, not positions: 32700 belongs to the Help item, the first
        // nine items take 32701 to 32709, and the item after the first separator gets 32710. The
        // increment stands in the branch that separators skip.
        int help_context = 32701;
        for (std::size_t i = 0; i < std::size(kItems); ++i) {
            SCOPED_TRACE(kItems[i].text);
            const MenuItemInfo& it = m.items[i];
            EXPECT_EQ(it.text, kItems[i].text);
            EXPECT_EQ(it.macro, kItems[i].macro);
            EXPECT_EQ(it.shortcut, "");
            EXPECT_EQ(it.status, kItems[i].status);
            const bool separator = std::string(kItems[i].text) == "-";
            EXPECT_EQ(it.help,
                      separator ? "" : "c:\\pevra\\bin\\cvnexcel.hlp!" + std::to_string(help_context++));
        }
        // The navigation item carries the layer's dataless-navigation state.
        EXPECT_TRUE(m.items[6].checked);

        // The Help item: before position 8 of the Help menu.
        const MenuInfo& help = bar.back();
        ASSERT_GE(help.items.size(), 8u);
        // Index 7 is position 8, since the host counts positions from 1.
        EXPECT_EQ(help.items[7].text, "Nápověda &Corvane");
        EXPECT_EQ(help.items[7].macro, "CvnMenuHelp");
        EXPECT_EQ(help.items[7].status, "Zobrazení nápovědy pro přídavný modul tabulkového procesoru");
        EXPECT_EQ(help.items[7].help, "c:\\pevra\\bin\\cvnexcel.hlp!32700");

        // The layer's start-up in its order, and the init record.
        const std::vector<std::string> start = {"cslSetLocale", "CSLLibMain", "cslVersion",
                                                "cslGetLocalData"};
        const std::vector<std::string> names = spy::layer().names();
        ASSERT_GE(names.size(), start.size());
        // The first four calls are fixed in order. Calls between them and cslInit are left open,
        // but cslInit has to come last, when the record is complete.
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4), start);
        EXPECT_EQ(names.back(), "cslInit");
        ASSERT_TRUE(spy::layer().init.has_value());
        const CslInitRecord& rec = *spy::layer().init;
        const bool v8 = std::string(version) == "8.0";
        // The unary plus hands the macro a promoted copy, so it binds no reference to the record's
        // field.
        EXPECT_EQ(+rec.hostVersion, v8 ? 8 : 5);
        EXPECT_EQ(+rec.maxRows, v8 ? 65536 : 16370);
        EXPECT_EQ(+rec.maxColumns, 256);
        EXPECT_STREQ(rec.fileExtension, "xls");
        EXPECT_EQ(+rec.useCtl3d, 1);
        EXPECT_EQ(+rec.adapterMode, 0);
        EXPECT_EQ(+rec.messageUserData, 0);
        // The four reserved fields are joined with OR, so a single stray bit in one of them fails
        // the check.
        EXPECT_EQ(rec.reserved348 | rec.reserved352 | rec.reserved372 | rec.reserved382, 0);
        EXPECT_STREQ(rec.helpFilePath, "c:\\pevra\\bin\\cvnexcel.hlp");
        EXPECT_TRUE(rec.callbacks.displayMessage == nullptr);
        // Every other slot is filled.
        for (int slot = 0; slot < 23; ++slot) {
            // The callback table is read as 23 consecutive pointers, copied out bytewise so that
            // the differing function types don't matter. Slot 17 is displayMessage, the one left
            // null. A callback added to the table shifts or extends these numbers.
            void (*f)() = nullptr;
            std::memcpy(&f, reinterpret_cast<const char*>(&rec.callbacks) + slot * sizeof f, sizeof f);
            EXPECT_EQ(f == nullptr, slot == 17) << slot;
        }

        // The close belongs inside the loop: with the menu still on the bar, the open for the next
        // version would stop.
        EXPECT_EQ(close(), 1);
        EXPECT_EQ(menu(1, "Cor&vane"), nullptr);
    }
}

TEST_F(AddinTest, MenuAlreadyOnTheBarStopsBeforeFunctionsAndInstance) {
    ASSERT_EQ(open(), 1);
    // Clears what the first open recorded, so the checks below see the second open alone.
    spy::reset();
    host.clear_call_log();
    // A second open finds the menu by its name without "&".
    EXPECT_EQ(host.load_addin(kAddin), 0);
    const std::vector<std::string> bars = calls_of(XLF_GET_BAR);
    ASSERT_FALSE(bars.empty());
    EXPECT_EQ(bars.back(), "1, \"Corvane\", 0");
    // The 21 commands are registered before the bar is searched; the Help command and the macro
    // functions come after and are not reached.
    EXPECT_EQ(calls_of(XLF_REGISTER).size(), 21u);  // the commands only
    for (const std::string& n : spy::layer().names()) EXPECT_NE(n, "cslInit");
    // The refused second open leaves the first one able to close normally.
    EXPECT_EQ(close(), 1);
}

// A row's arrange function sets up one failure and captures nothing, so it fits a plain function
// pointer. layer_called tells whether the open got far enough to call into the layer.
struct StopCase {
    const char* name;
    void (*arrange)(Host&);
    const char* message;  // null: none
    bool layer_called;
};

// Imports are checked before the first layer call, so a missing or renamed one leaves the layer
// uncalled. An old version number shows the same message, but only after the layer was asked for
// it.
const StopCase kStops[] = {
    {"GCInit fails", [](Host&) { gc_init_spy().answer = -3; },
     "Failed in GCInit().  Please contact your database administrator for more information.", false},
    {"cslSetLocale fails", [](Host&) { spy::layer().results["cslSetLocale"] = -3; },
     "Failed in GCSetLocale().  Please contact your database administrator for more information.", true},
    {"layer version 400", [](Host&) { spy::layer().version = 400; },
     "Your Talvorin Corvane DLL's are out of date.  Please contact your database administrator for more "
     "information.",
     true},
    {"an import missing", [](Host&) { spy::layer().missing.insert(88); },
     "Your Talvorin Corvane DLL's are out of date.  Please contact your database administrator for more "
     "information.",
     false},
    {"an import of another name", [](Host&) { spy::layer().renamed[63] = "cslVersionEx"; },
     "Your Talvorin Corvane DLL's are out of date.  Please contact your database administrator for more "
     "information.",
     false},
    {"null local data", [](Host&) { spy::layer().local_data = false; },
     "Talvorin Corvane failed to install!  This could be caused by simultaneously installing a custom hook "
     "and "
     "running a macro which quits Excel.  Please contact technical support if you continue to have problems.",
     true},
    {"international settings refused", [](Host& h) { h.set_international_available(false); }, nullptr, true},
    {"cslInit fails", [](Host&) { spy::layer().results["cslInit"] = -13; }, nullptr, true},
};

// The last row's open gets as far as the menu, which then stays on the bar.
TEST_F(AddinTest, EachStoppingStepShowsItsMessageAndStops) {
    // The order of the rows matters: a row placed after the last one would meet the menu left on
    // the bar and stop there instead of at its own step.
    for (const StopCase& c : kStops) {
        SCOPED_TRACE(c.name);
        spy::reset();
        // The GCInit answer, like the host's international setting, is put back by hand, so one
        // row's failure does not carry over into the next.
        gc_init_spy() = GcInitSpy{};
        host.set_international_available(true);
        // A fresh driver for each row keeps the message boxes of earlier rows out of the count.
        cvn::winui::Driver d;
        c.arrange(host);
        EXPECT_EQ(open(), 0);
        std::vector<std::string> boxes;
        for (const std::string& line : d.log()) {
            // Matches at position 0 only, so a line that mentions a message box further on is not
            // counted.
            if (line.rfind("message box", 0) == 0) boxes.push_back(line);
        }
        if (c.message != nullptr) {
            ASSERT_EQ(boxes.size(), 1u);
            // The ending is part of the logged line: the box was answered by the driver's default
            // because the test scripted no answer.
            EXPECT_EQ(boxes[0], "message box \"" + std::string(kCaption) + "\": \"" + c.message +
                                    "\" -> OK (no answer scripted, default)");
        } else {
            EXPECT_TRUE(boxes.empty()) << ::testing::PrintToString(boxes);
        }
        EXPECT_EQ(!spy::layer().calls.empty(), c.layer_called);
        // No layer instance: the close touches neither the host nor the layer.
        host.clear_call_log();
        spy::reset();
        // The close still answers 1, although there was nothing to undo.
        EXPECT_EQ(close(), 1);
        EXPECT_TRUE(spy::layer().calls.empty()) << ::testing::PrintToString(spy::layer().names());
        EXPECT_TRUE(host.call_log().empty());
    }
}

TEST_F(AddinTest, InitRecordFollowsTheVersionCharacter) {
    struct Row {
        const char* version;
        int host_version;
        int max_rows;
    };
    // Versions 4, 5 and 7 keep their digit, while 9 is reported as 8 with the larger sheet. For
    // "10.0" the leading character is '1', which matches no known version: the record gets 0 and
    // 0, and the open still succeeds.
    const Row rows[] = {{"4.0", 4, 16370}, {"5.0", 5, 16370}, {"7.0", 7, 16370},
                        {"8.0", 8, 65536}, {"9.0", 8, 65536}, {"10.0", 0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.version);
        spy::reset();
        ASSERT_EQ(open(r.version), 1);
        ASSERT_TRUE(spy::layer().init.has_value());
        EXPECT_EQ(+spy::layer().init->hostVersion, r.host_version);
        EXPECT_EQ(+spy::layer().init->maxRows, r.max_rows);
        // Cleared before the close, so the deletions found below are those of the close.
        host.clear_call_log();
        EXPECT_EQ(close(), 1);
        // Bar 10 loses the menu too, except on version 4.
        std::vector<std::string> deleted = calls_of(XLF_DELETE_MENU);
        // The menu is deleted by its name without "&", first from bar 1 and then from bar 10.
        const std::vector<std::string> want_deleted =
            std::string(r.version) == "4.0" ? std::vector<std::string>{"1, \"Corvane\""}
                                            : std::vector<std::string>{"1, \"Corvane\"", "10, \"Corvane\""};
        EXPECT_EQ(deleted, want_deleted);
    }
}

TEST_F(AddinTest, PathsFollowPevraPath) {
    ASSERT_EQ(open(), 1);
    ASSERT_EQ(gc_init_spy().dirs.size(), 1u);
    EXPECT_EQ(gc_init_spy().dirs[0], "\\PEVRA\\\\locale");
    EXPECT_STREQ(spy::layer().init->helpFilePath, "c:\\pevra\\bin\\cvnexcel.hlp");
    EXPECT_EQ(close(), 1);

    setenv("PEVRAPATH", "/opt/corvane", 1);
    spy::reset();
    // Empties the recorded directories, so at(0) below is the one from the second open.
    gc_init_spy() = GcInitSpy{};
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(gc_init_spy().dirs.at(0), "/opt/corvane\\locale");
    EXPECT_STREQ(spy::layer().init->helpFilePath, "/opt/corvane\\bin\\cvnexcel.hlp");
    const MenuInfo* m = menu(1, "Cor&vane");
    ASSERT_NE(m, nullptr);
    // The menu's help references must follow the same path as the init record, here with the first
    // item's context 32701.
    EXPECT_EQ(m->items[0].help, "/opt/corvane\\bin\\cvnexcel.hlp!32701");
    EXPECT_EQ(close(), 1);
}

TEST_F(AddinTest, CloseUndoesTheOpen) {
    ASSERT_EQ(open("8.0"), 1);
    // With the open's calls cleared, the layer's list further down can be compared as a whole.
    spy::reset();
    host.clear_call_log();
    EXPECT_EQ(close(), 1);
    // Every command, the Help command and every macro function lose their names.
    std::vector<std::string> want;
    // SET.NAME with a name and no value deletes it. Each logged call therefore shows one argument,
    // in the order of registration.
    for (const Command& c : kCommands) want.push_back(quoted(c.excel_name));
    want.push_back(quoted("CvnMenuHelp"));
    for (const Function& f : kFunctions) want.push_back(quoted(f.excel_name));
    EXPECT_EQ(calls_of(XLF_SET_NAME), want);
    EXPECT_EQ(menu(1, "Cor&vane"), nullptr);
    const std::vector<MenuInfo> bar = host.menus(1);
    for (const MenuItemInfo& it : bar.back().items) EXPECT_NE(it.text, "Nápověda &Corvane");
    // The flag is part of the logged function number, so the search has to include it. The menu
    // goes by its English name, and the item by its text without "&".
    EXPECT_EQ(calls_of(XLN_ENGLISH | XLF_DELETE_COMMAND),
              std::vector<std::string>{"1, \"Help\", \"Nápověda Corvane\""});
    // The undo buffer is cleared while the instance still exists; cslTerminate then ends it. Both
    // calls carry instance number 1, and the first also names the active sheet.
    EXPECT_EQ(spy::layer().names(), (std::vector<std::string>{"cslClearUndoBuffer", "cslTerminate"}));
    EXPECT_EQ(spy::layer().calls[0].args, (std::vector<std::string>{"1", "\"[Book1]Sheet1\""}));
    EXPECT_EQ(spy::layer().calls[1].args, std::vector<std::string>{"1"});
}

TEST_F(AddinTest, CloseWithoutOpenTouchesNothing) {
    // The host loads the library; its xlAutoOpen never ran.
    host.clear_call_log();
    // Loading by hand instead of through load_addin is what keeps xlAutoOpen from running.
    void* h = dlopen(kAddin.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr);
    auto* close_fn = reinterpret_cast<int (*)()>(dlsym(h, "xlAutoClose"));
    ASSERT_NE(close_fn, nullptr);
    // The close reports success even so, and must tell by itself that no instance was made.
    EXPECT_EQ(close_fn(), 1);
    EXPECT_TRUE(host.call_log().empty());
    EXPECT_TRUE(spy::layer().calls.empty());
    dlclose(h);
}

TEST_F(AddinTest, OpenAndCloseTwiceMakeTwoInstances) {
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(close(), 1);
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(close(), 1);
    std::vector<std::string> terminated;
    // The spy is not reset between the two rounds, so both terminate calls are in one list. The
    // second open gets number 2, although number 1 has been given back.
    for (const spy::Call& c : spy::layer().calls) {
        if (c.name == "cslTerminate") terminated.push_back(c.args.at(0));
    }
    EXPECT_EQ(terminated, (std::vector<std::string>{"1", "2"}));
}

TEST_F(AddinTest, AddInManagerInfoGivesTheTitleForOne) {
    ASSERT_EQ(open(), 1);
    const Value title = Value::str("Knihovna DLL pro server Talvorin Corvane OLAP");
    struct Row {
        const char* name;
        Value action;
        Value want;
    };
    // Only the number 1 asks for the title. Another number, a text and an empty value each give
    // the #VALUE! error.
    const Row rows[] = {
        {"1", Value::number(1), title},
        {"1.0 as a number", Value::number(1.0), title},
        {"2", Value::number(2), Value::err(XLE_VALUE)},
        {"a text", Value::str("abc"), Value::err(XLE_VALUE)},
        {"empty", Value::empty(), Value::err(XLE_VALUE)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto got = host.addin_manager_info(kAddin, r.action);
        // The call itself has to succeed in every row; an unsuitable action is answered with an
        // error value, not with a failed call.
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->show(), r.want.show());
    }
}

TEST_F(AddinTest, WriteNamedValueTakesTheGestureSwitches) {
    // The layer's switches are set before the open, which takes the navigation item's check mark
    // from dataless_nav.
    spy::layer().double_click = 0;
    spy::layer().right_mouse = 1;
    spy::layer().dataless_nav = 0;
    ASSERT_EQ(open(), 1);
    const CslInitRecord rec = *spy::layer().init;
    // Kinds 1 and 2 take the value argument itself and define no name.
    EXPECT_EQ(rec.callbacks.writeNamedValue(nullptr, 1, nullptr, nullptr), 0);
    // The number 1 travels in the pointer argument itself. It is not an address, so the callback
    // must not read through it for these kinds.
    EXPECT_EQ(rec.callbacks.writeNamedValue(nullptr, 2, nullptr, reinterpret_cast<const char*>(1)), 0);
    EXPECT_EQ(host.sheet_name_def("[Book1]Sheet1", "CvnOptions"), std::nullopt);
    EXPECT_EQ(rec.callbacks.writeNamedValue("[Book1]Sheet1", 0, "CvnOptions", "x"), 0);
    // Kind 0 does define a name on the sheet, with the text stored as a formula that yields it.
    EXPECT_EQ(host.sheet_name_def("[Book1]Sheet1", "CvnOptions"), "=\"x\"");
    // The navigation item's check mark follows setNavigationCheck.
    const MenuInfo* m = menu(1, "Cor&vane");
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->items[6].checked);
    EXPECT_EQ(rec.callbacks.setNavigationCheck(1), 0);
    // The menu is fetched again, because the pointer from before the callback need not show the
    // change.
    m = menu(1, "Cor&vane");
    EXPECT_TRUE(m->items[6].checked);
    EXPECT_EQ(close(), 1);
}

TEST_F(AddinTest, HelpItemGoesToTheLastMenuWithoutAHelpMenu) {
    // A bar whose Help menu is gone: the item lands in the last menu.
    {
        // Remove Help through the host's own calls, as another add-in would.
        XlValue bar{}, name{};
        bar.kind = XLK_NUM;
        bar.val.num = 1;
        // The host takes texts with a leading length byte, here 4 for "Help". The escape ends at
        // H, which is not a hex digit; a word starting with a letter from A to F would be drawn
        // into it.
        unsigned char text[] = "\x04Help";
        name.kind = XLK_STR;
        name.val.str = text;
        XlValue result{};
        ASSERT_EQ(XlCallHost(XLF_DELETE_MENU, &result, 2, &bar, &name), XLR_OK);
        // The result came from the host, so it goes back to it and does not count as outstanding.
        XlCallHost(XLS_FREE, nullptr, 1, &result);
    }
    ASSERT_EQ(open(), 1);
    const std::vector<MenuInfo> bar = host.menus(1);
    // The menu went before the (new) last menu, Window; the Help item into it.
    EXPECT_EQ(bar[bar.size() - 2].text, "Cor&vane");
    const MenuInfo& last = bar.back();
    EXPECT_EQ(last.text, "&Window");
    ASSERT_FALSE(last.items.empty());
    EXPECT_EQ(last.items.back().text, "Nápověda &Corvane");
    EXPECT_EQ(close(), 1);
}

// An open that stops after the gesture hook is in place (an allocation of
// the kept texts or of the init record refused, each in turn) takes the
// hook away again. In a child process that really unloads the add-in (the
// host's handle and the seam library's, the last two) a double-click then
// reaches the host's window, not a hook procedure that went with the
// library.
TEST_F(AddinTest, AnOpenStoppedByARefusedAllocationLeavesNoHook) {
    // What a child saw: the double-click reached the sheet window, the open
    // succeeded all the same, the add-in stayed loaded, or the double-click
    // did not arrive; a crash ends it by a signal or with the sanitizer's
    // exit code. Each open runs in a child: a stopped open leaves the menu.
    constexpr int kPassed = 0, kOpened = 10, kStillLoaded = 11, kNotArrived = 12;
    // Runs the body in a forked copy of the process and returns its result as the exit status, or
    // -1 after a death by signal. Unloading, refused allocations and leftover menus stay in the
    // child. _Exit skips exit handlers and static destructors, so the child does not run the
    // parent's clean-up a second time.
    const auto in_child = [&](const std::function<int()>& body) {
        const pid_t child = fork();
        if (child == 0) std::_Exit(body());
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "the child died by signal " << WTERMSIG(status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // The allocations of an open that nothing refuses.
    const int allocations = in_child([&] {
        // The count is taken in a child as well, which leaves the parent unopened for the runs
        // below. An exit status holds one byte, so the count must stay below 255, which here means
        // that the open failed.
        host.set_version("8.0");
        const int opened = host.load_addin(kAddin);
        return opened == 1 ? spy::layer().allocations : 255;
    });
    ASSERT_GT(allocations, 0);
    ASSERT_LT(allocations, 255);
    // The hook goes in before the open's last allocations (the kept texts,
    // the automation names and the init record, a dozen on version 8): the
    // last sixteen are refused in turn.
    int stopped = 0;
    // With 40 allocations, n runs from 25 to 40. With fewer than 16 it starts at 1, since no
    // allocation has number 0.
    for (int n = std::max(1, allocations - 15); n <= allocations; ++n) {
        SCOPED_TRACE(n);
        const int seen = in_child([&] {
            host.set_version("8.0");
            // The nth allocation of this open is refused. The setting is cleared right after, so
            // the close can allocate freely.
            spy::layer().fail_alloc_at = n;
            const int opened = host.load_addin(kAddin);
            spy::layer().fail_alloc_at = 0;
            (void)host.close_addin(kAddin);
            // The open can get by without some allocations. Such a run says nothing about a
            // stopped open and ends here.
            if (opened != 0) return kOpened;
            // The seam is cleared while its library is still loaded, since the pointer would lead
            // nowhere after the dlclose.
            set_gc_init_(nullptr);
            dlclose(seams_);
            // RTLD_NOLOAD loads nothing and gives a handle only if the library is still in memory.
            // Without this check a leftover hook could run in the mapped code and go unnoticed.
            if (dlopen(kAddin.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr) return kStillLoaded;
            host.clear_window_events();
            host.mouse_at(MouseAction::DoubleClick, "B2");
            const std::vector<std::string> events = host.window_events();
            // The sheet window answers a double-click on B2 with the event "edit B2"; finding it
            // shows that the click went through.
            return std::find(events.begin(), events.end(), "edit B2") != events.end() ? kPassed : kNotArrived;
        });
        // A run that opened all the same is passed over. The others must have passed, which also
        // rules out the -1 of a crash.
        if (seen != kOpened) {
            EXPECT_EQ(seen, kPassed);
            ++stopped;
        }
    }
    // The init record's allocation stops the open.
    EXPECT_GT(stopped, 0);
}

TEST_F(AddinTest, TheDeliverableOpensAndClosesWithTheSpyLayer) {
    // This test loads the deliverable itself instead of the build that the other tests open, so it
    // goes through the host alone and not through open().
    host.set_version("7.0");
    ASSERT_EQ(host.load_addin(kDeliverable), 1);
    ASSERT_TRUE(spy::layer().init.has_value());
    EXPECT_EQ(+spy::layer().init->hostVersion, 7);
    EXPECT_NE(menu(1, "Cor&vane"), nullptr);
    // The gesture hook is in place while the add-in is open: its export
    // answers the hook it installed.
    void* h = dlopen(kDeliverable.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    // The handle is that of the copy the host already loaded, so the export called below shares
    // its state with the open add-in.
    ASSERT_NE(h, nullptr);
    auto* hook = reinterpret_cast<void* (*)(void*, std::int32_t)>(dlsym(h, "HookExcelWindowEx"));
    ASSERT_NE(hook, nullptr);
    EXPECT_NE(hook(host.main_window(), '7'), nullptr);
    // Gives back only the reference taken here. The host's own keeps the library loaded until
    // close_addin.
    dlclose(h);
    EXPECT_EQ(host.close_addin(kDeliverable), 1);
    EXPECT_EQ(menu(1, "Cor&vane"), nullptr);
    EXPECT_EQ(spy::layer().names().back(), "cslTerminate");
}

}  // namespace
}  // namespace cvn::excel::test
