// The Display page's lists from the test server: the alias tables with the
// stored or the active one selected and made active on OK, and the
// latest-period list of the time dimension's level-0 members, with the
// server's failures and a database without a time dimension.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/winui/driver.hpp"
#include "sheet_dump.hpp"
#include "sheetui_app.hpp"
#include "sui_world.hpp"

using cvn::sheetui::CSheetUiApp;
using cvn::sheetui::test::control_enabled;
using cvn::sheetui::test::control_line;
using cvn::sheetui::test::page_block;
using cvn::sheetui::test::put;
using cvn::sheetui::test::SuiWorld;
using cvn::sheetui::test::text;
namespace ui = cvn::winui;
namespace ts = cvn::testserver;

namespace {

// Request codes of the test server. The tests use them to choose which request a fault or a
// replaced handler applies to, and to count what the sheet sent.
constexpr std::uint16_t kListAliases = 11501;
constexpr std::uint16_t kGetAlias = 11503;
constexpr std::uint16_t kSetAlias = 11504;
constexpr std::uint16_t kMemberQuery = 11603;

// A refusal of the next request of a code.
void refuse(SuiWorld& w, std::uint16_t code) {
    // The fault's count is left at its default here. The test that fails queries for a whole run
    // builds its own fault and sets times itself.
    ts::Fault f;
    f.request_code = code;
    ts::ScriptedMessage m;
    m.number = 1051032;
    f.message = m;
    w.server().add_fault(f);
}

// Runs the sheet on the Display page, OK or Cancel; the page's dump.
std::string run_display(SuiWorld& w, bool ok, std::int32_t expected) {
    // The app object outlives a single test, so the start page is set on every run. A page number
    // left by an earlier test would open the sheet elsewhere and the Display page's lists would
    // not be in the dump.
    CSheetUiApp::get().start_page = 0;
    ui::Driver d;
    std::string dump;
    // The dump is taken before the button is pressed, so it shows the lists as the page filled
    // them. What OK stores is checked in w.options afterwards.
    d.when("PropertySheet").capture(&dump).press(ok ? ui::IDOK : ui::IDCANCEL);
    EXPECT_EQ(w.run(), expected);
    EXPECT_TRUE(d.unused().empty());  // no message box either
    return page_block(dump, 230);
}

}  // namespace

TEST(AliasList, EmptyNameShowsTheActiveTableAndOkActivatesIt) {
    SuiWorld w;
    const std::string page = run_display(w, true, SUI_CONFIRMED);
    EXPECT_EQ(control_line(page, 1041),
              "    combobox #1041 \"Default\" items=2 sel=0\n        \"Default\"\n        \"LongNames\"");
    EXPECT_EQ(text(w.options.alias_table), "Default");
    const auto sets = w.server().requests(kSetAlias);
    ASSERT_EQ(sets.size(), 1u);
    // The name is searched for within the bytes of each item, so the check does not depend on
    // which item carries it or on what surrounds it.
    bool named = false;
    for (const auto& item : sets[0].items)
        named = named || std::string(item.data.begin(), item.data.end()).find("Default") != std::string::npos;
    EXPECT_TRUE(named);
}

TEST(AliasList, DisplayNeverShownSendsNothing) {
    SuiWorld w;
    // Starting on another page and pressing OK at once means the Display page never fills its
    // lists. OK must then leave the empty alias name alone, not store the active table's.
    CSheetUiApp::get().start_page = 1;
    ui::Driver d;
    d.when("PropertySheet").press(ui::IDOK);
    EXPECT_EQ(w.run(), SUI_CONFIRMED);
    EXPECT_EQ(text(w.options.alias_table), "");
    // The counts are added, and neither can be negative, so a sum of 0 means neither request was
    // sent.
    EXPECT_EQ(w.requests(kListAliases) + w.requests(kSetAlias), 0u);
}

TEST(AliasList, StoredNameComesLastAndSelected) {
    SuiWorld w;
    put(w.options.alias_table, "Default");
    const std::string page = run_display(w, true, SUI_CONFIRMED);
    // With no stored name the order is Default, LongNames. Here the stored Default moves behind
    // LongNames, so its index is 1 and not 0.
    EXPECT_EQ(control_line(page, 1041),
              "    combobox #1041 \"Default\" items=2 sel=1\n        \"LongNames\"\n        \"Default\"");
    EXPECT_EQ(w.requests(kGetAlias), 0u);  // a stored name needs no active one
    EXPECT_EQ(w.requests(kSetAlias), 1u);
}

TEST(AliasList, StoredNameIsOfferedWhenTheListingFails) {
    SuiWorld w;
    put(w.options.alias_table, "LongNames");
    // Without a listing the stored name is the only item, so it has index 0.
    refuse(w, kListAliases);
    const std::string page = run_display(w, false, SUI_CANCELLED);
    EXPECT_EQ(control_line(page, 1041),
              "    combobox #1041 \"LongNames\" items=1 sel=0\n        \"LongNames\"");
}

