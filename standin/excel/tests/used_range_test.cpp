// Used range support as the add-in finds it: GET.DOCUMENT for the first
// row and column, SELECT.LAST.CELL and backward FORMULA.FIND for the last.
#include "addin_fixture.hpp"

namespace cvn::excel::test {
namespace {

using UsedRange = AddinTest;

TEST_F(UsedRange, EmptySheetFindsNothing) {
    EXPECT_EQ(host.call("TUsedRange", {}).value, Value::str("empty"));
    EXPECT_EQ(xlv(XLC_FORMULA_FIND, {str("*"), num(1), num(2), num(1), num(2)}), Value::boolean_of(false));
    for (int n : {9, 10, 11, 12}) EXPECT_EQ(xlv(XLF_GET_DOCUMENT, {num(n)}), Value::number(0)) << n;
}

TEST_F(UsedRange, FindsLastRowAndColumnHoldingContent) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> cells;
        const char* want;
    };
    const Case kCases[] = {
        {"one cell", {{"A1", "x"}}, "0,0,0,0"},
        {"block off the origin", {{"C4", "1"}, {"E9", "2"}}, "3,2,8,4"},
        {"last row and last column in different cells", {{"B2", "1"}, {"H3", "2"}, {"C20", "3"}}, "1,1,19,7"},
        {"formula only", {{"D5", "=1+1"}}, "4,3,4,3"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string sheet = host.add_sheet("Book1");
        ASSERT_TRUE(host.activate(sheet));
        for (const auto& [addr, text] : c.cells) host.type(addr, text);
        host.select("A1");
        EXPECT_EQ(host.call("TUsedRange", {Arg::of(Value::str(sheet))}).value, Value::str(c.want));
        // The add-in's selection and screen updating are put back.
        EXPECT_EQ(host.selection(), std::vector<Area>{Area{}});
        EXPECT_TRUE(host.screen_updating());
    }
}

TEST_F(UsedRange, FormattedCellFarBelowDoesNotCount) {
    host.type("B2", "1");
    host.type("C3", "2");
    Format bold;
    bold.bold = true;
    host.set_format("F500", bold);
    // Excel's last cell is the formatted one ...
    EXPECT_EQ(xlv(XLC_SELECT_LAST_CELL), Value::boolean_of(true));
    EXPECT_EQ(host.active_cell(), (Area{499, 499, 5, 5}));
    EXPECT_EQ(xlv(XLF_GET_DOCUMENT, {num(10)}), Value::number(500));
    EXPECT_EQ(xlv(XLF_GET_DOCUMENT, {num(12)}), Value::number(6));
    // ... the content ends at C3.
    EXPECT_EQ(host.call("TUsedRange", {}).value, Value::str("1,1,2,2"));
}

TEST_F(UsedRange, GetDocumentOfAFilledSheet) {
    host.type("C4", "1");
    host.type("E9", "x");
    const std::pair<int, double> kWant[] = {{9, 4}, {10, 9}, {11, 3}, {12, 5}, {14, 1}, {87, 1}};
    for (const auto& [n, want] : kWant) EXPECT_EQ(xlv(XLF_GET_DOCUMENT, {num(n)}), Value::number(want)) << n;
    EXPECT_EQ(xlv(XLF_GET_DOCUMENT, {num(68)}), Value::str("Book1"));
    EXPECT_EQ(xlv(XLF_GET_DOCUMENT, {num(87), str("[Book1]Sheet3")}), Value::number(3));
    EXPECT_EQ(xlv(XLF_GET_DOCUMENT, {num(9), str("[Book1]Nope")}), Value::err(XLE_VALUE));
}

TEST_F(UsedRange, FindWrapsFromTheActiveCell) {
    host.type("B2", "a");
    host.type("D7", "b");
    // Forward by rows from B2 finds D7, then wraps back to B2.
    host.select("B2");
    EXPECT_EQ(xlv(XLC_FORMULA_FIND, {str("*"), num(1), num(2), num(1), num(1)}), Value::boolean_of(true));
    EXPECT_EQ(host.active_cell(), (Area{6, 6, 3, 3}));
    EXPECT_EQ(xlv(XLC_FORMULA_FIND, {str("*"), num(1), num(2), num(1), num(1)}), Value::boolean_of(true));
    EXPECT_EQ(host.active_cell(), (Area{1, 1, 1, 1}));
    // Backwards from A1 wraps to the last content.
    host.select("A1");
    EXPECT_EQ(xlv(XLC_FORMULA_FIND, {str("*"), num(1), num(2), num(2), num(2)}), Value::boolean_of(true));
    EXPECT_EQ(host.active_cell(), (Area{6, 6, 3, 3}));
}

}  // namespace
}  // namespace cvn::excel::test
