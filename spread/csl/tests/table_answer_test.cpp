// Table answer parsing against hand-built answers: cells of every record
// code with their styles (interactive, styles on) or attribute flags (no
// user interface), runs across rows, member entries and the dimension
// list, the user-break checks, layout instructions and their adjustment,
// the write step with its blank strips, and malformed answers of every
// kind, each refused with nothing read past the block and nothing leaked.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cvn/sheet/layer_fixture.hpp"
#include "table_answer.hpp"
#include "table_fixture.hpp"

namespace cvn::sheet::test {
namespace {

using cvn::test::hex;

// Header of an answer at (first_row, first_column) of rows x columns.
std::string answer_header(std::int32_t rows, std::int32_t columns, std::int32_t first_row = 0,
                          std::int32_t first_column = 0) {
    // Builds record 0x4e52 with a payload of 0x12 = 18 bytes: two bytes "04 00", then four 32-bit
    // values. The column stands before the row in both pairs, the reverse of the parameter order,
    // so a 2 x 3 answer at the origin ends with columns 3 and then rows 2.
    return "52 4e 12 00 04 00" + h32(first_column) + h32(first_row) + h32(columns) + h32(rows);
}
// Record 17 with an empty payload. The decoder insists on a dimension list after the header, so
// answers that need no dimensions still carry this one.
const char* const kNoDimensions = "11 00 00 00";

// The style store's fakes: every applied style is a new record holding its
// kind bits in its font height; each call and free is recorded.
struct StyleLog {
    // Kind bits of each successful call, in call order; a call that ran out of memory is not in
    // the list.
    std::vector<std::uint32_t> applied;
    std::vector<void*> entries;  // the dimension style entry of each call
    // Kind bits read back from each style as it is freed, so a test can tell which style was given
    // up and not just how many.
    std::vector<std::uint32_t> freed;
    std::vector<std::string> looked_up;
};
// The fakes are plain function pointers with no context argument, so they reach the running test's
// log through this global. SetUp points it at the fixture's log before the fakes are installed.
StyleLog* g_log = nullptr;
// Only the addresses matter: a test compares the pointer that reached fake_apply with the one
// fake_find gave out. The values are never read.
int g_dim_entries[4];

std::int32_t fake_apply(std::uint32_t bits, void*, void* dim_entry, CslCellStyle** out) {
    // The style comes from CSLAlloc rather than new, so styles count in live_blocks and take their
    // turn in fail_allocation_after. A style the decoder forgot would show as a leak.
    void* block = nullptr;
    *out = nullptr;
    if (CSLAlloc(sizeof(CslCellStyle), &block) != 0) return CSL_NO_MEMORY;
    auto* s = static_cast<CslCellStyle*>(block);
    s->font_height = bits;
    *out = s;
    // Logged after the allocation has succeeded, so applied and entries stay the same length and
    // index i of both belongs to the same call.
    g_log->applied.push_back(bits);
    g_log->entries.push_back(dim_entry);
    return 0;
}
std::int32_t fake_free(CslCellStyle** style) {
    if (style != nullptr && *style != nullptr) {
        // The bits have to be copied out before CSLFree, as the block cannot be read afterwards.
        g_log->freed.push_back((*style)->font_height);
        (void)CSLFree(*style);
        *style = nullptr;
    }
    return 0;
}
// Dimensions named "D0" to "D3" have style entries; others none.
std::int32_t fake_find(const char* name, void*, void** entry) {
    // Logged before the match, so names without an entry, such as "X", show up in looked_up too.
    g_log->looked_up.push_back(name);
    if (name[0] == 'D' && name[1] >= '0' && name[1] <= '3' && name[2] == '\0') {
        *entry = &g_dim_entries[name[1] - '0'];
        return 0;
    }
    // Nonzero means not found, and *entry is left as the caller set it. The decoder then has to go
    // on with a null entry, which MemberStylesUseTheDimensionEntryOfTheirIndex checks.
    return 1;
}

// Fixture for decoding one hand-built answer at a time. A test calls begin to get an instance of
// the wanted mode, then decode, and looks at table_ through the small accessors. The fixture owns
// table_ until a test passes it to write_answer; from then on the test must set table_ to null, or
// free_table would free it a second time.
class AnswerTest : public LayerTest {
protected:
    void SetUp() override {
        g_log = &log_;
        neighbours().vicApplyStyles = &fake_apply;
        neighbours().vicFreeCellStyle = &fake_free;
        neighbours().vicFindDimStyle = &fake_find;
        sheet_ = std::make_unique<CslSheetConnection>();
        std::strcpy(sheet_->sheet, "[Book1]Sheet1");
        sheet_->database_record = &db_;
    }
    void TearDown() override {
        // Goes first because free_table reads the mode from inst_ and frees styles through the
        // fakes, which write to g_log. For the same reason g_log is cleared last.
        free_table();
        LayerTest::TearDown();
        g_log = nullptr;
    }
    // An instance of the mode; styles (sheet option item 18) as given.
    void begin(std::int16_t mode, bool styles) {
        adapter_.reset();  // the adapter made last is the active one
        // Without the reset above, the assignment would construct the new adapter first and
        // destroy the old one after it, so the last event would be the end of an adapter and not
        // the making of one.
        adapter_ = std::make_unique<TestAdapter>(mode);
        n_ = start(*adapter_);
        inst_ = testing::instance(n_);
        ASSERT_NE(inst_, nullptr);
        sheet_->options.use_styles = styles ? 1 : 0;
        // Taken last, so blocks held by the instance and the adapter are part of the baseline. A
        // later difference comes from the answer's table, strings, styles or instructions.
        baseline_ = testing::live_blocks();
    }
    // start_answer and decode_answer of the hex answer; the table is kept.
    std::int32_t decode(const std::string& answer_hex, std::uint32_t flags = 0) {
        bytes_ = hex(answer_hex);
        return decode_bytes(flags);
    }
    std::int32_t decode_bytes(std::uint32_t flags = 0) {
        // Must come before start_answer: range_ still describes the old table here, and freeing
        // needs the old row and column counts. It also lets a test call decode repeatedly without
        // cleaning up in between.
        free_table();
        AnswerReader reader;
        // A refused header or dimension list returns here, before decode_answer is called, and
        // table_ stays null from the free above.
        if (const Status rc = start_answer(bytes_.data(), static_cast<std::uint32_t>(bytes_.size()),
                                           inst_->maxRows, inst_->maxColumns, reader, range_);
            !rc.ok())
            return rc.code();
        return decode_answer(*inst_, *sheet_, reader, range_, &table_, 77, flags).code();
    }
    void free_table() {
        // The free call needs the range the table was decoded with and the right mode. Without a
        // user interface a cell's head holds attribute flags instead of a style pointer, and
        // CSL_OP_QUIET is passed for such tables.
        if (table_ != nullptr)
            (void)CSLFreeSSInfo(table_, &range_, inst_->adapterMode == CSL_MODE_NO_UI ? CSL_OP_QUIET : 0);
        // Makes a second call harmless; the tests call this in loops and TearDown calls it once
        // more.
        table_ = nullptr;
    }
    CslCell& cell(std::int32_t r, std::int32_t c) { return table_[r][c]; }
    std::uint16_t type(std::int32_t r, std::int32_t c) { return table_[r][c].type; }
    // Gives the kind bits fake_apply stored in the style's font height. A cell without a style
    // gives 0, the same value the tables below use for "no style expected".
    std::uint32_t style_bits(std::int32_t r, std::int32_t c) {
        const CslCellStyle* s = table_[r][c].head.style;
        return s != nullptr ? s->font_height : 0;
    }
    std::uintptr_t attributes(std::int32_t r, std::int32_t c) { return table_[r][c].head.attributes; }

