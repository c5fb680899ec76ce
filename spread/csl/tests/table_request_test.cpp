// Table request encoding against hand-built byte fixtures: the header and
// the operation's records, cells turned into runs and skips with their
// limits, the attached-object records, the option bit tables, and a buffer
// that grows (and fails to grow) under the request.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cvn/sheet/layer_fixture.hpp"
#include "table_fixture.hpp"
#include "table_request.hpp"

namespace cvn::sheet::test {
namespace {

using cvn::test::to_hex;

// Builds requests in an instance's buffer and compares the bytes as hex text. begin_request opens
// the buffer with a 30-byte header, the add functions and encode_cells append records behind it,
// and request_bytes gives a view of the result. Apart from the header's fixed start, a record is a
// two-byte kind, a two-byte payload length and the payload, low byte first, which is why so many
// checks start at offset 30 or 34. Later tests check option and attribute bits on their own, then
// make the buffer grow, fail or refuse appends.
std::string bytes_of(const CslInstance& inst) {
    const std::span<const std::uint8_t> b = request_bytes(inst);
    return to_hex(b.data(), b.size());
}

// The header of a range with the test adapter's answer limits (256
// columns, 65536 rows): first column, first row, columns, rows.
std::string header(std::int32_t first_row, std::int32_t first_column, std::int32_t rows,
                   std::int32_t columns) {
    // The arguments come row first but the bytes go out column first, so the pairs are swapped
    // here. The length 1a 00 is 26, the bytes after the first four. The answer limits are fixed in
    // the text, so this helper fits only requests begun with 65536 rows and 256 columns; tests
    // with other limits spell out their header.
    return "52 4e 1a 00 04 00" + h32(first_column) + h32(first_row) + h32(columns) + h32(rows) +
           "00 01 00 00 00 00 01 00";
}

class RequestTest : public LayerTest {
protected:
    void SetUp() override {
        n_ = start(adapter_);
        inst_ = testing::instance(n_);
        ASSERT_NE(inst_, nullptr);
    }
    // Header and cells of the grid, as the builder writes them.
    std::string encode(Grid& g) {
        // EXPECT is used because a fatal assertion can return only from a void function, and this
        // one returns a string. After a failure the bytes are still compared, so the calling test
        // fails too.
        EXPECT_EQ(begin_request(*inst_, g.range(), inst_->maxRows, inst_->maxColumns), 0);
        EXPECT_EQ(encode_cells(*inst_, g.range(), g.table()), 0);
        return bytes_of(*inst_);
    }
    TestAdapter adapter_;
    std::uint16_t n_ = 0;
    CslInstance* inst_ = nullptr;
};

TEST_F(RequestTest, HeaderIsColumnFirstAndCommandFollows) {
    // A CslRange is first row, first column, rows, columns. With 2, 1, 300, 250 the four values
    // differ, so swapped fields would show: 250 is fa 00 and 300 is 2c 01.
    const CslRange range{2, 1, 300, 250};
    ASSERT_EQ(begin_request(*inst_, range, inst_->maxRows, inst_->maxColumns), 0);
    ASSERT_EQ(add_command(*inst_, CSL_CMD_RETRIEVE, 0x4c6), 0);
    // offset 0: header (first column 1, first row 2, 250 columns, 300 rows,
    // answer limits 256 columns and 65536 rows); offset 30: command.
    EXPECT_EQ(bytes_of(*inst_), norm("52 4e 1a 00 04 00 01 00 00 00 02 00 00 00 fa 00 00 00 2c 01 00 00"
                                     "00 01 00 00 00 00 01 00"
                                     "03 00 04 00 10 00 c6 04"));
}

TEST_F(RequestTest, EmptyRangesBecomeSkipsOfAtMost64000) {
    const struct {
        std::int32_t rows, columns;
        const char* skips;
    } cases[] = {
        {2, 3, "09 00 02 00 06 00"},
        {1, 64000, "09 00 02 00 00 fa"},
        {1, 64001, "09 00 02 00 00 fa 09 00 02 00 01 00"},
        {300, 250, "09 00 02 00 00 fa 09 00 02 00 f8 2a"},  // 75000 = 64000 + 11000
        {2, 100000,
         "09 00 02 00 00 fa 09 00 02 00 00 fa 09 00 02 00 00 fa 09 00 02 00 40 1f"},  // 192000 + 8000
    };
    // A new grid holds empty cells, and the skip counts cells in row order without stopping at a
    // row end: 2 by 3 gives one skip of 6. Longer stretches are cut at 64000, so 200000 cells
    // become three full skips and one of 8000. A full 64000 is still allowed in one record.
    for (const auto& c : cases) {
        Grid g(c.rows, c.columns);
        EXPECT_EQ(encode(g), norm(header(0, 0, c.rows, c.columns) + c.skips)) << c.rows << "x" << c.columns;
    }
}

TEST_F(RequestTest, SeventyThousandZerosMakeTwoRuns) {
    Grid g(700, 100);
    // Zeros with and without a formula alternate by row, yet they share a run. If the two types
    // were kept apart there would be 700 runs of 100 instead of 64000 and 6000.
    for (int r = 0; r < 700; ++r)
        for (int c = 0; c < 100; ++c) g.type(r, c, r % 2 ? CSL_CELL_F_ZERO : CSL_CELL_ZERO);
    // offset 30: zero run of 64000; offset 36: zero run of 6000.
    EXPECT_EQ(encode(g), norm(header(0, 0, 700, 100) + "0a 00 02 00 00 fa 0a 00 02 00 70 17"));
}

TEST_F(RequestTest, CountedRunsOfEachKind) {
    // Neighbours of the same kind are counted together whether or not they carry a formula, and a
    // change of kind closes the run. Unlike numbers and strings, these records hold a count and no
    // values.
    Grid g(1, 6);
    g.type(0, 0, CSL_CELL_MISSING);
    g.type(0, 1, CSL_CELL_F_MISSING);
    g.type(0, 2, CSL_CELL_NOACCESS);
    g.type(0, 3, CSL_CELL_F_NOACCESS);
    g.type(0, 4, CSL_CELL_EMPTY);
    g.type(0, 5, CSL_CELL_ZERO);
    EXPECT_EQ(encode(g), norm(header(0, 0, 1, 6) + "0b 00 02 00 02 00"     // offset 30: missing x2
                                                   "16 00 02 00 02 00"     // offset 36: no-access x2
                                                   "09 00 02 00 01 00"     // offset 42: the empty cell
                                                   "0a 00 02 00 01 00"));  // offset 48: zero
}

TEST_F(RequestTest, EightThousandNumbersMake7999AndOne) {
    Grid g(1, 8000);
    // The added half and the rising column number give each cell its own value, so the checks
    // below can tell whether a number landed at the right place.
    for (int c = 0; c < 8000; ++c) g.number(0, c, c + 0.5);
    ASSERT_EQ(begin_request(*inst_, g.range(), inst_->maxRows, inst_->maxColumns), 0);
    ASSERT_EQ(encode_cells(*inst_, g.range(), g.table()), 0);
    const std::span<const std::uint8_t> b = request_bytes(*inst_);
    // The limit for value bytes is stricter than for counts: 8000 numbers would fill exactly 64000
    // bytes, so the run closes at 7999, or 63992 bytes. The sum is header, record head, first run,
    // record head, last number.
    ASSERT_EQ(b.size(), 30u + 4 + 7999 * 8 + 4 + 8);
    EXPECT_EQ(to_hex(b.data() + 30, 4), norm("10 00 f8 f9"));  // 63992 bytes
    EXPECT_EQ(to_hex(b.data() + 34, 8), dbl(0.5));
    EXPECT_EQ(to_hex(b.data() + 34 + 7998 * 8, 8), dbl(7998.5));
    // The second record starts at 30 + 4 + 63992 = 64026. It shows that the number which did not
    // fit opens a new run and is not lost.
    EXPECT_EQ(to_hex(b.data() + 64026, 12), norm("10 00 08 00" + dbl(7999.5)));
}

TEST_F(RequestTest, CellSequencesAndTheirRecords) {
    const struct {
        const char* name;
        void (*fill)(Grid&);
        std::string cells;
    } cases[] = {
        {"number, string, number",
         [](Grid& g) {
             // A string entry is a length byte and its characters, so "hi" makes a payload of 3
             // bytes. The string closes the first number run, and the number after it opens
             // another.
             g.number(0, 0, 1.5);
             g.text(0, 1, "hi");
             g.number(0, 2, 2.5);
         },
         "10 00 08 00" + dbl(1.5) + "08 00 03 00 02 68 69 10 00 08 00" + dbl(2.5)},
        {"formula only between numbers",
         [](Grid& g) {
             // A cell with nothing but a formula is sent as a skip of one, which keeps the later
             // number in its place on the receiving side.
             g.number(0, 0, 1.5);
             g.type(0, 1, CSL_CELL_F_ONLY);
             g.number(0, 2, 2.5);
         },
         "10 00 08 00" + dbl(1.5) + "09 00 02 00 01 00 10 00 08 00" + dbl(2.5)},
        {"empty first cell starts with a skip",
         [](Grid& g) {
             // An empty string counts as an empty cell. The third cell is left untouched and gives
             // the trailing skip, so empty cells at the end are sent as well.
             g.type(0, 0, CSL_CELL_EMPTY_STRING);
             g.number(0, 1, 1.5);
         },
         "09 00 02 00 01 00 10 00 08 00" + dbl(1.5) + "09 00 02 00 01 00"},
        {"first cell never makes a skip; numbers with formula join the run",
         [](Grid& g) {
             // The number with a formula sends its value just like a plain one, so the three join
             // into one run of 3 * 8 = 24 bytes, or 18 00.
             g.number(0, 0, 1.5);
             g.formula_number(0, 1, 2.5);
             g.number(0, 2, 3.5);
         },
         "10 00 18 00" + dbl(1.5) + dbl(2.5) + dbl(3.5)},
        {"member names and grid texts: strings; strings with formula join",
         [](Grid& g) {
             // The member name and the plain text share a run of 2 + 3 = 5 bytes. The third cell
             // is given a type but no text, and it comes out as a skip of one.
             g.text(0, 0, "a", CSL_CELL_MEMBER);
             g.text(0, 1, "bc");
             g.type(0, 2, CSL_CELL_GRID_TEXT);
         },
         "08 00 05 00 01 61 02 62 63 09 00 02 00 01 00"},
    };
    for (const auto& c : cases) {
        Grid g(1, 3);
        c.fill(g);
        EXPECT_EQ(encode(g), norm(header(0, 0, 1, 3) + c.cells)) << c.name;
    }
}

TEST_F(RequestTest, SkipsCrossRowsOfAnOffsetRange) {
    Grid g(CslRange{10, 4, 3, 2});
    // Grid positions count from the corner of the range, so (0, 1) here is the sheet cell (10, 5).
    // The header alone carries the offset; runs and skips count through the six cells of the
    // range.
    g.number(0, 1, 1.0);
    g.number(2, 0, 2.0);
    // (10,5) is the second cell; (12,4) is three cells later; one trails.
    EXPECT_EQ(encode(g), norm(header(10, 4, 3, 2) + "09 00 02 00 01 00 10 00 08 00" + dbl(1.0) +
                              "09 00 02 00 02 00 10 00 08 00" + dbl(2.0) + "09 00 02 00 01 00"));
}

TEST_F(RequestTest, StringRunsStayBelow64000Bytes) {
    const std::string s255(255, 'x');
    const std::string s254(254, 'y');
    // 249 entries of 256 bytes fill 63744; one of 255 more fits (63999).
    for (const bool last_fits : {true, false}) {
        Grid g(1, 250);
        for (int c = 0; c < 249; ++c) g.text(0, c, s255);
        // One byte decides the outcome. An entry of 254 characters takes 255 bytes and brings the
        // run to 63999, while 255 characters would bring it to exactly 64000, which is not
        // allowed, so that string moves to a second run.
        g.text(0, 249, last_fits ? s254 : s255);
        ASSERT_EQ(begin_request(*inst_, g.range(), inst_->maxRows, inst_->maxColumns), 0);
        ASSERT_EQ(encode_cells(*inst_, g.range(), g.table()), 0);
        const std::span<const std::uint8_t> b = request_bytes(*inst_);
        if (last_fits) {
            ASSERT_EQ(b.size(), 30u + 4 + 63999);
            EXPECT_EQ(to_hex(b.data() + 30, 4), norm("08 00 ff f9"));
            // The last entry begins right after the 249 full ones: fe is its length, 254, and 79
            // is the first y.
            EXPECT_EQ(to_hex(b.data() + 34 + 63744, 2), norm("fe 79"));
        } else {
            ASSERT_EQ(b.size(), 30u + 4 + 63744 + 4 + 256);
            EXPECT_EQ(to_hex(b.data() + 30, 4), norm("08 00 00 f9"));
            // The whole string goes into the new run, length byte included: 256 bytes, written as
            // 00 01. A string is not split between two runs.
            EXPECT_EQ(to_hex(b.data() + 30 + 4 + 63744, 6), norm("08 00 00 01 ff 78"));
        }
    }
}

TEST_F(RequestTest, RangeListIsColumnFirstAndEndsAtZeroRows) {
    // Rows come before columns in the call, but the header holds them the other way round: 20
    // columns as 14, then 10 rows as 0a.
    ASSERT_EQ(begin_request(*inst_, CslRange{0, 0, 1, 1}, 10, 20), 0);
    // The third range has zero rows and ends the list, so the valid fourth one is not sent. The
    // two that remain take 16 bytes each, hence the length 20 00, and the range {1, 2, 3, 4} goes
    // out as 2, 1, 4, 3.
    const CslRange ranges[] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 9, 0, 9}, {1, 1, 1, 1}};
    ASSERT_EQ(add_ranges(*inst_, ranges), 0);
    EXPECT_EQ(bytes_of(*inst_), norm("52 4e 1a 00 04 00 00 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00"
                                     "14 00 00 00 0a 00 00 00"
                                     "04 00 20 00 02 00 00 00 01 00 00 00 04 00 00 00 03 00 00 00"
                                     "06 00 00 00 05 00 00 00 08 00 00 00 07 00 00 00"));
}

