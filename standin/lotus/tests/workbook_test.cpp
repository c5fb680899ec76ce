// The stand-in 1-2-3's cells, sheets and documents as extensions reach them
// through product objects: what typed and written texts make of a cell and
// its three views, the used-range search, insertion and deletion, copy and
// paste, range addresses, documents in the test folder, and the checks on
// value arrays.
#include <fstream>

#include "product_fixture.hpp"

namespace cvn::lotus::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One text put into a cell, and what the cell must then hold and show. The three views are
// compared as text, numbers included.
struct CellCase {
    const char* input;
    bool written;  // through a value array, else typed
    const char* contents;
    const char* label;    // 883
    const char* formula;  // 884
    const char* number;   // 885
};

class CellTest : public ProductTest {};

TEST_F(CellTest, TypedAndWrittenTextsMakeContentsAndViews) {
    app.new_document("SALES.123");
    // These cells feed the formulas below. With 12 in A1 and 3 in A2, doubling A1 gives 24, and
    // the sum over A1..A3 gives 15 because the label in A3 adds nothing.
    app.type("A1", "12");
    app.type("A2", "3");
    app.type("A3", "'x");
    app.type("C1", "+C2");  // a cycle
    app.type("C2", "+C1*2");
    // All cases go into B5, each replacing the last, so the empty text also shows that a cell can
    // be emptied. Plain text typed without a prefix gains an apostrophe. A number with a leading
    // plus keeps it in the contents but has no formula view. Labels and errors read as 0 in the
    // number view.
    const CellCase cases[] = {
        {"'abc", false, "'abc", "abc", "", "0"},
        {"\"abc", false, "\"abc", "abc", "", "0"},
        {"abc", false, "'abc", "abc", "", "0"},
        {"12", false, "12", "12", "", "12"},
        {"0", false, "0", "0", "", "0"},
        {"-2.5", false, "-2.5", "-2.5", "", "-2.5"},
        // General format in a column of the default width, as the
        // spreadsheet stand-in shows it: at most 15 significant digits,
        // fitted to 11 characters; the contents and the value keep every
        // digit.
        {"-930281.1000000089", false, "-930281.1000000089", "-930281.1", "", "-930281.1000000089"},
        {"+0.1+0.2", false, "+0.1+0.2", "0.3", "+0.1+0.2", "0.30000000000000004"},
        {"+1234.56789012345", false, "+1234.56789012345", "1234.56789", "", "1234.56789012345"},
        {"123456789012", false, "123456789012", "1.23457E+11", "", "123456789012"},
        {"+A1*2", false, "+A1*2", "24", "+A1*2", "24"},
        {"+A1-A1", false, "+A1-A1", "0", "+A1-A1", "0"},
        {"@ERR", false, "@ERR", "ERR", "@ERR", "0"},
        {"+\"x\"", false, "+\"x\"", "x", "+\"x\"", "0"},
        {"@SUM(A1..A3)", false, "@SUM(A1..A3)", "15", "@SUM(A1..A3)", "15"},
        {"(A1+A2)/3", false, "(A1+A2)/3", "5", "(A1+A2)/3", "5"},
        {"+A1/0", false, "+A1/0", "ERR", "+A1/0", "0"},
        {"+C1", false, "+C1", "ERR", "+C1", "0"},
        {"", false, "", "", "", "0"},
        {"'abc", true, "'abc", "abc", "", "0"},
        {"+A1*2", true, "+A1*2", "24", "+A1*2", "24"},
        {"@SUM(A1..A2)", true, "@SUM(A1..A2)", "15", "@SUM(A1..A2)", "15"},
        {"7", true, "7", "7", "", "7"},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(std::string(c.input) + (c.written ? " written" : " typed"));
        if (c.written) {
            ASSERT_EQ(write_text(range("B5"), c.input), 0);
        } else {
            ASSERT_TRUE(app.type("B5", c.input));
        }
        EXPECT_EQ(app.contents("B5"), c.contents);
        // The same contents are read a second time through a product object, so the two ways of
        // reading must agree.
        EXPECT_EQ(text_of(get(range("B5"), member::kContents)), c.contents);
        EXPECT_EQ(app.view("B5", kKindLabel), c.label);
        EXPECT_EQ(app.view("B5", kKindFormula), c.formula);
        EXPECT_EQ(app.view("B5", kKindNumber), c.number);
    }
}

