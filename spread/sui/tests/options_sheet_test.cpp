// The options sheet scripted through the Driver: the pages an unconnected
// and a connected sheet get, the start page, golden dumps of every page,
// the enabling rules across the pages, and what OK writes into the
// records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "cvn/winui/controls.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "sheet_dump.hpp"
#include "sheetui_app.hpp"
#include "sui_world.hpp"

using cvn::sheetui::CSheetUiApp;
using cvn::sheetui::test::control_checked;
using cvn::sheetui::test::control_enabled;
using cvn::sheetui::test::control_line;
using cvn::sheetui::test::expect_golden;
using cvn::sheetui::test::page_block;
using cvn::sheetui::test::put;
using cvn::sheetui::test::SuiWorld;
using cvn::sheetui::test::text;
using cvn::sheetui::test::val;
namespace ui = cvn::winui;

namespace {

// Records as a sheet of the layer holds them.
void fill_records(SuiWorld& w) {
    // Only the fields named here are written, the rest keep what they held, so a test that reuses
    // its world has to zero the records first. Most values are nonzero, so that a field loaded
    // wrongly or cleared by the sheet shows up.
    CslSheetOptions& o = w.options;
    o.zoom_level = 2;
    o.include_selection = 1;
    o.indent = 2;
    o.use_styles = 1;
    o.adjust_columns = 1;
    put(o.missing_label, "#Missing");
    // Differs from missing_label on purpose: after OK this field has to hold the label that was
    // loaded, "#Missing", and equal strings would hide whether it was written.
    put(o.prev_missing_label, "old missing");
    put(o.noaccess_label, "#NoAccess");
    o.use_aliases = 1;
    o.latest_on = 1;
    put(o.latest_member, "Mar");
    // A marker in both records, here and in the global ones below: OK has to turn the 5 into 0,
    // Cancel has to leave it.
    o.dialog_result = 5;
    CslGlobalOptions& g = w.global;
    g.double_click = 1;
    g.right_mouse = 1;
    g.redizaroz = 1;
    g.display_unknowns = 1;
    g.message_level = 2;
    g.message_threshold = 3;
    g.purge_log = 1;
    // Stored the other way round from its box: 0 stands for control 1062 checked, 1 for cleared.
    g.retrieve_dblclk = 0;
    g.dialog_result = 5;
}

// 33 is 0x21, so two kinds of the mask are on. The section name must be the one under which the
// connected world looks up its styles, else no set is found.
constexpr const char* kStyles = "[olap1:Acme:Plan]\r\nVCBitmask=33\r\n";

// The tab line of a sheet dump: "tabs=N sel=K".
std::string tabs_of(const std::string& dump) {
    // Takes the text from "tabs=" up to the line's end, such as "tabs=4 sel=3". A dump without the
    // mark gives an empty string, which fails the comparisons instead of throwing from substr.
    const std::size_t at = dump.find("tabs=");
    return at == std::string::npos ? std::string() : dump.substr(at, dump.find('\n', at) - at);
}

}  // namespace

