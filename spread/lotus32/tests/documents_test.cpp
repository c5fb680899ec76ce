// Documents, sheets and ranges through the stand-in 1-2-3's product
// objects, on the spy layer's allocator: the reference and address texts,
// finding documents and sheets, the used-range search, value arrays, write
// and classify cell, styles, reshaping, and a raise at each product call of
// every procedure leaving nothing held.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>

#include "addin.hpp"
#include "cvn/excel/spy_layer.hpp"
#include "cvn/lotus/app.hpp"
#include "cvn/test/support.hpp"
#include "documents.hpp"
#include "layer.hpp"
#include "lotus_fixture.hpp"

namespace cvn::lotus32 {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A range record's four words (the record is packed: compared by value).
std::array<std::int32_t, 4> words(const CslRange& r) {
    // The order is first row, first column, rows, columns, with positions counted from zero.
    // std::array brings a comparison and a readable failure message, which the record itself
    // doesn't offer.
    return {r.first_row, r.first_column, r.rows, r.columns};
}

TEST(LotusSheetTexts, WorkbookAndSheetParts) {
    // The workbook stands between << and >>, without leading blanks and without one trailing dot,
    // so "A.." gives "A.". The sheet is what follows. A text without brackets is all workbook, and
    // in ">a<b" the single > already ends an empty workbook part.
    struct Case {
        const char* text;
        const char* workbook;
        const char* sheet;
    } cases[] = {
        {"<<SALES.123>>A", "SALES.123", "A"},
        {"<<SALES.>>", "SALES", ""},
        {"SALES.123", "SALES.123", ""},
        {"  <<X.>>B", "X", "B"},
        {"<<  \tX>>B", "X", "B"},
        {"", "", ""},
        {nullptr, "", ""},
        {">a<b", "", "a<b"},
        {"<<Tržby.123>>Únor", "Tržby.123", "Únor"},
        {"<<Č.>>Ř", "Č", "Ř"},
        {"<<A..>>B", "A.", "B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        EXPECT_EQ(workbook_part(c.text), c.workbook);
        EXPECT_EQ(sheet_part(c.text), c.sheet);
    }
}

TEST(LotusSheetTexts, ColumnLettersAndAddresses) {
    const std::pair<std::uint32_t, const char*> columns[] = {
        {0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {255, "IV"}, {701, "ZZ"}, {702, "AAA"}};
    for (const auto& [column, letters] : columns) EXPECT_EQ(column_letters(column), letters) << column;
    // The last cell is the first plus the count less one: {1,1,4,3} covers rows 2 to 5 and columns
    // B to D. A count of 0 is treated as 1, and an empty sheet name leaves out the "A:" prefix on
    // both corners.
    struct Case {
        const char* sheet;
        CslRange range;
        const char* address;
    } cases[] = {
        {"A", {1, 1, 4, 3}, "A:B2..A:D5"},
        {"", {1, 1, 4, 3}, "B2..D5"},
        {"A", {4, 0, 0, 0}, "A:A5..A:A5"},  // no rows, no columns: the first row and column
        {"", {0, 2, 3, 0}, "C1..C3"},       // no columns
        {"", {7, 26, 0, 2}, "AA8..AB8"},    // no rows
        {"Q", {8191, 255, 1, 1}, "Q:IV8192..Q:IV8192"},
    };
    for (const Case& c : cases) EXPECT_EQ(range_address(c.sheet, c.range), c.address);
}

// Fixture whose helpers hand a test a document or a range as a reference it holds. Both check the
// result on the way, so a broken lookup is reported here and not as a strange failure later in the
// test.
class LotusDocumentsTest : public LotusFixture {
protected:
    // The document and a range of it, held for a test.
    Ref document(const char* text = "<<SALES.123>>A") {
        Ref d;
        // The ASSERT macros return without a value and so can't be used in a function that returns
        // a Ref. EXPECT reports the failure and the test goes on with whatever reference it got.
        EXPECT_EQ(find_document(*o, text, d), 0);
        return d;
    }
    Ref range(const Ref& doc, CslRange r) {
        Ref out;
        EXPECT_EQ(build_range(*o, doc, nullptr, r, out), 0);
        // Validity needs its own check because build_range can answer 0 and still give no range,
        // as it does for a sheet whose name reads empty.
        EXPECT_TRUE(out.valid());
        return out;
    }

    // Value arrays the host handed out and did not get back.
    long arrays_out() const {
        const auto l = app.leftovers();
        // A match at position 0 means the entry begins with "value array", so references and other
        // leftovers are not counted.
        return std::count_if(l.begin(), l.end(),
                             [](const std::string& s) { return s.find("value array") == 0; });
    }
};

TEST_F(LotusDocumentsTest, FindDocumentAndSheet) {
    // The order sets up the table: SALES.123 has the sheets A and B with B active, and then
    // OTHER.123 becomes the active document. Rows without a workbook or sheet name depend on these
    // two.
    app.new_sheet();  // sheet B, now active
    app.new_document("OTHER.123");
    struct Case {
        const char* text;
        std::int32_t document_rc;
        const char* document;  // the found document's name, through its sheet text
        std::int32_t sheet_rc;
        const char* sheet;
    } cases[] = {
        {"<<SALES.123>>A", 0, "SALES.123", 0, "A"},
        {"<<sales.123>>b", 0, "SALES.123", 0, "B"},
        {"<<SALES.123>>", 0, "SALES.123", 0, "B"},  // the active sheet
        {nullptr, 0, "OTHER.123", 0, "A"},          // the active document
        {"", 0, "OTHER.123", 0, "A"},
        {">x<y", 0, "OTHER.123", 1, ""},  // an empty workbook part; no sheet "x<y"
        {"<<NONE.123>>A", 1, "", 1, ""},
        {"<<SALES.123>>Z", 0, "SALES.123", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        Ref doc;
        EXPECT_EQ(find_document(*o, c.text, doc), c.document_rc);
        EXPECT_EQ(doc.valid(), c.document_rc == 0);
        Ref sheet;
        // find_sheet is called even when no document was found, which shows that it refuses an
        // invalid document with 1.
        EXPECT_EQ(find_sheet(*o, doc, c.text, sheet), c.sheet_rc);
        EXPECT_EQ(sheet.valid(), c.sheet_rc == 0);
        if (c.sheet_rc != 0) continue;
        // The sheet's cell A1 written through the found sheet names it.
        Ref r;
        // The found sheet can't be asked for its name here, so the test writes the expected name
        // into the sheet's A1 and then reads that cell by address.
        ASSERT_EQ(build_range(*o, doc, &sheet, {0, 0, 1, 1}, r), 0);
        CslRange extent{};
        EXPECT_EQ(range_extent(*o, r, extent), 0);
        EXPECT_EQ(words(extent), (std::array<std::int32_t, 4>{0, 0, 1, 1}));
        ASSERT_EQ(write_cell(*o, r, 0, 0, kCellText, 0, c.sheet), 0);
        // contents() reads from the active document, so the found one is brought up first.
        app.activate(c.document);
        // The text was written without a prefix, yet the cell holds it with the apostrophe that
        // marks a label.
        EXPECT_EQ(app.contents(std::string(c.sheet) + ":A1"), std::string("'") + c.sheet);
        // OTHER.123 must be active again, as the rows with a null or empty text look for the
        // active document.
        app.activate("OTHER.123");
    }
    // Without a valid application nothing is called.
    o->application = {};
    const int calls = app.member_calls();
    Ref doc;
    EXPECT_EQ(find_document(*o, "<<SALES.123>>A", doc), 1);
    EXPECT_EQ(app.member_calls(), calls);
}

TEST_F(LotusDocumentsTest, BuildRangeAndExtent) {
    Ref doc = document();
    // The records cover an inner block, the first cell, zero counts, the last cell and two full
    // columns of 8192 rows. They come back unchanged except {4,2,0,0}, which the app sees as the
    // single cell C5 and reports as {4,2,1,1}.
    const CslRange records[] = {{1, 1, 4, 3}, {0, 0, 1, 1}, {4, 2, 0, 0}, {8191, 255, 1, 1}, {0, 3, 8192, 2}};
    const CslRange extents[] = {{1, 1, 4, 3}, {0, 0, 1, 1}, {4, 2, 1, 1}, {8191, 255, 1, 1}, {0, 3, 8192, 2}};
    for (std::size_t i = 0; i < std::size(records); ++i) {
        Ref r = range(doc, records[i]);
        CslRange e{};
        ASSERT_EQ(range_extent(*o, r, e), 0);
        EXPECT_EQ(words(e), words(extents[i]));
    }
    // An invalid document, an invalid range.
    Ref none, out;
    EXPECT_EQ(build_range(*o, none, nullptr, {0, 0, 1, 1}, out), 1);
    CslRange e{};
    EXPECT_EQ(range_extent(*o, none, e), 1);
}

TEST_F(LotusDocumentsTest, ASheetWhoseNameReadsEmptyGivesNoRangeAndNoCallWithIt) {
    Ref doc = document();
    Ref sheet;
    ASSERT_EQ(find_sheet(*o, doc, "<<SALES.123>>A", sheet), 0);
    // The first conversion of a string to narrow text fails, so the sheet's name arrives empty
    // although the call for it succeeded.
    app.engine().fail_service(lotus::Service::StringToNarrow, 1, LSX_ERR_FAILED, false);
    const int calls = app.member_calls();
    Ref r;
    // The result is 0 although there is no range, so a caller has to test r.valid() as well as the
    // status.
    EXPECT_EQ(build_range(*o, doc, &sheet, {0, 0, 2, 2}, r), 0);
    EXPECT_FALSE(r.valid());
    EXPECT_EQ(app.member_calls(), calls + 1);  // the name only
    // Procedures refuse the invalid range without a call.
    EXPECT_EQ(write_cell(*o, r, 0, 0, kCellNumber, 1, nullptr), 1);
    EXPECT_EQ(clear_range(*o, r, kClearContents), 1);
    EXPECT_EQ(app.member_calls(), calls + 1);
}

TEST_F(LotusDocumentsTest, UsedRangeSearchRestoresSelectionAndPointer) {
    for (const char* cell : {"A1", "C2", "B5"}) app.type(cell, "7");
    // The selection is taken when it is wanted and has at least two rows and two columns. D3..H9
    // has 7 rows and 5 columns and gives {2,3,7,5}; one cell, one row or one column falls back to
    // the used range of the cells typed above.
    struct Case {
        const char* selection;
        bool use_selection;
        CslRange range;
        std::uint32_t flags;
    } cases[] = {
        {"B2..B2", true, {0, 0, 5, 3}, 0x1},  // one cell
        {"B2..D2", true, {0, 0, 5, 3}, 0x1},  // one row
        {"B2..B6", true, {0, 0, 5, 3}, 0x1},  // one column
        {"B2..C3", true, {1, 1, 2, 2}, 0x9},  // 2 x 2: the selection
        {"B2..C3", false, {0, 0, 5, 3}, 0x1}, {"D3..H9", true, {2, 3, 7, 5}, 0x9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        ASSERT_TRUE(app.select(c.selection));
        // The search for the used range moves both the selection and the cell pointer, and
        // restoring one doesn't restore the other, so both are compared.
        const std::string selection = app.selection(), pointer = app.pointer();
        Ref doc = document();
        Ref sel;
        LayerBlock<SelectionRecord> record;
        ASSERT_EQ(current_selection(*o, doc, sel, record), 0);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(excel::spy::layer().live.count(record.get()), 1u);
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(record.get());
        // Everything after the first range must be zero, and the count of zero bytes has to equal
        // the length of that tail. Leftover bytes from the allocator would otherwise look like
        // further ranges.
        EXPECT_EQ(std::count(bytes + sizeof(CslRange), bytes + sizeof(SelectionRecord), 0),
                  static_cast<std::ptrdiff_t>(sizeof(SelectionRecord) - sizeof(CslRange)));
        // The flags go in with 0x8 set where the selection is wanted. It stays when the selection
        // is used, and falling back to the used range clears it, so 0x9 becomes 0x1.
        std::uint32_t flags = 0x9;
        if (!c.use_selection) flags = 0x1;
        CslRange r{};
        ASSERT_EQ(
            range_from_selection(*o, doc, "<<SALES.123>>A", &record->ranges[0], c.use_selection, &flags, r),
            0);
        EXPECT_EQ(words(r), words(c.range));
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(app.selection(), selection);
        EXPECT_EQ(app.pointer(), pointer);
    }
    // Without a flags word the range is still found.
    Ref doc = document();
    CslRange r{};
    // A null selection is accepted even with use_selection set and leads to the used range, just
    // as a single cell does.
    EXPECT_EQ(range_from_selection(*o, doc, "<<SALES.123>>A", nullptr, true, nullptr, r), 0);
    EXPECT_EQ(words(r), (std::array<std::int32_t, 4>{0, 0, 5, 3}));
    // A failing CSLAlloc answers its code and holds nothing.
    excel::spy::layer().fail_alloc_at = excel::spy::layer().allocations + 1;
    Ref sel;
    LayerBlock<SelectionRecord> record;
    EXPECT_EQ(current_selection(*o, doc, sel, record), -13);
    EXPECT_EQ(record, nullptr);
    EXPECT_FALSE(sel.valid());
}

TEST_F(LotusDocumentsTest, WriteAndClassifyCells) {
    app.type("A1", "3");
    Ref doc = document();
    // The range is row 2, columns A to H, one column for each case, so a case can't disturb the
    // cell of another.
    Ref row = range(doc, {1, 0, 1, 8});
    // A text is entered as if typed: with a prefix (' or ^) it is a label, "+A1*2" becomes a
    // formula and "17" a number. A1 holds 3, so the formula's value is 6 and its label view "6".
    // The formula view is empty for anything but a formula.
    struct Case {
        std::int32_t kind;
        double number;
        const char* text;
        const char* contents;
        const char* label_view;    // 883
        const char* formula_view;  // 884
        double value;              // 885
        std::int32_t classified;
    } cases[] = {
        {kCellNumber, 42, nullptr, "42", "42", "", 42, kContentNumber},
        {kCellNumber, -2.5, nullptr, "-2.5", "-2.5", "", -2.5, kContentNumber},
        {kCellText, 0, "'abc", "'abc", "abc", "", 0, kContentLabel},
        {kCellText, 0, "'5", "'5", "5", "", 0, kContentLabel},
        {kCellText, 0, "^mid", "^mid", "mid", "", 0, kContentLabel},
        {kCellText, 0, "+A1*2", "+A1*2", "6", "+A1*2", 6, kContentFormula},
        {kCellText, 0, "17", "17", "17", "", 17, kContentNumber},
        {kCellClear, 0, nullptr, "", "", "", 0, kContentNone},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        const std::string cell = column_letters(static_cast<std::uint32_t>(i)) + "2";
        // The old content makes a write that does nothing visible, above all for the clear case,
        // whose cell would otherwise be empty from the start.
        app.type(cell, "old");
        ASSERT_EQ(write_cell(*o, row, 0, static_cast<std::int32_t>(i), c.kind, c.number, c.text), 0);
        EXPECT_EQ(app.contents(cell).value_or(""), c.contents);
        // The fallback "?" is no expected view, so a cell without one fails even where an empty
        // text is expected.
        EXPECT_EQ(app.view(cell, kContentLabel).value_or("?"), c.label_view);
        EXPECT_EQ(app.view(cell, kContentFormula).value_or("?"), c.formula_view);
        EXPECT_EQ(app.value(cell).value_or(-1), c.value);
        std::int32_t kind = -1;
        EXPECT_EQ(classify_cell(*o, row, static_cast<std::int32_t>(i), kind), 0);
        EXPECT_EQ(kind, c.classified);
    }
    // A kind outside 0, 5 and 8 and a cell outside the sheet are refused.
    EXPECT_EQ(write_cell(*o, row, 0, 0, 7, 0, "x"), 1);
    // Column 300 lies beyond the 256 of a sheet. The app refuses it with a code of its own, so the
    // test asks for any result but 0.
    EXPECT_NE(write_cell(*o, row, 0, 300, kCellNumber, 1, nullptr), 0);
    // Clears errors that the refused write may have left in the engine, so they don't reach later
    // checks.
    app.engine().clear_errors();
}

TEST_F(LotusDocumentsTest, ValueArraysAreCheckedAndGivenBack) {
    app.type("A1", "1");
    app.type("B1", "'x");
    app.type("A2", "+A1+1");
    Ref doc = document();
    Ref r = range(doc, {0, 0, 2, 2});
    {
        // The arrays belong to the host and are given back when these objects go out of scope, so
        // three are out inside the block and none after it.
        HostArray numbers, labels, formulas;
        ASSERT_EQ(read_array(*o, r, kContentNumber, 2, 2, numbers), 0);
        ASSERT_NE(numbers.get(), nullptr);
        EXPECT_EQ(numbers.number(0), 1);
        // Elements run row by row, so in a 2 x 2 range index 1 is B1 and index 2 is A2. A2 holds
        // +A1+1 with A1 at 1, which gives 2.
        EXPECT_EQ(numbers.number(2), 2);
        ASSERT_EQ(read_array(*o, r, kContentLabel, 2, 2, labels), 0);
        EXPECT_EQ(labels.text(1), "x");
        ASSERT_EQ(read_array(*o, r, kContentFormula, 2, 2, formulas), 0);
        EXPECT_EQ(formulas.text(2), "+A1+1");
        EXPECT_EQ(arrays_out(), 3);
    }
    EXPECT_EQ(arrays_out(), 0);
    // A malformed array from the host, or a shape other than the one
    // asked for: NULL, and given back.
    for (const lotus::BadArray bad : {lotus::BadArray::HeaderSize, lotus::BadArray::Kind,
                                      lotus::BadArray::Count, lotus::BadArray::Shape}) {
        app.answer_bad_array(bad);
        HostArray a;
        EXPECT_EQ(read_array(*o, r, kContentLabel, 2, 2, a), 1);
        EXPECT_EQ(a.get(), nullptr);
        EXPECT_EQ(arrays_out(), 0);
    }
    HostArray wrong_shape;
    // Four elements match the range's count, but 1 x 4 is not its 2 x 2 shape. Comparing the count
    // alone would let the values be read at the wrong cells.
    EXPECT_EQ(read_array(*o, r, kContentNumber, 1, 4, wrong_shape), 1);
    EXPECT_EQ(wrong_shape.get(), nullptr);
    EXPECT_EQ(arrays_out(), 0);
    // Arrays the add-in builds: numbers and texts of a row.
    const double values[] = {5, 6};
    Ref row = range(doc, {3, 0, 1, 2});
    EXPECT_EQ(write_numbers(*o, row, 1, 2, values), 0);
    EXPECT_EQ(app.value("B4"), 6);
    EXPECT_EQ(write_texts(*o, row, 1, 2, {"'a", "+B1"}), 0);
    EXPECT_EQ(app.contents("A4"), "'a");
    EXPECT_EQ(app.contents("B4"), "+B1");
    // The number of texts must equal rows times columns. One text for two cells is refused, so the
    // array isn't filled from beyond the list.
    EXPECT_EQ(write_texts(*o, row, 1, 2, {"one"}), 1);
}

TEST_F(LotusDocumentsTest, ApplyStyle) {
    Ref doc = document();
    Ref r = range(doc, {0, 0, 20, 2});
    // The position in the list is the colour number. Numbers 0 and 1 both give black text, but as
    // a background 0 is white and 1 is black, hence the special case in the loop.
    const char* names[] = {"black",  "black",    "white", "red",      "lemon lime", "blue",
                           "yellow", "hot pink", "aqua",  "burgundy", "green",      "navy blue",
                           "olive",  "purple",   "teal",  "80% gray", "50% gray",   "white"};
    char courier[] = "Courier";
    for (std::uint16_t colour = 0; colour <= 17; ++colour) {
        SCOPED_TRACE(colour);
        CslCellStyle style{};
        style.font_name = courier;
        // Heights are in tenths of a point, so 100 is put as size 10.
        style.font_height = 100;
        style.text_colour = colour;
        style.background_colour = colour;
        ASSERT_EQ(apply_style(*o, r, colour, 0, style), 0);
        // The style goes to row offset colour in column A, so colour 0 is checked in A1 and colour
        // 17 in A18.
        const std::string cell = "A" + std::to_string(colour + 1);
        EXPECT_THAT(app.formats(cell),
                    ElementsAre(std::string("0x01000A0D=") + names[colour],
                                std::string("0x01180C00=") + (colour == 0 ? "white" : names[colour]),
                                "0x01000A00=Courier", "0x01000A01=10", "0x01000A06=false", "0x01000A04=false",
                                "0x01000A05=false", "0x01000A19=false"));
    }
    // No font name or size: the default style's; size 125 gives 12; the
    // border; the flags put as booleans in their order.
    CslCellStyle style{};
    style.border = 1;
    style.bold = 1;
    // Underline may hold more than 0 or 1, but the app gets a boolean, so 5 is put as true.
    style.underline = 5;
    style.strike_out = 1;
    ASSERT_EQ(apply_style(*o, r, 0, 1, style), 0);
    EXPECT_THAT(app.formats("B1"), ElementsAre("0x01000A0D=black", "0x01180C00=white", "0x01000802=372",
                                               "0x01000A00=Arial", "0x01000A01=12", "0x01000A06=true",
                                               "0x01000A04=true", "0x01000A05=false", "0x01000A19=true"));
    style = {};
    style.font_height = 125;
    // A border of 1 puts 372, while 2 puts no border property at all.
    style.border = 2;
    ASSERT_EQ(apply_style(*o, r, 1, 1, style), 0);
    EXPECT_THAT(app.formats("B2"), ::testing::Contains("0x01000A01=12"));
    EXPECT_THAT(app.formats("B2"), ::testing::Contains("0x01000A00=Arial"));
    EXPECT_THAT(app.formats("B2"), ::testing::Not(::testing::Contains("0x01000802=372")));
    // A default style that cannot be read ends the procedure: the cell,
    // the two colours, then the default style's get raises.
    app.raise_at_member_call(4, 77);
    EXPECT_EQ(apply_style(*o, r, 2, 1, CslCellStyle{}), 77);
    // The colours put before the raise stay on the cell: apply_style doesn't undo a part of its
    // work.
    EXPECT_THAT(app.formats("B3"), ElementsAre("0x01000A0D=black", "0x01180C00=white"));
}

TEST_F(LotusDocumentsTest, ReshapeClearAndDocumentOperations) {
    app.type("A1", "'a1");
    app.type("A2", "'a2");
    app.type("B1", "'b1");
    app.type("C3", "'c3");
    Ref doc = document();
    // The flags are rows (else columns) and insert (else delete), then come the position from zero
    // and the count. Two rows inserted at 1 leave A1 alone and move A2 to A4 and C3 to C5.
    EXPECT_EQ(insert_delete(*o, doc, nullptr, true, true, 1, 2), 0);  // rows 2 and 3
    EXPECT_EQ(app.contents("A4"), "'a2");
    EXPECT_EQ(app.contents("C5"), "'c3");
    EXPECT_EQ(insert_delete(*o, doc, nullptr, false, true, 0, 1), 0);  // column A
    EXPECT_EQ(app.contents("B1"), "'a1");
    EXPECT_EQ(app.contents("C1"), "'b1");
    // After the column insert the cells are a1 in B1, b1 in C1, a2 in B4 and c3 in D5. Deleting
    // the first three rows removes a1 and b1 and moves a2 to B1 and c3 to D2.
    EXPECT_EQ(insert_delete(*o, doc, nullptr, true, false, 0, 3), 0);  // rows 1 to 3
    EXPECT_EQ(app.contents("B1"), "'a2");
    // Columns A and B go, and a2 with them; c3 moves from D2 to B2 and is the last cell left, as
    // the dump shows.
    EXPECT_EQ(insert_delete(*o, doc, nullptr, false, false, 0, 2), 0);  // columns A and B
    EXPECT_EQ(app.contents("B2"), "'c3");
    EXPECT_EQ(app.dump_sheet(), "A:B2 'c3\n");
    // A count of 0 does nothing; a negative position is refused.
    const int calls = app.member_calls();
    EXPECT_EQ(insert_delete(*o, doc, nullptr, true, true, 0, 0), 0);
    EXPECT_EQ(insert_delete(*o, doc, nullptr, true, true, -1, 1), 1);
    EXPECT_EQ(app.member_calls(), calls);

    // Clear contents, then styles.
    Ref r = range(doc, {0, 0, 3, 3});
    // Offset 1,1 in a range that begins at A1 is B2, the cell still holding c3. It then has both
    // content and formats, so the two kinds of clearing can be told apart.
    ASSERT_EQ(apply_style(*o, r, 1, 1, CslCellStyle{}), 0);
    EXPECT_EQ(clear_range(*o, r, kClearContents), 0);
    EXPECT_EQ(app.contents("B2").value_or(""), "");
    EXPECT_FALSE(app.formats("B2").empty());
    EXPECT_EQ(clear_range(*o, r, kClearStyles), 0);
    EXPECT_TRUE(app.formats("B2").empty());
    EXPECT_EQ(clear_range(*o, r, 392), 1);

    // Select, rename, save as, bring forward, close.
    Ref sel = range(doc, {1, 1, 2, 3});
    EXPECT_EQ(select(*o, sel), 0);
    EXPECT_EQ(app.selection(), "A:B2..A:D3");
    Ref sheet;
    ASSERT_EQ(find_sheet(*o, doc, "<<SALES.123>>A", sheet), 0);
    EXPECT_EQ(rename_sheet(*o, sheet, "Únor"), 0);
    EXPECT_EQ(app.active_sheet_text(), "<<SALES.123>>Únor");
    EXPECT_EQ(rename_sheet(*o, sheet, ""), 1);
    app.type("A1", "'kept");
    // The document takes the new name and the reference held in doc stays good, so the calls below
    // still use it for OUT.123.
    EXPECT_EQ(save_as(*o, doc, "OUT.123"), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("OUT.123")));
    EXPECT_EQ(app.active_document(), "OUT.123");
    app.new_document("OTHER.123");
    EXPECT_EQ(bring_forward(*o, doc), 0);
    EXPECT_EQ(app.active_document(), "OUT.123");
    EXPECT_EQ(close_document(*o, doc), 0);
    EXPECT_THAT(app.documents(), ElementsAre("OTHER.123"));
    // Reading the cell from the reopened file shows that save_as wrote the content and the new
    // sheet name, and not just a file.
    EXPECT_EQ(app.open_document("OUT.123"), "OUT.123");
    EXPECT_EQ(app.contents("Únor:A1"), "'kept");
}

// Each procedure with a raise at each of its product calls in turn answers
// the raised code and leaves no reference, string or array held.
TEST_F(LotusDocumentsTest, ARaiseAtEachProductCallLeavesNothingHeld) {
    for (const char* cell : {"A1", "C2", "B5"}) app.type(cell, "7");
    app.select("B2..B2");
    char courier[] = "Courier";
    CslCellStyle styled{};
    styled.font_name = courier;
    styled.border = 1;
    const char* text = "<<SALES.123>>A";
    struct Procedure {
        const char* name;
        std::function<Status()> run;
    };
    const auto with_range = [&](const std::function<Status(Ref&, Ref&)>& body) {
        // The document and range are looked up inside the run, so the raise falls on those calls
        // too. body is captured by value because the parameter it comes from is gone once
        // with_range returns.
        return [&, body]() -> Status {
            Ref doc, r;
            Status rc = find_document(*o, text, doc);
            if (rc == 0) rc = build_range(*o, doc, nullptr, {0, 0, 2, 3}, r);
            // A range that is invalid despite a 0 is turned into a failure, so the body doesn't
            // run without a range and pass for the wrong reason.
            if (rc == 0 && !r.valid()) rc = 1;
            return rc != 0 ? rc : body(doc, r);
        };
    };
    const Procedure procedures[] = {
        {"find sheet",
         [&] {
             Ref doc, sheet;
             const Status rc = find_document(*o, text, doc);
             return rc != 0 ? rc : find_sheet(*o, doc, text, sheet);
         }},
        {"range extent", with_range([&](Ref&, Ref& r) {
             CslRange e{};
             return range_extent(*o, r, e);
         })},
        {"selection and range",
         [&] {
             Ref doc, sel;
             LayerBlock<SelectionRecord> record;
             Status rc = find_document(*o, text, doc);
             if (rc == 0) rc = current_selection(*o, doc, sel, record);
             CslRange r{};
             std::uint32_t flags = 0;
             if (rc == 0) rc = range_from_selection(*o, doc, text, &record->ranges[0], true, &flags, r);
             return rc;
         }},
        {"read arrays", with_range([&](Ref&, Ref& r) {
             HostArray a, b;
             Status rc = read_array(*o, r, kContentLabel, 2, 3, a);
             if (rc == 0) rc = read_array(*o, r, kContentNumber, 2, 3, b);
             // Both arrays are given back before either result is looked at, so neither stays out.
             // The explicit call is needed for the code of a raise while giving back, which a
             // destructor couldn't return.
             const Status back_a = a.give_back(), back_b = b.give_back();
             if (rc == 0) rc = back_a != 0 ? back_a : back_b;
             return rc;
         })},
        {"write cells", with_range([&](Ref&, Ref& r) {
             Status rc = write_cell(*o, r, 0, 1, kCellNumber, 4, nullptr);
             if (rc == 0) rc = write_cell(*o, r, 0, 2, kCellText, 0, "'t");
             if (rc == 0) rc = write_cell(*o, r, 1, 0, kCellClear, 0, nullptr);
             return rc;
         })},
        {"classify", with_range([&](Ref&, Ref& r) {
             std::int32_t kind = 0;
             return classify_cell(*o, r, 1, kind);
         })},
        {"style", with_range([&](Ref&, Ref& r) {
             Status rc = apply_style(*o, r, 1, 1, styled);
             // The first style brings a font name and a border; the second is empty and takes its
             // font from the default style, so both ways through apply_style meet a raise.
             if (rc == 0) rc = apply_style(*o, r, 1, 2, CslCellStyle{});
             return rc;
         })},
        {"clear and select", with_range([&](Ref&, Ref& r) {
             Status rc = clear_range(*o, r, kClearStyles);
             if (rc == 0) rc = select(*o, r);
             return rc;
         })},
        {"insert and delete",
         [&] {
             Ref doc;
             Status rc = find_document(*o, text, doc);
             // Position 9 is row 10 and column J, outside the typed cells, so repeated runs leave
             // the data as the other procedures need it.
             if (rc == 0) rc = insert_delete(*o, doc, nullptr, true, true, 9, 1);
             if (rc == 0) rc = insert_delete(*o, doc, nullptr, false, false, 9, 1);
             return rc;
         }},
        {"rename and save",
         [&] {
             Ref doc, sheet;
             Status rc = find_document(*o, nullptr, doc);
             if (rc == 0) rc = find_sheet(*o, doc, nullptr, sheet);
             // Renaming to the present name and saving under the present file name keep both the
             // same, so every further k finds the document again.
             if (rc == 0) rc = rename_sheet(*o, sheet, "A");
             if (rc == 0) rc = save_as(*o, doc, "SALES.123");
             if (rc == 0) rc = bring_forward(*o, doc);
             return rc;
         }},
        {"close",
         [&] {
             // This procedure stands last because its complete run closes the document that the
             // others look up.
             Ref doc;
             const Status rc = find_document(*o, text, doc);
             return rc != 0 ? rc : close_document(*o, doc);
         }},
    };
    constexpr std::int32_t kCode = 91;
    for (const Procedure& p : procedures) {
        SCOPED_TRACE(p.name);
        // k is the product call that raises. It goes up until a run finishes in fewer than k
        // calls, so the loop fits itself to the length of the procedure. For one with 5 calls, k =
        // 1 to 5 answer the code and k = 6 ends with 0.
        for (int k = 1;; ++k) {
            SCOPED_TRACE(k);
            // Stops the test if a procedure never gets through without a raise, where the loop
            // would otherwise go on for ever.
            ASSERT_LT(k, 100);
            const int before = app.member_calls();
            app.raise_at_member_call(k, kCode);
            const Status rc = p.run();
            // Whether the raise happened is judged by the calls made and not by the status, so a
            // procedure that swallows the raise is caught: it reached k but doesn't answer the
            // code.
            const bool reached = app.member_calls() - before >= k;
            // In the last round the raise is still armed and would hit the next procedure.
            app.raise_at_member_call(0, 0);
            EXPECT_THAT(app.leftovers(), IsEmpty());
            EXPECT_THAT(app.engine().leftover_strings(), IsEmpty());
            // The comparison is with the fixture's count of live blocks, so a selection record
            // left by a failed run shows up at the k that caused it.
            EXPECT_EQ(excel::spy::layer().live.size(), live_blocks);
            EXPECT_EQ(app.engine().trap_depth(), 0);
            if (!reached) {
                EXPECT_EQ(rc, 0);
                break;
            }
            EXPECT_EQ(rc, kCode);
        }
    }
}

}  // namespace
}  // namespace cvn::lotus32
