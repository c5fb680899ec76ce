// readRange and writeRange against the host stand-in with the spy layer's
// allocator: type codes of every value kind with and without formulas on
// the macro and automation versions, labels, sheets that are not active,
// the write modes with their change lists and kept formulas, styles, and
// the host's state and the layer's memory after host and allocation
// failures at every step.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "addin_state.hpp"
#include "conversions.hpp"
#include "cvn/excel/host.hpp"
#include "cvn/excel/spy_layer.hpp"
#include "cvn/ole/ole.hpp"
#include "layer_imports.hpp"
#include "automation.hpp"
#include "ranges.hpp"
#include "xl_call.hpp"

namespace cvn::excel {
namespace {

// A cell to write: its code and value.
struct In {
    // Every argument has a default, so a row can list {4}, {3, 2.5} or {1, 0, "text"}. The text
    // comes third, so a text cell passes a number that make() doesn't use.
    In(std::uint16_t c = 6, double n = 0, std::string t = {}) : code(c), num(n), text(std::move(t)) {}
    std::uint16_t code;
    // Also carries the values of codes 2 and 5, which make() narrows to an integer, and the number
    // in front of the formula for codes 12 to 14.
    double num;
    std::string text;  // counted text (1, 11) or the formula of a value block
};

// Gives each test its own host and a freshly bound layer. The checks in TearDown() apply to every
// test, so a test that reads a range has to call drop() before it ends, or its table counts as
// blocks left.
class RangesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument makes setenv replace a value already in the environment, so a path set
        // outside the test run has no effect.
        setenv("CVN_SHEET_LIBRARY", CVNEXCEL_SPY_FILE, 1);
        spy::reset();
        // If this fails, GoogleTest skips the test body but still runs TearDown().
        ASSERT_TRUE(bind_layer());
        use_version(5);
    }
    void TearDown() override {
        unbind_layer();
        // state() outlives the fixture, so the names and version set by use_version() are cleared
        // here and can't reach the next test.
        state().automation_names.clear();
        state().version = 0;
        EXPECT_EQ(host.outstanding_results(), 0u);
        EXPECT_TRUE(spy::layer().live.empty()) << spy::layer().live.size() << " blocks left";
        EXPECT_EQ(cvn::ole::session_count(), 0);
    }
    // Sets the host's version and the add-in's state together; changing one alone would have the
    // code under test work for a version the host doesn't report. Tests call it again in mid-run
    // to go through both versions.
    void use_version(int v) {
        host.set_version(std::to_string(v) + ".0");
        state().version = v;
        // Index of the last row, one less than the count. A limit of 65536 rows gives 65535, the
        // largest number 16 bits hold. The limit is asked for after set_version(), so it is that
        // of the host as now set.
        state().last_row = static_cast<std::uint16_t>(host.row_limit() - 1);
        state().last_column = 255;
        // The position of each name matters: commands pick theirs by index, as the Run test does
        // with kRunZoomIn. A new name must not shift the others.
        state().automation_names = {
            u"Excel.Application", u"CvnMenuZoomIn", u"CvnMenuZoomOut", u"CvnMenuPivot", u"CvnMenuSetDataNav",
            u"Application",       u"Run",           u"Macro"};
    }

    // Reads a range; the table is kept in table_ until the next read.
    std::int32_t read(const char* sheet, CslRange r, bool formulas, std::vector<const char*> labels = {}) {
        // Has to come before range_ changes, because drop() frees the old table with the row and
        // column counts of the old range.
        drop();
        // read_range gets four label slots: two for missing values, then two for no-access. A
        // shorter list is filled up with null, so {"miss"} becomes "miss" and three nulls.
        labels.resize(4, nullptr);
        range_ = r;
        return read_range(sheet, &range_, &table_, const_cast<char**>(labels.data()), formulas ? 1 : 0, 0);
    }
    // Frees the table with the size kept in range_, so range_ must still be that of the last read.
    // Clearing table_ afterwards keeps a second drop() from freeing the same table again.
    void drop() {
        free_cell_table(table_, static_cast<std::uint32_t>(range_.rows), range_.columns);
        table_ = nullptr;
    }
    // Indexes count from the range's first cell, not from A1: after reading C3 alone, its cell is
    // at(0, 0). Nothing checks them against the range.
    const CslCell& at(int r, int c) const { return table_[r][c]; }
    // The counted text at a cell's value (types 1, 15 to 17).
    static std::string counted_text(const CslCell& cell) {
        // The first byte is the length and the text follows it. The bytes are read as unsigned
        // because a length such as 200 would turn negative in a signed char.
        const auto* p = static_cast<const unsigned char*>(cell.value.block);
        return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
    }
    // The formula of a value block with the given value area.
    std::string block_formula(const CslCell& cell, std::size_t area) const {
        // The area is the number of bytes in front of the formula part: 8 for a double; for a
        // counted text, its length byte, its characters and one zero byte.
        const auto* p = static_cast<const unsigned char*>(cell.value.block) + area;
        // The two versions store the formula differently. For "=2+3", version 8 has a zero byte,
        // the four characters and a closing zero; version 5 has the length 4 in place of the first
        // zero.
        if (state().version >= 8) {
            EXPECT_EQ(p[0], 0) << "a zero byte before the formula";
            return reinterpret_cast<const char*>(p + 1);
        }
        const std::string f(reinterpret_cast<const char*>(p + 1), p[0]);
        EXPECT_EQ(p[1 + p[0]], 0);
        return f;
    }

