// Golden scripts of the navigation operations on tiny sheets. Each case
// notes the rule it shows.
#include "navigation_script.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cvn::v2x {
namespace {

// 3 x 3: the columns Qtr1 Qtr2 over the rows Boston Miami; data from (1, 1).
const std::string kSheetA = "\t\"Qtr1\"\t\"Qtr2\"\t\r\n\"Boston\"\t\t\t\r\n\"Miami\"\t\t\t\r\n";
// 3 x 4 with two row-header columns and a page member: data from (2, 2).
const std::string kSheetB =
    "\t\"Actual\"\t\t\t\r\n\t\t\"Qtr1\"\t\"Qtr2\"\t\r\n\"North\"\t\"Boston\"\t\t\t\r\n";
// 3 x 3 with a page row above the column header row: data from (2, 1).
const std::string kSheetC = "\t\"Actual\"\t\t\r\n\t\"Qtr1\"\t\"Qtr2\"\t\r\n\"Boston\"\t\t\t\r\n";
// 3 x 4 with two row-header columns and two data rows: data from (1, 2).
const std::string kSheetD =
    "\t\t\"Qtr1\"\t\"Qtr2\"\t\r\n\"North\"\t\"Boston\"\t\t\t\r\n\t\"Miami\"\t\t\t\r\n";

// Builds the fixed head that the expected scripts share. The only variable part is <SYM, which
// stands between <ACCON and <END, so a case states with one flag whether the operation must come
// out symmetric.
std::string prefix(bool symmetric) {
    return std::string("<SETUP { Tabdelimit } <QuoteMbrNames { IndentGen 0 } { deci 13 } <ACCON ") +
           (symmetric ? "<SYM " : "") + "<END  ";
}

// The two runs of 59 blanks with the commands written from the first.
std::string runs(const std::string& commands) {
    // The padding is counted from the command's length: <ROW("Boston") with its closing blank
    // takes 15 characters, so 103 blanks follow and the sheet text begins at character 118 after
    // the prefix. Commands may take at most 118 characters here, since the unsigned difference
    // would wrap for longer ones.
    return commands + std::string(118 - commands.size(), ' ');
}

// The input of one build_script call, with defaults that zoom in on Qtr1 of kSheetA. Cases
// override fields by designated initializers, which must follow the declaration order, so moving a
// field here breaks the cases that name it.
struct Build {
    std::uint16_t code = kZoomIn;
    std::string text = kSheetA;
    // Row and column count from 0 within the sheet text: the data begin at (1, 1), the empty cell
    // right of Boston and below Qtr1.
    CslRange origin{1, 1, 1, 1};
    CslRange selection{0, 1, 1, 1};
    bool target = false;
    CslRange to{};
    // Member names to take out, written without the quotes they carry in the sheet text.
    std::vector<std::string> remove{};
    bool remove_unselected = false;
    // Turns the fields into a SheetInput and builds the script. A selection is always passed, so a
    // case at (0, 0) tests that position and not an absent selection.
    BuiltScript run() const {
        CslSheetOptions o{};
        o.indent = 1;
        o.zoom_level = 1;
        o.remove_unselected = remove_unselected ? 1 : 0;
        std::vector<char*> names;
        // The input takes writable char pointers, which a const method can't get from its own
        // strings. The copies must outlive build_script and stay unresized, because names points
        // into their buffers.
        std::vector<std::string> copies = remove;
        for (std::string& n : copies) names.push_back(n.data());
        SheetInput in;
        in.text = text;
        in.range_rows = 3;
        in.origin = origin;
        in.has_selection = true;
        in.selection = selection;
        in.has_target = target;
        in.target = to;
        in.options = &o;
        in.code = code;
        in.remove = names.data();
        in.remove_count = static_cast<std::int32_t>(names.size());
        return build_script(in);
    }
};

// One golden case: the rule doubles as the trace label on failure, and want is the complete
// script, not an excerpt.
struct Case {
    const char* rule;
    Build build;
    std::string want;
};

// Builds and compares each case in turn. The expectations don't abort, so one wrong case still
// lets the later ones run; the comparison is exact, so each blank and tab of the filler and the
// sheet counts.
void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const BuiltScript b = c.build.run();
        EXPECT_EQ(b.kind, BuiltScript::Kind::Report);
        EXPECT_EQ(b.text, c.want);
    }
}

