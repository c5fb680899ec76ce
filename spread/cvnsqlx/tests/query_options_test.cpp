// The query options dialog and the add profile dialog, scripted over
// hand-written cvnsqlx.ini fixtures: the "*" rules of the column choice,
// the profile name checks, adding (empty or a copy), deleting, the profile
// editor's answer, what closing writes and what Esc does not, help.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cvn/w32/shell.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "drill_app.hpp"
#include "fake_hook_services.hpp"
#include "ini_world.hpp"
#include "login_dialog.hpp"
#include "output_helpers.hpp"
#include "query_options.hpp"

namespace cvn::sqlx {
namespace {

namespace ui = cvn::winui;
using testing::boxes;
using testing::crlf;
using testing::IniWorld;

// Control ids in dialog "186". The number 153 also serves in dialog "135", where it is the name
// edit, so the id means something only together with its dialog.
constexpr int kCombo = 153;
constexpr int kChoice = 151;
constexpr int kDefault = 169;

// The lines of the column choice, each with "+" when selected.
std::string choice(ui::Hwnd dlg) {
    const ui::Hwnd list = ui::get_dlg_item(dlg, kChoice);
    std::string out;
    const auto n = ui::send_message(list, ui::LB_GETCOUNT);
    for (int i = 0; i < n; ++i) {
        // LB_GETTEXTLEN does not count the terminating zero that LB_GETTEXT writes, hence the
        // extra character; the resize to the returned length then cuts the zero off again, so the
        // strings compare cleanly.
        std::string text(static_cast<std::size_t>(ui::send_message(list, ui::LB_GETTEXTLEN, i)) + 1, '\0');
        text.resize(static_cast<std::size_t>(
            ui::send_message(list, ui::LB_GETTEXT, i, reinterpret_cast<ui::LParam>(text.data()))));
        if (!out.empty()) out += ' ';
        // LB_GETSEL is positive for a selected line, so a result of zero or an error both read as
        // "-".
        out += text + (ui::send_message(list, ui::LB_GETSEL, i) > 0 ? "+" : "-");
    }
    return out;
}

// The names in the profile combo, the selected one in brackets.
std::string profiles(ui::Hwnd dlg) {
    const ui::Hwnd combo = ui::get_dlg_item(dlg, kCombo);
    // With nothing selected this is -1, which equals no index below, so the result then has no
    // brackets at all.
    const auto sel = ui::send_message(combo, ui::CB_GETCURSEL);
    std::string out;
    for (int i = 0; i < ui::send_message(combo, ui::CB_GETCOUNT); ++i) {
        std::string text(static_cast<std::size_t>(ui::send_message(combo, ui::CB_GETLBTEXTLEN, i)) + 1, '\0');
        text.resize(static_cast<std::size_t>(
            ui::send_message(combo, ui::CB_GETLBTEXT, i, reinterpret_cast<ui::LParam>(text.data()))));
        if (!out.empty()) out += ',';
        out += i == sel ? "[" + text + "]" : text;
    }
    return out;
}

bool enabled(ui::Hwnd dlg, int id) {
    return ui::is_window_enabled(ui::get_dlg_item(dlg, id));
}

// Two profiles: Sales with ID and CITY selected and NAME not, and Costs with a single column that
// carries no mark. The two arguments reach Sales alone; Costs is fixed at AllowStar=0, so
// switching to it shows a list without "*". The tests also compare whole files with this text, so
// a change here shifts their expected results too.
std::string sales(const char* allow_star, const char* star_flag) {
    return crlf({"[Profile]",
                 "Entries=Sales,Costs",
                 "Current=Sales",
                 "UseAsDefault=0",
                 "[Sales.Tables]",
                 "Entries=ORDERS",
                 "Current=ORDERS",
                 "[Sales.Columns]",
                 "Entries=ORDERS.ID+,ORDERS.NAME-,ORDERS.CITY+",
                 "Current=ORDERS.ID",
                 std::string("AllowStar=") + allow_star,
                 std::string("StarFlag=") + star_flag,
                 "[Costs.Tables]",
                 "Entries=COSTS",
                 "Current=COSTS",
                 "[Costs.Columns]",
                 "Entries=AMOUNT",
                 "Current=AMOUNT",
                 "AllowStar=0",
                 "StarFlag=0"});
}

// Each test gets a fresh app and ini world, with the supervisor right on so that the add, delete
// and edit buttons can be used. Tests that need the other case set it to 0 after put(). Since
// world is declared before app, it is built first and destroyed last.
class SqlxQueryOptions : public ::testing::Test {
protected:
    void SetUp() override {
        app.settings.supervisor = 1;
        app.profile.profile_list.LoadSection("Profile");
        ui::clear_ui_log();
    }
    // The reload matters because the app holds the profile list in memory: without it a second
    // put() in one test would leave the list of the previous text in place. Nothing else in
    // app.profile is reset here, so a test that depends on another field has to set it itself.
    void put(const std::string& text) {
        world.put(text);
        app.profile.profile_list.LoadSection("Profile");
    }
    // The [Sales.Columns] section as the file holds it now.
    std::string sales_columns() const {
        const std::string t = world.text();
        const auto at = t.find("[Sales.Columns]");
        if (at == std::string::npos) return {};
        // The section is taken up to the next "[Costs." header, so this relies on the order in
        // sales(). Were no such header to follow, find() would give npos and substr() would simply
        // run to the end of the text.
        return t.substr(at, t.find("[Costs.", at) - at);
    }

