// The profile editor over hand-written cvnsqlx.ini fixtures and the
// recording fake: the dimensions appended at opening, the scope digits and
// the generation's checks, new/edit/remove of rules, the page buttons'
// bitmaps, the USRXIT page, what OK writes and what Cancel puts back, help.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cvn/w32/shell.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/draw.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "drill_app.hpp"
#include "generator.hpp"
#include "settings.hpp"
#include "fake_hook_services.hpp"
#include "ini_world.hpp"
#include "login_dialog.hpp"
#include "output_helpers.hpp"
#include "profile_editor.hpp"
#include "query_options.hpp"
#include "sql_catalog.hpp"
#include "user_exit_library.hpp"

namespace cvn::sqlx {
namespace {

namespace ui = cvn::winui;
using testing::boxes;
using testing::crlf;
using testing::IniWorld;

// Control ids of the editor's dialog, scripted below as "184". The scripts and the direct reads
// find controls by these numbers alone, so they must stay in step with the dialog. All the pages
// live in that one dialog, and a test can therefore read the rules list or the generation field
// whichever page is showing.
constexpr int kDimension = 131;
constexpr int kRestrict = 135;
constexpr int kGeneration = 136;
constexpr int kNoWhere = 133;
constexpr int kRefuse = 132;
constexpr int kRules = 137;

// One profile with rules and a scope for Market only, while the fixture's model has three
// dimensions. That gap is what makes the editor append Year and Product when it opens. Lines and
// their order matter, since several tests compare the whole file text with this string.
const std::string kSales =
    crlf({"[Profile]", "Entries=Sales", "Current=Sales", "[Sales.Rules]", "Entries=Market", "Current=Market",
          "[Sales.Rules.Market]", "1=East:region = 'East'", "2=West:region = 'West'", "[Sales.Scope]",
          "Entries=115", "Current=115"});

// What OK writes after the rules of the fixture's profile, which has no
// tables, links or columns, and no user exit.
const std::string kSavedTail = crlf({"[Sales.Columns]", "AllowStar=0", "", "[UserExit]",
                                     "UserDll=", "PreFunction=", "PostFunction=", "fPre=0", "fPost=0"});

// The lines of a list box, the selected one in brackets.
std::string lines(ui::Hwnd dlg, int id) {
    const ui::Hwnd list = ui::get_dlg_item(dlg, id);
    // With no selection this is -1, which equals no index, so no line gets brackets.
    const auto sel = ui::send_message(list, ui::LB_GETCURSEL);
    std::string out;
    for (int i = 0; i < ui::send_message(list, ui::LB_GETCOUNT); ++i) {
        // One character more than the reported length, because LB_GETTEXT also writes a
        // terminating null. The resize to the returned length then drops it again, so that the
        // strings compare equal to plain literals.
        std::string text(static_cast<std::size_t>(ui::send_message(list, ui::LB_GETTEXTLEN, i)) + 1, '\0');
        text.resize(static_cast<std::size_t>(
            ui::send_message(list, ui::LB_GETTEXT, i, reinterpret_cast<ui::LParam>(text.data()))));
        if (!out.empty()) out += '|';
        out += i == sel ? "[" + text + "]" : text;
    }
    return out;
}

// The bitmap each page button drew when painted now.
std::string page_bitmaps(ui::Hwnd dlg) {
    std::string out;
    for (const int id : {kPageSqlGen, kPageDefCol, kPageUsrXit}) {
        const ui::Hwnd b = ui::get_dlg_item(dlg, id);
        // Marking the button invalid makes the update paint it again, so the drawing read next
        // reflects the current page and not an earlier paint.
        ui::invalidate(b);
        ui::update_window(b);
        for (const ui::DrawOp& op : ui::painted(b))
            if (op.kind == ui::DrawOp::Bitmap)
                out += (out.empty() ? "" : " ") + op.text + "@" + std::to_string(op.rect.width()) + "x" +
                       std::to_string(op.rect.height());
    }
    return out;
}

bool enabled(ui::Hwnd dlg, int id) {
    return ui::is_window_enabled(ui::get_dlg_item(dlg, id));
}

// The members are built in this order and destroyed in reverse: the settings file and the fake
// services exist before the app and outlive it.
class SqlxProfileEditor : public ::testing::Test {
protected:
    void SetUp() override {
        world.put(kSales);
        app.instance = 5;
        app.sheet_name = "Sheet1";
        app.set_help_file("CVNSQLX.HLP");
        ProfileModel& m = app.profile;
        // Only the list of profiles is loaded here, not the rules or scope of Sales. A test that
        // needs those in memory before the editor opens calls LoadProfile itself.
        m.profile_list.LoadSection("Profile");
        m.current_profile = "Sales";
        // Dimensions and members go together by position: Market is at East, Year at 2026, Product
        // at Tools.
        m.dimensions.AddTokens("Market,Year,Product");
        m.members.AddTokens("East,2026,Tools");
        testing::Catalog::install({0, {{"", "", "ORDERS"}}, 0, {{"ORDERS", {"ID", "REGION"}}}, {}});
        // The UI log and the help requests are global, not part of the fixture. Without clearing
        // them, the exact counts of message boxes and help calls would include those of earlier
        // tests.
        ui::clear_ui_log();
        cvn::w32::clear_requests();
    }
    IniWorld world;
    testing::FakeHookServices fake;
    CDrillApp app;
};

TEST_F(SqlxProfileEditor, OpeningAppendsTheMissingDimensionsWrittenOnlyOnOk) {
    // Cancel goes first, so that its "as before opening" counts are checked on a model no OK has
    // touched. The file is put back on each pass.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        world.put(kSales);
        std::string shown, rules;
        // Starts as true, the opposite of what is expected, so the check below fails if the
        // scripted step never ran.
        bool restricted = true;
        ui::Driver d;
        d.when("184")
            .run([&](ui::Hwnd dlg) {
                shown = ui::get_dlg_item_text(dlg, kDimension);
                rules = lines(dlg, kRules);
                restricted = ui::is_dlg_button_checked(dlg, kRestrict) == ui::BST_CHECKED;
            })
            .press(ok ? ui::IDOK : ui::IDCANCEL);
        EXPECT_EQ(RunProfileEditor(app), ok ? 1 : ui::IDCANCEL);
        // Leftover script entries mean that an expected dialog never appeared. The streamed
        // front() is evaluated only when the check fails, hence never on an empty list.
        EXPECT_TRUE(d.unused().empty()) << d.unused().front();
        // The last dimension appended is the Rules list's current one.
        EXPECT_EQ(shown, "Product");
        // Product was only just appended: it has no rules, and its scope 001 begins with 0, which
        // leaves the restriction box unchecked.
        EXPECT_EQ(rules, "");
        EXPECT_FALSE(restricted);
        if (!ok) {
            EXPECT_EQ(world.text(), kSales);
            EXPECT_EQ(app.profile.rules.GetCount(), 1);
            EXPECT_EQ(app.profile.scope.GetCount(), 0);  // as before opening
            continue;
        }
        // Scope entries run parallel to the rule entries: 115 belongs to Market, the two 001 to
        // Year and Product. The appended dimensions get no rules section of their own because they
        // have no rule yet. Current follows the dimension shown at OK, here Product with its 001.
        EXPECT_EQ(world.text(), crlf({"[Profile]", "Entries=Sales", "Current=Sales", "[Sales.Rules]",
                                      "Entries=Market,Year,Product", "Current=Product", "[Sales.Scope]",
                                      "Entries=115,001,001", "Current=001", "", "[Sales.Rules.Market]",
                                      "1=East:region = 'East'", "2=West:region = 'West'", ""}) +
                                    kSavedTail);
    }
}

// A scope is stored as digits: the first is 1 when the drill is restricted, the second is 1 for
// refuse and 0 for no where clause, and the rest is the generation. So 115 reads as restricted,
// refuse, generation 5. The generation has no fixed width: restricted, no where clause and 300
// give 10300.
TEST_F(SqlxProfileEditor, TheScopeDigits) {
    struct Case {
        const char* name;
        std::function<void(ui::DialogScript&)> steps;
        const char* stored;
        bool generation_enabled;
    };
    // In the second case the typed 3 is kept although the restriction is then switched off and the
    // field disabled, giving 013. The last case moves the second digit from 1 to 0 and back, and
    // must end at the 115 it started from.
    const Case cases[] = {
        {"as read", [](ui::DialogScript&) {}, "115", true},
        {"restriction off, refuse, generation 3",
         [](ui::DialogScript& s) { s.set_text(kGeneration, "3").focus(kRules).check(kRestrict, false); },
         "013", false},
        {"no where clause, generation 300",
         [](ui::DialogScript& s) { s.set_text(kGeneration, "300").check(kNoWhere); }, "10300", true},
        {"refuse again after no where", [](ui::DialogScript& s) { s.check(kNoWhere).check(kRefuse); }, "115",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.put(kSales);
        bool generation_enabled = false;
        std::vector<bool> radios;
        ui::Driver d;
        // The editor opens on Product, the last one appended, so Market has to be picked before
        // any step. The case's own steps are then added to this same script and run in that order.
        ui::DialogScript& s = d.when("184").pick_text(kDimension, "Market");
        c.steps(s);
        s.run([&](ui::Hwnd dlg) {
             generation_enabled = enabled(dlg, kGeneration);
             radios = {enabled(dlg, kNoWhere), enabled(dlg, kRefuse)};
         }).press(ui::IDOK);
        EXPECT_EQ(RunProfileEditor(app), 1);
        EXPECT_TRUE(d.errors().empty()) << d.errors().front();
        EXPECT_EQ(generation_enabled, c.generation_enabled);
        // The two radio buttons follow the restriction box just as the generation field does.
        EXPECT_EQ(radios, (std::vector<bool>{c.generation_enabled, c.generation_enabled}));
        // The two trailing 001 show that the edit reached only the picked dimension.
        EXPECT_NE(world.text().find("[Sales.Scope]\r\nEntries=" + std::string(c.stored) + ",001,001\r\n"),
                  std::string::npos)
            << world.text();
    }
}

// 0 and 301 lie just outside the range 1 to 300 and get the range message; "x" is no integer and
// gets a message of its own. The upper limit 300 itself is accepted in the test of the scope
// digits.
TEST_F(SqlxProfileEditor, AnInvalidGenerationKeepsThePage) {
    for (const char* typed : {"0", "301", "x"}) {
        SCOPED_TRACE(typed);
        ui::clear_ui_log();
        bool rules_shown = false;
        std::uint32_t context = 0;
        ui::Driver d;
        // The page button is refused, so the following step still finds the rules list visible and
        // the first page's help context. OK is refused as well and leaves the dialog open, which
        // is why the script needs Cancel to end it.
        d.when("184")
            .pick_text(kDimension, "Market")
            .set_text(kGeneration, typed)
            .press(kPageDefCol)
            .run([&](ui::Hwnd dlg) {
                rules_shown = ui::is_window_visible(ui::get_dlg_item(dlg, kRules));
                context = app.help_context;
            })
            .press(ui::IDOK)
            .press(ui::IDCANCEL);
        EXPECT_EQ(RunProfileEditor(app), ui::IDCANCEL);
        EXPECT_TRUE(rules_shown);
        EXPECT_EQ(context, 50103u);
        const std::string expected = std::string(typed) == "x"
                                         ? "Do tohoto pole je třeba zadat celočíselnou hodnotu."
                                         : "Celé číslo musí být z rozsahu od 1 do 300";
        ASSERT_EQ(boxes().size(), 2u);  // the page button and OK
        for (const std::string& b : boxes()) EXPECT_NE(b.find(expected), std::string::npos) << b;
        EXPECT_EQ(world.text(), kSales);
    }
}

// A dimension whose name holds "[" names a section the settings file
// cannot hold: its rules cannot be written, and OK says so; the other
// dimensions' rules are written all the same.
TEST_F(SqlxProfileEditor, RulesThatCannotBeWrittenAreReportedAtOk) {
    app.profile.dimensions.RemoveAll();
    app.profile.dimensions.AddTokens("Market,Reg[1]");
    ui::Driver d;
    // The answer is tied to a message naming the section, so the box must tell the user which
    // rules were lost.
    d.answer_message_box(ui::IDOK, "Sales.Rules.Reg[1]");
    // Button 150 opens the rule dialog, which the "188" script on the next line fills in. Both
    // scripts are registered before the editor runs.
    d.when("184").pick_text(kDimension, "Reg[1]").press(150).press(ui::IDOK);
    d.when("188").pick(148, 1).set_text(147, "R*").set_text(180, "r = 1").press(ui::IDOK);
    // The unwritable section does not make OK fail: the editor still closes with 1, after a single
    // box.
    EXPECT_EQ(RunProfileEditor(app), 1);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].find("\"Chyba Corvane\""), std::string::npos) << boxes()[0];
    EXPECT_NE(world.text().find("1=East:region = 'East'"), std::string::npos) << world.text();
    EXPECT_EQ(world.text().find("r = 1"), std::string::npos) << world.text();
}

