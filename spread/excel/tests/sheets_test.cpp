// Active sheet, selection and used range against the host stand-in: the
// used range ignores formats, the selection-or-used-range rule, area lists,
// long sheet names, and the used range of another sheet restoring the
// host's state after a failure at any step.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "addin_state.hpp"
#include "cvn/excel/host.hpp"
#include "cvn/excel/spy_layer.hpp"
#include "layer_imports.hpp"
#include "sheets.hpp"
#include "xl_call.hpp"

namespace cvn::excel {
namespace {

// The sheet helpers run here without an add-in open: SetUp binds the spy layer and fills in the
// sheet limits that the helpers take from state(). A test then shapes the host's sheets and
// selection, calls a helper and compares its Step, ranges or texts. TearDown unbinds first and
// counts afterwards, so a host result or layer block that a helper leaves behind fails the test
// that caused it.
class SheetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The spy is named before bind_layer runs, so the bind has it to find. TearDown leaves the
        // variable set.
        setenv("CVN_SHEET_LIBRARY", CVNEXCEL_SPY_FILE, 1);
        spy::reset();
        ASSERT_TRUE(bind_layer());
        // Limits are zero-based last indexes: 16369 and 255 stand for 16370 rows and 256 columns.
        state().last_row = 16369;
        state().last_column = 255;
    }
    void TearDown() override {
        unbind_layer();
        EXPECT_EQ(host.outstanding_results(), 0u);
        EXPECT_TRUE(spy::layer().live.empty());
    }
    // The used range of a sheet as "A1:B3"; the result code otherwise.
    std::string used(const char* sheet) {
        XlValue ref{};
        XlAreaList area{};
        const Step r = used_range(sheet, &ref, &area);
        // A stopped Step leaves no area worth reading, so its code becomes text such as "result
        // 0", which cannot be mistaken for an address.
        if (!r.goes_on()) return "result " + std::to_string(r.result());
        const XlArea& a = area.areas[0];
        return area_text(Area{a.first_row, a.last_row, a.first_col, a.last_col});
    }
    Host host;
};

TEST_F(SheetsTest, UsedRangeHoldsContentOnly) {
    // An empty sheet still goes on and gives the single cell A1.
    EXPECT_EQ(used("[Book1]Sheet1"), "A1");
    host.type("A1", "x");
    host.type("B3", "2");
    Format bold;
    bold.bold = true;
    host.set_format("F40", bold);
    EXPECT_EQ(used("[Book1]Sheet1"), "A1:B3");
    // The formula in C2 widens the range by a column, while B3 still sets its last row, hence
    // A1:C3.
    host.type("C2", "=1+1");
    EXPECT_EQ(used("[Book1]Sheet1"), "A1:C3");
}

