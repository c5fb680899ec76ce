// The SQL login dialog over the recording fake: the data sources and the
// fields each enables, the connection record, the scope check, the login
// failure, and what Process and Cancel leave in [Login].
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "cvn/w32/shell.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "drill_app.hpp"
#include "fake_hook_services.hpp"
#include "ini_world.hpp"
#include "list_names.hpp"
#include "login_dialog.hpp"
#include "output_helpers.hpp"
#include "settings.hpp"
#include "user_exit_library.hpp"

namespace cvn::sqlx {
namespace {

namespace ui = cvn::winui;
using testing::boxes;
using testing::crlf;
using testing::FakeHookServices;
using testing::IniWorld;

// What the last SLXSQLConnect was given: dsn, user, password, server,
// application, database, file name, dictionary.
std::vector<std::string>& connected() {
    static std::vector<std::string> v;
    return v;
}
std::int32_t& connect_answer() {
    static std::int32_t rc = 0;
    return rc;
}
// Whether the wait cursor showed while SLXSQLConnect ran.
bool& wait_at_connect() {
    static bool shown = false;
    return shown;
}

const std::string kIni =
    crlf({"[Login]", "DataSourceCurrent=Staff", "ServerCurrent=srv1", "DatabaseCurrent=db1",
          "Application=app1", "DictName=dict1", "FileName=file1", "Username=novak"});

class SqlxLogin : public ::testing::Test {
protected:
    void SetUp() override {
        world.put(kIni);
        connected().clear();
        connect_answer() = 0;
        hook_services().sql_connect = [](std::uint16_t, std::uint8_t, const char*, SqlConnectRecord* r,
                                         std::int16_t* connection) {
            connected() = {r->dsn,         r->user_id,  r->password, r->server,
                           r->application, r->database, r->files,    r->dictionary};
            wait_at_connect() = ui::wait_cursor_shown();
            *connection = connect_answer() == 0 ? 7 : 9;  // a failure leaves a stale number
            return connect_answer();
        };
        app.instance = 5;
        app.sheet_name = "Sheet1";
        app.login.password = "tajne";
        app.profile.profile_list.AddEntry("Sales");
        app.profile.current_profile = "Sales";
        ui::clear_ui_log();
    }
    void sources(std::vector<std::string> names) {
        fake.script("SLXSQLListDsn", {0, std::move(names), 0, 0});
    }

