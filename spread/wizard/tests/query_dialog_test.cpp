// The open/save dialog against the test server: its screens, the checks of
// OK, all databases, the local store, files, Cancel, failing listings,
// help, and one local context a run however often "&Klient" is chosen.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "cvn/test/golden.hpp"
#include "cvn/w32/shell.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "item_list.hpp"
#include "query_dialog.hpp"
#include "query_location.hpp"
#include "wizard_world.hpp"

namespace cvn::wizard::test {
namespace {

using namespace cvn::winui;

// Runs the modal open/save dialog against a test server and compares its end code, the location it
// fills and the message boxes it raises with what each case expects. A Driver has to hold the
// steps for template "1209", the message box answers and any file choice before do_modal starts,
// since the call returns when the dialog has ended. The fixture keeps the world, the location and
// the option flag for a whole test, so loops that need an empty location reset it themselves.
constexpr std::uint32_t kQueryObject = 0x10000;

// Compares a dump with its golden file (CVN_UPDATE_GOLDEN=1 rewrites it).
void expect_golden(const std::string& name, const std::string& seen) {
    cvn::test::expect_golden_file(CVN_WIZ_GOLDEN_DIR, name, seen);
}

// Sets up application Acme with queries in two databases: in Plan, q1 is unlocked, q2 is locked by
// viewer and mine is locked by admin; in Sales, s1 is unlocked. The cases below treat admin's lock
// as the user's own.
class QueryDialog : public ::testing::Test {
protected:
    explicit QueryDialog(std::uint16_t max_contexts = 0) : w(true, max_contexts) {
        reset();
        cvn::w32::clear_requests();
        EXPECT_EQ(CvnCreateDatabase(w.ctx, "Acme", "Sales", 0), 0);
        plant("Plan", "q1");
        plant("Plan", "q2", "viewer");
        plant("Plan", "mine", "admin");
        plant("Sales", "s1");
    }
    ~QueryDialog() override { reset(); }

    void plant(const char* db, const char* name, const char* locked_by = "") {
        // The object goes straight into the server's model instead of through the client API, so a
        // lock can be given to a user who never logged in here.
        auto m = w.server_->model();
        cvn::testserver::StoredObject o;
        o.type = kQueryObject;
        o.app = "Acme";
        o.db = db;
        o.name = name;
        o.content = {1};
        o.locked_by = locked_by;
        m->objects.push_back(o);
    }
    // Runs the dialog; its end code.
    std::intptr_t run(bool open_mode, std::int32_t* option = nullptr) {
        // Without an option of its own the run uses the fixture's flag, whose value carries over
        // from one run to the next within a test.
        CQueryFileDialog dlg(&loc, open_mode, option != nullptr ? option : &flag, w.ctx);
        return dlg.do_modal();
    }
    std::string name() const { return field_text(loc.name, sizeof loc.name); }
    std::string app() const { return field_text(loc.application, sizeof loc.application); }
    std::string db() const { return field_text(loc.database, sizeof loc.database); }