    IniWorld world;
    testing::FakeHookServices fake;
    CDrillApp app;
};

TEST_F(SqlxQueryOptions, TheStarRulesOfTheColumnChoice) {
    struct Case {
        const char* name;
        const char* allow_star;
        const char* star_flag;
        std::vector<int> clicks;
        const char* shown_first;  // at opening
        const char* shown_last;   // after the clicks
        const char* stored;       // [Sales.Columns] Entries, StarFlag and Current after closing with 169 on
    };
    // While the star is selected the columns are hidden and the list is just "*+"; taking it off
    // brings them back with their earlier marks. In the last case clicks 1 and 3 deselect ID and
    // CITY, nothing is left, and the choice falls back to the star. CITY is still stored as "+"
    // there, because that final click switches to the star instead of recording an empty choice.
    const Case cases[] = {
        {"no star allowed", "0", "0", {1}, "ID+ NAME- CITY+", "ID+ NAME+ CITY+", "ID+,NAME+,CITY+ 0 CITY"},
        {"star chosen", "1", "1", {}, "*+", "*+", "ID+,NAME-,CITY+ 1 ID"},
        {"columns chosen",
         "1",
         "0",
         {2},
         "*- ID+ NAME- CITY+",
         "*- ID+ NAME+ CITY+",
         "ID+,NAME+,CITY+ 0 CITY"},
        {"clicking the star", "1", "0", {0}, "*- ID+ NAME- CITY+", "*+", "ID+,NAME-,CITY+ 1 ID"},
        {"clicking it twice",
         "1",
         "0",
         {0, 0},
         "*- ID+ NAME- CITY+",
         "*- ID+ NAME- CITY+",
         "ID+,NAME-,CITY+ 0 CITY"},
        {"star off again", "1", "1", {0}, "*+", "*- ID+ NAME- CITY+", "ID+,NAME-,CITY+ 0 CITY"},
        {"the last column deselected",
         "1",
         "0",
         {1, 3},
         "*- ID+ NAME- CITY+",
         "*+",
         "ID-,NAME-,CITY+ 1 CITY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(sales(c.allow_star, c.star_flag));
        std::string first, last;
        ui::Driver d;
        // The reference lets the loop below append a varying number of clicks to the same script.
        // The list is read once before them and once after, and nothing runs until RunQueryOptions
        // opens the dialog.
        ui::DialogScript& s = d.when("186").run([&](ui::Hwnd dlg) { first = choice(dlg); });
        for (const int i : c.clicks) s.pick(kChoice, i);
        // 169 has to be on before closing, since with it off the column choice is not written and
        // the stored text could not be compared.
        s.run([&](ui::Hwnd dlg) { last = choice(dlg); }).check(kDefault).press(ui::IDOK);
        EXPECT_EQ(RunQueryOptions(app), 1);
        // A script or answer left over means a dialog or message box that was expected never came
        // up, which the return value alone would not show.
        EXPECT_TRUE(d.unused().empty()) << d.unused().front();
        EXPECT_EQ(first, c.shown_first);
        EXPECT_EQ(last, c.shown_last);
        // The rebuilt list's current entry is the last one added.
        std::istringstream stored(c.stored);
        std::string entries, star, current;
        // Splitting on blanks works because the entries are joined by commas without spaces:
        // "ID+,NAME+,CITY+ 0 CITY" gives the entries, StarFlag 0 and Current CITY.
        stored >> entries >> star >> current;
        // The stored names have lost the "ORDERS." prefix of the fixture, even in the case without
        // clicks. AllowStar comes back as it was, whatever was clicked. Current stays at ID in the
        // cases where the columns were not rebuilt.
        EXPECT_EQ(sales_columns(), crlf({"[Sales.Columns]", "Entries=" + entries, "Current=" + current,
                                         std::string("AllowStar=") + c.allow_star, "StarFlag=" + star}));
        EXPECT_NE(world.text().find("UseAsDefault=1\r\n"), std::string::npos);
    }
}

TEST_F(SqlxQueryOptions, ClosingWritesTheListAndTheDefaultFlagAndEscNothing) {
    put(sales("1", "0"));
    // 169 off: the profile list and UseAsDefault=0, not the column choice.
    ui::Driver d;
    // NAME is selected first, then the combo goes to Costs and back to Sales, and finally ID is
    // deselected. The detour is what makes the first click disappear.
    d.when("186").pick(kChoice, 2).pick(kCombo, 1).pick(kCombo, 0).pick(kChoice, 1).press(ui::IDOK);
    EXPECT_EQ(RunQueryOptions(app), 1);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    // The file is identical because the profile is Sales again and the flag is 0, both as in the
    // fixture. The untouched "ORDERS." prefixes show that the columns section was not rewritten.
    EXPECT_EQ(world.text(), sales("1", "0"));
    // A column choice of a profile left without storing it is dropped.
    EXPECT_EQ(app.profile.columns.JoinEntries(), "ID-,NAME-,CITY+");

    // Esc stores nothing, whatever was chosen.
    ui::Driver e;
    e.when("186").check(kDefault).pick(kChoice, 0).key(ui::VK_ESCAPE);
    EXPECT_EQ(RunQueryOptions(app), ui::IDCANCEL);
    EXPECT_EQ(world.text(), sales("1", "0"));

    // Choosing another profile stores the flag for the one left, then shows
    // the other's columns (no star: AllowStar 0) and its default flag.
    std::string shown;
    ui::Driver p;
    p.when("186")
        .check(kDefault)
        .pick_text(kCombo, "Costs")
        .run([&](ui::Hwnd dlg) { shown = profiles(dlg) + " " + choice(dlg); })
        .pick(kChoice, 0)  // without "SELECT *" a column must be chosen
        .press(ui::IDOK);
    EXPECT_EQ(RunQueryOptions(app), 1);
    // AMOUNT has no mark in the fixture and therefore counts as not selected.
    EXPECT_EQ(shown, "Sales,[Costs] AMOUNT-");
    EXPECT_EQ(app.profile.current_profile, "Costs");
    // 169 is not touched after the switch to Costs, yet the flag is written as 1.
    EXPECT_NE(world.text().find("[Profile]\r\nEntries=Sales,Costs\r\nCurrent=Costs\r\nUseAsDefault=1\r\n"),
              std::string::npos)
        << world.text();
}

// Without "SELECT *" a choice of no column would make a query with an
// empty select list, which fails when it runs: Close and Esc refuse it
// until a column is chosen, and nothing is written meanwhile.
TEST_F(SqlxQueryOptions, AnEmptyColumnChoiceIsRefusedWhenTheStarIsNotAllowed) {
    put(sales("0", "0"));
    const std::string before = world.text();
    // The starting text differs from any ini text, so the comparison below fails if the step after
    // the refusals is never reached.
    std::string written_at_refusal = "(not run)";
    ui::Driver d;
    // Two answers are queued, one for the refused Close and one for the refused Esc; "SELECT *" is
    // text each message has to contain.
    d.answer_message_box(ui::IDOK, "SELECT *").answer_message_box(ui::IDOK, "SELECT *");
    d.when("186")
        .check(kDefault)
        .pick(kChoice, 0)
        .pick(kChoice, 2)  // ID and CITY deselected: nothing chosen
        .press(ui::IDOK)
        .key(ui::VK_ESCAPE)
        .run([&](ui::Hwnd) { written_at_refusal = world.text(); })
        .pick(kChoice, 1)
        .press(ui::IDOK);
    EXPECT_EQ(RunQueryOptions(app), 1);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_EQ(boxes().size(), 2u);
    EXPECT_EQ(written_at_refusal, before);
    EXPECT_EQ(app.profile.columns.JoinSelected(), "NAME");
    // Current is CITY although CITY is deselected: it follows the order in which the list is
    // rebuilt, not the selection.
    EXPECT_EQ(sales_columns(), crlf({"[Sales.Columns]", "Entries=ID-,NAME+,CITY-", "Current=CITY",
                                     "AllowStar=0", "StarFlag=0"}));
}

TEST_F(SqlxQueryOptions, WithoutSupervisorNoProfileButtonsButTheChoiceIsStored) {
    put(sales("1", "0"));
    app.settings.supervisor = 0;
    std::vector<bool> visible;
    bool extended = false;
    ui::Driver d;
    d.when("186")
        .run([&](ui::Hwnd dlg) {
            // The buttons for adding (126), deleting (125) and editing (103) a profile.
            for (const int id : {126, 125, 103})
                visible.push_back(ui::is_window_visible(ui::get_dlg_item(dlg, id)));
            extended = ui::send_message(ui::get_dlg_item(dlg, kCombo), ui::CB_GETEXTENDEDUI) == 1;
        })
        .pick(kChoice, 2)
        .check(kDefault)
        .press(ui::IDOK);
    EXPECT_EQ(RunQueryOptions(app), 1);
    EXPECT_EQ(visible, (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(extended);
    EXPECT_EQ(sales_columns(), crlf({"[Sales.Columns]", "Entries=ID+,NAME+,CITY+", "Current=CITY",
                                     "AllowStar=1", "StarFlag=0"}));
}

// The profile commands sent to the hidden buttons, as a driver or
// automation sends them, do nothing without the Supervisor right: no
// add dialog, no deletion, no editor; a supervisor's open them.
TEST_F(SqlxQueryOptions, ProfileCommandsSentWithoutSupervisorDoNothing) {
    for (const int supervisor : {0, 1}) {
        SCOPED_TRACE(supervisor);
        put(sales("1", "0"));
        app.settings.supervisor = supervisor;
        int edited = 0;
        app.profile_editor_dialog = [&](CDrillApp&) {
            ++edited;
            return ui::IDCANCEL;
        };
        // The log behind boxes() carries over from one pass to the next, so it is emptied before
        // the messages are counted.
        ui::clear_ui_log();
        ui::Driver d;
        const auto send = [](int id) {
            // A zero high word in wParam is the code of a button click, so the dialog gets the
            // same command a press would send, without going through the button.
            return [id](ui::Hwnd dlg) { (void)ui::send_message(dlg, ui::WM_COMMAND, id, 0); };
        };
        d.when("186").run(send(126)).run(send(125)).run(send(103)).press(ui::IDOK);
        // Scripts for the add dialog and the confirmation are set up just for the supervisor pass;
        // in the other pass they would stay unused and fail the check below.
        if (supervisor != 0) {
            d.when("135").press(ui::IDCANCEL);
            d.answer_message_box(ui::IDNO, "Opravdu chcete odstranit aktuální profil?");
        }
        EXPECT_EQ(RunQueryOptions(app), 1);
        EXPECT_TRUE(d.unused().empty()) << d.unused().front();
        // The supervisor value doubles as the expected count: 0 calls without the right, 1 with
        // it.
        EXPECT_EQ(edited, supervisor);
        EXPECT_EQ(boxes().size(), supervisor != 0 ? 1u : 0u);
        // Both profiles remain in either pass, because the add dialog is cancelled and the
        // deletion is answered with No.
        EXPECT_EQ(app.profile.profile_list.GetCount(), 2);
    }
}

TEST_F(SqlxQueryOptions, AProfileNameOverAHundredCharactersIsRefused) {
    const std::string long_name(101, 'p');
    put(crlf({"[Profile]", "Entries=" + long_name, "Current=" + long_name}));
    ui::Driver d;
    // The refused Close leaves the dialog open, so Esc is needed to end it. That explains the
    // IDCANCEL result and the single message.
    d.when("186").press(ui::IDOK).key(ui::VK_ESCAPE);
    EXPECT_EQ(RunQueryOptions(app), ui::IDCANCEL);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].find("Délka řetězce musí být menší než 100 znaků."), std::string::npos)
        << boxes()[0];
}

TEST_F(SqlxQueryOptions, TheAddProfileNameChecks) {
    put(sales("1", "0"));
    struct Case {
        std::string name;
        const char* refused;  // "" accepted
    };
    const char* const kBad = "Zadané jméno profilu obsahuje neplatné znaky.";
    const char* const kTaken = "Zadané jméno profilu není jedinečné.";
    // The comparison with existing names ignores case, as "SALES" and "costs" show. A leading
    // blank is refused, but a blank inside the name and accented letters are accepted.
    std::vector<Case> cases = {{"", "Prázdné jméno profilu není povoleno."},
                               {" x", kBad},
                               {"Sales", kTaken},
                               {"SALES", kTaken},
                               {"costs", kTaken},
                               {"Účty 2026", ""}};
    // Each character is tried in the middle of a name, for example "a+b", so the refusal cannot
    // come from its position at the start or end.
    for (const char c : std::string("&+,-/:\\~;\t[]")) cases.push_back({std::string("a") + c + "b", kBad});
    for (const Case& c : cases) {
        SCOPED_TRACE("«" + c.name + "»");
        // Needed in each pass: the accepted name is added to the list in memory and would
        // otherwise be there for the names tried after it.
        put(sales("1", "0"));
        ui::clear_ui_log();
        ui::Driver d;
        ui::DialogScript& s = d.when("135").set_text(153, c.name).press(ui::IDOK);
        // A refused name keeps the dialog open, so these scripts need a Cancel to finish; after an
        // accepted name the dialog is already gone.
        if (*c.refused != '\0') s.press(ui::IDCANCEL);
        // A value that must not survive: on Cancel the name comes back empty, not as the caller
        // left it.
        std::string name = "stale";
        const bool accepted = *c.refused == '\0';
        EXPECT_EQ(RunAddProfile(app, nullptr, name), accepted ? 1 : ui::IDCANCEL);
        EXPECT_EQ(name, accepted ? c.name : "");
        if (accepted) {
            EXPECT_TRUE(boxes().empty());
            EXPECT_EQ(app.profile.profile_list.JoinEntries(), "Sales,Costs," + c.name);
            continue;
        }
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_NE(boxes()[0].find(c.refused), std::string::npos) << boxes()[0];
        EXPECT_NE(boxes()[0].find("\"Chyba Corvane\""), std::string::npos) << boxes()[0];
        EXPECT_EQ(world.text(), sales("1", "0"));  // nothing written
    }

    // The name takes 42 characters; the copy choice needs a profile to copy.
    std::string typed;
    bool copy_enabled = true;
    // Neither starting value is the expected one, so a step that did not run cannot pass for a
    // disabled, unchecked box.
    int copy_state = -1;
    // An empty list leaves no profile to copy from.
    app.profile.profile_list = CNamedList();
    ui::Driver d;
    d.when("135")
        .set_text(153, std::string(43, 'n'))
        .run([&](ui::Hwnd dlg) {
            typed = ui::get_dlg_item_text(dlg, 153);
            copy_enabled = enabled(dlg, 1162);
            copy_state = ui::is_dlg_button_checked(dlg, 1162);
        })
        .press(ui::IDCANCEL);
    std::string name;
    EXPECT_EQ(RunAddProfile(app, nullptr, name), ui::IDCANCEL);
    EXPECT_EQ(typed, std::string(42, 'n'));
    EXPECT_FALSE(copy_enabled);
    EXPECT_EQ(copy_state, ui::BST_UNCHECKED);
}

TEST_F(SqlxQueryOptions, AddingAnEmptyProfileOrACopyOfTheCurrentOne) {
    // New sections are written after a blank line.
    const std::string five = crlf({"",
                                   "[Plan.Rules]",
                                   "Entries=",
                                   "Current=",
                                   "",
                                   "[Plan.Scope]",
                                   "Entries=",
                                   "Current=",
                                   "",
                                   "[Plan.Tables]",
                                   "Entries=",
                                   "Current=",
                                   "",
                                   "[Plan.Links]",
                                   "Entries=",
                                   "Current=",
                                   "",
                                   "[Plan.Columns]",
                                   "Entries=",
                                   "Current=",
                                   "AllowStar=1",
                                   "StarFlag=1"});
    // Star keys of 0 make the two ways distinguishable: an empty profile gets 1 and 1, a copy
    // keeps the 0 and 0 of Sales.
    const std::string before = sales("0", "0");
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "empty");
        put(before);
        bool copy_on = false;
        std::string shown;
        std::vector<bool> buttons;
        ui::Driver d;
        // Pressing 126 opens dialog "135" from within "186"; the second script answers it, and the
        // steps after the press go on once it has closed. Both have to be set up before
        // RunQueryOptions.
        d.when("186")
            .press(126)
            .run([&](ui::Hwnd dlg) {
                shown = profiles(dlg) + " " + choice(dlg);
                for (const int id : {125, 103}) buttons.push_back(enabled(dlg, id));
            })
            .press(ui::IDOK);
        d.when("135")
            .run([&](ui::Hwnd dlg) { copy_on = ui::is_dlg_button_checked(dlg, 1162) == ui::BST_CHECKED; })
            .set_text(153, "Plan")
            .check(1162, copy)
            .press(ui::IDOK);
        EXPECT_EQ(RunQueryOptions(app), 1);
        EXPECT_TRUE(d.unused().empty()) << d.unused().front();
        EXPECT_TRUE(copy_on);
        EXPECT_EQ(buttons, (std::vector<bool>{true, true}));
        EXPECT_EQ(app.profile.current_profile, "Plan");
        const std::string profile_list =
            crlf({"[Profile]", "Entries=Sales,Costs,Plan", "Current=Plan", "UseAsDefault=0"});
        if (!copy) {
            EXPECT_EQ(shown, "Sales,Costs,[Plan] *+");
            // The text from [Sales.Tables] onwards must come through byte for byte; adding a
            // profile changes the [Profile] section and appends at the end.
            EXPECT_EQ(world.text(), profile_list + before.substr(before.find("[Sales.Tables]")) + five);
        } else {
            // The copy: Sales's own sections as the file holds them, under the
            // new name (the columns as written, the star keys its own; the
            // sections Sales lacks stay absent).
            EXPECT_EQ(shown, "Sales,Costs,[Plan] ID+ NAME- CITY+");
            EXPECT_EQ(world.text(),
                      profile_list + before.substr(before.find("[Sales.Tables]")) +
                          crlf({"", "[Plan.Tables]", "Entries=ORDERS", "Current=ORDERS", "", "[Plan.Columns]",
                                "Entries=ORDERS.ID+,ORDERS.NAME-,ORDERS.CITY+", "Current=ORDERS.ID",
                                "AllowStar=0", "StarFlag=0"}));
        }
    }
}

TEST_F(SqlxQueryOptions, DeletingProfiles) {
    // Profile A also has a section for a single rule, [A.Rules.Year], so deleting A must take
    // along nested names as well as its direct sections. C is listed without having any section.
    const std::string three =
        crlf({"[Profile]", "Entries=A,B,C", "Current=A", "[A.Tables]", "Entries=T", "Current=T", "[A.Rules]",
              "Entries=Year", "Current=Year", "[A.Rules.Year]", "1=2026:y = 2026", "[B.Tables]", "Entries=U",
              "Current=U"});
    const std::string after_a = crlf(
        {"[Profile]", "Entries=B,C", "Current=B", "UseAsDefault=0", "[B.Tables]", "Entries=U", "Current=U"});
    // The first of three: its sections go, the new first is selected.
    put(three);
    std::string shown;
    std::vector<std::string> asked;
    ui::Driver d;
    d.when("186").press(125).run([&](ui::Hwnd dlg) { shown = profiles(dlg); }).press(ui::IDOK);
    d.answer_message_box(ui::IDYES, "Opravdu chcete odstranit aktuální profil?");
    EXPECT_EQ(RunQueryOptions(app), 1);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_EQ(shown, "[B],C");
    ASSERT_EQ(d.message_boxes().size(), 1u);
    EXPECT_EQ(d.message_boxes()[0].caption, "Potvrzení odstranění profilu");
    EXPECT_EQ(d.message_boxes()[0].type, ui::MB_YESNO | ui::MB_ICONQUESTION);
    // Closing adds UseAsDefault=0, a key the fixture did not have, because 169 was off.
    EXPECT_EQ(world.text(), after_a);

    // No keeps everything.
    put(three);
    ui::Driver n;
    n.when("186").press(125).key(ui::VK_ESCAPE);
    // The answer No comes before any change, so the later Esc finds the file exactly as put()
    // wrote it.
    n.answer_message_box(ui::IDNO, "Opravdu chcete odstranit aktuální profil?");
    EXPECT_EQ(RunQueryOptions(app), ui::IDCANCEL);
    EXPECT_EQ(world.text(), three);

    // The only one: the delete and edit buttons are disabled.
    put(crlf({"[Profile]", "Entries=B", "Current=B", "[B.Tables]", "Entries=U", "Current=U"}));
    std::vector<bool> buttons;
    ui::Driver o;
    o.when("186")
        .press(125)
        .run([&](ui::Hwnd dlg) {
            shown = profiles(dlg);
            for (const int id : {125, 103, 126}) buttons.push_back(enabled(dlg, id));
        })
        .press(ui::IDOK);
    o.answer_message_box(ui::IDYES);
    EXPECT_EQ(RunQueryOptions(app), 1);
    EXPECT_EQ(shown, "");
    EXPECT_EQ(buttons, (std::vector<bool>{false, false, true}));
    // With no profile left, Close still succeeds but writes no UseAsDefault line, unlike the case
    // above where B and C remained.
    EXPECT_EQ(world.text(), crlf({"[Profile]", "Entries=", "Current="}));

    // Nothing selected in the combo: 1029 and nothing changes.
    put(three);
    // The confirmations of the earlier runs are still in the log and would spoil the count of one
    // below.
    ui::clear_ui_log();
    ui::Driver s;
    s.when("186")
        .run(
            [](ui::Hwnd dlg) { (void)ui::send_message(ui::get_dlg_item(dlg, kCombo), ui::CB_SETCURSEL, -1); })
        .press(125)
        .key(ui::VK_ESCAPE);
    EXPECT_EQ(RunQueryOptions(app), ui::IDCANCEL);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].find("\"Chyba Corvane\": \"Nelze odstranit předvolený profil.\""), std::string::npos)
        << boxes()[0];
    EXPECT_EQ(world.text(), three);
}

