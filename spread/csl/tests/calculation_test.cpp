// Calculations through the layer against the test server, on the tick
// clock: the default calculation named in any letter case, the synchronous
// wait, the poll timer of an asynchronous calculation, cancelling, the
// calculation dialog, and the places that must stop the poll timer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cvn/w32/shell.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/driver.hpp"
#include "cvnapi_stream.h"
#include "operation.hpp"
#include "process_fixture.hpp"

namespace cvn::sheet::test {
namespace {

constexpr const char* kCalcEnded = "Kalkulace je ukončena.";
constexpr std::uint16_t kDefaultCalc = 10305;
constexpr std::uint16_t kPoll = 10500;
constexpr std::uint16_t kCancel = 10501;

class CalculationTest : public ProcessTest {
protected:
    // The server's default calculation of Acme/Plan answers "running" to
    // that many polls.
    void default_runs_for(int polls) {
        const std::string script = "running=" + std::to_string(polls) + "\nCALC ALL;";
        ASSERT_EQ(CvnSetDefaultCalc(rec()->context, script.c_str()), 0);
        server_->clear_request_log();
    }
    std::int16_t state() { return val(rec()->async_state); }
};

TEST_F(CalculationTest, DefaultInAnyLetterCaseRunsWithoutTheDialog) {
    TestAdapter a;
    connect(a);
    default_runs_for(0);
    for (const char* name : {"[Default]", "[default]", "[DEFAULT]"}) {
        SCOPED_TRACE(name);
        winui::Driver d;
        EXPECT_EQ(cslCalculate(n_, kOpSheet, name, 0, 0), 0);
        EXPECT_TRUE(d.log().empty());  // no dialog opened
    }
    EXPECT_EQ(logged(kDefaultCalc), 3u);
    EXPECT_EQ(logged(kPoll), 3u);
}

// The synchronous form polls until the process ends, pausing between polls.
TEST_F(CalculationTest, SynchronousCalculationWaitsForTheEnd) {
    TestAdapter a;
    connect(a);
    default_runs_for(3);
    // The cursor is process-wide: what an earlier operation left is what
    // the wait cursor gives back.
    const Cursor before = shown_cursor();
    EXPECT_EQ(cslCalculate(n_, kOpSheet, "[Default]", 0, 0), 0);
    EXPECT_EQ(logged(kPoll), 4u);
    EXPECT_EQ(sleeps_, 3);
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(val(rec()->timer), 0u);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(shown_cursor(), before);  // the wait cursor went again
}

// The first poll comes 1500 ms after the start; a process that has ended is
// reported then, once, at level 3 and without asking the adapter.
TEST_F(CalculationTest, CalculationEndingEarlyIsReportedAtTheFirstPoll) {
    TestAdapter a;
    connect(a);
    default_runs_for(0);
    ASSERT_EQ(cslCalculate(n_, kOpSheet, "[Default]", 1, 0), 0);
    EXPECT_EQ(logged(kPoll), 0u);
    EXPECT_EQ(state(), 1);
    EXPECT_NE(val(rec()->timer), 0u);
    tick(1499);
    EXPECT_EQ(logged(kPoll), 0u);
    tick(1);
    EXPECT_EQ(logged(kPoll), 1u);
    EXPECT_EQ(boxes_, std::vector<std::string>{kCalcEnded});
    EXPECT_TRUE(a.messages.empty());
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(val(rec()->timer), 0u);
    tick(20000);
    EXPECT_EQ(logged(kPoll), 1u);
    EXPECT_EQ(boxes_.size(), 1u);
}

// A running process is asked twice at each tick, then polled again 4000 ms
// later; the end message comes once.
TEST_F(CalculationTest, RunningCalculationIsPolledEvery4000Ms) {
    TestAdapter a;
    connect(a);
    default_runs_for(3);
    ASSERT_EQ(cslCalculate(n_, kOpSheet, "[Default]", 1, 0), 0);
    tick(1500);
    EXPECT_EQ(logged(kPoll), 2u);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(state(), 1);
    tick(3999);
    EXPECT_EQ(logged(kPoll), 2u);
    tick(1);
    EXPECT_EQ(logged(kPoll), 4u);
    EXPECT_EQ(boxes_, std::vector<std::string>{kCalcEnded});
    EXPECT_EQ(state(), 0);
    tick(20000);
    EXPECT_EQ(logged(kPoll), 4u);
    EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(CalculationTest, CancelStopsTheProcessAndItsPolls) {
    TestAdapter a;
    connect(a);
    default_runs_for(50);
    ASSERT_EQ(cslCalculate(n_, kOpSheet, "[Default]", 1, 0), 0);
    EXPECT_EQ(cslCancelCalc(n_, kOpSheet, 0), 0);
    EXPECT_EQ(logged(kCancel), 1u);
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(val(rec()->timer), 0u);
    tick(20000);
    EXPECT_EQ(logged(kPoll), 0u);
    EXPECT_TRUE(boxes_.empty());

    // Nothing to cancel: no calculation, an SQL query, an unconnected sheet.
    EXPECT_EQ(cslCancelCalc(n_, kOpSheet, 0), CSL_NO_CALC);
    rec()->async_state = 2;
    EXPECT_EQ(cslCancelCalc(n_, kOpSheet, 0), CSL_NO_CALC);
    rec()->async_state = 0;
    EXPECT_EQ(cslCancelCalc(n_, "[Book1]Unconnected", 0), CSL_NOT_CONNECTED);
    EXPECT_EQ(logged(kCancel), 1u);
}

// A calculation that cannot start returns the client API's number and
// leaves no timer.
TEST_F(CalculationTest, CalculationThatCannotStartReturnsTheServersNumber) {
    TestAdapter a;
    connect(a);
    default_runs_for(50);
    ASSERT_EQ(cslCalculate(n_, kOpSheet, "[Default]", 1, 0), 0);
    // The context is busy with the running process.
    const std::int32_t rc = cslCalculate(n_, kOpSheet, "[Default]", 1, 0);
    EXPECT_GT(rc, 1000000);
    EXPECT_EQ(logged(kDefaultCalc), 1u);
    EXPECT_EQ(state(), 1);
    EXPECT_EQ(cslCancelCalc(n_, kOpSheet, 0), 0);
}

// A named script runs the stored calculation script (10301) when the
// user's calculation list allows it; one it does not allow never starts.
TEST_F(CalculationTest, NamedScriptRunsTheStoredScript) {
    TestAdapter a;
    connect(a);
    {
        auto m = server_->model();
        cvn::testserver::StoredObject script;
        script.type = 2;
        script.app = "Acme";
        script.db = "Plan";
        script.name = "Long";
        const std::string text = "running=2\nCALC ALL;";
        script.content.assign(text.begin(), text.end());
        m->objects.push_back(std::move(script));
        m->calc_lists.push_back({"admin", "Acme", "Plan", 0, {"Long", "CalcAll"}});
    }
    EXPECT_EQ(cslCalculate(n_, kOpSheet, "Long", 0, 0), 0);
    ASSERT_EQ(logged(10301), 1u);
    EXPECT_EQ(logged(kPoll), 3u);
    EXPECT_EQ(sleeps_, 2);
    const std::int32_t rc = cslCalculate(n_, kOpSheet, "Nowhere", 1, 0);
    EXPECT_EQ(rc, 1030214);
    EXPECT_EQ(logged(10301), 1u);
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(val(rec()->timer), 0u);
}

// The instance's end stops the poll timer and logs the sheet out.
TEST_F(CalculationTest, TerminateStopsThePollTimer) {
    TestAdapter a;
    connect(a);
    default_runs_for(50);
    ASSERT_EQ(cslCalculate(n_, kOpSheet, "[Default]", 1, 0), 0);
    EXPECT_EQ(cslTerminate(n_), 0);
    forget(n_);
    EXPECT_EQ(logged(10001), 1u);
    tick(20000);
    EXPECT_EQ(logged(kPoll), 0u);
    EXPECT_TRUE(boxes_.empty());
}

// A disconnect refused for a running calculation polls the sheet again
// 4000 ms later; once the calculation has ended the disconnect works.
TEST_F(CalculationTest, RefusedDisconnectPollsAgainAfter4000Ms) {
    TestAdapter a;
    connect(a);
    default_runs_for(1);
    ASSERT_EQ(cslCalculate(n_, kOpSheet, "[Default]", 1, 0), 0);
    tick(1000);
    EXPECT_EQ(cslDisconnect(n_, kOpSheet, CSL_OP_MACRO), CSL_CALC_RUNNING);
    tick(3999);
    EXPECT_EQ(logged(kPoll), 0u);
    tick(1);
    EXPECT_EQ(logged(kPoll), 2u);  // running, then ended
    EXPECT_EQ(boxes_, std::vector<std::string>{kCalcEnded});
    EXPECT_EQ(cslDisconnect(n_, kOpSheet, CSL_OP_MACRO), 0);
    EXPECT_EQ(logged(10001), 1u);
}

// ---- the calculation dialog ------------------------------------------------

class CalculationDialogTest : public CalculationTest {
protected:
    static winui::Hwnd control(winui::Hwnd dlg, int id) { return winui::get_dlg_item(dlg, id); }
    // The enabled buttons and list of the dialog, as the user sees them.
    static std::string usable(winui::Hwnd dlg) {
        std::string out;
        for (int id : {201, 1, 301, 2, 998})
            if (winui::is_window_enabled(control(dlg, id))) out += std::to_string(id) + " ";
        return out;
    }
    static std::string list(winui::Hwnd dlg) {
        std::string out;
        const auto n = winui::send_dlg_item_message(dlg, 201, winui::LB_GETCOUNT);
        for (winui::LResult i = 0; i < n; ++i) {
            char text[64] = {};
            (void)winui::send_dlg_item_message(dlg, 201, winui::LB_GETTEXT, static_cast<winui::WParam>(i),
                                               reinterpret_cast<winui::LParam>(text));
            out += std::string(text) + "|";
        }
        return out;
    }
};

// The list holds "[Default]" first (selected) and the server's scripts; the
// state text follows the database's data state; starting runs the pick.
TEST_F(CalculationDialogTest, ListsTheScriptsAndStartsThePick) {
    TestAdapter a;
    connect(a);
    default_runs_for(0);
    std::string shown_list, shown_usable, caption, state_text;
    winui::LResult selected = -1;
    winui::Driver d;
    d.when("RUNCALC_DLG")
        .run([&](winui::Hwnd dlg) {
            shown_list = list(dlg);
            shown_usable = usable(dlg);
            caption = winui::get_dlg_item_text(dlg, 102);
            state_text = winui::get_dlg_item_text(dlg, 101);
            selected = winui::send_dlg_item_message(dlg, 201, winui::LB_GETCURSEL);
        })
        .press(winui::IDOK);
    EXPECT_EQ(cslCalculate(n_, kOpSheet, nullptr, 0, 0), 0);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_EQ(shown_list, "[Default]|CalcAll|");
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(shown_usable, "201 1 2 998 ");
    EXPECT_EQ(caption, "127.0.0.1:Acme->Plan");
    EXPECT_EQ(std::string(rec()->options.caption), caption);
    EXPECT_EQ(state_text, "Databáze neobsahuje žádná data.");
    EXPECT_EQ(logged(kDefaultCalc), 1u);
    EXPECT_EQ(val(rec()->calc_dialog), nullptr);
}

// A script picked in the list starts as the named script.
TEST_F(CalculationDialogTest, PickedScriptStartsByName) {
    TestAdapter a;
    connect(a);
    server_->model()->calc_lists.push_back({"admin", "Acme", "Plan", 1, {}});
    winui::Driver d;
    d.when("RUNCALC_DLG").pick(201, 1).press(winui::IDOK);
    EXPECT_EQ(cslCalculate(n_, kOpSheet, nullptr, 1, 0), 0);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_EQ(logged(kDefaultCalc), 0u);
    ASSERT_EQ(logged(10301), 1u);
    bool named = false;
    const auto starts = server_->requests(10301);
    for (const auto& item : starts[0].items) named = named || item.str() == "CalcAll";
    EXPECT_TRUE(named);
    EXPECT_EQ(state(), 1);
    tick(1500);
    EXPECT_EQ(boxes_, std::vector<std::string>{kCalcEnded});
}

// Cancel and help start nothing; help asks for context 50007 of the
// instance's help file.
TEST_F(CalculationDialogTest, CancelStartsNothingAndHelpAsksForItsContext) {
    TestAdapter a;
    connect(a);
    cvn::w32::clear_requests();
    winui::Driver d;
    d.when("RUNCALC_DLG").press(998).press(winui::IDCANCEL);
    EXPECT_EQ(cslCalculate(n_, kOpSheet, nullptr, 1, 0), 0);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_EQ(logged(kDefaultCalc), 0u);
    EXPECT_EQ(state(), 0);
    const auto help = cvn::w32::help_requests();
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].file, a.help_file);
    EXPECT_EQ(help[0].data, 50007u);
}

// While a calculation runs only stop, cancel and help are usable; stop
// cancels it and the dialog shows the script list again.
TEST_F(CalculationDialogTest, StopButtonCancelsTheRunningCalculation) {
    TestAdapter a;
    connect(a);
    default_runs_for(50);
    ASSERT_EQ(cslCalculate(n_, kOpSheet, "[Default]", 1, 0), 0);
    std::string running_usable, running_text, running_list, after_usable, after_list;
    winui::Driver d;
    d.when("RUNCALC_DLG")
        .run([&](winui::Hwnd dlg) {
            running_usable = usable(dlg);
            running_text = winui::get_dlg_item_text(dlg, 101);
            running_list = list(dlg);
        })
        .press(301)
        .run([&](winui::Hwnd dlg) {
            after_usable = usable(dlg);
            after_list = list(dlg);
        })
        .press(winui::IDCANCEL);
    EXPECT_EQ(cslCalculate(n_, kOpSheet, nullptr, 1, 0), 0);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_TRUE(d.errors().empty());
    EXPECT_EQ(running_usable, "301 2 998 ");
    EXPECT_EQ(running_text, "Probíhá kalkulace...");
    EXPECT_EQ(running_list, "");
    EXPECT_EQ(logged(kCancel), 1u);
    EXPECT_EQ(after_usable, "201 1 2 998 ");
    EXPECT_EQ(after_list, "[Default]|CalcAll|");
    EXPECT_EQ(state(), 0);
    tick(20000);
    EXPECT_EQ(logged(kPoll), 0u);
}

// The poll step that sees the end refreshes an open dialog (message 0x401).
TEST_F(CalculationDialogTest, EndOfTheCalculationRefreshesTheOpenDialog) {
    TestAdapter a;
    connect(a);
    default_runs_for(0);
    ASSERT_EQ(cslCalculate(n_, kOpSheet, "[Default]", 1, 0), 0);
    std::string before, after;
    winui::Driver d;
    d.when("RUNCALC_DLG")
        .run([&](winui::Hwnd dlg) {
            before = winui::get_dlg_item_text(dlg, 101);
            clock_.advance(1500);  // the poll comes while the dialog is open
        })
        .run([&](winui::Hwnd dlg) { after = usable(dlg) + winui::get_dlg_item_text(dlg, 101); })
        .press(winui::IDCANCEL);
    EXPECT_EQ(cslCalculate(n_, kOpSheet, nullptr, 1, 0), 0);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_EQ(before, "Probíhá kalkulace...");
    EXPECT_EQ(after, "201 1 2 998 Databáze neobsahuje žádná data.");
    EXPECT_EQ(boxes_, std::vector<std::string>{kCalcEnded});
}

// A script list the server refuses closes the dialog; the call returns the
// client API's number and starts nothing.
TEST_F(CalculationDialogTest, FailedScriptListClosesTheDialogWithTheError) {
    TestAdapter a;
    connect(a);
    std::strcpy(rec()->application, "Nowhere");
    winui::Driver d;
    const std::int32_t rc = cslCalculate(n_, kOpSheet, nullptr, 1, 0);
    EXPECT_GT(rc, 1000000);
    ASSERT_FALSE(a.messages.empty());
    EXPECT_EQ(a.messages.back().number, rc);
    EXPECT_EQ(logged(kDefaultCalc), 0u);
    EXPECT_EQ(logged(10301), 0u);
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(val(rec()->calc_dialog), nullptr);
    std::strcpy(rec()->application, "Acme");
}

}  // namespace
}  // namespace cvn::sheet::test