TEST_F(SheetsTest, SelectionOrUsedRange) {
    host.type("A1", "a");
    host.type("C5", "c");
    // The wanted range is first row, first column, row count and column count, so B2:D7 is {1, 1,
    // 6, 3}.
    struct Row {
        const char* selection;
        CslRange want;
        std::uint32_t flags;
        int areas;
    };
    // One cell or one column gives way to the used range A1:C5, as does a selection of several
    // areas. A single block at least two cells each way is taken as given, even where it reaches
    // past the content, as B2:D7 does.
    const Row rows[] = {
        {"A1:A10", {0, 0, 5, 3}, CSL_OP_USED_RANGE, 1},      {"B2", {0, 0, 5, 3}, CSL_OP_USED_RANGE, 1},
        {"A1:B2", {0, 0, 2, 2}, CSL_OP_RANGE_GIVEN, 1},      {"B2:D7", {1, 1, 6, 3}, CSL_OP_RANGE_GIVEN, 1},
        {"A1:B2,D4:E5", {0, 0, 5, 3}, CSL_OP_USED_RANGE, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.selection);
        ASSERT_TRUE(host.select(r.selection));
        XlValue usedref{};
        XlAreaList area{};
        ASSERT_TRUE(used_range("[Book1]Sheet1", &usedref, &area).goes_on());
        HostValue sel;
        ASSERT_TRUE(selection(&sel).goes_on());
        CslRange range{};
        // The bit set beforehand must survive: selection_or_used adds its flag and does not
        // overwrite the caller's.
        std::uint32_t flags = 0x1;
        EXPECT_TRUE(selection_or_used(usedref, *sel, &range, &flags).goes_on());
        EXPECT_EQ(range.first_row, r.want.first_row);
        EXPECT_EQ(range.first_column, r.want.first_column);
        EXPECT_EQ(range.rows, r.want.rows);
        EXPECT_EQ(range.columns, r.want.columns);
        EXPECT_EQ(flags, 0x1 | r.flags);
        CslRange* list = nullptr;
        int count = 0;
        // The count leaves out the closing record, so the list holds count + 1 entries. The caller
        // owns it and must free it, or TearDown finds it among the live blocks.
        EXPECT_TRUE(area_list(*sel, &list, &count).goes_on());
        EXPECT_EQ(count, r.areas);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list[count].rows, 0);  // the closing zero record
        layer_free(list);
    }
}

TEST_F(SheetsTest, ActiveSheetNameIsReadWhole) {
    // With "[Book1]" in front the name is 207 characters long, so a short fixed buffer would cut
    // it.
    const std::string name(200, 'n');
    const std::string full = host.add_sheet("Book1", name);
    ASSERT_TRUE(host.activate(full));
    LayerText got;
    EXPECT_TRUE(active_sheet_name(&got).goes_on());
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got.get()), "[Book1]" + name);
    // The active cell as a range of its own.
    host.select("C4");
    HostValue cell;
    ASSERT_TRUE(active_cell(&cell).goes_on());
    CslRange r{};
    // With true the range is the cell itself. With false it runs from A1 through the cell, so C4
    // gives 4 rows and 3 columns from row 0.
    EXPECT_TRUE(range_of(*cell, &r, true).goes_on());
    EXPECT_EQ(r.first_row, 3);
    EXPECT_EQ(r.first_column, 2);
    EXPECT_TRUE(range_of(*cell, &r, false).goes_on());
    EXPECT_EQ(r.first_row, 0);
    EXPECT_EQ(r.rows, 4);
    EXPECT_EQ(r.columns, 3);
}

TEST_F(SheetsTest, PivotPairAndDocumentExtent) {
    host.type("B2", "x");
    host.type("D6", "y");
    XlValue ref{};
    XlAreaList area{};
    // The extent starts at the first filled cell, B2, and not at A1.
    ASSERT_TRUE(document_extent("[Book1]Sheet1", &ref, &area).goes_on());
    EXPECT_EQ(area_text(Area{area.areas[0].first_row, area.areas[0].last_row, area.areas[0].first_col,
                             area.areas[0].last_col}),
              "B2:D6");
    host.select("B2");
    HostValue start;
    ASSERT_TRUE(active_cell(&start).goes_on());
    host.select("D6");
    HostValue end;
    ASSERT_TRUE(active_cell(&end).goes_on());
    // Entries 0 and 1 take the start and end cells, and entry 2 the zero record that closes the
    // list.
    CslRange pair[4];
    EXPECT_TRUE(pivot_pair(*start, *end, pair).goes_on());
    EXPECT_EQ(pair[0].first_row, 1);
    EXPECT_EQ(pair[1].first_row, 5);
    EXPECT_EQ(pair[1].first_column, 3);
    EXPECT_EQ(pair[2].rows, 0);
    host.select("A1:B2,D4");
    HostValue multi;
    ASSERT_TRUE(selection(&multi).goes_on());
    // An end made of two areas cannot form a pair: the Step stops with result 0.
    const Step several = pivot_pair(*start, *multi, pair);
    EXPECT_FALSE(several.goes_on());
    EXPECT_EQ(several.result(), 0);
}