TEST_F(CellTest, LongFormulasAreKeptAndCyclesShowErr) {
    app.new_document();
    // Three characters to begin with and two more per step reach the odd length 65535 exactly,
    // after 32766 steps. The value is 10 + 32766 = 32776.
    std::string formula = "+10";
    while (formula.size() < 65535) formula += "+1";
    ASSERT_EQ(formula.size(), 65535u);
    ASSERT_EQ(write_text(range("A1"), formula), 0);
    EXPECT_EQ(app.view("A1", kKindFormula)->size(), 65535u);
    EXPECT_EQ(app.view("A1", kKindLabel), "32776");
    // A chain longer than the evaluator follows, and a self reference.
    app.type("B1", "+B1");
    EXPECT_EQ(app.view("B1", kKindLabel), "ERR");
    // A thousand nested parentheses around a 1 are a valid formula in form, but deeper than the
    // evaluator goes, so the cell shows ERR.
    std::string nested = "+" + std::string(1000, '(') + "1" + std::string(1000, ')');
    app.type("C1", nested);
    EXPECT_EQ(app.view("C1", kKindLabel), "ERR");
}

TEST_F(CellTest, ValueArraysReadEachViewRowByRow) {
    app.new_document();
    app.type("A1", "1");
    app.type("B1", "'lab");
    app.type("A2", "+A1+1");
    // Elements come row by row: A1, B1, A2, B2. The label in B1 and the empty B2 read as 0, which
    // gives 1, 0, 2, 0.
    const LsxObjectRef r = range("A1..B2");
    const Answer numbers = call(r, member::kReadArray, {long_arg(kKindNumber)});
    ASSERT_EQ(numbers.status, 0);
    ASSERT_EQ(numbers.value.type, LSX_T_ARRAY);
    LsxValueArray h{};
    // Copied out instead of read through a cast pointer. The elements begin at byte 20, which is
    // not a multiple of 8, so the doubles in the block may not be aligned.
    std::memcpy(&h, numbers.value.value.ptr, sizeof h);
    EXPECT_EQ(h.header_size, 20);
    EXPECT_EQ(h.element_kind, LSX_ARRAY_NUMBER);
    EXPECT_EQ(h.count, 4u);
    EXPECT_EQ(h.rows, 2u);
    EXPECT_EQ(h.columns, 2u);
    EXPECT_EQ(h.sheets, 1u);
    double v[4];
    std::memcpy(v, static_cast<char*>(numbers.value.value.ptr) + 20, sizeof v);
    EXPECT_THAT(v, ElementsAre(1, 0, 2, 0));
    const Answer labels = call(r, member::kReadArray, {long_arg(kKindLabel)});
    ASSERT_EQ(labels.status, 0);
    // In a label array the elements are string handles, to be turned into text while the array is
    // still held.
    LsxString s[4];
    std::memcpy(s, static_cast<char*>(labels.value.value.ptr) + 20, sizeof s);
    std::vector<std::string> texts;
    // A handle that is no longer live would show up as "?" in the comparison.
    for (const LsxString x : s) texts.push_back(app.engine().string_text(x).value_or("?"));
    EXPECT_THAT(texts, ElementsAre("1", "lab", "2", ""));
    // Outstanding until given back.
    EXPECT_EQ(app.leftovers().size(), 2u);
    EXPECT_EQ(call(r, member::kGiveBack, {array_arg(numbers.value.value.ptr)}).status, 0);
    EXPECT_EQ(call(r, member::kGiveBack, {array_arg(labels.value.value.ptr)}).status, 0);
    int local = 0;
    // Only a block that a read has handed out can be given back, so the address of a local
    // variable is refused.
    EXPECT_NE(call(r, member::kGiveBack, {array_arg(&local)}).status, 0);
}

