// A whole run of the five steps against the test server's Acme/Plan, the
// user scripted with the dialog Driver: a new query, Region and Accounts
// swapped between the rows and the page, members chosen, top 2 rows by
// data column 1 across Region, a restriction on data column 2, a
// descending sort by data column 2, Finish. The script the caller gets is
// compared with its golden text, then run as a report on the test server,
// whose rows are worked out by hand from the sample's values (with
// Revenue, Tools and Actual: Jan North 11331, South 11311, East 11611, West
// 23522; Feb North 42322, South 21311, East 21611, West 43522).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cvn/test/golden.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "cvnwizard.h"
#include "ss32d25.h"
#include "wizard_app.hpp"
#include "wizard_driving.hpp"
#include "wizard_page.hpp"
#include "wizard_world.hpp"

namespace cvn::wizard::test {
namespace {

using namespace cvn::winui;

TEST(FiveStepRun, TheScriptSaysWhatTheUserSetAndTheServerAnswersIt) {
    WizardWorld w(true);
    reset();
    std::vector<char> buffer(65000, '\0');
    CslWizardOutput out{buffer.data(), 65000, 5};

    Driver d;
    d.when("1201").check(203).press(kNextButton);
    DialogScript& layout = d.when("1202");
    drag(layout, kPageArea, "Region", kRowArea, {5, 5});
    drag(layout, kRowArea, "Accounts", kPageArea, {300, 5});
    layout
        .run([](Hwnd) {
            QueryModel& m = wizard().model;
            choose_members(m, "Time", {"Jan", "Feb"});
            choose_members(m, "Region", {"North", "South", "East", "West"});
            choose_members(m, "Accounts", {"Revenue"});
            choose_members(m, "Item", {"Tools"});
            choose_members(m, "Version", {"Actual"});
        })
        .press(kNextButton);
    std::string grid;
    d.when("1206")
        .run([&](Hwnd dlg) {
            char text[512] = {};
            (void)Ss25Dump(find_dialog_control(dlg, 1406), text, sizeof text);
            grid = text;
        })
        .check(409)
        .set_text(305, "2")
        .pick(608, 0)
        .pick(607, 0)
        .pick(605, 1)
        .pick(603, 0)
        .check(214)
        .set_text(303, "21400")
        .press(701)
        .press(kNextButton);
    d.when("1207").check(207).pick(609, 1).press(701).press(kNextButton);
    d.when("1208").press(kFinishButton);

    ASSERT_EQ(CvnDataWizard(w.ctx, nullptr, nullptr, nullptr, nullptr, 0, &out, nullptr), 0);
    EXPECT_TRUE(d.unused().empty());
    EXPECT_TRUE(d.errors().empty());
    EXPECT_TRUE(d.message_boxes().empty());
    EXPECT_EQ(out.destination, 16);
    EXPECT_EQ(grid,
              "rows 1, columns 2, back-colour style 1, read-only 1\n"
              "properties 3=1 4=0 15=1\n"
              "widths 5 5\n"
              "row 1: static/12 \"Jan\" | static/12 \"Feb\"\n");

    const std::string script(buffer.data());
    cvn::test::expect_golden_file(CVN_WIZ_GOLDEN_DIR, "five_step_script", script);
    std::string rows;
    ASSERT_EQ(run_report(w, script, rows), 0);
    // Feb above 21400 leaves North, East and West; of them the two largest
    // in Jan are East and West; sorted by Feb, largest first.
    EXPECT_EQ(rows, "\tJan\tFeb\nWest\t23522\t43522\nEast\t11611\t21611\n");
}

}  // namespace
}  // namespace cvn::wizard::test