    // A cell table of the layer's allocator from rows of cells to write.
    CslCellTable make(const std::vector<std::vector<In>>& rows) {
        CslCellTable t = nullptr;
        // The first row sets the width, so there must be at least one row and none may be longer
        // than the first, or the loop below would write past the table.
        const auto cols = static_cast<std::int32_t>(rows[0].size());
        // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros return without a value and
        // can't be used in a function that returns one. The inner parentheses keep the commas of
        // the template arguments from splitting the macro's arguments.
        EXPECT_EQ((call_layer<std::int32_t(std::uint32_t, std::int32_t, CslCellTable*)>(
                      kOrdAlloc2Dim, static_cast<std::uint32_t>(rows.size()), cols, &t)),
                  0);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (std::size_t c = 0; c < rows[r].size(); ++c) {
                const In& in = rows[r][c];
                CslCell& cell = t[r][c];
                cell.type = in.code;
                switch (in.code) {
                    case 1:
                    case 11:
                        // For code 11 the counted text is the formula itself, such as "=4*2", with
                        // no value stored beside it.
                        cell.value.counted = counted_copy(in.text.c_str());
                        break;
                    case 2: {
                        // Code 2 is a signed 32-bit integer in the first bytes of the value, so -7
                        // is stored as an integer and not as a double.
                        const auto i = static_cast<std::int32_t>(in.num);
                        std::memcpy(&cell.value, &i, sizeof i);
                        break;
                    }
                    case 5: {
                        // Code 5 is an unsigned 16-bit number. 65535 is its largest value and
                        // would come back as -1 if it were taken as signed.
                        const auto w = static_cast<std::uint16_t>(in.num);
                        std::memcpy(&cell.value, &w, sizeof w);
                        break;
                    }
                    case 12:
                    case 13:
                    case 14:
                        // The double fills the first eight bytes and the formula part follows.
                        // block() allocates and fills in the formula; only the number is left to
                        // copy.
                        cell.value.block = block(8, in);
                        std::memcpy(cell.value.block, &in.num, sizeof in.num);
                        break;
                    case 15:
                    case 16:
                    case 17: {
                        // The cell's text is the same for all three codes, as in.text is taken up
                        // by the formula. The area is 3 + 2 = 5 bytes: the length, the three
                        // letters and a zero that block() has already set.
                        const std::string label = "lbl";
                        auto* b = block(label.size() + 2, in);
                        b[0] = static_cast<unsigned char>(label.size());
                        std::memcpy(b + 1, label.data(), label.size());
                        cell.value.block = b;
                        break;
                    }
                    default:
                        // Covers code 3 and the codes listed without a number, such as 4, 6 and 7,
                        // whose number is then 0.
                        cell.value.number = in.num;
                }
            }
        }
        return t;
    }
    // A value block with a value area and the formula after it, as the
    // reader makes it for the current version.
    unsigned char* block(std::size_t area, const In& in) const {
        void* p = nullptr;
        // Two bytes more than the area and the text: one in front of the formula and one closing
        // zero. A double with "=2+3" takes 8 + 4 + 2 = 14 bytes.
        EXPECT_EQ(layer_alloc(static_cast<std::int32_t>(area + in.text.size() + 2), &p), 0);
        auto* b = static_cast<unsigned char*>(p);
        // Supplies the closing zero after the formula and, for a text area, the zero after its
        // letters; neither is written anywhere else.
        std::memset(b, 0, area + in.text.size() + 2);
        // Below version 8 this byte is the formula's length, so a formula given to a test there
        // can't be longer than 255 characters.
        b[area] = state().version >= 8 ? 0 : static_cast<unsigned char>(in.text.size());
        std::memcpy(b + area + 1, in.text.data(), in.text.size());
        return b;
    }
    std::int32_t write(const char* sheet, CslRange r, const std::vector<std::vector<In>>& rows, int mode,
                       const char* missing = nullptr, const char* noaccess = nullptr, bool styles = false,
                       std::vector<CslLayoutInstruction> changes = {}) {
        // Builds the table, writes it and frees it whatever the result, so a failing write leaves
        // nothing of the test's own among the layer's live blocks. The changes are taken by value:
        // positions that the layer adjusts in them don't reach the caller's list, which can be
        // passed again unchanged.
        CslCellTable t = make(rows);
        std::vector<CslLayoutInstruction*> ptrs;
        // The pointers lead into the local copy, which must not grow after this or they would
        // dangle.
        for (CslLayoutInstruction& c : changes) ptrs.push_back(&c);
        const std::int32_t rc = write_range(sheet, &r, t, missing, noaccess, mode, styles ? 1 : 0, 0,
                                            static_cast<std::int32_t>(ptrs.size()), ptrs.data());
        free_cell_table(t, static_cast<std::uint32_t>(rows.size()),
                        static_cast<std::int32_t>(rows[0].size()));
        return rc;
    }

    Host host;
    // Range of the last read. Its row and column counts are what drop() needs to free table_.
    CslRange range_{};
    CslCellTable table_ = nullptr;
};