TEST_F(CellTest, MalformedArraysAreRefusedAndRecorded) {
    app.new_document();
    const LsxObjectRef r = range("A1..B1");
    // The header with its elements directly behind it, the layout that the array argument points
    // to.
    struct Block {
        LsxValueArray header;
        LsxString element[2];
    };
    const LsxString a = app.engine().make_string("'a");
    const LsxString b = app.engine().make_string("'b");
    const LsxString dead = app.engine().make_string("'dead");
    // Released before use, so its number is still at hand but the string is gone.
    svc->string_release(dead);
    struct Case {
        const char* what;
        Block block;
        const char* refusal;
    };
    // The header fields are size, kind, count, rows, columns and sheets. The range A1..B1 is one
    // row of two columns, so a count of 3 is wrong. The shape 2 x 1 x 1 does match a count of 2
    // but not the range. In the last case the first element is good and only the second is dead.
    const Case cases[] = {
        {"header 19", {{19, LSX_ARRAY_TEXT, 2, 1, 2, 1}, {a, b}}, "header size 19"},
        {"kind 2", {{20, 2, 2, 1, 2, 1}, {a, b}}, "element kind 2"},
        {"wrong count", {{20, LSX_ARRAY_TEXT, 3, 1, 2, 1}, {a, b}}, "count 3"},
        {"wrong shape", {{20, LSX_ARRAY_TEXT, 2, 2, 1, 1}, {a, b}}, "shape 2 x 1 x 1"},
        {"released handle",
         {{20, LSX_ARRAY_TEXT, 2, 1, 2, 1}, {a, dead}},
         "element 1 is no live text handle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy that is not const, since the argument takes a plain pointer.
        Block block = c.block;
        EXPECT_EQ(call(r, member::kWriteArray, {array_arg(&block)}).status, LSX_ERR_BAD_RECORD);
        ASSERT_FALSE(app.refusals().empty());
        EXPECT_THAT(app.refusals().back(), HasSubstr(c.refusal));
        // Still empty after the last case too, so the first element must not be written before the
        // second has been checked.
        EXPECT_EQ(app.dump_sheet(), "");
    }
    Block good{{20, LSX_ARRAY_TEXT, 2, 1, 2, 1}, {a, b}};
    EXPECT_EQ(call(r, member::kWriteArray, {array_arg(&good)}).status, 0);
    EXPECT_EQ(app.dump_sheet(), "A:A1 'a\nA:B1 'b\n");
    // Writing the array did not take these handles over; the test still holds its own use of each.
    svc->string_release(a);
    svc->string_release(b);

    // A read can be made to answer a malformed array.
    app.answer_bad_array(BadArray::HeaderSize);
    // The read itself succeeds. The wrong size is in the block, so a reader has to check the
    // header before it trusts the rest.
    const Answer bad = call(r, member::kReadArray, {long_arg(kKindNumber)});
    ASSERT_EQ(bad.status, 0);
    std::uint16_t header = 0;
    // The header size is the first field, 16 bits wide, so these two bytes are enough.
    std::memcpy(&header, bad.value.value.ptr, sizeof header);
    EXPECT_EQ(header, 19);
    // A malformed array is still outstanding and has to be given back like any other.
    EXPECT_EQ(call(r, member::kGiveBack, {array_arg(bad.value.value.ptr)}).status, 0);
}

TEST_F(CellTest, LeftoversAreReported) {
    app.new_document();
    const LsxObjectRef r = range("A1");
    // A use taken by hand, which the test has to drop again. Until then the range is listed with
    // the leftovers.
    EXPECT_EQ(send(r, LSX_CM_ADD_USE, 0).status, 0);
    const Answer arr = call(r, member::kReadArray, {long_arg(kKindLabel)});
    EXPECT_THAT(app.leftovers(), ElementsAre(HasSubstr("range A1..A1"), HasSubstr("value array of 1 texts")));
    EXPECT_EQ(send(r, LSX_CM_DROP_USE, 0).status, 0);
    EXPECT_NE(send(r, LSX_CM_DROP_USE, 0).status, 0);  // no use left
    call(r, member::kGiveBack, {array_arg(arr.value.value.ptr)});
}

class SheetTest : public ProductTest {};

TEST_F(SheetTest, MovePointerFindsTheLastUsedCellFromAnywhere) {
    app.new_document();
    // C4 gives the last used row and E2 the last used column, so the corner is E4, although that
    // cell is empty itself.
    app.type("C4", "1");
    app.type("E2", "'x");
    const LsxObjectRef sheet = object(active_document(), LSX_CM_GET, member::kActiveSheet);
    // Starts before the used area, on a used cell, and at the very last cell of the sheet.
    for (const char* from : {"A1", "E2", "IV8192"}) {
        SCOPED_TRACE(from);
        app.move_pointer(from);
        EXPECT_EQ(call(sheet, member::kMovePointer, {long_arg(162), long_arg(1)}).status, 0);
        EXPECT_EQ(app.pointer(), "A:E4");
    }
    EXPECT_NE(call(sheet, member::kMovePointer, {long_arg(161), long_arg(1)}).status, 0);
}

TEST_F(SheetTest, TheUsedRangeSearchRestoresSelectionAndPointer) {
    app.new_document();
    app.type("D7", "5");
    app.select("B2..C3");
    app.move_pointer("C3");
    const LsxObjectRef sheet = object(active_document(), LSX_CM_GET, member::kActiveSheet);
    // The search as the add-in runs it.
    const LsxObjectRef kept = object(sheet, LSX_CM_CALL, member::kSelectionRange, {LsxArg{}});
    // Both the selection and the pointer's range are taken before the search, because the search
    // moves the pointer.
    const LsxObjectRef at = object(sheet, LSX_CM_GET, member::kPointerRange);
    // The extent reads first row, first column, last row, last column, counted from 0, so B2..C3
    // is "1 1 2 2".
    EXPECT_EQ(extent(kept), "1 1 2 2");
    // An offset of zero gives a range on the same cell, C3. It stays there when the pointer moves
    // on, which is what the way back needs.
    const LsxObjectRef first =
        object(at, LSX_CM_CALL, member::kOffset, {long_arg(0), long_arg(0), long_arg(0)});
    ASSERT_EQ(call(sheet, member::kMovePointer, {long_arg(162), long_arg(1)}).status, 0);
    const LsxObjectRef last = object(sheet, LSX_CM_GET, member::kPointerRange);
    EXPECT_EQ(extent(last), "6 3 6 3");
    // The order matters. The old range is selected, then the selection is marked to be kept, so
    // that the next select moves only the pointer. The mark lasts for that one select.
    EXPECT_EQ(call(kept, member::kSelect).status, 0);
    EXPECT_EQ(call(sheet, member::kKeepSelection).status, 0);
    EXPECT_EQ(call(first, member::kSelect).status, 0);
    EXPECT_EQ(app.selection(), "A:B2..A:C3");
    EXPECT_EQ(app.pointer(), "A:C3");
    // A plain select moves both.
    EXPECT_EQ(call(first, member::kSelect).status, 0);
    EXPECT_EQ(app.selection(), "A:C3..A:C3");
}

TEST_F(SheetTest, InsertAndDeleteMoveContentsAndFormats) {
    app.new_document();
    app.type("A1", "1");
    app.type("B3", "'b");
    const LsxObjectRef b3 = range("B3");
    // Gives B3 a format beside its contents, so that each later dump shows both moving together.
    ASSERT_EQ(send(b3, LSX_CM_PUT, 0x01180C00, {engine_text("red")}).status, 0);
    release_made();
    // Two rows at row 2 (the column-A block of rows 2-3), then one column at B.
    EXPECT_EQ(call(range("A2..A3"), member::kInsertRows, {long_arg(519)}).status, 0);
    EXPECT_EQ(app.dump_sheet(), "A:A1 1\nA:B5 'b {0x01180C00=red}\n");
    // The label goes from B3 to B5 with two rows inserted, to C5 with one column, then to C3 and
    // A3 as two rows and two columns are deleted. The 1 in A1 goes with the deleted rows.
    EXPECT_EQ(call(range("B1"), member::kInsertColumns, {long_arg(519)}).status, 0);
    EXPECT_EQ(app.dump_sheet(), "A:A1 1\nA:C5 'b {0x01180C00=red}\n");
    EXPECT_EQ(call(range("A1..A2"), member::kDeleteRows, {long_arg(519)}).status, 0);
    EXPECT_EQ(app.dump_sheet(), "A:C3 'b {0x01180C00=red}\n");
    EXPECT_EQ(call(range("A1..B1"), member::kDeleteColumns, {long_arg(519)}).status, 0);
    EXPECT_EQ(app.dump_sheet(), "A:A3 'b {0x01180C00=red}\n");
    // The same call with another argument is refused.
    EXPECT_NE(call(range("A1"), member::kDeleteColumns, {long_arg(518)}).status, 0);
}

TEST_F(SheetTest, InsertedAndDeletedLinesMoveTheReferencesOfTheDocumentsFormulas) {
    app.new_document();
    // The formula sits on sheet B while the lines change on sheet A, so its own cell stays put and
    // only its references move.
    ASSERT_TRUE(app.new_sheet());  // B, active; its formulas refer to sheet A
    struct Case {
        const char* formula;
        const char* lines;  // on sheet A
        std::uint32_t member;
        const char* after;
    } cases[] = {
        // Two rows inserted at row 3.
        {"+A:C2", "A:A3..A:A4", member::kInsertRows, "+A:C2"},
        {"+A:C3*2", "A:A3..A:A4", member::kInsertRows, "+A:C5*2"},
        {"+A:$C$3-A:C$3", "A:A3..A:A4", member::kInsertRows, "+A:$C$5-A:C$5"},
        {"@SUM(A:C1..A:C3)", "A:A3..A:A4", member::kInsertRows, "@SUM(A:C1..A:C5)"},
        {"@SUM(A:C4..A:C3)", "A:A3..A:A4", member::kInsertRows, "@SUM(A:C6..A:C5)"},
        {"+C3+\"A:C3\"", "A:A3..A:A4", member::kInsertRows, "+C3+\"A:C3\""},  // sheet B's cell, a text
        {"+A:C8192", "A:A3..A:A4", member::kInsertRows, "+@ERR"},             // pushed off the sheet
        // Two rows deleted at row 3.
        {"+A:C3", "A:A3..A:A4", member::kDeleteRows, "+@ERR"},
        {"+A:C5-A:C2", "A:A3..A:A4", member::kDeleteRows, "+A:C3-A:C2"},
        {"@SUM(A:C2..A:C6)", "A:A3..A:A4", member::kDeleteRows, "@SUM(A:C2..A:C4)"},
        {"@SUM(A:C3..A:C6)", "A:A3..A:A4", member::kDeleteRows, "@SUM(A:C3..A:C4)"},
        {"@SUM(A:C3..A:C4)", "A:A3..A:A4", member::kDeleteRows, "@SUM(@ERR)"},
        // One column inserted at B; two deleted at B.
        {"+A:A3+A:B3", "A:B1", member::kInsertColumns, "+A:A3+A:C3"},
        {"@SUM(A:A1..A:D1)", "A:B1..A:C1", member::kDeleteColumns, "@SUM(A:A1..A:B1)"},
        {"+A:C1+1.5E3", "A:B1..A:C1", member::kDeleteColumns, "+@ERR+1.5E3"},
    };
    // Sheet A holds no cells here and the formula is typed anew, so no case depends on the one
    // before. A range that loses part of its cells shrinks: with rows 3 and 4 deleted, C3..C6
    // becomes C3..C4, the former C5 and C6. It turns into @ERR only when all its cells are gone.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.formula) + " " + c.lines);
        ASSERT_TRUE(app.type("B:A1", c.formula));
        ASSERT_EQ(call(range(c.lines), c.member, {long_arg(519)}).status, 0);
        EXPECT_EQ(app.contents("B:A1"), c.after);
    }
    EXPECT_EQ(app.view("B:A1", kKindLabel), "ERR");
    // A formula on the changed sheet moves with its cells.
    app.type("A:C6", "4");
    // C1 is empty and C6 holds 4, so the value is 0 + 4 * 4 = 16, before and after the move. The
    // reference to C1 lies above the inserted rows and stays.
    app.type("A:E5", "+C1+C6*$C$6");
    ASSERT_EQ(call(range("A:A3..A:A4"), member::kInsertRows, {long_arg(519)}).status, 0);
    EXPECT_EQ(app.contents("A:E7"), "+C1+C8*$C$8");
    EXPECT_EQ(app.value("A:E7"), 16.0);
    // Deleting the same two rows undoes the insertion, and the references return to their first
    // form.
    ASSERT_EQ(call(range("A:A3..A:A4"), member::kDeleteRows, {long_arg(519)}).status, 0);
    EXPECT_EQ(app.contents("A:E5"), "+C1+C6*$C$6");
    EXPECT_EQ(app.value("A:E5"), 16.0);
}