    // GoogleTest makes a new fixture object for each test, so the log starts empty there. Tests
    // that decode several answers clear it themselves where they count calls.
    StyleLog log_;
    CslDatabaseRecord db_{};
    std::unique_ptr<CslSheetConnection> sheet_;
    std::unique_ptr<TestAdapter> adapter_;
    std::uint16_t n_ = 0;
    CslInstance* inst_ = nullptr;
    long baseline_ = 0;
    std::vector<std::uint8_t> bytes_;
    CslRange range_{};
    CslCellTable table_ = nullptr;
};

// Record 8 carries strings back to back, each a length byte and its text. The payload of 9 bytes
// is 02 "ab" (3), 01 "c" (2) and 03 "def" (4), and it fills three cells without any cell count in
// the record.
TEST_F(AnswerTest, OneStringRecordOverThreeCells) {
    begin(CSL_MODE_INTERACTIVE, true);
    ASSERT_EQ(decode(answer_header(1, 3) + kNoDimensions + "08 00 09 00 02 61 62 01 63 03 64 65 66"), 0);
    const char* texts[] = {"ab", "c", "def"};
    // Gathers the address of each cell's text. Three different addresses prove that each cell owns
    // its block, which matters because the table is freed cell by cell.
    std::set<const void*> blocks;
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(type(0, c), CSL_CELL_STRING);
        EXPECT_EQ(counted_text(cell(0, c)), texts[c]);
        // The first byte is the length, so the text starts at index 1 and the NUL stands at length
        // + 1: index 3 for "ab".
        EXPECT_EQ(val(cell(0, c).value.counted[cell(0, c).value.counted[0] + 1]), 0) << "NUL after the text";
        EXPECT_EQ(val(cell(0, c).head.style), nullptr) << "strings get no style";
        blocks.insert(cell(0, c).value.counted);
    }
    EXPECT_EQ(blocks.size(), 3u);
}

TEST_F(AnswerTest, ZerosThenNumbersAndRunsAcrossRows) {
    begin(CSL_MODE_INTERACTIVE, false);
    ASSERT_EQ(
        decode(answer_header(1, 7) + kNoDimensions + "0a 00 02 00 05 00 10 00 10 00" + dbl(1.25) + dbl(-2)),
        0);
    // Record 10 states a count (5 zeros), whereas record 16 has none: its 16 payload bytes divided
    // by 8 give two numbers. Together they fill the 7 cells exactly.
    for (int c = 0; c < 5; ++c) EXPECT_EQ(type(0, c), CSL_CELL_ZERO) << c;
    EXPECT_EQ(type(0, 5), CSL_CELL_NUMBER);
    EXPECT_EQ(val(cell(0, 5).value.number), 1.25);
    EXPECT_EQ(val(cell(0, 6).value.number), -2);
    EXPECT_TRUE(log_.applied.empty()) << "styles off";

    // 3 x 2: three zeros run from row 0 into row 1, two missing follow.
    ASSERT_EQ(
        decode(answer_header(3, 2) + kNoDimensions + "13 00 02 00 03 00 0b 00 02 00 02 00 09 00 02 00 01 00"),
        0);
    // Cells are filled row by row, so cell i of the answer lies at row i / 2, column i % 2. Zeros
    // take cells 0 to 2, missing values cells 3 and 4, and the empty string cell 5, which is (2,
    // 1).
    EXPECT_EQ(type(0, 0), CSL_CELL_ZERO);
    EXPECT_EQ(type(1, 0), CSL_CELL_ZERO);
    EXPECT_EQ(type(1, 1), CSL_CELL_MISSING);
    EXPECT_EQ(type(2, 0), CSL_CELL_MISSING);
    EXPECT_EQ(type(2, 1), CSL_CELL_EMPTY_STRING);
}

// Every data-cell code: cell type, style bits (interactive, styles on) and
// attribute flags (no user interface).
struct CodeCase {
    std::uint16_t code;
    std::uint16_t type;
    // Bits expected from fake_apply with styles on; 0 means that no style call may happen at all.
    std::uint32_t style;
    // Expected head.attributes when the instance has no user interface.
    std::uint32_t flags;
};
// Style and flag columns go together: 0x10 pairs with flag 0x1, and 0x20 with flag 0x2. From code
// 64 to 277 the odd data codes take the first pair and the even ones the second. Code 101, for
// example, is odd, so its style is 0x1000 | 0x10 and its flags are 0x20 | 0x4 | 0x1. Empty strings
// and no-access cells have neither.
const CodeCase kCodes[] = {
    {9, CSL_CELL_EMPTY_STRING, 0, 0},      {10, CSL_CELL_ZERO, 0x20, 0x2},
    {11, CSL_CELL_MISSING, 0x20, 0x2},     {16, CSL_CELL_NUMBER, 0x20, 0x2},
    {19, CSL_CELL_ZERO, 0x10, 0x1},        {20, CSL_CELL_MISSING, 0x10, 0x1},
    {21, CSL_CELL_NUMBER, 0x10, 0x1},      {22, CSL_CELL_NOACCESS, 0, 0},
    {64, CSL_CELL_ZERO, 0x220, 0x6},       {67, CSL_CELL_MISSING, 0x210, 0x5},
    {69, CSL_CELL_NUMBER, 0x210, 0x5},     {70, CSL_CELL_NOACCESS, 0, 0},
    {96, CSL_CELL_ZERO, 0x1020, 0x26},     {101, CSL_CELL_NUMBER, 0x1010, 0x25},
    {102, CSL_CELL_NOACCESS, 0, 0},        {112, CSL_CELL_ZERO, 0x2020, 0x16},
    {115, CSL_CELL_MISSING, 0x2010, 0x15}, {116, CSL_CELL_NUMBER, 0x2020, 0x16},
    {129, CSL_CELL_ZERO, 0x810, 0xd},      {130, CSL_CELL_MISSING, 0x820, 0xe},
    {133, CSL_CELL_NUMBER, 0x810, 0xd},    {134, CSL_CELL_NOACCESS, 0, 0},
    {144, CSL_CELL_ZERO, 0x4020, 0x46},    {147, CSL_CELL_MISSING, 0x4010, 0x45},
    {148, CSL_CELL_NUMBER, 0x4020, 0x46},  {150, CSL_CELL_NOACCESS, 0, 0},
    {273, CSL_CELL_ZERO, 0x8010, 0x81},    {274, CSL_CELL_MISSING, 0x8020, 0x82},
    {277, CSL_CELL_NUMBER, 0x8010, 0x81},  {278, CSL_CELL_NOACCESS, 0, 0},
    {288, CSL_CELL_ZERO, 0x20, 0x2},       {289, CSL_CELL_ZERO, 0x10, 0x1},
    {290, CSL_CELL_MISSING, 0x20, 0x2},    {291, CSL_CELL_MISSING, 0x20, 0x2},  // counts as read/write
    {292, CSL_CELL_NUMBER, 0x20, 0x2},     {293, CSL_CELL_NUMBER, 0x20, 0x2},   // counts as read/write
    {294, CSL_CELL_NOACCESS, 0, 0},
};

// Builds the shortest record of a code that fills exactly one cell. Codes 288 and 289 take a count
// and object flags, 292 and 293 a double and object flags, other number codes just the double, and
// the rest a count of 1. The object flags are 0 here so that only the code itself decides the
// style.
std::string one_cell_record(std::uint16_t code) {
    if (code == 288 || code == 289) return h16(code) + "04 00 01 00 00 00";
    if (code == 292 || code == 293) return h16(code) + "0a 00" + dbl(4.5) + "00 00";
    const CodeCase* c = nullptr;
    for (const CodeCase& k : kCodes)
        if (k.code == code) c = &k;
    if (c != nullptr && c->type == CSL_CELL_NUMBER) return h16(code) + "08 00" + dbl(4.5);
    return h16(code) + "02 00 01 00";
}

TEST_F(AnswerTest, EveryDataCodeGivesItsTypeStyleAndFlags) {
    for (const bool no_ui : {false, true}) {
        begin(no_ui ? CSL_MODE_NO_UI : CSL_MODE_INTERACTIVE, true);
        for (const CodeCase& c : kCodes) {
            // The expected number of style calls is per code, so calls from the code before must
            // not be counted.
            log_.applied.clear();
            ASSERT_EQ(decode(answer_header(1, 1) + kNoDimensions + one_cell_record(c.code)), 0) << c.code;
            EXPECT_EQ(type(0, 0), c.type) << c.code;
            if (c.type == CSL_CELL_NUMBER) {
                EXPECT_EQ(val(cell(0, 0).value.number), 4.5) << c.code;
            }
            if (no_ui) {
                EXPECT_EQ(attributes(0, 0), c.flags) << c.code;
                EXPECT_TRUE(log_.applied.empty()) << c.code;
            } else {
                EXPECT_EQ(style_bits(0, 0), c.style) << c.code;
                // Catches what style_bits cannot: a style that was applied and then replaced or
                // dropped would leave the right bits but a second call in the log.
                EXPECT_EQ(log_.applied.size(), c.style != 0 ? 1u : 0u) << c.code;
            }
        }
        // The table has to go while the instance exists, since free_table reads its mode; begin
        // then makes a new instance for the second pass.
        free_table();
        (void)cslTerminate(n_);
        forget(n_);
    }
}

// Record 0x0121 = 289 gives two cells the object flags 6, that is bits 0x2 and 0x4. Each cell
// first gets the style of its code (0x10). The lowest object bit, 0x2, then replaces it with
// 0x1000, and bit 0x4, which alone would give 0x800, is ignored.
TEST_F(AnswerTest, ObjectFlagsOnlyTheFirstBitReplacesTheStyle) {
    begin(CSL_MODE_INTERACTIVE, true);
    ASSERT_EQ(decode(answer_header(1, 2) + kNoDimensions + "21 01 04 00 02 00 06 00"), 0);
    EXPECT_EQ(log_.applied, (std::vector<std::uint32_t>{0x10, 0x1000, 0x10, 0x1000}));
    EXPECT_EQ(log_.freed, (std::vector<std::uint32_t>{0x10, 0x10})) << "the read-only style was freed";
    EXPECT_EQ(style_bits(0, 0), 0x1000u);
    EXPECT_EQ(style_bits(0, 1), 0x1000u);
    // Each row drops the lowest bit of the row before, so the style shown belongs to the lowest
    // bit left: 0x1 gives 0x2000, 0x2 gives 0x1000, 0x4 gives 0x800, 0x8 gives 0x4000 and 0x10
    // gives 0x8000.
    const struct {
        std::uint16_t flags;
        std::uint32_t style;
    } order[] = {{0x1f, 0x2000}, {0x1e, 0x1000}, {0x1c, 0x800}, {0x18, 0x4000}, {0x10, 0x8000}};
    for (const auto& o : order) {
        ASSERT_EQ(decode(answer_header(1, 1) + kNoDimensions + "25 01 0a 00" + dbl(1) + h16(o.flags)), 0);
        EXPECT_EQ(style_bits(0, 0), o.style) << o.flags;
    }
}

// Flags can be combined in one integer, so here each object bit counts, unlike with styles. Object
// flags 6 on code 289 give 0x1 from the code plus 0x20 and 0x8, together 0x29. All five bits on
// code 292 give 0xfa.
TEST_F(AnswerTest, ObjectFlagsAddEveryFlagWithoutUserInterface) {
    begin(CSL_MODE_NO_UI, true);
    ASSERT_EQ(decode(answer_header(1, 1) + kNoDimensions + "21 01 04 00 01 00 06 00"), 0);
    EXPECT_EQ(attributes(0, 0), 0x1u | 0x20 | 0x8);
    ASSERT_EQ(decode(answer_header(1, 1) + kNoDimensions + "24 01 0a 00" + dbl(1) + "1f 00"), 0);
    EXPECT_EQ(attributes(0, 0), 0x2u | 0x10 | 0x20 | 0x8 | 0x40 | 0x80);
    EXPECT_TRUE(log_.applied.empty());
}

// A member entry is an attribute byte, a second byte, a length and the name. The low bits of the
// attribute byte are the dimension index, which ends up from bit 27 upwards: 0x23 is index 3 plus
// 0x20 (children). The second byte packs two numbers: 0x1a is member code 2 plus storage 3 shifted
// left by three.
TEST_F(AnswerTest, MemberEntriesWithoutUserInterface) {
    begin(CSL_MODE_NO_UI, false);
    ASSERT_EQ(decode(answer_header(1, 3) + kNoDimensions +
                     "12 00 10 00 23 09 03 4a 61 6e 40 00 01 41 a1 1a 03 44 65 66"),
              0);
    EXPECT_EQ(type(0, 0), CSL_CELL_MEMBER);
    EXPECT_EQ(counted_text(cell(0, 0)), "Jan");
    EXPECT_EQ(attributes(0, 0), (3u << 27) | 0x2 | 0x8 | 0x80);
    // attribute 0x40 (no parent), member code 0, no storage.
    EXPECT_EQ(attributes(0, 1), 0x1u | 0x4);
    // index 1, children, formula; member code 2, storage 3 (replicated).
    EXPECT_EQ(attributes(0, 2), (1u << 27) | 0x2 | 0x100 | 0x10 | 0x80);
}

// A dimension entry is a kind byte, a name length and the name. The list is looked up by name
// once, and a member finds its style entry by the index in its attribute byte. Index 1 reaches a
// dimension without an entry and index 3 one that does not exist; both must still get a style,
// with a null entry.
TEST_F(AnswerTest, MemberStylesUseTheDimensionEntryOfTheirIndex) {
    begin(CSL_MODE_INTERACTIVE, true);
    // Dimensions D0, X (no style entry), D2; members of index 0, 1, 2, 3.
    ASSERT_EQ(decode(answer_header(1, 4) + "11 00 0b 00 07 02 44 30 05 01 58 09 02 44 32" +
                     "12 00 10 00 20 00 01 61 01 01 01 62 82 0b 01 63 23 01 01 64"),
              0);
    EXPECT_EQ(log_.looked_up, (std::vector<std::string>{"D0", "X", "D2"}));
    EXPECT_EQ(val(sheet_->dimension_count), 3);
    EXPECT_EQ(val(sheet_->dimensions[0].kind), 7);
    EXPECT_STREQ(sheet_->dimensions[2].name, "D2");
    // One call per member: all the bits of a member are joined before the style is applied, not
    // applied one by one.
    ASSERT_EQ(log_.entries.size(), 4u);
    EXPECT_EQ(log_.entries[0], &g_dim_entries[0]);
    EXPECT_EQ(log_.entries[1], nullptr) << "X has no style entry";
    EXPECT_EQ(log_.entries[2], &g_dim_entries[2]);
    EXPECT_EQ(log_.entries[3], nullptr) << "index 3 is past the dimension count";
    EXPECT_EQ(type(0, 0), CSL_CELL_STRING);
    EXPECT_EQ(style_bits(0, 0), 0x1u | 0x2);                      // parent, child
    EXPECT_EQ(style_bits(0, 1), 0x4u | 0x2 | 0x8);                // no own style, child, shared
    EXPECT_EQ(style_bits(0, 2), 0x4u | 0x2 | 0x40 | 0x80 | 0x8);  // formula, dynamic, code 3
    EXPECT_EQ(style_bits(0, 3), 0x1u | 0x2 | 0x8);
}

TEST_F(AnswerTest, DimensionListRulesWithStylesOffAndLongLists) {
    begin(CSL_MODE_INTERACTIVE, false);
    // A count left over from an earlier answer, to show that decoding resets it even when the new
    // list is not taken up.
    sheet_->dimension_count = 5;
    ASSERT_EQ(decode(answer_header(1, 1) + "11 00 04 00 01 02 44 30 0a 00 02 00 01 00"), 0);
    EXPECT_EQ(val(sheet_->dimension_count), 0) << "emptied when the sheet has no styles";
    EXPECT_TRUE(log_.looked_up.empty());

    sheet_->options.use_styles = 1;
    std::string dims;
    // 34 entries of 3 bytes and one of 2 + 100 bytes, which gives the payload length of 204 used
    // below. The last three entries lie past the 32 that are kept, yet the reader still has to
    // step over them to reach the cell record.
    for (int i = 0; i < 34; ++i) dims += "05 01 41";
    const std::string long_name(100, 'n');
    dims += "06 64" + htext(long_name);
    ASSERT_EQ(decode(answer_header(1, 1) + "11 00" + h16(static_cast<std::uint16_t>(34 * 3 + 102)) + dims +
                     "0a 00 02 00 01 00"),
              0);
    EXPECT_EQ(val(sheet_->dimension_count), 32) << "entries past 32 are ignored";
    // The same long name alone (0x66 = 102 bytes of payload), so that it lands in entry 0 and the
    // cut to 80 bytes can be seen.
    ASSERT_EQ(decode(answer_header(1, 1) + "11 00 66 00 06 64" + htext(long_name) + "0a 00 02 00 01 00"), 0);
    EXPECT_EQ(std::string(sheet_->dimensions[0].name), std::string(80, 'n')) << "names over 80 bytes are cut";
}

// An unknown code is not a malformed answer: the result is 1 rather than CSL_BAD_ANSWER, the table
// is kept with the cells filled so far, and the rest stay CSL_CELL_NONE. Code 17 is in the list
// because the dimension list is known only in its place before the cells.
TEST_F(AnswerTest, UnknownCodeEndsWithOneAndUnfilledCells) {
    begin(CSL_MODE_INTERACTIVE, false);
    for (const char* code : {"0c 00", "0d 00", "0e 00", "0f 00", "11 00", "17 00", "47 00", "27 01"}) {
        ASSERT_EQ(decode(answer_header(1, 3) + kNoDimensions + "0a 00 02 00 01 00" + code + "02 00 01 00"), 1)
            << code;
        EXPECT_EQ(type(0, 0), CSL_CELL_ZERO);
        EXPECT_EQ(type(0, 1), CSL_CELL_NONE);
        EXPECT_EQ(type(0, 2), CSL_CELL_NONE);
    }
    // The records ending at a record boundary before the last cell.
    EXPECT_EQ(decode(answer_header(1, 3) + kNoDimensions + "0a 00 02 00 01 00"), 1);
}

// break_at is the number of the check that answers yes. With 100 rows there are four checks:
// before the table, at rows 0 and 64, and after the last cell. With 10 rows the one at row 64
// falls away, so the third is already the last. A break must leave no table and no blocks.
TEST_F(AnswerTest, UserBreakChecks) {
    const struct {
        int rows;
        int break_at;
        std::int32_t rc;
        const char* when;
    } cases[] = {
        {100, 1, CSL_USER_BREAK, "before the table is made"},
        {100, 2, CSL_USER_BREAK, "before row 0"},
        {100, 3, CSL_USER_BREAK, "before row 64"},
        {100, 4, CSL_USER_BREAK, "after the last cell"},
        {100, 5, 0, "no fifth check"},
        {10, 3, CSL_USER_BREAK, "after the last cell of a short answer"},
    };
    for (const auto& c : cases) {
        begin(CSL_MODE_INTERACTIVE, false);
        adapter_->break_at_check = c.break_at;
        const std::int32_t rc = decode(answer_header(c.rows, 1) + kNoDimensions + "0a 00 02 00" +
                                       h16(static_cast<std::uint16_t>(c.rows)));
        EXPECT_EQ(rc, c.rc) << c.when;
        if (rc == CSL_USER_BREAK) {
            EXPECT_EQ(table_, nullptr) << c.when;
            EXPECT_EQ(testing::live_blocks(), baseline_) << c.when;
        }
        free_table();
        (void)cslTerminate(n_);
        forget(n_);
    }
    // Macro calls are never asked.
    begin(CSL_MODE_INTERACTIVE, false);
    // The very first check would break, so a result of 0 shows that CSL_OP_MACRO skips the checks
    // altogether.
    adapter_->break_at_check = 1;
    EXPECT_EQ(decode(answer_header(2, 1) + kNoDimensions + "0a 00 02 00 02 00", CSL_OP_MACRO), 0);
}

// Lets allocation k fail for k = 1, 2, 3 and so on, until a decode gets through because it makes
// fewer than k allocations. Each failure must give CSL_NO_MEMORY, a null table and the block count
// of the start, however far the table was built. The bound of 30 only keeps the loop finite.
TEST_F(AnswerTest, OutOfMemoryAtEveryAllocation) {
    begin(CSL_MODE_INTERACTIVE, true);
    const std::string answer = answer_header(2, 2) + kNoDimensions + "08 00 04 00 01 61 01 62" +
                               "12 00 05 00 20 00 02 63 64 15 00 08 00" + dbl(3);
    int failures = 0;
    for (long k = 1; k < 30; ++k) {
        testing::fail_allocation_after(k);
        const std::int32_t rc = decode(answer);
        // Switched off before the checks, so that the pending failure cannot hit a later
        // allocation.
        testing::fail_allocation_after(0);
        if (rc == 0) break;
        ++failures;
        EXPECT_EQ(rc, CSL_NO_MEMORY) << k;
        EXPECT_EQ(table_, nullptr);
        EXPECT_EQ(testing::live_blocks(), baseline_) << k;
    }
    // Row array, two rows, three counted strings and the styles applied by
    // the fake (which allocate too) until every allocation has failed once.
    EXPECT_GE(failures, 6);
}

// ---- layout instructions --------------------------------------------------

std::string instruction(std::uint16_t type, std::int32_t a, std::int32_t b, std::int32_t c) {
    // One instruction record: 12 bytes of payload holding three 32-bit numbers. In the cases below
    // a is the position, b the number of rows or columns, and c the count where the type uses one.
    return h16(type) + "0c 00" + h32(a) + h32(b) + h32(c);
}

// Layout records stand between the dimension list and the cells: record 3 with the command (0x11 =
// 17), record 33 with the number of instructions, then the instructions. With position 5, size 2
// and count 3, types 1, 2, 23 and 24 ignore the third number and report a count of 1. Type 35
// takes its 9 rows from the answer's last row, not from the record.
TEST_F(AnswerTest, InstructionFieldsPerRecordType) {
    begin(CSL_MODE_INTERACTIVE, false);
    const struct {
        std::uint16_t type;
        CslLayoutInstruction expected;  // first row, first column, rows, columns, position, count, kind
    } cases[] = {
        {1, {0, 0, 2, 0, 5, 1, 1}},  {2, {0, 0, 0, 2, 5, 1, 2}},  {23, {0, 0, 2, 0, 5, 1, 3}},
        {24, {0, 0, 0, 2, 5, 1, 4}}, {34, {5, 0, 2, 3, 5, 3, 5}}, {35, {0, 5, 9, 2, 5, 3, 6}},
        {36, {0, 0, 2, 0, 5, 3, 7}}, {37, {0, 0, 0, 2, 5, 3, 8}}, {38, {5, 0, 2, 3, 5, 3, 9}},
    };
    for (const auto& c : cases) {
        // A 10 x 4 answer: last row 9, last column 3.
        bytes_ = hex(answer_header(10, 4) + kNoDimensions + "03 00 02 00 11 00 21 00 02 00 01 00" +
                     instruction(c.type, 5, 2, 3) + "0a 00 02 00 28 00");
        AnswerReader reader;
        ASSERT_EQ(
            start_answer(bytes_.data(), static_cast<std::uint32_t>(bytes_.size()), 100, 100, reader, range_),
            0);
        std::uint16_t command = 0, count = 0;
        CslLayoutInstruction** list = nullptr;
        ASSERT_EQ(read_layout_instructions(reader, &command, &count, &list), 0) << c.type;
        EXPECT_EQ(command, 17);
        ASSERT_EQ(count, 1);
        const CslLayoutInstruction got = *list[0];
        EXPECT_EQ(std::memcmp(&got, &c.expected, sizeof got), 0)
            << c.type << ": " << got.first_row << "," << got.first_column << "," << got.rows << ","
            << got.columns << " pos " << got.position << " count " << got.count << " kind " << got.kind;
        free_instructions(list, count);
        // The same reader goes on from where the instructions ended, so this also shows that they
        // were consumed exactly. The 0x28 = 40 zeros fill the 10 x 4 table.
        ASSERT_EQ(decode_answer(*inst_, *sheet_, reader, range_, &table_, 77, 0), 0) << "cells follow";
        free_table();
    }
    EXPECT_EQ(testing::live_blocks(), baseline_);
}

CslLayoutInstruction ins(std::uint16_t kind, std::int32_t position, std::int32_t size,
                         std::int32_t first = 0) {
    CslLayoutInstruction i{};
    i.kind = kind;
    i.position = position;
    i.count = 1;
    // Odd kinds work on rows and even kinds on columns, so the size and the first index go into
    // the matching pair of fields and the other pair stays 0.
    const bool rows = kind % 2 == 1;
    (rows ? i.rows : i.columns) = size;
    (rows ? i.first_row : i.first_column) = first;
    return i;
}

// Each instruction shifts those after it in the list that work on the same axis. Kinds 1, 2, 5 and
// 6 act as insertions here and 3, 4, 7 and 8 as deletions. The position and the first row or
// column are checked separately because they can differ: a deletion of 5 at 4 leaves position 4
// but first row 3.
TEST_F(AnswerTest, AdjustingInstructions) {
    const struct {
        const char* name;
        std::vector<CslLayoutInstruction> in;
        std::int32_t position, first;  // of the last instruction afterwards
        bool null_second = false;
    } cases[] = {
        {"2 rows inserted at 5 move a later one from 7 to 9", {ins(1, 5, 2), ins(1, 7, 1, 7)}, 9, 9},
        {"an insertion moves what starts at its position", {ins(5, 5, 2), ins(3, 5, 1, 5)}, 7, 7},
        {"earlier positions stay", {ins(1, 5, 2), ins(1, 4, 1, 4)}, 4, 4},
        {"column insertions leave row kinds", {ins(2, 1, 3), ins(1, 7, 1, 7)}, 7, 7},
        {"column insertions move column kinds", {ins(6, 1, 3), ins(4, 7, 1, 7)}, 10, 10},
        {"a deletion of 2 at 4 moves 9 to 7", {ins(3, 4, 2), ins(1, 9, 1, 9)}, 7, 7},
        {"a deletion stops at its position", {ins(7, 4, 5), ins(1, 5, 1, 5)}, 4, 3},
        {"deletions never go below 0", {ins(3, 0, 5), ins(1, 2, 1, 3)}, 0, 0},
        {"a column deletion", {ins(4, 2, 1), ins(8, 6, 1, 6)}, 5, 5},
        {"kind 9 changes nothing", {ins(9, 0, 5), ins(1, 7, 1, 7)}, 7, 7},
        {"kind 0 changes nothing", {ins(0, 0, 5), ins(1, 7, 1, 7)}, 7, 7},
        {"a null entry ends it", {ins(1, 0, 5), ins(1, 0, 1), ins(1, 7, 1, 7)}, 7, 7, true},
    };
    for (const auto& c : cases) {
        std::vector<CslLayoutInstruction> v = c.in;
        std::vector<CslLayoutInstruction*> p;
        // The pointers go into v's storage, so v must not grow after this loop.
        for (auto& i : v) p.push_back(&i);
        // Without the null the first entry, which inserts 5 at 0, would move the last one from 7
        // to 12. It stays at 7, so nothing behind a null entry is reached.
        if (c.null_second) p[1] = nullptr;
        EXPECT_EQ(cslAdjustRangeForDIPs(p.data(), static_cast<std::uint16_t>(p.size())), 0);
        const CslLayoutInstruction& last = v.back();
        const bool rows = last.kind % 2 == 1;
        EXPECT_EQ(val(last.position), c.position) << c.name;
        EXPECT_EQ(val(rows ? last.first_row : last.first_column), c.first) << c.name;
    }
    EXPECT_EQ(cslAdjustRangeForDIPs(nullptr, 3), 0);
    // Entries are adjusted in order: the second moves the third once more.
    std::vector<CslLayoutInstruction> v = {ins(1, 2, 1), ins(1, 3, 2), ins(1, 4, 1)};
    CslLayoutInstruction* p[] = {&v[0], &v[1], &v[2]};
    EXPECT_EQ(cslAdjustRangeForDIPs(p, 3), 0);
    // Inserting 1 at 2 moves the second from 3 to 4 and the third from 4 to 5. The second, now at
    // 4, inserts 2 and moves the third on to 7.
    EXPECT_EQ(val(v[1].position), 4);
    EXPECT_EQ(val(v[2].position), 7);
    EXPECT_EQ(cslOrdinalEntry(109)->address, reinterpret_cast<void (*)()>(&cslAdjustRangeForDIPs));
}

TEST_F(AnswerTest, MalformedInstructionRecords) {
    begin(CSL_MODE_INTERACTIVE, false);
    const std::string head = answer_header(4, 4) + kNoDimensions;
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"no record 3", "21 00 02 00 01 00" + instruction(1, 1, 1, 1)},
        {"no record 33", "03 00 02 00 11 00" + instruction(1, 1, 1, 1)},
        {"record 3 short", "03 00 01 00 11 21 00 02 00 00 00"},
        {"record 33 short", "03 00 02 00 11 00 21 00 01 00 01"},
        {"more promised than follow", "03 00 02 00 11 00 21 00 02 00 02 00" + instruction(1, 1, 1, 1)},
        {"an instruction under 12 bytes",
         "03 00 02 00 11 00 21 00 02 00 01 00 01 00 08 00 01 00 00 00 01 00 00 00"},
        {"a cell record in place of an instruction", "03 00 02 00 11 00 21 00 02 00 01 00 0a 00 02 00 10 00"},
        {"an instruction past the block", "03 00 02 00 11 00 21 00 02 00 01 00 01 00 0c 00 01 00 00 00"},
    };
    for (const auto& c : cases) {
        bytes_ = hex(head + c.body);
        AnswerReader reader;
        ASSERT_EQ(
            start_answer(bytes_.data(), static_cast<std::uint32_t>(bytes_.size()), 100, 100, reader, range_),
            0);
        // count starts at 7 so that the check for 0 below shows the call writes it on failure too,
        // and a caller may pass list and count to free_instructions whatever the result.
        std::uint16_t command = 0, count = 7;
        CslLayoutInstruction** list = nullptr;
        EXPECT_EQ(read_layout_instructions(reader, &command, &count, &list), CSL_BAD_ANSWER) << c.name;
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(count, 0);
    }
    // Out of memory for the array or any instruction: nothing left behind.
    bytes_ = hex(head + "03 00 02 00 11 00 21 00 02 00 03 00" + instruction(1, 1, 1, 1) +
                 instruction(2, 1, 1, 1) + instruction(23, 1, 1, 1));
    // Three instructions need four allocations, the pointer array and one block each. At k = 4 the
    // array and two instructions already exist and have to be freed again.
    for (long k = 1; k <= 4; ++k) {
        AnswerReader reader;
        ASSERT_EQ(
            start_answer(bytes_.data(), static_cast<std::uint32_t>(bytes_.size()), 100, 100, reader, range_),
            0);
        std::uint16_t command = 0, count = 0;
        CslLayoutInstruction** list = nullptr;
        testing::fail_allocation_after(k);
        EXPECT_EQ(read_layout_instructions(reader, &command, &count, &list), CSL_NO_MEMORY) << k;
        testing::fail_allocation_after(0);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(testing::live_blocks(), baseline_) << k;
    }
}