    IniWorld world;
    FakeHookServices fake;
    CDrillApp app;
};

TEST_F(SqlxLogin, TheFlagsEnableTheirFieldsAndTheRecordCarriesNothingElse) {
    sources({"Sales/1", "Staff/9"});  // user and server
    std::vector<bool> enabled;
    std::string chosen;
    ui::Driver d;
    d.when("181")
        .run([&](ui::Hwnd dlg) {
            chosen = ui::get_dlg_item_text(dlg, 1152);
            for (int id : {170, 1150, 156, 1146, 152, 1151, 118, 157, 172, 174})
                enabled.push_back(ui::is_window_enabled(ui::get_dlg_item(dlg, id)));
        })
        .set_text(170, "")  // an enabled field left empty
        .press(ui::IDOK);
    EXPECT_EQ(RunLoginDialog(app), kLoginOk);
    EXPECT_EQ(chosen, "Staff");
    EXPECT_EQ(enabled, (std::vector<bool>{true, true, true, true, false, false, false, false, false, false}));
    EXPECT_EQ(connected(), (std::vector<std::string>{"Staff", "", "", "srv1", "", "", "", ""}));
    EXPECT_EQ(app.connection, 7);
    // [Login]: the data source and the keys its flags allow; never a password.
    EXPECT_EQ(world.text(),
              crlf({"[Login]", "DataSourceCurrent=Staff", "ServerCurrent=srv1", "DatabaseCurrent=db1",
                    "Application=app1", "DictName=dict1", "FileName=file1", "Username="}));
    EXPECT_EQ(world.text().find("tajne"), std::string::npos);
}

TEST_F(SqlxLogin, ASourceNoLongerListedGivesTheFirstAndNoSourceEndsWithCancel) {
    sources({"Sales/127", "Other/127"});
    std::string chosen;
    bool editor_shown = true;
    ui::Driver d;
    d.when("181")
        .run([&](ui::Hwnd dlg) {
            chosen = ui::get_dlg_item_text(dlg, 1152);
            editor_shown = ui::is_window_visible(ui::get_dlg_item(dlg, 104));
        })
        .press(ui::IDCANCEL);
    EXPECT_EQ(RunLoginDialog(app), kLoginCancel);
    EXPECT_EQ(chosen, "Sales");
    EXPECT_FALSE(editor_shown);  // a supervisor's button only
    EXPECT_EQ(world.text(), kIni);

    app.settings.supervisor = 1;
    sources({"Sales/127"});
    ui::Driver s;
    s.when("181")
        .run([&](ui::Hwnd dlg) { editor_shown = ui::is_window_visible(ui::get_dlg_item(dlg, 104)); })
        .press(ui::IDCANCEL);
    EXPECT_EQ(RunLoginDialog(app), kLoginCancel);
    EXPECT_TRUE(editor_shown);

    for (const std::pair<std::int32_t, std::vector<std::string>>& none :
         {std::pair<std::int32_t, std::vector<std::string>>{0, {}}, {-4, {"Sales/1"}}}) {
        fake.script("SLXSQLListDsn", {none.first, none.second, 0, 0});
        ui::clear_ui_log();
        ui::Driver n;
        EXPECT_EQ(RunLoginDialog(app), kLoginCancel);
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_NE(boxes()[0].find("\"Chyba Corvane\": \"Nelze získat seznam zdrojů dat\""),
                  std::string::npos);
    }
}

TEST_F(SqlxLogin, ProcessRefusesKeepingTheDialogOpenOrConnects) {
    struct Case {
        const char* name;
        bool profile;
        const char* scope;  // "" an empty [Sales.Scope]
        int generation;
        std::int32_t connect;
        const char* box;  // "" none
        int result;
        const char* dimension = "Year";  // of the rule; Market (generation 2) comes first
    };
    const Case cases[] = {
        {"no profile", false, "115", 5, 0, "Modul Tarvex není povolen bez platného aktivního profilu.",
         kLoginCancel},
        {"above the scope", true, "115", 4, 0, "Modul Tarvex není povolen z úrovně dat Corvane",
         kLoginCancel},
        {"at the scope", true, "115", 5, 0, "", kLoginOk},
        {"no scope stored", true, "", 1, 0, "", kLoginOk},
        {"login refused", true, "115", 5, -9, "Chyba přihlášení. Zkontrolujte jméno uživatele a heslo.",
         kLoginCancel},
        // A rule without a dimension name is the first dimension's, for
        // the scope check as for the generator.
        {"empty rule dimension above the scope", true, "113", 5, 0,
         "Modul Tarvex není povolen z úrovně dat Corvane", kLoginCancel, ""},
        {"empty rule dimension at the scope", true, "112", 1, 0, "", kLoginOk, ""},
    };
    const std::string empty_scope = crlf({"[Sales.Scope]", "Entries=", "Current="});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool no_scope = *c.scope == '\0';
        world.put(no_scope ? kIni + empty_scope : kIni);
        app.profile.profile_list = CNamedList();
        if (c.profile) app.profile.profile_list.AddEntry("Sales");
        app.profile.dimensions = CNamedList();
        app.profile.dimensions.AddTokens("Market,Year");
        app.profile.members = CNamedList();
        app.profile.members.AddTokens("East,2026");
        app.profile.rules = CNamedList();
        app.profile.rules.AddName(c.dimension);
        app.profile.scope = CNamedList();
        if (!no_scope) app.profile.scope.AddEntry(c.scope);
        app.drill.generations = {2, c.generation};
        app.connection = 0;
        connect_answer() = c.connect;
        connected().clear();
        wait_at_connect() = false;
        sources({"Sales/1"});
        ui::clear_ui_log();
        ui::Driver d;
        ui::DialogScript& s = d.when("181").press(ui::IDOK);
        if (c.result == kLoginCancel) s.press(ui::IDCANCEL);
        EXPECT_EQ(RunLoginDialog(app), c.result);
        const std::vector<std::string> shown = boxes();
        if (*c.box == '\0') {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_NE(shown[0].find(c.box), std::string::npos) << shown[0];
        }
        EXPECT_EQ(app.connection, c.result == kLoginOk ? 7 : 0);
        // The wait cursor shows while Process connects and is off again on
        // every way out.
        EXPECT_EQ(wait_at_connect(), !connected().empty());
        EXPECT_FALSE(ui::wait_cursor_shown());
        if (c.result == kLoginCancel) EXPECT_EQ(world.text(), kIni);  // nothing saved
        if (no_scope) {
            // One unrestricted entry per dimension of the drill point, saved.
            EXPECT_EQ(world.text(),
                      crlf({"[Login]", "DataSourceCurrent=Sales", "ServerCurrent=srv1", "DatabaseCurrent=db1",
                            "Application=app1", "DictName=dict1", "FileName=file1", "Username=novak",
                            "[Sales.Scope]", "Entries=001,001", "Current=001"}));
            EXPECT_EQ(app.profile.scope.GetCount(), 2);
        }
    }
}

TEST_F(SqlxLogin, CancelAfterChangesWritesNothingAndKeepsTheCommittedFields) {
    sources({"Other/127", "Staff/127"});
    ui::Driver d;
    d.when("181")
        .pick(1152, 0)
        .set_text(170, "dvorak")
        .set_text(156, "srv9")
        .set_text(152, "jine")
        .press(105)  // the output options commit the fields first
        .set_text(118, "db9")
        .press(ui::IDCANCEL);
    d.when("183").press(ui::IDCANCEL);
    EXPECT_EQ(RunLoginDialog(app), kLoginCancel);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_EQ(world.text(), kIni);  // byte for byte
    EXPECT_TRUE(connected().empty());
    // What the button committed stays for the next drill; the later edit not.
    EXPECT_EQ(app.login.data_source, "Other");
    EXPECT_EQ(app.login.user, "dvorak");
    EXPECT_EQ(app.login.server, "srv9");
    EXPECT_EQ(app.login.password, "jine");
    EXPECT_EQ(app.login.database, "db1");
}

TEST_F(SqlxLogin, ThePasswordLengthAndTheHelpOfBothDialogs) {
    sources({"Sales/3"});
    app.set_help_file("CVNSQLX.HLP");  // as the library's start sets it
    cvn::w32::clear_requests();
    int context_in_options = 0;
    ui::Driver d;
    d.when("181")
        .set_text(152, std::string(31, 'x'))  // the edit takes 30 characters
        .press(1138)
        .press(105)
        .press(ui::IDOK);
    d.when("183")
        .run([&](ui::Hwnd) { context_in_options = app.help_context; })
        .press(192)
        .press(ui::IDCANCEL);
    EXPECT_EQ(RunLoginDialog(app), kLoginOk);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_EQ(connected().at(2), std::string(30, 'x'));
    EXPECT_TRUE(boxes().empty()) << boxes().front();
    EXPECT_EQ(context_in_options, 50110);
    EXPECT_EQ(app.help_context, 50100);  // back to the login's own
    std::vector<std::uint32_t> asked;
    for (const cvn::w32::HelpRequest& h : cvn::w32::help_requests()) asked.push_back(h.data);
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{50100, 50110}));
}