TEST_F(RequestTest, OperationRecords) {
    // The limits are given as 65536 and 256 so that the request matches the text made by header().
    ASSERT_EQ(begin_request(*inst_, CslRange{0, 0, 1, 1}, 65536, 256), 0);
    CslRange cell1{3, 1, 1, 1}, cell2{7, 2, 1, 1}, cell3{8, 5, 1, 1};
    CslCascadeMember m3{nullptr, 9, &cell3, nullptr};
    CslCascadeMember m2{nullptr, 6, &cell2, &m3};
    CslCascadeMember m1{nullptr, 3, &cell1, &m2};
    // Three members are chained but the count is 2, so the third one leaves no bytes. An entry
    // takes 10 bytes, a four-byte row, a four-byte column and a two-byte kind, and two of them
    // make the length 14 00. The row comes first here, unlike in the header and the range list.
    ASSERT_EQ(add_cascade_members(*inst_, 2, &m1), 0);  // the count bounds the chain
    ASSERT_EQ(add_link_flag(*inst_, 1), 0);
    // The two arguments have different widths in the record: the first is written in two bytes and
    // the second in four, which gives the length 6.
    ASSERT_EQ(add_link_kind(*inst_, 2, 1), 0);
    std::uint8_t block[32];
    // Rising byte values make a shifted or reordered copy visible; the block is expected to go out
    // unchanged in its 32 bytes.
    for (int i = 0; i < 32; ++i) block[i] = static_cast<std::uint8_t>(i);
    ASSERT_EQ(add_name_block(*inst_, block), 0);
    const std::string b32 = to_hex(block, 32);
    EXPECT_EQ(bytes_of(*inst_), norm(header(0, 0, 1, 1) +
                                     "19 00 14 00 03 00 00 00 01 00 00 00 04 00 "  // level 3 -> kind 4
                                     "07 00 00 00 02 00 00 00 03 00"               // level 6 -> kind 3
                                     "30 00 04 00 01 00 00 00"                     // link flag
                                     "31 00 06 00 02 00 01 00 00 00"               // link kind
                                     "33 00 20 00" +
                                     b32));
}