// ---- the write step -----------------------------------------------------

TEST_F(AnswerTest, WriteStepBlanksWhatTheAnswerDoesNotCover) {
    // The answer holds the numbers 0 to 23 in 4 rows of 6, in a payload of 0xc0 = 192 bytes. The
    // requested range is 10 x 10, so 4 columns to the right and 6 rows below are left over and
    // must be blanked.
    begin(CSL_MODE_INTERACTIVE, true);
    sheet_->options.adjust_columns = 1;
    std::strcpy(sheet_->options.missing_label, "#Missing");
    ASSERT_EQ(decode(answer_header(4, 6) + kNoDimensions + "10 00 c0 00" + std::string(24, ' ') +
                     [] {
                         std::string d;
                         for (int i = 0; i < 24; ++i) d += dbl(i);
                         return d;
                     }()),
              0);
    // Drops the calls made while the instance was started, since the whole list is compared below.
    adapter_->calls.clear();
    const CslRange requested{0, 0, 10, 10};
    EXPECT_EQ(write_answer(*inst_, "[Book1]Sheet1", *sheet_, requested, range_, table_, 0, 0, nullptr,
                           AnswerFit::Whole),
              0);
    table_ = nullptr;  // the write step freed it
    std::vector<std::string> calls;
    for (const Call& c : adapter_->calls) calls.push_back(c.name + " " + c.args);
    // The right strip has all 10 requested rows and the lower one all 10 columns, so the corner
    // from (4, 6) is blanked twice. Screen updating goes off before the first write and on after
    // the last one.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "setScreenUpdating 0",
                         "writeRange [Book1]Sheet1 0,0,4,6 mode=0 styles=1 adjust=1 count=0",
                         "writeRange [Book1]Sheet1 0,6,10,4 mode=0 styles=1 adjust=1 count=0",
                         "writeRange [Book1]Sheet1 4,0,6,10 mode=0 styles=1 adjust=1 count=0",
                         "setScreenUpdating 1",
                     }));
    EXPECT_TRUE(adapter_->screen_updating);
    const Sheet& s = adapter_->sheets["[Book1]Sheet1"];
    ASSERT_NE(s.at(3, 5), nullptr);
    // Row 3, column 5 is cell 3 * 6 + 5 = 23, the last number, so neither strip has overwritten
    // the answer.
    EXPECT_EQ(s.at(3, 5)->number, 23);
    EXPECT_EQ(testing::live_blocks(), baseline_) << "table, styles and strips freed";
}

