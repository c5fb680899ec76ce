// The grid stand-in: its export table (every ordinal, the decorated name),
// a grid filled through the ordinals as an importer fills it, read back
// through the model and as a dump, and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cvn/winui/window.hpp"
#include "ss32d25.h"

namespace {

using namespace cvn::winui;

// Each test gets a fresh parent window with one grid as its child. The helpers look up exports by
// ordinal and read the grid back. The tests pass their calls through these handles, so a test that
// resets the window system must make its own grid again.
class Ss32d25 : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        register_class({"GridParent", &def_window_proc, 0, 0});
        parent = create_window("GridParent", "", WS_VISIBLE, 0, 0, 300, 200, nullptr, 0);
        // The fixture registers only the parent's class. The grid class has to be there already
        // after the reset, or creation gives null and the assertion below keeps the test body from
        // running.
        grid = create_window(SS32D25_GRID_CLASS, "", WS_CHILD | WS_VISIBLE, 5, 5, 200, 80, parent, 1406);
        ASSERT_NE(grid, nullptr);
    }
    void TearDown() override { reset(); }

    // Fn must match the entry's real signature, since the cast checks nothing. An ordinal the
    // table lacks gives null, which must not be called.
    template <class Fn>
    Fn at(int32_t ordinal) {
        return reinterpret_cast<Fn>(Ss25Ordinal(ordinal));
    }
    // Asks for the length with no buffer, then fetches the text into one that has a byte more for
    // the terminator, and trims that byte off. Only for a real grid: the length is -1 for other
    // windows.
    std::string dump() {
        const int32_t n = Ss25Dump(grid, nullptr, 0);
        std::string out(static_cast<std::size_t>(n) + 1, '\0');
        EXPECT_EQ(Ss25Dump(grid, out.data(), n + 1), n);
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    std::string text(int32_t column, int32_t row) {
        char buf[64] = {};
        return Ss25GetCellText(grid, column, row, buf, sizeof buf) < 0 ? "<none>" : buf;
    }
    Hwnd parent = nullptr, grid = nullptr;
};

TEST_F(Ss32d25, TheExportTableResolvesEveryOrdinalAndTheDecoratedName) {
    struct Case {
        int32_t ordinal;
        void* entry;
    };
    // The last four rows must resolve to nothing. Ordinal 0 matters most: the decorated name is
    // listed with it below, yet a lookup by 0 must not find that entry.
    const Case cases[] = {
        {2718, reinterpret_cast<void*>(&Ss25SetCellType)},
        {2900, reinterpret_cast<void*>(&Ss25SetColWidth)},
        {3001, reinterpret_cast<void*>(&Ss25SetData)},
        {3118, reinterpret_cast<void*>(&Ss25SetMaxCols)},
        {3120, reinterpret_cast<void*>(&Ss25SetMaxRows)},
        {3203, reinterpret_cast<void*>(&Ss25SetStaticTextType)},
        {3511, reinterpret_cast<void*>(&Ss25SetBoolProperty)},
        {3905, reinterpret_cast<void*>(&Ss25GetMaxTextColWidth)},
        {3950, reinterpret_cast<void*>(&Ss25SetReadOnly)},
        {0, nullptr},
        {1, nullptr},
        {3000, nullptr},
        {-3950, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ordinal);
        EXPECT_EQ(Ss25Ordinal(c.ordinal), c.entry);
    }
    // The decorated name is in the table and is the entry exported plainly;
    // the plain name is not a name of the table.
    bool listed = false;
    for (int32_t i = 0; i < Ss25ExportCount(); ++i) {
        int32_t ordinal = -1;
        const char* name = nullptr;
        ASSERT_EQ(Ss25ExportAt(i, &ordinal, &name), 1);
        if (std::string(name) == "_SSSetBackColorStyle@8") listed = ordinal == 0;
    }
    EXPECT_TRUE(listed);
    // One past the last index is refused, even with null out pointers.
    EXPECT_EQ(Ss25ExportAt(Ss25ExportCount(), nullptr, nullptr), 0);
    EXPECT_EQ(Ss25Export("_SSSetBackColorStyle@8"), reinterpret_cast<void*>(&SSSetBackColorStyle));
    EXPECT_EQ(Ss25Export("Ss25SetData"), reinterpret_cast<void*>(&Ss25SetData));
    EXPECT_EQ(Ss25Export("SSSetBackColorStyle"), nullptr);
    EXPECT_EQ(Ss25Export(nullptr), nullptr);
}