// Each run(note) adds one snapshot of the rules list, so the seven expected strings match the
// seven calls in order.
TEST_F(SqlxProfileEditor, NewEditAndRemoveRules) {
    std::vector<std::string> seen;
    auto note = [&](ui::Hwnd dlg) { seen.push_back(lines(dlg, kRules)); };
    ui::Driver d;
    d.when("184")
        .pick_text(kDimension, "Market")
        .run(note)
        .run(
            [](ui::Hwnd dlg) { (void)ui::send_message(ui::get_dlg_item(dlg, kRules), ui::LB_SETCURSEL, -1); })
        .press(150)  // none selected: the new rule goes first, the last is selected
        .run(note)
        .double_click_item(kRules, 0)  // edited in place
        .run(note)
        .pick(kRules, 1)
        .press(150)  // after the selected one
        .run(note)
        .pick(kRules, 3)
        .press(126)  // the previous one selected
        .run(note)
        .pick(kRules, 0)
        .press(126)  // the first removed: the new first selected
        .run(note)
        .pick_text(kDimension, "Year")
        .press(150)  // a dimension without rules gets its list
        .run(note)
        .press(ui::IDOK);
    // The "188" scripts are used in the order given: new, edit, new, new; removing opens no
    // dialog. Field 147 takes the member pattern and 180 the condition. In list 148, entry 1 gives
    // a plain pattern and entry 2 a negated one, so "Q*" with "q = 1" becomes "!Q*:q = 1".
    d.when("188").pick(148, 1).set_text(147, "N*").set_text(180, "n = 1").press(ui::IDOK);
    // Only the pattern is changed. That the result is "M*:n = 1" shows that the dialog opened with
    // the rule's existing condition.
    d.when("188").set_text(147, "M*").press(ui::IDOK);
    d.when("188").pick(148, 2).set_text(147, "Q*").set_text(180, "q = 1").press(ui::IDOK);
    d.when("188").pick(148, 1).set_text(147, "2*").set_text(180, "y = 2026").press(ui::IDOK);
    EXPECT_EQ(RunProfileEditor(app), 1);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    // After the second insertion the list is M, East, !Q, West: the new rule stands behind the
    // selected East, yet the selection moves to the last line. Removing West at index 3 selects
    // index 2; removing M at index 0 selects East, which has moved up to 0.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "[East:region = 'East']|West:region = 'West'",
                        "N*:n = 1|East:region = 'East'|[West:region = 'West']",
                        "[M*:n = 1]|East:region = 'East'|West:region = 'West'",
                        "M*:n = 1|East:region = 'East'|!Q*:q = 1|[West:region = 'West']",
                        "M*:n = 1|East:region = 'East'|[!Q*:q = 1]",
                        "[East:region = 'East']|!Q*:q = 1",
                        "[2*:y = 2026]",
                    }));
    // Rule lists in the numbered form (a new one too: rule texts hold
    // commas), each section written anew after a blank line; the fixture's
    // profile has no tables, links or columns.
    EXPECT_EQ(world.text(),
              crlf({"[Profile]", "Entries=Sales", "Current=Sales", "[Sales.Rules]",
                    "Entries=Market,Year,Product", "Current=Year", "[Sales.Scope]", "Entries=115,001,001",
                    "Current=001", "", "[Sales.Rules.Market]", "1=East:region = 'East'", "2=!Q*:q = 1", "",
                    "[Sales.Rules.Year]", "1=2*:y = 2026", ""}) +
                  kSavedTail);
}