// With AnswerFit::Requested the answer goes to the requested place and is cut to its size: 12 rows
// become 10, written at row 2, column 3. The 3 columns of the answer leave 10 - 3 = 7 for the
// right strip, which starts at column 6.
TEST_F(AnswerTest, WriteStepClipsToTheGivenRangeAndSkipsEmptyStrips) {
    begin(CSL_MODE_INTERACTIVE, false);
    ASSERT_EQ(decode(answer_header(12, 3) + kNoDimensions + "0a 00 02 00 24 00"), 0);
    adapter_->calls.clear();
    EXPECT_EQ(write_answer(*inst_, "S", *sheet_, CslRange{2, 3, 10, 10}, range_, table_, 0, 0, nullptr,
                           AnswerFit::Requested),
              0);
    table_ = nullptr;
    const auto writes = adapter_->calls_of("writeRange");
    ASSERT_EQ(writes.size(), 2u) << "no strip below: the written range has all requested rows";
    EXPECT_EQ(writes[0].args, "S 2,3,10,3 mode=0 styles=0 adjust=0 count=0");
    EXPECT_EQ(writes[1].args, "S 2,6,10,7 mode=0 styles=0 adjust=0 count=0");
    // The table must be freed by the range it was decoded with; going by the 10 rows written would
    // leave two rows behind.
    EXPECT_EQ(testing::live_blocks(), baseline_) << "all 12 rows of the table freed";

    // Preserve-formulas mode 1 blanks nothing.
    ASSERT_EQ(decode(answer_header(1, 1) + kNoDimensions + "0a 00 02 00 01 00"), 0);
    adapter_->calls.clear();
    EXPECT_EQ(write_answer(*inst_, "S", *sheet_, CslRange{0, 0, 5, 5}, range_, table_, 1, 0, nullptr,
                           AnswerFit::Whole),
              0);
    table_ = nullptr;
    EXPECT_EQ(adapter_->calls_of("writeRange").size(), 1u);
}

