// The filter page, the filter sheet and the value list driven as a user
// would on the wizard of an executed report: conditions built from the
// service's values and sent with the first data request, filter-only
// columns, Clear and Clear All, the length limit, typed text without Add,
// a failing value request, and the help contexts.
#include "filter_pages.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "wizard.hpp"
#include "wizard_world.hpp"

namespace cvn::dt {
namespace {

using namespace test;
using winui::Driver;
using winui::Hwnd;

// Dialog titles by which the driver matches a script to the window that opens; the sheet's title
// carries the column's name, so another column's sheet needs a title of its own.
constexpr const char* kFilterSheet = "Set Filter On Column : customer";
constexpr const char* kValueList = "Select Filter Values from the List";

// The tests write their scripts first and then call the sheet's run, which plays them: results
// noted inside a run step are therefore checked after run has returned.
class Filters : public Wizard {
protected:
    // The wizard's script up to the filter page.
    winui::DialogScript& to_filter_page(Driver& d) {
        // Three Next presses lead from the wizard's first page over the column page and the one
        // after it to the filter page. The script is returned by reference so that a test can
        // chain its own steps onto it.
        return d.when(kSheet).wizard_next().wizard_next().wizard_next();
    }
    // The row texts of the filter page: "column|condition" each.
    std::vector<std::string> rows(CDTAttrSheet& sheet) const {
        std::vector<std::string> out;
        // The list is read from the live control, so this is called from within a run step while
        // the wizard is still up.
        const Hwnd view = winui::get_dlg_item(sheet.filters.hwnd(), 1027);
        for (int i = 0; i < winui::send_message(view, winui::LVM_GETITEMCOUNT); ++i) {
            // Both items name the same row: a reads the column's name from sub item 0, b the
            // condition from sub item 1. A column without a condition gives a text that ends in
            // "|", such as "SALES.region|".
            winui::ListViewItem a, b;
            a.index = b.index = i;
            b.sub_item = 1;
            winui::send_message(view, winui::LVM_GETITEM, 0, reinterpret_cast<winui::LParam>(&a));
            winui::send_message(view, winui::LVM_GETITEM, 0, reinterpret_cast<winui::LParam>(&b));
            out.push_back(a.text + "|" + b.text);
        }
        return out;
    }
};

// Follows one condition through all its stations: picked in the value list, joined in the filter
// sheet, shown on the filter page, stored in the column info, sent to the service and seen in the
// rows that come back.
TEST_F(Filters, AConditionFromTheValueListIsSentAndFiltersTheRows) {
    CDTAttrSheet sheet(session);
    std::string values_dump, filter_dump;
    std::vector<std::string> buttons;
    Driver d;
    // Pressing 1024 on the filter page opens the sheet scripted next, and pressing 1031 there
    // opens the value list; the steps after those presses go on once the inner dialog has closed.
    to_filter_page(d)
        .run([&](Hwnd dlg) { buttons.push_back(wizard_buttons(dlg)); })
        .list_view_click_text(1027, "SALES.customer")
        .press(1024)
        .run([&](Hwnd) { filter_dump = winui::dump(sheet.filters.hwnd()); })
        .wizard_finish();
    d.when(kFilterSheet)
        .pick_text(1029, "in")
        .press(1031)
        .press(1010)  // "&Add"
        .press(winui::IDOK);
    // The dump is taken before any value is selected. The second click passes true to add to the
    // selection, so O'Hara stays chosen beside Smith.
    d.when(kValueList)
        .capture(&values_dump)
        .list_view_click_text(1036, "O'Hara")
        .list_view_click_text(1036, "Smith", true)
        .press(winui::IDOK);
    // 12325 is what run returns after Finish; a wizard that is cancelled returns IDCANCEL instead.
    ASSERT_EQ(sheet.run("Sales detail"), 12325);
    // The streamed part of a gtest check is evaluated on failure alone, so front() is reached just
    // when there is an error to show.
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_TRUE(d.unused().empty());
    EXPECT_EQ(buttons, (std::vector<std::string>{"101"}));
    // Six values in three blocks of two, then the empty one.
    EXPECT_EQ(world.service.requests(drillsvc::kReqFilterValues).size(), 4u);
    expect_golden("value_list", values_dump);
    expect_golden("filter_page", filter_dump);
    // The quote inside O'Hara is doubled within its literal, and "in" puts the joined values into
    // parentheses.
    EXPECT_EQ(condition_text(info("customer")), "SALES.customer in ('O''Hara','Smith')");
    EXPECT_EQ(val(info("customer").filter_only), 0);

    std::int32_t columns = 0;
    // The block is fetched before the descriptors are looked at, because the conditions travel
    // with the first data request.
    const std::vector<CvnDTDataCell> cells = first_block(columns);
    const auto sent = world.sent_descriptors();
    ASSERT_EQ(sent.size(), 6u);
    // Descriptor 2 is customer, the third displayed column. Descriptor 0 shows that the condition
    // does not spread to the other columns.
    EXPECT_EQ(condition_of(sent[2]), "SALES.customer in ('O''Hara','Smith')");
    EXPECT_EQ(condition_of(sent[0]), "");
    ASSERT_EQ(columns, 6);
    // Without this check an empty block would pass the loop below without comparing anything.
    ASSERT_FALSE(cells.empty());
    // The cells run row by row, six to a row, so customer is at 2, 8, 14 and so on.
    for (std::size_t k = 2; k < cells.size(); k += 6) {
        const std::string customer = cells[k].text;
        EXPECT_TRUE(customer == "O'Hara" || customer == "Smith") << customer;
    }
}

TEST_F(Filters, AConditionOnAnUndisplayedColumnMakesItFilterOnly) {
    CDTAttrSheet sheet(session);
    Driver d;
    // Entry 0 of the column list is region; it has to be taken off before the filter page is
    // reached, so that the condition meets a column that is not displayed.
    d.when(kSheet)
        .wizard_next()
        .pick(1008, 0)  // SALES.region off the list
        .press(1011)
        .wizard_next()
        .wizard_next()
        .list_view_click(1027, 0)
        .press(1024)
        .wizard_finish();
    // The quotes are typed as part of the value: text from the edit field goes into the term as it
    // stands, unlike values picked from the list, which are quoted for the user.
    d.when("Set Filter On Column : region")
        .pick_text(1029, "=")
        .set_text(1030, "'East'")
        .press(1010)
        .press(winui::IDOK);
    ASSERT_EQ(sheet.run("Sales detail"), 12325);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_EQ(condition_text(info("region")), "SALES.region = 'East'");
    // The flag comes from having a condition without a display position.
    EXPECT_EQ(val(info("region").filter_only), 1);
    std::int32_t columns = 0;
    const std::vector<CvnDTDataCell> cells = first_block(columns);
    const auto sent = world.sent_descriptors();
    // Five displayed, then the filter-only one.
    ASSERT_EQ(sent.size(), 6u);
    // The five displayed columns take descriptors 0 to 4, which leaves 5 for region.
    EXPECT_EQ(column_of(sent[5]), "region");
    EXPECT_EQ(field32(sent[5], kFilterOnlyAt), 1);
    EXPECT_EQ(condition_of(sent[5]), "SALES.region = 'East'");
    // Six descriptors go out but five columns come back: a filter-only column narrows the rows and
    // brings no cells of its own.
    EXPECT_EQ(columns, 5);
    EXPECT_EQ(cells.size(), 8u * 5u);  // the sample's East rows
}

// A column hidden, given a condition (filter-only), then shown again after
// Back is sent as a displayed column with its condition, not as filter-only.
TEST_F(Filters, AColumnShownAgainAfterBackIsSentDisplayedNotFilterOnly) {
    CDTAttrSheet sheet(session);
    Driver d;
    // The order of the steps matters: the condition is given while region is hidden, which sets
    // its filter-only flag, and region is shown again afterwards on the column page without
    // another visit to the filter sheet.
    d.when(kSheet)
        .wizard_next()
        .pick(1008, 0)  // SALES.region off the list
        .press(1011)
        .wizard_next()
        .wizard_next()
        .list_view_click(1027, 0)
        .press(1024)
        .wizard_back()
        .wizard_back()
        .tree_select(1007, {"SALES", "region"})
        .press(1010)  // region back, at the end of the list
        .wizard_finish();
    d.when("Set Filter On Column : region")
        .pick_text(1029, "=")
        .set_text(1030, "'East'")
        .press(1010)
        .press(winui::IDOK);
    ASSERT_EQ(sheet.run("Sales detail"), 12325);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_TRUE(d.unused().empty());
    // Five columns were left after the removal, so region comes back as the sixth and not at its
    // old first place.
    EXPECT_EQ(val(info("region").display_order), 6);
    EXPECT_EQ(condition_text(info("region")), "SALES.region = 'East'");
    std::int32_t columns = 0;
    const std::vector<CvnDTDataCell> cells = first_block(columns);
    const auto sent = world.sent_descriptors();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(column_of(sent[5]), "region");
    EXPECT_EQ(field32(sent[5], kDisplayAt), 6);
    // The flag set while region was hidden must be gone by the time the descriptors are sent, or
    // the service would be told to leave out a displayed column.
    EXPECT_EQ(field32(sent[5], kFilterOnlyAt), 0);
    EXPECT_EQ(condition_of(sent[5]), "SALES.region = 'East'");
    for (const auto& one : sent) EXPECT_EQ(field32(one, kFilterOnlyAt), 0) << column_of(one);
    EXPECT_EQ(columns, 6);
    // The same eight rows as with the hidden column, now with six cells each: 48 instead of 40.
    EXPECT_EQ(cells.size(), 8u * 6u);  // the sample's East rows, region shown
}

TEST_F(Filters, ClearAndClearAll) {
    CDTAttrSheet sheet(session);
    std::vector<std::vector<std::string>> seen;
    // Takes a snapshot of the page at the moment the step runs; the three snapshots are the state
    // before Clear, after Clear and after Clear All.
    auto note = [&](Hwnd) { seen.push_back(rows(sheet)); };
    Driver d;
    // Kept as a reference, so that the steps added in the loop and after it go into the driver's
    // own script.
    winui::DialogScript& s = to_filter_page(d);
    // Two visits to the filter sheet, each answered by the script below with that column in its
    // title.
    for (const char* column : {"SALES.region", "SALES.units"})
        s.list_view_click_text(1027, column).press(1024);
    s.run(note)
        .list_view_click_text(1027, "SALES.region")
        .press(1025)  // "&Clear"
        .run(note)
        .run([&](Hwnd) { EXPECT_EQ(winui::get_dlg_item_text(sheet.filters.hwnd(), 1022), ""); })
        .list_view_click_text(1027, "SALES.units")
        .run(
            [&](Hwnd) { EXPECT_EQ(winui::get_dlg_item_text(sheet.filters.hwnd(), 1022), "SALES.units > 5"); })
        .press(1026)  // "C&lear All"
        .run(note)
        .wizard_finish();
    // No operator is picked here, so the sheet's initial "in" is used. The typed value gets no
    // parentheses, and the condition reads "SALES.region in 'East'".
    d.when("Set Filter On Column : region").set_text(1030, "'East'").press(1010).press(winui::IDOK);
    d.when("Set Filter On Column : units")
        .pick_text(1029, ">")
        .set_text(1030, "5")
        .press(1010)
        .press(winui::IDOK);
    ASSERT_EQ(sheet.run("Sales detail"), 12325);
    // An ASSERT, since the lines below index all three snapshots.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0][0], "SALES.region|SALES.region in 'East'");
    EXPECT_EQ(seen[0][3], "SALES.units|SALES.units > 5");
    // Clear empties the selected column alone: region loses its condition while units keeps the
    // one it had.
    EXPECT_EQ(seen[1][0], "SALES.region|");
    EXPECT_EQ(seen[1][3], "SALES.units|SALES.units > 5");
    // The last character is "|" exactly when the condition is empty, and a row text holds at least
    // that character, so back() has something to read.
    for (const std::string& row : seen[2]) EXPECT_EQ(row.back(), '|') << row;
    for (CvnDTColumnInfo* i : session.columns()) EXPECT_EQ(condition_text(*i), "");
}

// The sheet for units is scripted three times under one title; the scripts are used up in the
// order they are written, one for each press of 1024.
TEST_F(Filters, TextTypedWithoutAddOrTooLongChangesNothing) {
    CDTAttrSheet sheet(session);
    std::vector<std::string> shown;
    Driver d;
    to_filter_page(d)
        .list_view_click_text(1027, "SALES.units")
        .press(1024)  // a term added
        .press(1024)  // another added, then an over-long text typed
        .press(1024)  // text typed, OK without Add
        .run([&](Hwnd) { shown = rows(sheet); })
        .press(winui::IDCANCEL);
    d.when("Set Filter On Column : units")
        .pick_text(1029, "<")
        .set_text(1030, "50")
        .press(1010)
        .press(winui::IDOK);
    // Adding 7 changes the condition field first, then 300 characters replace the field's text.
    // The refusal keeps the stored condition as it was, so the added 7 is lost too.
    d.when("Set Filter On Column : units")
        .set_text(1030, "7")
        .press(1010)
        .set_text(1022, std::string(300, 'u'))
        .press(winui::IDOK);
    d.answer_message_box(winui::IDOK, "Filter condition exceeds the maximum length allowed.");
    // Text put straight into the condition field 1022 without Add is not taken over by OK.
    d.when("Set Filter On Column : units").set_text(1022, "SALES.units = 1").press(winui::IDOK);
    EXPECT_EQ(sheet.run("Sales detail"), winui::IDCANCEL);
    EXPECT_TRUE(d.unused().empty()) << d.unused().front();
    // The wizard was cancelled, yet the first condition is still there: OK on the filter sheet
    // writes to the column info at once, and cancelling the wizard does not take it back.
    EXPECT_EQ(condition_text(info("units")), "SALES.units < 50");
    EXPECT_EQ(shown[3], "SALES.units|SALES.units < 50");
}

TEST_F(Filters, AFailingValueRequestShowsItsFailureAndKeepsTheValuesSoFar) {
    // The first request is answered late, so the refusal is in place for
    // the second one before it comes.
    drillsvc::DrillFault slow;
    slow.request_code = drillsvc::kReqFilterValues;
    slow.delay = std::chrono::milliseconds(500);
    world.service.add_fault(slow);
    // The thread waits until the service has seen the first request and then adds the refusal,
    // within the 500 milliseconds that the first answer is held back. Adding it before the run
    // could refuse the first request, and the list would have no values to keep.
    std::thread arm([&] {
        if (world.service.wait_for_requests(drillsvc::kReqFilterValues, 1, std::chrono::seconds(10))) {
            drillsvc::DrillFault refuse;
            refuse.request_code = drillsvc::kReqFilterValues;
            refuse.refuse_status = 110;
            refuse.refuse_text = "Filter values unavailable";
            world.service.add_fault(refuse);
        }
    });
    CDTAttrSheet sheet(session);
    std::string values_dump;
    Driver d;
    to_filter_page(d).list_view_click_text(1027, "SALES.customer").press(1024).press(winui::IDCANCEL);
    d.when(kFilterSheet).press(1031).press(winui::IDCANCEL);
    d.answer_message_box(winui::IDOK, "Filter values unavailable");
    // The list still opens after the failure message, with the values that had arrived.
    d.when(kValueList).capture(&values_dump).press(winui::IDCANCEL);
    EXPECT_EQ(sheet.run("Sales detail"), winui::IDCANCEL);
    // The thread must be joined before the test ends, as destroying a joinable std::thread
    // terminates the program. The check above is an EXPECT for that reason too: an ASSERT could
    // return before this line.
    arm.join();
    EXPECT_TRUE(d.unused().empty());
    // The two values of the first block.
    EXPECT_NE(values_dump.find("items=2"), std::string::npos) << values_dump;
}

TEST_F(Filters, NoValuesAndNoRows) {
    // A column without rows has no values: the message, no list.
    drillsvc::DrillFault none;
    none.request_code = drillsvc::kReqFilterValues;
    // The request is answered, but with zero values, which is a different path from a refused
    // request.
    none.item_count = 0;
    world.service.add_fault(none);
    CDTAttrSheet sheet(session);
    Driver d;
    to_filter_page(d).list_view_click_text(1027, "SALES.customer").press(1024).press(winui::IDCANCEL);
    // No script is written for the value list: after the message the filter sheet is back and
    // takes the Cancel.
    d.when(kFilterSheet).press(1031).press(winui::IDCANCEL);
    d.answer_message_box(winui::IDOK, "Query didn't generate any rows.");
    EXPECT_EQ(sheet.run("Sales detail"), winui::IDCANCEL);
    EXPECT_TRUE(d.unused().empty());

    // A session without columns still lets the user walk to the filter page, but there is nothing
    // to add a condition to, so button 1024 is disabled.
    ReportSession empty;
    CDTAttrSheet bare(empty);
    // Starts as true so that the check below fails if the step is never run.
    bool add_enabled = true;
    Driver e;
    to_filter_page(e)
        .run([&](Hwnd) {
            add_enabled = winui::is_window_enabled(winui::get_dlg_item(bare.filters.hwnd(), 1024));
        })
        .press(winui::IDCANCEL);
    EXPECT_EQ(bare.run(""), winui::IDCANCEL);
    EXPECT_FALSE(add_enabled);
}

TEST_F(Filters, HelpOfTheFilterPageSheetAndValueList) {
    CDTAttrSheet sheet(session);
    Driver d;
    // Help is asked for on the page before the sheet is opened, and on the sheet before the value
    // list is opened, which fixes the order of the contexts checked at the end.
    to_filter_page(d).press(winui::IDHELP).list_view_click(1027, 0).press(1024).press(winui::IDCANCEL);
    d.when("Set Filter On Column : region").press(winui::IDHELP).press(1031).press(winui::IDCANCEL);
    // The value list has its own help button, 1064, where the other two use IDHELP.
    d.when(kValueList).press(1064).press(winui::IDCANCEL);
    // Drops requests left from earlier, so that the comparison below sees this run's three alone.
    w32::clear_requests();
    EXPECT_EQ(sheet.run("Sales detail"), winui::IDCANCEL);
    std::vector<std::uintptr_t> contexts;
    for (const w32::HelpRequest& h : w32::help_requests()) contexts.push_back(h.data);
    EXPECT_EQ(contexts, (std::vector<std::uintptr_t>{30, 51, 12}));
}

// A service with more distinct values than the value list takes: the list
// stops at its bound with "Failed to add value to list.", asks no more, and
// ends the values still pending, so that the report's data can be read.
TEST(ValueListBound, StopsAskingAndEndsThePendingValues) {
    // This test does not use the fixture, so it resets the window state itself, here and at its
    // end.
    winui::reset();
    drillsvc::ServiceOptions o = dtapi::test::sample_options();
    o.catalogue = drillsvc::sample_catalogue(dtapi::test::kPassword);
    auto& rows = o.catalogue->reports[0].rows;
    rows.clear();
    // 4097 distinct customers, c100000 to c104096: one more than the list takes.
    for (int i = 0; i <= 4096; ++i)
        rows.push_back({"East", "Cola", "c" + std::to_string(100000 + i), "1", "1", "r"});
    // Blocks of 2000 make the bound fall inside the third block: 4000 values are listed after two,
    // the third brings 97, of which 96 fit and the last one fails.
    o.values_per_block = 2000;
    dtapi::test::ExportWorld world(o);
    world.executed(0);
    ReportSession session;
    ASSERT_EQ(CvnDTAPIGetColumns(world.h, &session.infos, &session.info_count), 0) << world.error();
    session.context = world.h;
    Driver d;
    // A value no list can report, so a step that never ran shows up in the check.
    winui::LResult listed = -1;
    d.when(kFilterSheet).press(1031).press(winui::IDCANCEL);
    d.answer_message_box(winui::IDOK, "Failed to add value to list.");
    d.when(kValueList)
        .run([&](Hwnd dlg) {
            listed = winui::send_message(winui::get_dlg_item(dlg, 1036), winui::LVM_GETITEMCOUNT);
        })
        .press(winui::IDCANCEL);
    {
        // infos[2] is customer. The sheet is opened directly, without the wizard, and the block
        // around it ends the sheet before the data is requested.
        CDFPropertySheet sheet(session, *session.infos[2], nullptr);
        EXPECT_EQ(sheet.do_modal(), winui::IDCANCEL);
    }
    EXPECT_TRUE(d.unused().empty());
    EXPECT_EQ(listed, 4096);
    // Three blocks were asked for; the further request that would have returned the empty block is
    // not made.
    EXPECT_EQ(world.service.requests(drillsvc::kReqFilterValues).size(), 3u);
    CvnDTDataCell** cells = nullptr;
    std::int32_t n = 0, columns = 0;
    // This succeeds because the value query was ended when the list stopped early; the same
    // context now delivers the report's rows.
    EXPECT_EQ(CvnDTAPIGetData(world.h, &cells, &n, &columns), 0) << world.error();
    // n counts rows here, and columns is returned apart from it: the first block of ten out of
    // 4097 rows.
    EXPECT_EQ(n, 10);
    winui::reset();
}

}  // namespace
}  // namespace cvn::dt