// Sheet1 row 1: every kind of value; the label columns test the sheet's
// own labels.
void fill_kinds(Host& h) {
    // Leading blanks and small letters still match the sheet's own label, unlike the caller's
    // labels, where C1 differs from D1 only in case and stays a text.
    h.type("A1", "  #missing");
    h.type("B1", "#NOACCESS");
    h.type("C1", "MISS");      // the missing label in another case
    h.type("D1", "miss");      // the missing label
    h.type("E1", "n/a here");  // the second no-access label
    h.type("F1", "0");
    h.type("G1", "-0");
    h.type("H1", "2.5");
    h.type("I1", "TRUE");
    h.type("J1", "=1/0");
    // K1 stays empty.
    h.type("L1", "=2+3");
    // The result is longer than 127 characters, so its length byte has the top bit set, and the
    // formula behind it starts well away from the block's beginning.
    h.type("M1", "=\"" + std::string(200, 'w') + "\"");
    h.type("N1", "=\"#Missing\"");
    h.type("O1", "plain");
    h.type("P1", "=\"n/a here\"");
    h.type("Q1", "=TRUE");
}

TEST_F(RangesTest, ReadRangeCodesEveryKindOfValue) {
    fill_kinds(host);
    const std::vector<const char*> labels = {"miss", nullptr, "", "n/a here"};
    // The codes expected for one cell. A constant has the same code in both columns. A formula
    // keeps its plain code without formulas and with them becomes 13 for a number, 14 for an error
    // or Boolean, 15 for a text, 16 for a missing and 17 for a no-access label.
    struct Want {
        const char* cell;
        std::uint16_t plain;
        std::uint16_t with_formulas;
    };
    // Entry n stands for column n of row 1, so the order has to follow fill_kinds() cell by cell.
    // The range read below takes its width from this table.
    const Want wants[] = {
        {"A1 #missing after spaces", 7, 7},
        {"B1 #NOACCESS", 9, 9},
        {"C1 label in another case", 1, 1},
        {"D1 missing label", 7, 7},
        {"E1 no-access label", 9, 9},
        {"F1 +0", 8, 8},
        {"G1 -0", 8, 8},
        {"H1 number", 3, 3},
        {"I1 Boolean", 6, 6},
        {"J1 #DIV/0!", 6, 14},
        {"K1 empty", 4, 4},
        {"L1 number formula", 3, 13},
        {"M1 200-character text formula", 1, 15},
        {"N1 #Missing by formula", 7, 16},
        {"O1 text", 1, 1},
        {"P1 no-access label by formula", 9, 17},
        {"Q1 Boolean by formula", 6, 14},
    };
    constexpr int kCells = static_cast<int>(std::size(wants));
    for (int version : {5, 8}) {
        use_version(version);
        for (bool formulas : {false, true}) {
            SCOPED_TRACE("version " + std::to_string(version) + (formulas ? " with formulas" : ""));
            ASSERT_EQ(read("[Book1]Sheet1", CslRange{0, 0, 1, kCells}, formulas, labels), 0);
            for (int c = 0; c < kCells; ++c) {
                EXPECT_EQ(at(0, c).type, formulas ? wants[c].with_formulas : wants[c].plain) << wants[c].cell;
            }
            // The type is tested first so that a wrong code shows as 0 against 2.5, rather than as
            // whatever another member of the value holds.
            EXPECT_EQ(at(0, 7).type == 3 ? at(0, 7).value.number : 0, 2.5);
            EXPECT_EQ(counted_text(at(0, 2)), "MISS");
            EXPECT_EQ(counted_text(at(0, 14)), "plain");
            if (!formulas) {
                EXPECT_EQ(at(0, 0).value.block, nullptr) << "a label cell keeps no text";
                continue;
            }
            // Number with its formula: the double, then the formula.
            double d = 0;
            // Copied out because the block is plain bytes, with no promise that a double may be
            // read through a cast pointer.
            std::memcpy(&d, at(0, 11).value.block, sizeof d);
            EXPECT_EQ(d, 5);
            EXPECT_EQ(block_formula(at(0, 11), 8), "=2+3");
            EXPECT_EQ(block_formula(at(0, 9), 8), "=1/0");
            // The 200-character text, then its formula after it.
            EXPECT_EQ(counted_text(at(0, 12)), std::string(200, 'w'));
            // The formula starts after 1 length byte, 200 letters and 1 zero, at 202.
            EXPECT_EQ(block_formula(at(0, 12), 202), "=\"" + std::string(200, 'w') + "\"");
            // "#Missing" has eight characters, so its area is 1 + 8 + 1 = 10; "n/a here" has as
            // many and the same area.
            EXPECT_EQ(block_formula(at(0, 13), 10), "=\"#Missing\"");
            EXPECT_EQ(counted_text(at(0, 15)), "n/a here");
            EXPECT_EQ(block_formula(at(0, 15), 10), "=\"n/a here\"");
        }
    }
    // The loop's last table is still held, as read() frees only the one before it.
    drop();
}

