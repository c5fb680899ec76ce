// Reports into the sheet: report scripts, report files and wizard reports
// through the layer, the client API and the transport to the test server's
// report engine and back into the test adapter's sheets.
#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <string>

#include "neighbours.hpp"
#include "sheet_testing.hpp"
#include "cvn/test/support.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/sample_data.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "cvnapi_context.h"
#include "cvnsheet_outline.h"
#include "cvn/testserver/report_engine.hpp"
#include "cvn/sheet/retrieve_fixture.hpp"
#include "cvn/testserver/wizard_report.hpp"

namespace cvn::sheet::test {
namespace {

// Expected output is a 3 by 3 block: a heading row with Qtr1 and Qtr2, then North and South with
// two numbers apiece. The tests below that use this script compare or count exactly that block.
constexpr const char* kScript = "<ROW (Region) North South\n<COLUMN (Time) Qtr1 Qtr2\nRevenue\n!\n";
// The fields are first row, first column, row count and column count, so this is A1:E6. It is
// larger than the 3 by 3 output of kScript, which leaves cells inside the range for the report to
// blank.
const CslRange kRange{0, 0, 6, 5};

// Fixture for the report tests. It loads a sample model of its own, so the expected text comes
// from running the report engine directly, without the layer, the transport or the sheet, and can
// be compared with what arrived in the adapter. It also keeps the wizard entry point and puts it
// back afterwards, so that a test may replace it.
class Report : public OperationTest {
protected:
    void SetUp() override {
        OperationTest::SetUp();
        std::string error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to look
        // up a database in a model that did not load.
        ASSERT_TRUE(
            cvn::testserver::load_sample_file(cvn::testserver::sample_data_path(), {}, sample_, error))
            << error;
    }
    void TearDown() override {
        OperationTest::TearDown();
        // Put back after the base class has cleaned up, so a wizard that a test installed stays in
        // place during that clean-up and does not reach the next test.
        neighbours().CvnDataWizard = kept_wizard_;
    }
    // What the server's engine makes of the script, for comparing.
    std::string engine_output(const char* script) {
        const cvn::testserver::ReportRun run =
            cvn::testserver::run_data_report(*sample_.find_database("Acme", "Plan"), script);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and so cannot
        // stand in a function that returns a string. After a fault the comparison in the caller
        // still runs, on whatever output there is.
        EXPECT_TRUE(run.ok) << run.fault;
        return run.output;
    }
    void wizard_options(std::int32_t on) {
        CslSheetOptionsChange change{};
        change.wizard_options = &on;
        // An ASSERT in a helper leaves the helper and not the test. If this fails the test is
        // marked as failed, but its body carries on.
        ASSERT_EQ(cslSetSheetOptions(n_, kOpSheet, &change, 0), 0);
    }
    // Old content inside and outside the range.
    static void stale(Sheet& s) {
        // With kRange (rows 0 to 5, columns 0 to 4) and a 3 by 3 output, (4,4) and (5,0) lie in
        // the range's last column and last row but beyond the output, so a report must blank them.
        // (9,9) is outside the range and must survive.
        s.set(4, 4, SheetCell::of_text("old"));
        s.set(5, 0, SheetCell::of_number(7));
        s.set(9, 9, SheetCell::of_text("outside"));
    }
    // The sheet's cells as the engine's tab-delimited lines.
    static std::string as_text(const Sheet& s, int rows, int columns) {
        std::string out;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                // The separator goes out before the cell is looked up, so a missing cell still
                // takes up its field. With an empty corner the first line of kScript's report
                // reads as a tab, Qtr1, a tab, Qtr2.
                if (c > 0) out += "\t";
                const SheetCell* cell = s.at(r, c);
                if (cell == nullptr) continue;
                if (cell->kind == SheetCell::Kind::Number) {
                    char digits[64];
                    // Without a precision to_chars gives the shortest digits that read back to the
                    // same double, and ignores the locale: 120.0 becomes 120. The comparison with
                    // the engine's text needs this same form.
                    const auto r = std::to_chars(digits, digits + sizeof digits, cell->number);
                    out.append(digits, r.ptr);
                } else {
                    out += cell->text;
                }
            }
            out += "\n";
        }
        return out;
    }
    // Three states count as blank: no cell stored, a cell of kind Empty, and a text cell with an
    // empty string. A number is not blank, not even zero.
    static bool blank(const Sheet& s, int r, int c) {
        const SheetCell* cell = s.at(r, c);
        return cell == nullptr || (cell->kind == SheetCell::Kind::Text && cell->text.empty()) ||
               cell->kind == SheetCell::Kind::Empty;
    }