TEST_F(SheetTest, CopyPasteAndClear) {
    app.new_document();
    app.type("A1", "1");
    app.type("B1", "+A1*3");
    // Pastes at the given cell with the full list of seven arguments and answers the status.
    const auto paste = [&](const char* at) {
        return call(range(at), member::kPaste,
                    {long_arg(839), bool_arg(false), long_arg(1), bool_arg(false), LsxArg{}, long_arg(0),
                     LsxArg{}})
            .status;
    };
    EXPECT_NE(paste("D4"), 0);  // nothing copied
    EXPECT_EQ(call(range("A1..B1"), member::kCopy, {long_arg(839)}).status, 0);
    EXPECT_EQ(paste("D4"), 0);
    // Pasted three rows down and three columns right, the formula refers
    // to the cell left of its own, as the copied one did.
    EXPECT_EQ(app.contents("D4"), "1");
    // B1 lands on E4, and its reference to A1 moves along to D4, which now holds 1, so the cell
    // shows 3.
    EXPECT_EQ(app.contents("E4"), "+D4*3");
    EXPECT_EQ(app.view("E4", kKindLabel), "3");
    EXPECT_EQ(call(range("A1..E4"), member::kClear, {long_arg(390)}).status, 0);
    EXPECT_EQ(app.dump_sheet(), "");
}