TEST_F(RangesTest, ReadRangeOfAnUnknownSheetAndOfOneCell) {
    // A failed read must leave table_ null, since the next read() calls drop() on whatever it
    // holds.
    EXPECT_EQ(read("[Book1]NoSuchSheet", CslRange{0, 0, 2, 2}, false), -20);
    EXPECT_EQ(table_, nullptr);
    host.type("C3", "7");
    // A range is first row, first column, rows and columns, counted from 0, so {2, 2, 1, 1} is the
    // single cell C3.
    ASSERT_EQ(read("[Book1]Sheet1", CslRange{2, 2, 1, 1}, false), 0);
    EXPECT_EQ(at(0, 0).type, 3);
    EXPECT_EQ(at(0, 0).value.number, 7);
    drop();
}

// Both sheets have a different formula at the same address while Sheet1 is active. Formulas taken
// from the active sheet would give "=9+9", and a read that switches sheets has to switch back.
TEST_F(RangesTest, ReadRangeOfASheetThatIsNotActiveReadsItsOwnFormulas) {
    host.type("[Book1]Sheet2!B3", "=1+1");
    host.type("[Book1]Sheet1!B3", "=9+9");
    for (int version : {5, 8}) {
        SCOPED_TRACE(version);
        use_version(version);
        ASSERT_EQ(read("[Book1]Sheet2", CslRange{2, 1, 1, 1}, true), 0);
        ASSERT_EQ(at(0, 0).type, 13);
        EXPECT_EQ(block_formula(at(0, 0), 8), "=1+1");
        EXPECT_EQ(host.active_sheet(), "[Book1]Sheet1");
    }
    drop();
}

// In a reference the sheet name stands between apostrophes, and one inside the name has to be
// doubled, as in '[Book1]It''s'!A1. Without that the name would end early. Reading and writing
// both have to get past it.
TEST_F(RangesTest, FormulasOfASheetWithAnApostropheInItsName) {
    use_version(8);
    const std::string sheet = host.add_sheet("Book1", "It's");
    ASSERT_EQ(sheet, "[Book1]It's");
    host.type(sheet + "!A1", "=3+4");
    ASSERT_EQ(read(sheet.c_str(), CslRange{0, 0, 1, 1}, true), 0);
    ASSERT_EQ(at(0, 0).type, 13);
    EXPECT_EQ(block_formula(at(0, 0), 8), "=3+4");
    drop();
    ASSERT_EQ(write(sheet.c_str(), CslRange{1, 0, 1, 1}, {{{13, 2, "=1+1"}}}, 2), 0);
    EXPECT_EQ(host.formula(sheet + "!A2"), "=1+1");
}

TEST_F(RangesTest, WriteValuesAndLabels) {
    // Old content where the write has something to replace: A1 must take the new text, and H2 must
    // be cleared by its code 6, not skipped.
    host.type("A1", "old");
    host.type("H2", "old");
    struct Case {
        const char* missing;
        const char* noaccess;
        const char* want_missing;
        const char* want_noaccess;
    };
    // In the second case the missing label is null and the sheet's own label text is expected in
    // its place.
    const Case cases[] = {{"n/m", "n/a", "n/m", "n/a"}, {nullptr, "", "#Missing", "#NoAccess"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.want_missing);
        // Mode 0 writes values only. Beside plain values the rows hold the label codes 7 and 9,
        // code 8, which arrives as 0, and the two integer codes at values that show a wrong sign
        // or width.
        const std::vector<std::vector<In>> rows = {
            {{1, 0, "text"}, {3, 2.5}, {4}, {7}, {8}, {9}, {2, -7}, {5, 65535}},
            {{6}, {1, 0, "=not a formula"}, {6}, {4}, {6}, {3, 1}, {10}, {6}},
        };
        ASSERT_EQ(write("[Book1]Sheet1", CslRange{0, 0, 2, 8}, rows, 0, k.missing, k.noaccess), 0);
        EXPECT_EQ(host.value("A1"), Value::str("text"));
        EXPECT_EQ(host.value("B1"), Value::number(2.5));
        EXPECT_EQ(host.value("C1"), Value::empty());
        EXPECT_EQ(host.value("D1"), Value::str(k.want_missing));
        EXPECT_EQ(host.value("E1"), Value::number(0));
        EXPECT_EQ(host.value("F1"), Value::str(k.want_noaccess));
        EXPECT_EQ(host.value("G1"), Value::number(-7));
        EXPECT_EQ(host.value("H1"), Value::number(65535));
        // Code 6 is an empty cell, whatever the row before held.
        EXPECT_EQ(host.value("A2"), Value::empty());
        EXPECT_EQ(host.value("B2"), Value::empty()) << "a text starting with = is written empty";
        EXPECT_EQ(host.value("H2"), Value::empty());
    }
}

TEST_F(RangesTest, WriteOf256ColumnsPassesOneArrayARow) {
    std::vector<In> row;
    // Column A gets 1 and column IV gets 256, so both ends of the row show whether the array was
    // cut or shifted. 256 is also one more than a byte can count.
    for (int c = 0; c < 256; ++c) row.push_back(In{3, static_cast<double>(c + 1)});
    host.clear_call_log();
    ASSERT_EQ(write("[Book1]Sheet1", CslRange{0, 0, 1, 256}, {row}, 0), 0);
    EXPECT_EQ(host.value("A1"), Value::number(1));
    EXPECT_EQ(host.value("IV1"), Value::number(256));
    int sets = 0;
    // One set call for the row shows that the width wasn't split into several arrays or into
    // single cells.
    for (const CallLogEntry& e : host.call_log()) sets += e.fn == XLS_SET ? 1 : 0;
    EXPECT_EQ(sets, 1);
}