    cvn::testserver::Model sample_;
    // Initialised when the fixture is constructed, which is before any SetUp runs. It therefore
    // holds the entry point as it was before the Wizard fixture puts its fake there.
    decltype(Neighbours::CvnDataWizard) kept_wizard_ = neighbours().CvnDataWizard;
};

TEST_F(Report, ScriptFillsTheSheetAndBlanksTheRestOfTheRange) {
    TestAdapter a;
    connect(a);
    Sheet& s = a.sheets[kOpSheet];
    stale(s);
    // Destination 16 is the sheet named in the call; the tests further down use 32 and 48 for a
    // new sheet and a new workbook.
    ASSERT_EQ(cslBeginReport(n_, kOpSheet, &kRange, kScript, 16, CSL_OP_RETRIEVE), 0);
    EXPECT_EQ(as_text(s, 3, 3), engine_output(kScript));
    EXPECT_EQ(text_at(s, 1, 0), "North");
    // The engine delivers text, so this checks that figures are turned into number cells on the
    // way in and not left as strings.
    EXPECT_EQ(s.at(1, 1)->kind, SheetCell::Kind::Number);
    EXPECT_TRUE(blank(s, 4, 4));
    EXPECT_TRUE(blank(s, 5, 0));
    EXPECT_EQ(text_at(s, 9, 9), "outside");
    EXPECT_TRUE(a.calls_of("newSheet").empty());
    // 10105 is the grid request that a follow-up retrieval would send, and 10100 the report
    // request. With the option off the report's own text is what gets written.
    EXPECT_TRUE(server_->requests(10105).empty()) << "the wizard option is off";
    const auto reports = server_->requests(10100);
    ASSERT_FALSE(reports.empty());
}

TEST_F(Report, BlankingStaysInsideTheGivenRange) {
    TestAdapter a;
    connect(a);
    Sheet& s = a.sheets[kOpSheet];
    // The range C5:E8; the output covers A1:C3.
    const CslRange range{4, 2, 4, 3};
    s.set(0, 4, SheetCell::of_text("keep"));  // right of the output, above the range
    s.set(3, 1, SheetCell::of_text("keep"));  // below the output, left of the range
    s.set(5, 3, SheetCell::of_text("old"));   // inside the range
    // The output starts at A1 wherever the range begins. Here output and range do not overlap, so
    // the report writes in one area and blanks in another, and the two "keep" cells lie in
    // neither.
    ASSERT_EQ(cslBeginReport(n_, kOpSheet, &range, kScript, 16, CSL_OP_RETRIEVE), 0);
    EXPECT_EQ(as_text(s, 3, 3), engine_output(kScript));
    EXPECT_EQ(text_at(s, 0, 4), "keep");
    EXPECT_EQ(text_at(s, 3, 1), "keep");
    EXPECT_TRUE(blank(s, 5, 3));
}

TEST_F(Report, OutputLongerThanMaxRowsIsCutByTheScriptOnly) {
    TestAdapter a;
    a.max_rows = 2;
    connect(a);
    // One heading row and three regions make four rows. With max_rows at 2 just the heading and
    // Boston fit, so Chicago (row 2) and Dallas (row 3) must be missing.
    const char* script = "<ROW (Region) Boston Chicago Dallas\n<COLUMN (Time) Jan\nRevenue\n!\n";
    ASSERT_EQ(cslBeginReport(n_, kOpSheet, &kRange, script, 16, CSL_OP_RETRIEVE), 0);
    Sheet& s = a.sheets[kOpSheet];
    EXPECT_EQ(text_at(s, 1, 0), "Boston");
    EXPECT_TRUE(blank(s, 2, 0)) << "row 3 is past maxRows";
    EXPECT_TRUE(blank(s, 3, 0));

    // The same script as a local file: not cut.
    cvn::test::TempDir dir;
    dir.write("cut.rep", script);
    // Emptied first, so that what is found below can only come from the second report. The 1
    // passed after the file name selects a local file; 0 selects a report stored on the server.
    s.cells.clear();
    ASSERT_EQ(cslBeginReportFile(n_, kOpSheet, &kRange, dir.file("cut.rep").c_str(), 1, 0), 0);
    EXPECT_EQ(text_at(s, 2, 0), "Chicago");
    EXPECT_EQ(text_at(s, 3, 0), "Dallas");
}