TEST_F(SqlxProfileEditor, ThePageButtonsHelpAndTheUserExitPage) {
    std::vector<std::string> bitmaps;
    std::vector<std::uint32_t> contexts;
    std::vector<std::string> instructions;
    // Called once on each page, before Help is pressed there, so the noted contexts can be
    // compared with the help requests.
    auto note = [&](ui::Hwnd dlg) {
        bitmaps.push_back(page_bitmaps(dlg));
        contexts.push_back(app.help_context);
        instructions.push_back(ui::get_dlg_item_text(dlg, 140));
    };
    ui::Driver d;
    d.when("184")
        .run(note)
        .press(192)
        .press(kPageDefCol)
        .run(note)
        .press(192)
        .press(kPageUsrXit)
        .run(note)
        .press(192)
        .press(111)
        .check(113)
        .set_text(175, "before_connect")
        .check(112)
        .set_text(173, "after_rows")
        .press(ui::IDOK);
    // Answers the file dialog that button 111 opens. The test places no library at this path, and
    // OK stores it all the same.
    d.choose_file("/opt/exits/libexit.dll");
    EXPECT_EQ(RunProfileEditor(app), 1);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    // The current page's button draws the bitmap ending in X, the other two the ones ending in D.
    EXPECT_EQ(bitmaps, (std::vector<std::string>{"SQLGENX@72x24 DEFCOLD@72x24 USRXITD@72x24",
                                                 "SQLGEND@72x24 DEFCOLX@72x24 USRXITD@72x24",
                                                 "SQLGEND@72x24 DEFCOLD@72x24 USRXITX@72x24"}));
    EXPECT_EQ(contexts, (std::vector<std::uint32_t>{50103, 50104, 50105}));
    EXPECT_EQ(instructions,
              (std::vector<std::string>{"1. Vyberte dimenzi, jejíž pravidlo SQL se má změnit.",
                                        "1. Vyberte tabulku, ze které se mají brát sloupce.",
                                        "1. Zadejte úplnou cestu pro uživatelskou knihovnu DLL."}));
    std::vector<std::uint32_t> asked;
    for (const cvn::w32::HelpRequest& h : cvn::w32::help_requests()) asked.push_back(h.data);
    // Help is asked for with the same number the page has set as the app's context, one request
    // per press.
    EXPECT_EQ(asked, contexts);
    ASSERT_EQ(d.file_dialogs().size(), 1u);
    const ui::FileDialog& f = d.file_dialogs()[0];
    EXPECT_EQ(f.default_ext, "dll");
    EXPECT_EQ(f.file, "*.dll");
    EXPECT_EQ(f.filter, "Knihovny DLL (*.dll) | *.dll | Všechny soubory (*.*) | *.* ||");
    EXPECT_EQ(f.flags, ui::OFN_HIDEREADONLY);
    const std::string text = world.text();
    EXPECT_NE(text.find(crlf({"[UserExit]", "UserDll=/opt/exits/libexit.dll", "PreFunction=before_connect",
                              "PostFunction=after_rows", "fPre=1", "fPost=1"})),
              std::string::npos)
        << text;
    EXPECT_EQ(app.user_exit.user_dll, "/opt/exits/libexit.dll");
    EXPECT_EQ(app.user_exit.f_post, 1);
}