    WizardWorld w;
    QueryLocation loc{};
    std::int32_t flag = 1;
};

TEST_F(QueryDialog, BothModesAtStart) {
    for (bool open_mode : {true, false}) {
        SCOPED_TRACE(open_mode);
        Driver d;
        std::string seen;
        d.when("1209").capture(&seen).press(IDCANCEL);
        EXPECT_EQ(run(open_mode), IDCANCEL);
        expect_golden(open_mode ? "open_start" : "save_start", seen);
    }
}

// An OK that is refused, or whose question is answered No, leaves the dialog open. Those cases
// therefore press IDCANCEL afterwards and expect it as the end code, while accepted cases stop at
// IDOK.
TEST_F(QueryDialog, OkChecksTheNameTheApplicationAndTheLocks) {
    struct Case {
        const char* name;
        bool open_mode;
        std::function<void(DialogScript&)> steps;
        std::vector<std::pair<int, std::string>> boxes;  // answer, text part
        std::intptr_t result;
    };
    const Case cases[] = {
        {"no name",
         true,
         [](DialogScript& s) { s.press(IDOK).press(IDCANCEL); },
         {{IDOK, "Musíte určit jméno objektu."}},
         IDCANCEL},
        {"a name not listed",
         true,
         [](DialogScript& s) { s.set_text(301, "nosuch").press(IDOK).press(IDCANCEL); },
         {{IDOK, "Tento dotaz neexistuje."}},
         IDCANCEL},
        {"open without the lock, No",
         true,
         [](DialogScript& s) { s.set_text(301, "q1").check(1064, false).press(IDOK).press(IDCANCEL); },
         {{IDNO, "není uzamčen. Chcete pokračovat?"}},
         IDCANCEL},
        {"open without the lock, Yes",
         true,
         [](DialogScript& s) { s.set_text(301, "q1").check(1064, false).press(IDOK); },
         {{IDYES, "není uzamčen. Chcete pokračovat?"}},
         IDOK},
        {"open with the lock",
         true,
         [](DialogScript& s) { s.set_text(301, "q1").check(1064, true).press(IDOK); },
         {},
         IDOK},
        {"save over an unlocked query, No",
         false,
         [](DialogScript& s) { s.set_text(301, "q1").press(IDOK).press(IDCANCEL); },
         {{IDNO, "Objekt průvodce není uzamčen. Chcete jej přepsat?"}},
         IDCANCEL},
        {"save over a query another user locked",
         false,
         [](DialogScript& s) { s.set_text(301, "q2").press(IDOK).press(IDCANCEL); },
         {{IDOK, "uzamčen jiným uživatelem"}},
         IDCANCEL},
        {"save over a query this user locked",
         false,
         [](DialogScript& s) { s.set_text(301, "mine").press(IDOK); },
         {},
         IDOK},
        {"save a new query", false, [](DialogScript& s) { s.set_text(301, "new").press(IDOK); }, {}, IDOK},
        {"no application (an empty local store)",
         false,
         [](DialogScript& s) { s.check(202).set_text(301, "x").press(IDOK).press(IDCANCEL); },
         {{IDOK, "Musíte určit aplikaci."}},
         IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted case fills the location, and the next case must not start from those names.
        loc = QueryLocation{};
        Driver d;
        c.steps(d.when("1209"));
        for (const auto& [button, text] : c.boxes) d.answer_message_box(button, text);
        EXPECT_EQ(run(c.open_mode), c.result);
        // A box that never appears leaves its answer unused, and a step that is never reached is
        // left over as well, so this catches a missing question even when the end code is right.
        EXPECT_TRUE(d.unused().empty()) << ::testing::PrintToString(d.unused());
        EXPECT_TRUE(d.errors().empty()) << ::testing::PrintToString(d.errors());
        if (c.result == IDOK) {
            EXPECT_EQ(app(), "Acme");
            EXPECT_EQ(db(), "Plan");
            EXPECT_EQ(loc.context, w.ctx);
        }
    }
}

// Picking the first line of the database box merges the queries of Plan and Sales in one list. The
// chosen s1 lies in Sales, yet the location's database stays empty.
TEST_F(QueryDialog, AllDatabasesListsEveryDatabaseAndStoresNone) {
    Driver d;
    std::string listed;
    d.when("1209")
        .pick(602, 0)
        .run([&](Hwnd dlg) {
            const Hwnd list = get_dlg_item(dlg, 501);
            const int n = static_cast<int>(send_message(list, LB_GETCOUNT));
            for (int i = 0; i < n; ++i) {
                char text[32] = {};
                send_message(list, LB_GETTEXT, static_cast<WParam>(i), reinterpret_cast<LParam>(text));
                listed += std::string(text) + " ";
            }
        })
        .set_text(301, "s1")
        .press(IDOK);
    EXPECT_EQ(run(true), IDOK);
    // The list is in name order and not in the order of planting: mine was planted after q1 and q2
    // but comes first.
    EXPECT_EQ(listed, "mine q1 q2 s1 ");
    EXPECT_EQ(name(), "s1");
    EXPECT_EQ(db(), "");
    EXPECT_EQ(flag, 1);
}

TEST_F(QueryDialog, TheLoginsDatabaseIsChosenByItsWholeName) {
    // "Plan2" listed before "Plan" begins with the login's "Plan".
    ASSERT_EQ(CvnCreateDatabase(w.ctx, "Acme", "Plan2", 0), 0);
    {
        auto m = w.server_->model();
        auto& dbs = m->find_application("Acme")->databases;
        const auto at = std::find_if(dbs.begin(), dbs.end(), [](const auto& d) { return d.name == "Plan2"; });
        ASSERT_NE(at, dbs.end());
        // Moves Plan2 to the front and keeps the order of the others: Plan, Sales, Plan2 becomes
        // Plan2, Plan, Sales. A search by prefix would then stop at Plan2.
        std::rotate(dbs.begin(), at, at + 1);
    }
    for (bool open_mode : {true, false}) {
        SCOPED_TRACE(open_mode);
        Driver d;
        std::string chosen;
        d.when("1209")
            .run([&](Hwnd dlg) {
                const Hwnd combo = get_dlg_item(dlg, 602);
                chosen = box_line(combo, static_cast<int>(send_message(combo, CB_GETCURSEL)), true);
            })
            .set_text(301, "q1")
            .press(IDOK);
        // Saving over the unlocked q1 raises the overwrite question, while the open pass has no
        // answer scripted.
        if (!open_mode) d.answer_message_box(IDYES, "není uzamčen");
        EXPECT_EQ(run(open_mode), IDOK);
        EXPECT_EQ(chosen, "Plan");
        EXPECT_EQ(db(), "Plan");
        EXPECT_TRUE(d.unused().empty());
    }
}

// The server matches names without letter case: a login made active as
// "acme" and "plan" finds the listed Acme and Plan preselected.
TEST_F(QueryDialog, TheLoginsNamesAreChosenWithoutLetterCase) {
    const CVN_HCTX lower = cvn::test::ApiWorld::login_active(w.h, "admin", kAdminPassword, "acme", "plan");
    CvnActiveLogin active{};
    ASSERT_EQ(CvnGetActiveEx(lower, &active), 0);
    // The test depends on the login keeping the lower-case spelling; if it were changed to Acme
    // here, the preselection would prove nothing about letter case.
    ASSERT_STREQ(active.application, "acme");
    for (bool open_mode : {true, false}) {
        SCOPED_TRACE(open_mode);
        loc = QueryLocation{};
        Driver d;
        std::string chosen;
        d.when("1209")
            .run([&](Hwnd dlg) {
                for (int id : {601, 602}) {
                    const Hwnd combo = get_dlg_item(dlg, id);
                    const auto at = send_message(combo, CB_GETCURSEL);
                    // CB_GETCURSEL gives a negative value when nothing is selected, and the dash
                    // makes that visible in the comparison with "Acme Plan ".
                    chosen += (at < 0 ? std::string("-") : box_line(combo, static_cast<int>(at), true)) + " ";
                }
            })
            .set_text(301, open_mode ? "q1" : "new")
            .press(IDOK);
        // The dialog is built here because run() passes the fixture's context, and this test needs
        // the lower-case login.
        CQueryFileDialog dlg(&loc, open_mode, &flag, lower);
        EXPECT_EQ(dlg.do_modal(), IDOK);
        EXPECT_EQ(chosen, "Acme Plan ");
        EXPECT_TRUE(d.unused().empty());
        EXPECT_TRUE(d.message_boxes().empty());
        // The location gets the names as the server lists them, not as the login spelled them.
        EXPECT_EQ(app(), "Acme");
        EXPECT_EQ(db(), "Plan");
        EXPECT_EQ(name(), open_mode ? "q1" : "new");
    }
    EXPECT_EQ(CvnLogout(lower), 0);
}

TEST_F(QueryDialog, AFilePathLongerThanTheLocationHoldsIsRefused) {
    // The path has 307 characters: the slash, 300 letters and the 6 of "/q.wiz". Cutting it to fit
    // would name a different file, so the dialog has to warn and stay open until IDCANCEL.
    const std::string path = "/" + std::string(300, 'd') + "/q.wiz";
    Driver d;
    d.when("1209").check(202).press(706).press(IDCANCEL);
    d.choose_file(path);
    d.answer_message_box(IDOK, "");
    EXPECT_EQ(run(true), IDCANCEL);
    EXPECT_TRUE(d.unused().empty());
    ASSERT_EQ(d.message_boxes().size(), 1u);
    // The type also carries the button bits, so the mask leaves just the icon for the comparison.
    EXPECT_EQ(d.message_boxes()[0].type & MB_ICONMASK, MB_ICONWARNING);
    EXPECT_EQ(name(), "");
}

TEST_F(QueryDialog, ANinthCharacterCannotBeTyped) {
    Driver d;
    // The letters are typed into the focused field because an edit control's text limit acts on
    // typing and not on text set by a program. Of the nine letters the final i is dropped, which
    // leaves eight.
    d.when("1209").focus(301).run([](Hwnd) { type_text("abcdefghi"); }).press(IDOK);
    EXPECT_EQ(run(false), IDOK);
    EXPECT_EQ(name(), "abcdefgh");
}

TEST_F(QueryDialog, TheClientListsTheLocalStoreAndFilesGiveAFileLocation) {
    CVN_HCTX local = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(w.h, nullptr, nullptr, &local), 0);
    ASSERT_EQ(CvnCreateApplication(local, "Demo"), 0);
    // The context is ended before the dialog runs, but the application Demo stays in the local
    // store, where the dialog has to find it through a context of its own.
    ASSERT_EQ(CvnDeleteLocalContext(local), 0);
    Driver d;
    std::string apps;
    bool file_button = false;
    d.when("1209")
        .check(202)
        .run([&](Hwnd dlg) {
            const Hwnd combo = get_dlg_item(dlg, 601);
            const int n = static_cast<int>(send_message(combo, CB_GETCOUNT));
            for (int i = 0; i < n; ++i) {
                char text[32] = {};
                send_message(combo, CB_GETLBTEXT, static_cast<WParam>(i), reinterpret_cast<LParam>(text));
                // The names are joined without a separator, so a second named application would
                // make the result differ from "Demo".
                apps += text;
            }
            file_button = is_window_enabled(get_dlg_item(dlg, 706));
        })
        .press(706);
    // No IDOK is scripted: choosing a file through the button ends the dialog with IDOK by itself.
    // The whole path then goes into the name field, and application, database and server stay
    // empty.
    const std::string path = w.sandbox.dir().file("chosen.wiz");
    w.sandbox.dir().write("chosen.wiz", std::string("x"));
    d.choose_file(path);
    EXPECT_EQ(run(true), IDOK);
    EXPECT_EQ(apps, "Demo");
    EXPECT_TRUE(file_button);
    EXPECT_NE(loc.context, w.ctx);
    EXPECT_NE(loc.context, nullptr);
    EXPECT_EQ(name(), path);
    EXPECT_EQ(app(), "");
    EXPECT_EQ(db(), "");
    EXPECT_EQ(field_text(loc.server, sizeof loc.server), "");
    // The location carries the local context now; its owner ends it.
    EXPECT_EQ(CvnDeleteLocalContext(loc.context), 0);
}

TEST_F(QueryDialog, CancelAndFailingListingsEndWithoutAName) {
    // The name is filled beforehand to show that Cancel clears it, and that neither the old q1 nor
    // the typed q2 remains.
    set_field(loc.name, sizeof loc.name, "q1");
    {
        Driver d;
        d.when("1209").set_text(301, "q2").press(IDCANCEL);
        EXPECT_EQ(run(false), IDCANCEL);
        EXPECT_EQ(name(), "");
    }
    for (std::uint16_t code : {std::uint16_t{11000}, std::uint16_t{11313}}) {
        SCOPED_TRACE(code);
        cvn::testserver::Fault f;
        f.request_code = code;
        f.message = cvn::testserver::ScriptedMessage{1051002, 4, "", ""};
        w.server_->add_fault(f);
        Driver d;
        // Nothing is scripted for this run, so its IDCANCEL does not come from a scripted button
        // press.
        EXPECT_EQ(run(true), IDCANCEL);
        // The fault is removed so that the next pass meets its own request code alone.
        w.server_->clear_faults();
    }
}

TEST_F(QueryDialog, HelpByMode) {
    for (bool open_mode : {true, false}) {
        // Clearing in each pass ties the count of exactly one request below to this run. The two
        // modes then differ in the help topic and share the file.
        cvn::w32::clear_requests();
        Driver d;
        d.when("1209").press(102).press(IDCANCEL);
        EXPECT_EQ(run(open_mode), IDCANCEL);
        const auto help = cvn::w32::help_requests();
        ASSERT_EQ(help.size(), 1u);
        EXPECT_EQ(help[0].data, open_mode ? 60009u : 60002u);
        EXPECT_EQ(help[0].file, "CVNRETWZ.HLP");
    }
}

// Allows three contexts; with the fixture's login holding one, two are left for local contexts.
class FewContexts : public QueryDialog {
protected:
    FewContexts() : QueryDialog(3) {}
};

// Each run chooses the client twice with a switch back to 201 between, which makes 12 choices over
// six runs. If every choice took a new context and kept it, the two free slots would be gone after
// the first run.
TEST_F(FewContexts, EveryRunReachesTheClientWithOneLocalContext) {
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        Driver d;
        bool client = false;
        d.when("1209")
            .check(202)
            .check(201)
            .check(202)
            .run([&](Hwnd dlg) { client = is_window_enabled(get_dlg_item(dlg, 706)); })
            .press(IDCANCEL);
        EXPECT_EQ(run(true), IDCANCEL);
        EXPECT_TRUE(client);
        EXPECT_TRUE(d.errors().empty());
        const auto numbers = w.capture.numbers();
        EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 1030006u), 0);
    }
    // No local context was left behind: both free slots can be had.
    CVN_HCTX a = nullptr, b = nullptr;
    EXPECT_EQ(CvnCreateLocalContext(w.h, nullptr, nullptr, &a), 0);
    EXPECT_EQ(CvnCreateLocalContext(w.h, nullptr, nullptr, &b), 0);
    (void)CvnDeleteLocalContext(a);
    (void)CvnDeleteLocalContext(b);
}

}  // namespace
}  // namespace cvn::wizard::test
