// The sample grid of steps 3 and 4 over the test server's Acme/Plan: the
// member combinations of the column dimensions in a grid control, the
// dimension's name for a selection of no member, and no rows when the
// lists cannot be had.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cvn/test/golden.hpp"
#include "cvn/winui/window.hpp"
#include "sample_grid.hpp"
#include "ss32d25.h"
#include "wizard_driving.hpp"
#include "wizard_world.hpp"

namespace cvn::wizard::test {
namespace {

using namespace cvn::winui;

class SampleGrid : public ::testing::Test {
protected:
    SampleGrid() : w(true) {
        reset();
        register_class({"SampleParent", &def_window_proc, 0, 0});
        parent = create_window("SampleParent", "", WS_VISIBLE, 0, 0, 600, 200, nullptr, 0);
        grid = create_window(SS32D25_GRID_CLASS, "", WS_CHILD | WS_VISIBLE, 0, 0, 590, 80, parent, 1406);
    }
    ~SampleGrid() override { reset(); }

    // A model whose column area holds `columns`, each with its members
    // chosen (an empty list: options without a selection).
    std::unique_ptr<QueryModel> model(
        const std::vector<std::pair<const char*, std::vector<std::string>>>& columns) {
        auto m = w.model();
        for (const auto& [dim, members] : columns) {
            m->column.add(dim);
            m->options.push_back(std::make_unique<CDimOptions>(w.msl, dim));
            choose_members(*m, dim, members);
        }
        return m;
    }
    std::string dump() const {
        std::string out(static_cast<std::size_t>(Ss25Dump(grid, nullptr, 0)) + 1, '\0');
        out.resize(static_cast<std::size_t>(Ss25Dump(grid, out.data(), static_cast<int32_t>(out.size()))));
        return out;
    }
    std::vector<std::string> row(int r) const {
        std::vector<std::string> out;
        for (int c = 1; c <= Ss25GetCols(grid); ++c) {
            char buf[96] = {};
            (void)Ss25GetCellText(grid, c, r, buf, sizeof buf);
            out.emplace_back(buf);
        }
        return out;
    }

    WizardWorld w;
    Hwnd parent = nullptr, grid = nullptr;
};

using Names = std::vector<std::string>;

TEST_F(SampleGrid, TheSecondDimensionsMembersRepeatInEachGroupOfTheFirst) {
    auto m = model({{"Time", {"Jan", "Feb"}}, {"Region", {"East", "West", "North"}}});
    EXPECT_EQ(fill_sample_grid(*m, grid), 6);
    EXPECT_EQ(Ss25GetRows(grid), 2);
    EXPECT_EQ(row(1), (Names{"Jan", "Jan", "Jan", "Feb", "Feb", "Feb"}));
    EXPECT_EQ(row(2), (Names{"East", "West", "North", "East", "West", "North"}));
    // The grid as the stand-in's model holds it: a read-only grid of
    // static texts, each column two characters wider than its longest text.
    cvn::test::expect_golden_file(CVN_WIZ_GOLDEN_DIR, "sample_grid", dump());
}

TEST_F(SampleGrid, ADimensionWithoutMembersShowsItsName) {
    auto m = model({{"Time", {"Jan", "Feb"}}, {"Region", {}}});
    EXPECT_EQ(fill_sample_grid(*m, grid), 2);
    EXPECT_EQ(row(1), (Names{"Jan", "Feb"}));
    EXPECT_EQ(row(2), (Names{"Region", "Region"}));
}

TEST_F(SampleGrid, NoColumnsLeaveNoRows) {
    // No column dimension; then member lists that cannot be had, at each
    // allocation in turn: no data columns, no rows, nothing left behind.
    auto empty = model({});
    EXPECT_EQ(fill_sample_grid(*empty, grid), 0);
    EXPECT_EQ(Ss25GetRows(grid), 0);
    EXPECT_EQ(Ss25GetCols(grid), 0);

    auto m = model({{"Time", {"Jan", "Feb"}}, {"Region", {"East", "West", "North"}}});
    const std::size_t before = w.heap.live_blocks();
    for (std::size_t fail_at = 1;; ++fail_at) {
        SCOPED_TRACE(fail_at);
        w.heap.fail_at(fail_at);
        const std::int32_t n = fill_sample_grid(*m, grid);
        w.heap.fail_at(0);
        EXPECT_EQ(w.heap.live_blocks(), before);
        if (n == 6) break;
        EXPECT_EQ(n, 0);
        EXPECT_EQ(Ss25GetRows(grid), 0);
        EXPECT_EQ(Ss25GetCols(grid), 0);
        ASSERT_LT(fail_at, 200u);
    }
}

}  // namespace
}  // namespace cvn::wizard::test