// An answer placed above and left of the requested range: the strips are
// cut to the requested range, and the user's cells next to it stay.
TEST_F(AnswerTest, WriteStepBlanksNothingOutsideTheRequestedRange) {
    begin(CSL_MODE_INTERACTIVE, false);
    ASSERT_EQ(decode(answer_header(3, 3) + kNoDimensions + "0a 00 02 00 09 00"), 0);
    Sheet& s = adapter_->sheets["S"];
    // Requested: rows 2 to 7, columns 2 to 7. The user's values beside it
    // (in the rows and columns the uncut strips reach), and one inside.
    const std::pair<std::int32_t, std::int32_t> outside[] = {{0, 5}, {1, 7}, {5, 0}, {7, 1}, {8, 4}, {4, 8}};
    // Each value is made from its own row and column, 71 at (7, 1) for instance, so the check
    // after the write can work it out again and would notice a moved cell.
    for (const auto& [r, c] : outside) s.set(r, c, SheetCell::of_number(r * 10 + c));
    s.set(6, 6, SheetCell::of_number(66));
    adapter_->calls.clear();
    EXPECT_EQ(write_answer(*inst_, "S", *sheet_, CslRange{2, 2, 6, 6}, range_, table_, 0, 0, nullptr,
                           AnswerFit::Whole),
              0);
    table_ = nullptr;
    const auto writes = adapter_->calls_of("writeRange");
    // The answer covers rows and columns 0 to 2, and the request is 2 to 7. The right strip is
    // therefore columns 3 to 7 in rows 2 to 7, and the lower one rows 3 to 7 in columns 2 to 7.
    // The answer itself is not cut and also writes above and left of the request.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].args, "S 0,0,3,3 mode=0 styles=0 adjust=0 count=0") << "the answer where it lies";
    EXPECT_EQ(writes[1].args, "S 2,3,6,5 mode=0 styles=0 adjust=0 count=0");
    EXPECT_EQ(writes[2].args, "S 3,2,5,6 mode=0 styles=0 adjust=0 count=0");
    for (const auto& [r, c] : outside) {
        ASSERT_NE(s.at(r, c), nullptr) << r << "," << c;
        EXPECT_EQ(s.at(r, c)->number, r * 10 + c) << r << "," << c;
    }
    EXPECT_TRUE(s.at(6, 6) == nullptr || s.at(6, 6)->kind == SheetCell::Kind::Empty) << "blanked";
    EXPECT_EQ(testing::live_blocks(), baseline_);
}