// Shows how the position of the selected cell decides three things: where the zoom word goes, what
// the ROW command names and whether the script is symmetric.
TEST(ZoomScript, Golden) {
    std::vector<Case> cases;
    // The plain script has no filler: the sheet text follows the ROW command directly. Boston
    // comes from the first data row, left of the data column.
    cases.push_back({"selection at (0, 0): the plain script", Build{.selection = {0, 0, 1, 1}},
                     prefix(false) + "<ROW(\"Boston\") " + kSheetA});
    // The word is written right before the quoted name, after the tab that ends the empty corner
    // cell, so the cell count of the row stays the same.
    cases.push_back({"column member over the data: row list alone, symmetric", Build{},
                     prefix(true) + runs("<ROW(\"Boston\") ") +
                         "\t <ZOOMIN \"Qtr1\"\t\"Qtr2\"\t\r\n\"Boston\"\t\t\t\r\n\"Miami\"\t\t\t\r\n"});
    cases.push_back({"zoom across builds the same", Build{.code = kZoomAcross},
                     prefix(true) + runs("<ROW(\"Boston\") ") +
                         "\t <ZOOMIN \"Qtr1\"\t\"Qtr2\"\t\r\n\"Boston\"\t\t\t\r\n\"Miami\"\t\t\t\r\n"});
    // Actual stands in column 1 while the data begin in column 2, so it is above a row-header
    // column. The row list North, Boston gets it appended, and the script is not symmetric.
    cases.push_back(
        {"page member in row 1 left of the data joins the ROW command",
         Build{.text = kSheetB, .origin = {2, 2, 1, 1}, .selection = {0, 1, 1, 1}},
         prefix(false) + runs("<ROW(\"North\",\"Boston\",\"Actual\") ") +
             "\t <ZOOMIN \"Actual\"\t\t\t\r\n\t\t\"Qtr1\"\t\"Qtr2\"\t\r\n\"North\"\t\"Boston\"\t\t\t\r\n"});
    // The ROW command still names Boston, not the selected Miami: the row list is read from the
    // first data row whichever row is selected.
    cases.push_back({"row member below D: the word in row R (row U-1 holds no member)",
                     Build{.selection = {2, 0, 1, 1}},
                     prefix(false) + runs("<ROW(\"Boston\") ") +
                         "\t\"Qtr1\"\t\"Qtr2\"\t\r\n\"Boston\"\t\t\t\r\n <ZOOMIN \"Miami\"\t\t\t\r\n"});
    // Unlike zoom in, the member goes into the command area ahead of ROW, and the sheet text
    // follows untouched.
    cases.push_back({"zoom out records the member, the row unchanged", Build{.code = kZoomOut},
                     prefix(true) + runs(" <Zoomout \"Qtr1\" <ROW(\"Boston\") ") + kSheetA});
    cases.push_back({"zoom out of a row member", Build{.code = kZoomOut, .selection = {2, 0, 1, 1}},
                     prefix(false) + runs(" <Zoomout \"Miami\" <ROW(\"Boston\") ") + kSheetA});
    // Boston's cell becomes a single blank in the sheet text, yet the ROW command still names
    // Boston, so blanking the column does not reach the row list.
    cases.push_back({"row-header variant: symmetric, the column blanked elsewhere",
                     Build{.selection = {2, 0, 1, 1}, .remove_unselected = true},
                     prefix(true) + runs("<ROW(\"Boston\") ") +
                         "\t\"Qtr1\"\t\"Qtr2\"\t\r\n \t\t\t\r\n <ZOOMIN \"Miami\"\t\t\t\r\n"});
    // With the selection in the top row the flag changes nothing: the result equals that of the
    // default build.
    cases.push_back({"row-header variant not for row 1", Build{.remove_unselected = true},
                     prefix(true) + runs("<ROW(\"Boston\") ") +
                         "\t <ZOOMIN \"Qtr1\"\t\"Qtr2\"\t\r\n\"Boston\"\t\t\t\r\n\"Miami\"\t\t\t\r\n"});
    check(cases);
}