TEST_F(Report, NewSheetAndNewWorkbookLeaveTheGivenRange) {
    struct Case {
        std::uint16_t destination;
        const char* flags;
    };
    // Both destinations go through the adapter's newSheet and differ in the flags it receives: 32
    // gives 4096 and 48 gives 16384.
    for (const Case c : {Case{32, "4096"}, Case{48, "16384"}}) {
        TestAdapter a;
        connect(a);
        stale(a.sheets[kOpSheet]);
        // A copy taken after the stale cells are set. Comparing the whole cell map later shows
        // that the given sheet was neither written nor blanked, although kRange covers two of its
        // stale cells.
        const Sheet before = a.sheets[kOpSheet];
        ASSERT_EQ(cslBeginReport(n_, kOpSheet, &kRange, kScript, c.destination, CSL_OP_RETRIEVE), 0);
        const auto calls = a.calls_of("newSheet");
        ASSERT_EQ(calls.size(), 1u) << c.destination;
        EXPECT_EQ(calls[0].args, std::string("(null) (null) ") + c.flags);
        EXPECT_EQ(a.sheets[kOpSheet].cells, before.cells) << "nothing written or blanked";
        // After newSheet the adapter's active sheet is the new one, and the report is expected
        // there.
        const Sheet& target = a.sheets[a.active_sheet];
        EXPECT_EQ(as_text(target, 3, 3), engine_output(kScript)) << c.destination;
        (void)cslTerminate(n_);
        // The instance was ended inside the loop because its adapter goes out of scope here.
        // Clearing the handle keeps the ended instance from being used again before the next pass
        // connects.
        n_ = 0;
    }
}

TEST_F(Report, NoInterfaceWritesToTheGivenSheetWhateverTheDestination) {
    TestAdapter a(CSL_MODE_NO_UI);
    connect(a);
    // 48 asks for a new workbook, but in this mode the destination has no effect: one write is
    // made, and its arguments begin with the name of the given sheet.
    ASSERT_EQ(cslBeginReport(n_, kOpSheet, &kRange, kScript, 48, CSL_OP_RETRIEVE), 0);
    EXPECT_TRUE(a.calls_of("newSheet").empty());
    ASSERT_EQ(a.calls_of("writeRange").size(), 1u);
    EXPECT_EQ(a.calls_of("writeRange")[0].args.rfind(kOpSheet, 0), 0u);
}

TEST_F(Report, WizardOptionRetrievesTheReportCellsAgain) {
    TestAdapter a;
    connect(a);
    wizard_options(1);
    Sheet& s = a.sheets[kOpSheet];
    stale(s);
    ASSERT_EQ(cslBeginReport(n_, kOpSheet, &kRange, kScript, 16, CSL_OP_RETRIEVE), 0);
    const auto reqs = table_requests();
    // The report's cells are sent on as a grid of their own size, 3 by 3, and not as the 6 by 5
    // range passed in. The server's answer to this request is what lands in the sheet.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].command, CSL_CMD_RETRIEVE);
    EXPECT_EQ(reqs[0].rows, 3);
    EXPECT_EQ(reqs[0].columns, 3);
    // The report's cells: the member names and its numbers, in grid order.
    std::vector<std::string> texts;
    int numbers = 0;
    for (const auto& cell : reqs[0].cells) {
        if (cell.kind == cvn::testserver::grid::CellKind::String) texts.push_back(cell.text);
        if (cell.kind == cvn::testserver::grid::CellKind::Number) ++numbers;
    }
    // Row by row, the headings of row 0 come first and then the name that opens each later row.
    // The two regions by two quarters give the four numbers; the corner cell is neither text in
    // this list nor a number.
    EXPECT_EQ(texts, (std::vector<std::string>{"Qtr1", "Qtr2", "North", "South"}));
    EXPECT_EQ(numbers, 4);
    EXPECT_EQ(text_at(s, 1, 0), "North");
    EXPECT_EQ(s.at(1, 1)->kind, SheetCell::Kind::Number);
    EXPECT_TRUE(blank(s, 4, 4));
    EXPECT_TRUE(blank(s, 5, 0));

    // Lock only: message 18, nothing written.
    s.cells.clear();
    a.calls.clear();
    ASSERT_EQ(cslBeginReport(n_, kOpSheet, &kRange, kScript, 16, CSL_OP_LOCK_ONLY), 0);
    EXPECT_EQ(table_requests().back().command, CSL_CMD_LOCK);
    EXPECT_TRUE(a.calls_of("writeRange").empty());
    EXPECT_TRUE(s.cells.empty());
    ASSERT_FALSE(a.messages.empty());
    EXPECT_EQ(a.messages.back().text, "Datové bloky jsou uzamknuty.");
    EXPECT_EQ(a.messages.back().level, 2);
}

