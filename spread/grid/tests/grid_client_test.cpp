// The tests' grid client: rows of text become cells of the right types and
// dump back to the same text.
#include "grid_fixture.hpp"

namespace cvn::grid::test {
namespace {

TEST(GridClient, RowsOfTextBecomeTypedCellsAndDumpBack) {
    CslRange range{};
    CslCellTable t = make_table({{"", "Jan", "'Feb note"}, {"Sales", "100.5", "#MI"}, {"-3"}}, &range);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(range.rows, 3);
    EXPECT_EQ(range.columns, 3);
    EXPECT_EQ(t[0][0].type, CSL_CELL_EMPTY);
    EXPECT_EQ(t[0][1].type, CSL_CELL_MEMBER);
    EXPECT_EQ(t[0][1].value.counted[0], 3);
    EXPECT_EQ(t[0][2].type, CSL_CELL_STRING);
    EXPECT_EQ(t[1][1].type, CSL_CELL_NUMBER);
    const double number = t[1][1].value.number;  // a packed field, read by value
    EXPECT_EQ(number, 100.5);
    EXPECT_EQ(t[1][2].type, CSL_CELL_MISSING);
    EXPECT_EQ(t[2][1].type, CSL_CELL_EMPTY) << "short rows are filled";
    EXPECT_EQ(dump_text(t, range), " | Jan | 'Feb note\nSales | 100.5 | #MI\n-3 |  | \n");
    free_table(t, range);
}

}  // namespace
}  // namespace cvn::grid::test