TEST_F(SqlxProfileEditor, CancelPutsBackTheScopeAndTheUserExitSoNoLibraryLoads) {
    cvn::test::TempDir dir;
    // A library that can really be loaded: with a path that leads nowhere, the checks at the end
    // would pass even if the cancelled settings had stayed.
    const std::string library = testing::place_library(dir, "exit", testing::Lib::Good);
    app.profile.LoadProfile("Sales");
    // Unsaved link edits from before the opening. Cancel is expected to drop them and clear the
    // edited flag too.
    app.profile.pending_links.AddEntry("A.X = B.Y");
    app.profile.links_edited = 1;
    ui::Driver d;
    d.when("184")
        .pick_text(kDimension, "Market")
        .press(kPageUsrXit)
        .set_text(171, library)
        .check(113)
        .set_text(175, "exit_take_over")
        .press(kPageSqlGen)
        .check(kRestrict, false)  // stores the page values: scope and user exit in memory
        .run([&](ui::Hwnd) {
            // Checked while the dialog is still open: user exit and scope have already changed in
            // memory, 115 having become 015. Cancel must therefore restore the old values; leaving
            // the file unwritten would not be enough.
            EXPECT_EQ(app.user_exit.f_pre, 1);
            EXPECT_EQ(app.profile.scope.GetNameAt(0), "015");
        })
        .press(ui::IDCANCEL);
    EXPECT_EQ(RunProfileEditor(app), ui::IDCANCEL);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_EQ(world.text(), kSales);
    EXPECT_EQ(app.user_exit.f_pre, 0);
    EXPECT_EQ(app.user_exit.user_dll, "");
    EXPECT_EQ(app.profile.scope.JoinEntries(), "115");
    EXPECT_EQ(app.profile.rules.JoinEntries(), "Market");
    EXPECT_TRUE(app.profile.pending_links.IsEmpty());
    EXPECT_EQ(app.profile.links_edited, 0);

    // The next Process connects without loading the cancelled library.
    fake.script("SLXSQLListDsn", {0, {"Sales/1"}, 0, 0});
    fake.script("SLXSQLConnect", {0, {}, 3, 0});
    app.drill.generations = {5, 1, 1};  // within Market's scope 115
    ui::Driver p;
    p.when("181").press(ui::IDOK);
    EXPECT_EQ(RunLoginDialog(app), kLoginOk);
    EXPECT_EQ(testing::exit_count(app, "exit_pre_calls"), 0);
    // A count of zero could also come from a library that was loaded but not called. The missing
    // symbol shows that none is loaded.
    EXPECT_EQ(app.user_library.find("exit_pre_calls"), nullptr);
}

