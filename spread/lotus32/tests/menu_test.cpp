// The add-in menu as the stand-in 1-2-3 shows it after the host script
// loaded cvnlotus: the title and its 25 rows, the check mark of the
// navigation item, the hook menu slots with their items, and the hook
// commands run through the recording hook library, on the spy layer.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cvn/excel/spy_layer.hpp"
#include "cvn/lotus/app.hpp"
#include "cvn/lotus/host.hpp"
#include "cvn/test/support.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "cvnsheet.h"

namespace cvn::lotus32 {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string kLibrary = CVNLOTUS_FILE;
const std::string kHook = CVNSHEET_TESTHOOK;

constexpr const char* kPlainBar = "&File\n&Edit\n&View\n&Create\n&Range\n&Sheet\n&Window\n&Help\n";

// The bar after Getmenu, item 7 checked as the layer's start leaves it.
const std::string kRows =
    "Cor&vane (Access to Corvane)\n"
    "  1 Získat &data ( Získání dat podle aktuálního pohledu) -> LSXCvnRetrieve\n"
    "  2 &Zachovat pouze ( Získání dat pouze pro vybrané členy) -> LSXCvnKeepOnly\n"
    "  3 &Odstranit pouze ( Odstranění dat pouze pro vybrané členy) -> LSXCvnRemoveOnly\n"
    "  4 Při&blížit ( Získání dat pro synovské členy vybraných členů) -> LSXCvnZoomIn\n"
    "  5 Oddál&it ( Získání dat pro rodičovské členy vybraných členů) -> LSXCvnZoomOut\n"
    "  6 Pi&votovat ( Přehození orientace řádků a sloupců v pohledu) -> LSXCvnPivot\n"
    "  7 Navi&gace bez dat [checked] ( Navigace s daty nebo bez dat) -> LSXCvnNavWOData\n"
    "  8 Propoje&né objekty... ( Vyvolání okna Procházení propojených objektů) -> LSXCvnLinkedObj\n"
    "  9 Průvod&ce pro získávání dat... ( Definice dotazu pomocí Průvodce pro získávání dat) -> "
    "LSXCvnRetrievalWiz\n"
    "  10 ----\n"
    "  11 &Anulovat ( Anulace poslední operace získávání dat, pivotování nebo přiblížení/oddálení) -> "
    "LSXCvnRedizAroz\n"
    "  12 Volb&y... ( Úprava chování systému Corvane a způsob zobrazování dat) -> LSXCvnOptions\n"
    "  13 Výbě&r členů... ( Procházení osnovy databáze a výběr členů) -> LSXCvnMemberSel\n"
    "  14 &Měnová sestava... ( Provedení okamžité konverze měny) -> LSXCvnCurrencyRpt\n"
    "  15 &Kaskáda... ( Vytvoření více listů pro synovské členy vybraných členů) -> LSXCvnCascade\n"
    "  16 ----\n"
    "  17 Zí&skat data a uzamknout ( Získání dat a uzamknutí databázových buněk podle aktuálního pohledu) -> "
    "LSXCvnRetrieveNLock\n"
    "  18 &Uzamknout ( Uzamknutí databázových buněk podle aktuálního pohledu) -> LSXCvnLock\n"
    "  19 Od&emknout ( Odemknutí databázových buněk) -> LSXCvnUnlock\n"
    "  20 &Poslat ( Aktualizace databáze hodnotami z tabulkového procesoru) -> LSXCvnSend\n"
    "  21 Ka&lkulace... ( Přepočítání tabulky) -> LSXCvnCalc\n"
    "  22 ----\n"
    "  23 Připo&jit... ( Připojení k databázi Corvane) -> LSXCvnConnect\n"
    "  24 Odpoji&t... ( Uzavření spojení pro aktuální soubor) -> LSXCvnDisconnect\n"
    "  25 Nápověda &Corvane ( Zobrazení nápovědy pro přídavný modul tabulkového procesoru) -> "
    "LSXCvnCorvaneHelp\n";

// The same rows in a menu built again: nothing checked.
std::string unchecked(std::string rows) {
    rows.erase(rows.find(" [checked]"), std::strlen(" [checked]"));
    return rows;
}

std::string bar_with(const std::string& menu) {
    return "&File\n&Edit\n&View\n&Create\n&Range\n&Sheet\n&Window\n" + menu + "&Help\n";
}

bool loaded(const std::string& path) {
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return false;
    ::dlclose(h);
    return true;
}

// The stand-in 1-2-3 with cvnlotus loaded by its engine on the spy layer,
// the add-in started by the host script.
class LotusMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        excel::spy::reset();
        app.new_document("SALES.123");
        ext = app.engine().load(kLibrary);
        ASSERT_GT(ext, 0);
        live_blocks = excel::spy::layer().live.size();
    }
    void TearDown() override {
        if (app.addin_object() != 0) {
            EXPECT_TRUE(app.stop_addin());
        }
        EXPECT_THAT(app.leftovers(), IsEmpty());
        EXPECT_THAT(app.engine().leftover_strings(), IsEmpty());
        EXPECT_EQ(excel::spy::layer().live.size(), live_blocks);
    }
    void start() {
        ASSERT_NE(app.start_addin(ext), 0u);
        ASSERT_TRUE(excel::spy::layer().init.has_value());
        callbacks = excel::spy::layer().init->callbacks;
    }
    lotus::MemberResult method(const char* name, bool with_script = true) {
        std::vector<lotus::Arg> args = {lotus::Arg::object(app.application())};
        if (with_script) args.push_back(lotus::Arg::object(app.script_object()));
        return app.engine().call_method(app.addin_object(), name, args);
    }
    std::vector<std::string> hook_log() const {
        std::vector<std::string> out;
        if (!fs::exists(dir.file("hooks.log"))) return out;
        const std::string text = dir.read("hooks.log");
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            out.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return out;
    }
    // A hook record as the layer hands it over, installed.
    static CslHookRecord hook(const char* menu_text, const char* function, const std::string& library) {
        CslHookRecord h{};
        std::strcpy(h.name, "Recording");
        std::strcpy(h.menu_text, menu_text);
        std::strcpy(h.custom_function, function);
        std::strncpy(h.library_path, library.c_str(), sizeof h.library_path - 1);
        std::strcpy(h.status_help, " Nahrává");
        std::strcpy(h.context_help, "help");
        h.installed = 1;
        h.menu_position = 99;
        return h;
    }

    cvn::test::ScopedEnv layer_env{"CVN_SHEET_LIBRARY", std::string(CVNLOTUS_SPY_FILE)};
    cvn::test::TempDir dir;
    cvn::test::ScopedEnv log_env{"CVNSHEET_HOOK_LOG", dir.file("hooks.log")};
    cvn::winui::Driver driver;
    lotus::Lotus123 app{dir.path()};
    int ext = 0;
    std::size_t live_blocks = 0;
    CslCallbacks callbacks{};
};