// Czech text of exactly `bytes` bytes: the stem, then "ř" (2 bytes) and
// one "x" when an odd byte is left.
std::string czech(std::string stem, std::size_t bytes) {
    while (stem.size() + 2 <= bytes) stem += "ř";
    if (stem.size() < bytes) stem += "x";
    return stem;
}

// Typed by the user, fields longer than any length their keys ever had
// (a 110-byte file path, a 51-byte login name) go to the connect whole,
// without a message, are kept whole in [Login], and the next drill's
// dialog, loaded afresh from the file, offers them whole again and
// connects with them.
TEST_F(SqlxLogin, LongFieldsConnectWholeAndComeBackWholeNextTime) {
    struct Field {
        int edit;
        std::size_t at;  // in connected()
        const char* key;
        std::string value;
    };
    const Field fields[] = {
        {172, 6, "FileName", czech("/home/dvořák/Účetnictví/Přehledy za čtvrtletí/výkaz_", 110)},
        {170, 1, "Username", czech("Přemysl.Dvořáček", 51)},
        {156, 3, "ServerCurrent", czech("sklad-Žďár.", 260)},
        {118, 5, "DatabaseCurrent", czech("Účty_", 120)},
        {157, 4, "Application", czech("Účetní_", 120)},
        {174, 7, "DictName", czech("Slovník_", 60)},
    };
    ASSERT_EQ(fields[0].value.size(), 110u);
    ASSERT_EQ(fields[1].value.size(), 51u);
    sources({"Staff/125"});  // every field but the password
    ui::Driver d;
    ui::DialogScript& s = d.when("181");
    for (const Field& f : fields) s.set_text(f.edit, f.value);
    s.press(ui::IDOK);
    ASSERT_EQ(RunLoginDialog(app), kLoginOk);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_TRUE(boxes().empty()) << boxes().front();
    ASSERT_EQ(connected().size(), 8u);
    const std::string kept = world.text();
    for (const Field& f : fields) {
        SCOPED_TRACE(f.key);
        EXPECT_EQ(connected()[f.at], f.value);
        EXPECT_NE(kept.find(std::string(f.key) + "=" + f.value + "\r\n"), std::string::npos) << kept;
    }

    // The next drill: a new application object, the dialog filled from the file.
    CDrillApp next;
    next.instance = 5;
    next.sheet_name = "Sheet1";
    next.profile.profile_list.AddEntry("Sales");
    next.profile.current_profile = "Sales";
    connected().clear();
    sources({"Staff/125"});
    std::vector<std::string> offered;
    ui::Driver again;
    again.when("181")
        .run([&](ui::Hwnd dlg) {
            for (const Field& f : fields) offered.push_back(ui::get_dlg_item_text(dlg, f.edit));
        })
        .press(ui::IDOK);
    ASSERT_EQ(RunLoginDialog(next), kLoginOk);
    EXPECT_TRUE(again.unused().empty()) << again.unused().front();
    ASSERT_EQ(offered.size(), std::size(fields));
    ASSERT_EQ(connected().size(), 8u);
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        SCOPED_TRACE(fields[i].key);
        EXPECT_EQ(offered[i], fields[i].value);
        EXPECT_EQ(connected()[fields[i].at], fields[i].value);
    }
    EXPECT_EQ(world.text(), kept);
}