// A pasted formula's relative rows and columns move by the offset from the
// copied cell; the parts marked "$", sheet parts and texts stay; a
// reference moved off the sheet is @ERR.
TEST_F(SheetTest, PastedFormulasMoveTheirRelativeReferences) {
    app.new_document();
    struct Case {
        const char* formula;  // typed into C3
        const char* at;       // where it is pasted
        const char* pasted;
    } cases[] = {
        {"+B3*2", "C5", "+B5*2"},
        {"+B3*2", "E3", "+D3*2"},
        {"+$B$3*2", "E7", "+$B$3*2"},
        {"+$B3+B$3", "E7", "+$B7+D$3"},
        {"@SUM(A1..B2)", "D4", "@SUM(B2..C3)"},
        {"+A:B3+1", "C4", "+A:B4+1"},
        {"+\"B3\"&B3", "C4", "+\"B3\"&B4"},
        {"+B3*2", "C1", "+B1*2"},
        {"+B3*2", "A3", "+@ERR*2"},
        {"+B1+B3", "C2", "+@ERR+B2"},
        {"@SUM(A1..B4)", "IV8192", "@SUM(@ERR)"},
    };
    // From C3 to E7 is four rows down and two columns right, so $B3 becomes $B7 and B$3 becomes
    // D$3. From C3 to A3 is two columns left, which would put B3 before column A, hence @ERR.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.formula) + " at " + c.at);
        app.type("C3", c.formula);
        ASSERT_EQ(call(range("C3"), member::kCopy, {long_arg(839)}).status, 0);
        // Here the paste is called with its first argument alone, which is accepted as well.
        ASSERT_EQ(call(range(c.at), member::kPaste, {long_arg(839)}).status, 0);
        EXPECT_EQ(app.contents(c.at), c.pasted);
        EXPECT_EQ(app.contents("C3"), c.formula) << "the copied cell stays";
        // The whole sheet is emptied, so the next case does not find this one's cells.
        ASSERT_EQ(call(range("A1..IV8192"), member::kClear, {long_arg(390)}).status, 0);
    }
}