// The remembered page is a number of its own, not a tab position: 4 means Global even where Global
// is the fourth tab with index 3. The test checks both directions, opening from a remembered
// number and remembering the page active at the end.
TEST(OptionsSheet, UnconnectedSheetHasFourPagesWithoutTheServerLists) {
    SuiWorld w(false);
    fill_records(w);
    struct Case {
        int remembered;
        const char* opens;  // the tab line
        int template_id;
    };
    // Without the Style page a remembered Global (4) is the fourth tab and
    // a remembered Style (3) opens Display.
    const Case cases[] = {{4, "tabs=4 sel=3", 232},
                          {3, "tabs=4 sel=0", 230},
                          {2, "tabs=4 sel=2", 229},
                          {0, "tabs=4 sel=0", 230}};
    // The world serves all four rows, since Cancel leaves its records alone, but the start page
    // belongs to the application and is changed by each run, so it is set again before every
    // sheet.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remembered);
        CSheetUiApp::get().start_page = c.remembered;
        ui::Driver d;
        std::string dump;
        d.when("PropertySheet").capture(&dump).press(ui::IDCANCEL);
        EXPECT_EQ(w.run(), SUI_CANCELLED);
        EXPECT_EQ(tabs_of(dump), c.opens);
        // The selected tab alone would not show which page is behind it. The template id does: 232
        // has to be there for a remembered 4, 230 where Display opens instead.
        EXPECT_FALSE(page_block(dump, c.template_id).empty()) << dump;
    }
    // The pages' tabs, and the lists of a sheet without a context.
    CSheetUiApp::get().start_page = 0;
    // The dump is taken before the step to tab 3, so it shows Display as first opened, while the
    // later step makes Global the page that is remembered.
    ui::Driver d;
    std::string dump;
    d.when("PropertySheet").capture(&dump).page(3).press(ui::IDCANCEL);
    EXPECT_EQ(w.run(), SUI_CANCELLED);
    EXPECT_NE(dump.find("\"Zobrazení\"\n      \"Lupa\"\n      \"Režim\"\n      \"Globální\"\n"),
              std::string::npos)
        << dump;
    const std::string display = page_block(dump, 230);
    EXPECT_FALSE(control_enabled(display, 1041));
    EXPECT_FALSE(control_enabled(display, 1320));
    // The trailing part counts as much as the disabled state: no items and no selection, so
    // nothing was filled into the list for a sheet without a context.
    EXPECT_EQ(control_line(display, 1320), "    combobox #1320 \"\" [disabled] items=0 sel=-1");
    EXPECT_EQ(CSheetUiApp::get().start_page, 4);  // Global was active last
    // One sum covers the three request numbers; it is 0 just when none of them was sent.
    EXPECT_EQ(w.requests(11501) + w.requests(11503) + w.requests(11031), 0u);
}

