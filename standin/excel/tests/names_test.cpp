// Defined names as the add-in keeps its hidden sheet values: DEFINE.NAME
// of sheet and workbook names, GET.NAME in both reference forms and in
// version 4, and SET.NAME removing a name.
#include "addin_fixture.hpp"

namespace cvn::excel::test {
namespace {

using Names = AddinTest;

// The cases run in order against one host and their names pile up, so a later case can redefine
// what an earlier one left, and the checks after the loop depend on that order.
TEST_F(Names, DefineAndReadBack) {
    struct Case {
        const char* name;
        const char* version;
        Arg define_name;
        Arg definition;
        const char* read_as;
        Value want;
    };
    // A definition is read back as formula text: a plain text gains a leading = and surrounding
    // quotes, a number only the =, so 12.5 reads as =12.5.
    const Case kCases[] = {
        {"plain text has its quotes doubled", "5.0", str("'Sheet1'!CvnOptions"), str("a \"q\" b"),
         "'[Book1]Sheet1'!CvnOptions", Value::str("=\"a \"\"q\"\" b\"")},
        {"the unquoted form reads the same sheet name", "8.0", str("'Sheet1'!CvnOptions"), str("x"),
         "[Book1]Sheet1!CvnOptions", Value::str("=\"x\"")},
        {"a text starting with = is kept as given", "5.0", str("Total"), str("=Sheet1!$A$1"), "Total",
         Value::str("=Sheet1!$A$1")},
        {"a number", "5.0", str("Limit"), num(12.5), "Limit", Value::str("=12.5")},
        {"version 4 reads the workbook's name through the sheet", "4.0", str("CvnOptions"), str("v4"),
         "[Book1]Sheet1!CvnOptions", Value::str("=\"v4\"")},
        {"version 5 does not", "5.0", str("CvnCurrency"), str("v5"), "[Book1]Sheet1!CvnCurrency",
         Value::err(XLE_NAME)},
        {"a name of another sheet is not this sheet's", "5.0", str("'Sheet2'!Only"), str("s2"),
         "'[Book1]Sheet1'!Only", Value::err(XLE_NAME)},
        {"unknown", "5.0", str("Known"), str("k"), "Unknown", Value::err(XLE_NAME)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The version is set before both calls because it decides which name a sheet-qualified
        // read finds.
        host.set_version(c.version);
        EXPECT_EQ(xlv(XLC_DEFINE_NAME, {c.define_name, c.definition}), Value::boolean_of(true));
        EXPECT_EQ(xlv(XLF_GET_NAME, {str(c.read_as)}), c.want);
    }
    // The second case left ="x" here. The version 4 case defined the same name without a sheet,
    // which went to the workbook and did not overwrite the sheet's own.
    EXPECT_EQ(host.sheet_name_def("[Book1]Sheet1", "CvnOptions"), "=\"x\"");
    EXPECT_EQ(host.workbook_name("Book1", "Total"), "=Sheet1!$A$1");
    EXPECT_EQ(host.sheet_name_def("[Book1]Sheet2", "Only"), "=\"s2\"");
}

TEST_F(Names, SetNameRemoves) {
    EXPECT_EQ(xlv(XLC_DEFINE_NAME, {str("Gone"), str("soon")}), Value::boolean_of(true));
    // Reading the name first shows it existed, so the later error must come from the removal.
    EXPECT_EQ(xlv(XLF_GET_NAME, {str("Gone")}), Value::str("=\"soon\""));
    // SET.NAME is given the name alone, with no value, and that is what deletes it.
    EXPECT_EQ(xlv(XLF_SET_NAME, {str("Gone")}), Value::boolean_of(true));
    EXPECT_EQ(xlv(XLF_GET_NAME, {str("Gone")}), Value::err(XLE_NAME));
    EXPECT_FALSE(host.workbook_name("Book1", "Gone"));
}

// An empty name, a name with a space, a missing sheet and a missing workbook must each make the
// call itself fail, not return an error value.
TEST_F(Names, RefusesMalformedNames) {
    for (const char* bad : {"", "two words", "'NoSheet'!X", "[Book9]Sheet1!X"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(xlv(XLC_DEFINE_NAME, {str(bad), str("x")}), failed(XLR_FAILED));
    }
}

}  // namespace
}  // namespace cvn::excel::test
