// Cells as the add-in changes them: inserting and deleting rows, columns
// and shifted cells (values, formats and names move), PASTE.SPECIAL of
// formats, COLUMN.WIDTH fitting, coercion of references and values, and
// the value-setting call; a number as General format shows it in its column.
#include "addin_fixture.hpp"

namespace cvn::excel::test {
namespace {

using Cells = AddinTest;

Format bold() {
    Format f;
    f.bold = true;
    return f;
}

class CellEdits : public AddinTest {
protected:
    void SetUp() override {
        AddinTest::SetUp();
        fill();
    }
    // A fresh workbook: text cells naming themselves, B3 bold and a sheet
    // name pointing at B3.
    void fill() {
        host.new_workbook();
        for (const char* a : {"A1", "A2", "A3", "A4", "B1", "B2", "B3", "C3"}) host.type(a, a);
        host.set_format("B3", bold());
        EXPECT_EQ(xlv(XLC_DEFINE_NAME, {str("'Sheet1'!Mark"), str("=Sheet1!$B$3")}), Value::boolean_of(true));
    }
    std::string mark() { return host.sheet_name_def(host.active_sheet(), "Mark").value_or("(none)"); }
};

TEST_F(CellEdits, InsertAndDeleteMoveValuesFormatsAndNames) {
    struct Case {
        const char* name;
        const char* select;
        int fn;
        int shift;  // 0: left out
        const char* b3_now_at;
        const char* mark;
        const char* a1_now;  // what A1 shows afterwards
    };
    const Case kCases[] = {
        {"insert whole rows", "A2:IV3", XLC_INSERT, 0, "B5", "=Sheet1!$B$5", "A1"},
        {"delete whole rows", "A1:IV2", XLC_EDIT_DELETE, 0, "B1", "=Sheet1!$B$1", "A3"},
        {"insert whole columns", "A1:A16384", XLC_INSERT, 0, "C3", "=Sheet1!$C$3", ""},
        {"delete whole columns", "A1:A16384", XLC_EDIT_DELETE, 0, "A3", "=Sheet1!$A$3", "B1"},
        {"insert cells shifting down", "B1:B2", XLC_INSERT, 2, "B5", "=Sheet1!$B$5", "A1"},
        {"insert cells shifting right", "A3:B3", XLC_INSERT, 1, "D3", "=Sheet1!$D$3", "A1"},
        {"delete cells shifting up", "B2", XLC_EDIT_DELETE, 2, "B2", "=Sheet1!$B$2", "A1"},
        {"delete cells shifting left", "A3", XLC_EDIT_DELETE, 1, "A3", "=Sheet1!$A$3", "A1"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(host.select(c.select));
        std::vector<Arg> args;
        if (c.shift != 0) args.push_back(num(c.shift));
        EXPECT_EQ(xlv(c.fn, args), Value::boolean_of(true));
        EXPECT_EQ(host.value(c.b3_now_at), Value::str("B3"));
        EXPECT_TRUE(host.cell(c.b3_now_at)->format.bold);
        EXPECT_EQ(mark(), c.mark);
        EXPECT_EQ(host.value("A1").show(), c.a1_now);
        fill();
    }
}

TEST_F(CellEdits, DeletedCellLeavesTheNameBroken) {
    ASSERT_TRUE(host.select("A3:IV3"));
    EXPECT_EQ(xlv(XLC_EDIT_DELETE), Value::boolean_of(true));
    EXPECT_EQ(mark(), "=Sheet1!#REF!");
    EXPECT_EQ(host.value("A3"), Value::str("A4"));
}

TEST_F(CellEdits, PasteSpecialFormatsOnly) {
    EXPECT_EQ(xlv(XLC_COPY, {cells("B3")}), Value::boolean_of(true));
    host.select("D1");
    EXPECT_EQ(xlv(XLC_PASTE_SPECIAL, {num(4)}), Value::boolean_of(true));
    EXPECT_TRUE(host.cell("D1")->format.bold);
    EXPECT_EQ(host.value("D1"), Value::empty());
    host.select("E1");
    EXPECT_EQ(xlv(XLC_PASTE_SPECIAL, {num(1)}), Value::boolean_of(true));
    EXPECT_EQ(host.value("E1"), Value::str("B3"));
    EXPECT_EQ(xlv(XLC_CANCEL_COPY), Value::boolean_of(true));
    EXPECT_EQ(xlv(XLC_PASTE), failed(XLR_FAILED));
}

// A pasted formula's relative rows and columns move by the offset from the
// copied cell, on this sheet or another; the parts marked "$" and texts in
// quotes stay; a reference moved off the sheet is #REF!.
TEST_F(Cells, PastedFormulasMoveTheirRelativeReferences) {
    struct Case {
        const char* formula;  // typed into C3
        const char* at;       // where it is pasted
        const char* pasted;
    };
    const Case kCases[] = {
        {"=B3*2", "C5", "=B5*2"},
        {"=B3*2", "E3", "=D3*2"},
        {"=$B$3*2", "E7", "=$B$3*2"},
        {"=$B3+B$3", "E7", "=$B7+D$3"},
        {"=SUM(A1:B2)", "D4", "=SUM(B2:C3)"},
        {"=Sheet1!B3+1", "C4", "=Sheet1!B4+1"},
        {"=\"B3\"&B3", "C4", "=\"B3\"&B4"},
        {"=B3*2", "C1", "=B1*2"},
        {"=B3*2", "A3", "=#REF!*2"},
        {"=B1+B3", "C2", "=#REF!+B2"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.formula) + " at " + c.at);
        host.new_workbook();
        host.type("B5", "4");
        host.type("C3", c.formula);
        EXPECT_EQ(xlv(XLC_COPY, {cells("C3")}), Value::boolean_of(true));
        ASSERT_TRUE(host.select(c.at));
        EXPECT_EQ(xlv(XLC_PASTE), Value::boolean_of(true));
        EXPECT_EQ(host.formula(c.at), c.pasted);
        EXPECT_EQ(host.formula("C3"), c.formula) << "the copied cell stays";
    }
    // The pasted formula is worked out where it now is: B5 holds 4.
    host.type("C3", "=B3*2");
    EXPECT_EQ(xlv(XLC_COPY, {cells("C3")}), Value::boolean_of(true));
    ASSERT_TRUE(host.select("C5"));
    EXPECT_EQ(xlv(XLC_PASTE), Value::boolean_of(true));
    EXPECT_EQ(host.value("C5"), Value::number(8));
}

TEST_F(Cells, ColumnWidthFitsTheLongestText) {
    host.type("B1", "short");
    host.type("B2", "a much longer text");
    EXPECT_EQ(xlv(XLC_COLUMN_WIDTH, {Arg::missing(), cells("A1:C2"), Arg::missing(), num(3)}),
              Value::boolean_of(true));
    EXPECT_EQ(host.column_width("", 1), 18);
    EXPECT_EQ(host.column_width("", 0), 8.43);  // nothing to fit
}

TEST(GeneralFormat, ANumberIsRoundedOrWrittenInScientificNotationToFitItsWidth) {
    struct Case {
        double value;
        int width;
        const char* shown;
    };
    const Case kCases[] = {
        // The noise of a sum in its last digits: the standard width rounds it away.
        {-930281.1000000091, 11, "-930281.1"},
        {930281.1000000091, 11, "930281.1"},
        {-249881.100000001, 11, "-249881.1"},
        {0, 11, "0"},
        {-0.0, 11, "0"},
        {2.5, 11, "2.5"},
        {-3, 1, "#"},                            // the minus sign does not fit with the digit
        {12345678901.0, 11, "12345678901"},      // exactly fitting
        {-1234567890.0, 11, "-1234567890"},      // exactly fitting, with its sign
        {123456789012.0, 11, "1.23457E+11"},     // the integer part does not fit
        {-123456789012.0, 11, "-1.2346E+11"},    // nor with its sign
        {0.123456789012345, 11, "0.123456789"},  // decimals rounded to fit
        {2.0 / 3, 11, "0.666666667"},            // rounded up
        {9.9999999999, 11, "10"},                // a carry into the integer part
        {9.9999999999, 2, "10"},
        {99999.99999, 5, "1E+05"},  // the carry no longer fits: scientific
        {99999.4, 5, "99999"},
        {1e15, 11, "1E+15"},
        {-1.7976931348623157e308, 11, "-1.798E+308"},
        {1e-7, 11, "1E-07"},
        {-1.5e-10, 11, "-1.5E-10"},
        {0.000123456789, 11, "0.000123457"},
        {-0.0001, 6, "-1E-04"},  // rounding to fit would leave "-0"
        {-0.0001, 5, "#####"},   // and scientific notation does not fit
        {1e300, 4, "####"},      // not even "1E+300" fits
        {123, 0, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.value) + " in " + std::to_string(c.width));
        EXPECT_EQ(general_text(c.value, c.width), c.shown);
    }
}

TEST_F(Cells, TheSheetShowsANumberFittedToItsColumnAndKeepsItsValue) {
    host.type("A1", "-930281.1000000091");
    host.type("A2", "Qtr1");
    host.type("A3", "TRUE");
    EXPECT_EQ(host.value("A1"), Value::number(-930281.1000000091));
    EXPECT_EQ(host.value("A1").show(), "-930281.100000009");
    EXPECT_EQ(host.displayed("A1"), "-930281.1");
    EXPECT_EQ(host.displayed("A2"), "Qtr1");
    EXPECT_EQ(host.displayed("A3"), "TRUE");
    EXPECT_EQ(host.displayed("B1"), "");
    EXPECT_EQ(host.displayed("no cell"), "#REF!");

    // A column twice as wide shows twice as many characters.
    ASSERT_EQ(xlv(XLC_COLUMN_WIDTH, {num(2 * 8.43), cells("A1")}), Value::boolean_of(true));
    EXPECT_EQ(host.displayed("A1"), "-930281.100000009");
    // A narrow one rounds further (6 for 7 characters), to scientific
    // notation when even the integer part does not fit (5 for 6).
    ASSERT_EQ(xlv(XLC_COLUMN_WIDTH, {num(6), cells("A1")}), Value::boolean_of(true));
    EXPECT_EQ(host.displayed("A1"), "-930281");
    ASSERT_EQ(xlv(XLC_COLUMN_WIDTH, {num(5), cells("A1")}), Value::boolean_of(true));
    EXPECT_EQ(host.displayed("A1"), "-9E+05");
    EXPECT_EQ(host.value("A1"), Value::number(-930281.1000000091));
}

TEST_F(Cells, FormatsOnTheSelection) {
    host.select("B2:C3");
    EXPECT_EQ(xlv(XLC_FORMAT_FONT, {str("Courier"), num(12), boolean(true), boolean(false), boolean(false),
                                    boolean(false), num(3), boolean(false), boolean(false)}),
              Value::boolean_of(true));
    EXPECT_EQ(xlv(XLC_PATTERNS, {num(1), num(6), num(0)}), Value::boolean_of(true));
    EXPECT_EQ(xlv(XLC_BORDER, {num(1), num(1), num(1), num(1), num(1), boolean(false), num(15), num(15),
                               num(15), num(15), num(15)}),
              Value::boolean_of(true));
    const Cell c = *host.cell("C3");
    EXPECT_EQ(c.format.font, "Courier");
    EXPECT_EQ(c.format.size, 12);
    EXPECT_TRUE(c.format.bold);
    EXPECT_EQ(c.format.text_color, 3);
    EXPECT_EQ(c.format.pattern, 1);
    EXPECT_EQ(c.format.pattern_color, 6);
    EXPECT_EQ(c.format.borders[4], 1);
    EXPECT_EQ(c.format.border_colors[0], 15);
    host.select("C3");
    EXPECT_EQ(xlv(XLF_GET_CELL, {num(18)}), Value::str("Courier"));
    EXPECT_EQ(xlv(XLF_GET_CELL, {num(19), cells("C3")}), Value::number(12));
    EXPECT_EQ(xlv(XLF_GET_CELL, {num(19), cells("A9")}), Value::number(10));
}

TEST_F(Cells, Coercion) {
    host.type("A1", "1");
    host.type("B1", "two");
    host.type("C2", "TRUE");
    const CallResult block = xl(XLS_COERCE, {cells("A1:C2"), num(XLK_MULTI)});
    ASSERT_EQ(block.rows, 2);
    ASSERT_EQ(block.cols, 3);
    EXPECT_EQ(block.items, (std::vector<Value>{Value::number(1), Value::str("two"), Value::empty(),
                                               Value::empty(), Value::empty(), Value::boolean_of(true)}));
    struct Case {
        const char* name;
        std::vector<Arg> args;
        Value want;
    };
    const Case kCases[] = {
        {"one-cell reference gives its value", {cells("B1")}, Value::str("two")},
        {"one-cell reference as a number", {cells("A1"), num(XLK_NUM)}, Value::number(1)},
        {"value to int16 truncates", {num(3.7), num(XLK_INT)}, Value::number(3)},
        {"negative value to int16", {num(-2.5), num(XLK_INT)}, Value::number(-2)},
        {"int16 out of range", {num(40000), num(XLK_INT)}, failed(XLR_FAILED)},
        {"text to int16", {str("abc"), num(XLK_INT)}, failed(XLR_FAILED)},
        {"number to text", {num(2.5), num(XLK_STR)}, Value::str("2.5")},
        {"two areas", {cells("A1,B2")}, failed(XLR_FAILED)},
        {"nothing to coerce", {}, failed(XLR_FAILED)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xlv(XLS_COERCE, c.args), c.want);
    }
}

TEST_F(Cells, SetValuesAndSheetIds) {
    EXPECT_EQ(xlv(XLS_SET, {cells("B2"), str("placed")}), Value::boolean_of(true));
    EXPECT_EQ(host.value("B2"), Value::str("placed"));
    EXPECT_EQ(xlv(XLS_SET, {cells("C1:C2", "[Book1]Sheet2"), num(4)}), Value::boolean_of(true));
    EXPECT_EQ(host.value("[Book1]Sheet2!C2"), Value::number(4));
    EXPECT_EQ(xlv(XLS_SHEET_ID, {str("[Book9]Sheet1")}), failed(XLR_FAILED));
    EXPECT_EQ(xl(XLS_SHEET_ID, {str("[Book1]Sheet2")}).value, Value::empty());
    EXPECT_EQ(xlv(XLS_SHEET_NAME), Value::str("[Book1]Sheet1"));
    EXPECT_EQ(xlv(XLS_MODULE_NAME), Value::str(kAddin));
    host.set_main_window(0x12345678);
    EXPECT_EQ(xlv(XLS_MAIN_WINDOW), Value::number(0x5678));
    host.press_esc();
    EXPECT_EQ(xlv(XLS_ABORT, {boolean(true)}), Value::boolean_of(true));
    EXPECT_EQ(xlv(XLS_ABORT), Value::boolean_of(true));
    EXPECT_EQ(xlv(XLS_ABORT), Value::boolean_of(false));
}

}  // namespace
}  // namespace cvn::excel::test
