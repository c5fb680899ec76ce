// readRange and writeRange over fixture sheets of the stand-in 1-2-3 (cells
// typed as a user types them), on the spy layer's allocator: every cell
// code with and without formulas, labels, blocks, styles, the second
// option, the write bracket on every way out, the preserve-formulas
// operations, and nothing left held after a failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "addin.hpp"
#include "addin_object.hpp"
#include "cvn/excel/spy_layer.hpp"
#include "cvn/lotus/app.hpp"
#include "cvn/test/support.hpp"
#include "cvn/winui/driver.hpp"
#include "cvnsheet.h"
#include "documents.hpp"
#include "layer.hpp"
#include "lotus_fixture.hpp"
#include "sheet_callbacks.hpp"

namespace cvn::lotus32 {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kSheet = "<<SALES.123>>A";

// A cell as "code", "code number", "code text" or "code number|text formula".
std::string describe(const CslCell& c) {
    // The pointer is followed only under the codes that carry a block. For code 3 the value is the
    // number itself, and b must not be read.
    const auto* b = static_cast<const unsigned char*>(c.value.block);
    const std::string code = std::to_string(c.type);
    switch (c.type) {
        case CSL_CELL_NUMBER: {
            char n[32];
            std::snprintf(n, sizeof n, "%g", c.value.number);
            return code + " " + n;
        }
        case CSL_CELL_STRING:
            // The first byte is the length and the text follows it. Printing both makes a wrong
            // count visible: a block of 3 and "abc" gives "1 3:abc".
            return code + " " + std::to_string(b[0]) + ":" +
                   std::string(reinterpret_cast<const char*>(b + 1), b[0]);
        case CSL_CELL_F_ZERO:
        case CSL_CELL_F_NUMBER:
        case CSL_CELL_F_ONLY: {
            // These blocks begin with the eight bytes of a double, and the zero-terminated formula
            // starts at offset 8. With 5 in A1, "+A1*5" comes out as "13 25 +A1*5". The copy
            // avoids reading a double through a byte pointer.
            double v = 0;
            std::memcpy(&v, b, sizeof v);
            char n[32];
            std::snprintf(n, sizeof n, "%g", v);
            return code + " " + n + " " + reinterpret_cast<const char*>(b + 8);
        }
        case CSL_CELL_F_STRING:
        case CSL_CELL_F_MISSING:
        case CSL_CELL_F_NOACCESS:
            // Here the counted text is followed by a zero byte and then the formula. For "text"
            // the count 4 sits at offset 0, the text at 1 to 4, the zero at 5, and the formula at
            // 1 + 4 + 1 = 6.
            return code + " " + std::string(reinterpret_cast<const char*>(b + 1), b[0]) + " " +
                   reinterpret_cast<const char*>(b + 1 + b[0] + 1);
        default:
            // Codes such as 4, 6, 7, 8 and 9 have nothing further to show, so the code alone is
            // the expectation.
            return code;
    }
}

// Opens the fixture document and gives the tests tables and blocks from the layer's own allocator.
// Memory made here and memory made by read_range therefore land in the same spy counts, and a leak
// shows as a difference from started_blocks.
class LotusSheetCallbacksTest : public LotusFixture {
protected:
    void SetUp() override {
        LotusFixture::SetUp();
        o->recalc_probe_pending = 0;
        ASSERT_EQ(run_dispatch(*o, 100, kSheet), 0);
        // Taken after the dispatch, because the started object keeps blocks of its own. The
        // failure tests compare for equality with this count, so taking it earlier would report
        // those blocks as leaks.
        started_blocks = excel::spy::layer().live.size();
    }