TEST_F(RequestTest, CascadeKindsOfEveryLevel) {
    // The index is the level and the value is the kind on the wire. Levels 1 and 2 keep their
    // number, 3 to 5 move up by one, 6 takes the free 3, and the ends 0 and 7 give 0.
    const std::uint16_t kinds[] = {0, 1, 2, 4, 5, 6, 3, 0};
    for (std::int32_t level = 0; level < 8; ++level) {
        // begin_request starts the buffer afresh although the former request was not sent or
        // discarded; the fixed offset below relies on that.
        ASSERT_EQ(begin_request(*inst_, CslRange{0, 0, 1, 1}, 1, 1), 0);
        CslRange cell{0, 0, 1, 1};
        CslCascadeMember m{nullptr, level, &cell, nullptr};
        ASSERT_EQ(add_cascade_members(*inst_, 1, &m), 0);
        // Past the 30-byte header and the 4-byte record head lie row and column, 8 bytes together,
        // so this reads the low byte of the kind.
        EXPECT_EQ(request_bytes(*inst_)[30 + 4 + 8], kinds[level]) << level;
    }
}

TEST_F(RequestTest, AttachedObjectRecords) {
    std::uint8_t address[32];
    for (int i = 0; i < 32; ++i) address[i] = static_cast<std::uint8_t>(0xa0 + i);
    auto note = std::make_unique<CslLinkNote>();
    // The four bytes of header0 differ, so their order shows. In the record header4 comes first,
    // cut to two bytes, and header0 follows in four: 07 00, then 04 03 02 01.
    note->header0 = 0x01020304;
    note->header4 = 7;
    std::strcpy(note->creator, "ann");
    std::strcpy(note->note, "hello");
    auto file = std::make_unique<CslLinkFile>();
    // A nonzero value is set on purpose: the file record must hold four zero bytes in the place
    // where a note carries its header0.
    file->header0 = 99;  // not sent
    file->header4 = 0x0102;
    std::strcpy(file->description, "d");
    std::strcpy(file->creator, "bo");
    std::strcpy(file->path, "/x");
    ASSERT_EQ(begin_request(*inst_, CslRange{0, 0, 1, 1}, 1, 1), 0);
    ASSERT_EQ(add_object(*inst_, CslLinkEntry{CSL_LINK_NOTE, address, note.get()}), 0);
    ASSERT_EQ(add_object(*inst_, CslLinkEntry{CSL_LINK_FILE, address, file.get()}), 0);
    // A null address is accepted and goes out as 32 zero bytes. The URL entry takes the same
    // structure as a file, so the two records differ in kind and address alone.
    ASSERT_EQ(add_object(*inst_, CslLinkEntry{CSL_LINK_URL, nullptr, file.get()}), 0);
    // A refused kind must leave the request as it was; the expected bytes below end with the URL
    // record.
    EXPECT_EQ(add_object(*inst_, CslLinkEntry{CSL_LINK_PARTITION, address, file.get()}), CSL_BAD_ITEM);
    const std::string a = to_hex(address, 32);
    const std::string zeros = to_hex(std::vector<std::uint8_t>(32, 0));
    EXPECT_EQ(bytes_of(*inst_),
              norm("52 4e 1a 00 04 00 00 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 01 00 00 00 01 00 00 00"
                   "34 00 31 00" +
                   a +
                   "07 00 04 03 02 01 03 61 6e 6e 05 00 68 65 6c 6c 6f"  // note: creator, text
                   "35 00 2f 00" +
                   a +
                   "02 01 00 00 00 00 01 64 02 62 6f 02 00 2f 78"  // file: description, creator, path
                   "36 00 2f 00" +
                   zeros + "02 01 00 00 00 00 01 64 02 62 6f 02 00 2f 78"));
}