// Three conditions have to hold together for the fifth tab. The third row has them all, each other
// row drops exactly one, so a failing row names the condition that is no longer looked at.
TEST(OptionsSheet, StylePageOnlyForAConnectedSheetWithDimensionStyles) {
    struct Case {
        const char* name;
        bool connected;
        bool styles;
        bool dimensions;
        const char* tabs;
    };
    const Case cases[] = {
        {"connected, no style set", true, false, true, "tabs=4"},
        {"connected, a set without dimension styles", true, true, false, "tabs=4"},
        {"connected, dimension styles", true, true, true, "tabs=5"},
        {"not connected, dimension styles", false, true, true, "tabs=4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SuiWorld w(c.connected);
        // The dimensions have to go before read_styles below, because the set is built from what
        // the world offers at that time.
        if (!c.dimensions) w.set_dimensions({});
        if (c.styles) {
            w.write_profile(kStyles);
            // ASSERT rather than EXPECT: with a failed read there is no style set, and the tab
            // count would be judged for the wrong reason.
            ASSERT_EQ(w.read_styles(), 0);
        }
        CSheetUiApp::get().start_page = 0;
        ui::Driver d;
        std::string dump;
        d.when("PropertySheet").capture(&dump).press(ui::IDCANCEL);
        EXPECT_EQ(w.run(), SUI_CANCELLED);
        // Six characters keep the count and drop the selection: "tabs=5 sel=0" becomes "tabs=5".
        // This works while the count has one digit.
        EXPECT_EQ(tabs_of(dump).substr(0, 6), c.tabs) << dump;
        // Compares two truths, so it checks both ways: the tab's title has to appear with five
        // tabs and must be missing with four.
        EXPECT_EQ(dump.find("\"Styl\"") != std::string::npos, std::string(c.tabs) == "tabs=5");
    }
}

// Every page of a connected sheet with dimension styles as it first shows.
TEST(OptionsSheet, PagesMatchTheirGoldenDumps) {
    SuiWorld w(true, kStyles);
    fill_records(w);
    CSheetUiApp::get().start_page = 0;
    ui::Driver d;
    // The script only stores pointers to these strings and fills them while the sheet runs, so
    // they have to outlive run() and are empty before it.
    std::string dumps[5];
    auto& s = d.when("PropertySheet").capture(&dumps[0]);
    // Starts at 1 because the page at tab 0 is already open and was captured by the line above.
    // The loop only appends steps; nothing happens until run().
    for (int i = 1; i < 5; ++i) s.page(i).capture(&dumps[i]);
    s.press(ui::IDCANCEL);
    EXPECT_EQ(w.run(), SUI_CANCELLED);
    EXPECT_TRUE(d.errors().empty());
    // Template ids by tab position, not in rising order. Style (233) sits fourth and moves Global
    // (232) to the fifth place, and both arrays have to follow that order for each block to meet
    // its own golden file.
    const int templates[5] = {230, 231, 229, 233, 232};
    const char* names[5] = {"display", "zoom", "mode", "style", "global"};
    for (int i = 0; i < 5; ++i) expect_golden(names[i], page_block(dumps[i], templates[i]));
    EXPECT_EQ(tabs_of(dumps[0]), "tabs=5 sel=0");
    EXPECT_EQ(CSheetUiApp::get().start_page, 4);
}

// The rules of each page after moving through the pages, over the values
// the other pages hold: free-form or advanced, retain-on-retrieval and
// -on-zoom, the Display suppress flags, Zoom's remove-unselected and the
// template retrieve.
TEST(OptionsSheet, EnablingRulesFollowTheOtherPages) {
    // The seven numbers of a row are given by position in the order declared here, ahead of the
    // lists. A list names only the controls a row cares about: an empty one means nothing is
    // checked there, not that no control is in that state. An id listed as disabled must still
    // exist on the page, since control_enabled reports a missing control as a failure.
    struct Case {
        const char* name;
        int free_form, retain, retain_zoom, suppress, remove, template_retrieve, double_click;
        // Controls expected enabled (+) and disabled (-), per page.
        std::vector<int> display_on, display_off, zoom_on, zoom_off, mode_on, mode_off, global_on, global_off;
    };
    // Display controls that are on in advanced mode and off in free-form. 1036 and 1038 are left
    // out because they follow another rule: they go off with retain on retrieval in advanced mode,
    // but stay on in free-form even with retain.
    const std::vector<int> advanced_only = {1033, 1034, 1039, 1043, 1064, 1075, 1102, 1115};
    // 1015 to 1021 are the level buttons and 1027 goes with them. Plain free-form keeps the first
    // two levels on; with template retrieve the whole group is off.
    const std::vector<int> zoom_levels = {1015, 1016, 1017, 1018, 1019, 1020, 1021, 1027};
    std::vector<int> advanced_on = advanced_only;
    advanced_on.insert(advanced_on.end(), {1036, 1038});
    // Rows are best read against the first, which has every flag 0 except double_click. There 1005
    // is on but 1006, 1007 and 1215 wait for it. With retain set, 1006 comes on as well, and 1007
    // and 1215 then depend on the zoom and remove-unselected values. On Global, 1052 needs
    // advanced mode, and 1062 needs double_click too: with double_click 0, 1052 stays on while
    // 1062 is off.
    const Case cases[] = {
        {"advanced",
         0,
         0,
         0,
         0,
         0,
         0,
         1,
         advanced_on,
         {1063},
         {1015, 1021, 1027, 1028},
         {},
         {1005, 1009},
         {1003, 1006, 1007, 1215},
         {1052, 1062},
         {}},
        {"free-form",
         1,
         0,
         0,
         0,
         0,
         0,
         1,
         {1063, 1036, 1038},
         advanced_only,
         {1015, 1016, 1028},
         {1017, 1018, 1019, 1020, 1021, 1027},
         {1003},
         {1009, 1005, 1006, 1007, 1215},
         {},
         {1052, 1062}},
        {"free-form with template retrieve",
         1,
         0,
         0,
         0,
         0,
         1,
         1,
         {1063},
         {1033},
         {1028},
         zoom_levels,
         {1003},
         {1005},
         {},
         {1052, 1062}},
        {"free-form keeps the suppress boxes with retain",
         1,
         1,
         0,
         0,
         0,
         0,
         1,
         {1036, 1038},
         {1039},
         {},
         {},
         {1003},
         {1005},
         {},
         {}},
        {"retain on retrieval and zoom",
         0,
         1,
         1,
         0,
         0,
         0,
         0,
         {1039},
         {1036, 1038, 1063},
         zoom_levels,
         {1028},
         {1005, 1006, 1007, 1215},
         {1003},
         {1052},
         {1062}},
        {"retain with remove-unselected",
         0,
         1,
         0,
         0,
         1,
         0,
         1,
         {1039},
         {1036},
         {1028},
         {},
         {1005, 1006},
         {1007, 1215},
         {1062},
         {}},
        // The zoom box stays off under remove-unselected-groups, but formula
        // fill follows its check on activation.
        {"retain with remove-unselected, zoom box checked",
         0,
         1,
         1,
         0,
         1,
         0,
         1,
         {1039},
         {1036},
         {},
         {1028},
         {1005, 1006, 1215},
         {1007},
         {1062},
         {}},
        {"suppressing rows",
         0,
         1,
         0,
         1,
         0,
         0,
         1,
         {},
         {1036, 1038},
         {1028},
         {},
         {1009},
         {1005, 1006, 1007, 1215},
         {},
         {}},
    };
    // One unconnected world for all rows, so the Style page is missing and Global is tab 3.
    SuiWorld w(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the row before left, so that each flag not assigned below is 0. The global
        // record is not cleared, only its double_click changes from row to row.
        std::memset(&w.options, 0, sizeof w.options);
        w.options.free_form = c.free_form;
        w.options.preserve_retrieve = c.retain;
        w.options.preserve_zoom = c.retain_zoom;
        // Set together with the zoom flag, so a row never holds formula fill without retain on
        // zoom. Its control, 1215, can then be judged by the state of 1007 alone.
        w.options.formula_fill = c.retain_zoom;
        w.options.suppress_missing = c.suppress;
        w.options.remove_unselected = c.remove;
        w.options.template_retrieval = c.template_retrieve;
        w.global.double_click = c.double_click;
        CSheetUiApp::get().start_page = 0;
        ui::Driver d;
        // The index is the tab position, not the order of capture: seen[0] is filled last, after
        // the other pages have been active, so Display is judged by the rules it applies when it
        // is shown again.
        std::string seen[4];
        // Display first, then the others, and Display again after Mode.
        d.when("PropertySheet")
            .page(1)
            .capture(&seen[1])
            .page(2)
            .capture(&seen[2])
            .page(3)
            .capture(&seen[3])
            .page(0)
            .capture(&seen[0])
            .press(ui::IDCANCEL);
        EXPECT_EQ(w.run(), SUI_CANCELLED);
        // Pairs each tab with its template: 0 with 230, 1 with 231, 2 with 229 and 3 with 232. A
        // wrong pair gives an empty block, and every listed control then fails as missing.
        const std::string display = page_block(seen[0], 230), zoom = page_block(seen[1], 231),
                          mode = page_block(seen[2], 229), global = page_block(seen[3], 232);
        for (int id : c.display_on) EXPECT_TRUE(control_enabled(display, id)) << id;
        for (int id : c.display_off) EXPECT_FALSE(control_enabled(display, id)) << id;
        for (int id : c.zoom_on) EXPECT_TRUE(control_enabled(zoom, id)) << id;
        for (int id : c.zoom_off) EXPECT_FALSE(control_enabled(zoom, id)) << id;
        for (int id : c.mode_on) EXPECT_TRUE(control_enabled(mode, id)) << id;
        for (int id : c.mode_off) EXPECT_FALSE(control_enabled(mode, id)) << id;
        for (int id : c.global_on) EXPECT_TRUE(control_enabled(global, id)) << id;
        for (int id : c.global_off) EXPECT_FALSE(control_enabled(global, id)) << id;
    }
}

// Clicks on the Mode and Global pages, and Display after switching modes.
TEST(OptionsSheet, ModeClicksChangeTheOtherPages) {
    // Unlike the table above, which loads the flags from the records, this test changes them by
    // clicks, so it shows that the pages pass their state to each other while the sheet is open
    // and before anything is stored.
    SuiWorld w(false);
    w.options.free_form = 0;
    w.global.double_click = 1;
    // Opens on Mode, so the first click needs no page step before it.
    CSheetUiApp::get().start_page = 2;
    ui::Driver d;
    std::string free_mode, free_display, free_global, back_mode, back_display, retain_mode, global_click;
    // The order carries the test: free-form first, with a look at three pages, then back to
    // advanced, then 1005 before 1007, because 1007 is off until retain on retrieval is checked.
    // Display is captured again after that to see the new retain state, and Global last with
    // double-click cleared.
    d.when("PropertySheet")
        .check(1002)
        .capture(&free_mode)
        .page(0)
        .capture(&free_display)
        .page(3)
        .capture(&free_global)
        .page(2)
        .check(1000)
        .capture(&back_mode)
        .check(1005)
        .check(1007)
        .capture(&retain_mode)
        .page(0)
        .capture(&back_display)
        .page(3)
        .check(1048, false)
        .capture(&global_click)
        .press(ui::IDCANCEL);
    EXPECT_EQ(w.run(), SUI_CANCELLED);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(d.errors().empty()) << d.errors().front();

    std::string m = page_block(free_mode, 229);
    EXPECT_TRUE(control_enabled(m, 1003));
    // Free-form turns off the advanced choices on its own page as well, not just on the others.
    for (int id : {1009, 1005, 1006, 1007, 1215}) EXPECT_FALSE(control_enabled(m, id)) << id;
    std::string p = page_block(free_display, 230);
    EXPECT_TRUE(control_enabled(p, 1063));
    for (int id : {1033, 1034, 1039, 1043, 1064, 1075, 1102, 1115})
        EXPECT_FALSE(control_enabled(p, id)) << id;
    p = page_block(free_global, 232);
    // Both are off although double_click is 1: free-form overrules it.
    EXPECT_FALSE(control_enabled(p, 1052));
    EXPECT_FALSE(control_enabled(p, 1062));

    m = page_block(back_mode, 229);
    EXPECT_FALSE(control_enabled(m, 1003));
    EXPECT_TRUE(control_enabled(m, 1009));
    // Going back to advanced restores 1005 at once, while what hangs below it waits for its check.
    EXPECT_TRUE(control_enabled(m, 1005));
    EXPECT_FALSE(control_enabled(m, 1006));  // 1005 is not checked
    m = page_block(retain_mode, 229);
    // Now that 1005 and 1007 are both checked, the whole chain is on: 1005 opens 1006 and 1007,
    // and 1007 opens 1215.
    for (int id : {1005, 1006, 1007, 1215}) EXPECT_TRUE(control_enabled(m, id)) << id;
    p = page_block(back_display, 230);
    EXPECT_FALSE(control_enabled(p, 1063));
    EXPECT_FALSE(control_enabled(p, 1036));  // retain on retrieval is now set
    // The same ids that were off in free-form have to come back, so switching modes is shown to be
    // reversible.
    for (int id : {1033, 1034, 1039, 1043, 1064, 1075, 1102, 1115}) EXPECT_TRUE(control_enabled(p, id)) << id;
    p = page_block(global_click, 232);
    // Clearing 1048 takes 1062 with it at once, without leaving the page.
    EXPECT_FALSE(control_enabled(p, 1062));
}

// What OK writes: one row per change made on a page, with the record's
// fields it must leave. Pages never shown write back what was loaded.
TEST(OptionsSheet, OkWritesThePagesIntoTheRecords) {
    using Script = std::function<void(ui::DialogScript&)>;
    using Check = std::function<void(const SuiWorld&)>;
    // A row runs in this order: setup changes the filled records before the sheet loads them,
    // script adds its steps ahead of OK, and check reads the records after run() has returned.
    struct Case {
        const char* name;
        std::function<void(SuiWorld&)> setup;
        Script script;
        Check check;
    };
    // 60 characters against a limit of 48, one byte each, so the cut falls between characters.
    const std::string long_label(60, 'x');
    const std::string utf8_label = std::string(47, 'y') + "é";  // 49 bytes: the é does not fit
    const Case cases[] = {
        {"nothing shown: the loaded values come back", nullptr, [](ui::DialogScript&) {},
         [](const SuiWorld& w) {
             EXPECT_EQ(val(w.options.zoom_level), 2);
             EXPECT_EQ(val(w.options.indent), 2);
             EXPECT_EQ(val(w.options.include_selection), 1);
             EXPECT_EQ(text(w.options.missing_label), "#Missing");
             // The previous label is taken from what the sheet loaded, so "old missing" gives way
             // to "#Missing" even though nobody touched the field.
             EXPECT_EQ(text(w.options.prev_missing_label), "#Missing");
             // fill_records leaves this field empty, so the value can only have come from the
             // loaded label.
             EXPECT_EQ(text(w.options.prev_noaccess_label), "#NoAccess");
             EXPECT_EQ(text(w.options.latest_member), "Mar");
             EXPECT_EQ(val(w.options.latest_on), 1);
             // OK replaces the marker 5 with 0, here and in the global record.
             EXPECT_EQ(val(w.options.dialog_result), 0);
             EXPECT_EQ(val(w.global.retrieve_dblclk), 0);
             EXPECT_EQ(val(w.global.message_level), 2);
             EXPECT_EQ(val(w.global.message_threshold), 3);
             EXPECT_EQ(val(w.global.dialog_result), 0);
         }},
        {"1062 checked stores RetrieveOnDblClk 0", [](SuiWorld& w) { w.global.retrieve_dblclk = 1; },
         [](ui::DialogScript& s) { s.page(3).check(1062); },
         [](const SuiWorld& w) { EXPECT_EQ(val(w.global.retrieve_dblclk), 0); }},
        {"1062 cleared stores RetrieveOnDblClk 1", nullptr,
         [](ui::DialogScript& s) { s.page(3).check(1062, false); },
         [](const SuiWorld& w) { EXPECT_EQ(val(w.global.retrieve_dblclk), 1); }},
        {"\"Žá&dné\" stores ErrorLevel 4 and level 9", nullptr,
         [](ui::DialogScript& s) { s.page(3).check(1057); },
         [](const SuiWorld& w) {
             // Level and threshold are stored as a pair from one button: 1057 gives 4 and 9, 1054
             // gives 1 and 2. Changing one without the other would break what the record means.
             EXPECT_EQ(val(w.global.message_level), 4);
             EXPECT_EQ(val(w.global.message_threshold), 9);
         }},
        {"\"&Informační\" stores ErrorLevel 1 and level 2", nullptr,
         [](ui::DialogScript& s) { s.page(3).check(1054); },
         [](const SuiWorld& w) {
             EXPECT_EQ(val(w.global.message_level), 1);
             EXPECT_EQ(val(w.global.message_threshold), 2);
         }},
        {"an ErrorLevel out of range keeps both", [](SuiWorld& w) { w.global.message_level = 7; },
         [](ui::DialogScript& s) { s.page(3); },
         [](const SuiWorld& w) {
             // The page is shown but no button is clicked. The 7 and the loaded threshold 3 both
             // have to survive, so OK must not put a default in their place.
             EXPECT_EQ(val(w.global.message_level), 7);
             EXPECT_EQ(val(w.global.message_threshold), 3);
         }},
        {"the labels move to the previous fields", nullptr,
         [](ui::DialogScript& s) { s.set_text(1032, "Chybí").set_text(1034, "Nelze"); },
         [](const SuiWorld& w) {
             EXPECT_EQ(text(w.options.missing_label), "Chybí");
             // The new text goes to the current field and the loaded one to the previous field, so
             // the value before this sheet stays available.
             EXPECT_EQ(text(w.options.prev_missing_label), "#Missing");
             EXPECT_EQ(text(w.options.noaccess_label), "Nelze");
             EXPECT_EQ(text(w.options.prev_noaccess_label), "#NoAccess");
         }},
        {"over-long labels are cut at 48 bytes, never inside a character", nullptr,
         [long_label, utf8_label](ui::DialogScript& s) {
             s.set_text(1032, long_label).set_text(1034, utf8_label);
         },
         [](const SuiWorld& w) {
             EXPECT_EQ(text(w.options.missing_label), std::string(48, 'x'));
             // The 48th byte would be the first half of the é, which takes two bytes in UTF-8, so
             // the whole character goes and 47 bytes remain.
             EXPECT_EQ(text(w.options.noaccess_label), std::string(47, 'y'));
         }},
        {"radio positions become the 1-based levels", nullptr,
         [](ui::DialogScript& s) { s.check(1013).page(1).check(1021).check(1028); },
         [](const SuiWorld& w) {
             EXPECT_EQ(val(w.options.indent), 3);
             // Counted from 1015 as 1, button 1021 is the seventh, hence 7. A position counted
             // from 0 would be stored one too low.
             EXPECT_EQ(val(w.options.zoom_level), 7);
             EXPECT_EQ(val(w.options.remove_unselected), 1);
         }},
        {"a stored free-form 2 loads as free-form and stores 1", [](SuiWorld& w) { w.options.free_form = 2; },
         [](ui::DialogScript&) {}, [](const SuiWorld& w) { EXPECT_EQ(val(w.options.free_form), 1); }},
        {"a stored free-form 2 shows 1002 checked", [](SuiWorld& w) { w.options.free_form = 2; },
         [](ui::DialogScript& s) {
             // Runs in the middle of the script, while the sheet is open, because the check state
             // of the buttons can be asked only while the window exists.
             s.page(2).run([](ui::Hwnd dlg) {
                 EXPECT_EQ(ui::is_dlg_button_checked(dlg, 1002), ui::BST_CHECKED);
                 EXPECT_EQ(ui::is_dlg_button_checked(dlg, 1000), ui::BST_UNCHECKED);
             });
         },
         [](const SuiWorld& w) { EXPECT_EQ(val(w.options.free_form), 1); }},
        {"free-form clears retain on retrieval", [](SuiWorld& w) { w.options.preserve_retrieve = 1; },
         [](ui::DialogScript& s) { s.page(2).check(1002); },
         [](const SuiWorld& w) {
             EXPECT_EQ(val(w.options.free_form), 1);
             // The record was loaded with 1, so the 0 comes from the click on free-form, although
             // control 1005 itself was not touched.
             EXPECT_EQ(val(w.options.preserve_retrieve), 0);
         }},
        {"the global check boxes", nullptr,
         [](ui::DialogScript& s) {
             // Each box is moved away from its loaded value: the four set by fill_records are
             // cleared and the three left at 0 are checked. A box that is not written back
             // therefore shows. The id 1064 also occurs on Display, so page 3 has to be active
             // first.
             s.page(3)
                 .check(1047, false)
                 .check(1050, false)
                 .check(1064)
                 .check(1052)
                 .check(1058, false)
                 .check(1059)
                 .check(1060, false);
         },
         [](const SuiWorld& w) {
             EXPECT_EQ(val(w.global.right_mouse), 0);
             EXPECT_EQ(val(w.global.redizaroz), 0);
             EXPECT_EQ(val(w.global.save_prompt), 1);
             EXPECT_EQ(val(w.global.dataless_nav), 1);
             EXPECT_EQ(val(w.global.display_unknowns), 0);
             EXPECT_EQ(val(w.global.route_messages), 1);
             EXPECT_EQ(val(w.global.purge_log), 0);
         }},
    };
    // One world for all rows; the loop rebuilds both records, so no row sees what an earlier OK
    // stored.
    SuiWorld w(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zero, fill, then setup, in this order: filling leaves some fields alone, such as
        // free_form and the previous labels, and setup has to come last or its value would be
        // overwritten.
        std::memset(&w.options, 0, sizeof w.options);
        std::memset(&w.global, 0, sizeof w.global);
        fill_records(w);
        // Rows without a setup pass nullptr, which makes an empty std::function; calling that
        // would throw.
        if (c.setup) c.setup(w);
        CSheetUiApp::get().start_page = 0;
        ui::Driver d;
        // Held by reference, so the row's steps and the OK press after them land in the script the
        // driver plays.
        auto& s = d.when("PropertySheet");
        c.script(s);
        s.press(ui::IDOK);
        EXPECT_EQ(w.run(), SUI_CONFIRMED);
        // A script that was never played would leave the records as loaded, and some checks would
        // still hold. This makes sure the sheet did consume it.
        EXPECT_TRUE(d.unused().empty());
        EXPECT_TRUE(d.errors().empty()) << d.errors().front();
        c.check(w);
    }
}

// Cancel, the close box and a refused page change leave the records as
// they were.
TEST(OptionsSheet, AnyEndButOkChangesNothing) {
    SuiWorld w(false);
    fill_records(w);
    // Copies taken after filling, to compare with once the sheet has ended.
    const CslSheetOptions options = w.options;
    const CslGlobalOptions global = w.global;
    // 0 ends with the Cancel button, 1 with the close message. The records are not filled again
    // for the second round, since the first must have left them whole.
    for (int end : {0, 1}) {
        CSheetUiApp::get().start_page = 0;
        ui::Driver d;
        // Edits on two pages, a text, an indent and a message level, so both records would change
        // if either way out stored anything.
        auto& s = d.when("PropertySheet").set_text(1032, "Chybí").check(1013).page(3).check(1057);
        if (end == 0)
            s.press(ui::IDCANCEL);
        else
            s.run([](ui::Hwnd sheet) { ui::send_message(sheet, ui::WM_CLOSE); });
        EXPECT_EQ(w.run(), SUI_CANCELLED);
        // Compares the whole record, so the marker 5 in dialog_result has to stay too, where OK
        // would have written 0.
        EXPECT_EQ(std::memcmp(&options, &w.options, sizeof options), 0);
        EXPECT_EQ(std::memcmp(&global, &w.global, sizeof global), 0);
    }
}