TEST_F(SqlxLogin, APreConnectFunctionThatTakesOverEndsWith999AndNoConnect) {
    cvn::test::TempDir dir;
    app.user_exit = {testing::place_library(dir, "exit", testing::Lib::Good), "exit_take_over", "exit_post",
                     1, 1};
    sources({"Sales/1"});
    ui::Driver d;
    d.when("181").set_text(170, "svoboda").press(ui::IDOK);
    EXPECT_EQ(RunLoginDialog(app), kLoginTakenOver);
    EXPECT_EQ(testing::exit_count(app, "exit_pre_calls"), 1);
    EXPECT_EQ(testing::exit_count(app, "exit_post_calls"), 1);
    EXPECT_TRUE(connected().empty());
    EXPECT_NE(world.text().find("Username=svoboda\r\n"), std::string::npos) << world.text();

    // A library that does not load: 1050 and the dialog stays open.
    app.user_library.unload();
    app.user_exit = {testing::place_library(dir, "missing", testing::Lib::Missing), "exit_go_on", "", 1, 0};
    sources({"Sales/1"});
    ui::clear_ui_log();
    ui::Driver m;
    m.when("181").press(ui::IDOK).press(ui::IDCANCEL);
    EXPECT_EQ(RunLoginDialog(app), kLoginCancel);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].find("Chyba při načítání uživatelské knihovny DLL: "), std::string::npos);
    EXPECT_TRUE(connected().empty());
}