TEST_F(Report, FollowUpNeedsAnInteractiveGridSheet) {
    // Free-form mode: the report is written as it came, no table request.
    TestAdapter a;
    connect(a);
    wizard_options(1);
    std::int32_t on = 1;
    CslSheetOptionsChange change{};
    change.free_form = &on;
    ASSERT_EQ(cslSetSheetOptions(n_, kOpSheet, &change, 0), 0);
    ASSERT_EQ(cslBeginReport(n_, kOpSheet, &kRange, kScript, 16, CSL_OP_RETRIEVE), 0);
    // The same script with the wizard option alone does send a 10105 request, as the test before
    // this one shows, so its absence here is down to free-form mode.
    EXPECT_TRUE(server_->requests(10105).empty());
    EXPECT_EQ(as_text(a.sheets[kOpSheet], 3, 3), engine_output(kScript));
}

TEST_F(Report, FailuresLeaveTheSheetUnwritten) {
    TestAdapter a;
    connect(a);
    stale(a.sheets[kOpSheet]);
    const Sheet before = a.sheets[kOpSheet];

    // The server refuses the script.
    const std::int32_t refused =
        cslBeginReport(n_, kOpSheet, &kRange, "<ROW (Region) Nowhere\n!\n", 16, CSL_OP_RETRIEVE);
    // The server's message number comes back as the call's own result, so a caller can tell a
    // refused script from a failure in the layer.
    EXPECT_EQ(refused, cvn::testserver::kMsgReportRefused);
    EXPECT_TRUE(a.calls_of("writeRange").empty());

    // The follow-up retrieval fails.
    wizard_options(1);
    // The fault is tied to 10105, so the report request itself succeeds and the failure strikes
    // the second step, when the report's text is already at hand.
    cvn::testserver::Fault fault;
    fault.request_code = 10105;
    fault.message = cvn::testserver::ScriptedMessage{1020050, 4, "", "", 0};
    server_->add_fault(fault);
    EXPECT_EQ(cslBeginReport(n_, kOpSheet, &kRange, kScript, 16, CSL_OP_RETRIEVE), 1020050);
    // One logged request shows that the follow-up did reach the server and that the failure is not
    // an earlier one. The unchanged cells below show that blanking, too, waits for the follow-up
    // to succeed.
    EXPECT_EQ(server_->requests(10105).size(), 1u);
    EXPECT_TRUE(a.calls_of("writeRange").empty());
    EXPECT_EQ(a.sheets[kOpSheet].cells, before.cells);
}

// A report whose text cannot be kept (an allocation refused anywhere on
// the way) answers out of memory or its own failure, and leaves nothing
// pending on the sheet's context: the next report runs as usual.
TEST_F(Report, ARefusedAllocationLeavesNoOutputPendingForTheNextReport) {
    TestAdapter a;
    connect(a);
    long out_of_memory = 0;
    // Moves the refused allocation forward one step per pass, from the first to the fortieth, so
    // that different points on the report's way are hit in turn.
    for (long fail_at = 1; fail_at <= 40; ++fail_at) {
        testing::fail_allocation_after(fail_at);
        const std::int32_t rc = cslBeginReport(n_, kOpSheet, &kRange, kScript, 16, CSL_OP_RETRIEVE);
        // Disarmed before the next report. If the first run made fewer allocations than fail_at,
        // the countdown would otherwise still be running and could strike the run that has to
        // succeed.
        testing::fail_allocation_after(0);
        if (rc == CSL_NO_MEMORY) ++out_of_memory;
        // The second report uses the same sheet and instance, so text left behind by the failed
        // run would show here as an error or as wrong cells.
        ASSERT_EQ(cslBeginReport(n_, kOpSheet, &kRange, kScript, 16, CSL_OP_RETRIEVE), 0)
            << "after a run refused at allocation " << fail_at << " (it answered " << rc << ")";
        EXPECT_EQ(as_text(a.sheets[kOpSheet], 3, 3), engine_output(kScript));
    }
    // Keeps the test from passing for nothing: if no run had answered out of memory, the loop
    // would merely have repeated successful reports.
    EXPECT_GT(out_of_memory, 0) << "the refused allocation reached the report";
}