TEST_F(RequestTest, ShortStringLengthIsTakenModulo256) {
    ASSERT_EQ(begin_request(*inst_, CslRange{0, 0, 1, 1}, 1, 1), 0);
    const std::string long_short(300, 'c');
    ObjectRecordParts parts{};
    parts.value = 1;
    parts.shorts[0] = long_short;
    parts.short_count = 1;
    parts.long_text = "t";
    ASSERT_EQ(add_object_parts(*inst_, CSL_REQ_FILE, parts), 0);
    const std::span<const std::uint8_t> b = request_bytes(*inst_);
    // The 38 bytes are the 32-byte address and 6 bytes of leading values. The short string takes
    // its length byte and its full 300 characters, and the long one takes a two-byte length and
    // one character.
    ASSERT_EQ(b.size(), 30u + 4 + 38 + 301 + 3);
    EXPECT_EQ(to_hex(b.data() + 30, 4), norm("35 00 56 01"));  // 38 + 301 + 3 = 342
    // The length byte holds 300 - 256 = 44, although the record length counts the full 300
    // characters.
    EXPECT_EQ(b[30 + 4 + 38], 300 % 256);
    EXPECT_EQ(to_hex(b.data() + b.size() - 3, 3), norm("01 00 74"));
}

TEST_F(RequestTest, RetrievalOptionBits) {
    const struct {
        const char* name;
        void (*set)(CslSheetOptions&, CslGlobalOptions&);
        std::uint16_t bit;
    } cases[] = {
        {"suppress missing", [](CslSheetOptions& o, CslGlobalOptions&) { o.suppress_missing = 1; }, 0x1},
        {"suppress zero", [](CslSheetOptions& o, CslGlobalOptions&) { o.suppress_zero = 1; }, 0x2},
        {"suppress underscores", [](CslSheetOptions& o, CslGlobalOptions&) { o.suppress_underscore = 1; },
         0x4},
        {"indent 2", [](CslSheetOptions& o, CslGlobalOptions&) { o.indent = 2; }, 0x80},
        {"indent 3", [](CslSheetOptions& o, CslGlobalOptions&) { o.indent = 3; }, 0x100},
        {"indent 1", [](CslSheetOptions& o, CslGlobalOptions&) { o.indent = 1; }, 0},
        {"aliases", [](CslSheetOptions& o, CslGlobalOptions&) { o.use_aliases = 1; }, 0x200},
        {"repeat labels", [](CslSheetOptions& o, CslGlobalOptions&) { o.repeat_labels = 1; }, 0x800},
        {"name and alias", [](CslSheetOptions& o, CslGlobalOptions&) { o.name_and_alias = 1; }, 0x1000},
        {"dataless navigation", [](CslSheetOptions&, CslGlobalOptions& g) { g.dataless_nav = 1; }, 0x2000},
        {"first option", [](CslSheetOptions&, CslGlobalOptions& g) { g.first_retrieval_option = 1; }, 0x4000},
        {"second option", [](CslSheetOptions&, CslGlobalOptions& g) { g.second_retrieval_option = 1; },
         0x8000},
        {"update mode is no option", [](CslSheetOptions& o, CslGlobalOptions&) { o.update_mode = 1; }, 0},
    };
    for (const auto& c : cases) {
        // Fresh, zeroed options in each case leave one setting switched on. The result is compared
        // whole, so a stray second bit fails the case too.
        auto o = std::make_unique<CslSheetOptions>();
        CslGlobalOptions g{};
        c.set(*o, g);
        EXPECT_EQ(retrieval_options(*o, g), c.bit) << c.name;
    }
}