TEST_F(SheetTest, RangeAddressesWithAndWithoutSheet) {
    app.new_document();
    EXPECT_TRUE(app.new_sheet());  // B, active
    struct Case {
        const char* address;
        const char* extent;
        std::int64_t sheet;
    } cases[] = {
        {"A:B2..A:D5", "1 1 4 3", 0},
        {"B2..D5", "1 1 4 3", 1},
        {"b:c3", "2 2 2 2", 1},
        {"IV8192", "8191 255 8191 255", 1},
    };
    // An address without a sheet letter means the active sheet, B, which is number 1 counted from
    // 0. The extent also counts from 0, so B2..D5 is rows 1 to 4 and columns 1 to 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const LsxObjectRef r = range(c.address);
        EXPECT_EQ(extent(r), c.extent);
        EXPECT_EQ(long_of(get(r, member::kFirstSheet)), c.sheet);
    }
    // In turn: a sheet that does not exist, a column past IV, a row past 8192, row 0, a range
    // without its end, and a letter without a row.
    for (const char* bad : {"Q:A1", "IW1", "A8193", "A0", "A1..", "x"}) {
        SCOPED_TRACE(bad);
        const LsxObjectRef r = range(bad);
        // An object word of 0 means that no object was answered.
        EXPECT_EQ(r.object_word, 0u);
    }
    // Collections find documents and sheets whatever the letter case.
    const LsxObjectRef docs = object(app.application(), LSX_CM_GET, member::kDocuments);
    EXPECT_NE(object(docs, LSX_CM_CALL, member::kItem, {engine_text("untitled")}).object_word, 0u);
    EXPECT_EQ(object(docs, LSX_CM_CALL, member::kItem, {engine_text("nothing.123")}).object_word, 0u);
    const LsxObjectRef sheets = object(active_document(), LSX_CM_GET, member::kSheets);
    EXPECT_NE(object(sheets, LSX_CM_CALL, member::kItem, {engine_text("b")}).object_word, 0u);
    release_made();
}