TEST_F(LotusMenuTest, TheMenuItsRowsAndTheirSubs) {
    start();
    EXPECT_EQ(app.dump_menu_bar(), bar_with(kRows));
    // A second Getmenu adds nothing.
    EXPECT_EQ(method("Getmenu").status, 0);
    EXPECT_EQ(app.dump_menu_bar(), bar_with(kRows));
    // Picking an item runs its sub, which dispatches its code.
    EXPECT_TRUE(app.pick_menu("Cor&vane", "Získat &data"));
    EXPECT_THAT(app.script_log().back(), HasSubstr("Cvndispatch 101"));
    EXPECT_EQ(excel::spy::layer().names().back(), "cslRetrieve");
    // The check mark follows setNavigationCheck.
    EXPECT_EQ(callbacks.setNavigationCheck(0), 0);
    EXPECT_THAT(app.dump_menu_bar(), Not(HasSubstr("[checked]")));
    EXPECT_EQ(callbacks.setNavigationCheck(1), 0);
    EXPECT_THAT(app.dump_menu_bar(), HasSubstr("  7 Navi&gace bez dat [checked] ("));
    // Deletemenu takes the title away; a second one does nothing, and a
    // check mark without a menu changes nothing.
    EXPECT_EQ(method("Deletemenu", false).status, 0);
    EXPECT_EQ(app.dump_menu_bar(), kPlainBar);
    EXPECT_EQ(method("Deletemenu", false).status, 0);
    EXPECT_EQ(callbacks.setNavigationCheck(0), 0);
    EXPECT_EQ(app.dump_menu_bar(), kPlainBar);
    EXPECT_THAT(app.refusals(), IsEmpty());
    // Getmenu builds it again.
    EXPECT_EQ(method("Getmenu").status, 0);
    EXPECT_THAT(app.dump_menu_bar(), HasSubstr("  25 Nápověda &Corvane ("));
}