TEST_F(RequestTest, SheetSettingsWriteCurrencyAndLatestWhenSet) {
    // The global options are shared by the layer and not owned by this test, so they are copied
    // first and put back at the end. The three fields that feed the option word are set to known
    // values here.
    CslGlobalOptions& g = *testing::global_options();
    const CslGlobalOptions saved = g;
    g.first_retrieval_option = 1;
    g.second_retrieval_option = 0;
    g.dataless_nav = 0;
    // The latest member needs both its switch and a name: "Jan" with the switch off, or the switch
    // on with an empty name, adds nothing. The currency record depends on its text alone and comes
    // first when both are present.
    const struct {
        const char* currency;
        std::int32_t latest_on;
        const char* latest;
        std::string tail;
    } cases[] = {
        {"", 0, "Jan", ""},
        {"USD", 0, "Jan", "0e 00 03 00 55 53 44"},
        {"", 1, "Jan", "50 00 03 00 4a 61 6e"},
        {"", 1, "", ""},
        {"EU", 1, "Feb", "0e 00 02 00 45 55 50 00 03 00 46 65 62"},
    };
    for (const auto& c : cases) {
        auto o = std::make_unique<CslSheetOptions>();
        o->suppress_zero = 1;
        std::strcpy(o->currency, c.currency);
        o->latest_on = c.latest_on;
        std::strcpy(o->latest_member, c.latest);
        ASSERT_EQ(begin_request(*inst_, CslRange{0, 0, 1, 1}, 1, 1), 0);
        ASSERT_EQ(add_sheet_settings(*inst_, *o), 0);
        const std::span<const std::uint8_t> b = request_bytes(*inst_);
        // The option word is 0x4002: 0x4000 from the first global option and 0x2 from
        // suppress_zero, written as 02 40.
        EXPECT_EQ(to_hex(b.data() + 30, b.size() - 30), norm("05 00 04 00 02 40 05 00" + c.tail))
            << c.currency;
    }
    g = saved;
}

