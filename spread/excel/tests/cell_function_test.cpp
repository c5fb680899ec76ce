// The worksheet function CvnCell on the host stand-in with the spy layer:
// which member names reach the layer, argument failures, layer failures,
// the cell type table with and without the sheet's labels, and the empty
// value for a type outside the table even right after a number.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "addin_fixture.hpp"
#include "cvn/excel/xlcall.h"

namespace cvn::excel::test {
namespace {

// The cslCell call for the names given, the rest null.
std::string cell_call(const std::vector<std::string>& names) {
    std::string out = "cslCell 1 \"[Book1]Sheet1\"";
    for (std::size_t i = 0; i < 20; ++i) out += i < names.size() ? " \"" + names[i] + "\"" : " null";
    return out;
}

std::string calls() {
    std::string out;
    for (const spy::Call& c : spy::layer().calls) {
        if (!out.empty()) out += "; ";
        out += c.name;
        for (const std::string& a : c.args) out += " " + a;
    }
    return out;
}

class CellFunctionTest : public AddinTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        AddinTest::SetUp();
        ASSERT_EQ(open(GetParam()), 1);
        ASSERT_EQ(host.active_sheet(), "[Book1]Sheet1");
        host.type("A1", "Qtr1");
        host.type("A2", "Sales");
        spy::layer().calls.clear();
        // Procedures of other families not built here are refused at open.
        host.clear_errors();
    }
    CallResult cell(const std::vector<Arg>& args) {
        spy::layer().calls.clear();
        spy::layer().messages.clear();
        CallResult r = host.call("CvnCell", args);
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(spy::layer().messages.empty()) << spy::layer().messages.front().text;
        return r;
    }
};

Arg text(std::string_view s) {
    return Arg::of(Value::str(s));
}

