// Navigation commands of the grid engine on the shipped sample: zoom in at
// every level, zoom out, keep only, remove only and pivot, read back through
// the test-side answer reader; the layout instructions of preserve-formulas
// answers byte for byte; and a selection that names no member.
#include <gtest/gtest.h>

#include "cvn/test/support.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/sample_data.hpp"
#include "cvn/testserver/grid_answer_reader.hpp"
#include "cvn/testserver/grid_engine.hpp"
#include "grid_sample_fixture.hpp"

namespace cvn::testserver {
namespace {

using cvn::test::hex;
using cvn::test::to_hex;
using gridtest::read_answer;
using gridtest::RequestBuilder;

using Labels = std::vector<std::string>;

class GridNavigation : public gridtest::GridSample {};

// A sheet of row members in column 0 from row 2, with the page Actual and
// the column Revenue above them: rows x 2 cells.
RequestBuilder rows_sheet(const Labels& rows, std::uint16_t command, std::uint16_t command_options,
                          const std::vector<std::array<std::int32_t, 4>>& ranges, std::uint16_t options = 0) {
    RequestBuilder b(static_cast<std::int32_t>(rows.size()) + 2, 2);
    b.command(command, command_options)
        .ranges(ranges)
        .options(options)
        .text(0, 1, "Actual")
        .text(1, 1, "Revenue");
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].empty()) b.text(static_cast<std::int32_t>(i) + 2, 0, rows[i]);
    return b;
}

// The range of one cell: column, row, one column, one row.
std::array<std::int32_t, 4> cell(std::int32_t row, std::int32_t column) {
    return {column, row, 1, 1};
}

// The labels of an answer's column `c` from row `from` on.
Labels column_labels(const gridtest::Answer& a, std::size_t c, std::size_t from) {
    Labels out;
    for (std::size_t r = from; r < static_cast<std::size_t>(a.rows); ++r) out.push_back(a.at(r, c).text);
    return out;
}

TEST_F(GridNavigation, ZoomInAtEveryLevel) {
    struct Case {
        const char* member;
        std::uint16_t command;
        std::uint16_t options;
        Labels rows;
    };
    const Labels months{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const Labels quarters{"Qtr1", "Qtr2", "Qtr3", "Qtr4"};
    const Case cases[] = {
        {"Year", 48, 0, quarters},
        {"Year",
         49,
         0,
         {"Qtr1", "Jan", "Feb", "Mar", "Qtr2", "Apr", "May", "Jun", "Qtr3", "Jul", "Aug", "Sep", "Qtr4",
          "Oct", "Nov", "Dec"}},
        {"Year", 50, 0, months},
        {"Year", 51, 0, {"Year"}},  // no formula below Year: nothing changes
        {"Year", 52, 0, {"Year"}},  // Year is its dimension's only child
        {"Year", 53, 0, {"Year"}},
        {"Year", 54, 0, {"Year"}},
        {"Market", 48, 0, {"North", "South", "East", "West"}},
        {"Qtr1", 48, 0, {"Jan", "Feb", "Mar"}},
        {"Qtr1", 48, 0x1000, {"Qtr1", "Jan", "Feb", "Mar"}},
        {"Qtr1", 52, 0, quarters},
        {"Qtr1", 53, 0, quarters},
        {"Qtr1", 54, 0, quarters},
        {"Jan", 48, 0, {"Jan"}},  // a level-0 member stays
        {"Jan", 53, 0, months},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " " + std::to_string(c.command) + " " +
                     std::to_string(c.options));
        const gridtest::Answer a = answer(rows_sheet({c.member}, c.command, c.options, {cell(2, 0)}).build());
        ASSERT_TRUE(a.ok);
        EXPECT_EQ(column_labels(a, 0, 2), c.rows);
        EXPECT_EQ(a.at(1, 1).text, "Revenue");
        EXPECT_FALSE(a.echo) << "no preserve-formulas records unless asked";
    }
}

