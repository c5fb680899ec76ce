// The template-mode script builder: golden scripts, byte for byte.
#include "script_builder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace cvn::v2x {
namespace {

// Compares the script builder's text functions with exact expected strings, mostly through tables
// of cases. Sheet text comes as cells ended by tabs and rows ended by a carriage return and line
// feed. The smaller functions each give one fragment: setup prefix, zoom, currency or ROW command.
// build_script then joins prefix, currency command, ROW command, sheet text and condition in that
// order, or gives a refusal or an unsupported result. The option cases start from this zeroed
// record with indent 1, so a case shows only what it sets itself.
CslSheetOptions plain_options() {
    CslSheetOptions o{};
    o.indent = 1;
    return o;
}

std::string blanks(std::size_t n) {
    return std::string(n, ' ');
}

// The fixed start of the prefix, the same for every option and code in the table, so the cases
// list only what follows it.
constexpr const char* kHead = "<SETUP { Tabdelimit } <QuoteMbrNames ";

// Indent 1, 2 and 3 give IndentGen 0, 5 and -5. Most options add one command at a fixed place, but
// template retrieval takes one away: <ACCON. The lock of kRetrieveLock leaves no trace in the
// prefix. The two blanks after <END are part of the expected text.
TEST(SetupPrefix, EachOptionAloneInItsPlace) {
    struct Case {
        const char* name;
        void (*set)(CslSheetOptions&);
        std::uint16_t code;
        bool symmetric;
        std::string want;  // after the head
    };
    const Case kCases[] = {
        {"indent 1", [](CslSheetOptions&) {}, kRetrieve, false, "{ IndentGen 0 } { deci 13 } <ACCON <END  "},
        {"indent 2", [](CslSheetOptions& o) { o.indent = 2; }, kRetrieve, false,
         "{ IndentGen 5 } { deci 13 } <ACCON <END  "},
        {"indent 3", [](CslSheetOptions& o) { o.indent = 3; }, kRetrieve, false,
         "{ IndentGen -5 } { deci 13 } <ACCON <END  "},
        {"lock only", [](CslSheetOptions&) {}, kLockOnly, false,
         "{ IndentGen 0 } { deci 13 } <NODATA <ACCON <END  "},
        {"underscores", [](CslSheetOptions& o) { o.suppress_underscore = 1; }, kRetrieve, false,
         "{ IndentGen 0 } { deci 13 } { unders \" \" } <ACCON <END  "},
        {"sort rows", [](CslSheetOptions& o) { o.sort_rows = 1; }, kRetrieve, false,
         "{ IndentGen 0 } { deci 13 } <SORTROWS <ACCON <END  "},
        {"template retrieval", [](CslSheetOptions& o) { o.template_retrieval = 1; }, kRetrieve, false,
         "{ IndentGen 0 } { deci 13 } <END  "},
        {"symmetric", [](CslSheetOptions&) {}, kRetrieve, true,
         "{ IndentGen 0 } { deci 13 } <ACCON <SYM <END  "},
        {"alias names", [](CslSheetOptions& o) { o.use_aliases = 1; }, kRetrieve, false,
         "{ IndentGen 0 } { deci 13 } <ACCON { OUTALTNAMES } <END  "},
        {"suppress zero", [](CslSheetOptions& o) { o.suppress_zero = 1; }, kRetrieve, false,
         "{ IndentGen 0 } { deci 13 } <ACCON { SUPZERO } <END  "},
        {"suppress missing", [](CslSheetOptions& o) { o.suppress_missing = 1; }, kRetrieve, false,
         "{ IndentGen 0 } { deci 13 } <ACCON { SUPMISSING } <END  "},
        // Lock only leaves the underscore option out.
        {"lock only, underscores", [](CslSheetOptions& o) { o.suppress_underscore = 1; }, kLockOnly, false,
         "{ IndentGen 0 } { deci 13 } <NODATA <ACCON <END  "},
        // Indent 3, suppress missing and alias names, in the prefix's order.
        {"the three together",
         [](CslSheetOptions& o) {
             // Suppress missing is set before the alias names but comes out after them: the place
             // in the prefix is fixed, whatever order the options are set in.
             o.indent = 3;
             o.suppress_missing = 1;
             o.use_aliases = 1;
         },
         kRetrieve, false, "{ IndentGen -5 } { deci 13 } <ACCON { OUTALTNAMES } { SUPMISSING } <END  "},
        {"everything",
         [](CslSheetOptions& o) {
             o.indent = 2;
             o.suppress_underscore = 1;
             o.sort_rows = 1;
             o.use_aliases = 1;
             o.suppress_zero = 1;
             o.suppress_missing = 1;
         },
         kRetrieveLock, true,
         "{ IndentGen 5 } { deci 13 } { unders \" \" } <SORTROWS <ACCON <SYM { OUTALTNAMES } { SUPZERO } "
         "{ SUPMISSING } <END  "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CslSheetOptions o = plain_options();
        c.set(o);
        EXPECT_EQ(setup_prefix(o, c.code, c.symmetric), kHead + c.want);
    }
}

TEST(ZoomCommand, ByDrillLevelSelectionAndInterface) {
    struct Case {
        std::int16_t level;
        std::int32_t include;
        bool no_interface;
        const char* want;
    };
    const Case kCases[] = {
        {1, 0, false, " <ZOOMIN "},  {1, 1, false, " <IZOOMIN "},  {2, 0, false, " <ZOOMIND "},
        {2, 1, true, " <IZOOMIND "}, {3, 1, true, " <DIMBOTTOM "}, {3, 0, false, " <ZOOMIN "},
        {3, 1, false, " <IZOOMIN "}, {5, 0, true, " <ZOOMIN "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.level) + " " + std::to_string(c.include) + " " +
                     std::to_string(c.no_interface));
        CslSheetOptions o = plain_options();
        o.zoom_level = c.level;
        o.include_selection = c.include;
        EXPECT_EQ(zoom_command(o, c.no_interface), c.want);
    }
}

// A marker cell wins over the currency argument: the sheet's USD is used although EUR is passed.
// The cell is overwritten with blanks of the same byte length, so the text keeps its size: 2
// marker bytes and 13 characters make 15, and the quotes make it 17.
TEST(CurrencyCommands, NamedAndMarkerForms) {
    struct Case {
        const char* name;
        std::string text;
        const char* currency;
        std::string want;
        std::string text_after;
    };
    const std::string marker = "\xC2\xB3";
    // The lone \xB3 stands in a literal of its own because a hex escape takes in all hex digits
    // that follow, and the c of currency is one.
    const Case kCases[] = {
        {"empty first cell: quoted", "\t\"Qtr1\"\t\r\n", "USD", "<NCurrency: \"USD\" ", "\t\"Qtr1\"\t\r\n"},
        {"first cell set: plain", "\"East\"\t\r\n", "USD", "<NCurrency: USD ", "\"East\"\t\r\n"},
        {"no currency", "\"East\"\t\r\n", "", "", "\"East\"\t\r\n"},
        {"marker cell blanked", marker + "Currency: USD\t\"Qtr1\"\t\r\n", "EUR",
         "<" + marker + "Currency: USD ", blanks(15) + "\t\"Qtr1\"\t\r\n"},
        {"marker cell quoted, any case", "\"" + marker + "CURRENCY: USD\"\t\r\n", "",
         "<" + marker + "CURRENCY: USD ", blanks(17) + "\t\r\n"},
        {"lone marker byte",
         "\xB3"
         "currency: USD\t\r\n",
         nullptr,
         "<\xB3"
         "currency: USD ",
         blanks(14) + "\t\r\n"},
        {"the character after a colon is a blank", marker + "Currency:X\r\n", nullptr,
         "<" + marker + "Currency:  ", blanks(12) + "\r\n"},
        {"marker without Currency is a name", marker + "Curr\t\r\n", "USD",
         "<NCurrency: "
         "USD ",
         marker + "Curr\t\r\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // currency_commands changes the text in place, so it works on a copy and the result is
        // checked as well.
        std::string text = c.text;
        EXPECT_EQ(currency_commands(text, c.currency), c.want);
        EXPECT_EQ(text, c.text_after);
    }
}

// A quote, a letter or the first byte of a multi-byte character makes a member. A leading blank, <
// or { makes Other, which keeps command words out of the members.
TEST(CellKind, ClassesByFirstCharacter) {
    struct Case {
        const char* cell;
        CellKind want;
    };
    const Case kCases[] = {
        {"", CellKind::Empty},        {"12", CellKind::Numeric},        {"#MI", CellKind::Numeric},
        {"$4", CellKind::Numeric},    {"(5)", CellKind::Numeric},       {"-1", CellKind::Numeric},
        {".5", CellKind::Numeric},    {"\"East\"", CellKind::Member},   {"East", CellKind::Member},
        {"Žďár", CellKind::Member},   {"Ωmega", CellKind::Member},      {" East", CellKind::Other},
        {"<ZOOMIN", CellKind::Other}, {"{ SUPZERO }", CellKind::Other},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(cell_kind(c.cell), c.want);
    }
}

TEST(MemberLists, PageRowTwoHeaderRowsAndRowHeaders) {
    const std::string sheet =
        "\t\"Actual\"\t\t\r\n"            // row 1: the page member
        "\t\"Qtr1\"\t\"Qtr2\"\t\r\n"      // row 2: first header row
        "\t\"Sales\"\t\"Sales\"\t\r\n"    // row 3: second header row
        "\"Boston\"\t\"Žďár\"\t12\t\r\n"  // row 4: the first data row
        "\"Chicago\"\t\t\t\r\n";          // row 5
    // Three header rows put the first data row at row 4, and only that row feeds the row list:
    // Chicago is left out, and 12 is no member. The column list takes the first member of each
    // header row, so Qtr2 is missing. The leading blank and closing tab are the form row_command
    // takes.
    const MemberLists lists = member_lists(sheet, CslRange{3, 1, 1, 1});
    EXPECT_EQ(lists.rows, " \"Boston\",\"Žďár\"\t");
    EXPECT_EQ(lists.columns, " \"Actual\",\"Qtr1\",\"Sales\"\t");

    // Without row-member headers (third field 0) no list is built.
    const MemberLists none = member_lists(sheet, CslRange{3, 1, 0, 0});
    EXPECT_EQ(none.rows, "");
    EXPECT_EQ(none.columns, "");

    // A first row without members leaves a comma in the column list.
    const MemberLists bare = member_lists("\t\t\r\n\"East\"\t\t\r\n", CslRange{1, 1, 1, 1});
    EXPECT_EQ(bare.rows, " \"East\"\t");
    EXPECT_EQ(bare.columns, " \t");
}

// Command words outside quotes go together with their commas, so East, a blanked <ZOOMIN and West
// end up with one comma between them. A list with no names gives an empty string, not a ROW
// command with empty brackets.
TEST(RowCommand, NamesJoinedByCommas) {
    struct Case {
        const char* name;
        std::string list;
        std::string want;
    };
    const Case kCases[] = {
        {"one name", " \"Boston\"\t", "<ROW(\"Boston\") "},
        {"quoted names keep their commas", " \"A,B\",\"C, D\"\t", "<ROW(\"A,B\",\"C, D\") "},
        {"command words blanked", " <IDESC \"East\",<ZOOMIN,\"West\"\t", "<ROW(\"East\",\"West\") "},
        {"a quoted < stays", " \"<East\"\t", "<ROW(\"<East\") "},
        {"blanks separate bare names", " Boston   Chicago\r\n\t", "<ROW(Boston,Chicago) "},
        {"multi-byte names whole", " \"Žďár\",Ωmega\t", "<ROW(\"Žďár\",Ωmega) "},
        {"nothing left", " <ZOOMIN ,\t", ""},
        {"empty", "", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(row_command(c.list), c.want);
    }
}

// The origin's first field is the number of header rows, its second the first data column, counted
// from 0. With column 2, the empty cell at 1 stays and the one at 2 becomes #MI. Data rows lose
// their carriage return, while header rows keep it.
TEST(SendText, EmptyCellsAfterAMemberAreMissing) {
    struct Case {
        const char* name;
        std::string text;
        std::int32_t rows;
        CslRange origin;
        std::string want;
    };
    const Case kCases[] = {
        {"member, empty, 12", "\"East\"\t\t12\t\r\n", 1, {0, 1, 1, 1}, "\"East\"\t#MI\t12\t\n"},
        {"header rows unchanged",
         "\t\"Qtr1\"\t\"Qtr2\"\t\r\n\"East\"\t\t5\t\r\n",
         2,
         {1, 1, 1, 1},
         "\t\"Qtr1\"\t\"Qtr2\"\t\r\n\"East\"\t#MI\t5\t\n"},
        {"left of the origin stays empty",
         "\"East\"\t\t\t7\t\r\n",
         1,
         {0, 2, 1, 1},
         "\"East\"\t\t#MI\t7\t\n"},
        {"no member: empty stays", "\t\t3\t\r\n", 1, {0, 1, 1, 1}, "\t\t3\t\n"},
        {"no rows: unchanged", "\"East\"\t\t12\t\r\n", 0, {0, 1, 1, 1}, "\"East\"\t\t12\t\r\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(send_text(c.text, c.rows, c.origin), c.want);
    }
}

// Each empty cell grows from 1 byte to 4, so 2009 bytes of input become 8008; room measured by the
// input would not do.
TEST(SendText, AMemberThenTwoThousandEmptyCellsGrows) {
    std::string row = "\"East\"\t";
    std::string want = "\"East\"\t";
    for (int i = 0; i < 2000; ++i) {
        row += '\t';
        want += "#MI\t";
    }
    EXPECT_EQ(send_text(row + "\r\n", 1, CslRange{0, 1, 1, 1}), want + "\n");
}

// One header row makes Boston the first data row and so the ROW name. The first cell of the sheet
// is empty, which is why USD comes out quoted.
TEST(BuildScript, RetrieveGolden) {
    CslSheetOptions o = plain_options();
    std::snprintf(o.currency, sizeof o.currency, "USD");
    const std::string sheet = "\t\"Qtr1\"\t\r\n\"Boston\"\t\r\n";
    SheetInput in;
    in.text = sheet;
    in.range_rows = 2;
    in.origin = CslRange{1, 1, 1, 1};
    in.options = &o;
    in.code = kRetrieve;
    BuiltScript b = build_script(in);
    ASSERT_EQ(b.kind, BuiltScript::Kind::Report);
    EXPECT_EQ(b.text,
              "<SETUP { Tabdelimit } <QuoteMbrNames { IndentGen 0 } { deci 13 } <ACCON <END  "
              "<NCurrency: \"USD\" <ROW(\"Boston\") \t\"Qtr1\"\t\r\n\"Boston\"\t\r\n");

    // A condition stands last, a blank before it (the runner adds " 0").
    in.condition = "{ SUPMISSING }";
    b = build_script(in);
    EXPECT_TRUE(b.text.ends_with("\t\r\n\"Boston\"\t\r\n { SUPMISSING }")) << b.text;

    // Template retrieval: the sheet text is the script, no ROW command.
    o.template_retrieval = 1;
    // The same input is used again, so the condition is cleared; the option change reaches the
    // builder through the pointer in the input.
    in.condition = nullptr;
    b = build_script(in);
    EXPECT_EQ(b.text,
              "<SETUP { Tabdelimit } <QuoteMbrNames { IndentGen 0 } { deci 13 } <END  "
              "<NCurrency: \"USD\" \t\"Qtr1\"\t\r\n\"Boston\"\t\r\n");
}

TEST(BuildScript, RefusalsAndUnsupportedCodes) {
    struct Case {
        std::uint16_t code;
        std::uint16_t refusal;  // with item 15 on
    };
    const Case kCases[] = {{kZoomIn, 1},     {kZoomAcross, 1}, {kKeepOnly, 2},
                           {kRemoveOnly, 6}, {kPivot, 3},      {kZoomOut, 4}};
    CslSheetOptions o = plain_options();
    SheetInput in;
    in.text = "\"East\"\t\r\n";
    in.options = &o;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.code);
        in.code = c.code;
        // The input points at these options, so switching this field between the two builds is
        // enough to turn a refusal into a plain report script.
        o.template_retrieval = 1;
        BuiltScript b = build_script(in);
        EXPECT_EQ(b.kind, BuiltScript::Kind::Refused);
        EXPECT_EQ(b.refusal, c.refusal);
        EXPECT_TRUE(b.text.empty());
        // Outside template mode, without a selection: the plain script.
        o.template_retrieval = 0;
        EXPECT_EQ(build_script(in).kind, BuiltScript::Kind::Report);
    }
    // Template retrieval is off after the loop, so these codes are turned down for themselves and
    // not by the template rule.
    for (std::uint16_t code : {0, 11, 0xFFFF}) {
        in.code = code;
        EXPECT_EQ(build_script(in).kind, BuiltScript::Kind::Unsupported) << code;
    }
}

}  // namespace
}  // namespace cvn::v2x
