// The grid host as the layer sees it: the init record the layer kept, and
// each callback called as the layer calls it, on a grid's sheet name and on
// names that are no grid. The layer's own retrieval runs on a grid's sheet.
#include <cstring>
#include <string>

#include "grid_fixture.hpp"

namespace cvn::grid::test {
namespace {

using cvn::grid::testing::layer_number;
using cvn::grid::testing::result_rows;
using cvn::grid::testing::send_rows;
using cvn::grid::testing::send_rows_taken;

// Calls the callback table that the layer kept for an instance directly, and compares what comes
// back with what the grid API and the testing hooks report for the same grid. SetUp makes one
// instance and one grid, then keeps the grid's sheet name, by which callbacks find the grid, and
// the layer's record, which holds the table. Cell tables change owner on the way: one that is
// planted or written with success belongs to the grid, one handed out or refused is the caller's
// to free. The last test goes the other way round and lets the layer make these calls itself
// during a retrieval.
class HostCallbacksTest : public GridTest {
protected:
    void SetUp() override {
        GridTest::SetUp();
        inst_ = start(messages_);
        grid_ = new_grid(inst_);
        sheet_ = cvn::grid::testing::sheet_name(grid_);
        // The layer knows an instance by number, not by the grid API's handle, so the number is
        // looked up first.
        layer_ = cvn::sheet::testing::instance(layer_number(inst_));
        // A fatal failure in SetUp keeps the test body from running, so cb() can use layer_
        // without a check.
        ASSERT_NE(layer_, nullptr);
    }
    // The table belongs to the instance, not to a grid, so it can still be called after grid_ is
    // destroyed.
    const CslCallbacks& cb() const { return layer_->callbacks; }
    // Reads a named value into a buffer filled with 259 'x' and a terminator, so the text tells
    // what the callback did: all 'x' means nothing was written, "" means an empty string was. A
    // null sheet stands for the fixture's own grid, so a null sheet name has to be tested by
    // calling the callback directly.
    std::string read(std::int32_t kind, const char* sheet = nullptr, std::int32_t* rc = nullptr) {
        char buf[260];
        std::memset(buf, 'x', sizeof buf - 1);
        buf[sizeof buf - 1] = '\0';
        const std::int32_t r =
            cb().readNamedValue(sheet != nullptr ? sheet : sheet_.c_str(), kind, "Name", buf);
        if (rc != nullptr) *rc = r;
        return buf;
    }
    // The option is a string, so the call gets the address of a pointer and fills it in. The text
    // is copied at once, and a null pointer is turned into "(null)" because a std::string cannot
    // be built from null.
    std::string option_text(std::uint32_t option) {
        const char* p = nullptr;
        EXPECT_EQ(CvnGGetGridOption(grid_, option, static_cast<void*>(&p)), 0);
        return p != nullptr ? p : "(null)";
    }

    MessageRecorder messages_;
    CVNG_HINSTANCE inst_ = nullptr;
    CVNG_HGRID grid_ = nullptr;
    // A copy, so the name can still be asked for once the grid is gone.
    std::string sheet_;
    CslInstance* layer_ = nullptr;
};

TEST_F(HostCallbacksTest, LayerKeepsTheInitRecordOfAProgramWithoutUserInterface) {
    MessageRecorder m;
    const CvnGInitRec rec = m.init_record(1000, 50);
    CVNG_HINSTANCE inst = nullptr;
    ASSERT_EQ(CvnGInit(&rec, &inst), 0);
    // Made without start(), so the handle is added to the fixture's list by hand.
    started_.push_back(inst);
    const CslInstance* layer = cvn::sheet::testing::instance(layer_number(inst));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->maxRows, 1000);
    EXPECT_EQ(layer->maxColumns, 50);
    EXPECT_EQ(layer->adapterMode, CSL_MODE_NO_UI);
    // The layer holds the user data as signed and the recorder as unsigned; the cast compares the
    // same 32 bits.
    EXPECT_EQ(static_cast<std::uint32_t>(layer->messageUserData), m.user_data());
    EXPECT_EQ(layer->hostVersion, 0);
    EXPECT_STREQ(layer->help_file, "");
    // The length is bounded by 4 because the comparison must not rely on a terminator within the
    // field.
    EXPECT_EQ(std::string(layer->file_extension, strnlen(layer->file_extension, 4)), "");