TEST_F(GridNavigation, ZoomInOnAPageMemberMovesItIntoRowsOrColumns) {
    // Page Actual North; column Revenue; row Year. North is selected.
    auto sheet = [](std::uint16_t options) {
        return RequestBuilder(3, 3)
            .command(48, options)
            .ranges({cell(0, 2)})
            .text(0, 1, "Actual")
            .text(0, 2, "North")
            .text(1, 1, "Revenue")
            .text(2, 0, "Year")
            .build();
    };
    const gridtest::Answer down = answer(sheet(0));
    // North becomes the innermost row dimension, Year x Boston, Chicago.
    EXPECT_EQ(down.lines(), (Labels{" |  | Actual", " |  | Revenue", "Year | Boston | 4.7508e+06",
                                    " | Chicago | 4.76899e+06"}));
    // 72 level-0 cells of each: months x 10000, Revenue 1000, the region, items x 10, Actual 1; and
    // Boston's January Tools revenue of 120 instead of 11111.
    EXPECT_EQ(*down.at(2, 2).value, 6 * 78 * 10000 + 72 * 1101 + 12 * 21 * 10 - 10991);
    EXPECT_EQ(*down.at(3, 2).value, 6 * 78 * 10000 + 72 * 1201 + 12 * 21 * 10);
    EXPECT_EQ(column_labels(down, 1, 2), (Labels{"Boston", "Chicago"}));
    EXPECT_EQ(down.at(0, 2).text, "Actual") << "the page keeps Actual only";
    const gridtest::Answer across = answer(sheet(0x20));
    EXPECT_EQ(across.at(1, 1).text, "Revenue");
    EXPECT_EQ(across.at(2, 1).text, "Boston");
    EXPECT_EQ(across.at(2, 2).text, "Chicago");
    EXPECT_EQ(column_labels(across, 0, 3), (Labels{"Year"}));
}