// Thirty quoted names with their commas far exceed the 118 characters of filler, so runs() can't
// form the expected text and the test searches for its pieces instead.
TEST(ZoomScript, LongCommandsAreInsertedWhole) {
    std::string names;
    std::string sheet = "\t\"Qtr1\"\t\r\n";
    for (int i = 0; i < 30; ++i) sheet += "\"Member" + std::to_string(i) + "\"\t";
    sheet += "\t\r\n";
    // The data begin in column 30, so columns 0 to 29 of row 1 form the row list. Qtr1 in column 1
    // lies left of the data and joins the list as its last name.
    Build b{.text = sheet, .origin = {1, 30, 1, 1}, .selection = {0, 1, 1, 1}};
    const BuiltScript s = b.run();
    const std::size_t row = s.text.find("<ROW(\"Member0\"");
    ASSERT_NE(row, std::string::npos);
    // The sheet text must start right after the command's closing blank, which shows that the
    // filler was used up and that the last names were kept.
    EXPECT_NE(s.text.find("\"Member29\",\"Qtr1\") \t <ZOOMIN \"Qtr1\""), std::string::npos)
        << "no blanks left, none cut: " << s.text;
}

TEST(KeepOnlyScript, Golden) {
    std::vector<Case> cases;
    // Boston at (1, 0) is kept: cells 0 and 1 of its row stay as they were, cell 2 becomes a
    // blank, and Miami's cell below becomes a blank too. The header row is untouched.
    cases.push_back({"C left of E, R below I: the row keeps its first E cells, later rows lose their member",
                     Build{.code = kKeepOnly, .selection = {1, 0, 1, 1}},
                     prefix(false) + runs("<ROW(\"Boston\") ") +
                         "\t\"Qtr1\"\t\"Qtr2\"\t\r\n\"Boston\"\t\t \t\r\n \t\t\t\r\n"});
    // Keeping Qtr2 blanks each cell before it, the empty corner included, so the row starts with
    // blank, tab, blank, tab.
    cases.push_back({"C right of E, R above I: row I-1 from column C only, the rest unchanged",
                     Build{.code = kKeepOnly, .selection = {0, 2, 1, 1}},
                     prefix(false) + runs("<ROW(\"Boston\") ") +
                         " \t \t\"Qtr2\"\t\r\n\"Boston\"\t\t\t\r\n\"Miami\"\t\t\t\r\n"});
    // Here the cells on both sides of Qtr1 in row 1 are blanked, while the page row above keeps
    // Actual.
    cases.push_back(
        {"C right of E below row 1: symmetric",
         Build{.code = kKeepOnly, .text = kSheetC, .origin = {2, 1, 1, 1}, .selection = {1, 1, 1, 1}},
         prefix(true) + runs("<ROW(\"Boston\") ") +
             "\t\"Actual\"\t\t\r\n \t\"Qtr1\"\t \t\r\n\"Boston\"\t\t\t\r\n"});
    check(cases);
}