TEST_F(RequestTest, CommonAttributeStep) {
    // A stand-alone structure with one 32-bit word is enough as a style set here, because the
    // attribute step is expected to look at no more than its leading flags.
    struct StyleSet {
        std::uint32_t enabled;
    };
    // Bit 0x2 follows the update mode. Without a user interface the result is 0x4cc, style set or
    // not. In interactive mode a style set brings 0x4c4, and 0x8 is added when styles are on and
    // 0x8000 is enabled as well. The value 0x7fff, with the other low bits set, shows that 0x8000
    // is the one that counts; use_styles without a set gives nothing.
    const struct {
        const char* name;
        std::int16_t mode;
        std::int32_t update_mode, use_styles;
        bool with_set;
        std::uint32_t enabled;
        std::uint16_t expected;
    } cases[] = {
        {"nothing", CSL_MODE_INTERACTIVE, 0, 1, false, 0, 0x0},
        {"update mode", CSL_MODE_INTERACTIVE, 1, 0, false, 0, 0x2},
        {"no user interface", CSL_MODE_NO_UI, 0, 0, false, 0, 0x4cc},
        {"no user interface, update mode", CSL_MODE_NO_UI, 1, 0, true, 0, 0x4ce},
        {"a style set", CSL_MODE_INTERACTIVE, 0, 0, true, 0x8000, 0x4c4},
        {"a style set with drill-through, styles on", CSL_MODE_INTERACTIVE, 0, 1, true, 0x8001, 0x4cc},
        {"a style set without drill-through, styles on", CSL_MODE_INTERACTIVE, 0, 1, true, 0x7fff, 0x4c4},
    };
    for (const auto& c : cases) {
        // The instance is filled by hand and not started, so the outcome depends on nothing but
        // the fields set here.
        CslInstance inst{};
        inst.adapterMode = c.mode;
        StyleSet set{c.enabled};
        CslDatabaseRecord db{};
        db.styles = c.with_set ? &set : nullptr;
        inst.databases = &db;
        auto sheet = std::make_unique<CslSheetConnection>();
        sheet->options.update_mode = c.update_mode;
        sheet->options.use_styles = c.use_styles;
        EXPECT_EQ(common_attributes(inst, *sheet, 0), c.expected) << c.name;
        // The caller's own attribute bits are kept and joined with the computed ones; 0x1 is a bit
        // that no case produces itself.
        EXPECT_EQ(common_attributes(inst, *sheet, 0x1), c.expected | 0x1) << c.name;
    }
}