TEST_F(Ss32d25, AGridFilledThroughTheOrdinalsReadsBackAsItsModelAndDump) {
    auto back = reinterpret_cast<Ss25SetBackColorStyleFn>(Ss25Export("_SSSetBackColorStyle@8"));
    ASSERT_EQ(back(grid, 1), 1);
    ASSERT_EQ(at<Ss25SetReadOnlyFn>(3950)(grid, 1), 1);
    ASSERT_EQ(at<Ss25SetBoolPropertyFn>(3511)(grid, 15, 1), 1);
    Ss25CellType type{};
    ASSERT_EQ(at<Ss25SetStaticTextTypeFn>(3203)(&type, 12), &type);
    EXPECT_EQ(type.kind, SS25_CELL_STATIC_TEXT);
    EXPECT_EQ(type.style, 12);
    // The counts come before the cells and widths, because writes beyond them are refused.
    ASSERT_EQ(at<Ss25SetCountFn>(3120)(grid, 2), 1);
    ASSERT_EQ(at<Ss25SetCountFn>(3118)(grid, 3), 1);
    const char* texts[2][3] = {{"Jan", "Září", "Mar"}, {"Boston", "Miami", ""}};
    // Columns and rows count from 1 and the column goes first, while the array is row-major from
    // 0: column 2, row 1 takes texts[0][1], "Září".
    for (int32_t c = 1; c <= 3; ++c) {
        for (int32_t r = 1; r <= 2; ++r) {
            ASSERT_EQ(at<Ss25SetCellTypeFn>(2718)(grid, c, r, &type), 1);
            ASSERT_EQ(at<Ss25SetDataFn>(3001)(grid, c, r, texts[r - 1][c - 1]), 1);
        }
        // Starts at a value no text width can have, so a call that left it unwritten would show in
        // the widths checked below.
        double width = -1;
        ASSERT_EQ(at<Ss25GetMaxTextColWidthFn>(3905)(grid, c, &width), 1);
        ASSERT_EQ(at<Ss25SetColWidthFn>(2900)(grid, c, width + 2), 1);
    }
    ASSERT_EQ(at<Ss25SetBoolPropertyFn>(3511)(grid, 3, 1), 1);
    // Setting a property to 0 still records it, so the dump lists 4=0, while 5, never set, reads 0
    // and is not listed. The dump goes by index, not by order of setting: 3, 4, 15.
    ASSERT_EQ(at<Ss25SetBoolPropertyFn>(3511)(grid, 4, 0), 1);

    // Widths count characters: "Září" is four wide, though six bytes.
    EXPECT_EQ(Ss25GetColWidth(grid, 1), 8);
    // "Miami" is widest with 5, plus 2 makes 7. Counted in bytes, "Září" would win and give more.
    EXPECT_EQ(Ss25GetColWidth(grid, 2), 7);
    EXPECT_EQ(Ss25GetColWidth(grid, 3), 5);
    EXPECT_EQ(Ss25GetBoolProperty(grid, 4), 0);
    EXPECT_EQ(Ss25GetBoolProperty(grid, 5), 0);
    EXPECT_EQ(dump(),
              "rows 2, columns 3, back-colour style 1, read-only 1\n"
              "properties 3=1 4=0 15=1\n"
              "widths 8 7 5\n"
              "row 1: static/12 \"Jan\" | static/12 \"Září\" | static/12 \"Mar\"\n"
              "row 2: static/12 \"Boston\" | static/12 \"Miami\" | static/12 \"\"\n");

    // Fewer columns drop the cells and widths beyond; growing again shows
    // empty edit cells of the default width.
    ASSERT_EQ(Ss25SetMaxCols(grid, 1), 1);
    // Growing back must not revive column 2, which held "Září" at width 7.
    ASSERT_EQ(Ss25SetMaxCols(grid, 2), 1);
    EXPECT_EQ(text(2, 1), "");
    EXPECT_EQ(Ss25GetColWidth(grid, 2), 8);
    Ss25CellType got{};
    ASSERT_EQ(Ss25GetCellType(grid, 2, 2, &got), 1);
    EXPECT_EQ(got.kind, SS25_CELL_EDIT);
    EXPECT_EQ(text(1, 2), "Boston");
}

TEST_F(Ss32d25, CallsOutsideTheGridOrOnOtherWindowsChangeNothing) {
    ASSERT_EQ(Ss25SetMaxRows(grid, 1), 1);
    ASSERT_EQ(Ss25SetMaxCols(grid, 1), 1);
    // Taken before the table below, whose initialisers already make the calls; the loop only
    // compares their answers.
    const std::string before = dump();
    Ss25CellType type{SS25_CELL_STATIC_TEXT, 12};
    double width = 0;
    const struct {
        const char* name;
        int32_t answer;
    } cases[] = {
        {"text in column 2", Ss25SetData(grid, 2, 1, "x")},
        {"text in row 0", Ss25SetData(grid, 1, 0, "x")},
        {"type of row 2", Ss25SetCellType(grid, 1, 2, &type)},
        {"null type", Ss25SetCellType(grid, 1, 1, nullptr)},
        {"width of column 0", Ss25SetColWidth(grid, 0, 3)},
        {"negative width", Ss25SetColWidth(grid, 1, -1)},
        {"read width of column 2", Ss25GetMaxTextColWidth(grid, 2, &width)},
        {"property 32", Ss25SetBoolProperty(grid, 32, 1)},
        {"negative rows", Ss25SetMaxRows(grid, -1)},
        {"the parent window", Ss25SetData(parent, 1, 1, "x")},
        {"no window", SSSetBackColorStyle(nullptr, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.answer, 0);
    }
    EXPECT_EQ(dump(), before);
    // Queries refuse with -1, as 0 is a valid count or length; the setters above refuse with 0.
    EXPECT_EQ(Ss25GetRows(parent), -1);
    EXPECT_EQ(Ss25Dump(parent, nullptr, 0), -1);
    EXPECT_EQ(Ss25GetCellText(grid, 1, 2, nullptr, 0), -1);
}

TEST_F(Ss32d25, TheClassComesBackAfterAResetAndACutTextStaysTerminated) {
    reset();
    EXPECT_TRUE(class_registered(SS32D25_GRID_CLASS));
    grid = create_window(SS32D25_GRID_CLASS, "", WS_VISIBLE, 0, 0, 10, 10, nullptr, 0);
    ASSERT_EQ(Ss25SetMaxRows(grid, 1), 1);
    ASSERT_EQ(Ss25SetMaxCols(grid, 1), 1);
    ASSERT_EQ(Ss25SetData(grid, 1, 1, "Philadelphia"), 1);
    // Filled with x so that a missing terminator would show. Five bytes hold "Phil" and the
    // terminator, while the answer is the full length, 12, which tells the caller the text was
    // cut.
    char buf[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(Ss25GetCellText(grid, 1, 1, buf, sizeof buf), 12);
    EXPECT_STREQ(buf, "Phil");
}

}  // namespace