TEST(RemoveOnlyScript, Golden) {
    std::vector<Case> cases;
    // Only the named cell turns into a blank; the empty corner stays empty, where keep only would
    // have put a blank in it as well.
    cases.push_back({"above the data row: filtered from the selection's row",
                     Build{.code = kRemoveOnly, .selection = {0, 1, 1, 1}, .remove = {"Qtr1"}},
                     prefix(false) + runs("<ROW(\"Boston\") ") +
                         "\t \t\"Qtr2\"\t\r\n\"Boston\"\t\t\t\r\n\"Miami\"\t\t\t\r\n"});
    cases.push_back({"below: filtered from the last header row",
                     Build{.code = kRemoveOnly, .selection = {2, 0, 1, 1}, .remove = {"Miami"}},
                     prefix(false) + runs("<ROW(\"Boston\") ") +
                         "\t\"Qtr1\"\t\"Qtr2\"\t\r\n\"Boston\"\t\t\t\r\n \t\t\t\r\n"});
    // The comma inside the quotes must not split the name: A,B is matched as one cell and C is
    // kept.
    cases.push_back({"quoted names holding commas match without quotes",
                     Build{.code = kRemoveOnly,
                           .text = "\t\"A,B\"\t\"C\"\t\r\n\"Boston\"\t\t\t\r\n",
                           .selection = {0, 1, 1, 1},
                           .remove = {"A,B"}},
                     prefix(false) + runs("<ROW(\"Boston\") ") + "\t \t\"C\"\t\r\n\"Boston\"\t\t\t\r\n"});
    // Qtr1 in column 1 is the first kept cell. Its repeat in column 3 ends the row, so Qtr3 is
    // blanked as well although the remove list holds only Qtr2.
    cases.push_back(
        {"a cell repeating the row's first kept cell empties the rest",
         Build{.code = kRemoveOnly,
               .text = "\t\"Qtr1\"\t\"Qtr2\"\t\"Qtr1\"\t\"Qtr3\"\t\r\n\"Boston\"\t\t\t\t\t\r\n",
               .selection = {0, 2, 1, 1},
               .remove = {"Qtr2"}},
         prefix(false) + runs("<ROW(\"Boston\") ") + "\t\"Qtr1\"\t \t \t \t\r\n\"Boston\"\t\t\t\t\t\r\n"});
    check(cases);
}

// A pivot is expressed by the ROW command alone: in each case the sheet text follows unchanged,
// and only the names listed and the symmetric flag differ.
TEST(PivotScript, Golden) {
    std::vector<Case> cases;
    cases.push_back({"from row 0: the column list", Build{.code = kPivot},
                     prefix(false) + runs("<ROW(\"Qtr1\",\"Qtr2\") ") + kSheetA});
    // The selected cell is Qtr2, but Qtr1 is appended: the list holds one name for that header
    // row, its first, whichever cell of the row was picked.
    cases.push_back(
        {"from above the data rows: the column list's name of that row appended to the row list",
         Build{.code = kPivot, .text = kSheetC, .origin = {2, 1, 1, 1}, .selection = {1, 2, 1, 1}},
         prefix(false) + runs("<ROW(\"Boston\",\"Qtr1\") ") + kSheetC});
    cases.push_back({"from the row headers: blanked out, symmetric, the column list when none remain",
                     Build{.code = kPivot, .selection = {1, 0, 1, 1}},
                     prefix(true) + runs("<ROW(\"Qtr1\",\"Qtr2\") ") + kSheetA});
    // Miami itself is not in the row list. Its column, 0, leads to Boston, which is removed; the
    // list is then empty and the column list takes its place.
    cases.push_back({"from a later data row: the row list's name of its column blanked out",
                     Build{.code = kPivot, .selection = {2, 0, 1, 1}},
                     prefix(true) + runs("<ROW(\"Qtr1\",\"Qtr2\") ") + kSheetA});
    cases.push_back(
        {"from the row headers, another name remaining",
         Build{.code = kPivot, .text = kSheetB, .origin = {2, 2, 1, 1}, .selection = {2, 0, 1, 1}},
         prefix(true) + runs("<ROW(\"Boston\") ") + kSheetB});
    cases.push_back(
        {"from the inner row header of a later data row, the outer one remaining",
         Build{.code = kPivot, .text = kSheetD, .origin = {1, 2, 1, 1}, .selection = {2, 1, 1, 1}},
         prefix(true) + runs("<ROW(\"North\") ") + kSheetD});
    // The target's column is the insert position: column 0 puts Qtr1 ahead of Boston. The last
    // case aims at column 1 and gets its name after Boston.
    cases.push_back({"to a target: a row-1 cell into the row list at the target's column",
                     Build{.code = kPivot, .target = true, .to = {1, 0, 1, 1}},
                     prefix(true) + runs("<ROW(\"Qtr1\",\"Boston\") ") + kSheetA});
    cases.push_back({"to a target: a later header row moves whole into the row list",
                     Build{.code = kPivot,
                           .text = kSheetC,
                           .origin = {2, 1, 1, 1},
                           .selection = {1, 2, 1, 1},
                           .target = true,
                           .to = {2, 0, 1, 1}},
                     prefix(true) + runs("<ROW(\"Qtr1\",\"Qtr2\",\"Boston\") ") + kSheetC});
    cases.push_back({"to a target: the row-header column of a later data row leaves the row list",
                     Build{.code = kPivot,
                           .text = kSheetD,
                           .origin = {1, 2, 1, 1},
                           .selection = {2, 1, 1, 1},
                           .target = true,
                           .to = {0, 3, 1, 1}},
                     prefix(true) + runs("<ROW(\"North\") ") + kSheetD});
    cases.push_back(
        {"to a target above the data rows from the only row header: nothing is left in the row "
         "list, so the column member list makes the ROW command; symmetric, the cell being in a "
         "data row",
         Build{.code = kPivot, .selection = {1, 0, 1, 1}, .target = true, .to = {0, 2, 1, 1}},
         prefix(true) + runs("<ROW(\"Qtr1\",\"Qtr2\") ") + kSheetA});
    cases.push_back({"to a target: a data cell moves nothing",
                     Build{.code = kPivot, .selection = {1, 1, 1, 1}, .target = true, .to = {0, 1, 1, 1}},
                     prefix(true) + runs("<ROW(\"Boston\") ") + kSheetA});
    cases.push_back(
        {"a quoted name holding a comma moves whole",
         Build{.code = kPivot,
               .text = "\t\"A,B\"\t\"C\"\t\r\n\"Boston\"\t\t\t\r\n",
               .target = true,
               .to = {1, 1, 1, 1}},
         prefix(true) + runs("<ROW(\"Boston\",\"A,B\") ") + "\t\"A,B\"\t\"C\"\t\r\n\"Boston\"\t\t\t\r\n"});
    check(cases);

    // The same cell: string 5 at level 2 and -9.
    const BuiltScript same = Build{.code = kPivot, .target = true, .to = {0, 1, 1, 1}}.run();
    // A refusal is reported through the result's kind, with the message number, its level and the
    // operation's result, instead of as a script.
    EXPECT_EQ(same.kind, BuiltScript::Kind::Refused);
    EXPECT_EQ(same.refusal, 5);
    EXPECT_EQ(same.refusal_level, 2);
    EXPECT_EQ(same.refusal_result, -9);
}

