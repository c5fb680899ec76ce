// The application framework: a login-style dialog class with data
// exchange, enabling rules, a nested password dialog and message boxes from
// the library's string table; a property sheet with pages created when
// first shown; window objects; and a dialog dump compared with a golden text.
#include <gtest/gtest.h>

#include "cvn/w32/shell.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/framework.hpp"
#include "test_window.hpp"

namespace cvn::winui::test {
namespace {

// The library's resources, as a dialog library declares them.
App& test_app() {
    // Built on the first call; after that all tests work with this one App object.
    static App app = [] {
        App a("FRAMEWORK_TEST.DLL", "Test");
        a.set_help_file("TEST.HLP");
        Module& m = a.module();
        // NewPasswordDlg::on_ok shows string 3 as the title and string 6 as the text of its
        // message box.
        m.add_string(3, "Chyba");
        m.add_string(6, "Hesla si neodpovídají");
        // The order of the items is both the tab order and the order of the golden dump, so moving
        // one changes that test. List 105 is owner-drawn but keeps its strings, which lets it sort
        // them and lets a script pick a line by its text.
        m.add_dialog(
            {"SIGN_DLG",
             "Sign in",
             WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
             0,
             0,
             197,
             198,
             {
                 {IDC_STATIC, "static", "&Server:", 0, 7, 9, 50, 8},
                 {101, "combobox", "", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_TABSTOP, 60, 7, 90, 60},
                 {IDC_STATIC, "static", "&User:", 0, 7, 25, 50, 8},
                 {102, "edit", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 60, 23, 90, 12},
                 {IDC_STATIC, "static", "&Password:", 0, 7, 41, 50, 8},
                 {103, "edit", "", ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 60, 39, 90, 12},
                 {104, "button", "&Change password...", WS_TABSTOP, 60, 55, 90, 14},
                 {IDOK, "button", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 156, 7, 36, 14},
                 {IDCANCEL, "button", "Cancel", WS_TABSTOP, 156, 24, 36, 14},
                 {998, "button", "Help", WS_TABSTOP, 156, 41, 36, 14},
                 {IDC_STATIC, "static", "&Databases:", 0, 7, 80, 80, 8},
                 {105, "listbox", "",
                  LBS_SORT | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP, 7,
                  90, 140, 100},
                 {106, "button", "&Refresh", WS_TABSTOP, 156, 90, 36, 14},
             }});
        m.add_dialog({"NEWPASS_DLG",
                      "New password",
                      WS_CAPTION | DS_MODALFRAME,
                      0,
                      0,
                      220,
                      76,
                      {
                          {303, "edit", "", ES_PASSWORD | WS_BORDER | WS_TABSTOP, 80, 7, 80, 12},
                          {304, "edit", "", ES_PASSWORD | WS_BORDER | WS_TABSTOP, 80, 23, 80, 12},
                          {IDOK, "button", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 170, 7, 40, 14},
                          {IDCANCEL, "button", "Cancel", WS_TABSTOP, 170, 24, 40, 14},
                      }});
        return a;
    }();
    return app;
}

// Asks for a password twice and closes with OK only when both entries are equal. The caller reads
// the password member after do_modal has answered IDOK.
class NewPasswordDlg : public Dialog {
public:
    NewPasswordDlg(App& app, Hwnd parent) : Dialog(app, "NEWPASS_DLG", parent) {}
    std::string password;

protected:
    void on_ok() override {
        // Two empty fields are equal as well, so they are accepted and give an empty password.
        const std::string a = item_text(303), b = item_text(304);
        if (a != b) {  // compared exactly
            app().message_box(hwnd(), app().load_string(6), MB_OK | MB_ICONINFORMATION, app().load_string(3));
            return;  // the dialog stays
        }
        password = a;
        end_dialog(IDOK);
    }
};

// A login-style dialog: OK only while the three fields are filled, a
// refresh that fills the owner-drawn list, a double click that posts OK.
class SignInDlg : public Dialog {
public:
    // The handlers are registered before any window exists. They ask for hwnd() and the items when
    // they run, by which time do_modal has created the dialog.
    explicit SignInDlg(App& app, Hwnd parent) : Dialog(app, "SIGN_DLG", parent) {
        for (int id : {102, 103}) on_command(id, EN_CHANGE, [this] { update_ok(); });
        // The combo box reports typing and choosing from its list by different codes, so both are
        // needed to keep OK up to date.
        on_command(101, CBN_EDITCHANGE, [this] { update_ok(); });
        on_command(101, CBN_SELCHANGE, [this] { update_ok(); });
        on_command(104, BN_CLICKED, [this] {
            // Written as this->app() because the constructor's parameter of the same name hides
            // the method. The nested dialog blocks here until it is closed.
            NewPasswordDlg dlg(this->app(), hwnd());
            if (dlg.do_modal() == IDOK) {
                // The member is set at once, without waiting for a data exchange, so the new
                // password survives even if this dialog is then cancelled. Control 103 gets the
                // same text, so a later OK reads the new value back.
                password = dlg.password;
                set_item_text(103, password);
            }
        });
        on_command(106, BN_CLICKED, [this] { fill_list(); });
        // Posted rather than called, so the list finishes handling the double click before OK can
        // close the dialog around it.
        on_command(105, LBN_DBLCLK,
                   [this] { post_message(hwnd(), WM_COMMAND, make_wparam(IDOK, BN_CLICKED), 0); });
        on_command(998, BN_CLICKED, [this] { this->app().win_help(hwnd(), 49153); });
        // An owner-drawn list sends this message to its parent. Only the item ids are kept, as
        // proof that drawing was asked for.
        on_message(WM_DRAWITEM, [this](WParam, LParam lp) {
            const auto* d = reinterpret_cast<const DrawItemStruct*>(lp);
            drawn.push_back(d->item_id);
            return LResult{1};
        });
    }
    std::string server, user, password, database;
    // The lines offered in the combo box; a script may also type a name that is not among them.
    std::vector<std::string> servers{"Local", "Remote"};
    std::vector<int> drawn;

protected:
    bool on_init_dialog() override {
        // The lines go in before the base class runs, because that loads the members into the
        // controls and the combo box should know its lines by then.
        for (const std::string& s : servers)
            send_message(item(101), CB_ADDSTRING, 0, reinterpret_cast<LParam>(s.c_str()));
        Dialog::on_init_dialog();
        enable_item(106, false);
        // Settles both OK and Refresh. If all three fields were filled in advance, Refresh becomes
        // enabled again here.
        update_ok();
        // The first empty field gets the focus.
        for (int id : {101, 102, 103})
            if (item_text(id).empty()) {
                goto_item(id);
                break;
            }
        // False says that the focus has already been placed; otherwise the dialog would move it to
        // its first control.
        return false;
    }
    // One function serves both directions: dx either loads the members into the controls or saves
    // the controls into them.
    void do_data_exchange(DataExchange& dx) override {
        dx.cb_string(101, server);
        // The last argument limits the length of the text.
        dx.text(102, user, 30);
        dx.text(103, password, 100);
        dx.lb_string(105, database);
    }
    void on_ok() override {
        // A failed exchange has already told the user, so the dialog just stays open.
        if (!update_data(true)) return;
        // The first OK finds no line selected, fills the list and stays. fill_list selects a line,
        // so the next OK has a database and closes. After a Refresh a single OK is enough.
        if (database.empty()) {
            fill_list();
            return;
        }
        end_dialog(IDOK);
    }

private:
    void update_ok() {
        // Blank characters count as filled, since only the length matters.
        const bool all = !item_text(101).empty() && !item_text(102).empty() && !item_text(103).empty();
        enable_item(IDOK, all);
        enable_item(106, all);
    }
    void fill_list() {
        // Without the reset a second refresh would add the same lines again.
        send_message(item(105), LB_RESETCONTENT);
        for (const char* s : {"Sample\tBasic", "Demo\tBasic"})
            send_message(item(105), LB_ADDSTRING, 0, reinterpret_cast<LParam>(s));
        send_message(item(105), LB_SETCURSEL, 0);
        goto_item(105);
    }
};

class Framework : public WinuiTest {
protected:
    void SetUp() override {
        WinuiTest::SetUp();
        // Help requests are recorded outside the fixture, so those of an earlier test would upset
        // the counts below.
        w32::clear_requests();
    }
};

TEST_F(Framework, DriverSignsInThroughTheDialogClass) {
    Driver d;
    // The first OK only fills the list, and the script then picks Sample in place of the
    // preselected Demo. Help is pressed before the second OK to show that it leaves the dialog
    // open and its fields alone.
    d.when("SIGN_DLG")
        .run([](Hwnd dlg) {
            EXPECT_FALSE(is_window_enabled(get_dlg_item(dlg, IDOK)));
            EXPECT_EQ(get_focus(), get_dlg_item(dlg, 101));
        })
        .set_text(101, "Local")
        .set_text(102, "admin")
        .set_text(103, "secret")
        .run([](Hwnd dlg) { EXPECT_TRUE(is_window_enabled(get_dlg_item(dlg, IDOK))); })
        .press(IDOK)  // no database yet: the list is filled
        .pick_text(105, "Sample\tBasic")
        .press(998)
        .press(IDOK);
    SignInDlg dlg(test_app(), parent);
    EXPECT_EQ(dlg.do_modal(), IDOK);
    EXPECT_EQ(dlg.server, "Local");
    EXPECT_EQ(dlg.user, "admin");
    EXPECT_EQ(dlg.password, "secret");
    EXPECT_EQ(dlg.database, "Sample\tBasic");
    EXPECT_FALSE(dlg.drawn.empty());  // the owner-drawn list asked its owner to draw
    // The object outlives its window, so the members can be read although the handle is gone.
    EXPECT_EQ(dlg.hwnd(), nullptr);
    ASSERT_EQ(w32::help_requests().size(), 1u);
    EXPECT_EQ(w32::help_requests()[0].data, 49153u);
    EXPECT_TRUE(d.unused().empty());
    // The streamed front() is evaluated only when the check fails, that is, when the list has an
    // entry.
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    // The password never reaches a log line.
    for (const std::string& line : ui_log()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    // Entry 3 is the fourth step, as the opening run step takes a log entry of its own. The text
    // is replaced by a remark for a password edit.
    EXPECT_EQ(d.log()[3], "SIGN_DLG: set_text 103 (password)");
}

TEST_F(Framework, NestedPasswordDialogWithMessageBoxAnswers) {
    Driver d;
    // Pressing 104 starts the nested dialog, and Cancel follows once that has closed. The password
    // still arrives, because the handler stores it directly.
    d.when("SIGN_DLG").set_text(101, "Local").set_text(102, "admin").press(104).press(IDCANCEL);
    // The refused OK leaves this dialog open and its script goes on with the next step. Only the
    // second field has to be typed again.
    d.when("NEWPASS_DLG")
        .set_text(303, "Abc")
        .set_text(304, "abc")  // differs only in case: refused
        .press(IDOK)
        .run([](Hwnd dlg) { EXPECT_TRUE(is_modal(dlg)); })
        .set_text(304, "Abc")
        .press(IDOK);
    // Queued before the dialog starts, since the box opens in the middle of a step. A part of the
    // message is enough to match it.
    d.answer_message_box(IDOK, "neodpovídají");
    SignInDlg dlg(test_app(), parent);
    EXPECT_EQ(dlg.do_modal(), IDCANCEL);
    EXPECT_EQ(dlg.password, "Abc");
    EXPECT_TRUE(d.unused().empty());
    const auto& log = d.log();
    EXPECT_NE(std::find(log.begin(), log.end(), "message box \"Chyba\": \"Hesla si neodpovídají\" -> OK"),
              log.end());
}

TEST_F(Framework, DoubleClickInTheListPostsOk) {
    Driver d;
    // The script never presses OK. IDOK can therefore come only from the command that the double
    // click posts, and on_ok then reads the line just clicked.
    d.when("SIGN_DLG")
        .set_text(101, "Remote")
        .set_text(102, "u")
        .set_text(103, "p")
        .press(106)
        .double_click_item(105, 1);
    SignInDlg dlg(test_app(), parent);
    EXPECT_EQ(dlg.do_modal(), IDOK);
    EXPECT_EQ(dlg.database, "Sample\tBasic");  // sorted: Demo, Sample
    EXPECT_TRUE(d.errors().empty());
}

// The dump of a dialog shows what the user sees: compared as text.
TEST_F(Framework, SignInDialogDumpMatchesGoldenText) {
    Driver d;
    std::string seen;
    // Nothing closes the dialog after the capture, so the script runs out and the answer is
    // Cancel.
    d.when("SIGN_DLG").set_text(101, "Local").set_text(102, "admin").set_text(103, "pw").capture(&seen);
    SignInDlg dlg(test_app(), parent);
    EXPECT_EQ(dlg.do_modal(), IDCANCEL);
    // The password appears as one star per character, two for "pw". The combo box shows sel=-1
    // because its text was typed, not chosen. OK and Refresh carry no disabled mark, as all three
    // fields are filled, and the list is empty because nobody has refreshed it.
    const std::string golden =
        "dialog #0 \"Sign in\" template=SIGN_DLG\n"
        "  static #-1 \"&Server:\"\n"
        "  combobox #101 \"Local\" items=2 sel=-1\n"
        "      \"Local\"\n"
        "      \"Remote\"\n"
        "  static #-1 \"&User:\"\n"
        "  edit #102 \"admin\" sel=5..5\n"
        "  static #-1 \"&Password:\"\n"
        "  edit #103 \"**\" [focus] [caret] [password] sel=2..2\n"
        "  button #104 \"&Change password...\"\n"
        "  button #1 \"OK\" [default]\n"
        "  button #2 \"Cancel\"\n"
        "  button #998 \"Help\"\n"
        "  static #-1 \"&Databases:\"\n"
        "  listbox #105 \"\" items=0 sel=[] caret=-1 top=0\n"
        "  button #106 \"&Refresh\"\n";
    EXPECT_EQ(seen, golden);
}

TEST_F(Framework, DataExchangeChecksFailAndKeepTheDialog) {
    // WS_GROUP on 12 opens the radio group and the one on 14 closes it, so the group is 12 and 13
    // only.
    test_app().module().add_dialog(
        {"NUM_DLG",
         "Number",
         WS_CAPTION,
         0,
         0,
         100,
         60,
         {{10, "edit", "", WS_TABSTOP, 4, 4, 60, 12},
          {11, "edit", "", WS_TABSTOP, 4, 20, 60, 12},
          {12, "button", "A", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 4, 34, 20, 10},
          {13, "button", "B", BS_AUTORADIOBUTTON, 30, 34, 20, 10},
          {14, "button", "On", BS_AUTOCHECKBOX | WS_GROUP, 60, 34, 20, 10},
          {IDOK, "button", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 4, 46, 30, 12}}});
    class NumDlg : public Dialog {
    public:
        NumDlg() : Dialog(test_app(), "NUM_DLG") {}
        // choice is an index within the group: 1 means button 13, and 0 means button 12.
        int number = 5, choice = 1, on = 1;
        std::string name = "abc";

    protected:
        void do_data_exchange(DataExchange& dx) override {
            dx.text(10, number);
            // The limit of 4 is also given to the edit itself, which the script checks with
            // EM_GETLIMITTEXT.
            dx.text(11, name, 4);
            dx.radio(12, choice);
            dx.check(14, on);
        }
    };
    Driver d;
    // "x1" fails in the first exchange, so the members are not accepted and the dialog stays with
    // the focus on 10. Then 12 is entered, A is chosen in place of B and the box is cleared, which
    // gives 12, 0 and 0.
    d.when("NUM_DLG")
        .run([](Hwnd dlg) {
            // Loading put the members into the controls.
            EXPECT_EQ(get_dlg_item_text(dlg, 10), "5");
            EXPECT_EQ(is_dlg_button_checked(dlg, 13), BST_CHECKED);
            EXPECT_EQ(is_dlg_button_checked(dlg, 14), BST_CHECKED);
            EXPECT_EQ(send_dlg_item_message(dlg, 11, EM_GETLIMITTEXT), 4);
        })
        .set_text(10, "x1")
        .press(IDOK)  // not a number: a message box, the focus on 10
        .run([](Hwnd dlg) { EXPECT_EQ(get_focus(), get_dlg_item(dlg, 10)); })
        .set_text(10, "12")
        .check(12)
        .check(14, false)
        .press(IDOK);
    // One answer is queued, so a second message box would find none.
    d.answer_message_box(IDOK, "celé číslo");
    NumDlg dlg;
    EXPECT_EQ(dlg.do_modal(), IDOK);
    EXPECT_EQ(dlg.number, 12);
    EXPECT_EQ(dlg.choice, 0);
    EXPECT_EQ(dlg.on, 0);
    EXPECT_TRUE(d.unused().empty());
}

// The framework's own messages come from its string table: the length
// check names its limit, and help without a help file says it could not
// start.
TEST_F(Framework, FrameworkMessagesComeFromItsStringTable) {
    EXPECT_EQ(framework_string(kStrHelpNotStarted), "Spuštění nápovědy selhalo.");
    // The limit takes the place of %1 in the text.
    EXPECT_EQ(format_string(framework_string(kStrTextTooLong), {"4"}), "Zadejte prosím ne více než 4 znaků.");
    // %2 and %1 may come in any order, %% gives one percent sign, %3 has no argument and vanishes,
    // and %x is no placeholder and stays. The vanished %3 leaves the two blanks side by side.
    EXPECT_EQ(format_string("%2-%1 %% %3 %x", {"a", "b"}), "b-a %  %x");

    // IntDlg below uses this template again, and its copy goes into another library.
    test_app().module().add_dialog({"LEN_DLG",
                                    "Length",
                                    WS_CAPTION,
                                    0,
                                    0,
                                    100,
                                    40,
                                    {{11, "edit", "", WS_TABSTOP, 4, 4, 60, 12},
                                     {IDOK, "button", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 4, 20, 30, 12}}});
    class LenDlg : public Dialog {
    public:
        LenDlg() : Dialog(test_app(), "LEN_DLG") {}
        std::string name = "abc";

    protected:
        // Loading sets the edit's limit, and saving checks the length again. The second check
        // matters when the edit's limit has been changed in between.
        void do_data_exchange(DataExchange& dx) override { dx.text(11, name, 4); }
    };
    Driver d;
    // "abčd" takes 1 + 1 + 2 + 1 = 5 bytes and is refused. "abč" takes 4 and just fits.
    d.when("LEN_DLG")
        .run([](Hwnd dlg) {
            // Past the limit the exchange gave the edit: the program lifts it.
            send_dlg_item_message(dlg, 11, EM_LIMITTEXT, 100);
        })
        .set_text(11, "abčd")  // four characters, five bytes: the limit counts bytes
        .press(IDOK)
        .set_text(11, "abč")
        .press(IDOK);
    d.answer_message_box(IDOK, "Zadejte prosím ne více než 4 znaků.");
    LenDlg dlg;
    EXPECT_EQ(dlg.do_modal(), IDOK);
    EXPECT_EQ(dlg.name, "abč");
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();

    // An integer out of range fails with 61714 (the same one-edit template);
    // the library's own texts of
    // 61712 and 61714 come first, a library without them gets the
    // framework's.
    class IntDlg : public Dialog {
    public:
        // The App decides both where the template is found and whose texts the messages use.
        explicit IntDlg(App& app) : Dialog(app, "LEN_DLG") {}
        int limit = 5;

    protected:
        void do_data_exchange(DataExchange& dx) override {
            // The text must first be a number before its range is looked at. "abc" therefore
            // brings up the integer message alone.
            dx.text(11, limit);
            dx.int_range(11, limit, 1, 65535);
        }
    };
    App own("FRAMEWORK_OWN.DLL", "Vlastní");
    // A dialog is looked up in the module of its own App, so the template has to be there too.
    own.module().add_dialog(*test_app().module().dialog("LEN_DLG"));
    own.module().add_string(kStrNotInteger, "Vlastní: celé číslo.");
    own.module().add_string(kStrIntegerRange, "Vlastní: od %1 do %2");
    struct Case {
        App* app;
        const char* not_integer;
        const char* range;
    };
    // The same script runs against a library with its own two texts and one without them. Only the
    // expected messages differ.
    for (const Case& c : {Case{&own, "Vlastní: celé číslo.", "Vlastní: od 1 do 65535"},
                          Case{&test_app(), "Zadejte celé číslo.", "Zadejte celé číslo od 1 do 65535."}}) {
        Driver r;
        // Tries both sides of the range: 0 and 65536 are refused, "abc" is no number, and 65535 is
        // accepted because the upper bound belongs to the range.
        r.when("LEN_DLG")
            .set_text(11, "0")
            .press(IDOK)
            .set_text(11, "65536")
            .press(IDOK)
            .set_text(11, "abc")
            .press(IDOK)
            .set_text(11, "65535")
            .press(IDOK);
        // Three answers for three refusals, queued in the order in which the boxes appear.
        r.answer_message_box(IDOK, c.range)
            .answer_message_box(IDOK, c.range)
            .answer_message_box(IDOK, c.not_integer);
        IntDlg dlg(*c.app);
        EXPECT_EQ(dlg.do_modal(), IDOK);
        EXPECT_EQ(dlg.limit, 65535);
        EXPECT_TRUE(r.unused().empty()) << r.unused().front();
    }

    // Help that cannot start (no help file) shows 61703 and answers false.
    App no_help("FRAMEWORK_NOHELP.DLL", "Bez nápovědy");
    // This driver has no script, since only a message box is expected.
    Driver h;
    h.answer_message_box(IDOK, "Spuštění nápovědy selhalo.");
    EXPECT_FALSE(no_help.win_help(nullptr, 50005));
    EXPECT_TRUE(h.unused().empty());
    // The request was refused before it reached the shell; SetUp had emptied the list.
    EXPECT_TRUE(w32::help_requests().empty());
}

// ---- property sheets -------------------------------------------------------

class CountingPage : public PropertyPage {
public:
    // Each page has one edit, tied to value by the id given here, so a single class serves all the
    // templates.
    CountingPage(App& app, ResId id, int edit_id) : PropertyPage(app, std::move(id)), edit_id_(edit_id) {}
    std::string value;
    int inits = 0, activations = 0, applies = 0, resets = 0;
    // Set by a test while the sheet is open, to make the page hold the user back.
    bool refuse_leave = false;

protected:
    bool on_init_dialog() override {
        ++inits;
        // The base class loads value into the edit.
        return PropertyPage::on_init_dialog();
    }
    bool on_set_active() override {
        ++activations;
        return true;
    }
    // A refusal skips the base class, which would otherwise take the edit's text into value.
    bool on_kill_active() override { return !refuse_leave && PropertyPage::on_kill_active(); }
    bool on_apply() override {
        ++applies;
        return true;
    }
    void on_reset() override { ++resets; }
    void do_data_exchange(DataExchange& dx) override { dx.text(edit_id_, value); }

private:
    int edit_id_;
};

class Sheets : public Framework {
protected:
    void SetUp() override {
        Framework::SetUp();
        Module& m = test_app().module();
        // Pages are child windows inside the sheet, unlike the dialogs above. They are found by
        // number rather than by name.
        m.add_dialog(
            {230, "Zobrazení", WS_CHILD, 0, 0, 150, 80, {{1032, "edit", "", WS_TABSTOP, 4, 4, 80, 12}}});
        m.add_dialog({231, "Lupa", WS_CHILD, 0, 0, 150, 80, {{1026, "edit", "", WS_TABSTOP, 4, 4, 80, 12}}});
        m.add_dialog(
            {232, "Globální", WS_CHILD, 0, 0, 160, 90, {{1047, "edit", "", WS_TABSTOP, 4, 4, 80, 12}}});
    }
};

TEST_F(Sheets, PagesAreCreatedWhenFirstShownAndOkAppliesCreatedPages) {
    // The edit ids differ from page to page, so a script step such as set_text(1047, ...) names
    // its page without doubt.
    CountingPage display(test_app(), 230, 1032), zoom(test_app(), 231, 1026), global(test_app(), 232, 1047);
    display.value = "#Missing";
    zoom.value = "z";
    global.value = "g";
    // The last argument is the start page, counted from 0, so the sheet opens on global.
    PropertySheet sheet(test_app(), "Volby", parent, 2);
    sheet.add_page(&display);
    sheet.add_page(&zoom);
    sheet.add_page(&global);
    std::vector<int> activated;
    sheet.on_page_activated = [&](int i) { activated.push_back(i); };
    Driver d;
    std::string shown;
    // Going to page 0 leaves global, which takes "G2" at that moment, and creates display. The
    // page zoom is never visited.
    d.when("Volby")
        .run([&](Hwnd) {
            EXPECT_TRUE(global.created());
            EXPECT_FALSE(display.created());
            EXPECT_FALSE(zoom.created());
        })
        .set_text(1047, "G2")
        .page(0)
        .set_text(1032, "#Chybí")
        .capture(&shown)
        .press(IDOK);
    EXPECT_EQ(sheet.do_modal(), IDOK);
    EXPECT_EQ(global.value, "G2");       // taken when the page was left
    EXPECT_EQ(display.value, "#Chybí");  // taken by OK from the active page
    EXPECT_EQ(zoom.value, "z");          // never shown: keeps its value
    EXPECT_EQ(zoom.inits, 0);
    EXPECT_EQ(zoom.applies, 0);
    EXPECT_EQ(display.applies, 1);
    EXPECT_EQ(global.applies, 1);
    // The start page is reported as well, not only the changes that follow.
    EXPECT_EQ(activated, (std::vector<int>{2, 0}));
    EXPECT_EQ(sheet.hwnd(), nullptr);
    // The windows of the pages end with the sheet, while the page objects stay and can be
    // examined.
    EXPECT_FALSE(display.created());
    // The hidden page stays in the dump, marked hidden.
    EXPECT_NE(shown.find("tabcontrol #12320 \"\" tabs=3 sel=0"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  dialog #0 \"Globální\" [hidden] template=232"), std::string::npos) << shown;
    EXPECT_NE(shown.find("    edit #1032 \"#Chybí\""), std::string::npos) << shown;
    EXPECT_TRUE(d.unused().empty());
}

TEST_F(Sheets, APageThatRefusesToBeLeftKeepsTheSheetAndCancelResets) {
    CountingPage display(test_app(), 230, 1032), zoom(test_app(), 231, 1026);
    PropertySheet sheet(test_app(), "Volby", parent);
    sheet.add_page(&display);
    sheet.add_page(&zoom);
    Driver d;
    // The script is matched by the name PropertySheet here, while the other sheets are found by
    // caption. A refused page change is no script error, so the steps simply go on; OK is refused
    // too because it must leave the active page first. Once the page gives way, page 1 is created,
    // and so Cancel resets both.
    d.when("PropertySheet")
        .run([&](Hwnd) { display.refuse_leave = true; })
        .page(1)
        .run([&](Hwnd) { EXPECT_EQ(sheet.active_index(), 0); })
        .press(IDOK)  // refused as well: the page cannot be left
        .run([&](Hwnd dlg) {
            EXPECT_TRUE(is_modal(dlg));
            display.refuse_leave = false;
        })
        .page(1)
        .press(IDCANCEL);
    EXPECT_EQ(sheet.do_modal(), IDCANCEL);
    EXPECT_EQ(display.resets, 1);
    EXPECT_EQ(zoom.resets, 1);
    EXPECT_EQ(display.applies + zoom.applies, 0);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
}

TEST_F(Sheets, WithoutDriverTheSheetIsCancelled) {
    CountingPage display(test_app(), 230, 1032);
    PropertySheet sheet(test_app(), "Volby", parent, 7);  // a start page past the end shows the first
    sheet.add_page(&display);
    EXPECT_EQ(sheet.do_modal(), IDCANCEL);
    // Even a sheet that is cancelled at once has created its first page, and therefore resets it.
    EXPECT_EQ(display.inits, 1);
    EXPECT_EQ(display.resets, 1);
}

// A wizard page that offers the buttons it was given and may refuse Next.
class WizardPage : public CountingPage {
public:
    // The buttons are combined flags, kept here until the page is shown.
    WizardPage(App& app, ResId id, int edit_id, std::uint32_t buttons)
        : CountingPage(app, std::move(id), edit_id), buttons_(buttons) {}
    bool refuse_next = false;
    bool refuse_finish = false;
    // Counts attempts, including those the page refuses.
    int finishes = 0;

protected:
    bool on_set_active() override {
        // Done at each activation, because the buttons belong to the sheet and not to the page.
        sheet()->set_wizard_buttons(buttons_);
        return CountingPage::on_set_active();
    }
    // Minus one keeps the wizard on this page, and 0 goes on to the next one.
    int on_wizard_next() override { return refuse_next ? -1 : 0; }
    bool on_wizard_finish() override {
        ++finishes;
        return !refuse_finish;
    }

private:
    std::uint32_t buttons_;
};

TEST_F(Sheets, WizardModeStepsThroughThePagesAndFinishes) {
    using S = PropertySheet;
    // The flags decide the strings compared below: Next and Finish give 011, Back and Next with a
    // disabled Finish give 110.
    WizardPage intro(test_app(), 230, 1032, S::kWizNext | S::kWizFinish);
    WizardPage middle(test_app(), 231, 1026, S::kWizBack | S::kWizNext | S::kWizDisabledFinish);
    CountingPage last(test_app(), 232, 1047);  // sets no buttons: the sheet's own choice
    PropertySheet sheet(test_app(), "Průvodce", parent);
    sheet.set_wizard_mode(true);
    sheet.add_page(&intro);
    sheet.add_page(&middle);
    sheet.add_page(&last);
    // Which of Back, Next and Finish are enabled.
    auto buttons = [](Hwnd dlg) {
        std::string s;
        // One digit per button in the order Back, Next, Finish; the page without a choice of its
        // own gets 101.
        for (int id : {S::kWizardBackId, S::kWizardNextId, S::kWizardFinishId})
            s += is_window_enabled(get_dlg_item(dlg, id)) ? "1" : "0";
        return s;
    };
    std::vector<std::string> seen;
    std::string shown;
    Driver d;
    // Walks forward over a refused Next to the last page, then back to the first, where Finish is
    // enabled. On the middle page Finish is pressed while disabled, so its handler must not run at
    // all.
    d.when("Průvodce")
        .run([&](Hwnd dlg) { seen.push_back(buttons(dlg)); })
        .capture(&shown)
        .wizard_next()
        .run([&](Hwnd dlg) {
            seen.push_back(buttons(dlg));
            middle.refuse_next = true;
        })
        .wizard_next()  // refused: the page stays
        .run([&](Hwnd) {
            EXPECT_EQ(sheet.active_index(), 1);
            middle.refuse_next = false;
        })
        .wizard_next()
        .run([&](Hwnd dlg) {
            seen.push_back(buttons(dlg));
            EXPECT_EQ(sheet.active_index(), 2);
        })
        .wizard_back()
        .run([&](Hwnd) { middle.refuse_finish = true; })
        .press(S::kWizardFinishId)  // disabled on this page: the step is an error
        .run([&](Hwnd) { EXPECT_EQ(middle.finishes, 0); })
        .wizard_back()
        .wizard_finish();
    // The end code is the id of the Finish button, not IDOK.
    EXPECT_EQ(sheet.do_modal(), 12325);
    EXPECT_EQ(seen, (std::vector<std::string>{"011", "110", "101"}));
    EXPECT_EQ(intro.finishes, 1);
    EXPECT_EQ(intro.applies + middle.applies + last.applies, 0);  // Finish is no OK
    // The one error is the press on the disabled Finish; the refused Next is none.
    EXPECT_EQ(d.errors().size(), 1u);
    // No tabs, and the wizard's buttons in place of OK.
    EXPECT_EQ(shown.find("tabcontrol"), std::string::npos) << shown;
    // The dump was taken on the first page, where there is nothing to go back to.
    EXPECT_NE(shown.find("button #12323 \"< &Zpět\" [disabled]"), std::string::npos) << shown;
    EXPECT_NE(shown.find("button #12325 \"Dokončit\""), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\"OK\""), std::string::npos) << shown;
}

TEST_F(Sheets, WizardCancelResetsTheCreatedPages) {
    CountingPage one(test_app(), 230, 1032), two(test_app(), 231, 1026);
    PropertySheet sheet(test_app(), "Průvodce", parent);
    sheet.set_wizard_mode(true);
    sheet.add_page(&one);
    sheet.add_page(&two);
    Driver d;
    // Enter moves to the second page and so creates it, which is why two pages are reset.
    d.when("Průvodce").key(VK_RETURN).press(IDCANCEL);  // Enter is Next
    EXPECT_EQ(sheet.do_modal(), IDCANCEL);
    EXPECT_EQ(one.resets + two.resets, 2);
    EXPECT_EQ(two.inits, 1);
}

// ---- window objects ----------------------------------------------------------

class CountingWnd : public Wnd {
public:
    int chars = 0;
    bool final_seen = false;

protected:
    LResult window_proc(std::uint32_t msg, WParam wp, LParam lp) override {
        // Counted first and then passed on; without default_proc the edit would never receive the
        // character.
        if (msg == WM_CHAR) ++chars;
        return default_proc(msg, wp, lp);
    }
    // Called when the window is destroyed while the object is still bound to it.
    void on_final_message() override { final_seen = true; }
};

TEST_F(Framework, WindowObjectsSeeMessagesFirstAndUnbind) {
    const Hwnd edit = child("edit", "", WS_TABSTOP, 7, 20);
    {
        // The inner block destroys the object while the window lives on, to show that the
        // destructor unbinds it.
        CountingWnd obj;
        ASSERT_TRUE(obj.subclass(edit));
        EXPECT_EQ(Wnd::from_handle(edit), &obj);
        CountingWnd other;
        EXPECT_FALSE(other.subclass(edit));  // one object per window
        // Typed characters go to the window with the focus and wait in the queue until they are
        // pumped.
        set_focus(edit);
        type_text("ab");
        pump_messages();
        EXPECT_EQ(obj.chars, 2);
        EXPECT_EQ(get_window_text(edit), "ab");  // the edit still did its work
    }
    EXPECT_EQ(Wnd::from_handle(edit), nullptr);
    // The window is back on the procedure of its class, so no message can reach the destroyed
    // object.
    EXPECT_EQ(get_window_proc(edit), class_proc("edit"));
    // Now the other order: the window goes first, and the object must notice and drop its handle.
    CountingWnd obj;
    ASSERT_TRUE(obj.subclass(edit));
    destroy_window(edit);
    EXPECT_TRUE(obj.final_seen);
    EXPECT_EQ(obj.hwnd(), nullptr);
}

}  // namespace
}  // namespace cvn::winui::test