    // The message slot is the caller's own callback: its user data first.
    ASSERT_NE(layer->callbacks.displayMessage, nullptr);
    // No layer code runs in between, and the five arguments all differ, so a swapped or dropped
    // one would show below.
    EXPECT_EQ(
        layer->callbacks.displayMessage(static_cast<std::int32_t>(m.user_data()), 1051000, 2, "Head", "Body"),
        0);
    ASSERT_EQ(m.messages.size(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(m.messages[0].user_data), m.user_data());
    EXPECT_EQ(m.messages[0].number, 1051000);
    EXPECT_EQ(m.messages[0].level, 2);
    EXPECT_EQ(m.messages[0].header, "Head");
    EXPECT_EQ(m.messages[0].text, "Body");
}

// The send rows go to the layer only for their own range, once.
TEST_F(HostCallbacksTest, ReadRangeHandsOverTheSendRowsForTheirRangeOnly) {
    CslRange sent{};
    CslCellTable rows = make_table({{"", "Jan"}, {"Boston", "12"}, {"Miami", "#MI"}}, &sent);
    // Moved to row 4, column 2, so the sent range is {4, 2, 3, 2} and a wrong start can be told
    // from a wrong size.
    sent.first_row = 4;
    sent.first_column = 2;
    ASSERT_TRUE(cvn::grid::testing::plant_send_rows(grid_, rows, sent));

    struct Case {
        const char* name;
        CslRange range;
    };
    // Each case changes one field of {4, 2, 3, 2}. The "rows" case, {4, 2, 2, 2}, lies wholly
    // inside the sent range and is refused all the same: the ranges must be equal, not merely
    // overlap.
    const Case kCases[] = {
        {"first row", {5, 2, 3, 2}},
        {"first column", {4, 3, 3, 2}},
        {"rows", {4, 2, 2, 2}},
        {"columns", {4, 2, 3, 3}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CslRange asked = c.range;
        CslCellTable out = nullptr;
        EXPECT_EQ(cb().readRange(sheet_.c_str(), &asked, &out, nullptr, 0, 1), 1);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(send_rows(grid_), rows) << "the rows stay with the grid";
        EXPECT_FALSE(send_rows_taken(grid_));
    }
    // From here the range is right, so the sheet name alone makes the next two calls fail.
    CslRange asked = sent;
    CslCellTable out = nullptr;
    EXPECT_EQ(cb().readRange("99999999", &asked, &out, nullptr, 0, 1), 1) << "no such grid";
    EXPECT_EQ(cb().readRange(nullptr, &asked, &out, nullptr, 0, 1), 1);
    EXPECT_EQ(out, nullptr);

    // The refusals above must not have used up the rows. Now the very pointer that was planted
    // comes out and the grid lets go of it.
    ASSERT_EQ(cb().readRange(sheet_.c_str(), &asked, &out, nullptr, 0, 1), 0);
    EXPECT_EQ(out, rows);
    EXPECT_TRUE(send_rows_taken(grid_));
    EXPECT_EQ(send_rows(grid_), nullptr) << "the layer owns them now";
    EXPECT_EQ(dump_text(out, sent), " | Jan\nBoston | 12\nMiami | #MI\n");

    CslCellTable again = nullptr;
    EXPECT_EQ(cb().readRange(sheet_.c_str(), &asked, &again, nullptr, 0, 1), 1) << "nothing left to give";
    EXPECT_EQ(again, nullptr);
    // The test stands in for the layer here, so it frees the table it was handed.
    free_table(out, sent);
}

// Each table written replaces (and frees) the one before; the grid's
// destruction frees the last.
TEST_F(HostCallbacksTest, WriteRangeKeepsTheLastTableAndFreesTheOneBefore) {
    // Taken with grid_ already made and compared again after its destruction, so the test counts
    // on the grid itself adding nothing to this number.
    const long before = cvn::sheet::testing::live_blocks();
    CslRange first_range{};
    CslCellTable first = make_table({{"Jan", "Feb"}, {"1", "2"}}, &first_range);
    const long with_first = cvn::sheet::testing::live_blocks();
    EXPECT_EQ(
        cb().writeRange(sheet_.c_str(), &first_range, first, "#Missing", "#NoAccess", 0, 0, 0, 0, nullptr),
        0);
    CslRange kept{};
    // The same pointer comes back: the table was taken over, not copied, and the test must not
    // free it.
    EXPECT_EQ(result_rows(grid_, &kept), first);

    CslRange second_range{};
    CslCellTable second = make_table({{"Qtr1"}, {"'Total"}, {"7"}}, &second_range);
    second_range.first_row = 3;
    // Taken before the second write, while both tables exist, so with_both - with_first is the
    // size of the second alone. If the tables took 9 and 7 blocks, the count would go from before
    // + 9 to before + 16, then fall to before + 7 when the write frees the first.
    const long with_both = cvn::sheet::testing::live_blocks();
    EXPECT_EQ(
        cb().writeRange(sheet_.c_str(), &second_range, second, "#Missing", "#NoAccess", 0, 0, 0, 0, nullptr),
        0);
    EXPECT_EQ(result_rows(grid_, &kept), second);
    EXPECT_EQ(kept.first_row, 3);
    EXPECT_EQ(kept.rows, 3);
    EXPECT_EQ(kept.columns, 1);
    EXPECT_EQ(cvn::sheet::testing::live_blocks(), before + (with_both - with_first))
        << "the first table freed";

    // A name that is no grid takes nothing.
    CslRange third_range{};
    CslCellTable third = make_table({{"x"}}, &third_range);
    EXPECT_EQ(cb().writeRange("0", &third_range, third, "", "", 0, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(result_rows(grid_, nullptr), second);
    // A refused write leaves the table with the caller.
    free_table(third, third_range);

    EXPECT_EQ(CvnGDestroyGrid(grid_), 0);
    EXPECT_EQ(cvn::sheet::testing::live_blocks(), before);
}

// Values are written through the callback and read back through it; the two names are also read as
// grid options, which shows that both ways reach the same value.
TEST_F(HostCallbacksTest, NamedValuesZeroFourAndFiveAreKeptAndCutToTheirFields) {
    const char* s = sheet_.c_str();
    EXPECT_EQ(cb().writeNamedValue(s, CSL_NAME_OPTIONS, "CvnOptions", "A9000"), 0);
    EXPECT_EQ(cb().writeNamedValue(s, CSL_NAME_ALIAS_TABLE, "CvnAliasTable", "LongNames"), 0);
    EXPECT_EQ(cb().writeNamedValue(s, CSL_NAME_LATEST, "CvnLatest", "Mar"), 0);
    // Starts at -1 so that a 0 can only come from the callback.
    std::int32_t rc = -1;
    EXPECT_EQ(read(CSL_NAME_OPTIONS, nullptr, &rc), "A9000");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(read(CSL_NAME_ALIAS_TABLE, nullptr, &rc), "LongNames");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(read(CSL_NAME_LATEST, nullptr, &rc), "Mar");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(option_text(CVNG_OPT_ALIAS_TABLE), "LongNames") << "named value 4 is option 11";
    EXPECT_EQ(option_text(CVNG_OPT_LATEST_MEMBER), "Mar") << "named value 5 is option 19";

    // Over-long texts: cut at a character boundary to the grid's fields
    // (127, 30, 79 bytes) on the way in; on the way out the options string
    // to the layer's 127, the two names whole (the layer's buffer for them
    // is larger than the grid's fields, and the layer itself refuses a
    // name too long for its own). "é" is two bytes.
    std::string e14;
    // 40 characters, 80 bytes.
    for (int i = 0; i < 40; ++i) e14 += "é";
    const std::string alias = "a" + e14;  // 81 bytes
    EXPECT_EQ(cb().writeNamedValue(s, CSL_NAME_ALIAS_TABLE, "CvnAliasTable", alias.c_str()), 0);
    // Byte 30 would be the first half of the 15th "é", so the cut falls back to 1 + 14 * 2 = 29
    // bytes.
    EXPECT_EQ(option_text(CVNG_OPT_ALIAS_TABLE), alias.substr(0, 29)) << "a and 14 characters of two bytes";
    EXPECT_EQ(read(CSL_NAME_ALIAS_TABLE), alias.substr(0, 29));

    // One-byte characters fill the field exactly, so this shows the plain limit of 79.
    const std::string latest(100, 'L');
    EXPECT_EQ(cb().writeNamedValue(s, CSL_NAME_LATEST, "CvnLatest", latest.c_str()), 0);
    EXPECT_EQ(option_text(CVNG_OPT_LATEST_MEMBER), std::string(79, 'L'));
    EXPECT_EQ(read(CSL_NAME_LATEST), std::string(79, 'L'));
    // Two leading bytes make the limit fall inside a character: 2 + 38 * 2 = 78, and byte 79 would
    // split the next "é". With one leading byte 79 would be a clean cut and the boundary rule
    // would go untested.
    const std::string latest_e = "bc" + e14;  // 82 bytes
    EXPECT_EQ(cb().writeNamedValue(s, CSL_NAME_LATEST, "CvnLatest", latest_e.c_str()), 0);
    EXPECT_EQ(option_text(CVNG_OPT_LATEST_MEMBER), latest_e.substr(0, 78));
    EXPECT_EQ(read(CSL_NAME_LATEST), latest_e.substr(0, 78));

    const std::string options(200, '1');
    EXPECT_EQ(cb().writeNamedValue(s, CSL_NAME_OPTIONS, "CvnOptions", options.c_str()), 0);
    EXPECT_EQ(read(CSL_NAME_OPTIONS), std::string(127, '1'));
}

// The return code alone does not tell what is in the buffer: a kind with no value gives 1 and an
// empty string, kind 6 gives 0 and writes nothing, an unknown sheet gives 1 and writes nothing.
TEST_F(HostCallbacksTest, OtherNamedValueKindsAndUnknownSheets) {
    std::int32_t rc = -1;
    for (std::int32_t kind : {CSL_NAME_DOUBLE_CLICK, CSL_NAME_RIGHT_MOUSE, CSL_NAME_CURRENCY}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(read(kind, nullptr, &rc), "") << "not found, empty";
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(cb().writeNamedValue(sheet_.c_str(), kind, "Name", "USD"), 0) << "ignored";
    }
    EXPECT_EQ(read(6, nullptr, &rc), std::string(259, 'x')) << "kind 6: nothing written";
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(cb().writeNamedValue(sheet_.c_str(), 6, "Name", "v"), 0);

    // "99999999" has the form of a sheet name but no grid; "1x" must not be taken for grid 1 by a
    // conversion that stops at the first non-digit.
    for (const char* other : {"Sheet1", "99999999", "", "1x"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(read(CSL_NAME_OPTIONS, other, &rc), std::string(259, 'x')) << "untouched";
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(cb().writeNamedValue(other, CSL_NAME_ALIAS_TABLE, "CvnAliasTable", "Other"), 1);
    }
    char buf[8] = "keep";
    EXPECT_EQ(cb().readNamedValue(nullptr, CSL_NAME_OPTIONS, "CvnOptions", buf), 1);
    // On a grid this kind is ignored with 0, so the 1 shows that the sheet is checked before the
    // kind.
    EXPECT_EQ(cb().writeNamedValue(nullptr, CSL_NAME_DOUBLE_CLICK, nullptr, nullptr), 1);
    EXPECT_STREQ(buf, "keep");
    // The refused writes of "Other" reached no grid, this one included.
    EXPECT_EQ(option_text(CVNG_OPT_ALIAS_TABLE), "Default");
}

TEST_F(HostCallbacksTest, BreakQuestionAndTheSlotsOfAVisibleSheet) {
    // 7 is neither answer, so it shows whether the callback wrote: 0 for a grid, still 7 for an
    // unknown sheet.
    std::int32_t pressed = 7;
    EXPECT_EQ(cb().checkUserBreak(sheet_.c_str(), &pressed), 0);
    EXPECT_EQ(pressed, 0);
    pressed = 7;
    EXPECT_EQ(cb().checkUserBreak("Sheet1", &pressed), 1);
    EXPECT_EQ(pressed, 7);

    const char* s = sheet_.c_str();
    CslRange r{0, 0, 1, 1};
    std::int32_t previous = 0;
    char name[16] = "keep";
    EXPECT_EQ(cb().showPivotFeedback(s, &r, &r, "", ""), 0);
    EXPECT_EQ(cb().insertCells(1, &r), 0);
    EXPECT_EQ(cb().selectRange(&r), 0);
    EXPECT_EQ(cb().newSheet("xBook", s, 0), 0);
    EXPECT_EQ(cb().saveOrCloseWorkbook("Book", 1), 0);
    EXPECT_EQ(cb().installAddinFunction(nullptr, 0), 0);
    // Succeeds without writing, so a caller has to set up its buffer beforehand.
    EXPECT_EQ(cb().getActiveSheetName(name, sizeof name), 0);
    EXPECT_STREQ(name, "keep");
    EXPECT_EQ(cb().clearSheet(s), 0);
    EXPECT_EQ(cb().getSelection(s, &r, 0), 0);
    EXPECT_EQ(cb().runAddinCommand(3), 0);
    EXPECT_EQ(cb().setStatusText("Busy"), 0);
    EXPECT_EQ(cb().setScreenUpdating(0, &previous), 0);
    EXPECT_EQ(cb().moveSheet(s, "Other", 1, 2), 0);
    EXPECT_EQ(cb().renameSheet(s, "New"), 0);
    EXPECT_EQ(cb().printSheet(s), 0);
    EXPECT_EQ(cb().setPageHeaderFooter("H", "F"), 0);
    EXPECT_EQ(cb().setNavigationCheck(1), 0);
    EXPECT_EQ(cvn::grid::testing::sheet_name(grid_), sheet_) << "renaming changes nothing";

    // Those that name a sheet refuse a name that is no grid.
    EXPECT_EQ(cb().showPivotFeedback("Sheet1", &r, &r, "", ""), 1);
    EXPECT_EQ(cb().clearSheet("Sheet1"), 1);
    EXPECT_EQ(cb().getSelection("Sheet1", &r, 0), 1);
    // The sheet to be moved is the name looked up: "Other" as the second name was accepted above,
    // while a real grid there does not help here.
    EXPECT_EQ(cb().moveSheet("Sheet1", s, 1, 2), 1);
    EXPECT_EQ(cb().renameSheet("Sheet1", "New"), 1);
    EXPECT_EQ(cb().printSheet(nullptr), 1);
    EXPECT_TRUE(messages_.messages.empty());
}

// Callbacks of a destroyed grid's name find nothing.
TEST_F(HostCallbacksTest, DestroyedGridIsNoLongerFound) {
    EXPECT_EQ(CvnGDestroyGrid(grid_), 0);
    std::int32_t rc = -1;
    EXPECT_EQ(read(CSL_NAME_OPTIONS, sheet_.c_str(), &rc), std::string(259, 'x'));
    EXPECT_EQ(rc, 1);
    std::int32_t pressed = 7;
    EXPECT_EQ(cb().checkUserBreak(sheet_.c_str(), &pressed), 1);
}

using HostRetrieveTest = ServerGridTest;

// The layer's own retrieval on a grid: it reads the rows the grid was sent,
// asks the server with the grid's options (suppress missing rows, set as
// option 6) and hands the answer to the grid.
TEST_F(HostRetrieveTest, LayerRetrievesAGridsSheetWithItsOptions) {
    MessageRecorder m;
    CVNG_HINSTANCE inst = start(m);
    CVNG_HGRID g = connected_grid(inst);
    ASSERT_EQ(CvnGSetGridOption(g, CVNG_OPT_SUPPRESS_MISSING, 1), 0);
    const std::string sheet = cvn::grid::testing::sheet_name(g);
    const std::uint16_t n = layer_number(inst);
    std::int32_t item = 0;
    ASSERT_EQ(cslGetSheetOption(n, sheet.c_str(), 6, &item, 0), 0);
    EXPECT_EQ(item, 1) << "the layer reads the option back from the grid";

    CslRange range{};
    CslCellTable rows = make_table({{"", "Jan"}, {"Miami", ""}, {"Boston", ""}}, &range);
    // The layer fetches these rows through readRange, so they must be planted before the retrieval
    // and with the same range that is passed to it.
    ASSERT_TRUE(cvn::grid::testing::plant_send_rows(g, rows, range));
    server_->clear_request_log();
    ASSERT_EQ(cslRetrieve(n, sheet.c_str(), &range, CSL_OP_RETRIEVE | CSL_OP_QUIET), 0);
    EXPECT_TRUE(cvn::grid::testing::send_rows_taken(g));
    CslRange got{};
    // The table stays the grid's; it is only looked at here and not freed.
    CslCellTable result = result_rows(g, &got);
    ASSERT_NE(result, nullptr);
    const std::string text = dump_text(result, got);
    EXPECT_EQ(text.find("Miami"), std::string::npos) << text;
    EXPECT_NE(text.find("Boston"), std::string::npos) << text;

    // With the option off the missing row comes back.
    ASSERT_EQ(CvnGSetGridOption(g, CVNG_OPT_SUPPRESS_MISSING, 0), 0);
    // The first retrieval took the rows away, so the second needs a new table.
    rows = make_table({{"", "Jan"}, {"Miami", ""}, {"Boston", ""}}, &range);
    ASSERT_TRUE(cvn::grid::testing::plant_send_rows(g, rows, range));
    ASSERT_EQ(cslRetrieve(n, sheet.c_str(), &range, CSL_OP_RETRIEVE | CSL_OP_QUIET), 0);
    // Fetched anew, because the second answer replaced the first table and freed it.
    result = result_rows(g, &got);
    ASSERT_NE(result, nullptr);
    EXPECT_NE(dump_text(result, got).find("Miami | #MI"), std::string::npos) << dump_text(result, got);
    EXPECT_TRUE(m.messages.empty());
}

}  // namespace
}  // namespace cvn::grid::test