TEST_F(LotusMenuTest, DeletemenuBeforeGetmenuDoesNothing) {
    std::int32_t status = 0;
    const std::uint32_t o =
        app.engine().create_object_with_id(app.instance(), ext, LSX_CLASS_ID_BASE + 28, &status);
    ASSERT_NE(o, 0u);
    const lotus::MemberResult r =
        app.engine().call_method(o, "Deletemenu", {lotus::Arg::object(app.application())});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(app.dump_menu_bar(), kPlainBar);
    EXPECT_THAT(app.refusals(), IsEmpty());
    EXPECT_TRUE(app.engine().drop_use(o).sent);
}

TEST_F(LotusMenuTest, AStringThatCannotBeLoadedSkipsItsItem) {
    // The title's two texts, then three per row: the 16th allocation from
    // now is item 5's status text.
    excel::spy::layer().fail_alloc_at = excel::spy::layer().allocations + 16;
    start();
    const std::string menu = app.dump_menu_bar();
    EXPECT_THAT(menu, Not(HasSubstr("Oddál&it")));
    EXPECT_THAT(menu,
                HasSubstr("  4 Při&blížit ( Získání dat pro synovské členy vybraných členů) -> LSXCvnZoomIn\n"
                          "  5 Pi&votovat ("));
    EXPECT_THAT(menu, HasSubstr("  24 Nápověda &Corvane ("));
    EXPECT_THAT(excel::spy::layer().messages, IsEmpty());
}

