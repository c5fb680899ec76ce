// The report engine's data form over the shipped sample: the layout of its
// output, values from the grid engine, and the scripts it refuses.
#include <gtest/gtest.h>

#include <string>

#include "cvn/testserver/report_engine.hpp"
#include "sample_db_fixture.hpp"

namespace cvn::testserver {
namespace {

using DataReport = SampleDatabase;

// The first word outside braces decides: blanks before it and lower-case letters do not matter,
// but a plain word in front of the keyword does.
TEST_F(DataReport, RecognisesItsFormOnly) {
    EXPECT_TRUE(is_data_report("\n  <ROW (Region) North\n!\n"));
    EXPECT_TRUE(is_data_report("<page (Version) Actual\n"));
    EXPECT_TRUE(is_data_report("{ SUPMISSING }\n<COLUMN (Time) Qtr1\n!"));
    // Braces alone are not enough; the script accepted above also has a <COLUMN after them.
    EXPECT_FALSE(is_data_report("{SUPHEADING} {NOINDENTGEN} {TABDELIM}\n!"));
    EXPECT_FALSE(is_data_report("Revenue\n<ROW (Region) North\n!\n"));
    EXPECT_FALSE(is_data_report("hello world\n"));
    EXPECT_FALSE(is_data_report(""));
}

// Jan Revenue Boston Tools Actual is the sample's input 120, Miami is
// missing, Atlanta 0; Feb cells follow the generated rule (Feb 2, Revenue
// 1, Boston 1 / Chicago 2, Tools 1, Actual 1).
TEST_F(DataReport, RowsAndColumnsWithTheGridValues) {
    // Revenue and Tools stand on a line without a keyword and fix their dimensions for the whole
    // report. In the expected 21211 the digits read Feb 2, Revenue 1, Chicago 2, Tools 1, Actual
    // 1.
    const ReportRun run = run_data_report(
        *db_,
        "<PAGE (Version) Actual\n<COLUMN (Time) Jan Feb\n<ROW (Region) Boston Chicago Miami Atlanta\n"
        "Revenue Tools\n!\n");
    ASSERT_TRUE(run.ok) << run.word << ": " << run.fault;
    EXPECT_EQ(run.output,
              "\tJan\tFeb\n"
              "Boston\t120\t21111\n"
              "Chicago\t11211\t21211\n"
              "Miami\t#Missing\t#Missing\n"
              "Atlanta\t0\t0\n");
}

TEST_F(DataReport, MembersOfTheRowAndColumnDimensionsMayFollowOnTheirOwnLines) {
    // One line may mix dimensions: Feb joins Jan as a second column, while Revenue, being on
    // neither axis, only fixes its own dimension. Actual is fixed the same way here, without a
    // <PAGE.
    const ReportRun run = run_data_report(*db_,
                                          "<ROW (Region)\n<COLUMN (Time) Jan\nBoston\nFeb Revenue\n"
                                          "Chicago Tools Actual\n!\n");
    ASSERT_TRUE(run.ok) << run.word << ": " << run.fault;
    EXPECT_EQ(run.output,
              "\tJan\tFeb\n"
              "Boston\t120\t21111\n"
              "Chicago\t11211\t21211\n");
}

TEST_F(DataReport, SuppressMissingRowsAndRowsWithoutColumns) {
    // Without <COLUMN there is no heading line, and the Miami row is dropped because its only
    // value is missing.
    ReportRun run =
        run_data_report(*db_, "{ SUPMISSING }\n<ROW (Region) Boston Miami\nJan Revenue Tools Actual\n!\n");
    ASSERT_TRUE(run.ok) << run.fault;
    EXPECT_EQ(run.output, "Boston\t120\n");
    // Without <ROW the single data row keeps an empty label, so it starts with the tab.
    run = run_data_report(*db_, "<COLUMN (Time) Jan\nRevenue Boston Tools Actual\n!\n");
    ASSERT_TRUE(run.ok) << run.fault;
    EXPECT_EQ(run.output, "\tJan\n\t120\n");
}

TEST_F(DataReport, RefusesWhatItDoesNotKnow) {
    struct Case {
        const char* script;
        const char* word;
    };
    // The word is the part of the script that was refused: an unknown name, a member of another
    // dimension such as Jan under Region, or the keyword itself when its dimension or members are
    // lacking. The last script has no closing "!", so no word can be blamed and only the fault
    // text tells what happened.
    const Case cases[] = {
        {"<ROW (Region) Boston Nowhere\n!\n", "Nowhere"},
        {"<ROW (Region) Jan\n!\n", "Jan"},
        {"<ROW (Place) Boston\n!\n", "Place"},
        {"<ROW Boston\n!\n", "<ROW"},
        {"<ROW (Region) Boston\n<SORTASC\n!\n", "<SORTASC"},
        {"<PAGE (Version)\n!\n", "<PAGE"},
        {"{ SUPMISSING SUPZEROS }\n<ROW (Region) Boston\n!\n", "SUPZEROS"},
        {"<ROW (Region) Boston\nRevenue\n", ""},
    };
    for (const Case& c : cases) {
        const ReportRun run = run_data_report(*db_, c.script);
        // The script is added to each message, since the loop goes on after a failure and would
        // not otherwise show which case it was.
        EXPECT_FALSE(run.ok) << c.script;
        EXPECT_EQ(run.word, c.word) << c.script;
        EXPECT_FALSE(run.fault.empty()) << c.script;
    }
}

}  // namespace
}  // namespace cvn::testserver