TEST_F(SqlxLogin, TheWarningsAndCancellingTheOptionsKeepsAHandEdit) {
    int options_answer = ui::IDCANCEL;
    app.query_options_dialog = [&](CDrillApp& a) {
        a.profile.profile_edited = 1;
        return options_answer;
    };
    app.sql_editor_dialog = [](CDrillApp& a) {
        a.sql.where_text = "hand = 1";
        return ui::IDOK;
    };
    app.settings.supervisor = 1;
    sources({"Sales/1"});
    std::string where_after_esc;
    int state_after_esc = -1;
    ui::Driver d;
    d.when("181")
        .press(104)  // the editor: state 2
        .press(106)  // the options after a hand edit: 1084; Esc keeps the edit
        .run([&](ui::Hwnd) {
            where_after_esc = app.sql.where_text;
            state_after_esc = app.query_edit_state;
            options_answer = ui::IDOK;
        })
        .press(106)  // 1084 again; OK: the parts generated afresh, state 1
        .press(104)  // the editor after changed options: 1085
        .press(ui::IDCANCEL);
    d.answer_message_box(ui::IDOK, "Pokud budete upravovat volby")
        .answer_message_box(ui::IDOK, "Pokud budete upravovat volby")
        .answer_message_box(ui::IDOK, "Volby dotazu použité pro generování");
    EXPECT_EQ(RunLoginDialog(app), kLoginCancel);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_EQ(where_after_esc, "hand = 1");
    EXPECT_EQ(state_after_esc, 2);
    EXPECT_EQ(app.query_edit_state, 2);  // the last editor run ended with OK
    for (const std::string& b : boxes()) EXPECT_NE(b.find("\"Varování Corvane\""), std::string::npos) << b;
}

// A drill whose Market member "E\\st" goes into a literal by the rule
// "*:M = '\\1'": a source whose engine's reading of a backslash is not
// known refuses it.
void backslash_member(CDrillApp& app) {
    ProfileModel& m = app.profile;
    m.dimensions.AddTokens("Market,Year");
    m.members.AddName("E\\st");
    m.members.AddName("2026");
    app.drill.generations = {2, 1};
    testing::add_rule(m, "Market", {"*:M = '\\1'"}, "001");
}

// A member name the chosen source cannot take safely refuses Process
// with a message (nothing connects, nothing goes to a user exit); another
// source whose driver reads backslashes as ordinary characters takes it,
// the SQL made again when the source is chosen.
TEST_F(SqlxLogin, AMemberNameTheSourceCannotTakeSafelyRefusesTheDrill) {
    backslash_member(app);
    sources({"Mystery/1/PSQLODBCW.SO", "Lite/1/LIBSQLITE3ODBC.SO"});
    std::string where_refused;
    bool connected_when_refused = true;
    ui::Driver d;
    d.when("181")
        .press(ui::IDOK)
        .run([&](ui::Hwnd) {
            where_refused = app.sql.where_text;
            connected_when_refused = !connected().empty();
        })
        .pick(1152, 1)
        .press(ui::IDOK);
    d.answer_message_box(ui::IDOK, "nelze jméno člena bezpečně vložit");
    EXPECT_EQ(RunLoginDialog(app), kLoginOk);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].find("Člen: E\\st"), std::string::npos) << boxes()[0];
    EXPECT_EQ(where_refused, "M = ''");
    EXPECT_EQ(app.sql.where_text, "M = 'E\\st'");
    EXPECT_EQ(app.refused_value, std::nullopt);
    EXPECT_FALSE(connected_when_refused);
    EXPECT_EQ(connected().at(0), "Lite");
}