TEST_F(SheetsTest, SwitchToAnotherSheetAndBack) {
    bool echo = false;
    LayerText previous;
    // The sheet is already active, so 0 says there is nothing to switch back and no previous name
    // is handed out.
    EXPECT_EQ(switch_to("[Book1]Sheet1", &echo, &previous), 0);
    EXPECT_EQ(previous, nullptr);
    const int switched = switch_to("[Book1]Sheet2", &echo, &previous);
    EXPECT_NE(switched, 0);
    // echo keeps the screen updating state from before the switch, which switch_back needs to
    // restore it. The previous name is released there too.
    EXPECT_TRUE(echo);
    EXPECT_FALSE(host.screen_updating());
    EXPECT_EQ(host.active_sheet(), "[Book1]Sheet2");
    switch_back(switched, echo, &previous);
    EXPECT_EQ(previous, nullptr);
    EXPECT_TRUE(host.screen_updating());
    EXPECT_EQ(host.active_sheet(), "[Book1]Sheet1");
}

// The used range of a sheet that is not active, with the host's state set
// apart from its defaults, and a failure at each call before the restore.
TEST_F(SheetsTest, UsedRangeOfAnotherSheetRestoresEverything) {
    host.type("[Book1]Sheet2!A1", "a");
    host.type("[Book1]Sheet2!C4", "c");
    host.select("B2:C3", "C3");
    host.set_error_checking(2, "[Book1]Sheet1!Handler");
    auto check_restored = [&] {
        EXPECT_EQ(host.active_sheet(), "[Book1]Sheet1");
        // Area lists first row, last row, first column and last column, so 1, 2, 1, 2 is B2:C3.
        EXPECT_EQ(host.selection(), (std::vector<Area>{Area{1, 2, 1, 2}}));
        EXPECT_TRUE(host.screen_updating());
        EXPECT_NE(host.error_checking(), 0);  // on again (the ERROR function with TRUE)
        EXPECT_EQ(host.outstanding_results(), 0u);
        EXPECT_TRUE(spy::layer().live.empty());
    };
    host.clear_call_log();
    EXPECT_EQ(used("[Book1]Sheet2"), "A1:C4");
    check_restored();
    // Every call up to the last search is failed in turn.
    const std::vector<CallLogEntry> clean = host.call_log();
    // The last column query ends the measuring. Calls after it belong to the restore, which has to
    // work for the checks to hold.
    std::size_t last_step = 0;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        if (clean[i].fn == XLF_COLUMN) last_step = i;
    }
    ASSERT_GT(last_step, 0u);
    for (std::size_t i = 0; i <= last_step; ++i) {
        const int fn = clean[i].fn;
        if (fn == XLS_FREE) continue;
        // fail_call wants a function and its occurrence, so the log position is converted: in a
        // log of A, B, A, position 2 is the second A.
        int occurrence = 0;
        for (std::size_t k = 0; k <= i; ++k) {
            if (clean[k].fn == fn) ++occurrence;
        }
        SCOPED_TRACE("call " + std::to_string(i) + ": function " + std::to_string(fn) + " #" +
                     std::to_string(occurrence));
        // The starting state is set up again each round, so a round does not lean on what the one
        // before restored.
        host.activate("[Book1]Sheet1");
        host.select("B2:C3", "C3");
        host.set_screen_updating(true);
        host.set_error_checking(2, "[Book1]Sheet1!Handler");
        host.fail_call(fn, occurrence, XLR_FAILED);
        const std::string r = used("[Book1]Sheet2");
        // Some failures may still yield an area and others a result code. What counts is the state
        // afterwards.
        EXPECT_NE(r, "");
        check_restored();
        host.clear_errors();
    }
}

}  // namespace
}  // namespace cvn::excel
