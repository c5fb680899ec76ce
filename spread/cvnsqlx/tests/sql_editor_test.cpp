// The SQL editor dialog: the checks of OK in their order, the length limit,
// Cancel keeping the parts, its help; and the login dialog running the real
// editor and query options (Esc on the options keeps a hand edit).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cvn/winui/dialog.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "drill_app.hpp"
#include "fake_hook_services.hpp"
#include "ini_world.hpp"
#include "login_dialog.hpp"
#include "output_helpers.hpp"
#include "sql_editor.hpp"

namespace cvn::sqlx {
namespace {

namespace ui = cvn::winui;
using testing::boxes;
using testing::IniWorld;

// Control ids of the three edit boxes in dialog 187, used both to type into them and to compare
// the focus after a refusal.
constexpr int kSelect = 162;
constexpr int kFrom = 163;
constexpr int kWhere = 165;

// Each test starts from the parts "A, B", "T" and "A = 1", which the cancelled runs must leave
// untouched, and from an empty log, so that a count of message boxes covers only the test's own
// runs.
class SqlxSqlEditor : public ::testing::Test {
protected:
    void SetUp() override {
        app.sql = {"A, B", "T", "A = 1"};
        ui::clear_ui_log();
    }
    IniWorld world;
    testing::FakeHookServices fake;
    CDrillApp app;
};

TEST_F(SqlxSqlEditor, TheChecksOfOkInTheirOrder) {
    struct Case {
        const char* name;
        int allow_star;
        std::string select, from, where;
        const char* box;  // "" accepted
        // Control id, compared only for refused cases; accepted ones carry 0 as a filler.
        int focus;        // the box the focus is put on when refused
    };
    const char* const kStar = "Příkaz SELECT * není pro tento profil povolen.";
    const char* const kEmpty = "Toto pole nemůže zůstat nevyplněné.";
    // Two rows pin the order by breaking two rules at once: all parts empty reports the select
    // box, not the from box, and "*" with an empty from reports the star message, not the empty
    // field.
    const Case cases[] = {
        {"COUNT(*) without star", 0, "COUNT(*)", "T", "", kStar, kSelect},
        {"a bare star without star", 0, "*", "T", "", kStar, kSelect},
        {"a star allowed", 1, "*", "T", "", "", 0},
        {"an empty where", 0, "A", "T", "", "", 0},
        {"select before from", 0, "", "", "", kEmpty, kSelect},
        {"an empty from", 0, "A", "", "A = 1", kEmpty, kFrom},
        {"the star before the empty from", 0, "*", "", "", kStar, kSelect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted case stores its own texts in app.sql, so the starting parts are put back
        // before each case; the refused cases compare against them.
        app.sql = {"A, B", "T", "A = 1"};
        app.profile.allow_star = c.allow_star;
        ui::clear_ui_log();
        const bool accepted = *c.box == '\0';
        // No control has the id -1, so a focus step that never ran fails the comparison below.
        int focus = -1;
        ui::Driver d;
        ui::DialogScript& s = d.when("187")
                                  .set_text(kSelect, c.select)
                                  .set_text(kFrom, c.from)
                                  .set_text(kWhere, c.where)
                                  .press(ui::IDOK);
        // A refused OK leaves the dialog open, so the script reads the focus there and then needs
        // Cancel to end the run. An accepted OK has already closed it.
        if (!accepted)
            s.run([&](ui::Hwnd) { focus = ui::get_dlg_ctrl_id(ui::get_focus()); }).press(ui::IDCANCEL);
        EXPECT_EQ(RunSqlEditor(app), accepted ? ui::IDOK : ui::IDCANCEL);
        EXPECT_TRUE(d.errors().empty()) << d.errors().front();
        if (accepted) {
            EXPECT_TRUE(boxes().empty()) << boxes().front();
            EXPECT_EQ(app.sql.select_text, c.select);
            EXPECT_EQ(app.sql.from_text, c.from);
            EXPECT_EQ(app.sql.where_text, c.where);
            continue;
        }
        // Stops the test here if there is no box, since the next check reads boxes()[0].
        ASSERT_EQ(boxes().size(), 1u);
        // The pattern has no closing quote after the text, so it matches the title and the start
        // of the message.
        EXPECT_NE(boxes()[0].find(std::string("\"Chyba Corvane\": \"") + c.box), std::string::npos)
            << boxes()[0];
        EXPECT_EQ(focus, c.focus);
        // Cancel after a refusal keeps the parts as they were.
        EXPECT_EQ(app.sql.select_text, "A, B");
        EXPECT_EQ(app.sql.from_text, "T");
        EXPECT_EQ(app.sql.where_text, "A = 1");
    }
}

TEST_F(SqlxSqlEditor, TheLengthLimitAndTheHelp) {
    // Typing stops at 25000 characters.
    std::string typed;
    // Read while the editor is open, because the value belongs to the dialog on screen.
    int context = 0;
    ui::Driver d;
    d.when("187")
        .set_text(kWhere, std::string(25001, 'w'))
        .run([&](ui::Hwnd dlg) {
            typed = ui::get_dlg_item_text(dlg, kWhere);
            context = app.help_context;
        })
        .press(ui::IDCANCEL);
    EXPECT_EQ(RunSqlEditor(app), ui::IDCANCEL);
    EXPECT_EQ(typed.size(), 25000u);
    EXPECT_EQ(context, 50101);
    EXPECT_EQ(app.sql.where_text, "A = 1");

    // A generated text longer than that is shown whole, and OK refuses it.
    app.sql.select_text = std::string(25001, 's');
    // This text is placed in app.sql instead of being typed, so all 25001 characters reach the
    // check of OK. The log is not cleared between the two runs, so the single box expected also
    // shows that the typing limit raised none.
    ui::Driver o;
    o.when("187").press(ui::IDOK).press(ui::IDCANCEL);
    EXPECT_EQ(RunSqlEditor(app), ui::IDCANCEL);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].find("Délka řetězce musí být menší než 25000 znaků."), std::string::npos)
        << boxes()[0];
    EXPECT_EQ(app.sql.select_text.size(), 25001u);
}

TEST_F(SqlxSqlEditor, EscOnTheLoginsQueryOptionsKeepsTheHandEditedParts) {
    fake.script("SLXSQLListDsn", {0, {"Sales/1"}, 0, 0});
    world.put(
        testing::crlf({"[Profile]", "Entries=Sales", "Current=Sales", "[Sales.Tables]", "Entries=ORDERS",
                       "Current=ORDERS", "[Sales.Columns]", "Entries=ID+", "Current=ID"}));
    app.settings.supervisor = 1;
    app.profile.profile_list.LoadSection("Profile");
    app.profile.current_profile = "Sales";
    app.profile.LoadProfile("Sales");
    std::string where_after_esc, where_after_close;
    int state_after_esc = -1;
    int options_context = 0;
    ui::Driver d;
    // Dialog 181 drives the others: 104 opens the editor (187), and each 106 raises a message box
    // and then opens the options (186). The values are noted between the two 106 presses, because
    // the second one overwrites the hand edit.
    d.when("181")
        .press(104)  // the real editor: a hand edit, state 2
        .press(106)  // 1084, then Esc on the real options
        .run([&](ui::Hwnd) {
            where_after_esc = app.sql.where_text;
            state_after_esc = app.query_edit_state;
        })
        .press(106)  // 1084 again; closing regenerates the parts
        .run([&](ui::Hwnd) { where_after_close = app.sql.where_text; })
        .press(ui::IDCANCEL);
    d.when("187").set_text(kWhere, "hand = 1").press(ui::IDOK);
    // The two scripts for 186 serve its two openings in this order: Esc first, then OK.
    d.when("186").run([&](ui::Hwnd) { options_context = app.help_context; }).key(ui::VK_ESCAPE);
    d.when("186").press(ui::IDOK);
    d.answer_message_box(ui::IDOK, "Pokud budete upravovat volby")
        .answer_message_box(ui::IDOK, "Pokud budete upravovat volby");
    EXPECT_EQ(RunLoginDialog(app), kLoginCancel);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_EQ(where_after_esc, "hand = 1");
    EXPECT_EQ(state_after_esc, 2);
    EXPECT_EQ(options_context, 50102);
    // The regenerated parts come from the profile: its one selected column, ID+, gives the select
    // text "ID", the where text is empty without links, and the state drops from 2 to 0.
    EXPECT_EQ(where_after_close, "");
    EXPECT_EQ(app.sql.select_text, "ID");
    EXPECT_EQ(app.query_edit_state, 0);
    EXPECT_EQ(app.help_context, 50100);
}

}  // namespace
}  // namespace cvn::sqlx