TEST_F(SheetTest, NewSheetComesAfterTheActiveOneWithTheNextLetter) {
    app.new_document();
    const LsxObjectRef doc = active_document();
    const LsxObjectRef b =
        object(doc, LSX_CM_CALL, member::kNewSheet, {long_arg(31), long_arg(1), bool_arg(true)});
    EXPECT_EQ(text_of(get(b, member::kName)), "B");
    // Going back to sheet A makes the place and the letter differ: the next sheet is put directly
    // after A but still gets the next free letter, C.
    app.select("A:A1");
    const LsxObjectRef c =
        object(doc, LSX_CM_CALL, member::kNewSheet, {long_arg(31), long_arg(1), bool_arg(true)});
    EXPECT_EQ(text_of(get(c, member::kName)), "C");
    EXPECT_EQ(app.active_sheet_text(), "<<Untitled>>C");
    // The address names no sheet, so it lies on the active sheet C, whose place is 1 counted from
    // 0.
    EXPECT_EQ(long_of(get(range("A1"), member::kFirstSheet)), 1);  // A, C, B
    // Renaming: a name another sheet has is refused.
    EXPECT_NE(send(c, LSX_CM_PUT, member::kName, {engine_text("B")}).status, 0);
    EXPECT_EQ(send(c, LSX_CM_PUT, member::kName, {engine_text("Costs")}).status, 0);
    release_made();
    EXPECT_EQ(app.active_sheet_text(), "<<Untitled>>Costs");
}