    // A table of the layer's allocator, and its release.
    CslCellTable new_table(std::uint32_t rows, std::int32_t columns) {
        CslCellTable t = nullptr;
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void. The same holds for block below.
        EXPECT_EQ(call_layer<decltype(CSLAlloc2Dim)>(58, rows, columns, &t), 0);
        return t;
    }
    void free_table(CslCellTable t, std::uint32_t rows, std::int32_t columns) {
        for (std::uint32_t i = 0; i < rows; ++i) {
            for (std::int32_t j = 0; j < columns; ++j) {
                // Only code 1 and codes 10 to 17 own a block. Codes 2, 3 and 5 keep a number in
                // the same place, and releasing that as a pointer would corrupt the heap. The
                // blocks go first, since their addresses are read out of the table released below.
                const std::uint16_t type = t[i][j].type;
                if (type == 1 || (type >= 10 && type <= 17)) layer_free(t[i][j].value.block);
            }
        }
        call_layer<decltype(CSLFree2Dim)>(105, 0u, rows, t);
    }
    // Blocks as the layer makes them.
    void* block(const std::string& bytes) {
        void* b = nullptr;
        EXPECT_EQ(layer_alloc(static_cast<std::int32_t>(bytes.size() + 1), &b), 0);
        // Copied by size and not as a C string: numbered formulas begin with eight zero bytes, and
        // text results have a zero in the middle, so a string copy would stop too early.
        std::memcpy(b, bytes.data(), bytes.size());
        return b;
    }
    static std::string counted(const std::string& t) {
        // The length has a single byte, so the text may be 255 characters at most.
        return std::string(1, static_cast<char>(t.size())) + t;
    }
    // Eight zero bytes are the double 0, the stored result that precedes the formula.
    static std::string numbered(const std::string& formula) { return std::string(8, '\0') + formula; }