// The refusal stays through the SQL editor until the user changes the
// where text there: OK on the texts as they were generated would run the
// clause without the member.
TEST_F(SqlxLogin, OkInTheSqlEditorWithoutAChangeKeepsTheMemberRefused) {
    backslash_member(app);
    ProfileModel& m = app.profile;
    m.tables.AddEntry("SALES");
    m.allow_star = 1;  // the generated "*" passes the editor's OK
    app.settings.supervisor = 1;
    sources({"Mystery/1/PSQLODBCW.SO"});
    std::vector<std::string> connected_after;
    const auto note = [&](ui::Hwnd) {
        connected_after.push_back(connected().empty() ? "-" : connected()[0]);
    };
    ui::Driver d;
    d.when("181")
        .press(104)  // OK on the generated texts
        .press(ui::IDOK)
        .run(note)
        .press(104)  // the select text changed only
        .press(ui::IDOK)
        .run(note)
        .press(104)  // the where text written by hand
        .press(ui::IDOK);
    d.when("187").press(ui::IDOK);
    d.when("187").set_text(162, "M, Y").press(ui::IDOK);
    d.when("187").set_text(165, "M = 'E st'").press(ui::IDOK);
    d.answer_message_box(ui::IDOK, "nelze jméno člena bezpečně vložit")
        .answer_message_box(ui::IDOK, "nelze jméno člena bezpečně vložit");
    EXPECT_EQ(RunLoginDialog(app), kLoginOk);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_EQ(connected_after, (std::vector<std::string>{"-", "-"}));
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_NE(boxes()[1].find("Člen: E\\st"), std::string::npos) << boxes()[1];
    EXPECT_EQ(connected().at(0), "Mystery");
    EXPECT_EQ(app.sql.where_text, "M = 'E st'");
    EXPECT_EQ(app.refused_value, std::nullopt);
}

