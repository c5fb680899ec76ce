// Zoom, keep only, remove only and pivot of a free-form sheet through the
// real layer and this library against the test server on loopback.
#include <gtest/gtest.h>

#include <string>

#include "free_form_fixture.hpp"

namespace cvn::sheet::test {
namespace {

constexpr const char* kSheet = kFreeFormSheet;

class Navigation : public FreeFormSheetTest {
protected:
    void SetUp() override {
        FreeFormSheetTest::SetUp();
        connect(a_);
        Sheet& s = sheet();
        // The page member Revenue (whose values are positive: the layer
        // reads a negative answer value back as a text), the columns Qtr1
        // Qtr2, the rows Boston Miami, then a retrieve.
        s.set(0, 1, SheetCell::of_text("Revenue"));
        s.set(1, 1, SheetCell::of_text("Qtr1"));
        s.set(1, 2, SheetCell::of_text("Qtr2"));
        s.set(2, 0, SheetCell::of_text("Boston"));
        s.set(3, 0, SheetCell::of_text("Miami"));
        const CslRange range{0, 0, 4, 3};
        ASSERT_EQ(cslRetrieve(n_, kSheet, &range, CSL_OP_RETRIEVE), 0) << dump();
        ASSERT_EQ(text(1, 1), "Qtr1") << dump();
        ASSERT_EQ(text(2, 0), "Boston") << dump();
        ASSERT_NE(sheet().at(2, 1), nullptr);
        ASSERT_EQ(sheet().at(2, 1)->kind, SheetCell::Kind::Number) << dump();
        a_.messages.clear();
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

TEST_F(Navigation, PivotMovesRegionIntoTheColumns) {
    const CslRange boston[3] = {{2, 0, 1, 1}, {}, {}};
    ASSERT_EQ(cslPivot(n_, kSheet, &big_, boston, 0), 0) << dump();
    // Time down the rows, Region across.
    bool time_down = false;
    for (int c = 0; c < 3; ++c) time_down = time_down || column(c).find("Qtr1|Qtr2|") != std::string::npos;
    EXPECT_TRUE(time_down) << dump();
    bool region_across = false;
    for (int r = 0; r < 3; ++r)
        region_across = region_across || row(r).find("Boston|Miami|") != std::string::npos;
    EXPECT_TRUE(region_across) << dump();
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