// Without a user interface the adapter takes over the table itself instead of reading the cells
// from it, so ownership passes with writeRange and the write step must not free it.
TEST_F(AnswerTest, WriteStepWithoutUserInterfaceHandsTheTableOver) {
    begin(CSL_MODE_NO_UI, false);
    ASSERT_EQ(
        decode(answer_header(2, 2) + kNoDimensions + "12 00 08 00 00 00 01 61 00 00 01 62 0a 00 02 00 02 00"),
        0);
    adapter_->calls.clear();
    // Remembered before the call so that the pointer the adapter kept can be compared with it: the
    // same table, not a copy.
    CslCellTable given = table_;
    EXPECT_EQ(write_answer(*inst_, "S", *sheet_, CslRange{0, 0, 10, 10}, range_, table_, 0, 0, nullptr,
                           AnswerFit::Whole),
              0);
    table_ = nullptr;
    EXPECT_EQ(adapter_->calls_of("writeRange").size(), 1u) << "no strips";
    ASSERT_EQ(adapter_->kept_tables.size(), 1u);
    EXPECT_EQ(adapter_->kept_tables[0].first, given);
    // The adapter frees it when it goes (ASan: once).
}

// The failure is armed only after the answer is decoded, so it hits the first allocation of the
// write step. The step must still free the answer's table and turn screen updating back on before
// it returns the error.
TEST_F(AnswerTest, WriteStepReportsAStripThatCannotBeMade) {
    begin(CSL_MODE_INTERACTIVE, false);
    ASSERT_EQ(decode(answer_header(1, 1) + kNoDimensions + "0a 00 02 00 01 00"), 0);
    testing::fail_allocation_after(1);
    EXPECT_EQ(write_answer(*inst_, "S", *sheet_, CslRange{0, 0, 3, 3}, range_, table_, 0, 0, nullptr,
                           AnswerFit::Whole),
              CSL_NO_MEMORY);
    testing::fail_allocation_after(0);
    table_ = nullptr;
    EXPECT_FALSE(adapter_->calls_of("setScreenUpdating").empty());
    EXPECT_TRUE(adapter_->screen_updating) << "screen updating is back";
    EXPECT_EQ(testing::live_blocks(), baseline_);
}