TEST_F(RangesTest, ModeTwoPutsFormulasBackOnBothVersions) {
    for (int version : {5, 8}) {
        SCOPED_TRACE(version);
        use_version(version);
        // The formula sits in a different place in each cell: after a double (13, 14), after a
        // counted text (15), as the whole value (11) and as an ordinary text (1).
        const std::vector<std::vector<In>> rows = {
            {{13, 5, "=2+3"}, {14, 0, "=1/0"}, {15, 0, "=\"lbl\""}, {11, 0, "=4*2"}, {1, 0, "=A1+1"}},
        };
        ASSERT_EQ(write("[Book1]Sheet2", CslRange{4, 0, 1, 5}, rows, 2), 0);
        EXPECT_EQ(host.formula("[Book1]Sheet2!A5"), "=2+3");
        EXPECT_EQ(host.value("[Book1]Sheet2!A5"), Value::number(5));
        EXPECT_EQ(host.formula("[Book1]Sheet2!B5"), "=1/0");
        EXPECT_EQ(host.formula("[Book1]Sheet2!C5"), "=\"lbl\"");
        EXPECT_EQ(host.formula("[Book1]Sheet2!D5"), "=4*2");
        EXPECT_EQ(host.formula("[Book1]Sheet2!E5"), "=A1+1") << "a text beginning with = in mode 2";
        EXPECT_EQ(host.active_sheet(), "[Book1]Sheet1") << "the active sheet is back";
        // The target is row 5 of Sheet2 while Sheet1 is active, so a formula entered on the wrong
        // sheet would turn up here.
        EXPECT_EQ(host.formula("[Book1]Sheet1!A5"), "");
    }
}

TEST_F(RangesTest, ChangeListsInsertAndDeleteAndKeepFormulasWrittenOver) {
    for (int version : {5, 8}) {
        for (int mode : {1, 3}) {
            SCOPED_TRACE("version " + std::to_string(version) + " mode " + std::to_string(mode));
            use_version(version);
            // A third sheet is active, neither the target nor the one that starts active, so
            // coming back to a fixed sheet instead of the former one would be noticed.
            host.activate("[Book1]Sheet3");
            for (int r = 1; r <= 6; ++r)
                host.type("[Book1]Sheet2!A" + std::to_string(r), "r" + std::to_string(r));
            // The write puts 99 over this formula. These modes keep the formula and put it back,
            // so the cell ends with the value 2.
            host.type("[Book1]Sheet2!B1", "=1+1");
            // Insert one row at row index 2, delete the row of "r5" (index
            // 4, 5 after the insertion: the layer adjusts positions first).
            std::vector<CslLayoutInstruction> changes = {
                {0, 0, 1, 0, 2, 1, 1},
                {0, 0, 1, 0, 5, 1, 3},
            };
            const std::vector<std::vector<In>> rows = {{{1, 0, "v1"}, {3, 99}}};
            ASSERT_EQ(
                write("[Book1]Sheet2", CslRange{0, 0, 1, 2}, rows, mode, nullptr, nullptr, false, changes),
                0);
            // Column A goes from r1 r2 r3 r4 r5 r6 to r1 r2 (empty) r3 r4 r5 r6 by the insertion,
            // then r5 at index 5 is deleted. The value row then replaces r1 with v1.
            EXPECT_EQ(host.value("[Book1]Sheet2!A2"), Value::str("r2"));
            EXPECT_EQ(host.value("[Book1]Sheet2!A3"), Value::empty());
            EXPECT_EQ(host.value("[Book1]Sheet2!A4"), Value::str("r3"));
            EXPECT_EQ(host.value("[Book1]Sheet2!A5"), Value::str("r4"));
            EXPECT_EQ(host.value("[Book1]Sheet2!A6"), Value::str("r6"));
            EXPECT_EQ(host.value("[Book1]Sheet2!A1"), Value::str("v1"));
            EXPECT_EQ(host.formula("[Book1]Sheet2!B1"), "=1+1") << "the formula written over is back";
            EXPECT_EQ(host.value("[Book1]Sheet2!B1"), Value::number(2));
            EXPECT_EQ(host.active_sheet(), "[Book1]Sheet3");
            // Clears one row more than the changed column uses, so each round starts from the same
            // cells. B1 needs no clearing, as the next round types it again.
            for (int r = 1; r <= 7; ++r) host.type("[Book1]Sheet2!A" + std::to_string(r), "");
        }
    }
}