    // A member is constructed before SetUp runs, so the variable is already set when the base
    // fixture and the dispatch start.
    cvn::test::ScopedEnv switches{"CVN_LOTUS_SWITCH_DIR", std::string("/nonexistent")};
    std::size_t started_blocks = 0;  // with the started object's help path
};

TEST_F(LotusSheetCallbacksTest, ReadRangeCodes) {
    // 3 characters and 32766 pairs of 2 make 3 + 65532 = 65535, the largest 16-bit number. The
    // added zeros leave the value at 50. The expected "3 50" in both modes means that a formula
    // this long is not returned, only its value.
    const std::string long_formula = "+50" + [] {
        std::string s;
        for (int i = 0; i < 32766; ++i) s += "+0";
        return s;
    }();
    ASSERT_EQ(long_formula.size(), 65535u);
    struct Case {
        const char* typed;
        const char* with;     // with formulas
        const char* without;  // without
    } cases[] = {
        {"5", "3 5", "3 5"},
        {"+A1*5", "13 25 +A1*5", "3 25"},
        {nullptr, "3 50", "3 50"},  // the 65535-character formula
        {"0", "8", "8"},
        {"+A1-A1", "12 0 +A1-A1", "8"},
        {"'  #MISSING", "7", "7"},
        {"\"#noaccess", "9", "9"},
        {"'MISS", "7", "7"},
        {"'miss", "1 4:miss", "1 4:miss"},
        {"'NOACC", "9", "9"},
        {"'NA2", "9", "9"},
        {"+\"#Missing\"", "16 #Missing +\"#Missing\"", "7"},
        {"@ERR", "14 0 @ERR", "6"},
        {"+\"\"", "14 0 +\"\"", "4"},
        {"", "4", "4"},
        {"'abc", "1 3:abc", "1 3:abc"},
        {"+\"MISS\"", "16 MISS +\"MISS\"", "7"},
        {"+\"text\"", "15 text +\"text\"", "1 4:text"},
    };
    // One case per row (a late formula read changes the rest of its row).
    const auto n = static_cast<std::int32_t>(std::size(cases));
    // The first case must stay the 5 in A1, because later formulas refer to it: "+A1*5" gives 25
    // and "+A1-A1" gives 0.
    for (std::int32_t j = 0; j < n; ++j) {
        const std::string cell = "A" + std::to_string(j + 1);
        if (cases[j].typed == nullptr) {
            // A null pointer marks the long formula, and an empty text leaves the cell untouched,
            // which is how the empty cell with code 4 is made.
            ASSERT_TRUE(app.type(cell, long_formula));
        } else if (*cases[j].typed != '\0') {
            ASSERT_TRUE(app.type(cell, cases[j].typed));
        }
    }
    // The first two texts are read as missing (code 7) and the last two as no access (code 9).
    // They match by exact case: 'MISS gives 7 but 'miss stays a string. The built-in #MISSING and
    // #noaccess are recognised in other cases too. The arrays are writable because the parameter
    // takes char pointers.
    char miss[] = "MISS", miss2[] = "NONE", noacc[] = "NOACC", noacc2[] = "NA2";
    char* labels[4] = {miss, miss2, noacc, noacc2};
    for (const bool with : {true, false}) {
        SCOPED_TRACE(with ? "with formulas" : "without");
        // The order is first row, first column, rows, columns, counted from zero, so this is
        // column A from row 1 to row n.
        CslRange range{0, 0, n, 1};
        CslCellTable table = nullptr;
        ASSERT_EQ(read_range(kSheet, &range, &table, labels, with ? 1 : 0, 0), 0);
        ASSERT_NE(table, nullptr);
        for (std::int32_t j = 0; j < n; ++j) {
            SCOPED_TRACE(cases[j].typed != nullptr ? cases[j].typed : "long formula");
            EXPECT_EQ(describe(table[j][0]), with ? cases[j].with : cases[j].without);
        }
        free_table(table, static_cast<std::uint32_t>(n), 1);
        EXPECT_THAT(app.leftovers(), IsEmpty());
    }
    // Without formulas, a cell showing 0 or ERR reads the row's formulas
    // late; the rest of that row is read as with formulas.
    app.type("C1", "+A1-A1");
    app.type("D1", "+\"text\"");
    app.type("E1", "@ERR");
    // C1 to E1. C1 shows 0, which sets off the late formula read, yet is itself still reported as
    // a plain 8. D1 and E1 come after it and so carry formulas; on rows of their own, the same
    // contents gave "1 4:text" and "6" above.
    CslRange row{0, 2, 1, 3};
    CslCellTable table = nullptr;
    ASSERT_EQ(read_range(kSheet, &row, &table, labels, 0, 0), 0);
    EXPECT_EQ(describe(table[0][0]), "8");
    EXPECT_EQ(describe(table[0][1]), "15 text +\"text\"");
    EXPECT_EQ(describe(table[0][2]), "14 0 @ERR");
    free_table(table, 1, 3);
}

TEST_F(LotusSheetCallbacksTest, ReadRangeFailuresLeaveNothing) {
    app.type("A1", "'abc");
    app.type("B1", "+A1");
    app.type("A2", "'x");
    app.type("B2", "4");
    CslRange range{0, 0, 2, 2};
    // Starts as a non-null address that is no table, so the null found after the failed call must
    // have been stored by read_range.
    CslCellTable table = reinterpret_cast<CslCellTable>(&range);
    EXPECT_EQ(read_range("<<SALES.123>>Z", &range, &table, nullptr, 1, 0), 1);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(read_range("", &range, &table, nullptr, 1, 0), 1);
    // The spy compares with a running total, so the next allocation is the current total plus 1.
    // The expected answer to a failed allocation is -13.
    excel::spy::layer().fail_alloc_at = excel::spy::layer().allocations + 1;
    EXPECT_EQ(read_range(kSheet, &range, &table, nullptr, 1, 0), -13);
    EXPECT_EQ(table, nullptr);
    // A block allocation failing at each call in turn (after the table's
    // row array and rows).
    for (int k = 4;; ++k) {
        SCOPED_TRACE(k);
        // Bounds the loop in case the failure point is always reached.
        ASSERT_LT(k, 20);
        const int before = excel::spy::layer().allocations;
        excel::spy::layer().fail_alloc_at = before + k;
        const Status rc = read_range(kSheet, &range, &table, nullptr, 1, 0);
        // Decided from the allocation count and not from the status, so a failure that read_range
        // swallowed would still be caught by the check on rc below.
        const bool reached = excel::spy::layer().allocations - before >= k;
        // Disarmed before the table is used or released and before the next round measures its
        // start.
        excel::spy::layer().fail_alloc_at = 0;
        if (!reached) {
            ASSERT_EQ(rc, 0);
            ASSERT_NE(table, nullptr);
            free_table(table, 2, 2);
            break;
        }
        EXPECT_EQ(rc, -13);
        EXPECT_EQ(table, nullptr);
        // Back at the baseline, so the row array, the rows and the blocks of cells already read
        // have all been released.
        EXPECT_EQ(excel::spy::layer().live.size(), started_blocks);
    }
    // A raise at each product call in turn: its code, nothing held.
    for (int k = 1;; ++k) {
        SCOPED_TRACE(k);
        ASSERT_LT(k, 100);
        const int before = app.member_calls();
        // Unlike the allocation count, k is relative to this moment: 1 means the next member call.
        // Code 71 differs from the 1 and -13 expected above, so it can only be the raised one
        // handed through.
        app.raise_at_member_call(k, 71);
        const Status rc = read_range(kSheet, &range, &table, nullptr, 0, 0);
        const bool reached = app.member_calls() - before >= k;
        // Zeros disarm the raise, so that neither the checks nor the release below can trip it.
        app.raise_at_member_call(0, 0);
        EXPECT_THAT(app.leftovers(), IsEmpty());
        if (!reached) {
            ASSERT_EQ(rc, 0);
            free_table(table, 2, 2);
            break;
        }
        EXPECT_EQ(rc, 71);
        EXPECT_EQ(table, nullptr);
        EXPECT_EQ(excel::spy::layer().live.size(), started_blocks);
    }
}

TEST_F(LotusSheetCallbacksTest, WriteRangeCodesByMode) {
    struct Case {
        std::uint16_t type;
        std::string block;  // empty: a number or no value
        double number;
        // The expected contents after the write. An empty text means the cell ends up empty, with
        // the earlier 'old gone. In mode 0 that is the outcome for the formula codes 12 to 16,
        // while mode 2 writes their formula and drops the stored result. A string such as
        // "@SUM(A1..A2)" is likewise entered as a formula only in mode 2.
        const char* mode0;
        const char* mode2;
    };
    // Codes 2 and 5 hold a 32-bit and a 16-bit integer in the value's own bytes. They are copied
    // in below, since no block or double is involved.
    std::int32_t int_value = 7;
    std::uint16_t short_value = 9;
    const Case cases[] = {
        {3, "", 2.5, "2.5", "2.5"},
        {2, "", 0, "7", "7"},
        {5, "", 0, "9", "9"},
        {1, counted("abc"), 0, "'abc", "'abc"},
        {1, counted("@SUM(A1..A2)"), 0, "", "@SUM(A1..A2)"},
        {7, "", 0, "'MISS", "'MISS"},
        {9, "", 0, "'#NoAccess", "'#NoAccess"},
        {4, "", 0, "", ""},
        {6, "", 0, "0", "0"},
        {11, counted("grid"), 0, "", "'grid"},
        {12, numbered("+A1"), 0, "", "+A1"},
        {13, numbered("+A1*2"), 0, "", "+A1*2"},
        {14, numbered("@ERR"), 0, "", "@ERR"},
        {15, counted("t") + std::string(1, '\0') + "+B1", 0, "", "+B1"},
        {16, counted("#Missing") + std::string(1, '\0') + "+C1", 0, "", "+C1"},
    };
    const auto n = static_cast<std::int32_t>(std::size(cases));
    for (const std::int32_t mode : {0, 2}) {
        SCOPED_TRACE(mode);
        CslCellTable table = new_table(1, n);
        for (std::int32_t j = 0; j < n; ++j) {
            CslCell& c = table[0][j];
            c.type = cases[j].type;
            if (!cases[j].block.empty()) c.value.block = block(cases[j].block);
            if (c.type == 3) c.value.number = cases[j].number;
            if (c.type == 2) std::memcpy(&c.value, &int_value, sizeof int_value);
            if (c.type == 5) std::memcpy(&c.value, &short_value, sizeof short_value);
        }
        // The layer's table, byte for byte, before the write.
        std::vector<std::string> bytes;
        // One entry for each cell with a block, in column order. The last loop skips by the same
        // test, which keeps its index b in step.
        for (std::int32_t j = 0; j < n; ++j) {
            if (!cases[j].block.empty())
                bytes.emplace_back(static_cast<const char*>(table[0][j].value.block),
                                   cases[j].block.size() + 1);
        }
        // Old contents in all target cells, so that an empty expectation proves the cell was
        // cleared and not merely never filled. Row index 2 of the range is row 3 here.
        for (std::int32_t j = 0; j < n; ++j)
            app.type(column_letters(static_cast<std::uint32_t>(j)) + "3", "'old");
        CslRange range{2, 0, 1, n};
        // A text is given for missing cells and none for no access, so code 7 writes 'MISS and
        // code 9 falls back to the built-in '#NoAccess.
        ASSERT_EQ(write_range(kSheet, &range, table, "MISS", nullptr, mode, 0, 0, 0, nullptr), 0);
        for (std::int32_t j = 0; j < n; ++j) {
            SCOPED_TRACE(j);
            // An empty optional counts as "", so a cell without contents satisfies an empty
            // expectation.
            EXPECT_EQ(app.contents(column_letters(static_cast<std::uint32_t>(j)) + "3").value_or(""),
                      mode == 0 ? cases[j].mode0 : cases[j].mode2);
        }
        // The blocks still belong to the caller after the write. They must be unchanged, including
        // their last byte, because free_table releases them next.
        std::size_t b = 0;
        for (std::int32_t j = 0; j < n; ++j) {
            if (!cases[j].block.empty())
                EXPECT_EQ(
                    std::string(static_cast<const char*>(table[0][j].value.block), cases[j].block.size() + 1),
                    bytes[b++]);
        }
        free_table(table, 1, n);
    }
    // The bracket around it: settings back, the refresh called.
    EXPECT_EQ(app.setting16(), 0);
    EXPECT_EQ(app.setting32(), 1);
    EXPECT_EQ(app.calls().back(), "0x01301B00");
}

TEST_F(LotusSheetCallbacksTest, WriteRangeStylesSecondOptionAndFormulasKept) {
    app.type("A1", "+B1*2");
    CslCellTable table = new_table(1, 2);
    table[0][0].type = 3;
    table[0][0].value.number = 4;
    table[0][1].type = 3;
    table[0][1].value.number = 6;
    char courier[] = "Courier";
    CslCellStyle style{};
    style.font_name = courier;
    // The height is in tenths: 100 here appears as size 10 in the formats expected below.
    style.font_height = 100;
    style.bold = 1;
    table[0][1].head.style = &style;
    app.type("B1", "'x");
    // Mode 1: the row's formulas win over the values.
    CslRange range{0, 0, 1, 2};
    ASSERT_EQ(write_range(kSheet, &range, table, nullptr, nullptr, 1, 1, 1, 0, nullptr), 0);
    EXPECT_EQ(app.contents("A1"), "+B1*2");
    // B1 is written as 6, so the kept formula gives 6 * 2 = 12. The 4 meant for A1 is dropped, and
    // B1, which held a label and no formula, takes its new value.
    EXPECT_EQ(app.value("A1"), 12);
    EXPECT_EQ(app.contents("B1"), "6");
    EXPECT_THAT(app.formats("B1"),
                ElementsAre("0x01000A0D=black", "0x01180C00=white", "0x01000A00=Courier", "0x01000A01=10",
                            "0x01000A06=false", "0x01000A04=true", "0x01000A05=false", "0x01000A19=false"));
    // Only the second cell was given a style, so A1 must receive no format calls.
    EXPECT_TRUE(app.formats("A1").empty());
    const auto calls = app.calls();
    // Contains checks that the calls were made, not the order in which they came.
    EXPECT_THAT(calls, ::testing::Contains("clear 391 A:A1..A:B1"));
    EXPECT_THAT(calls, ::testing::Contains("after write A:A1..A:B1"));
    // The style is a local variable and not a block of the layer, so it is detached before the
    // table is given back.
    table[0][1].head.style = nullptr;
    free_table(table, 1, 2);
}

TEST_F(LotusSheetCallbacksTest, WriteRangeClosesTheBracketOnEveryWayOut) {
    CslCellTable table = new_table(1, 2);
    table[0][0].type = 1;
    table[0][0].value.block = block(counted("abc"));
    table[0][1].type = 3;
    table[0][1].value.number = 1;
    CslRange range{0, 0, 1, 2};
    // An unknown sheet is refused with 1, yet one more call is logged and both settings are back
    // at rest. The bracket is thus opened before the sheet is found and is closed on this path as
    // well.
    const auto calls = app.calls().size();
    EXPECT_EQ(write_range("<<SALES.123>>Z", &range, table, nullptr, nullptr, 0, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(app.setting16(), 0);
    EXPECT_EQ(app.setting32(), 1);
    EXPECT_EQ(app.calls().size(), calls + 1);
    // A clean run's member calls, then a raise at each in turn.
    int before = app.member_calls();
    ASSERT_EQ(write_range(kSheet, &range, table, nullptr, nullptr, 0, 0, 0, 0, nullptr), 0);
    // The repeated writes below make the same calls as this one, so any k up to the total is
    // reached and the loop needs no check for it.
    const int total = app.member_calls() - before;
    for (int k = 1; k <= total; ++k) {
        SCOPED_TRACE(k);
        app.raise_at_member_call(k, 72);
        EXPECT_EQ(write_range(kSheet, &range, table, nullptr, nullptr, 0, 0, 0, 0, nullptr), 72);
        app.raise_at_member_call(0, 0);
        EXPECT_THAT(app.leftovers(), IsEmpty());
        // The three closing calls are the bracket's own.
        if (k <= total - 3) {
            EXPECT_EQ(app.setting16(), 0);
            EXPECT_EQ(app.setting32(), 1);
        } else {
            ASSERT_EQ(end_write(*o), 0);
        }
    }
    free_table(table, 1, 2);
}

TEST_F(LotusSheetCallbacksTest, AnInvalidApplicationMakesNoCall) {
    o->application = {};
    CslRange range{0, 0, 1, 1};
    CslCellTable table = nullptr;
    const int calls = app.member_calls();
    EXPECT_EQ(read_range(kSheet, &range, &table, nullptr, 1, 0), 1);
    CslCellTable out = new_table(1, 1);
    EXPECT_EQ(write_range(kSheet, &range, out, nullptr, nullptr, 0, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(app.member_calls(), calls);
    free_table(out, 1, 1);
}

TEST_F(LotusSheetCallbacksTest, PreserveFormulaOperations) {
    struct Case {
        const char* name;
        std::int32_t mode;
        // In order, the third and fourth values are rows and columns per step, the fifth is the
        // zero-based place, the sixth the repeat count and the seventh the kind. For "insert rows"
        // 2 * 1 rows go in at index 1, so r2 moves from A2 to A4. For "insert columns" 1 * 2
        // columns go in, so b moves from B1 to D1.
        CslLayoutInstruction op;
        std::int32_t result;
        const char* dump;
    };
    // Fixture: column A holds r1 .. r5, B1 and C1 hold b and c.
    const Case cases[] = {
        {"insert rows", 1, {0, 0, 2, 0, 1, 1, 1}, 0, "A1 r1|A4 r2|A5 r3|A6 r4|A7 r5|B1 b|C1 c"},
        {"insert columns", 1, {0, 0, 0, 1, 1, 2, 2}, 0, "A1 r1|A2 r2|A3 r3|A4 r4|A5 r5|D1 b|E1 c"},
        {"delete rows", 1, {0, 0, 1, 0, 1, 2, 3}, 0, "A1 r1|A2 r4|A3 r5|B1 b|C1 c"},
        {"delete columns", 1, {0, 0, 0, 1, 1, 1, 4}, 0, "A1 r1|A2 r2|A3 r3|A4 r4|A5 r5|B1 c"},
        {"delete rows 7", 3, {0, 0, 1, 0, 0, 1, 7}, 0, "A1 r2|A2 r3|A3 r4|A4 r5"},
        {"delete columns 8", 3, {0, 0, 0, 2, 1, 1, 8}, 0, "A1 r1|A2 r2|A3 r3|A4 r4|A5 r5"},
        {"kind 5 mode 1: no copy", 1, {4, 0, 1, 0, 4, 2, 5}, 0, "A1 r1|A2 r2|A3 r3|A4 r4|A7 r5|B1 b|C1 c"},
        {"kind 5, 1 row at 4",
         3,
         {4, 0, 1, 0, 4, 2, 5},
         0,
         "A1 r1|A2 r2|A3 r3|A4 r4|A5 r4|A6 r4|A7 r5|B1 b|C1 c"},
        {"kind 5, 1 row at 0", 3, {0, 0, 1, 0, 0, 1, 5}, 0, "A2 r1|A3 r2|A4 r3|A5 r4|A6 r5|B2 b|C2 c"},
        {"kind 5, 3 rows",
         3,
         {1, 0, 3, 0, 1, 1, 5},
         0,
         "A1 r1|A2 r2|A3 r3|A4 r4|A5 r2|A6 r3|A7 r4|A8 r5|B1 b|C1 c"},
        {"kind 6, 1 column",
         3,
         {0, 1, 0, 1, 1, 1, 6},
         0,
         "A1 r1|A2 r2|A3 r3|A4 r4|A5 r5|B1 r1|B2 r2|B3 r3|B4 r4|B5 r5|C1 b|D1 c"},
        {"kind 9 skipped", 3, {0, 0, 1, 0, 0, 1, 9}, 0, "A1 r1|A2 r2|A3 r3|A4 r4|A5 r5|B1 b|C1 c"},
        {"rows past the sheet", 1, {0, 0, 4097, 0, 0, 2, 1}, 1, "A1 r1|A2 r2|A3 r3|A4 r4|A5 r5|B1 b|C1 c"},
        {"columns past the sheet", 1, {0, 0, 0, 200, 0, 2, 2}, 1, "A1 r1|A2 r2|A3 r3|A4 r4|A5 r5|B1 b|C1 c"},
        {"a negative count", 1, {0, 0, -1, 0, 0, 1, 1}, 1, "A1 r1|A2 r2|A3 r3|A4 r4|A5 r5|B1 b|C1 c"},
    };
    int document = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each case, so that no case starts from the cells another one moved.
        const std::string name = "OPS" + std::to_string(++document) + ".123";
        app.new_document(name);
        for (int r = 1; r <= 5; ++r) app.type("A" + std::to_string(r), "'r" + std::to_string(r));
        app.type("B1", "'b");
        app.type("C1", "'c");
        // Copied because the cases are const while the array takes pointers to writable
        // instructions.
        CslLayoutInstruction op = c.op;
        CslLayoutInstruction* ops[] = {&op};
        // No rows, no columns and no table below: the call has only the operations to carry out.
        CslRange range{0, 0, 0, 0};
        const std::string sheet = "<<" + name + ">>A";
        EXPECT_EQ(write_range(sheet.c_str(), &range, nullptr, nullptr, nullptr, c.mode, 0, 0, 1, ops),
                  c.result);
        std::string dump = app.dump_sheet();
        std::string flat;
        for (std::size_t at = 0; at < dump.size();) {
            const std::size_t end = dump.find('\n', at);
            // "A:A4 'r2" becomes "A4 'r2" and then "A4 r2". The loop relies on a newline after the
            // last line too, because the next start is computed as end + 1.
            std::string line = dump.substr(at, end - at);
            line.erase(0, 2);                   // "A:"
            line.erase(line.find(' ') + 1, 1);  // the label prefix
            flat += (flat.empty() ? "" : "|") + line;
            at = end + 1;
        }
        // Compared in cell order, whatever the dump's row order.
        const auto sorted = [](const std::string& text) {
            std::vector<std::string> parts;
            for (std::size_t at = 0; at <= text.size();) {
                // The last part has no "|" after it, so the search result is limited to the text's
                // length. The next start then lies past the end and stops the loop.
                const std::size_t end = std::min(text.find('|', at), text.size());
                parts.push_back(text.substr(at, end - at));
                at = end + 1;
            }
            std::sort(parts.begin(), parts.end());
            return parts;
        };
        EXPECT_EQ(sorted(flat), sorted(c.dump));
    }
    // A count of 0 or no array: nothing.
    app.new_document("NONE.123");
    app.type("A1", "'x");
    CslRange range{0, 0, 0, 0};
    CslLayoutInstruction op{0, 0, 1, 0, 0, 1, 1};
    CslLayoutInstruction* ops[] = {&op};
    EXPECT_EQ(write_range("<<NONE.123>>A", &range, nullptr, nullptr, nullptr, 1, 0, 0, 0, ops), 0);
    EXPECT_EQ(write_range("<<NONE.123>>A", &range, nullptr, nullptr, nullptr, 3, 0, 0, 1, nullptr), 0);
    // Mode 0 ignores the operations even with a valid array. Had it run, the one row inserted at
    // index 0 would have moved x from A1 to A2.
    EXPECT_EQ(write_range("<<NONE.123>>A", &range, nullptr, nullptr, nullptr, 0, 0, 0, 1, ops), 0);
    EXPECT_EQ(app.dump_sheet(), "A:A1 'x\n");
}

}  // namespace
}  // namespace cvn::lotus32