TEST_F(SheetTest, NewOpenSaveAsAndCloseInTheFolder) {
    const LsxObjectRef a = app.application();
    // The arguments not needed here are passed as empty texts, an empty argument and an object of
    // zeros.
    const LsxObjectRef made = object(a, LSX_CM_CALL, member::kNewDocument,
                                     {engine_text(""), LsxArg{}, engine_text(""), engine_text(""),
                                      engine_text(""), object_arg({0, 0}), long_arg(511)});
    ASSERT_NE(made.object_word, 0u);
    EXPECT_EQ(text_of(get(made, member::kName)), "Untitled");
    app.type("A1", "'kept");
    app.type("B2", "+1+1");
    // The folder in the path does not become part of the name: the document is called SALES.123
    // and is opened again below by its bare name.
    EXPECT_EQ(call(made, member::kSaveAs,
                   {engine_text("C:\\data\\SALES.123"), engine_text(""), engine_text("1-2-3 (123)"),
                    bool_arg(false), engine_text(""), bool_arg(false)})
                  .status,
              0);
    EXPECT_EQ(app.active_document(), "SALES.123");
    EXPECT_EQ(call(made, member::kClose, {bool_arg(true)}).status, 0);
    EXPECT_TRUE(app.documents().empty());
    // The object reference outlives the document, and any use of it is answered with an error
    // status.
    EXPECT_EQ(get(made, member::kName).status, LSX_ERR_BAD_HANDLE);  // its document is closed
    const auto open = [&](const std::string& name) {
        return object(a, LSX_CM_CALL, member::kOpenDocument,
                      {engine_text(name), engine_text(""), engine_text("1-2-3 (123)"), engine_text(""),
                       bool_arg(true), bool_arg(false), bool_arg(false), object_arg({0, 0}), long_arg(511)});
    };
    // Found although the letter case differs, and listed under the name it was saved with.
    const LsxObjectRef opened = open("sales.123");
    ASSERT_NE(opened.object_word, 0u);
    // The label and the formula come back as they were typed, so the formula is saved itself and
    // not just its value.
    EXPECT_EQ(app.dump_sheet(), "A:A1 'kept\nA:B2 +1+1\n");
    EXPECT_EQ(open("missing.123").object_word, 0u);
    // A file that exists but does not have the expected form is refused, just like a missing one
    // and a path that leads out of the folder.
    std::ofstream(dir.file("bad.123")) << "not a file\n";
    EXPECT_EQ(open("bad.123").object_word, 0u);
    EXPECT_EQ(open("../escape.123").object_word, 0u);
    release_made();
    // The refused opens have left no document behind.
    EXPECT_THAT(app.documents(), ElementsAre("SALES.123"));
}

}  // namespace
}  // namespace cvn::lotus::test