TEST_F(SqlxQueryOptions, TheProfileEditorsAnswer) {
    for (const int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        put(sales("1", "0"));
        // put() does not reset this field, so it is cleared here for each pass.
        app.profile.profile_edited = 0;
        std::string edited_profile;
        app.profile_editor_dialog = [&](CDrillApp& a) {
            edited_profile = a.profile.current_profile;
            // The rename is made in memory only. After answer 1 the dialog shows it; after answer
            // 0 it is dropped and the list reads NAME again.
            a.profile.columns.EntryAt(1).name = "FULLNAME";  // the editor renamed a column
            return answer;
        };
        std::string shown;
        int flag_shown = -1;
        ui::Driver d;
        d.when("186")
            .press(103)
            .run([&](ui::Hwnd dlg) {
                shown = choice(dlg);
                flag_shown = ui::is_dlg_button_checked(dlg, kDefault);
            })
            .key(ui::VK_ESCAPE);
        EXPECT_EQ(RunQueryOptions(app), ui::IDCANCEL);
        EXPECT_EQ(edited_profile, "Sales");
        EXPECT_EQ(app.profile.profile_edited, answer);
        EXPECT_EQ(flag_shown, ui::BST_UNCHECKED);  // 169 keeps its state
        EXPECT_EQ(shown, answer == 1 ? "*- ID+ FULLNAME- CITY+" : "*- ID+ NAME- CITY+");
        // Answer 1 writes UseAsDefault=1 to the file at once: the dialog is left with Esc, which
        // stores nothing, and the box itself still shows unchecked.
        EXPECT_NE(world.text().find(answer == 1 ? "UseAsDefault=1" : "UseAsDefault=0"), std::string::npos);
    }
}

