// One drill over the recording fake of the hook services: the drill point
// with its generations and dimensions, the refusals and their boxes, the
// host's limits, the start of the query with the disconnect rule, the
// password after a drill, the print set-up and the help key hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cvn/w32/shell.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/draw.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/framework.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "drill_app.hpp"
#include "drill_flow.hpp"
#include "fake_hook_services.hpp"
#include "generator.hpp"
#include "ini_world.hpp"

namespace cvn::sqlx {
namespace {

namespace ui = cvn::winui;
using testing::crlf;
using testing::FakeAnswer;
using testing::FakeHookServices;
using testing::IniWorld;

// Runs drills against scripted answers of the hook services and checks what the user and the
// services get to see. The fixture starts the application over an INI text, puts recording lambdas
// in place of its login and progress dialogs, and hooks the message boxes to learn their owners.
// The drill tests queue answers in the order in which the drill asks for them, run it, and compare
// the service log, the counters and the application's state. Tests that loop over several cases
// share one application, so each round sets again the state it depends on.
constexpr std::int32_t kInstance = 5;

// Who owns each message box shown.
ui::Hhook box_hook = nullptr;
// Kept outside the fixture because the hook procedure is a plain function and cannot reach the
// fixture's members. Tests that count boxes empty it before each case.
std::vector<ui::Hwnd>& box_owners() {
    static std::vector<ui::Hwnd> owners;
    return owners;
}
// A WH_CALLWNDPROCRET hook is called after the window has handled the message, and WM_INITDIALOG
// reaches a dialog once, so a box is noted once. A box without an owner is noted as null. Each
// call is passed on, also those with a negative code, which must not be looked into.
ui::LResult note_box_owner(int code, ui::WParam wp, ui::LParam lp) {
    const auto* r = reinterpret_cast<const ui::CallWndProcRet*>(lp);
    if (code >= 0 && r->message == ui::WM_INITDIALOG && ui::dialog_name(r->hwnd) == "MessageBox")
        box_owners().push_back(ui::get_parent(r->hwnd));
    return ui::call_next_hook(box_hook, code, wp, lp);
}

class SqlxDrill : public ::testing::Test {
protected:
    void SetUp() override {
        world.put(crlf({"[Login]", "Security=0", "Supervisor=0", "CvnsqlxServer=1", "", "[Profile]",
                        "Entries=Sales", "Current=Sales", "", "[Output]", "Destination=1"}));
        parent = ui::create_window("static", "Host", ui::WS_VISIBLE, 0, 0, 300, 200, nullptr, 0);
        // The application takes the active window as its parent when it starts, so the window has
        // to be active before app.start().
        ui::set_active_window(parent);
        app.start();
        app.instance = kInstance;
        app.login_dialog = [this](CDrillApp&) {
            ++logins;
            // The limits and the key hook are read here, in the middle of the drill, because the
            // hook is gone again once RunDrill returns.
            limits_at_login = {app.max_rows, app.max_columns};
            hook_at_login = HelpKeyHookInstalled();
            if (app.connection == 0) app.connection = 9;  // what the login's connect left
            return login_answer;
        };
        app.progress_dialog = [this](CDrillApp&) {
            ++progress_runs;
            return 0;
        };
        box_owners().clear();
        box_hook = ui::set_windows_hook(ui::WH_CALLWNDPROCRET, note_box_owner);
    }
    void TearDown() override {
        ui::unhook_windows_hook(box_hook);
        app.end();
        ui::destroy_window(parent);
    }
    // A cell of two members without parents, with their dimensions.
    void script_cell() { script_cell(fake); }
    // Answers are served per service in the order queued. The first two SLXMemberInfo answers are
    // the parent queries for Jan and East, empty because both are top members; the next two name
    // their dimensions. An answer starts with the service's result, followed by the strings and
    // two numbers. The fake is a parameter because some tests use one of their own for each case.
    static void script_cell(FakeHookServices& f) {
        f.script("SLXGetSheetName", {0, {"Sheet1"}, 0, 0});
        f.script("SLXDataPoint", {0, {"Jan", "East"}, 0, 0});
        f.script("SLXMemberInfo", {0, {}, 0, 0}).script("SLXMemberInfo", {0, {}, 0, 0});
        f.script("SLXMemberInfo", {0, {"Year"}, 0, 0}).script("SLXMemberInfo", {0, {"Market"}, 0, 0});
    }

