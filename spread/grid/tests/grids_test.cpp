// Grids: a new grid's sheet name, a new grid whose allocations fail one by
// one, and the destruction of a connected grid holding sent rows.
#include <set>
#include <string>

#include "grid_fixture.hpp"

namespace cvn::grid::test {
namespace {

using GridsTest = GridTest;

TEST_F(GridsTest, EveryGridHasADecimalSheetNameNeverUsedAgain) {
    MessageRecorder m;
    CVNG_HINSTANCE inst = start(m);
    std::set<std::string> names;
    for (int i = 0; i < 3; ++i) {
        CVNG_HGRID g = new_grid(inst);
        const std::string name = cvn::grid::testing::sheet_name(g);
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(name.find_first_not_of("0123456789"), std::string::npos) << name;
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_EQ(CvnGDestroyGrid(g), 0);
        EXPECT_EQ(cvn::grid::testing::sheet_name(g), "");
    }
    EXPECT_EQ(CvnGNewGrid(inst, nullptr), CVNG_NULL_ARGUMENT);
    EXPECT_EQ(m.of(CVNG_NULL_ARGUMENT).size(), 1u);
}

// Each allocation of a new grid fails in turn: 1100007 without a message,
// no handle, no grid kept; at the end of the instance no block remains.
TEST_F(GridsTest, NewGridWhoseAllocationsFailKeepsNothing) {
    const long before = cvn::sheet::testing::live_blocks();
    MessageRecorder m;
    CVNG_HINSTANCE inst = start(m);
    int failures = 0;
    for (long n = 1; n < 500; ++n) {
        SCOPED_TRACE(n);
        cvn::sheet::testing::fail_allocation_after(n);
        auto* const untouched = reinterpret_cast<CVNG_HGRID>(0x1);
        CVNG_HGRID g = untouched;
        const std::int32_t rc = CvnGNewGrid(inst, &g);
        cvn::sheet::testing::fail_allocation_after(0);
        if (rc == 0) {
            EXPECT_EQ(cvn::grid::testing::live_grids(), 1u);
            EXPECT_EQ(CvnGDestroyGrid(g), 0);
            break;
        }
        ++failures;
        EXPECT_EQ(rc, CVNG_NEW_GRID_FAILED);
        EXPECT_EQ(g, untouched);
        EXPECT_EQ(cvn::grid::testing::live_grids(), 0u);
    }
    EXPECT_GT(failures, 0);
    EXPECT_TRUE(m.messages.empty());
    EXPECT_EQ(CvnGTerm(inst), 0);
    forget(inst);
    EXPECT_EQ(cvn::sheet::testing::live_blocks(), before);
}

using GridsServerTest = ServerGridTest;

// A connected grid with sent rows: destroying it ends the operation (the
// rows are freed), logs out, and frees the grid.
TEST_F(GridsServerTest, DestroyingAConnectedGridCancelsDisconnectsAndFrees) {
    const long before = cvn::sheet::testing::live_blocks();
    MessageRecorder m;
    CVNG_HINSTANCE inst = start(m);
    CVNG_HGRID g = connected_grid(inst);
    CslRange range{};
    CslCellTable rows = make_table({{"", "Jan", "Feb"}, {"Sales", "100", "#MI"}, {"'note"}}, &range);
    ASSERT_TRUE(cvn::grid::testing::plant_send_rows(g, rows, range));
    EXPECT_EQ(server_->requests(10001).size(), 0u);

    EXPECT_EQ(CvnGDestroyGrid(g), 0);
    EXPECT_EQ(server_->requests(10001).size(), 1u) << "the logout";
    EXPECT_EQ(CvnGDestroyGrid(g), CVNG_BAD_GRID);
    EXPECT_EQ(CvnGDisconnect(g, 0), CVNG_BAD_GRID);
    EXPECT_EQ(cvn::grid::testing::live_grids(), 0u);
    EXPECT_EQ(CvnGTerm(inst), 0);
    forget(inst);
    EXPECT_EQ(cvn::sheet::testing::live_blocks(), before);
    EXPECT_TRUE(m.messages.empty());
}

}  // namespace
}  // namespace cvn::grid::test