TEST_F(SqlxQueryOptions, TheHelpContextOfEachDialog) {
    put(sales("1", "0"));
    app.set_help_file("CVNSQLX.HLP");
    cvn::w32::clear_requests();
    std::vector<std::uint32_t> current;
    auto note = [&](ui::Hwnd) { current.push_back(app.help_context); };
    app.profile_editor_dialog = [&](CDrillApp& a) {
        // The editor leaves its own context behind on purpose, to show that the dialog sets its
        // own again afterwards.
        a.help_context = 50103;
        return 0;
    };
    ui::Driver d;
    // Button 192 asks for help. The context is noted at opening, after the add dialog has closed
    // and after the editor has returned; the fourth note is taken inside the add dialog.
    d.when("186").run(note).press(192).press(126).run(note).press(103).run(note).key(ui::VK_ESCAPE);
    d.when("135").run(note).press(192).press(ui::IDCANCEL);
    EXPECT_EQ(RunQueryOptions(app), ui::IDCANCEL);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    // In order of running: options dialog, add dialog, then the options dialog twice more, so
    // 50111 does not outlast the add dialog and 50103 does not outlast the editor.
    EXPECT_EQ(current, (std::vector<std::uint32_t>{50102, 50111, 50102, 50102}));
    std::vector<std::uint32_t> asked;
    for (const cvn::w32::HelpRequest& h : cvn::w32::help_requests()) asked.push_back(h.data);
    // One request from each dialog's help button, each with the context of the dialog it was
    // pressed in.
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{50102, 50111}));
}

}  // namespace
}  // namespace cvn::sqlx