// ---- malformed answers ------------------------------------------------------

// Sound answers of every family (2 x 3 each).
std::vector<std::string> sound_answers() {
    // The dimension list holds "A" and "BC" in 7 bytes. With it the part before the first cell or
    // layout record is 33 bytes long in each sample, which the prefix test relies on.
    const std::string head = answer_header(2, 3) + "11 00 07 00 00 01 41 01 02 42 43";
    return {
        head + "08 00 06 00 01 61 00 02 62 63 0a 00 02 00 03 00",
        head + "12 00 0a 00 20 00 01 61 41 09 03 62 63 64 10 00 08 00" + dbl(1) + "16 00 02 00 03 00",
        head + "20 01 04 00 03 00 01 00 24 01 14 00" + dbl(1) + "02 00" + dbl(2) + "00 00 09 00 02 00 01 00",
        head + "03 00 02 00 11 00 21 00 02 00 01 00" + instruction(1, 1, 1, 1) + "13 00 02 00 06 00",
    };
}

// The offsets at which a record of the answer starts.
std::set<std::size_t> record_starts(const std::vector<std::uint8_t>& b) {
    std::set<std::size_t> starts;
    // Steps from record to record by 4 header bytes plus the little-endian length in bytes 2 and
    // 3. The end of the answer is not in the set, as no record starts there.
    for (std::size_t at = 0; at + 4 <= b.size(); at += 4u + (b[at + 2] | b[at + 3] << 8)) starts.insert(at);
    return starts;
}