TEST_F(GridNavigation, GroupsAndUnselectedGroups) {
    // Rows Region x Time: North Qtr1, North Qtr2, South Qtr1, South Qtr2;
    // Qtr1 under North is selected.
    auto sheet = [](std::uint16_t options) {
        return RequestBuilder(5, 3)
            .command(48, options)
            .ranges({cell(1, 1)})
            .options(0x800)
            .text(0, 2, "Revenue")
            .text(1, 0, "North")
            .text(1, 1, "Qtr1")
            .text(2, 1, "Qtr2")
            .text(3, 0, "South")
            .text(3, 1, "Qtr1")
            .text(4, 1, "Qtr2")
            .build();
    };
    struct Case {
        std::uint16_t options;
        Labels regions, times;
    };
    const Case cases[] = {
        {0x0,
         {"North", "North", "North", "North", "South", "South", "South", "South"},
         {"Jan", "Feb", "Mar", "Qtr2", "Jan", "Feb", "Mar", "Qtr2"}},
        {0x10,
         {"North", "North", "North", "North", "South", "South"},
         {"Jan", "Feb", "Mar", "Qtr2", "Qtr1", "Qtr2"}},
        {0x110, {"North", "North", "North", "South", "South"}, {"Jan", "Feb", "Mar", "Qtr1", "Qtr2"}},
        {0x100,
         {"North", "North", "North", "South", "South", "South"},
         {"Jan", "Feb", "Mar", "Jan", "Feb", "Mar"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const gridtest::Answer a = answer(sheet(c.options));
        EXPECT_EQ(column_labels(a, 0, 1), c.regions);
        EXPECT_EQ(column_labels(a, 1, 1), c.times);
    }
}

TEST_F(GridNavigation, ZoomOutKeepOnlyAndRemoveOnly) {
    struct Case {
        const char* name;
        Labels rows;
        std::uint16_t command;
        std::vector<std::array<std::int32_t, 4>> ranges;
        Labels want;
    };
    const Case cases[] = {
        {"zoom out from Jan", {"Jan", "Feb", "Mar", "Qtr2"}, 64, {cell(2, 0)}, {"Qtr1", "Qtr2"}},
        {"zoom out from Year stays", {"Year"}, 64, {cell(2, 0)}, {"Year"}},
        {"keep only Boston and Miami",
         {"Boston", "Chicago", "Dallas", "Miami"},
         112,
         {cell(2, 0), cell(5, 0)},
         {"Boston", "Miami"}},
        {"remove only Chicago", {"Boston", "Chicago", "Dallas"}, 113, {cell(3, 0)}, {"Boston", "Dallas"}},
        {"remove only the last member", {"Boston"}, 113, {cell(2, 0)}, {"Boston"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const gridtest::Answer a = answer(rows_sheet(c.rows, c.command, 0, c.ranges).build());
        EXPECT_EQ(column_labels(a, 0, 2), c.want);
    }
}

TEST_F(GridNavigation, PivotBetweenEveryPairOfAreas) {
    // Page Actual (0,2); column header Jan Feb (1,1..2); rows Boston Chicago.
    auto sheet = [](std::vector<std::array<std::int32_t, 4>> ranges) {
        return RequestBuilder(4, 3)
            .command(80)
            .ranges(ranges)
            .text(0, 2, "Actual")
            .text(1, 1, "Jan")
            .text(1, 2, "Feb")
            .text(2, 0, "Boston")
            .text(3, 0, "Chicago")
            .build();
    };
    // Where the three dimensions end up: page, columns, rows (outer first).
    struct Case {
        const char* name;
        std::vector<std::array<std::int32_t, 4>> ranges;
        Labels lines;
    };
    const auto page = cell(0, 2);
    const auto column = cell(1, 1);
    const auto row = cell(2, 0);
    const Labels to_columns{"Actual |  |  | ", "Jan |  | Feb | ", "Boston | Chicago | Boston | Chicago",
                            "-16991 | -6000 | -6000 | -6000"};
    const Labels unchanged{" | Actual | ", " | Jan | Feb", "Boston | -16991 | -6000",
                           "Chicago | -6000 | -6000"};
    const Labels to_rows{" |  | Actual", "Boston | Jan | -16991", " | Feb | -6000", "Chicago | Jan | -6000",
                         " | Feb | -6000"};
    const Case cases[] = {
        {"one range on the rows: rows to columns", {row}, to_columns},
        {"one range on the columns: columns to rows", {column}, to_rows},
        {"rows to columns", {row, column}, to_columns},
        // A page holds one member of each dimension: the first.
        {"rows to page", {row, page}, {"Actual | Boston", "Jan | Feb", "-16991 | -6000"}},
        {"columns to rows", {column, row}, to_rows},
        {"columns to page", {column, page}, {" | Actual | Jan", "Boston | -16991 | ", "Chicago | -6000 | "}},
        {"page to rows",
         {page, row},
         {" |  | Jan | Feb", "Boston | Actual | -16991 | -6000", "Chicago | Actual | -6000 | -6000"}},
        {"page to columns",
         {page, column},
         {" | Jan | Feb", " | Actual | Actual", "Boston | -16991 | -6000", "Chicago | -6000 | -6000"}},
        // A target in the source's own area, the source cell itself
        // included, leaves the grid as it is.
        {"row cell dropped on itself", {row, row}, unchanged},
        {"column cell dropped on itself", {column, column}, unchanged},
        {"row cell dropped on another row", {row, cell(3, 0)}, unchanged},
        {"column cell dropped on another column", {column, cell(1, 2)}, unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const gridtest::Answer a = answer(sheet(c.ranges));
        ASSERT_TRUE(a.ok);
        EXPECT_EQ(a.lines(), c.lines);
    }
}

// The records after the header and the dimension list (offset 65 in every
// answer of the sample) up to the first cell record.
std::string layout_records(const Bytes& answer, std::size_t bytes) {
    return to_hex(Bytes(answer.begin() + 65, answer.begin() + 65 + static_cast<std::ptrdiff_t>(bytes)));
}

TEST_F(GridNavigation, PreserveFormulaAnswersCarryLayoutInstructions) {
    struct Case {
        const char* name;
        Bytes request;
        const char* records;
    };
    const Case cases[] = {
        {"zoom in on Qtr1, selection kept: three rows inserted below it",
         rows_sheet({"Qtr1", "Qtr2"}, 48, 0x9000, {cell(2, 0)}).build(),
         "03 00 02 00 30 00"                                  // echo: command 48
         "21 00 02 00 01 00"                                  // one instruction
         "22 00 0c 00 03 00 00 00 03 00 00 00 01 00 00 00"},  // 34: at row 3, 3 rows, 1
        {"zoom in on Qtr1 in its place: two rows inserted after its first",
         rows_sheet({"Qtr1", "Qtr2"}, 48, 0x8000, {cell(2, 0)}).build(),
         "03 00 02 00 30 00"
         "21 00 02 00 01 00"
         "01 00 0c 00 03 00 00 00 02 00 00 00 01 00 00 00"},  // 1: at row 3, 2 rows, 1
        {"remove only of two rows",
         rows_sheet({"Boston", "Chicago", "Dallas", "Miami"}, 113, 0x4000, {{0, 3, 1, 2}}).build(),
         "03 00 02 00 71 00"
         "21 00 02 00 01 00"
         "17 00 0c 00 03 00 00 00 02 00 00 00 01 00 00 00"},  // 23: rows 3 and 4 removed
        {"zoom out from Jan: two rows removed",
         rows_sheet({"Jan", "Feb", "Mar"}, 64, 0x8000, {cell(2, 0)}).build(),
         "03 00 02 00 40 00"
         "21 00 02 00 01 00"
         "17 00 0c 00 03 00 00 00 02 00 00 00 01 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const grid::EngineOutcome out = run(c.request);
        ASSERT_EQ(out.blocks.size(), 1u);
        const Bytes want = hex(c.records);
        EXPECT_EQ(layout_records(out.blocks[0], want.size()), to_hex(want));
        EXPECT_TRUE(read_answer(out.blocks[0]).ok);
    }
    // Keep only with the zoom's flag (0x8000), zoom with keep's (0x4000): none.
    for (const Bytes& request : {rows_sheet({"Boston", "Chicago"}, 112, 0x8000, {cell(2, 0)}).build(),
                                 rows_sheet({"Qtr1"}, 48, 0x4000, {cell(2, 0)}).build()}) {
        const gridtest::Answer a = answer(request);
        EXPECT_FALSE(a.echo);
        EXPECT_TRUE(a.instructions.empty());
    }
}

TEST_F(GridNavigation, KeepsSuppressionAliasesAccessAndDataless) {
    // Zoom in on South: Dallas, Miami; Miami's cells are missing.
    EXPECT_EQ(column_labels(answer(rows_sheet({"South"}, 48, 0, {cell(2, 0)}, 0x1).build()), 0, 2),
              (Labels{"Dallas"}));
    // Zoom in on Year with aliases: Q1 to Q4.
    EXPECT_EQ(column_labels(answer(rows_sheet({"Year"}, 48, 0, {cell(2, 0)}, 0x200).build()), 0, 2),
              (Labels{"Q1", "Q2", "Q3", "Q4"}));
    // The viewer's filter hides Chicago.
    Filter f;
    f.app = "Acme";
    f.db = "Plan";
    f.name = "NoChicago";
    f.access = 1;
    f.rows = {{"Chicago", 0}};
    f.given_to = {"viewer"};
    model_.filters.push_back(f);
    const gridtest::Answer viewer = answer(rows_sheet({"North"}, 48, 0, {cell(2, 0)}).build(), &viewer_);
    EXPECT_EQ(viewer.lines().at(2), "Boston | " + viewer.lines().at(2).substr(9));
    EXPECT_EQ(viewer.at(2, 1).code, 21);
    EXPECT_EQ(viewer.at(3, 1).code, 22);
    // Dataless navigation: the data cells come back missing, with their codes.
    const gridtest::Answer dataless = answer(rows_sheet({"North"}, 48, 0, {cell(2, 0)}, 0x2000).build());
    EXPECT_EQ(dataless.lines(),
              (Labels{" | Actual", " | Revenue", "Boston | #Missing", "Chicago | #Missing"}));
    EXPECT_EQ(dataless.at(2, 1).code, 20);
    // A retrieve answers data whatever bit 0x2000 says.
    EXPECT_TRUE(answer(rows_sheet({"North"}, 16, 0, {}, 0x2000).build()).at(2, 1).value);
}

TEST_F(GridNavigation, ASelectionWithoutMembersLeavesTheGrid) {
    const Bytes request = rows_sheet({"Boston", "Chicago"}, 48, 0, {cell(2, 1)}).build();  // a data cell
    const grid::EngineOutcome out = run(request);
    ASSERT_EQ(out.notes.size(), 1u);
    EXPECT_EQ(out.notes[0].number, grid::kMsgNothingSelected);
    EXPECT_EQ(out.notes[0].level, kLevelWarning);
    const gridtest::Answer a = read_answer(out.blocks.at(0));
    EXPECT_EQ(column_labels(a, 0, 2), (Labels{"Boston", "Chicago"}));
}

}  // namespace
}  // namespace cvn::testserver