TEST_F(RequestTest, GrowingBufferKeepsEarlierRecords) {
    // The switch is on before the request begins and goes off after the last append, so it covers
    // the whole growth of the buffer.
    testing::move_on_realloc(true);
    Grid g(3, 100);
    std::string cells;
    for (int r = 0; r < 3; ++r) {
        g.text(r, 0, "row" + std::to_string(r));
        for (int c = 1; c < 100; ++c) g.number(r, c, r * 100 + c);
    }
    ASSERT_EQ(begin_request(*inst_, g.range(), inst_->maxRows, inst_->maxColumns), 0);
    ASSERT_EQ(add_command(*inst_, CSL_CMD_RETRIEVE, 0), 0);
    ASSERT_EQ(encode_cells(*inst_, g.range(), g.table()), 0);
    testing::move_on_realloc(false);
    std::string expected = header(0, 0, 3, 100) + "03 00 04 00 10 00 00 00";
    for (int r = 0; r < 3; ++r) {
        // A row is one string run and one number run: the name takes 1 + 4 = 5 bytes and 99
        // numbers take 792, or 18 03. With the two record heads that is 805 bytes a row, and 30 +
        // 8 + 3 * 805 gives the 2453 bytes.
        expected += "08 00 05 00 04" + htext("row" + std::to_string(r)) + "10 00 18 03";
        for (int c = 1; c < 100; ++c) expected += dbl(r * 100 + c);
    }
    EXPECT_EQ(bytes_of(*inst_), norm(expected));
    EXPECT_EQ(inst_->builder->capacity, 3 * 1024) << "2453 bytes in steps of 1024";
}