// Cuts each sound answer at every length. A cut inside a record, or before the cells begin, must
// give CSL_BAD_ANSWER; a cut exactly between cell records looks like an answer that ended early
// and gives 1. No cut may leave a block behind.
TEST_F(AnswerTest, EveryCutPrefixIsRefusedOrEndsEarly) {
    for (const bool no_ui : {false, true}) {
        begin(no_ui ? CSL_MODE_NO_UI : CSL_MODE_INTERACTIVE, true);
        for (const std::string& answer : sound_answers()) {
            const std::vector<std::uint8_t> full = hex(answer);
            const std::set<std::size_t> starts = record_starts(full);
            // Header and dimension list take 33 bytes; a layout 28 more.
            const bool with_layout = full[33] == 3;
            const std::size_t cells_at = with_layout ? 61 : 33;
            for (std::size_t cut = 0; cut < full.size(); ++cut) {
                bytes_.assign(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
                bytes_.shrink_to_fit();  // ASan sees any read past the cut
                std::int32_t rc = 0;
                AnswerReader reader;
                rc = start_answer(bytes_.data(), static_cast<std::uint32_t>(cut), 100, 100, reader, range_)
                         .code();
                if (rc == 0 && with_layout) {
                    std::uint16_t command = 0, count = 0;
                    CslLayoutInstruction** list = nullptr;
                    rc = read_layout_instructions(reader, &command, &count, &list).code();
                    // Called on failure as well; list is then null and count 0.
                    free_instructions(list, count);
                }
                if (rc == 0) rc = decode_answer(*inst_, *sheet_, reader, range_, &table_, 77, 0).code();
                // Cut between two cell records: the records ended early.
                const bool boundary = cut >= cells_at && starts.count(cut) != 0;
                // A cut at cells_at itself counts as a boundary: there is no cell record at all,
                // and the result is still 1. Earlier record starts, such as offset 22 after the
                // header, do not count because the dimension list or the layout would be missing.
                EXPECT_EQ(rc, boundary ? 1 : CSL_BAD_ANSWER) << answer << " cut at " << cut;
                free_table();
                EXPECT_EQ(testing::live_blocks(), baseline_) << cut;
            }
            // The uncut answer must decode with 0, which shows that the refusals above come from
            // the cut and not from the sample.
            bytes_ = full;
            std::int32_t rc = 0;
            AnswerReader reader;
            rc = start_answer(bytes_.data(), static_cast<std::uint32_t>(bytes_.size()), 100, 100, reader,
                              range_)
                     .code();
            if (with_layout) {
                std::uint16_t command = 0, count = 0;
                CslLayoutInstruction** list = nullptr;
                // The layout records have to be taken off the reader before decode_answer, which
                // expects to start at the cells.
                ASSERT_EQ(read_layout_instructions(reader, &command, &count, &list), 0);
                free_instructions(list, count);
            }
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(decode_answer(*inst_, *sheet_, reader, range_, &table_, 77, 0), 0) << answer;
            free_table();
        }
        (void)cslTerminate(n_);
        forget(n_);
    }
}

// Each answer breaks one rule while its record lengths mostly stay inside the block. The string of
// length 3 with 2 bytes of payload, for instance, is followed by another record, so reading on
// would stay within the memory and ASan would see nothing; the returned code has to show it.
TEST_F(AnswerTest, BoundCasesAreRefused) {
    begin(CSL_MODE_INTERACTIVE, true);
    const std::string head = answer_header(1, 2) + kNoDimensions;
    const struct {
        const char* name;
        std::string answer;
    } cases[] = {
        {"no header", kNoDimensions + std::string("0a 00 02 00 02 00")},
        {"header payload under 18",
         "52 4e 11 00 04 00 00 00 00 00 00 00 00 00 02 00 00 00 01 00 00 11 00 00 00"},
        {"no dimension list", answer_header(1, 2) + "0a 00 02 00 02 00"},
        {"zero rows", answer_header(0, 2) + kNoDimensions},
        {"negative columns", answer_header(1, -1) + kNoDimensions},
        {"more rows than the limit", answer_header(65537, 1) + kNoDimensions + "0a 00 02 00 01 00"},
        {"more columns than the limit", answer_header(1, 257) + kNoDimensions + "0a 00 02 00 01 00"},
        {"a range past the coordinates", answer_header(2, 2, 0x7fffffff, 0) + kNoDimensions},
        {"dimension entry over its payload",
         answer_header(1, 2) + "11 00 04 00 00 05 41 42 0a 00 02 00 02 00"},
        {"dimension entry without its length", answer_header(1, 2) + "11 00 01 00 00 0a 00 02 00 02 00"},
        {"string past its payload", head + "08 00 03 00 03 61 62 0a 00 02 00 01 00"},
        {"member past its payload", head + "12 00 05 00 00 00 03 61 62 0a 00 02 00 01 00"},
        {"member entry under 3 bytes", head + "12 00 02 00 00 00 0a 00 02 00 01 00"},
        {"numbers not a multiple of 8", head + "10 00 0c 00" + dbl(1) + "00 00 00 00"},
        {"292 not a multiple of 10", head + "24 01 10 00" + dbl(1) + dbl(2)},
        {"a run of 0 cells", head + "0a 00 02 00 00 00 0a 00 02 00 02 00"},
        {"a string run without payload", head + "08 00 00 00 0a 00 02 00 02 00"},
        {"a member run without payload", head + "12 00 00 00 0a 00 02 00 02 00"},
        {"a number run without payload", head + "10 00 00 00 0a 00 02 00 02 00"},
        {"a run shorter than its count", head + "0a 00 01 00 02"},
        {"288 without its object flags", head + "20 01 02 00 02 00"},
        {"289 with a 3-byte payload", head + "21 01 03 00 02 00 01"},
    };
    for (const auto& c : cases) {
        bytes_ = hex(c.answer);
        EXPECT_EQ(decode_bytes(), CSL_BAD_ANSWER) << c.name;
        EXPECT_EQ(table_, nullptr) << c.name;
        // Refusal may come after some cells are filled, as with the string or number records here,
        // so the partly built table must be gone too.
        EXPECT_EQ(testing::live_blocks(), baseline_) << c.name;
    }
}

// The high byte of each length is 01, so "08 00 02 01" claims 0x102 = 258 bytes where 2 follow.
// The length has to be checked against the end of the block before any of the payload is used.
TEST_F(AnswerTest, LyingLengthsOfEveryFamily) {
    begin(CSL_MODE_INTERACTIVE, true);
    const std::string head = answer_header(1, 4) + kNoDimensions;
    // Each record claims 0x100 bytes more than the block holds.
    for (const std::string& rec : std::vector<std::string>{
             "08 00 02 01 01 61", "09 00 02 01 04 00", "0a 00 02 01 04 00", "10 00 08 01" + dbl(1),
             "12 00 05 01 00 00 01 61", "16 00 02 01 04 00", "20 01 04 01 04 00 01 00",
             "24 01 0a 01" + dbl(1) + "00 00", "15 00 08 01" + dbl(1)}) {
        bytes_ = hex(head + rec);
        EXPECT_EQ(decode_bytes(), CSL_BAD_ANSWER) << rec;
        EXPECT_EQ(testing::live_blocks(), baseline_) << rec;
    }
    // The dimension list claims 9 bytes and 3 follow.
    bytes_ = hex(answer_header(1, 1) + "11 00 09 00 00 01 41");
    EXPECT_EQ(decode_bytes(), CSL_BAD_ANSWER) << "record 17";
    // The header claims 0x40 = 64 bytes; the usual 18 are there and the block ends after them.
    bytes_ = hex("52 4e 40 00 04 00 00 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00");
    EXPECT_EQ(decode_bytes(), CSL_BAD_ANSWER) << "header";
}

}  // namespace
}  // namespace cvn::sheet::test