TEST_F(LotusMenuTest, HookItemsBeforeAndAfterGetmenuAndTheirSlots) {
    start();
    ASSERT_EQ(method("Deletemenu", false).status, 0);
    // Installed while there is no menu: no item yet, slot 0.
    CslHookRecord a = hook("&Nahrávat", "HookCommand", kHook);
    ASSERT_EQ(callbacks.installAddinFunction(&a, 0), 0);
    EXPECT_EQ(a.menu_position, 0);
    EXPECT_EQ(app.dump_menu_bar(), kPlainBar);
    // Getmenu adds it after the rows.
    ASSERT_EQ(method("Getmenu").status, 0);
    const std::string a_item = "  26 &Nahrávat ( Nahrává) -> LSXCustomFunc151\n";
    EXPECT_EQ(app.dump_menu_bar(), bar_with(unchecked(kRows) + a_item));
    // Installed while the menu exists: appended at once, slot 1.
    CslHookRecord b =
        hook("&Druhý", "HookCommand",
             fs::path(kHook).parent_path().string() + "/./" + fs::path(kHook).filename().string());
    ASSERT_EQ(callbacks.installAddinFunction(&b, 0), 0);
    EXPECT_EQ(b.menu_position, 1);
    EXPECT_EQ(app.dump_menu_bar(),
              bar_with(unchecked(kRows) + a_item + "  27 &Druhý ( Nahrává) -> LSXCustomFunc152\n"));
    // The same function and library in another letter case, with the check
    // flag: refused; a fifth hook: no free slot.
    std::string upper = kHook;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    CslHookRecord dup = hook("&Znovu", "hookcommand", upper);
    EXPECT_EQ(callbacks.installAddinFunction(&dup, 1), -10);
    CslHookRecord c = hook("&Třetí", "HookCommand", "/nowhere/c.so");
    CslHookRecord d = hook("&Čtvrtý", "HookCommand", "/nowhere/d.so");
    CslHookRecord e = hook("&Pátý", "HookCommand", "/nowhere/e.so");
    EXPECT_EQ(callbacks.installAddinFunction(&c, 1), 0);
    EXPECT_EQ(callbacks.installAddinFunction(&d, 0), 0);
    EXPECT_EQ(d.menu_position, 3);
    EXPECT_EQ(callbacks.installAddinFunction(&e, 0), -4);
    EXPECT_EQ(e.menu_position, 99);
    // Picking the first hook's item runs its custom function once, and the
    // library is not left mapped.
    ASSERT_FALSE(loaded(kHook));
    EXPECT_TRUE(app.pick_menu("Cor&vane", "&Nahrávat"));
    EXPECT_THAT(app.script_log().back(), HasSubstr("Cvndispatch 151"));
    EXPECT_THAT(hook_log(), ::testing::ElementsAre("command 0"));
    EXPECT_FALSE(loaded(kHook));
    // The layer's call by menu position; slot 2's library does not load;
    // slots from 4 upward answer 1.
    EXPECT_EQ(callbacks.runAddinCommand(1), 0);
    EXPECT_EQ(callbacks.runAddinCommand(2), 1);
    EXPECT_EQ(callbacks.runAddinCommand(4), 1);
    EXPECT_EQ(callbacks.runAddinCommand(-1), 1);
    EXPECT_EQ(hook_log().size(), 2u);
}

TEST_F(LotusMenuTest, AHookLibraryThatFailsTheTrustRuleIsNotLoaded) {
    start();
    // Copies of the hook library that anyone else could have changed.
    const std::string group_writable = dir.file("group.so");
    const std::string foreign = dir.file("foreign.so");
    fs::copy_file(kHook, group_writable);
    fs::copy_file(kHook, foreign);
    ASSERT_EQ(::chmod(group_writable.c_str(), 0775), 0);
    ASSERT_EQ(::chmod(foreign.c_str(), 0755), 0);
    const bool can_chown = ::geteuid() == 0;
    if (can_chown) {
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        // Its group has other members than its owner: the owner's own
        // group writing would be allowed.
        ASSERT_EQ(::chown(group_writable.c_str(), static_cast<uid_t>(-1), 65534), 0);
    }
    struct Case {
        const char* what;
        std::string library;
    };
    const Case cases[] = {
        {"relative path", fs::path(kHook).filename().string()},
        {"group-writable file", group_writable},
        {"file of another user", foreign},
        {"no library path", ""},
    };
    for (const Case& c : cases) {
        if ((std::string(c.what) == "file of another user" || std::string(c.what) == "group-writable file") &&
            !can_chown)
            continue;
        SCOPED_TRACE(c.what);
        CslHookRecord h = hook("&Cizí", "HookCommand", c.library);
        ASSERT_EQ(callbacks.installAddinFunction(&h, 0), 0);
        EXPECT_EQ(callbacks.runAddinCommand(h.menu_position), 1);
        EXPECT_FALSE(loaded(c.library.empty() ? kHook : c.library));
        h.installed = 0;
        EXPECT_EQ(callbacks.installAddinFunction(&h, 1), 0);
    }
    EXPECT_THAT(hook_log(), IsEmpty());
}