TEST_F(RequestTest, EachFailingAllocationShowsMessage29AndFreesTheBuffer) {
    int failures = 0;
    // The failure point moves one allocation further in each round until a request gets through.
    // The bound of 20 is just a stop, as the loop is expected to end at k = 5.
    for (long k = 1; k < 20; ++k) {
        Grid g(3, 100);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 100; ++c) g.number(r, c, c);
        // A new adapter and instance in each round start with no messages and no builder, so the
        // allocations count from the same point. The block count is taken before the start, to be
        // compared once the instance has ended.
        TestAdapter a;
        const long before = testing::live_blocks();
        std::uint16_t n = 0;
        ASSERT_EQ(a.start(&n), 0);
        CslInstance* inst = testing::instance(n);
        // The failure is armed after the start, so it hits the request's own allocations, and it
        // is disarmed before the checks, which may allocate themselves. A failed step skips those
        // after it and rc keeps its code.
        testing::fail_allocation_after(k);
        std::int32_t rc = begin_request(*inst, g.range(), 10, 10).code();
        if (rc == 0) rc = add_command(*inst, CSL_CMD_RETRIEVE, 0).code();
        if (rc == 0) rc = encode_cells(*inst, g.range(), g.table()).code();
        testing::fail_allocation_after(0);
        if (rc == 0) {
            EXPECT_TRUE(a.messages.empty());
            (void)cslTerminate(n);
            break;
        }
        ++failures;
        EXPECT_EQ(rc, CSL_NO_MEMORY) << k;
        // One failure must give one message, even though several calls share the buffer.
        ASSERT_EQ(a.messages.size(), 1u) << k;
        EXPECT_EQ(a.messages[0].number, 0) << "the layer's own text";
        EXPECT_EQ(a.messages[0].level, 4);
        EXPECT_EQ(a.messages[0].text, "K dokončení příkazu se nedostává paměti.");
        EXPECT_TRUE(request_bytes(*inst).empty()) << k;
        (void)cslTerminate(n);
        EXPECT_EQ(testing::live_blocks(), before + 0) << k << ": the builder and buffer go with the instance";
    }
    // The builder, the first buffer and the two steps of growth.
    EXPECT_EQ(failures, 4);
}

TEST_F(RequestTest, AppendsOutsideARequestAreRefused) {
    // An append does not open a request by itself: before begin_request it is refused and leaves
    // no bytes behind.
    EXPECT_EQ(add_command(*inst_, CSL_CMD_RETRIEVE, 0), CSL_BAD_ITEM);
    EXPECT_TRUE(request_bytes(*inst_).empty());
    ASSERT_EQ(begin_request(*inst_, CslRange{0, 0, 1, 1}, 1, 1), 0);
    // A discard returns the instance to the state before begin_request, so the next append gets
    // the same refusal.
    discard_request(*inst_);
    EXPECT_EQ(add_options(*inst_, 0), CSL_BAD_ITEM);
}

}  // namespace
}  // namespace cvn::sheet::test