    // Members are destroyed in reverse order, so the INI text and the fake services, declared
    // before app, outlive it.
    IniWorld world;
    FakeHookServices fake;
    CDrillApp app;
    ui::Hwnd parent = nullptr;
    int logins = 0;
    int progress_runs = 0;
    // Cancel unless a test chooses otherwise, so a query starts only where a test asks for
    // kLoginOk.
    int login_answer = kLoginCancel;
    std::pair<std::int32_t, std::int32_t> limits_at_login{};
    bool hook_at_login = false;
};

TEST_F(SqlxDrill, StartSetsTheLoadState) {
    EXPECT_EQ(app.parent_window, parent);
    EXPECT_EQ(app.help_context, 32719u);
    EXPECT_EQ(app.help_file(), "CVNSQLX.HLP");
    EXPECT_EQ(ui::font_description(app.dialog_font), "\"Arial\" 14 400");
    EXPECT_EQ(app.dialog_back(), ui::sys_color(ui::SysColor::ButtonFace));
    EXPECT_EQ(app.print_setup, nullptr);
    EXPECT_EQ(app.module().name(), "sql_add.dll");
    // The unload deletes the font it made and wipes the password.
    const ui::FontHandle font = app.dialog_font;
    const std::size_t fonts = ui::live_fonts();
    app.login.password = "tajne";
    app.end();
    EXPECT_TRUE(app.login.password.empty());
    EXPECT_EQ(app.dialog_font, 0u);
    EXPECT_EQ(ui::live_fonts(), fonts - 1);
    // The old handle now reads as "system", which shows that this very font was deleted; the count
    // alone could not tell which one went.
    EXPECT_EQ(ui::font_description(font), "system");
    // A second unload deletes nothing more; a new load makes a new font.
    app.end();
    EXPECT_EQ(ui::live_fonts(), fonts - 1);
    // This also leaves the application loaded again for the end() in TearDown.
    app.start();
    EXPECT_EQ(ui::live_fonts(), fonts);
}

// A generation is the number of parents plus one, so parents {3, 0, 2} give {4, 1, 3}. The count
// stops at 512, however long the chain is.
TEST_F(SqlxDrill, GenerationsCountParentsUpTo512AndEveryArrayIsReleasedOnce) {
    struct Case {
        const char* name;
        std::vector<int> ancestors;  // parents above each member
        std::vector<int> want;
    };
    const Case cases[] = {
        {"top member and child", {0, 1}, {1, 2}},
        {"deeper members", {3, 0, 2}, {4, 1, 3}},
        {"a 600-deep chain stops at 512", {600, 0}, {512, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake per case starts the log and the counts at zero and keeps answers left from
        // one case out of the next.
        FakeHookServices f;
        std::vector<std::string> members;
        for (std::size_t m = 0; m < c.ancestors.size(); ++m) members.push_back("M" + std::to_string(m));
        f.script("SLXDataPoint", {0, members, 0, 0});
        std::size_t parent_arrays = 0;
        for (int a : c.ancestors) {
            // Generation 512 is reached after 511 parents, so a 600-deep chain is asked 511 times
            // and never gets to its top; only shorter chains need the closing empty answer.
            const int asked = std::min(a, 511);
            for (int k = 0; k < asked; ++k) f.script("SLXMemberInfo", {0, {"P" + std::to_string(k)}, 0, 0});
            if (a < 511) f.script("SLXMemberInfo", {0, {}, 0, 0});  // the top: no parent
            parent_arrays += static_cast<std::size_t>(asked);
        }
        // Queued after all the parent answers, since the generations of all members are read
        // before the first dimension.
        for (std::size_t m = 0; m < members.size(); ++m)
            f.script("SLXMemberInfo", {0, {"D" + std::to_string(m), "more"}, 0, 0});
        app.sheet_name = "Sheet1";
        ASSERT_EQ(ReadDrillPoint(app), 0);
        EXPECT_EQ(app.drill.generations, c.want);
        EXPECT_EQ(app.profile.members.GetCurrentName(), "M0");
        EXPECT_EQ(app.profile.dimensions.GetNameAt(1), "D1");  // the first name of each answer
        EXPECT_EQ(app.profile.dimensions.GetCurrentName(), "D0");
        EXPECT_EQ(f.live_arrays(), 0u);
        EXPECT_EQ(f.bad_frees(), 0);
        // One array for the data point, one per parent name and one per dimension answer: for {3,
        // 0, 2} that is 1 + 5 + 3 = 9. An empty answer brings no array to release.
        EXPECT_EQ(f.calls("SLXDataFree"), 1 + parent_arrays + members.size());
        // The sheet name was set directly, so the data point is log entry 0 and the first parent
        // query entry 1.
        EXPECT_EQ(f.log()[1], "SLXMemberInfo(5, Sheet1, M0, 0, 8)");
    }
}

// Member names are the outline's: a trailing "+" or "-" is part of the
// name, asked for as it stands and matched by the rules as it stands.
TEST_F(SqlxDrill, MemberNamesEndingInPlusOrMinusAreKeptWhole) {
    const std::vector<std::string> members = {"65+", "A-", "-"};
    const std::vector<std::string> dimensions = {"Age+", "Grade-", "Sign"};
    FakeHookServices f;
    f.script("SLXDataPoint", {0, members, 0, 0});
    for (std::size_t m = 0; m < members.size(); ++m) f.script("SLXMemberInfo", {0, {}, 0, 0});
    for (const std::string& d : dimensions) f.script("SLXMemberInfo", {0, {d}, 0, 0});
    app.sheet_name = "Sheet1";
    ASSERT_EQ(ReadDrillPoint(app), 0);
    ProfileModel& m = app.profile;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.members.GetNameAt(i), members[static_cast<std::size_t>(i)]);
        EXPECT_EQ(m.dimensions.GetNameAt(i), dimensions[static_cast<std::size_t>(i)]);
    }
    EXPECT_FALSE(m.members.selection_mode());
    const std::vector<std::string> log = f.log();
    EXPECT_NE(std::find(log.begin(), log.end(), "SLXMemberInfo(5, Sheet1, 65+, 0, 9)"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "SLXMemberInfo(5, Sheet1, -, 0, 9)"), log.end());

    // Each dimension's rule for exactly its member gives its clause.
    m.profile_list.RemoveAll();
    // Generate returns with empty SQL parts when the profile list is empty, so one name has to be
    // there.
    m.profile_list.AddEntry("Sales");
    m.rules.RemoveAll();
    m.scope.RemoveAll();
    const char* rules[][2] = {
        {"Age+", "65+:AGE = 'senior'"}, {"Grade-", "A-:GRADE = 1"}, {"Sign", "-:S = 0"}};
    // Each rule splits at its first colon into a literal pattern and a clause. "65+:AGE =
    // 'senior'" therefore gives its clause only if the member arrives as "65+", with the sign
    // still on it.
    for (const auto& [dimension, rule] : rules) {
        auto child = std::make_unique<CNamedList>();
        child->AddName(rule);
        m.rules.AddName(dimension);
        m.rules.CurrentChildSlot() = std::move(child);
        // Generate pairs rules and scope entries by index and stops at the shorter list, so each
        // rule needs an entry. "001" reads as enforce 0, refuse 0 and minimum generation 1; with
        // enforce 0 the generation is not looked at.
        m.scope.AddEntry("001");
    }
    Generate(app);
    EXPECT_EQ(app.sql.where_text, "AGE = 'senior' AND GRADE = 1 AND S = 0");
}

TEST_F(SqlxDrill, RefusalsShowTheirMessageAndNeverReachTheLogin) {
    struct Case {
        const char* name;
        bool empty_profile;
        int supervisor;
        std::vector<std::pair<std::string, FakeAnswer>> scripts;
        const char* box;  // part of the message, "" none
        bool owned;       // owned by the parent window (else no owner)
        int logins;
    };
    const std::pair<std::string, FakeAnswer> sheet{"SLXGetSheetName", {0, {"Sheet1"}, 0, 0}};
    // The first two rows differ only in the supervisor flag, which lets a drill without a profile
    // through to the login. From the third row on, each gets one step further before it is
    // stopped: sheet name, data cell, number of members, dimension names. Only the box about the
    // sheet name has no owner.
    const Case cases[] = {
        {"no profile, not a supervisor", true, 0, {}, "Neplatný soubor CVNSQLX.INI", true, 0},
        {"no profile, a supervisor", true, 1, {}, "", true, 1},
        {"sheet name unreadable",
         false,
         0,
         {{"SLXGetSheetName", {-4, {}, 0, 0}}},
         "jméno aktuálního listu",
         false,
         0},
        {"not a data cell",
         false,
         0,
         {sheet, {"SLXDataPoint", {1030001, {}, 0, 0}}},
         "hodnoty dimenzí",
         true,
         0},
        {"one member",
         false,
         0,
         {sheet, {"SLXDataPoint", {0, {"Jan"}, 0, 0}}},
         "vybrat datové buňky",
         true,
         0},
        {"dimension names unreadable",
         false,
         0,
         {sheet,
          {"SLXDataPoint", {0, {"Jan", "East"}, 0, 0}},
          {"SLXMemberInfo", {0, {}, 0, 0}},
          {"SLXMemberInfo", {0, {}, 0, 0}},
          {"SLXMemberInfo", {-3, {}, 0, 0}}},
         "jména dimenzí",
         true,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHookServices f;
        for (const auto& [service, answer] : c.scripts) f.script(service, answer);
        // Only the supervisor row gets past all the checks, so it alone needs the answers of a
        // whole cell.
        if (c.logins == 1) script_cell(f);
        app.profile.profile_list.RemoveAll();
        if (!c.empty_profile) app.profile.profile_list.AddEntry("Sales");
        app.settings.supervisor = c.supervisor;
        logins = 0;
        box_owners().clear();
        ui::Driver driver;
        if (*c.box != '\0') driver.answer_message_box(ui::IDOK, c.box);
        EXPECT_EQ(RunDrill(app), 0);
        // An answer still unused would mean that the box with this text never came up.
        EXPECT_TRUE(driver.unused().empty());
        EXPECT_EQ(logins, c.logins);
        EXPECT_EQ(f.live_arrays(), 0u);
        if (*c.box != '\0') {
            ASSERT_EQ(box_owners().size(), 1u);
            EXPECT_EQ(box_owners()[0], c.owned ? parent : nullptr);
            EXPECT_NE(driver.log()[0].find("\"Chyba Corvane\""), std::string::npos);
        }
        // This refusal comes before the first service is asked, so the log has to be empty.
        if (c.empty_profile && c.supervisor == 0) {
            EXPECT_TRUE(f.log().empty());
        }
        EXPECT_FALSE(HelpKeyHookInstalled());
    }
}

TEST_F(SqlxDrill, SheetLimitsAreNegatedUnlessTheOutputGoesToASheet) {
    for (int destination : {1, 2, 3}) {
        SCOPED_TRACE(destination);
        // Each drill uses up its answers, so the cell is queued again for every round.
        script_cell();
        // The service gives columns before rows, while limits_at_login holds rows first. So 256,
        // 65536 becomes 65536, 256 for destination 3 and -65536, -256 for the other two.
        fake.script("SLXGetSSInfo", {0, {}, 256, 65536});
        app.output.destination = destination;
        (void)RunDrill(app);
        const std::pair<std::int32_t, std::int32_t> want =
            destination == 3 ? std::pair{65536, 256} : std::pair{-65536, -256};
        EXPECT_EQ(limits_at_login, want);
        EXPECT_TRUE(hook_at_login);
    }
    EXPECT_EQ(logins, 3);
}

TEST_F(SqlxDrill, TheQueryStartsWithTheSqlPartsAndWaitMode3) {
    script_cell();
    login_answer = kLoginOk;
    // Set by hand because the replaced login generates nothing; the log then shows what RunDrill
    // itself hands on.
    app.sql = {"A, B", "T", "A = 'x'"};
    app.login.data_source = "Sklad";
    (void)RunDrill(app);
    // The 5 is kInstance and the 9 the connection left by the login lambda.
    EXPECT_EQ(fake.log().back(), "SLXSQLExec(5, 1, 9, Sheet1, [A, B|T|A = 'x'], 3)");
    EXPECT_EQ(progress_runs, 1);
    EXPECT_FALSE(ui::wait_cursor_shown());
}

TEST_F(SqlxDrill, AFailedStartShows1040AndClosesTheConnectionByRoadAndSign) {
    struct Case {
        int road;
        std::int32_t result;
        bool disconnect;
    };
    // Only a positive result by road 1 leaves out the disconnect; a negative result, or road 0
    // with either sign, calls it. The connection number ends as 0 in all four rows.
    const Case cases[] = {{0, 1030013, true}, {0, -4, true}, {1, 1030013, false}, {1, -4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.road) + " " + std::to_string(c.result));
        FakeHookServices f;
        script_cell(f);
        f.script("SLXSQLExec", {c.result, {}, 0, 0});
        app.settings.sql_location = c.road;
        // With 0 here the login lambda sets 9 again, the number the disconnect entry in the log is
        // compared with.
        app.connection = 0;
        login_answer = kLoginOk;
        progress_runs = 0;
        box_owners().clear();
        ui::Driver driver;
        driver.answer_message_box(ui::IDOK, "Chyba při provádění příkazu SQL");
        (void)RunDrill(app);
        EXPECT_TRUE(driver.unused().empty());
        EXPECT_EQ(box_owners(), std::vector<ui::Hwnd>{parent});
        EXPECT_EQ(progress_runs, 0);
        EXPECT_EQ(f.calls("SLXSQLDisconnect"), c.disconnect ? 1u : 0u);
        if (c.disconnect) {
            EXPECT_EQ(f.log().back(), "SLXSQLDisconnect(5, " + std::to_string(c.road) + ", 9, Sheet1)");
        }
        EXPECT_EQ(app.connection, 0);
        EXPECT_FALSE(ui::wait_cursor_shown());
    }
}

TEST_F(SqlxDrill, SecurityForgetsThePasswordAfterEveryDrill) {
    struct Case {
        int security;
        int answer;
        bool kept;
    };
    // Every login answer is run under both security settings, to show that the setting alone
    // decides and the answer plays no part.
    const Case cases[] = {{1, kLoginOk, false}, {1, kLoginCancel, false}, {1, kLoginTakenOver, false},
                          {0, kLoginOk, true},  {0, kLoginCancel, true},  {0, kLoginTakenOver, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.security) + " " + std::to_string(c.answer));
        script_cell();
        app.settings.security = c.security;
        // Typed anew each round, as the round before may have wiped it.
        app.login.password = "heslo";
        login_answer = c.answer;
        (void)RunDrill(app);
        EXPECT_EQ(app.login.password, c.kept ? "heslo" : "");
    }
}

TEST_F(SqlxDrill, ThePrintSetupIsMadeOnceOwnedByTheParent) {
    script_cell();
    (void)RunDrill(app);
    ASSERT_NE(app.print_setup, nullptr);
    // Only an address to compare with after the second drill; app.print_setup keeps the ownership.
    const ui::PrintDialog* first = app.print_setup.get();
    EXPECT_EQ(first->owner, parent);
    EXPECT_TRUE(first->setup_only);
    EXPECT_EQ(first->flags, ui::PD_PRINTSETUP | ui::PD_NOSELECTION | ui::PD_NOPAGENUMS |
                                ui::PD_USEDEVMODECOPIESANDCOLLATE | ui::PD_HIDEPRINTTOFILE);
    script_cell();
    (void)RunDrill(app);
    EXPECT_EQ(app.print_setup.get(), first);
}

// The keys that reach the edit of the seam's dialog.
class KeyCounter : public ui::Wnd {
public:
    std::vector<ui::WParam> keys;
    // Once subclassed onto the edit, this sees a message before the edit's own procedure and
    // passes it on, so the edit still works. A key swallowed by a hook is never dispatched and
    // leaves no entry.
    ui::LResult window_proc(std::uint32_t msg, ui::WParam wp, ui::LParam lp) override {
        if (msg == ui::WM_KEYDOWN) keys.push_back(wp);
        return ui::Wnd::window_proc(msg, wp, lp);
    }
};

TEST_F(SqlxDrill, F1InADialogOfTheLoginAsksHelpOnceAndIsSwallowed) {
    app.module().add_dialog(
        {"SEAM",
         "Seam",
         ui::WS_CAPTION | ui::DS_MODALFRAME,
         0,
         0,
         100,
         60,
         {{100, "edit", "", ui::WS_TABSTOP | ui::WS_BORDER, 4, 4, 60, 12},
          {ui::IDOK, "button", "OK", ui::WS_TABSTOP | ui::BS_DEFPUSHBUTTON, 4, 30, 40, 14}}});
    // A real modal dialog is opened from inside the login step, while the key hook is installed.
    // The help context is changed first, so the request must carry 50100 and not the 32719 set at
    // the start.
    app.login_dialog = [this](CDrillApp& a) {
        a.help_context = 50100;
        ui::Dialog dlg(a, "SEAM", parent);
        return static_cast<int>(dlg.do_modal());
    };
    // Declared outside the dialog, so that the noted keys can still be read after the dialog is
    // gone.
    KeyCounter edit;
    // The list of help requests does not belong to the application object, so requests of earlier
    // tests would be counted too.
    cvn::w32::clear_requests();
    script_cell();
    ui::Driver driver;
    // The order matters: the edit is subclassed before the first key, and focus puts the keys on
    // it. The press of Cancel comes last because it ends the modal loop and lets RunDrill return.
    driver.when("SEAM")
        .run([&](ui::Hwnd dlg) { edit.subclass(ui::find_dialog_control(dlg, 100)); })
        .focus(100)
        .key(ui::VK_F1)
        .key(ui::VK_DOWN)
        .press(ui::IDCANCEL);
    (void)RunDrill(app);
    const std::vector<cvn::w32::HelpRequest> help = cvn::w32::help_requests();
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].file, "CVNSQLX.HLP");
    EXPECT_EQ(help[0].data, 50100u);
    // F1 is used up by the hook; other keys reach the control.
    EXPECT_EQ(edit.keys, std::vector<ui::WParam>{static_cast<ui::WParam>(ui::VK_DOWN)});
    EXPECT_FALSE(HelpKeyHookInstalled());
    EXPECT_EQ(fake.calls("SLXSQLExec"), 0u);  // Cancel runs nothing
}

}  // namespace
}  // namespace cvn::sqlx