// A hook library that needs a helper library beside it (RUNPATH $ORIGIN),
// installed in a folder of its own: its command runs, finds the helper and
// knows its own file by its path.
TEST_F(LotusMenuTest, AHookCommandWhoseLibraryNeedsAHelperBesideItRuns) {
    start();
    const std::string library =
        cvn::test::install_library(dir.file("addins"), CVN_ORIGIN_HOOK, {CVN_ORIGIN_HELPER});
    CslHookRecord h = hook("&Původ", "HookCommand", library);
    ASSERT_EQ(callbacks.installAddinFunction(&h, 0), 0);
    EXPECT_EQ(callbacks.runAddinCommand(h.menu_position), 0);
    EXPECT_THAT(hook_log(), ::testing::ElementsAre("origin-command 7 " + fs::canonical(library).string()));
    EXPECT_FALSE(loaded(library));
}

// An engine error anywhere in Getmenu, a raise or a failed answer of a
// menu call or of a menu text's conversion, from the title to the hook
// item after the rows, ends it quietly and leaves no part of the menu: the
// next Getmenu builds it whole.
TEST_F(LotusMenuTest, AnEngineErrorInGetmenuLeavesNoMenu) {
    start();
    CslHookRecord a = hook("&Nahrávat", "HookCommand", kHook);
    ASSERT_EQ(callbacks.installAddinFunction(&a, 0), 0);
    ASSERT_EQ(method("Deletemenu", false).status, 0);
    app.engine().clear_log();
    ASSERT_EQ(method("Getmenu").status, 0);
    const std::string full = app.dump_menu_bar();
    ASSERT_THAT(full, HasSubstr("  26 &Nahrávat ("));
    // How many conversions and product calls a full build makes, up to its
    // last added item (the releases after it leave the menu whole).
    int conversions = 0;
    int menu_calls = 0;
    int product_calls = 0;
    for (const std::string& line : app.engine().log()) {
        conversions += line.find(" from narrow text") != std::string::npos ? 1 : 0;
        if (line.find("product message ") == std::string::npos) continue;
        ++product_calls;
        if (line.find(" member " + std::to_string(0x01004D00)) != std::string::npos)
            menu_calls = product_calls;
    }
    ASSERT_GT(conversions, 2 * 22);
    ASSERT_GT(menu_calls, 25);
    struct Failing {
        lotus::Service service;
        int calls;
    };
    for (const Failing f : {Failing{lotus::Service::StringFromNarrow, conversions},
                            Failing{lotus::Service::ProductControl, menu_calls}}) {
        for (const bool raise : {true, false}) {
            for (int k = 1; k <= f.calls; ++k) {
                SCOPED_TRACE(std::string(lotus::service_name(f.service)) +
                             (raise ? " raises at " : " fails at ") + std::to_string(k));
                ASSERT_EQ(method("Deletemenu", false).status, 0);
                app.engine().clear_errors();
                app.engine().fail_service(f.service, k, 77, raise);
                EXPECT_EQ(method("Getmenu").status, 0);
                EXPECT_THAT(app.engine().errors(), IsEmpty()) << "the raise was trapped";
                EXPECT_EQ(app.engine().trap_depth(), 0);
                EXPECT_EQ(app.dump_menu_bar(), kPlainBar);
                // No menu, so Getmenu builds it again, whole.
                ASSERT_EQ(method("Getmenu").status, 0);
                EXPECT_EQ(app.dump_menu_bar(), full);
            }
        }
    }
}