TEST_F(Report, ReportFileFromTheServerAndFromALocalFile) {
    TestAdapter a;
    connect(a);
    Sheet& s = a.sheets[kOpSheet];
    stale(s);
    // Q1Rev: Revenue of Actual, Products in Qtr1 by region; Miami's
    // missing cells drop out of South.
    ASSERT_EQ(cslBeginReportFile(n_, kOpSheet, &kRange, "Q1Rev", 0, 0), 0);
    EXPECT_EQ(text_at(s, 0, 1), "Qtr1");
    EXPECT_EQ(text_at(s, 1, 0), "North");
    ASSERT_NE(s.at(1, 1), nullptr);
    EXPECT_EQ(s.at(1, 1)->number, 751705.0);
    // Row 4 now holds output, unlike with kScript, so (5,0) is the cell directly below the report
    // and (4,4) lies to the right of it.
    EXPECT_EQ(text_at(s, 4, 0), "West");
    EXPECT_TRUE(blank(s, 4, 4));
    EXPECT_TRUE(blank(s, 5, 0));

    // A local file whose last line has no line feed: that line is written.
    cvn::test::TempDir dir;
    dir.write("local.rep", "<ROW (Region) Boston Chicago\n<COLUMN (Time) Jan\nRevenue Tools Actual\n!");
    s.cells.clear();
    ASSERT_EQ(cslBeginReportFile(n_, kOpSheet, &kRange, dir.file("local.rep").c_str(), 1, 0), 0);
    EXPECT_EQ(text_at(s, 1, 0), "Boston");
    EXPECT_EQ(s.at(1, 1)->number, 120.0);
    EXPECT_EQ(text_at(s, 2, 0), "Chicago");
    // The local context went again: the instance can make as many as before.
    CVN_HCTX probe = nullptr;
    CslInstance* inst = nullptr;
    CslSheetConnection* rec = nullptr;
    ASSERT_EQ(cslGetInfo(n_, kOpSheet, &inst, &rec), 0);
    // Creating one more local context shows that the instance still has room for it after the
    // local report. It is deleted at once so that the probe itself takes up no place.
    ASSERT_EQ(CvnCreateLocalContext(inst->api_instance, nullptr, nullptr, &probe), 0);
    EXPECT_EQ(CvnDeleteLocalContext(probe), 0);

    // A file that is not there: the client API's error, nothing written.
    a.calls.clear();
    EXPECT_NE(cslBeginReportFile(n_, kOpSheet, &kRange, dir.file("none.rep").c_str(), 1, 0), 0);
    EXPECT_TRUE(a.calls_of("writeRange").empty());
}

// ---- the wizard --------------------------------------------------------------

struct WizardCall {
    CVN_HCTX context = nullptr;
    void* parent = nullptr;
    std::string alias_table;
    std::uint8_t first = 0;
    bool zeroed = false;
    std::int32_t capacity = 0;
};
// The wizard entry point is a plain function pointer and cannot carry a fixture object, so the
// fake reports what it saw through this global. The Wizard fixture resets it for each test.
WizardCall g_wizard;
// This result, the script and the destination steer the fake and are not reset by the fixture. A
// test that uses the fake has to set those it relies on.
std::int32_t g_wizard_result = 0;
const char* g_wizard_script = "";
std::int32_t g_wizard_destination = 16;

char* copy(const char* text) {
    // Taken from CSLAlloc because the layer frees what the wizard leaves behind. The terminator is
    // counted in, so "Time" takes 5 bytes.
    void* block = nullptr;
    (void)CSLAlloc(static_cast<std::int32_t>(std::strlen(text) + 1), &block);
    std::memcpy(block, text, std::strlen(text) + 1);
    return static_cast<char*>(block);
}
template <class T>
T* make() {
    void* block = nullptr;
    (void)CSLAlloc(sizeof(T), &block);
    return static_cast<T*>(block);
}