TEST_F(SqlxProfileEditor, TheQueryOptionsRunItForTheChosenProfile) {
    app.settings.supervisor = 1;
    std::string profile;
    ui::Driver d;
    // Button 103 opens the editor on top of this dialog, so the "184" script runs to its OK before
    // Escape closes the options.
    d.when("186").press(103).key(ui::VK_ESCAPE);
    d.when("184").run([&](ui::Hwnd dlg) { profile = ui::get_dlg_item_text(dlg, 153); }).press(ui::IDOK);
    // The options are cancelled, but the editor's OK stands by itself: the file is written and the
    // profile is marked as edited.
    EXPECT_EQ(RunQueryOptions(app), ui::IDCANCEL);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_EQ(profile, "Sales");
    EXPECT_EQ(app.profile.profile_edited, 1);
    EXPECT_NE(world.text().find("[Sales.Scope]\r\nEntries=115,001,001\r\n"), std::string::npos)
        << world.text();
}

// A dimension whose name ends in "+" keeps its name and its rules through
// the file: the editor's OK writes it, a second opening reads it back and
// appends nothing, and a fresh load of the settings drills with its rule.
TEST_F(SqlxProfileEditor, ADimensionEndingInAMarkKeepsItsRulesThroughTheFile) {
    // No rules or scope at all, so whatever the second opening shows has come through the file
    // from the first.
    world.put(crlf({"[Profile]", "Entries=Sales", "Current=Sales"}));
    ProfileModel& m = app.profile;
    m.dimensions = CNamedList();
    m.dimensions.AddName("Age+");
    m.dimensions.AddName("Market");
    m.members = CNamedList();
    m.members.AddName("65+");
    m.members.AddName("East");
    // Fills the member list 158 of the rule dialog; picking index 1 there takes "65+".
    fake.script("SLXMemberInfo", {0, {"Under 65", "65+"}, 0, 0});
    std::vector<std::string> seen;
    const auto note = [&](ui::Hwnd dlg) {
        seen.push_back(ui::get_dlg_item_text(dlg, kDimension) + ": " + lines(dlg, kRules));
    };
    ui::Driver d;
    d.when("184").pick_text(kDimension, "Age+").press(150).run(note).press(ui::IDOK);
    d.when("188").pick(158, 1).set_text(180, "AGE = 65").press(ui::IDOK);
    EXPECT_EQ(RunProfileEditor(app), 1);
    d.when("184").pick_text(kDimension, "Age+").run(note).press(ui::IDOK);
    EXPECT_EQ(RunProfileEditor(app), 1);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    // The first entry is noted right after the rule was made, the second after reading it back,
    // and they must be identical.
    EXPECT_EQ(seen, (std::vector<std::string>{"Age+: [65+:AGE = 65]", "Age+: [65+:AGE = 65]"}));
    const std::string text = world.text();
    // Names such as Market,Year,Product go out on a single Entries line; with "Age+" among them
    // the list is written in the numbered form instead.
    EXPECT_NE(text.find(crlf({"[Sales.Rules]", "1=Age+", "2=Market", ""})), std::string::npos) << text;
    EXPECT_NE(text.find(crlf({"[Sales.Rules.Age+]", "1=65+:AGE = 65"})), std::string::npos) << text;
    EXPECT_EQ(text.find("3="), std::string::npos) << text;  // no dimension appended twice

    // A new app shares only the settings file with the first one, so its rules cannot come from
    // memory.
    CDrillApp fresh;
    ASSERT_EQ(ReadSettings(fresh), 0);
    ASSERT_EQ(fresh.profile.rules.GetCount(), 2);
    EXPECT_EQ(fresh.profile.rules.GetNameAt(0), "Age+");
    EXPECT_EQ(fresh.profile.scope.GetCount(), 2);
    fresh.profile.dimensions.AddName("Age+");
    fresh.profile.dimensions.AddName("Market");
    fresh.profile.members.AddName("65+");
    fresh.profile.members.AddName("East");
    // By position, Age+ has member 65+ and generation 2, Market has East and generation 2. The
    // rule for 65+ supplies "AGE = 65"; Market has no rule and adds nothing, so the where text is
    // that condition alone.
    fresh.drill.generations = {2, 2};
    Generate(fresh);
    EXPECT_EQ(fresh.sql.where_text, "AGE = 65");
}

}  // namespace
}  // namespace cvn::sqlx