TEST_F(LotusMenuTest, ARemovedHooksItemStaysAndRunsNothing) {
    start();
    CslHookRecord a = hook("&Nahrávat", "HookCommand", kHook);
    ASSERT_EQ(callbacks.installAddinFunction(&a, 0), 0);
    const std::string a_item = "  26 &Nahrávat ( Nahrává) -> LSXCustomFunc151\n";
    ASSERT_EQ(app.dump_menu_bar(), bar_with(kRows + a_item));
    // The layer clears the installed flag before its removal call.
    a.installed = 0;
    EXPECT_EQ(callbacks.installAddinFunction(&a, 1), 0);
    EXPECT_EQ(app.dump_menu_bar(), bar_with(kRows + a_item));
    EXPECT_TRUE(app.pick_menu("Cor&vane", "&Nahrávat"));
    EXPECT_EQ(callbacks.runAddinCommand(0), 1);
    EXPECT_THAT(hook_log(), IsEmpty());
    // Its slot stays taken: three more fill the table.
    for (const char* path : {"/nowhere/b.so", "/nowhere/c.so", "/nowhere/d.so"}) {
        CslHookRecord h = hook("&Další", "HookCommand", path);
        EXPECT_EQ(callbacks.installAddinFunction(&h, 0), 0);
    }
    CslHookRecord fifth = hook("&Pátý", "HookCommand", "/nowhere/e.so");
    EXPECT_EQ(callbacks.installAddinFunction(&fifth, 0), -4);
    // A menu built again has no item for it.
    ASSERT_EQ(method("Deletemenu", false).status, 0);
    ASSERT_EQ(method("Getmenu").status, 0);
    const std::string menu = app.dump_menu_bar();
    EXPECT_THAT(menu, Not(HasSubstr("&Nahrávat")));
    EXPECT_THAT(menu, HasSubstr("  26 &Další ( Nahrává) -> LSXCustomFunc152\n"));
}

}  // namespace
}  // namespace cvn::lotus32

namespace cvn::lotus32 {
namespace {

// Another add-in's frame procedure, put on a frame after ours.
cvn::winui::WndProc g_other_previous = nullptr;

cvn::winui::LResult other_frame_proc(cvn::winui::Hwnd frame, std::uint32_t message, cvn::winui::WParam wp,
                                     cvn::winui::LParam lp) {
    return cvn::winui::call_window_proc(g_other_previous, frame, message, wp, lp);
}

// After the unhook, a frame another add-in subclassed after ours still
// calls our frame procedure: the library stays loaded as long as the
// process, also once 1-2-3's engine has let its own load go and the frame
// then gets its last messages. In a process of its own, which the kept
// library may not outlive.
TEST(LotusLibraryLifetime, StaysLoadedWhileAFrameStillCallsItsProcedure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto session = [] {
        excel::spy::reset();
        cvn::test::ScopedEnv layer_env{"CVN_SHEET_LIBRARY", std::string(CVNLOTUS_SPY_FILE)};
        int code = 0;
        {
            // Removed before the child ends, which runs no destructor.
            cvn::test::TempDir dir;
            cvn::winui::Driver driver;
            code = [&] {
                lotus::Lotus123 app{dir.path()};
                app.new_document("SALES.123");
                const int ext = app.engine().load(kLibrary);
                if (ext <= 0 || app.start_addin(ext) == 0) return 2;
                // The host script turned the hook on: the frame runs our
                // procedure, and then the other add-in's in front of it.
                const cvn::winui::Hwnd frame = app.frame("SALES.123");
                g_other_previous = cvn::winui::subclass_window(frame, &other_frame_proc);
                if (g_other_previous == nullptr) return 3;
                // The hook off: our procedure stays in the other's chain.
                if (!app.stop_addin()) return 4;
                if (cvn::winui::get_window_proc(frame) != &other_frame_proc) return 5;
                app.mouse(lotus::Mouse::DoubleClick, "SALES.123", "C3");
                // The engine unloads the add-in, then 1-2-3 closes its
                // windows: the frame's last messages go through our procedure.
                return 0;
            }();
            if (code == 0 && !loaded(kLibrary)) code = 6;
        }
        std::_Exit(code);
    };
    EXPECT_EXIT(session(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace cvn::lotus32