// Records its arguments, leaves a reader state, a two-node tree with an
// alias and a combination, and a names block; finishes with the script.
std::int32_t fake_wizard(CVN_HCTX context, void* parent, const void*, const char* alias_table, void* state,
                         std::int32_t, CslWizardOutput* output, void*) {
    auto* st = static_cast<CslWizardState*>(state);
    g_wizard.context = context;
    g_wizard.parent = parent;
    g_wizard.alias_table = alias_table != nullptr ? alias_table : "(null)";
    // The incoming state is recorded before anything is stored in it. Further down the same fields
    // are overwritten, and the check for zeroed fields would then see the fake's own lists.
    g_wizard.first = st->first;
    g_wizard.zeroed =
        st->reader == nullptr && st->tree == nullptr && st->alias_count == 0 && st->names == nullptr;
    g_wizard.capacity = output->capacity;

    CslOtlReader* reader = make<CslOtlReader>();
    reader->alias_tables[0] = copy("Default");
    reader->alias_count = 1;
    for (auto& slot : reader->dts_slots) {
        // One separate block per slot, so the caller has every slot to free as well as the strings
        // and nodes; a forgotten one shows up in the live block count.
        void* block = nullptr;
        (void)CSLAlloc(CSL_OTL_DTS_SLOT_BYTES, &block);
        slot = static_cast<std::uint8_t*>(block);
    }
    CslOtlNode* root = make<CslOtlNode>();
    root->name = copy("Database (undefined)");
    CslOtlNode* dim = make<CslOtlNode>();
    dim->name = copy("Time");
    dim->parent = root;
    dim->aliases[0] = copy("Periods");
    dim->combos[0] = make<CslOtlAliasCombo>();
    dim->combos[0]->alias = copy("TA");
    dim->combos[0]->members = copy("Time,Actual");
    root->first_child = dim;
    // From here the lists belong to the caller, whether the run is finished or cancelled. The
    // tests prove the hand-over by comparing the number of live blocks before and after cslWizard.
    st->reader = reader;
    st->tree = root;
    st->alias_count = 1;
    st->names = copy("Default");

    // A cancelled run leaves the output untouched. A finished one appends its script to the text
    // the caller passed in and names the destination the report shall go to.
    if (g_wizard_result == 0) {
        std::strcat(output->text, g_wizard_script);
        output->destination = g_wizard_destination;
    }
    return g_wizard_result;
}

// Fixture that puts the fake wizard in place of the real one. Report's TearDown restores the entry
// point, so nothing has to be undone here.
class Wizard : public Report {
protected:
    void SetUp() override {
        Report::SetUp();
        g_wizard = WizardCall{};
        neighbours().CvnDataWizard = &fake_wizard;
    }
};

TEST_F(Wizard, CancelledReturnsItsResultAndRunsNoReport) {
    TestAdapter a;
    connect(a);
    g_wizard_result = 5;
    // Counted after connecting, so the connection's own blocks are part of the base figure and a
    // difference can only stem from the wizard call.
    const long live = testing::live_blocks();
    EXPECT_EQ(cslWizard(n_, kOpSheet, &kRange, CSL_OP_RETRIEVE), 5);
    EXPECT_EQ(testing::live_blocks(), live) << "the lists the wizard left are freed";
    EXPECT_TRUE(server_->requests(10100).empty());
    EXPECT_TRUE(a.calls_of("writeRange").empty());
    EXPECT_EQ(g_wizard.first, 1);
    EXPECT_TRUE(g_wizard.zeroed);
    EXPECT_EQ(g_wizard.capacity, 65000);
    EXPECT_EQ(g_wizard.alias_table, "Default");
    EXPECT_EQ(g_wizard.context, record()->context);
}