// Positions beyond the last row, beyond the last column and below zero must fall back to the plain
// script for each of these codes, without filler or an operation word.
TEST(NavigationScript, BadPositionsGiveThePlainScript) {
    const std::string plain = prefix(false) + "<ROW(\"Boston\") " + kSheetA;
    for (std::uint16_t code : {kZoomIn, kZoomOut, kKeepOnly, kRemoveOnly, kPivot}) {
        SCOPED_TRACE(code);
        for (const CslRange& sel : {CslRange{9, 1, 1, 1}, CslRange{0, 9, 1, 1}, CslRange{-3, -1, 1, 1}}) {
            const BuiltScript b = Build{.code = code, .selection = sel}.run();
            EXPECT_EQ(b.text, plain);
        }
        // A data origin past the rows: no crash, a script all the same.
        const BuiltScript far = Build{.code = code, .origin = {40, 40, 1, 1}}.run();
        // Only the kind is checked, since with the origin at (40, 40) the point is that a script
        // is still produced.
        EXPECT_EQ(far.kind, BuiltScript::Kind::Report);
    }
}

// The list comes to 11,891 bytes: 11,290 for the 600 quoted names, 599 commas, a leading blank and
// a closing tab. Comparing it whole shows that growth past 5120 bytes neither cuts nor repeats a
// name.
TEST(MemberLists, GrowPast5120Bytes) {
    std::string sheet = "\t\"Qtr1\"\t\r\n";
    std::string want = " ";
    for (int i = 0; i < 600; ++i) {
        const std::string name = "\"Member number " + std::to_string(i) + "\"";
        sheet += name + "\t";
        want += (i == 0 ? "" : ",") + name;
    }
    sheet += "\t\r\n";
    const MemberLists lists = member_lists(sheet, CslRange{1, 600, 1, 1});
    EXPECT_GT(lists.rows.size(), 5120u);
    EXPECT_EQ(lists.rows, want + "\t");
}

}  // namespace
}  // namespace cvn::v2x