TEST(AliasList, NoSelectionStoresEmptyAndSendsNone) {
    SuiWorld w;
    // The listing itself still succeeds, so both tables are offered. Only the selection is
    // missing, which is the case where OK has no name to store or activate.
    refuse(w, kGetAlias);  // no active table to select
    const std::string page = run_display(w, true, SUI_CONFIRMED);
    EXPECT_NE(control_line(page, 1041).find("items=2 sel=-1"), std::string::npos) << page;
    EXPECT_EQ(text(w.options.alias_table), "");
    EXPECT_EQ(w.requests(kSetAlias), 0u);
}

TEST(LatestPeriod, LevelZeroMembersOfTheTimeDimension) {
    struct Case {
        const char* stored;
        const char* line;
        const char* stores;
    };
    // The indexes count from 0 through the twelve months: Jan is 0, Mar is 2 and Dec is 11. Qtr1
    // is not among them, so the selection falls back to index 0 and OK replaces the stored name by
    // Jan.
    const Case cases[] = {
        {"Mar", "combobox #1320 \"Mar\" items=12 sel=2", "Mar"},
        {"Dec", "combobox #1320 \"Dec\" items=12 sel=11", "Dec"},
        {"Qtr1", "combobox #1320 \"Jan\" items=12 sel=0", "Jan"},  // not a level-0 member: the first
        {"", "combobox #1320 \"Jan\" items=12 sel=0", "Jan"},
    };
    SuiWorld w;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // One world serves all the cases and OK writes into this field, so it is set anew each
        // time. After the Qtr1 case, for example, it holds Jan.
        put(w.options.latest_member, c.stored);
        const std::string page = run_display(w, true, SUI_CONFIRMED);
        EXPECT_NE(control_line(page, 1320).find(c.line), std::string::npos) << page;
        EXPECT_TRUE(control_enabled(page, 1320));
        EXPECT_EQ(text(w.options.latest_member), c.stores);
    }
}

TEST(LatestPeriod, WithoutATimeDimensionTheListIsDisabled) {
    SuiWorld w;
    w.set_dimensions({"Accounts", "Region"});
    put(w.options.latest_member, "Mar");
    const std::string page = run_display(w, true, SUI_CONFIRMED);
    EXPECT_EQ(control_line(page, 1320), "    combobox #1320 \"\" [disabled] items=0 sel=-1");
    EXPECT_EQ(control_line(page, 1321), "    static #1321 \"Není dostupná žádná dimenze Čas\"");
    EXPECT_EQ(text(w.options.latest_member), "Mar");  // an empty list keeps the stored name
}

TEST(LatestPeriod, FailingQueriesLeaveTheListEmptyWithoutAMessage) {
    // The list needs one element type for the loop to deduce it, so the plain numbers are given
    // the type of kMemberQuery.
    for (std::uint16_t code : {std::uint16_t{11031}, kMemberQuery, std::uint16_t{11601}}) {
        SCOPED_TRACE(code);
        SuiWorld w;
        ts::Fault f;
        f.request_code = code;
        f.times = -1;
        ts::ScriptedMessage m;
        m.number = 1051032;
        f.message = m;
        w.server().add_fault(f);
        const std::string page = run_display(w, false, SUI_CANCELLED);
        EXPECT_NE(control_line(page, 1320).find("items=0 sel=-1"), std::string::npos) << page;
        // An empty text here tells a failed query from a database without a time dimension, where
        // the same control carries a message.
        EXPECT_EQ(control_line(page, 1321), "    static #1321 \"\"");
    }
}

TEST(LatestPeriod, NoLevelZeroMembersLeavesNoSelection) {
    SuiWorld w;
    // The level-0 query answers no members; the others go on as before.
    const auto original = w.server().handlers().find(kMemberQuery);
    // The optional is dereferenced below, so the test stops here if the server has no handler for
    // the code.
    ASSERT_TRUE(original.has_value());
    // The lambda keeps its own copy of the earlier handler, fetched before the new one is added
    // under the same code. Looking it up inside the lambda could find the lambda itself and
    // recurse.
    w.server().handlers().add(kMemberQuery, "member query", original->service, [original](ts::Exchange& ex) {
        const ts::Item* q = ex.item(0);
        // A request without a first item goes on to the earlier handler, and the null check must
        // come before its data is read.
        if (q != nullptr && std::string(q->data.begin(), q->data.end()).find("lev0,") != std::string::npos) {
            ex.reply(ts::Reply().u32(ts::kLong6, 0).u32(ts::kLong6, 0));
            // Without this return the earlier handler would also answer the same exchange.
            return;
        }
        original->handler(ex);
    });
    const std::string page = run_display(w, false, SUI_CANCELLED);
    // The whole line is compared, so it also proves that the list stays enabled. Only a missing
    // time dimension disables it.
    EXPECT_EQ(control_line(page, 1320), "    combobox #1320 \"\" items=0 sel=-1");
}
