// Zoom, keep only, remove only and pivot of a free-form sheet through the
// real layer and this library against the test server on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "free_form_fixture.hpp"

namespace cvn::sheet::test {
namespace {

constexpr const char* kSheet = kFreeFormSheet;
// The page member Revenue, the columns Qtr1 Qtr2, the rows Boston Miami.
const std::vector<std::vector<std::string>> kLayout = {
    {"", "Revenue"}, {"", "Qtr1", "Qtr2"}, {"Boston"}, {"Miami"}};

class Navigation : public FreeFormSheetTest {
protected:
    void SetUp() override {
        FreeFormSheetTest::SetUp();
        connect(a_);
        lay_out(kLayout);
        ASSERT_EQ(text(1, 1), "Qtr1") << dump();
        ASSERT_EQ(text(2, 0), "Boston") << dump();
        ASSERT_NE(sheet().at(2, 1), nullptr);
        ASSERT_EQ(sheet().at(2, 1)->kind, SheetCell::Kind::Number) << dump();
    }
    // The sheet holds only these texts ("" for none) and is retrieved.
    void lay_out(const std::vector<std::vector<std::string>>& rows) {
        sheet().cells.clear();
        std::int32_t columns = 0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            columns = std::max(columns, static_cast<std::int32_t>(rows[r].size()));
            for (std::size_t c = 0; c < rows[r].size(); ++c)
                if (!rows[r][c].empty())
                    sheet().set(static_cast<std::int32_t>(r), static_cast<std::int32_t>(c),
                                SheetCell::of_text(rows[r][c]));
        }
        const CslRange range{0, 0, static_cast<std::int32_t>(rows.size()), columns};
        ASSERT_EQ(cslRetrieve(n_, kSheet, &range, CSL_OP_RETRIEVE), 0) << dump();
        a_.messages.clear();
    }
    // Pivots the cell (to the target when one is given) and answers 0.
    void pivot(const CslRange& cell, const CslRange& target = {}) {
        const CslRange ranges[3] = {cell, target, {}};
        ASSERT_EQ(cslPivot(n_, kSheet, &big_, ranges, 0), 0) << dump();
        EXPECT_TRUE(a_.messages.empty()) << dump();
    }
    // True when some row (or column) of the sheet shows the run "a|b|".
    bool across(const std::string& run) {
        for (int r = 0; r < 8; ++r)
            if (row(r).find(run) != std::string::npos) return true;
        return false;
    }
    bool down(const std::string& run) {
        for (int c = 0; c < 8; ++c)
            if (column(c).find(run) != std::string::npos) return true;
        return false;
    }
    Sheet& sheet() { return a_.sheets[kSheet]; }
    std::string text(int r, int c) {
        const SheetCell* cell = sheet().at(r, c);
        return cell == nullptr ? std::string() : cell->text;
    }
    // The row (or column) of the sheet as "a|b|c" up to the last cell set.
    std::string row(int r) {
        std::string out;
        for (int c = 0; c < 8; ++c) out += text(r, c) + "|";
        return out;
    }
    std::string column(int c) {
        std::string out;
        for (int r = 0; r < 8; ++r) out += text(r, c) + "|";
        return out;
    }
    std::string dump() {
        std::string out;
        for (const auto& r : server_->request_log()) {
            if (r.code != 0 && r.code != 10100) continue;
            for (const auto& item : r.items) out += std::string(item.data.begin(), item.data.end()) + "|";
            if (!r.refused.empty()) out += " refused: " + r.refused;
            out += "\n";
        }
        for (const auto& m : a_.messages) out += "message: " + m.text + "\n";
        for (int r = 0; r < 8; ++r) out += row(r) + "\n";
        return out;
    }
    TestAdapter a_;
    const CslRange big_{0, 0, 8, 8};
};

TEST_F(Navigation, ZoomInBringsTheMonthsAndZoomOutQtr1Back) {
    const CslRange qtr1[2] = {{1, 1, 1, 1}, {}};
    ASSERT_EQ(cslZoomIn(n_, kSheet, &big_, qtr1, 1, 0), 0) << dump();
    EXPECT_NE(row(1).find("Jan|Feb|Mar|"), std::string::npos) << dump();
    EXPECT_NE(column(0).find("Boston|"), std::string::npos) << dump();

    int jan = 0;
    while (jan < 8 && text(1, jan) != "Jan") ++jan;
    ASSERT_LT(jan, 8) << dump();
    const CslRange month[2] = {{1, jan, 1, 1}, {}};
    ASSERT_EQ(cslZoomOut(n_, kSheet, &big_, month, 0), 0) << dump();
    EXPECT_NE(row(1).find("Qtr1|"), std::string::npos) << dump();
    EXPECT_EQ(row(1).find("Jan|"), std::string::npos) << dump();
    EXPECT_TRUE(a_.messages.empty()) << a_.messages[0].text;
}

TEST_F(Navigation, KeepOnlyBoston) {
    const CslRange boston[2] = {{2, 0, 1, 1}, {}};
    ASSERT_EQ(cslKeepOnly(n_, kSheet, &big_, boston, 0), 0) << dump();
    EXPECT_NE(column(0).find("Boston|"), std::string::npos) << dump();
    EXPECT_EQ(column(0).find("Miami|"), std::string::npos) << dump();
}

TEST_F(Navigation, RemoveOnlyMiami) {
    const CslRange miami[2] = {{3, 0, 1, 1}, {}};
    ASSERT_EQ(cslRemoveOnly(n_, kSheet, &big_, miami, 0), 0) << dump();
    EXPECT_NE(column(0).find("Boston|"), std::string::npos) << dump();
    EXPECT_EQ(column(0).find("Miami|"), std::string::npos) << dump();
}

// Any row-header cell of the data rows moves its dimension, the first data
// row's or a later one's.
TEST_F(Navigation, PivotMovesRegionIntoTheColumns) {
    for (const CslRange& cell : {CslRange{2, 0, 1, 1}, CslRange{3, 0, 1, 1}}) {
        SCOPED_TRACE(cell.first_row);
        if (cell.first_row != 2) lay_out(kLayout);
        pivot(cell);
        // Time down the rows, Region across.
        EXPECT_TRUE(down("Qtr1|Qtr2|")) << dump();
        EXPECT_TRUE(across("Boston|Miami|")) << dump();
    }
}

// Any cell of the column-header row below the page row, a member or the
// blank corner, moves that row's dimension into the rows.
TEST_F(Navigation, PivotFromTheSecondHeaderRowBringsTimeDown) {
    for (const CslRange& cell : {CslRange{1, 2, 1, 1}, CslRange{1, 0, 1, 1}}) {
        SCOPED_TRACE(cell.first_column);
        if (cell.first_column != 2) lay_out(kLayout);
        pivot(cell);
        EXPECT_TRUE(down("Qtr1|Qtr2|Qtr1|Qtr2|")) << dump();
        EXPECT_TRUE(down("Boston||Miami|")) << dump();
    }
}

// A pivot to a target, on a sheet of two row dimensions (Region outer, Item
// inner, Boston's label blank in the second data row), for each shape of
// the moved text.
class TargetedPivot : public Navigation {
protected:
    void SetUp() override {
        Navigation::SetUp();
        if (HasFatalFailure()) return;
        lay_out({{"", "", "Revenue"}, {"", "", "Qtr1", "Qtr2"}, {"Boston", "Tools"}, {"", "Seeds"}});
        ASSERT_EQ(text(2, 1), "Tools") << dump();
        ASSERT_EQ(text(3, 1), "Seeds") << dump();
    }
};

TEST_F(TargetedPivot, PageCellOntoTheRowHeadersJoinsTheRows) {
    pivot({0, 2, 1, 1}, {2, 0, 1, 1});
    // Accounts outermost in the rows, Time still across.
    EXPECT_TRUE(down("Revenue|")) << dump();
    EXPECT_TRUE(across("Qtr1|Qtr2|")) << dump();
    EXPECT_TRUE(down("Tools|Seeds|")) << dump();
}

TEST_F(TargetedPivot, ColumnHeaderRowOntoTheRowHeadersMovesWhole) {
    // Qtr2, not the row's first member: its whole row moves.
    pivot({1, 3, 1, 1}, {2, 0, 1, 1});
    EXPECT_TRUE(down("Qtr1|Qtr2|Qtr1|Qtr2|")) << dump();
    EXPECT_TRUE(down("Boston|")) << dump();
    EXPECT_FALSE(across("Qtr1|Qtr2|")) << dump();
}

TEST_F(TargetedPivot, RowHeaderOfALaterRowOntoTheColumnsLeavesTheRows) {
    // Seeds, in the second data row: Item leaves the rows for the columns.
    pivot({3, 1, 1, 1}, {1, 3, 1, 1});
    EXPECT_TRUE(across("Tools|Seeds|Tools|Seeds|")) << dump();
    EXPECT_FALSE(down("Tools|Seeds|")) << dump();
    EXPECT_TRUE(down("Boston|")) << dump();
}

// The sheet's only row dimension dropped on a column heading: Region goes
// across and Time comes down, from either data row.
TEST_F(Navigation, TargetedPivotOfTheOnlyRowDimensionMovesIt) {
    for (const CslRange& cell : {CslRange{2, 0, 1, 1}, CslRange{3, 0, 1, 1}}) {
        SCOPED_TRACE(cell.first_row);
        if (cell.first_row != 2) lay_out(kLayout);
        pivot(cell, {1, 2, 1, 1});
        EXPECT_TRUE(across("Boston|Miami|")) << dump();
        EXPECT_TRUE(down("Qtr1|Qtr2|")) << dump();
        EXPECT_FALSE(across("Qtr1|Qtr2|")) << dump();
    }
}

TEST_F(Navigation, PivotToTheSameCellIsRefused) {
    const CslRange same[3] = {{2, 0, 1, 1}, {2, 0, 1, 1}, {}};
    std::string before;
    for (int r = 0; r < 8; ++r) before += row(r) + "\n";
    const std::size_t reports = server_->requests(10100).size();
    EXPECT_EQ(cslPivot(n_, kSheet, &big_, same, 0), -9);
    std::string after;
    for (int r = 0; r < 8; ++r) after += row(r) + "\n";
    EXPECT_EQ(after, before);
    EXPECT_EQ(server_->requests(10100).size(), reports) << "nothing sent";
}

}  // namespace
}  // namespace cvn::sheet::test
