// The free-form hand-off: the sheet tokenizer's texts, the remove-only member
// array, the report output parse, and the hand-off itself through a fake
// free-form query that records what it was given.
#include <cstring>
#include <string>
#include <vector>

#include "neighbours.hpp"
#include "free_form.hpp"
#include "report_parse.hpp"
#include "cvn/sheet/retrieve_fixture.hpp"
#include "table_fixture.hpp"

namespace cvn::sheet::test {
namespace {

// ---- the sheet tokenizer ---------------------------------------------------

std::string tokenize(Grid& g, CslRange range, bool send, bool templ, bool given, std::int32_t* rc = nullptr,
                     CslRange* first = nullptr) {
    // Starts null so that a call that hands out no text reads as "" below; the failure tests
    // compare with that and take the reason from rc.
    char* text = nullptr;
    CslRange data{};
    // tokenize_sheet can change the range it is given. Here that is this function's own copy, so a
    // caller never sees the change; the test that checks it calls tokenize_sheet directly.
    const std::int32_t r = tokenize_sheet(&text, g.table(), range, data, send, templ, given).code();
    if (rc != nullptr) *rc = r;
    if (first != nullptr) *first = data;
    // The text has to be copied before the block goes back through CSLHFree.
    std::string out = text != nullptr ? text : "";
    (void)CSLHFree(text);
    return out;
}

// Each cell ends in a tab and each row in CR LF, so four cells give four tabs even when blank.
// Member texts are quoted, but one starting with { or < goes out bare. Leading spaces are cut and
// trailing ones kept: "  Sales " becomes "Sales ". A leading tab is not cut, so "\tIn" keeps it
// inside the quotes.
TEST(Tokenizer, GoldenTexts) {
    Grid g(2, 4);
    g.text(0, 0, "Sales");
    g.text(0, 1, "{SUPMISSING}");
    g.text(0, 2, "<ROW");
    g.text(0, 3, "   ");
    g.text(1, 0, "");
    g.text(1, 1, "  Sales ");
    g.text(1, 2, "\tIn");
    g.type(1, 3, CSL_CELL_EMPTY);
    EXPECT_EQ(tokenize(g, {0, 0, 2, 4}, false, false, true),
              "\"Sales\"\t{SUPMISSING}\t<ROW\t\t\r\n"
              "\t\"Sales \"\t\"\tIn\"\t\t\r\n");
}

// One grid with several cell types, written as a send, a retrieve and a template retrieve. A
// formula's number is written like a plain one, while CSL_CELL_F_ONLY and CSL_CELL_EMPTY_STRING
// give just their tab in a send.
TEST(Tokenizer, DataCellsByOperation) {
    Grid g(2, 4);
    g.text(0, 0, "Boston", CSL_CELL_MEMBER);
    g.number(0, 1, 1.5);
    g.type(0, 2, CSL_CELL_MISSING);
    g.type(0, 3, CSL_CELL_ZERO);
    g.text(1, 0, "Miami");
    g.formula_number(1, 1, 0.1);
    g.type(1, 2, CSL_CELL_F_ONLY);
    g.type(1, 3, CSL_CELL_EMPTY_STRING);
    CslRange first{};
    std::int32_t rc = 0;
    // A send writes the values: 48 significant digits of the double.
    EXPECT_EQ(tokenize(g, {3, 2, 2, 4}, true, false, true, &rc, &first),
              "\"Boston\"\t1.5\t#MI\t0\t\r\n\"Miami\"\t0."
              "100000000000000005551115123125782702118158340454\t\t\t\r\n");
    EXPECT_EQ(rc, 0);
    // The position is in sheet coordinates: the grid starts at row 3, column 2, and its first data
    // cell is grid cell (0, 1), hence row 3, column 3. A rows value of 1 goes with a found cell;
    // an all-zero range means none was found.
    EXPECT_EQ(first.first_row, 3);
    EXPECT_EQ(first.first_column, 3);
    EXPECT_EQ(first.rows, 1);
    // A retrieve writes tabs for them; template retrieve nothing, and the
    // data rows end with " !".
    EXPECT_EQ(tokenize(g, {0, 0, 2, 4}, false, false, true), "\"Boston\"\t\t\t\t\r\n\"Miami\"\t\t\t\t\r\n");
    // Number, missing and zero cells lose even their tab here, so Boston's row has one tab.
    // Miami's row has three, because only its formula number is dropped: the CSL_CELL_F_ONLY and
    // CSL_CELL_EMPTY_STRING cells still write theirs.
    EXPECT_EQ(tokenize(g, {0, 0, 2, 4}, false, true, true), "\"Boston\"\t !\r\n\"Miami\"\t\t\t !\r\n");
    // Template retrieve does not change a send.
    EXPECT_EQ(tokenize(g, {0, 0, 2, 4}, true, true, true).substr(0, 17), "\"Boston\"\t1.5\t#MI\t");
}

// With the last flag false and a range that starts below row 0, one line of tabs comes first, one
// tab for each column. It is a single line however many rows lie above: the range starts at row 4
// and still gets one. The range is moved to row 0 to match.
TEST(Tokenizer, LineOfTabsForTheRowsAboveWithoutAGivenRange) {
    Grid g(1, 3);
    g.text(0, 0, "Sales");
    g.type(0, 1, CSL_CELL_EMPTY);
    g.type(0, 2, CSL_CELL_EMPTY);
    CslRange range{4, 0, 1, 3};
    char* text = nullptr;
    CslRange first{};
    ASSERT_EQ(tokenize_sheet(&text, g.table(), range, first, false, false, false), 0);
    EXPECT_STREQ(text, "\t\t\t\r\n\"Sales\"\t\t\t\r\n");
    EXPECT_EQ(range.first_row, 0);
    (void)CSLHFree(text);
    // The direct call above moved first_row to 0, so the range is set again; otherwise the next
    // check would pass for the wrong reason, as row 0 never gets the line.
    range = {4, 0, 1, 3};
    EXPECT_EQ(tokenize(g, range, false, false, true), "\"Sales\"\t\t\t\r\n") << "0x8: no line";
    EXPECT_EQ(tokenize(g, {0, 0, 1, 3}, false, false, false), "\"Sales\"\t\t\t\r\n") << "row 0: no line";
}

// One such cell fails the whole call: no text comes back, although "Sales" before it could be
// written.
TEST(Tokenizer, CellsThatCannotBeWritten) {
    for (std::uint16_t type : {std::uint16_t{CSL_CELL_NOACCESS}, std::uint16_t{CSL_CELL_NONE}}) {
        Grid g(1, 2);
        g.text(0, 0, "Sales");
        g.type(0, 1, type);
        std::int32_t rc = 0;
        EXPECT_EQ(tokenize(g, {0, 0, 1, 2}, false, false, true, &rc), "");
        EXPECT_EQ(rc, CSL_FORMULA_CELL) << type;
    }
}

// A row is 18 bytes: 14 for the quoted name, two tabs, CR and LF. 300 rows make 5400 bytes, which
// is past 4096, so the text must survive a move to a larger buffer.
TEST(Tokenizer, TextBufferGrowsPast4096Bytes) {
    Grid g(300, 2);
    for (int r = 0; r < 300; ++r) {
        g.text(r, 0, "Philadelphia");
        g.type(r, 1, CSL_CELL_EMPTY);
    }
    const std::string text = tokenize(g, {0, 0, 300, 2}, false, false, true);
    EXPECT_EQ(text.size(), 300u * std::strlen("\"Philadelphia\"\t\t\r\n"));
    // The argument is the number of the allocation that fails, counted from here, and 0 switches
    // the failure off. It must be switched off at the end, or it would carry over into later
    // tests.
    testing::fail_allocation_after(2);  // the first growth fails
    std::int32_t rc = 0;
    EXPECT_EQ(tokenize(g, {0, 0, 300, 2}, false, false, true, &rc), "");
    EXPECT_EQ(rc, CSL_NO_MEMORY);
    testing::fail_allocation_after(0);
}

// ---- the remove-only member array -----------------------------------------

TEST(RemoveOnly, MembersOfTheSelection) {
    // Page row, column header row, rows with a member column.
    Grid g(4, 3);
    g.text(0, 1, "Actual");
    g.text(1, 1, "Qtr1");
    g.text(1, 2, "Qtr2", CSL_CELL_GRID_TEXT);
    g.text(2, 0, "  Boston");
    g.text(3, 0, "Chicago", CSL_CELL_MEMBER);
    g.number(2, 1, 5);
    g.number(2, 2, 6);
    g.number(3, 1, 7);
    g.number(3, 2, 8);
    // Selections are in sheet coordinates and the grid starts at row 10, column 20. The first data
    // cell, row 12, column 21, is therefore grid cell (2, 1): grid row 1 just above it holds the
    // column headers and grid column 0 the row members.
    const CslRange range{10, 20, 4, 3};
    const CslRange first{12, 21, 1, 1};
    struct Case {
        CslRange selection;
        std::vector<std::string> names;
    };
    // A selected text cell gives its own name. A data cell gives the header above it, then the
    // member to its left: (12, 21) gives Qtr1 and Boston, and (12, 22) adds just Qtr2, because
    // Boston is already in the array. "Actual" is not added for data cells, as it stands a row
    // above the headers.
    const Case cases[] = {
        {{10, 21, 2, 1}, {"Actual", "Qtr1"}},
        {{12, 20, 2, 1}, {"Boston", "Chicago"}},       // leading blanks go
        {{12, 21, 1, 2}, {"Qtr1", "Boston", "Qtr2"}},  // headers of data cells, once
        {{13, 22, 1, 1}, {"Qtr2"}},                    // type 11 above; type 10 left is not taken
        {{11, 21, 1, 1}, {"Qtr1"}},
        {{10, 20, 1, 1}, {}},  // an empty cell
        {{40, 40, 2, 2}, {}},  // outside the grid
    };
    for (const Case& c : cases) {
        char** members = nullptr;
        // Set to -1 so that the cases without members prove that the call wrote 0.
        std::int32_t count = -1;
        ASSERT_EQ(remove_only_members(c.selection, g.table(), range, first, &members, &count), 0);
        std::vector<std::string> got;
        for (std::int32_t i = 0; i < count; ++i) got.emplace_back(members[i]);
        EXPECT_EQ(got, c.names) << c.selection.first_row << "," << c.selection.first_column;
        for (const std::string& n : c.names) EXPECT_EQ(cslIsMbrInRemoveArray(members, count, n.c_str()), 1);
        // The comparison is exact, so a name in another case counts as a different member.
        EXPECT_EQ(cslIsMbrInRemoveArray(members, count, "qtr1"), 0) << "case counts";
        EXPECT_EQ(cslIsMbrInRemoveArray(members, 0, "Qtr1"), 0);
        free_members(members, count);
    }
    // No data cell found: the header cells are not looked for.
    char** members = nullptr;
    std::int32_t count = 0;
    // The selected cell holds the number 5, but with an empty first-data range no header can be
    // located for it, so the array stays empty and the call still succeeds.
    ASSERT_EQ(remove_only_members({12, 21, 1, 1}, g.table(), range, CslRange{}, &members, &count), 0);
    EXPECT_EQ(count, 0);
    free_members(members, count);
    EXPECT_EQ(cslIsMbrInRemoveArray(nullptr, 3, "x"), 0);
}

// Fails the first allocation, then the second, up to the sixth. Each pass must end in one of two
// ways: all three names handed over for the caller to free, or CSL_NO_MEMORY with a null array and
// nothing left to free.
TEST(RemoveOnly, EveryAllocationFailingInTurnLeavesNothing) {
    Grid g(2, 2);
    g.text(0, 0, "A");
    g.text(0, 1, "B");
    g.text(1, 0, "C");
    // Taken after the grid is built, so its own blocks are part of the baseline and a difference
    // can come only from the member array.
    const long before = testing::live_blocks();
    for (long n = 1; n <= 6; ++n) {
        testing::fail_allocation_after(n);
        char** members = nullptr;
        std::int32_t count = 0;
        const std::int32_t rc =
            remove_only_members({0, 0, 2, 2}, g.table(), {0, 0, 2, 2}, {}, &members, &count).code();
        // Switched off before the results are looked at, so that a failure still pending cannot
        // reach the next pass.
        testing::fail_allocation_after(0);
        if (rc == 0) {
            EXPECT_EQ(count, 3);
            free_members(members, count);
        } else {
            EXPECT_EQ(rc, CSL_NO_MEMORY);
            EXPECT_EQ(members, nullptr);
        }
        EXPECT_EQ(testing::live_blocks(), before) << n;
    }
}

// ---- the report output parse ----------------------------------------------

struct Parsed {
    std::int32_t rc = 0;
    CslCellTable table = nullptr;
    CslRange range{};
    // Frees the table by the size in range, so range must describe the table that was parsed. It
    // also runs with a null table, as when the row array could not be allocated.
    ~Parsed() { (void)CSLFreeSSInfo(table, &range, 0); }
};

void parse(const char* text, std::int32_t rows, std::int32_t columns, Parsed& p) {
    // Set before the parse, because the destructor and cells() both depend on it whatever the
    // parse returns.
    p.range = {0, 0, rows, columns};
    p.rc = parse_report_text(text, rows, columns, &p.table).code();
}

// Turns a cell into a short text so that a whole table can be compared at once. The prefixes keep
// look-alikes apart: "s:-" is a text holding a minus sign, "-" alone is an empty string cell.
std::string describe(const CslCell& c) {
    switch (c.type) {
        case CSL_CELL_STRING:
            // A counted string has its length in front and its characters after it, so the length
            // is passed on instead of looking for a NUL.
            return "s:" + std::string(reinterpret_cast<const char*>(c.value.counted + 1), c.value.counted[0]);
        case CSL_CELL_NUMBER: {
            char b[64];
            std::snprintf(b, sizeof b, "n:%g", c.value.number);
            return b;
        }
        case CSL_CELL_EMPTY_STRING:
            return "-";
        case CSL_CELL_MISSING:
            return "#";
        default:
            // An unfilled cell shows up here as "?0", which the allocation test uses to see where
            // the parse stopped.
            return "?" + std::to_string(c.type);
    }
}

// Lists the cells row by row. The table must not be null, so a test whose parse may fail checks
// that first.
std::vector<std::string> cells(const Parsed& p) {
    std::vector<std::string> out;
    for (std::int32_t r = 0; r < p.range.rows; ++r)
        for (std::int32_t c = 0; c < p.range.columns; ++c) out.push_back(describe(p.table[r][c]));
    return out;
}

TEST(ReportParse, Table) {
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        std::int32_t rows, columns;
        V cells;
    };
    // Parentheses negate and so does a leading minus, which is why "-(3)" gives 3. Thousands
    // commas are dropped and quotes removed. An exponent is not accepted, so "1e5" stays a text.
    // Rows and columns the text does not fill become empty string cells.
    const Case cases[] = {
        {"A\tB\n1\t2\n", 2, 2, V{"s:A", "s:B", "n:1", "n:2"}},
        {"(12)\t1,234\t-5\n", 1, 3, V{"n:-12", "n:1234", "n:-5"}},
        // A number is a number whatever its sign; a minus sign before
        // anything but a number stays a text.
        {"-12.5\t-1,234\t-(3)\t-\t-Sales\t--5\t1-2\n", 1, 7,
         V{"n:-12.5", "n:-1234", "n:3", "s:-", "s:-Sales", "s:--5", "s:1-2"}},
        {"#Missing\t\"Q 1\"\t1e5\n", 1, 3, V{"#", "s:Q 1", "s:1e5"}},
        {"A\tB\r\n1\t2\r\n3\t4\r\n", 3, 2,
         V{"s:A", "s:B", "n:1", "n:2", "n:3", "n:4"}},        // CR LF ends one row
        {"A\r1\r", 2, 1, V{"s:A", "n:1"}},                    // CR alone
        {"A\n\tB\n", 2, 2, V{"s:A", "-", "-", "s:B"}},        // short rows
        {"A\tB\tC\nD\n", 2, 2, V{"s:A", "s:B", "s:D", "-"}},  // fields past the last column go
        {"1.5", 2, 2, V{"n:1.5", "-", "-", "-"}},             // nothing read past the NUL
        {"", 1, 2, V{"-", "-"}},
    };
    for (const Case& c : cases) {
        Parsed p;
        parse(c.text, c.rows, c.columns, p);
        EXPECT_EQ(p.rc, 0) << c.text;
        EXPECT_EQ(cells(p), c.cells) << c.text;
    }
}

TEST(ReportParse, NumbersDoNotFollowTheLocale) {
    // A decimal comma locale would read 2.5 as 2 with the C library.
    Parsed p;
    parse("2.5\t(0.25)\n", 1, 2, p);
    EXPECT_EQ(cells(p), (std::vector<std::string>{"n:2.5", "n:-0.25"}));
}

// The number needs no allocation, so the third one is for "A". That cell is left as an empty
// string and "B" is never reached. The partly filled table is still handed out and must be freed;
// it is null only when the row array itself fails, as in the second half.
TEST(ReportParse, CutStringAllocationGives13) {
    Parsed p;
    testing::fail_allocation_after(3);  // the row array, one row, then the first string
    parse("1\tA\tB\n", 1, 3, p);
    testing::fail_allocation_after(0);
    EXPECT_EQ(p.rc, CSL_NO_MEMORY);
    ASSERT_NE(p.table, nullptr);
    EXPECT_EQ(cells(p), (std::vector<std::string>{"n:1", "-", "?0"})) << "the parse ends there";
    Parsed q;
    testing::fail_allocation_after(1);
    parse("A\n", 1, 1, q);
    testing::fail_allocation_after(0);
    EXPECT_EQ(q.rc, CSL_NO_MEMORY);
    EXPECT_EQ(q.table, nullptr);
}

// Lines counts line ends and fields is the widest line, so the two can come from different lines:
// in the third text the line without an end adds no row but sets the width to 3, its empty middle
// field included. A null text measures as nothing.
TEST(ReportParse, Measure) {
    EXPECT_EQ(measure_report_text("A\tB\n1\t2\n").lines, 2);
    EXPECT_EQ(measure_report_text("A\tB\n1\t2\n").fields, 2);
    EXPECT_EQ(measure_report_text("A\r\nB\t\tC").lines, 1) << "the last line without its line feed is no row";
    EXPECT_EQ(measure_report_text("A\r\nB\t\tC").fields, 3) << "but its fields count";
    EXPECT_EQ(measure_report_text("").lines, 0);
    EXPECT_EQ(measure_report_text(nullptr).fields, 0);
}

// ---- the hand-off ----------------------------------------------------------

// What the fake free-form query was given and what it answers.
struct FakeQuery {
    int calls = 0;
    std::string text;
    CslRange range{}, result_in{};
    const char* condition_pointer = nullptr;
    std::string condition;  // its bytes, copied during the call
    // The operation code handed over, which the tests compare with the kFree constants.
    std::uint16_t code = 0;
    std::vector<std::string> members;
    std::int32_t rc = 0;
    std::string answer;  // handed out when not empty
    CslRange result{};
};
FakeQuery g_query;

std::int32_t fake_query(CslSheetConnection*, CVN_HINSTANCE, const char* text, CslRange* range,
                        CslRange* result, void*, CslSheetOptions*, const char* condition, std::uint16_t code,
                        char** members, std::int32_t count, char** answer) {
    ++g_query.calls;
    g_query.text = text != nullptr ? text : "";
    g_query.range = *range;
    g_query.result_in = *result;
    g_query.condition_pointer = condition;
    g_query.condition = condition != nullptr ? condition : "";
    g_query.code = code;
    // Names are added to those of earlier calls, not put in their place, so a test that makes
    // several calls clears the list between them.
    for (std::int32_t i = 0; i < count; ++i) g_query.members.emplace_back(members[i]);
    *answer = nullptr;
    if (!g_query.answer.empty()) {
        void* block = nullptr;
        // The answer comes from CSLHAlloc because the layer that receives it takes the block over;
        // one byte more than the text holds the NUL. Without an answer the pointer stays null and
        // the result range is left as it came in.
        EXPECT_EQ(CSLHAlloc(static_cast<std::int32_t>(g_query.answer.size() + 1), &block), 0);
        std::memcpy(block, g_query.answer.c_str(), g_query.answer.size() + 1);
        *answer = static_cast<char*>(block);
        *result = g_query.result;
    }
    return g_query.rc;
}

class FreeForm : public OperationTest {
protected:
    void SetUp() override {
        OperationTest::SetUp();
        // The record is global, so without this reset the counts, names and answer of one test
        // would show up in the next.
        g_query = FakeQuery{};
        neighbours().PerformV2XQuery = &fake_query;
    }
    void free_form(std::int32_t on) {
        CslSheetOptionsChange change{};
        // Options whose pointer is null keep their value. The suppression test relies on that: it
        // makes a second change without free_form and the sheet stays in free-form mode.
        change.free_form = &on;
        ASSERT_EQ(cslSetSheetOptions(n_, kOpSheet, &change, 0), 0);
    }
};

TEST_F(FreeForm, SendHandsOverCode6AndSendsNoTable) {
    TestAdapter a;
    connect(a);
    free_form(1);
    Sheet& s = a.sheets[kOpSheet];
    s.set(0, 1, SheetCell::of_text("Qtr1"));
    s.set(1, 0, SheetCell::of_text("Boston"));
    s.set(1, 1, SheetCell::of_number(1.5));
    s.set(2, 0, SheetCell::of_text("Chicago"));
    s.set(2, 1, SheetCell::of_text("#Missing"));
    // Result 1 differs from result 0 without an answer: the call succeeds, nothing is written and
    // no message appears, whereas 0 with no answer brings up message 75.
    g_query.rc = 1;  // nothing to write
    const CslRange range{0, 0, 3, 2};
    ASSERT_EQ(cslUpdate(n_, kOpSheet, &range, 0), 0) << "result 1 becomes 0";
    EXPECT_EQ(g_query.calls, 1);
    EXPECT_EQ(g_query.code, kFreeSend);
    // The sheet text "#Missing" is read as a missing value and goes out as #MI, not as a quoted
    // member name.
    EXPECT_EQ(g_query.text, "\t\"Qtr1\"\t\r\n\"Boston\"\t1.5\t\r\n\"Chicago\"\t#MI\t\r\n");
    EXPECT_EQ(g_query.result_in.first_row, 1) << "the first data cell";
    EXPECT_EQ(g_query.result_in.first_column, 1);
    EXPECT_TRUE(server_->requests(10105).empty());
    EXPECT_TRUE(a.calls_of("writeRange").empty());
    EXPECT_TRUE(a.messages.empty());
}

TEST_F(FreeForm, AnswerIsParsedWrittenAndClipped) {
    TestAdapter a;
    connect(a);
    free_form(1);
    Sheet& s = a.sheets[kOpSheet];
    s.set(0, 0, SheetCell::of_text("Qtr1"));
    s.set(2, 2, SheetCell::of_text("stale"));
    // The answer is 2 rows by 3 columns and the range 3 by 2. The first write is cut to the 2 by 2
    // they share, so "C" and 3 are dropped, and a later write blanks row 2, which the answer does
    // not reach.
    g_query.answer = "A\tB\tC\n1\t(2)\t3\n";
    g_query.result = {0, 0, 2, 3};
    const CslRange range{0, 0, 3, 2};
    ASSERT_EQ(cslRetrieve(n_, kOpSheet, &range, CSL_OP_RETRIEVE | CSL_OP_RANGE_GIVEN), 0);
    EXPECT_EQ(g_query.code, kFreeRetrieve);
    const auto writes = a.calls_of("writeRange");
    ASSERT_GE(writes.size(), 2u);
    EXPECT_NE(writes[0].args.find(" 0,0,2,2 mode=0"), std::string::npos) << writes[0].args;
    EXPECT_EQ(text_at(s, 0, 0), "A");
    EXPECT_EQ(s.at(1, 1)->number, -2);
    EXPECT_EQ(s.at(0, 2), nullptr) << "clipped to the range";
    EXPECT_EQ(text_at(s, 2, 0), "") << "the rest of the range is blanked";
    EXPECT_EQ(text_at(s, 2, 2), "stale") << "outside the range";
    EXPECT_TRUE(server_->requests(10105).empty());

    // Lock and retrieve-and-lock have codes of their own.
    for (const auto& [flag, code] :
         {std::pair{CSL_OP_RETRIEVE_LOCK, kFreeRetrieveLock}, std::pair{CSL_OP_LOCK_ONLY, kFreeLockOnly}}) {
        ASSERT_EQ(cslRetrieve(n_, kOpSheet, &range, flag), 0);
        EXPECT_EQ(g_query.code, code);
    }
}

TEST_F(FreeForm, FailuresShowMessages29And30) {
    TestAdapter a;
    connect(a);
    free_form(1);
    Sheet& s = a.sheets[kOpSheet];
    s.set(0, 0, SheetCell::of_text("Qtr1"));
    s.set(0, 1, SheetCell::of_text("#NoAccess"));
    const CslRange range{0, 0, 1, 2};
    EXPECT_EQ(cslRetrieve(n_, kOpSheet, &range, CSL_OP_RETRIEVE), CSL_FORMULA_CELL);
    // The cell that cannot be written stops the tokenizer, so the query is never called.
    EXPECT_EQ(g_query.calls, 0);
    ASSERT_EQ(a.messages.size(), 1u);
    EXPECT_EQ(a.messages[0].text, "Chyba kompatibilního režimu.");
    EXPECT_EQ(a.messages[0].level, 4);

    s.set(0, 1, SheetCell::of_text("Qtr2"));
    a.messages.clear();
    g_query.rc = CSL_NO_MEMORY;
    EXPECT_EQ(cslRetrieve(n_, kOpSheet, &range, CSL_OP_RETRIEVE), CSL_NO_MEMORY);
    ASSERT_EQ(a.messages.size(), 1u);
    EXPECT_EQ(a.messages[0].text, "K dokončení příkazu se nedostává paměti.");

    a.messages.clear();
    g_query.rc = -1;
    EXPECT_EQ(cslRetrieve(n_, kOpSheet, &range, CSL_OP_RETRIEVE), -1);
    ASSERT_EQ(a.messages.size(), 1u);
    EXPECT_EQ(a.messages[0].text, "Chyba kompatibilního režimu.");
    EXPECT_TRUE(a.calls_of("writeRange").empty());

    // An interrupted query (a pivot dropped on its own source cell) has
    // shown its own message: the call ends as after a break, without 30.
    a.messages.clear();
    g_query.rc = CSL_USER_BREAK;
    const CslRange same[3] = {{0, 0, 1, 1}, {0, 0, 1, 1}, {}};
    EXPECT_EQ(cslPivot(n_, kOpSheet, &range, same, 0), CSL_USER_BREAK);
    EXPECT_EQ(g_query.code, kFreePivot);
    // The message after << is evaluated only when the check fails, that is when there is an entry
    // to read, so indexing the empty list does no harm.
    EXPECT_TRUE(a.messages.empty()) << a.messages[0].text;
    EXPECT_TRUE(a.calls_of("writeRange").empty());
}

TEST_F(FreeForm, EmptyAnswerShowsMessage75WithTheSuppressions) {
    TestAdapter a;
    connect(a);
    free_form(1);
    const int32_t on = 1, off = 0;
    CslSheetOptionsChange change{};
    // One is on and the other off, so the message also shows that the two states are not swapped.
    change.suppress_missing = &on;
    change.suppress_zero = &off;
    ASSERT_EQ(cslSetSheetOptions(n_, kOpSheet, &change, 0), 0);
    a.sheets[kOpSheet].set(0, 0, SheetCell::of_text("Qtr1"));
    const CslRange range{0, 0, 1, 1};
    EXPECT_EQ(cslRetrieve(n_, kOpSheet, &range, CSL_OP_RETRIEVE), 0);
    ASSERT_EQ(a.messages.size(), 1u);
    EXPECT_EQ(a.messages[0].text,
              "V kompatibilním režimu nebyla generována žádná data. Potlačení chybějících=Zapnuto, Potlačení "
              "nulových=Vypnuto.");
    EXPECT_EQ(a.messages[0].level, 4);
    EXPECT_TRUE(a.calls_of("writeRange").empty());
}

TEST_F(FreeForm, ConditionalOperationsAlwaysHandOff) {
    TestAdapter a;
    connect(a);
    Sheet& s = a.sheets[kOpSheet];
    lay_out(s);
    const CslRange grid{0, 0, 4, 3};
    const CslRange selection[2] = {{1, 1, 1, 1}, {}};
    // The condition is a text of full pointer width, handed on byte for byte:
    //   off  bytes                       text
    //     0  7b 20                       "{ "
    //     2  53 55 50 4d 49 53 53 49 4e 47  "SUPMISSING"
    //    12  20 7d 20                    " } "
    //    15  c5 bd                       "Ž" (one character, two bytes)
    //    17  00                          end
    static const unsigned char kCondition[] = {0x7b, 0x20, 0x53, 0x55, 0x50, 0x4d, 0x49, 0x53, 0x53,
                                               0x49, 0x4e, 0x47, 0x20, 0x7d, 0x20, 0xc5, 0xbd, 0x00};
    const char* condition = reinterpret_cast<const char*>(kCondition);
    ASSERT_EQ(cslConditionalRetrieve(n_, kOpSheet, &grid, condition, CSL_OP_RETRIEVE), 0);
    EXPECT_EQ(g_query.code, kFreeRetrieve);
    // The pointer shows that the caller's text is passed through; the comparison of all 17 bytes
    // before the NUL shows that the two-byte character arrives unchanged.
    EXPECT_EQ(g_query.condition_pointer, condition) << "the caller's text itself, not a copy or a number";
    EXPECT_EQ(g_query.condition, std::string(condition, sizeof kCondition - 1));
    ASSERT_EQ(cslConditionalZoomIn(n_, kOpSheet, &grid, selection, CSL_OP_ZOOM_ACROSS, "{ SUPZERO }", 0), 0);
    EXPECT_EQ(g_query.code, kFreeZoomAcross);
    EXPECT_EQ(g_query.condition, "{ SUPZERO }");
    ASSERT_EQ(cslConditionalZoomIn(n_, kOpSheet, &grid, selection, 1, nullptr, 0), 0);
    EXPECT_EQ(g_query.code, kFreeZoomIn);
    EXPECT_EQ(g_query.condition_pointer, nullptr) << "no condition";
    EXPECT_EQ(g_query.calls, 3);
    EXPECT_TRUE(server_->requests(10105).empty()) << "no table request, though the sheet is not free-form";

    // Preserve formulas outside free-form mode: message 20 and -18.
    a.messages.clear();  // the empty answers' message 75
    const int32_t on = 1;
    CslSheetOptionsChange change{};
    change.preserve_retrieve = &on;
    ASSERT_EQ(cslSetSheetOptions(n_, kOpSheet, &change, 0), 0);
    EXPECT_EQ(cslConditionalZoomIn(n_, kOpSheet, &grid, selection, 1, "x", 0), CSL_PRESERVE_FORMULAS);
    ASSERT_EQ(a.messages.size(), 1u);
    EXPECT_EQ(a.messages[0].text, "V režimu Zachování vzorců nelze provést operaci Přiblížení.");
    // Still three calls: the operation is refused before anything is handed to the query.
    EXPECT_EQ(g_query.calls, 3);
}

TEST_F(FreeForm, RemoveOnlyHandsOverTheMemberArray) {
    TestAdapter a;
    connect(a);
    free_form(1);
    Sheet& s = a.sheets[kOpSheet];
    lay_out(s);
    // The selection covers column 1 as well, and its cells lead to a header only if they hold
    // data.
    s.set(2, 1, SheetCell::of_number(3));
    s.set(2, 2, SheetCell::of_number(4));
    s.set(3, 1, SheetCell::of_number(5));
    s.set(3, 2, SheetCell::of_number(6));
    const CslRange grid{0, 0, 4, 3};
    const CslRange selection[2] = {{2, 0, 2, 2}, {}};
    ASSERT_EQ(cslRemoveOnly(n_, kOpSheet, &grid, selection, 0), 0);
    EXPECT_EQ(g_query.code, kFreeRemoveOnly);
    // The order shows the walk row by row: Boston from (2, 0), Qtr1 through the data cell (2, 1),
    // then Chicago from (3, 0). The headers of (3, 1) are both in the array already.
    EXPECT_EQ(g_query.members, (std::vector<std::string>{"Boston", "Qtr1", "Chicago"}));
    // The other operations hand over none.
    g_query.members.clear();
    ASSERT_EQ(cslKeepOnly(n_, kOpSheet, &grid, selection, 0), 0);
    EXPECT_EQ(g_query.code, kFreeKeepOnly);
    EXPECT_TRUE(g_query.members.empty());
    for (const auto& [call, code] : {std::pair{0, kFreeZoomOut}, std::pair{1, kFreePivot}}) {
        ASSERT_EQ(call == 0 ? cslZoomOut(n_, kOpSheet, &grid, selection, 0)
                            : cslPivot(n_, kOpSheet, &grid, selection, 0),
                  0);
        EXPECT_EQ(g_query.code, code);
    }
}

// ---- through the free-form library and the test server --------------------

// The free-form library the layer binds from its own folder, against the
// test server: negative values in the first data row come back as numbers,
// and a retrieve of the sheet so filled finds its data cells where they were.
class FreeFormThroughTheLibrary : public OperationTest {
protected:
    void connect(TestAdapter& a) {
        // The qualified name is needed: this method hides the inherited one and would otherwise
        // call itself.
        OperationTest::connect(a);
        const std::int32_t on = 1;
        CslSheetOptionsChange change{};
        change.free_form = &on;
        ASSERT_EQ(cslSetSheetOptions(n_, kOpSheet, &change, 0), 0);
        Sheet& s = a.sheets[kOpSheet];
        s.set(0, 1, SheetCell::of_text("Revenue"));
        s.set(0, 2, SheetCell::of_text("Tools"));
        s.set(0, 3, SheetCell::of_text("Actual"));
        s.set(1, 1, SheetCell::of_text("Jan"));
        s.set(1, 2, SheetCell::of_text("Feb"));
        s.set(2, 0, SheetCell::of_text("Boston"));
        s.set(3, 0, SheetCell::of_text("Miami"));
        // Drops whatever connecting and setting options showed, so that the test can require an
        // empty list after each retrieve.
        a.messages.clear();
    }
    // The prefix tells a number from a text that looks the same, which is the point here: a
    // "-12.5" written as text must not pass for the value.
    static std::string shown(const Sheet& s, int r, int c) {
        const SheetCell* cell = s.at(r, c);
        if (cell == nullptr) return "";
        return cell->kind == SheetCell::Kind::Number ? "n:" + std::to_string(cell->number)
                                                     : "s:" + cell->text;
    }
};

TEST_F(FreeFormThroughTheLibrary, NegativeValuesInTheFirstDataRowStayNumbers) {
    TestAdapter a;
    connect(a);
    Sheet& s = a.sheets[kOpSheet];
    const CslRange range{0, 0, 4, 4};
    // Boston's Jan and Feb become negative on the server.
    s.set(2, 1, SheetCell::of_number(-12.5));
    s.set(2, 2, SheetCell::of_number(-3));
    s.set(3, 1, SheetCell::of_number(4));
    s.set(3, 2, SheetCell::of_number(5));
    // The values go through the server first, and the sheet is then set to zeros, so the numbers
    // found later can have come only from the retrieve.
    ASSERT_EQ(cslUpdate(n_, kOpSheet, &range, CSL_OP_QUIET), 0);
    ASSERT_FALSE(server_->requests(10701).empty()) << "the values were sent";
    for (int r = 2; r <= 3; ++r)
        for (int c = 1; c <= 2; ++c) s.set(r, c, SheetCell::of_number(0));

    // Twice: the second retrieve reads the sheet the first one wrote.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(cslRetrieve(n_, kOpSheet, &range, CSL_OP_RETRIEVE), 0);
        EXPECT_TRUE(a.messages.empty()) << a.messages[0].text;
        EXPECT_EQ(shown(s, 1, 1), "s:Jan");
        EXPECT_EQ(shown(s, 2, 0), "s:Boston");
        EXPECT_EQ(shown(s, 2, 1), "n:" + std::to_string(-12.5));
        // The literal is a double on purpose: std::to_string(-3.0) gives "-3.000000", as shown()
        // does for the cell, while an int would give "-3".
        EXPECT_EQ(shown(s, 2, 2), "n:" + std::to_string(-3.0));
        EXPECT_EQ(shown(s, 3, 0), "s:Miami");
        EXPECT_EQ(shown(s, 3, 1), "n:" + std::to_string(4.0));
        EXPECT_EQ(shown(s, 3, 2), "n:" + std::to_string(5.0));
    }
}

}  // namespace
}  // namespace cvn::sheet::test