TEST_F(RangesTest, ModeThreeFillsInsertedRowsAndColumns) {
    // Kind 5, one row at position 0: the source is row 0 itself.
    host.type("A1", "top");
    host.type("B1", "=1+1");
    host.clear_call_log();
    std::vector<CslLayoutInstruction> rows_change = {{0, 0, 1, 1, 0, 1, 5}};
    ASSERT_EQ(
        write("[Book1]Sheet1", CslRange{5, 0, 1, 1}, {{{3, 1}}}, 3, nullptr, nullptr, false, rows_change), 0);
    // Holds the copy and paste calls as well as the selections, in call order, so an index into it
    // counts all three. The size is asserted before selects[1] is used.
    std::vector<std::string> selects;
    for (const CallLogEntry& e : host.call_log())
        if (e.fn == XLC_SELECT || e.fn == XLC_COPY || e.fn == XLC_PASTE) selects.push_back(e.args);
    ASSERT_GE(selects.size(), 5u);
    EXPECT_NE(selects[1].find("A1:B1"), std::string::npos) << selects[1];  // source: row 0
    EXPECT_EQ(host.value("A2"), Value::str("top"));

    // Kind 6, one column at position 2: column B copied into the new C.
    host.type("B3", "bee");
    // Position 2 is column C, and the fill takes its source from the column to the left, index 1.
    // The values themselves are written to row 10, away from the cells checked.
    std::vector<CslLayoutInstruction> cols_change = {{0, 2, 3, 1, 2, 1, 6}};
    ASSERT_EQ(
        write("[Book1]Sheet1", CslRange{9, 0, 1, 1}, {{{3, 1}}}, 3, nullptr, nullptr, false, cols_change), 0);
    EXPECT_EQ(host.value("C3"), Value::str("bee"));
    EXPECT_EQ(host.value("B3"), Value::str("bee"));
}

TEST_F(RangesTest, ChangeCountWithoutArrayIsRefused) {
    CslCellTable t = make({{{3, 1}}});
    CslRange r{0, 0, 1, 1};
    host.clear_call_log();
    // A count of 2 with a null array must be refused before the host is called at all, which the
    // empty call log shows; the sheet can't be left half changed.
    EXPECT_EQ(write_range("[Book1]Sheet1", &r, t, nullptr, nullptr, 1, 0, 0, 2, nullptr), -3);
    EXPECT_TRUE(host.call_log().empty());
    free_cell_table(t, 1, 1);
}

TEST_F(RangesTest, StylesPassFormatsCellsFromTheirRecords) {
    for (bool grid : {true, false}) {
        SCOPED_TRACE(grid ? "gridlines" : "no gridlines");
        host.set_gridlines(grid);
        CslCellStyle plain{};
        // The record has no font name, so the default font is expected with its own size: 125
        // comes out as 12, the fraction dropped.
        plain.font_height = 125;
        plain.bold = 1;
        plain.text_colour = 3;
        plain.border = 1;
        char courier[] = "Courier";
        CslCellStyle named{};
        named.font_name = courier;
        named.italic = 1;
        named.underline = 1;
        named.strike_out = 1;
        named.background_colour = 6;
        // The second round writes to row 2, so formats left in row 1 by the first can't pass for
        // its own.
        const int row = grid ? 0 : 1;
        CslCellTable t = make({{{3, 1}, {3, 2}, {3, 3}}});
        // The records are local variables that the table only points to. The third cell gets none,
        // which shows what a cell without a style receives.
        t[0][0].head.style = &plain;
        t[0][1].head.style = &named;
        host.select("E5");
        CslRange r{row, 0, 1, 3};
        ASSERT_EQ(write_range("[Book1]Sheet1", &r, t, nullptr, nullptr, 0, 1, 0, 0, nullptr), 0);
        // Taken out again so that free_cell_table() doesn't meet pointers to memory the layer
        // didn't allocate.
        t[0][0].head.style = nullptr;
        t[0][1].head.style = nullptr;
        free_cell_table(t, 1, 3);
        const std::string n = std::to_string(row + 1);
        const Cell a = *host.cell("A" + n);
        EXPECT_EQ(a.format.font, "Arial");
        EXPECT_EQ(a.format.size, 12) << "whole points";
        EXPECT_TRUE(a.format.bold);
        EXPECT_EQ(a.format.text_color, 3);
        EXPECT_EQ(a.format.pattern, 0);
        EXPECT_EQ(a.format.borders[0], 1) << "its own border flag";
        const Cell b = *host.cell("B" + n);
        EXPECT_EQ(b.format.font, "Courier");
        EXPECT_EQ(b.format.size, 10) << "the default size";
        EXPECT_TRUE(b.format.italic && b.format.underline && b.format.strike);
        EXPECT_FALSE(b.format.bold);
        // A background colour brings pattern 1 with that colour; the first cell has no background
        // colour and stays at pattern 0.
        EXPECT_EQ(b.format.pattern, 1);
        EXPECT_EQ(b.format.pattern_color, 6);
        EXPECT_EQ(b.format.borders[0], 0);
        const Cell c = *host.cell("C" + n);
        EXPECT_EQ(c.format.borders[0], grid ? 1 : 0) << "the first BORDER follows the gridlines";
        EXPECT_EQ(c.format.border_colors[0], grid ? 15 : 2);
        EXPECT_EQ(host.selection(), (std::vector<Area>{Area{4, 4, 4, 4}})) << "the selection is back";
    }
}

