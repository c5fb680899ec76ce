// The member information, data point and style macro functions on the host
// stand-in with the spy layer: the layer call each makes, the names written
// down from the destination (and where the writing stops), the refusals
// with their messages and results, and the destination left alone when
// the layer fails.
#include <string>
#include <vector>

#include "conversions.hpp"
#include "macro_rows.hpp"

namespace cvn::excel::test {
namespace {

Arg n(double d) {
    return val(num(d));
}
Arg s(std::string_view text) {
    return val(str(text));
}
Arg t() {
    return val(Value::boolean_of(true));
}
// An argument left empty but still holding its place, so that later arguments keep their
// positions. This differs from a shorter list: {m(), s("Qtr1")} in the refusals ends before the
// destination is reached.
Arg m() {
    return Arg::missing();
}
// Row and column are zero-based, and an area is written as first row, last row, first column, last
// column. So cell(4, 2) is C5, the cell the refusal test reads back by that address.
Arg cell(int row, int col) {
    return ref({{row, row, col, col}});
}
// Setup step for a row: it gives the layer the names to hand out. The list is captured by copy
// because the step runs after this function has returned.
std::function<void(Host&)> names(std::vector<std::string> list) {
    return [list](Host&) { spy::layer().member_names = list; };
}
// Setup step for a failing layer call. The layer still gets a name to hand out, so a macro
// function that wrote names without looking at the status would put Jan into the destination and
// be caught. The function name is kept as a bare pointer, so pass a string literal or something
// else that outlives the step.
std::function<void(Host&)> fails(const char* name, std::int32_t status) {
    return [name, status](Host&) {
        spy::layer().member_names = {"Jan"};
        spy::layer().results[name] = status;
    };
}

// Adds a way to read a run of cells to the row-table fixture, because the names end up in the
// sheet while the function's result is just a status number.
class InfoMacrosTest : public MacroRowsTest {
protected:
    // The column of values from the address down (count cells).
    std::vector<std::string> column(int row, int col, int count) const {
        std::vector<std::string> out;
        // A cell with nothing in it reads as an empty text, so asking for one cell more than the
        // expected names shows where the writing stopped.
        for (int i = 0; i < count; ++i) {
            out.push_back(host.value(cvn::excel::cell_address(static_cast<std::uint32_t>(row + i),
                                                              static_cast<std::uint32_t>(col)))
                              .show());
        }
        return out;
    }
};

// Start of the expected call text; a test appends the rest. For cslMemberInfo that is the quoted
// member name, the aliases flag and the action.
constexpr const char* kMemberInfo = "cslMemberInfo 1 \"[Book1]Sheet1\" ";
// For cslDataPoint the rest is the aliases flag, the data point and the grid. Both rectangles are
// written as first row, first column, number of rows, number of columns.
constexpr const char* kDataPoint = "cslDataPoint 1 \"[Book1]Sheet1\" ";

TEST_P(InfoMacrosTest, MemberInfoWritesNamesDownFromTheDestination) {
    open_book(GetParam());
    const std::string call = kMemberInfo;
    run({
        {"defaults: action 1, no aliases",
         "CvnGetMemberInfo",
         {m(), s("Qtr1"), m(), m(), cell(4, 2)},
         call + "\"Qtr1\" 0 1",
         num(0),
         "",
         names({"Jan", "Feb", "Mar"})},
    });
    // Four cells are read for three names: C5 to C7 hold them, and C8 must still be empty.
    EXPECT_EQ(column(4, 2, 4), (std::vector<std::string>{"Jan", "Feb", "Mar", ""}));
    // The macro takes the action before the aliases, but the layer gets the aliases flag first, so
    // 9 and TRUE turn into "1 9". The destination is A10, clear of the column written above.
    run({
        {"action 9 with aliases on a named sheet",
         "CvnGetMemberInfo",
         {s("[Book1]Sheet1"), s("Qtr1"), n(9), t(), cell(9, 0)},
         call + "\"Qtr1\" 1 9",
         num(0),
         "",
         names({"January"})},
    });
    EXPECT_EQ(column(9, 0, 1), (std::vector<std::string>{"January"}));
}

// The last row stays empty even when names are left over, and the result is still 0. With version
// 5.0 the last index is 16369, so writing starts at 16367: Qtr1 goes there, Qtr2 into 16368, and
// Qtr3 would fall on 16369 and is dropped with the two names after it.
TEST_P(InfoMacrosTest, MemberInfoNeverWritesTheLastRow) {
    open_book(GetParam());
    // The add-in's last row index: its row limit (16370 before version 8,
    // 65536 from 8 on) minus one.
    const int last = std::string(GetParam()) == "8.0" ? 65535 : 16369;
    const std::string call = kMemberInfo;
    run({
        {"five names two rows above the last",
         "CvnGetMemberInfo",
         {m(), s("Year"), m(), m(), cell(last - 2, 3)},
         call + "\"Year\" 0 1",
         num(0),
         "",
         names({"Qtr1", "Qtr2", "Qtr3", "Qtr4", "Jan"})},
    });
    // The three cells end exactly on the last row, so the empty text here is the untouched last
    // row itself.
    EXPECT_EQ(column(last - 2, 3, 3), (std::vector<std::string>{"Qtr1", "Qtr2", ""}));
}

// Refusals are error values and leave the layer uncalled, while a failing layer call gives its
// status as a plain number. A missing destination gives -2 and an unusable one -3, though the
// two-cell and missing cases show the same message. Action is checked at both ends: 0 and 10 are
// refused for a range of 1 to 9. Values are not converted either: a number is no member name and
// "yes" is no Boolean.
TEST_P(InfoMacrosTest, MemberInfoRefusals) {
    open_book(GetParam());
    // C5 is cell(4, 2), the destination in these rows except where the destination itself is left
    // out or wrong. It must be filled before the rows run, or the check at the end would prove
    // nothing.
    host.type("C5", "kept");
    const std::string call = kMemberInfo;
    run({
        {"a two-cell destination",
         "CvnGetMemberInfo",
         {m(), s("Qtr1"), m(), m(), ref({{4, 5, 2, 2}})},
         "",
         err(-3),
         "Jako místo určení musí být použita samostatná buňka."},
        {"no destination",
         "CvnGetMemberInfo",
         {m(), s("Qtr1")},
         "",
         err(-2),
         "Jako místo určení musí být použita samostatná buňka."},
        {"a destination that is no reference",
         "CvnGetMemberInfo",
         {m(), s("Qtr1"), m(), m(), n(3)},
         "",
         err(-3)},
        {"action 10",
         "CvnGetMemberInfo",
         {m(), s("Qtr1"), n(10), m(), cell(4, 2)},
         "",
         err(-15),
         out_of_range("action", 1, 9)},
        {"action 0",
         "CvnGetMemberInfo",
         {m(), s("Qtr1"), n(0), m(), cell(4, 2)},
         "",
         err(-15),
         out_of_range("action", 1, 9)},
        {"no member name",
         "CvnGetMemberInfo",
         {m(), m(), m(), m(), cell(4, 2)},
         "",
         err(-2),
         "Musíte zadat parametr určující jméno člena."},
        {"a member name as a number",
         "CvnGetMemberInfo",
         {m(), n(1), m(), m(), cell(4, 2)},
         "",
         err(XLE_VALUE),
         wrong_type("mbrName", "String")},
        {"aliases as text",
         "CvnGetMemberInfo",
         {m(), s("Qtr1"), m(), s("yes"), cell(4, 2)},
         "",
         err(XLE_VALUE),
         wrong_type("aliases", "Boolean")},
        {"a layer failure is a number",
         "CvnGetMemberInfo",
         {m(), s("Qtr1"), m(), m(), cell(4, 2)},
         call + "\"Qtr1\" 0 1",
         num(-4),
         "",
         fails("cslMemberInfo", -4)},
    });
    // No refusal and no failure wrote into the destination.
    EXPECT_EQ(host.value("C5"), str("kept"));
}

// Every refusal of CvnGetDataPoint here is the plain number -15, also for an argument of the wrong
// type, where CvnGetMemberInfo gives an error value.
TEST_P(InfoMacrosTest, DataPointReadsCellGridAndDestination) {
    open_book(GetParam());
    host.type("E1", "kept");  // the used range is now A1:E3
    const std::string call = kDataPoint;
    // With nothing but a destination, the data point is the active cell B2, written "1,1,1,1", and
    // the grid is the used range A1:E3, written "0,0,3,5" for three rows and five columns. The
    // destination F1 lies just outside that grid.
    run({
        {"defaults: the active cell in the used range",
         "CvnGetDataPoint",
         {m(), m(), m(), m(), cell(0, 5)},
         call + "0 1,1,1,1 0,0,3,5",
         num(0),
         "",
         names({"Jan", "Sales", "East"})},
    });
    EXPECT_EQ(column(0, 5, 3), (std::vector<std::string>{"Jan", "Sales", "East"}));
    // The rows that reach the layer name their own grid, so the expected text does not depend on
    // what the first run wrote into column F. Rows 1 to 3 and columns 0 to 2 become "1,0,3,3", and
    // the second area of the grid is ignored.
    run({
        {"a cell and the first area of a grid, aliases",
         "CvnGetDataPoint",
         {m(), cell(2, 1), ref({{1, 3, 0, 2}, {6, 6, 6, 6}}), t(), cell(0, 6)},
         call + "1 2,1,1,1 1,0,3,3",
         num(0),
         "",
         names({"Feb"})},
        {"a two-cell data point",
         "CvnGetDataPoint",
         {m(), ref({kA1B2}), m(), m(), cell(0, 4)},
         "",
         num(-15),
         "Jako datový bod musí být použita samostatná buňka."},
        {"a two-cell destination",
         "CvnGetDataPoint",
         {m(), m(), m(), m(), ref({{0, 0, 4, 5}})},
         "",
         num(-15),
         "Jako místo určení musí být použita samostatná buňka."},
        {"no destination",
         "CvnGetDataPoint",
         {},
         "",
         num(-15),
         "Jako místo určení musí být použita samostatná buňka."},
        {"aliases as text",
         "CvnGetDataPoint",
         {m(), m(), m(), s("x"), cell(0, 4)},
         "",
         num(-15),
         wrong_type("aliases", "Boolean")},
        {"a layer failure is a number",
         "CvnGetDataPoint",
         {m(), m(), ref({{0, 2, 0, 2}}), m(), cell(0, 4)},
         call + "0 1,1,1,1 0,0,3,3",
         num(-6),
         "",
         fails("cslDataPoint", -6)},
    });
    // E1 is the destination, or the first cell of it, in the refused rows that name one and in the
    // failing row, so its old text shows that none of them wrote there.
    EXPECT_EQ(host.value("E1"), str("kept"));
    EXPECT_EQ(column(0, 6, 1), (std::vector<std::string>{"Feb"}));
}

TEST_F(InfoMacrosTest, DataPointWithoutActiveSheetOrUsedRange) {
    open_book();
    // The 1 limits the failure to one call. The second half of the test needs that: its sheet
    // lookup has to succeed for the function to get as far as the used range.
    host.fail_call(XLS_SHEET_ID, 1, XLR_FAILED);
    CallResult res = host.call("CvnGetDataPoint", {m(), m(), m(), m(), cell(0, 4)});
    ASSERT_TRUE(res.ok) << res.error;
    EXPECT_EQ(res.value, num(-21));
    // The used range's own code when the sheet's extent cannot be read.
    host.fail_call(188, 1, XLR_FAILED);  // GET.DOCUMENT
    res = host.call("CvnGetDataPoint", {m(), m(), m(), m(), cell(0, 4)});
    ASSERT_TRUE(res.ok) << res.error;
    // Only a nonzero number is asked for, so this test does not pin the exact code.
    EXPECT_EQ(res.value.kind, Value::Kind::Number);
    EXPECT_NE(res.value, num(0));
    // The log covers both calls above, so neither may have gone on to the layer after its failure.
    for (const std::string& call : spy::layer().names()) EXPECT_NE(call, "cslDataPoint");
}

constexpr const char* kGetStyle = "cslGetStyle 1 \"[Book1]Sheet1\" ";
constexpr const char* kSetStyle = "cslSetStyle 1 \"[Book1]Sheet1\" ";

// The item decides the kind of the result: item 2 is a text, items 3 and 8 are numbers, and items
// 1, 4 and 10 are Booleans made from the layer's 0 or 1. A name is passed on for type 0, as an
// empty text when left out; the other types send null, even type 11 when given "Product".
TEST_P(InfoMacrosTest, GetStyleByTypeAndItem) {
    open_book(GetParam());
    const std::string g = kGetStyle;
    // Item numbers with their values; the font name is kept apart because it is a text. Item 3
    // holds 12, which the type 11 row gets back.
    const auto style = [](Host&) {
        spy::layer().style_font = "Arial CE";
        spy::layer().style = {{1, 1}, {3, 12}, {4, 0}, {8, 5}, {10, 1}};
    };
    // Types 9, 10 and 12 are refused although 11 is accepted, so the check is no simple upper
    // limit. The message for them names "item" with the range 1 to 8.
    run({
        {"a dimension style's font name",
         "CvnGetStyle",
         {m(), n(0), s("Product"), n(2)},
         g + "0 \"Product\" 2 0x1000",
         str("Arial CE"),
         "",
         style},
        {"a dimension style without a name",
         "CvnGetStyle",
         {m(), n(0), m(), n(1)},
         g + "0 \"\" 1 0x1000",
         Value::boolean_of(true),
         "",
         style},
        {"type 11 takes no name",
         "CvnGetStyle",
         {m(), n(11), s("Product"), n(3)},
         g + "11 null 3 0x1000",
         num(12),
         "",
         style},
        {"a Boolean item",
         "CvnGetStyle",
         {m(), n(1), m(), n(4)},
         g + "1 null 4 0x1000",
         Value::boolean_of(false),
         "",
         style},
        {"a colour", "CvnGetStyle", {m(), n(8), m(), n(8)}, g + "8 null 8 0x1000", num(5), "", style},
        {"item 10",
         "CvnGetStyle",
         {m(), n(2), m(), n(10)},
         g + "2 null 10 0x1000",
         Value::boolean_of(true),
         "",
         style},
        {"type 9", "CvnGetStyle", {m(), n(9), m(), n(1)}, "", err(XLE_NUM), out_of_range("item", 1, 8)},
        {"type 10", "CvnGetStyle", {m(), n(10), m(), n(1)}, "", err(XLE_NUM), out_of_range("item", 1, 8)},
        {"type 12", "CvnGetStyle", {m(), n(12), m(), n(1)}, "", err(XLE_NUM), out_of_range("item", 1, 8)},
        {"item 11", "CvnGetStyle", {m(), n(1), m(), n(11)}, "", err(XLE_NUM), out_of_range("item", 1, 10)},
        {"a layer failure is a number",
         "CvnGetStyle",
         {m(), n(1), m(), n(1)},
         g + "1 null 1 0x1000",
         num(-4),
         "",
         [](Host&) { spy::layer().results["cslGetStyle"] = -4; }},
    });
}

// The option travels in one of three places after the item: a font name as text, a size or colour
// as a number, a Boolean as 0 or 1. The unused places hold null or 0, so size 72 gives "null 72 0"
// and italic on gives "null 0 1".
TEST_P(InfoMacrosTest, SetStyleChecksItsOptionAndReadsBack) {
    open_book(GetParam());
    const std::string set = kSetStyle;
    const std::string get = kGetStyle;
    // The order of the rows matters: a "read back" row has no setup step and expects what the set
    // row just before it left in the layer. The limits are tried from both sides, with size 72 and
    // colour 16 accepted and sizes 7 and 100 and colours 0 and 17 refused. An option out of range
    // gives -15, a bad type or item XLE_NUM, and an option of the wrong kind XLE_VALUE.
    run({
        {"font size 100",
         "CvnSetStyle",
         {m(), n(1), m(), n(3), n(100)},
         "",
         err(-15),
         "Hodnota parametru [font size] není v rozsahu od 8 do 72"},
        {"font size 7",
         "CvnSetStyle",
         {m(), n(1), m(), n(3), n(7)},
         "",
         err(-15),
         "Hodnota parametru [font size] není v rozsahu od 8 do 72"},
        {"foreground colour 0",
         "CvnSetStyle",
         {m(), n(1), m(), n(8), n(0)},
         "",
         err(-15),
         "Hodnota parametru [foreground color] není v rozsahu od 1 do 16"},
        {"background colour 17",
         "CvnSetStyle",
         {m(), n(1), m(), n(9), n(17)},
         "",
         err(-15),
         "Hodnota parametru [background color] není v rozsahu od 1 do 16"},
        {"type 9", "CvnSetStyle", {m(), n(9), m(), n(1), t()}, "", err(XLE_NUM), out_of_range("item", 0, 8)},
        {"item 11",
         "CvnSetStyle",
         {m(), n(1), m(), n(11), t()},
         "",
         err(XLE_NUM),
         out_of_range("item", 1, 10)},
        {"a Boolean item given a number",
         "CvnSetStyle",
         {m(), n(1), m(), n(5), n(1)},
         "",
         err(XLE_VALUE),
         wrong_type("option", "Boolean")},
        {"font size 72",
         "CvnSetStyle",
         {m(), n(4), m(), n(3), n(72)},
         set + "4 null 3 null 72 0 0x1000",
         num(0)},
        {"read back", "CvnGetStyle", {m(), n(4), m(), n(3)}, get + "4 null 3 0x1000", num(72)},
        {"background colour 16",
         "CvnSetStyle",
         {m(), n(0), s("Market"), n(9), n(16)},
         set + "0 \"Market\" 9 null 16 0 0x1000",
         num(0)},
        {"italic on", "CvnSetStyle", {m(), n(5), m(), n(5), t()}, set + "5 null 5 null 0 1 0x1000", num(0)},
        {"read back",
         "CvnGetStyle",
         {m(), n(5), m(), n(5)},
         get + "5 null 5 0x1000",
         Value::boolean_of(true)},
        {"a font name",
         "CvnSetStyle",
         {m(), n(0), s("Market"), n(2), s("Courier")},
         set + "0 \"Market\" 2 \"Courier\" 0 0 0x1000",
         num(0)},
        {"read back",
         "CvnGetStyle",
         {m(), n(0), s("Market"), n(2)},
         get + "0 \"Market\" 2 0x1000",
         str("Courier")},
        {"the layer's status",
         "CvnSetStyle",
         {m(), n(1), m(), n(1), t()},
         set + "1 null 1 null 0 1 0x1000",
         num(-4),
         "",
         [](Host&) { spy::layer().results["cslSetStyle"] = -4; }},
    });
}

// Applies to the TEST_P cases; the TEST_F case runs once with the fixture's default book. A
// version added here also needs a look at the last-row test, which takes any text other than "8.0"
// to mean the limit of 16370 rows.
INSTANTIATE_TEST_SUITE_P(Versions, InfoMacrosTest, ::testing::Values("5.0", "8.0"));

}  // namespace
}  // namespace cvn::excel::test