TEST_P(CellFunctionTest, NamesUpToTheFirstEmptyOne) {
    struct Row {
        const char* what;
        std::vector<Arg> args;
        std::string call;
        Value result;
    };
    const std::vector<Row> rows = {
        {"A, empty, B sends only A",
         {text("Qtr1"), text(""), text("East")},
         cell_call({"Qtr1"}),
         Value::number(5)},
        {"a missing argument ends the list",
         {text("Qtr1"), Arg::missing(), text("East")},
         cell_call({"Qtr1"}),
         Value::number(5)},
        {"no arguments: an empty member list", {}, cell_call({}), Value::number(5)},
        {"cells are read as their values",
         {Arg::ref("", {{0, 0, 0, 0}}), Arg::ref("", {{1, 1, 0, 0}}), text("Actual")},
         cell_call({"Qtr1", "Sales", "Actual"}),
         Value::number(5)},
        {"a number gives #VALUE! and no call",
         {text("Qtr1"), Arg::of(Value::number(3))},
         "",
         Value::err(XLE_VALUE)},
        {"a Boolean too", {Arg::of(Value::boolean_of(true))}, "", Value::err(XLE_VALUE)},
        {"an error value is passed on", {text("Qtr1"), Arg::of(Value::err(XLE_NA))}, "", Value::err(XLE_NA)},
        {"the last failure wins, read to the end",
         {Arg::of(Value::number(3)), text("x"), Arg::of(Value::err(XLE_NA))},
         "",
         Value::err(XLE_NA)},
        {"a range of several cells", {Arg::ref("", {{0, 1, 0, 0}})}, "", Value::err(XLE_VALUE)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        spy::layer().cell_type = CSL_CELL_NUMBER;
        spy::layer().cell_number = 5;
        const CallResult res = cell(r.args);
        EXPECT_EQ(res.value, r.result) << res.value.show();
        EXPECT_EQ(calls(), r.call);
    }
}

TEST_P(CellFunctionTest, LayerFailures) {
    struct Row {
        std::int32_t status;
        int code;
    };
    for (const Row& r : {Row{-4, XLE_NA}, Row{-3, XLE_NA}, Row{-1, XLE_NA}, Row{1054, XLE_VALUE}}) {
        SCOPED_TRACE(r.status);
        spy::layer().results["cslCell"] = r.status;
        EXPECT_EQ(cell({text("Qtr1")}).value, Value::err(r.code));
    }
}

TEST_P(CellFunctionTest, TypeCodeTable) {
    struct Row {
        std::uint16_t type;
        const char* missing_label;
        const char* noaccess_label;
        Value result;
    };
    const Row rows[] = {
        {CSL_CELL_STRING, "", "", Value::str("Actual text")},
        {CSL_CELL_GRID_TEXT, "", "", Value::str("Actual text")},
        {CSL_CELL_F_STRING, "", "", Value::str("Actual text")},
        {CSL_CELL_NUMBER, "", "", Value::number(12.5)},
        {CSL_CELL_F_NUMBER, "", "", Value::number(12.5)},
        {CSL_CELL_ZERO, "", "", Value::number(0)},
        {CSL_CELL_F_ZERO, "", "", Value::number(0)},
        {CSL_CELL_MISSING, "", "", Value::str("#Missing")},
        {CSL_CELL_F_MISSING, "", "", Value::str("#Missing")},
        {CSL_CELL_MISSING, "chybí", "", Value::str("chybí")},
        {CSL_CELL_F_MISSING, "chybí", "", Value::str("chybí")},
        {CSL_CELL_NOACCESS, "", "", Value::str("#NoAccess")},
        {CSL_CELL_F_NOACCESS, "", "", Value::str("#NoAccess")},
        {CSL_CELL_NOACCESS, "chybí", "bez přístupu", Value::str("bez přístupu")},
        {CSL_CELL_F_NOACCESS, "", "bez přístupu", Value::str("bez přístupu")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.type) + " " + r.missing_label + "/" + r.noaccess_label);
        spy::Layer& l = spy::layer();
        l.cell_type = r.type;
        l.cell_number = r.type == CSL_CELL_ZERO || r.type == CSL_CELL_F_ZERO ? 0 : 12.5;
        l.cell_text = "Actual text";
        std::strcpy(l.missing_label, r.missing_label);
        std::strcpy(l.noaccess_label, r.noaccess_label);
        EXPECT_EQ(cell({text("Qtr1")}).value, r.result);
        EXPECT_EQ(calls(), cell_call({"Qtr1"}));
    }
}

// A type code outside the table gives the empty value, never the value of
// the call before (which was a number here); the layer's member text of
// type 10 is freed all the same (the fixture counts the layer's blocks).
TEST_P(CellFunctionTest, UnknownTypeCodeGivesEmptyValue) {
    for (std::uint16_t type : {2, 4, 5, 6, 10, 14}) {
        SCOPED_TRACE(type);
        spy::Layer& l = spy::layer();
        l.cell_type = CSL_CELL_NUMBER;
        l.cell_number = 99;
        ASSERT_EQ(cell({text("Qtr1")}).value, Value::number(99));
        l.cell_type = type;
        l.cell_text = "East";
        EXPECT_EQ(cell({text("Qtr1")}).value, Value::empty());
    }
}

// In a formula: the worksheet function is volatile and the host's pre-check
// refuses the command, so the call goes on.
TEST_P(CellFunctionTest, FormulaRecalculatesEveryTime) {
    spy::layer().cell_type = CSL_CELL_NUMBER;
    spy::layer().cell_number = 7;
    host.type("C1", "=CvnCell(A1,A2,\"Actual\")");
    EXPECT_EQ(host.value("C1"), Value::number(7));
    spy::layer().calls.clear();
    spy::layer().cell_number = 8;
    host.recalc();
    EXPECT_EQ(host.value("C1"), Value::number(8));
    EXPECT_EQ(calls(), cell_call({"Qtr1", "Sales", "Actual"}));
    EXPECT_TRUE(host.errors().empty()) << ::testing::PrintToString(host.errors());
}

INSTANTIATE_TEST_SUITE_P(Versions, CellFunctionTest, ::testing::Values("5.0", "8.0"));

}  // namespace
}  // namespace cvn::excel::test