// The host's settings that writeRange changes for a while.
struct Settings {
    bool updating;
    int calculation;
    int error_checking;
    std::string error_macro;
    std::string active;
    // Compares every field, so a new setting joins the check by itself once settings() fills it.
    // PrintTo() has to be extended by hand.
    bool operator==(const Settings&) const = default;
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of Settings.
// Without it a failed comparison would print raw bytes.
void PrintTo(const Settings& s, std::ostream* os) {
    *os << "updating " << s.updating << ", calculation " << s.calculation << ", error checking "
        << s.error_checking << " " << s.error_macro << ", active " << s.active;
}

Settings settings(const Host& h) {
    return {h.screen_updating(), h.calculation(), h.error_checking(), h.error_macro(), h.active_sheet()};
}

// Runs each write once without failure to record its host calls, then repeats it once per recorded
// call with just that call refused. The starting settings are set explicitly, so there are known
// values to come back to.
TEST_F(RangesTest, HostFailureAtEachStepLeavesTheSettingsAsTheyWere) {
    host.set_calculation(1);
    host.set_error_checking(2, "[Book1]Sheet1!OnError");
    host.set_screen_updating(true);
    host.type("[Book1]Sheet2!B2", "=1+1");
    const std::vector<std::vector<In>> rows = {{{3, 1}, {7}}, {{1, 0, "t"}, {3, 2}}};
    for (int mode : {0, 1}) {
        std::vector<CslLayoutInstruction> changes;
        // The insertion is at row index 8, below the two rows written, so the many repeated runs
        // don't move the cells they write.
        if (mode == 1) changes = {{0, 0, 1, 0, 8, 1, 1}};
        host.clear_call_log();
        ASSERT_EQ(write("[Book1]Sheet2", CslRange{0, 0, 2, 2}, rows, mode, "m", nullptr, true, changes), 0);
        // A copy, because the repeated writes below go on adding to the host's own log.
        const std::vector<CallLogEntry> log = host.call_log();
        const Settings before = settings(host);
        std::map<int, int> seen;
        for (const CallLogEntry& e : log) {
            // Counts the calls of each function separately: a log of SELECT, SET, SELECT gives
            // SELECT 1, SET 1, SELECT 2. The pair of function and count names one step of the
            // write.
            const int k = ++seen[e.fn];
            SCOPED_TRACE("mode " + std::to_string(mode) + ": call " + std::to_string(e.fn) + " #" +
                         std::to_string(k) + " " + e.args);
            host.fail_call(e.fn, k, XLR_FAILED);
            (void)write("[Book1]Sheet2", CslRange{0, 0, 2, 2}, rows, mode, "m", nullptr, true, changes);
            // Counts start at 1, so 0 switches the failure off before the settings are read and
            // put back.
            host.fail_call(e.fn, 0, XLR_FAILED);
            // A refused restoring call leaves its own setting as it is.
            const bool restoring = (e.fn == XLF_ECHO && e.args == "TRUE") || e.fn == XLC_ERROR ||
                                   (e.fn == XLC_CALCULATION && e.args == "1") ||
                                   (e.fn == XLC_ACTIVATE && e.args.find("Sheet1") != std::string::npos);
            if (!restoring) {
                EXPECT_EQ(settings(host), before);
            }
            EXPECT_EQ(host.outstanding_results(), 0u);
            // Puts the settings back by hand, as a refused restoring call may have left one
            // changed and the next step compares with the same starting point.
            host.set_screen_updating(before.updating);
            host.set_calculation(before.calculation);
            host.set_error_checking(before.error_checking, before.error_macro);
            host.activate(before.active);
        }
    }
}

TEST_F(RangesTest, AllocationFailureAnswersNoMemoryAndLeavesNothing) {
    fill_kinds(host);
    host.set_calculation(1);
    for (int version : {5, 8}) {
        use_version(version);
        // Lets the first allocation fail, then the second, and so on until the call succeeds. A
        // read that needs three allocations answers -13 for n = 1 to 3 and 0 for n = 4, which ends
        // the loop.
        for (int n = 1;; ++n) {
            SCOPED_TRACE("read, version " + std::to_string(version) + ", allocation " + std::to_string(n));
            spy::layer().allocations = 0;
            spy::layer().fail_alloc_at = n;
            const std::int32_t rc = read("[Book1]Sheet1", CslRange{0, 0, 1, 17}, true, {"miss"});
            spy::layer().fail_alloc_at = 0;
            if (rc == 0) break;
            // ASSERT and not EXPECT: with any other lasting error the loop would never reach a
            // result of 0 and would run on for ever.
            ASSERT_EQ(rc, -13);
            EXPECT_EQ(table_, nullptr);
            EXPECT_TRUE(spy::layer().live.empty());
        }
        // The successful read's table goes first, so it isn't among the live blocks while the
        // writes are counted.
        drop();
        host.type("[Book1]Sheet2!B1", "=1+1");
        const std::vector<std::vector<In>> rows = {{{7}, {3, 5}}, {{9}, {1, 0, "x"}}};
        for (int mode : {1, 3}) {
            std::vector<CslLayoutInstruction> changes = {{0, 0, 1, 0, 9, 1, 1}};
            for (int n = 1;; ++n) {
                SCOPED_TRACE("write mode " + std::to_string(mode) + ", version " + std::to_string(version) +
                             ", allocation " + std::to_string(n));
                const std::size_t before = spy::layer().live.size();
                // The table is built before the failure is armed, and write_range() is called
                // directly because write() would make its table inside the counted stretch. That
                // way only the layer's work on behalf of the write can fail.
                CslCellTable t = make(rows);
                std::vector<CslLayoutInstruction*> ptrs = {&changes[0]};
                const bool updating = host.screen_updating();
                spy::layer().allocations = 0;
                spy::layer().fail_alloc_at = n;
                CslRange r{0, 0, 2, 2};
                const std::int32_t rc =
                    write_range("[Book1]Sheet2", &r, t, "m", "na", mode, 0, 1, 1, ptrs.data());
                spy::layer().fail_alloc_at = 0;
                free_cell_table(t, 2, 2);
                // Compared with the count taken before make(), after the test's own table is
                // freed, so any difference is memory the write left behind.
                EXPECT_EQ(spy::layer().live.size(), before);
                EXPECT_EQ(host.screen_updating(), updating);
                EXPECT_EQ(host.calculation(), 1);
                if (rc == 0) break;
                ASSERT_EQ(rc, -13);
                host.activate("[Book1]Sheet1");
            }
        }
    }
}

// ---- automation -------------------------------------------------------------

class AutomationTest : public RangesTest {};

TEST_F(AutomationTest, FormulaGetAndSet) {
    use_version(8);
    char* text = nullptr;
    ASSERT_EQ(get_cell_formula("C3", &text), 0);
    EXPECT_STREQ(text, "") << "an empty cell";
    // The text comes from the layer's allocator and belongs to the caller, even when it is empty.
    layer_free(text);
    ASSERT_EQ(set_cell_formula("'[Book1]Sheet2'!C3", "=2*4"), 0);
    EXPECT_EQ(host.formula("[Book1]Sheet2!C3"), "=2*4");
    ASSERT_EQ(get_cell_formula("'[Book1]Sheet2'!C3", &text), 0);
    EXPECT_STREQ(text, "=2*4");
    layer_free(text);
    EXPECT_EQ(get_cell_formula(nullptr, &text), 1);
    // The pointer still held the text freed just above, so null here shows that the refused call
    // sets its result and doesn't leave the old one.
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(set_cell_formula(nullptr, "=1"), 1);
}

TEST_F(AutomationTest, WrongResultTypesFailWithoutACrash) {
    use_version(8);
    struct Case {
        const char* name;
        AutomationFaults faults;
    };
    Case cases[4];
    cases[0].name = "Application not an object";
    cases[0].faults.application_not_object = true;
    cases[1].name = "Range not an object";
    cases[1].faults.range_not_object = true;
    cases[2].name = "Formula not a text";
    cases[2].faults.formula_not_text = true;
    cases[3].name = "no Formula member";
    cases[3].faults.missing_member = "Range";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round replaces the faults of the round before, so only one thing is wrong with the
        // application at a time.
        host.set_faults(host.application(), c.faults);
        cvn::ole::clear_debug_output();
        char* text = nullptr;
        EXPECT_EQ(get_cell_formula("A1", &text), 1);
        EXPECT_EQ(text, nullptr);
        // This fault concerns the type of the formula read back, so the set call isn't expected to
        // fail under it.
        if (!c.faults.formula_not_text) {
            EXPECT_EQ(set_cell_formula("A1", "=1"), 1);
        }
        // Checked in every round, so a session left open is reported with the fault that caused it
        // and not just in TearDown().
        EXPECT_EQ(cvn::ole::session_count(), 0);
    }
    // With the faults gone, the failure below can come only from the address.
    host.set_faults(host.application(), AutomationFaults{});
    // An Invoke failure is explained on the debugger output.
    cvn::ole::clear_debug_output();
    EXPECT_EQ(set_cell_formula("NOT AN ADDRESS", "=1"), 1);
    EXPECT_NE(cvn::ole::debug_output().find("The application needs to raise an exception."),
              std::string::npos)
        << cvn::ole::debug_output();
}

