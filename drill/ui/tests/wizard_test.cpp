// The report customisation wizard driven as a user would, on a report
// context connected and executed through the drill-through client's
// exports against the drill-through test service: what Finish leaves in
// the column infos, what the next data request sends and how the rows
// come back, the page and button rules, the choice dialog, the help
// contexts and the pages' dumps.
#include "wizard.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "cvn/w32/shell.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "dt_app.hpp"
#include "wizard_world.hpp"

namespace cvn::dt {
namespace {

using namespace test;
using winui::Driver;
using winui::Hwnd;

// Finish is pressed without opening the other pages, so the infos must come through byte for byte.
// Because the snapshot is taken before the sheet is constructed, a change made by the constructor
// would fail the comparison too.
TEST_F(Wizard, FinishOnTheIntroductionLeavesTheInfosAsDelivered) {
    const std::string before = infos_bytes();
    CDTAttrSheet sheet(session);
    std::string text;
    std::string buttons;
    Driver d;
    // The script is set up before sheet.run because run returns only after the sheet closes. The
    // lambda fills text and buttons while the dialog is still up, and the checks read them
    // afterwards.
    d.when(kSheet)
        .run([&](Hwnd dlg) {
            text = winui::get_dlg_item_text(dlg, 1045);
            buttons = wizard_buttons(dlg);
        })
        .wizard_finish();
    EXPECT_EQ(sheet.run("Sales detail"), 12325);
    EXPECT_EQ(infos_bytes(), before);
    // One digit per button, in the order Back, Next, Finish, with 1 for enabled. The first page
    // has nothing to go back to, hence "011".
    EXPECT_EQ(buttons, "011");
    EXPECT_EQ(text, introduction_text());
    EXPECT_EQ(text.substr(0, 2), "\r\n");
    EXPECT_TRUE(text.ends_with("to generate the report.")) << text;
    EXPECT_NE(
        text.find("\r\n1. Select the columns to retrieve and define their\r\n   display order.\r\n\r\n2."),
        std::string::npos);
    EXPECT_TRUE(d.unused().empty());
}

TEST_F(Wizard, ColumnsAndSortChosenInThePagesAreWhatTheDataRequestSends) {
    CDTAttrSheet sheet(session);
    std::string column_dump, sort_dump;
    Driver d;
    // The list starts as region, product, customer, units, amount, remark. Removing index 2 moves
    // amount from index 4 to 3, which is why the second pick uses 3. Move Up then swaps it with
    // units, giving region, product, amount, units, remark.
    d.when(kSheet)
        .wizard_next()
        .pick(1008, 2)  // SALES.customer
        .press(1011)    // "<"
        .pick(1008, 3)  // SALES.amount
        .press(1013)    // Move Up
        .run([&](Hwnd) { column_dump = winui::dump(sheet.columns.hwnd()); })
        .wizard_next()
        .list_view_click_text(1050, "SALES.units")
        .press(1052)                      // ">"
        .list_view_double_click(1051, 0)  // descending
        .run([&](Hwnd) { sort_dump = winui::dump(sheet.order.hwnd()); })
        .wizard_finish();
    ASSERT_EQ(sheet.run("Sales detail"), 12325);
    // The streamed message is evaluated only when the expectation fails, so front() is never
    // called on an empty list.
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    expect_golden("column_page", column_dump);
    expect_golden("sort_page", sort_dump);
    // A display order of 0 marks a column that is not shown; shown columns count from 1. Sort
    // positions also count from 1, and direction 2 is descending, 1 ascending.
    EXPECT_EQ(val(info("customer").display_order), 0);
    EXPECT_EQ(val(info("amount").display_order), 3);
    EXPECT_EQ(val(info("units").display_order), 4);
    EXPECT_EQ(val(info("units").sort_position), 1);
    EXPECT_EQ(val(info("units").sort_direction), 2);

    std::int32_t columns = 0;
    // This request has to come before the descriptors are read, since they are what it sent.
    const std::vector<CvnDTDataCell> cells = first_block(columns);
    const auto sent = world.sent_descriptors();
    // An ASSERT rather than an EXPECT: the loop below indexes the five-element order array by the
    // number of descriptors.
    ASSERT_EQ(sent.size(), 5u);
    const char* const order[] = {"region", "product", "amount", "units", "remark"};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(order[i]);
        EXPECT_EQ(column_of(sent[i]), order[i]);
        EXPECT_EQ(field32(sent[i], kDisplayAt), static_cast<std::int32_t>(i + 1));
        // Both sides are C strings, so strcmp is needed; == would compare pointers. Only units was
        // sorted, so the other four must send 0.
        EXPECT_EQ(field32(sent[i], kSortAt), std::strcmp(order[i], "units") == 0 ? 1 : 0);
    }
    EXPECT_EQ(field32(sent[3], kDirectionAt), 2);
    // Five columns in that order, units falling.
    ASSERT_EQ(columns, 5);
    // The cells form one flat array, row after row, so ten cells are two rows, the least that
    // gives the loop a pair to compare.
    ASSERT_GE(cells.size(), 10u);
    // Units is the fourth of five columns, so row r has it at r * 5 + 3; row 1 is cell 8, compared
    // with cell 3. The texts are converted to numbers because as strings "9" would rank above
    // "10". Equal neighbours are allowed.
    for (std::size_t r = 1; r < cells.size() / 5; ++r)
        EXPECT_GE(std::atoi(cells[(r - 1) * 5 + 3].text), std::atoi(cells[r * 5 + 3].text)) << r;
}

TEST_F(Wizard, EmptyingTheColumnPageDisablesNextAndFinish) {
    CDTAttrSheet sheet(session);
    std::vector<std::string> seen;
    Driver d;
    auto note = [&](Hwnd dlg) { seen.push_back(wizard_buttons(dlg)); };
    d.when(kSheet)
        .wizard_next()
        .run(note)
        .press(1012)  // "<<"
        .run(note)
        .run([&](Hwnd dlg) {
            // Checked inside the script, while the page's list box exists, to show that the
            // disabled buttons go with a list that is really empty.
            EXPECT_EQ(
                winui::send_message(winui::get_dlg_item(sheet.columns.hwnd(), 1008), winui::LB_GETCOUNT), 0);
            (void)dlg;
        })
        .press(1009)  // ">>": every column back, in column order
        .run(note)
        .press(winui::IDCANCEL);
    EXPECT_EQ(sheet.run("Sales detail"), winui::IDCANCEL);
    // Back stays enabled throughout; Next and Finish go off with the last column and come back
    // when the list is filled again.
    EXPECT_EQ(seen, (std::vector<std::string>{"111", "100", "111"}));
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(val(session.infos[i]->display_order), static_cast<std::int32_t>(i + 1));
}

TEST_F(Wizard, TreeItemsAddTheirColumnsAndADoubleClickRemovesAnEntry) {
    CDTAttrSheet sheet(session);
    std::vector<std::string> lists;
    auto note = [&](Hwnd) {
        std::string s;
        // The entries are written in list order, so the strings compared below check the order as
        // well as the membership.
        for (const CvnDTColumnInfo* i : sheet.columns.entries()) s += std::string(i->column) + " ";
        lists.push_back(s);
    };
    Driver d;
    d.when(kSheet)
        .wizard_next()
        .press(1012)
        .tree_select(1007, {"SALES", "units"})
        .press(1010)  // one column
        .run(note)
        .tree_select(1007, {"SALES"})
        .press(1010)  // its table: the columns not listed yet, in column order
        .run(note)
        .double_click_item(1008, 0)  // units leaves again
        .run(note)
        .wizard_finish();
    ASSERT_EQ(sheet.run("Sales detail"), 12325);
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();
    EXPECT_EQ(lists, (std::vector<std::string>{"units ", "units region product customer amount remark ",
                                               "region product customer amount remark "}));
    // With units gone the remaining five are numbered without a gap, so remark, last in the list,
    // gets 5.
    EXPECT_EQ(val(info("units").display_order), 0);
    EXPECT_EQ(val(info("remark").display_order), 5);
}

TEST_F(Wizard, AColumnRemovedAfterItGotASortPositionKeepsItButIsNotSortedNorSent) {
    CDTAttrSheet sheet(session);
    std::vector<std::string> sort_lists;
    auto sort_list = [&](Hwnd) {
        std::string s;
        for (const CvnDTColumnInfo* i : sheet.order.sorts()) s += column_text(*i) + ";";
        // The marker would appear if region had gone back to the list of sortable columns. The
        // second expected string lacks it, so a column removed from the report is in neither list
        // of the sort page.
        for (const CvnDTColumnInfo* i : sheet.order.available())
            if (std::strcmp(i->column, "region") == 0) s += "region available";
        sort_lists.push_back(s);
    };
    Driver d;
    d.when(kSheet)
        .wizard_next()
        .wizard_next()
        .list_view_click_text(1050, "SALES.region")
        .list_view_click_text(1050, "SALES.amount", true)
        .press(1052)
        .run(sort_list)
        .wizard_back()
        .pick(1008, 0)  // SALES.region
        .press(1011)
        .wizard_next()
        .run(sort_list)
        .wizard_finish();
    ASSERT_EQ(sheet.run("Sales detail"), 12325);
    EXPECT_EQ(sort_lists, (std::vector<std::string>{"SALES.region;SALES.amount;", "SALES.amount;"}));
    // Region keeps position 1 although its display order is 0, and that display order is what
    // keeps it out of the request.
    EXPECT_EQ(val(info("region").sort_position), 1);
    EXPECT_EQ(val(info("region").display_order), 0);
    std::int32_t columns = 0;
    (void)first_block(columns);
    const auto sent = world.sent_descriptors();
    ASSERT_EQ(sent.size(), 5u);
    for (const auto& s : sent) EXPECT_NE(column_of(s), "region");
    // Without region the order is product, customer, units, amount, remark, so index 3 is amount.
    // It still sends 2: positions are not closed up when an earlier sort column drops out.
    EXPECT_EQ(field32(sent[3], kSortAt), 2);  // amount keeps its position
}

TEST_F(Wizard, OrderByPreselectsTheFirstSelectedDirectionAndOkNeedsASelection) {
    CDTAttrSheet sheet(session);
    // The dialog script keeps a pointer to the element added here. Adding another element before
    // the sheet has run could reallocate the vector and leave that pointer dangling.
    std::vector<std::string> choices;
    Driver d;
    // The dialog opens twice, and the two "Order By" scripts below serve the openings in the order
    // they are registered. The first has product (descending) and customer (ascending) selected,
    // so product, the upper one, decides the preselection.
    d.when(kSheet)
        .wizard_next()
        .wizard_next()
        .press(1009)                      // ">>": every column sorts, ascending
        .list_view_double_click(1051, 1)  // product descending
        .list_view_click(1051, 1)
        .list_view_click(1051, 2, true)
        .press(1057)
        // The first one: an ascending column.
        .list_view_click(1051, 0)
        .press(1057)
        .wizard_finish();
    // Opened on product: "Descending" preselected; choosing "Ascending"
    // sets both selected columns.
    d.when("Order By").capture(&choices.emplace_back()).list_view_click(1063, 0).press(winui::IDOK);
    // Opened on region: "Ascending"; OK without a selection does nothing.
    d.when("Order By")
        .run([&](Hwnd dlg) {
            // The selection cleared (as a click beside the items does).
            winui::ListViewItem none;
            // The mask limits the change to the selected bit, and the item index of -1 applies it
            // to all items in the list.
            none.state_mask = winui::LVIS_SELECTED;
            winui::send_dlg_item_message(dlg, 1063, winui::LVM_SETITEMSTATE, static_cast<winui::WParam>(-1),
                                         reinterpret_cast<winui::LParam>(&none));
        })
        .run([&](Hwnd dlg) {
            EXPECT_FALSE(winui::is_window_enabled(winui::get_dlg_item(dlg, winui::IDOK)));
            // The click notification goes straight to the dialog, past the disabled button, so the
            // handler itself must refuse to close without a selection.
            winui::send_message(dlg, winui::WM_COMMAND, winui::make_wparam(winui::IDOK, winui::BN_CLICKED));
            EXPECT_TRUE(winui::is_modal(dlg));
        })
        .list_view_click(1063, 1)
        .press(winui::IDCANCEL);
    ASSERT_EQ(sheet.run("Sales detail"), 12325);
    EXPECT_TRUE(d.unused().empty());
    ASSERT_EQ(choices.size(), 1u);
    expect_golden("order_by", choices[0]);
    EXPECT_NE(choices[0].find("\"Descending\" [selected]"), std::string::npos) << choices[0];
    // Product goes from 2 to 1, while customer was ascending already and stays 1.
    EXPECT_EQ(val(info("product").sort_direction), 1);
    EXPECT_EQ(val(info("customer").sort_direction), 1);
    EXPECT_EQ(val(info("region").sort_direction), 1);  // Cancel changed nothing
}

TEST_F(Wizard, TheChoiceDialogPreselectsOnlyAnIndexInsideTheList) {
    // -1 and 2 lie just outside the two-item list, 0 and 1 are its first and last index.
    for (const int preselect : {-1, 0, 1, 2}) {
        SCOPED_TRACE(preselect);
        ChoiceDialog dlg("Order By", {"Ascending", "Descending"}, preselect, nullptr);
        bool ok_enabled = false;
        Driver d;
        // With an item preselected the OK step ends the dialog. Otherwise OK has no effect and the
        // Cancel step closes it, so the result tells which of the two happened.
        d.when("Order By")
            .run([&](Hwnd w) { ok_enabled = winui::is_window_enabled(winui::get_dlg_item(w, winui::IDOK)); })
            .press(winui::IDOK)
            .press(winui::IDCANCEL);
        const std::intptr_t result = dlg.do_modal();
        const bool inside = preselect == 0 || preselect == 1;
        EXPECT_EQ(ok_enabled, inside);
        EXPECT_EQ(result, inside ? winui::IDOK : winui::IDCANCEL);
        EXPECT_EQ(dlg.chosen, inside ? preselect : -1);
    }
}

TEST_F(Wizard, HelpOnEachPageAndInTheChoiceDialog) {
    CDTAttrSheet sheet(session);
    std::string info_dump;
    Driver d;
    d.when(kSheet)
        .run([&](Hwnd) { info_dump = winui::dump(sheet.info.hwnd()); })
        .press(winui::IDHELP)
        .wizard_next()
        .press(winui::IDHELP)
        .wizard_next()
        .press(winui::IDHELP)
        .press(1009)
        .list_view_click(1051, 0)
        .press(1057)
        .press(winui::IDCANCEL);
    // Cancelling the dialog returns control to the sheet's script, whose last step then cancels
    // the wizard. The sort list had to be filled first, since the dialog is opened for a selected
    // entry.
    d.when("Order By").press(winui::IDHELP).press(winui::IDCANCEL);
    EXPECT_EQ(sheet.run("Sales detail"), winui::IDCANCEL);
    expect_golden("info_page", info_dump);
    std::vector<std::uintptr_t> contexts;
    for (const w32::HelpRequest& h : w32::help_requests()) {
        EXPECT_NE(h.file.find(kHelpFile), std::string::npos) << h.file;
        contexts.push_back(h.data);
    }
    // Requests are in the order made: introduction, column page, sort page, then the choice
    // dialog.
    EXPECT_EQ(contexts, (std::vector<std::uintptr_t>{14, 19, 26, 52}));
}

// Not built on the Wizard fixture, so it resets the window layer itself, before and after, and
// runs on a session without any infos.
TEST(WizardWithoutColumns, AnEmptyInfoListShowsAnEmptyPage) {
    winui::reset();
    ReportSession empty;
    CDTAttrSheet sheet(empty);
    std::string buttons;
    Driver d;
    d.when(kSheet).wizard_next().run([&](Hwnd dlg) { buttons = wizard_buttons(dlg); }).press(winui::IDCANCEL);
    EXPECT_EQ(sheet.run(""), winui::IDCANCEL);
    EXPECT_EQ(buttons, "100");
    winui::reset();
}

}  // namespace
}  // namespace cvn::dt