TEST_F(Wizard, FinishedRunsTheReportToItsDestination) {
    TestAdapter a;
    connect(a);
    CslSheetOptionsChange change{};
    change.alias_table = "LongNames";
    ASSERT_EQ(cslSetSheetOptions(n_, kOpSheet, &change, 0), 0);
    // Set explicitly, since the value is a global and the cancelled test leaves 5 in it.
    g_wizard_result = 0;
    g_wizard_script = kScript;
    g_wizard_destination = 32;
    const long live = testing::live_blocks();
    EXPECT_EQ(cslWizard(n_, kOpSheet, &kRange, CSL_OP_RETRIEVE), 0);
    EXPECT_EQ(testing::live_blocks(), live);
    EXPECT_EQ(g_wizard.alias_table, "LongNames");
    EXPECT_EQ(g_wizard.parent, static_cast<void*>(cvn::winui::get_active_window()));
    ASSERT_EQ(a.calls_of("newSheet").size(), 1u);
    EXPECT_EQ(a.calls_of("newSheet")[0].args, "(null) (null) 4096");
    EXPECT_EQ(as_text(a.sheets[a.active_sheet], 3, 3), engine_output(kScript));
}

// The real wizard library, bound by the layer from its own folder: a new
// query laid out from Acme/Plan's dimensions goes to a new sheet; a
// cancelled run asks the server for no report.
TEST_F(Wizard, TheWizardLibraryRunsANewQueryIntoANewSheet) {
    // What the wizard makes of a new query on Acme/Plan: Time in the
    // columns, Accounts in the rows, the others on the page.
    constexpr const char* kNewQueryScript =
        "// This script was generated by the Corvane Retrieval Wizard\n\n\n"
        "<SETUP { TabDelimit } { decimal v } { IndentGen -5 } <ACCON <SYM <QUOTE <END\n\n"
        "<PAGE(\"Region\", \"Item\", \"Version\")\n\n<COLUMN(\"Time\")\n\n<ROW(\"Accounts\")\n\n"
        "// Page Members\n{OUTMBRNAMES}\n{OUTMBRNAMES}\n{OUTMBRNAMES}\n\n"
        "// Column Members\n{OUTMBRNAMES}\n\n// Row Members\n{OUTMBRNAMES}\n\n\n!\n\n"
        "// End of report\n";
    // SetUp has just installed the fake, so the real entry point must be brought back before this
    // test can reach the library.
    restore_default_neighbours();
    TestAdapter a;
    connect(a);
    Dl_info where{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(neighbours().CvnDataWizard), &where), 0);
    // rfind with position 0 tests for a prefix, so a version suffix after .so is accepted.
    EXPECT_EQ(std::filesystem::path(where.dli_fname).filename().string().rfind("libcvnwizard.so", 0), 0u)
        << where.dli_fname;
    cvn::winui::reset();
    {
        // The inner scope ends this driver before the second one is created, so the answers for
        // the cancelled run and those for the finished run stay apart.
        cvn::winui::Driver d;
        d.when("1201").press(2);
        EXPECT_EQ(cslWizard(n_, kOpSheet, &kRange, CSL_OP_RETRIEVE), 1);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_TRUE(server_->requests(10100).empty());
        EXPECT_TRUE(a.calls_of("newSheet").empty());
    }
    cvn::winui::Driver d;
    for (const char* page : {"1201", "1202", "1206", "1207"}) d.when(page).press(1001);
    d.when("1208").check(209).press(106);
    ASSERT_EQ(cslWizard(n_, kOpSheet, &kRange, CSL_OP_RETRIEVE), 0);
    // An empty list means that each scripted page did appear and was answered; a page the wizard
    // skipped would be left over here.
    EXPECT_TRUE(d.unused().empty());
    EXPECT_TRUE(d.message_boxes().empty());
    ASSERT_EQ(a.calls_of("newSheet").size(), 1u);
    const cvn::testserver::ReportRun run =
        cvn::testserver::run_wizard_report(*sample_.find_database("Acme", "Plan"), kNewQueryScript);
    ASSERT_TRUE(run.ok) << run.fault;
    const std::string& want = run.output;
    // as_text ends each row with a line feed, so counting line feeds gives the rows. The columns
    // are the tabs of the first line plus one: two tabs separate three fields.
    const int rows = static_cast<int>(std::count(want.begin(), want.end(), '\n'));
    const std::string first_line = want.substr(0, want.find('\n'));
    const int columns = static_cast<int>(std::count(first_line.begin(), first_line.end(), '\t')) + 1;
    // With no rows both sides of the comparison would be empty and it would pass without showing
    // anything.
    ASSERT_GT(rows, 1);
    EXPECT_EQ(as_text(a.sheets[a.active_sheet], rows, columns), want);
}

}  // namespace
}  // namespace cvn::sheet::test