TEST_F(AutomationTest, RunReachesTheSecondApplicationWhenTheFirstRefuses) {
    use_version(8);
    ASSERT_EQ(host.load_addin(CVNXL_TEST_ADDIN), 1);
    // Puts the test add-in's macro in the place of the zoom command, so running that command
    // leaves "hello" in the selected cell.
    state().automation_names[kRunZoomIn] = u"TMenuHello";
    host.select("B2");
    run_command(kRunZoomIn);
    EXPECT_EQ(host.value("B2"), Value::str("hello"));
    // From here two applications are registered. The first refuses Run, so "hello" in C3 can only
    // have come by way of the second.
    IDispatch* second = host.add_application();
    AutomationFaults refuse;
    refuse.run = DISP_E_EXCEPTION;
    host.set_faults(host.application(), refuse);
    host.select("C3");
    run_command(kRunZoomIn);
    EXPECT_EQ(host.value("C3"), Value::str("hello"));
    host.set_faults(second, refuse);
    // Each stage selects a new cell, so a "hello" from an earlier one can't be taken for this one.
    // With both applications refusing, the cell has to stay empty.
    host.select("D4");
    run_command(kRunZoomIn);
    EXPECT_EQ(host.value("D4"), Value::empty());
    EXPECT_EQ(cvn::ole::session_count(), 0);
    host.close_addin(CVNXL_TEST_ADDIN);
}

}  // namespace
}  // namespace cvn::excel