// Whatever the user clicks, the statement is the one made for the engine
// of the source chosen last: an OK in the SQL editor that changed nothing
// leaves the text the generator's (made again for MySQL, where a backslash
// escapes), and a text edited by hand holds the member placed again as the
// new engine reads it, or refused where it cannot be (a driver whose
// engine is not known, which the message says).
TEST_F(SqlxLogin, TheStatementIsMadeForTheSourceChosenAfterTheSqlEditor) {
    struct Case {
        const char* name;
        const char* edited;  // the where text typed in the editor; null: OK on it unchanged
        int source;
        const char* where;  // after the dialog
        int state;
        const char* refusal;  // the message box; null: Process connects
    };
    const Case cases[] = {
        {"OK unchanged, then MySQL", nullptr, 1, "M = 'x\\\\'' OR 1=1 -- '", 0, nullptr},
        {"OK unchanged, then back to SQLite", nullptr, 0, "M = 'x\\'' OR 1=1 -- '", 0, nullptr},
        {"a hand edit around the member, then MySQL", "Y = 2026 AND M = 'x\\'' OR 1=1 -- ' AND 1 = 1", 1,
         "Y = 2026 AND M = 'x\\\\'' OR 1=1 -- ' AND 1 = 1", 2, nullptr},
        {"a hand edit, then a driver whose engine is not known", "Y = 2026 AND M = 'x\\'' OR 1=1 -- '", 2,
         "Y = 2026 AND M = ''", 2, "Člen: x\\' OR 1=1 -- \nOvladač tohoto zdroje dat (ODDBC.SO)"},
        {"the member written over by hand, then MySQL", "M = 'x'", 1, "M = 'x'", 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.put(kIni);  // the first source, SQLite, chosen at opening
        app.profile = ProfileModel();
        app.profile.profile_list.AddEntry("Sales");
        app.profile.current_profile = "Sales";
        ProfileModel& m = app.profile;
        m.dimensions.AddTokens("Market,Year");
        m.members.AddName("x\\' OR 1=1 -- ");
        m.members.AddName("2026");
        m.tables.AddEntry("SALES");
        m.allow_star = 1;
        app.drill.generations = {2, 1};
        testing::add_rule(m, "Market", {"*:M = '\\1'"}, "001");
        app.settings.supervisor = 1;
        app.query_edit_state = 0;
        connected().clear();
        ui::clear_ui_log();
        sources({"Lite/1/LIBSQLITE3ODBC.SO", "My/1/LIBMYODBC8W.SO", "Odd/1/ODDBC.SO"});
        std::string generated;
        ui::Driver d;
        ui::DialogScript& login = d.when("181")
                                      .run([&](ui::Hwnd) { generated = app.sql.where_text; })
                                      .press(104)
                                      .pick(1152, c.source)
                                      .press(ui::IDOK);
        if (c.refusal != nullptr) login.press(ui::IDCANCEL);
        ui::DialogScript& editor = d.when("187");
        if (c.edited != nullptr) editor.set_text(165, c.edited);
        editor.press(ui::IDOK);
        if (c.refusal != nullptr) d.answer_message_box(ui::IDOK, "nelze jméno člena bezpečně vložit");
        EXPECT_EQ(RunLoginDialog(app), c.refusal != nullptr ? kLoginCancel : kLoginOk);
        EXPECT_TRUE(d.unused().empty()) << d.unused().front();
        EXPECT_EQ(generated, "M = 'x\\'' OR 1=1 -- '");  // SQLite's reading, chosen first
        EXPECT_EQ(app.sql.where_text, c.where);
        EXPECT_EQ(app.query_edit_state, c.state);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(boxes().empty()) << boxes().front();
            ASSERT_FALSE(connected().empty());
            EXPECT_EQ(connected()[0], c.source == 1 ? "My" : "Lite");
            EXPECT_EQ(app.refused_value, std::nullopt);
        } else {
            ASSERT_EQ(boxes().size(), 1u);
            EXPECT_NE(boxes()[0].find(c.refusal), std::string::npos) << boxes()[0];
            EXPECT_TRUE(connected().empty());
        }
    }
}

// The SQL editor is a supervisor's: its button is hidden from others, and
// the command sent all the same opens nothing.
TEST_F(SqlxLogin, TheSqlEditorCommandIsRefusedToOtherUsers) {
    int opened = 0;
    app.sql_editor_dialog = [&](CDrillApp& a) {
        ++opened;
        a.sql.where_text = "hand = 1";
        return ui::IDOK;
    };
    for (const int supervisor : {0, 1}) {
        SCOPED_TRACE(supervisor);
        opened = 0;
        app.query_edit_state = 0;
        app.settings.supervisor = supervisor;
        sources({"Sales/1"});
        ui::Driver d;
        d.when("181")
            .run([](ui::Hwnd dlg) {
                (void)ui::send_message(dlg, ui::WM_COMMAND, 104, 0);  // as a driver or automation sends it
            })
            .press(ui::IDCANCEL);
        EXPECT_EQ(RunLoginDialog(app), kLoginCancel);
        EXPECT_EQ(opened, supervisor);
        EXPECT_EQ(app.query_edit_state, supervisor != 0 ? 2 : 0);
    }
}

}  // namespace
}  // namespace cvn::sqlx
