// The outline file reader: the hand-built files of tests/support read into
// the outlines their comments describe (shown through the dump), the
// section versions, the statuses the reader passes on, a new local
// database's empty outline, refusals of bad files with nothing left
// behind, every cut of the full file, and a failing allocation at each step.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cvn/api/api_fixture.hpp"
#include "cvnapi_apps.h"
#include "cvnapi_context.h"
#include "outline_file_support.hpp"

namespace cvn::outline::test {
namespace {

using cvn::test::outline_fixture;
using cvn::test::TempDir;
using cvn::test::TestHeap;
using cvn::test::TestSession;

// Result of one open. The status starts at -1 so that an open that never ran cannot pass for a
// success, and the outline is owned here, so it is closed when the value goes out of scope or is
// reset.
struct Opened {
    std::int32_t status = -1;
    OutlinePtr outline;
};

// Writes the bytes to in.otl in the test's directory, replacing the file of an earlier call, and
// opens it. An outline already open is not disturbed by the next call, which lets tests hold two
// and compare them. The track argument goes to the open call unchanged.
Opened open_bytes(CvnSessionBlock& session, const TempDir& dir, const Bytes& bytes, std::uint8_t track = 0) {
    dir.write("in.otl", bytes);
    // With a stray address in it, a failing open that forgot to clear the result would be seen by
    // the callers' null checks. The pointer is then handed to the owner whatever the status was.
    CvnOtlData* out = reinterpret_cast<CvnOtlData*>(&session);  // must be cleared
    Opened o;
    o.status = open_file(session, dir.file("in.otl"), &out, track);
    o.outline.reset(out);
    return o;
}

// ---- the hand-built files ----

struct FixtureRow {
    // The fixture is the name of the hand-built file, the dump the whole outline as text, and
    // edits its edit log as text, empty when the file has none.
    const char* fixture;
    const char* dump;
    const char* edits;
};

// The dump indents members by generation and names only what is set. dts-enabled counts slots with
// a nonzero enabled value: version1 has 3, for Y-T-D, Q-T-D and M-T-D (whose 5 counts once), and
// W-T-D is left out though it has a generation and an alias. In num=, the first number is the
// dimension and the second puts children before their parent: a1 is 1,1, a2 is 1,2 and A is 1,3.
// The root has -1,-1.
const FixtureRow kFixtures[] = {
    {"minimal",
     "outline type=0 case=0 auto-dense-sparse=0 flag2=0 read-only=0 verified=0 tracking=0 sort=0 "
     "dts-enabled=0 match-tables=0 edits=no\n"
     "tables Default\n"
     "\"Database (undefined)\" gen=0 lev=0\n",
     ""},
    {"empty_local",
     "outline type=0 case=0 auto-dense-sparse=1 flag2=0 read-only=0 verified=0 tracking=0 sort=0 "
     "dts-enabled=0 match-tables=0 edits=no\n"
     "tables Default\n"
     "\"Database (undefined)\" gen=0 lev=0\n",
     ""},
    {"member_fields",
     "outline type=0 case=1 auto-dense-sparse=1 flag2=1 read-only=0 verified=0 tracking=0 sort=0 "
     "dts-enabled=0 match-tables=0 edits=no\n"
     "tables Default\n"
     "\"Database (undefined)\" gen=0 lev=2\n"
     "Year gen=1 lev=1 dense time flag-t category=3\n"
     "  Q1 gen=2 lev=0 never-share\n"
     "  Q2 gen=2 lev=0 - label-only flag-t\n"
     "  Q3 gen=2 lev=0 * shared\n"
     "  Q4 gen=2 lev=0 / dynamic-store flag-t\n"
     "  H1 gen=2 lev=0 % dynamic-calc\n"
     "  H2 gen=2 lev=0 ~ dynamic-store\n"
     "  H3 gen=2 lev=0 - label-only\n"
     "  H4 gen=2 lev=0\n"
     "Measures gen=1 lev=1 sparse accounts category=11\n"
     "  Sales gen=2 lev=0 tb-first skip-missing flag-e cc=1 currency=Cat1\n"
     "  Cost gen=2 lev=0 tb-last skip-zero cc=2\n"
     "  Margin gen=2 lev=0 tb-average skip-both\n"
     "  Units gen=2 lev=0 tb-first skip-zero cc=1 currency=Cat2\n"
     "Market gen=1 lev=1 dense country currency=USD\n"
     "  East gen=2 lev=0 flag-e currency=USD\n"
     "  West gen=2 lev=0\n"
     "CurType gen=1 lev=0 sparse currency-type\n"
     "Part gen=1 lev=0 sparse currency-partition\n"
     "Plain gen=1 lev=0 sparse\n"
     "Multi gen=1 lev=0 dense time\n"
     "Scenario gen=1 lev=0 dense category=1\n",
     ""},
    {"version1",
     "outline type=1 case=0 auto-dense-sparse=0 flag2=0 read-only=0 verified=0 tracking=0 sort=0 "
     "dts-enabled=3 match-tables=0 edits=no\n"
     "tables Default German\n"
     "dts Y-T-D genname=Year enabled=1 gen=2 alias.Default=YearToDate alias.German=Jahr\n"
     "dts Q-T-D genname=Quarter enabled=1 gen=3\n"
     "dts M-T-D genname=Month enabled=5 gen=4\n"
     "dts W-T-D genname=Week gen=7 alias.Default=Weekly\n"
     "\"Database (undefined)\" gen=0 lev=2\n"
     "Time gen=1 lev=1 dense time\n"
     "  Jan gen=2 lev=0 alias.Default=January alias.German=Jan.\n"
     "  Feb gen=2 lev=0 alias.German=Feb.\n",
     ""},
    {"version2",
     "outline type=0 case=0 auto-dense-sparse=0 flag2=0 read-only=0 verified=0 tracking=0 sort=0 "
     "dts-enabled=0 match-tables=0 edits=no\n"
     "tables Default\n"
     "\"Database (undefined)\" gen=0 lev=2\n"
     "Product gen=1 lev=1 sparse formula=A+B\n"
     "  Cola gen=2 lev=0 formula=@X last-formula=@Y\n"
     "  \"Root Beer\" gen=2 lev=0 -\n",
     ""},
    {"skipped_records",
     "outline type=0 case=0 auto-dense-sparse=0 flag2=0 read-only=0 verified=0 tracking=0 sort=0 "
     "dts-enabled=0 match-tables=0 edits=no\n"
     "tables Default\n"
     "\"Database (undefined)\" gen=0 lev=2 note=\"note of the root\" num=-1,-1\n"
     "A gen=1 lev=1 dense num=1,3\n"
     "  a1 gen=2 lev=0 note=\"note of a1\" num=1,1\n"
     "  a2 gen=2 lev=0 num=1,2\n"
     "B gen=1 lev=1 sparse note=\"note of B\" num=2,2\n"
     "  b1 gen=2 lev=0 num=2,1\n",
     ""},
    {"edit_log",
     "outline type=0 case=0 auto-dense-sparse=0 flag2=0 read-only=0 verified=0 tracking=0 sort=0 "
     "dts-enabled=0 match-tables=0 edits=yes\n"
     "tables Default\n"
     "\"Database (undefined)\" gen=0 lev=0\n",
     "A 2 0 New,Parent,-,Data; D 3 0 Old,-; M 3 2 Moved,P1,-,P2,S2,-; R 2 0 Now,Before; "},
    {"full",
     "outline type=0 case=1 auto-dense-sparse=0 flag2=1 read-only=0 verified=0 tracking=0 sort=0 "
     "dts-enabled=2 match-tables=0 edits=yes\n"
     "tables Default German \"#2\"\n"
     "dts H-T-D genname=History alias.German=Hist\n"
     "dts Y-T-D genname=Year enabled=1 gen=2 alias.Default=YTD alias.German=Jahr\n"
     "dts M-T-D genname=Month enabled=1 gen=3\n"
     "\"Database (undefined)\" gen=0 lev=3 note=\"the whole database\" num=-1,-1\n"
     "Time gen=1 lev=2 dense time flag-t category=3 note=time comment=\"the calendar\" alias.Default=Period "
     "uda=Calendar lev.0=Months lev.1=Quarters gen.2=Quarter gen.3=Month num=1,7\n"
     "  Qtr1 gen=2 lev=1 dynamic-store formula=Jan+Feb last-formula=Jan alias.Default=\"Quarter 1\" "
     "combo.Default=\"Q1 East=Qtr1,East\" combo.Default=\"Q1 West=\\\"Qtr1\\\"->West\" alias.German=Erstes "
     "uda=First uda=Short num=1,3\n"
     "    Jan gen=3 lev=0 note=cold num=1,1\n"
     "    Feb gen=3 lev=0 ~ never-share num=1,2\n"
     "  Qtr2 gen=2 lev=1 - label-only comment=spring num=1,6\n"
     "    Apr gen=3 lev=0 shared num=1,4\n"
     "    May gen=3 lev=0 * dynamic-calc flag-t num=1,5\n"
     "Accounts gen=1 lev=1 sparse accounts category=1 gen.1=All num=2,5\n"
     "  Sales gen=2 lev=0 tb-first skip-missing flag-e cc=1 currency=Cat1 num=2,1\n"
     "  Cost gen=2 lev=0 - tb-last skip-zero cc=2 num=2,2\n"
     "  Ratio gen=2 lev=0 / dynamic-calc tb-average formula=Sales/Cost last-formula=Sales/Cost num=2,3\n"
     "  Stock gen=2 lev=0 flag-e cc=1 num=2,4\n"
     "Market gen=1 lev=1 dense country num=3,3\n"
     "  East gen=2 lev=0 currency=USD alias.Default=Eastern alias.#2=E num=3,1\n"
     "  West gen=2 lev=0 currency=CAD num=3,2\n"
     "Scenario gen=1 lev=1 sparse label-only category=11 num=4,3\n"
     "  Actual gen=2 lev=0 num=4,1\n"
     "  Budget gen=2 lev=0 ~ dynamic-calc num=4,2\n",
     "A 3 0 Mar,Qtr1,Feb,-; D 2 0 Qtr3,-; M 3 3 May,Qtr1,-,Qtr2,Apr,-; R 2 0 Qtr2,Spring; "},
};

// Heap and session serve all the rows, so each outline is closed before the next file is opened.
// That way the block count is zero after each row and a leak is reported under the name of the
// fixture that caused it.
TEST(OutlineFileReader, HandBuiltFiles) {
    TestHeap heap;
    TestSession session;
    TempDir dir;
    for (const FixtureRow& row : kFixtures) {
        SCOPED_TRACE(row.fixture);
        Opened o = open_bytes(*session, dir, outline_fixture(row.fixture));
        ASSERT_EQ(o.status, 0);
        // The dump covers fields and tree, the edit log and the name hash are compared apart from
        // it, since the dump only says whether edits exist and shows nothing of the hash.
        EXPECT_EQ(dump(o.outline.get()), row.dump);
        EXPECT_EQ(edit_log(o.outline.get()), row.edits);
        EXPECT_EQ(check_hash(o.outline.get()), "");
        o.outline.reset();
        EXPECT_EQ(heap.live_blocks(), 0u);
    }
}

// The record heads of an outline file after its object header, walked by
// their lengths: {offset of the head, opcode}.
std::vector<std::pair<std::size_t, std::uint16_t>> record_heads(const Bytes& file) {
    std::vector<std::pair<std::size_t, std::uint16_t>> heads;
    ByteReader r(file.data(), file.size());
    // Eight bytes of file head and four more come before the object header's length field. The
    // length is read at offset 12, and the skip after it lands on the first record, so this walk
    // needs that field to be right.
    r.skip(8 + 4);
    r.skip(r.u32());
    // A record head takes 8 bytes: opcode (2), version (2) and data length (4). The walk ends when
    // fewer are left or when the reader has run past the end.
    while (r.ok() && r.remaining() >= 8) {
        const std::size_t at = r.pos();
        const std::uint16_t opcode = r.u16();
        r.skip(2);
        const std::uint32_t length = r.u32();
        heads.emplace_back(at, opcode);
        r.skip(length);
    }
    return heads;
}

// Gives the offset of the first record with this opcode. Callers add 2 to reach the version and 4
// to reach the length.
std::size_t head_of(const Bytes& file, std::uint16_t opcode) {
    for (const auto& [at, op] : record_heads(file)) {
        if (op == opcode) return at;
    }
    // Not fatal: the failure is recorded and offset 0 goes back, so the caller carries on with the
    // start of the file. A missing record thus fails the test without an index out of range.
    ADD_FAILURE() << "no record " << opcode;
    return 0;
}

TEST(OutlineFileReader, ObjectHeaderAndSettings) {
    TestHeap heap;
    TestSession session;
    TempDir dir;
    {
        // The tracking argument is 1 here and left at its default 0 in the second block, so the
        // two track_changes checks show that the value comes from the caller and not from the
        // file.
        Opened o = open_bytes(*session, dir, outline_fixture("version1"), 1);
        ASSERT_EQ(o.status, 0);
        const CvnObjectHeader& h = o.outline->object_header;
        EXPECT_STREQ(h.server, "srv");
        EXPECT_STREQ(h.application, "App");
        EXPECT_STREQ(h.database, "Db");
        EXPECT_STREQ(h.user, "bob");
        EXPECT_EQ(val(h.header_value), 0x12345678u);
        EXPECT_EQ(o.outline->track_changes, 1) << "the caller's tracking argument";
        EXPECT_EQ(o.outline->verified, 0);
    }
    {
        // A case flag other than 0 or 1 is kept as 1.
        ByteWriter w;
        Bytes data = tree_data(0, {"Default"}, {});
        // Byte 6 of the tree data is the case-sensitive flag. A 7 is stored as 1, as the check on
        // case_sensitive shows.
        data[6] = 7;
        Opened o = open_bytes(*session, dir, FileBytes().record(1505, 3, data).end());
        ASSERT_EQ(o.status, 0);
        EXPECT_EQ(o.outline->case_sensitive, 1);
        EXPECT_EQ(o.outline->track_changes, 0);
    }
    // Outside both blocks on purpose: the outlines are closed at the end of their blocks, and only
    // then can the count be zero.
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// The object header's length field and the record lengths of the known
// sections are not needed: the loose_lengths fixture reads by its contents,
// and the full file reads the same whatever those fields say.
TEST(OutlineFileReader, LengthFieldsTheReaderDoesNotNeed) {
    TestHeap heap;
    TestSession session;
    TempDir dir;
    {
        Opened o = open_bytes(*session, dir, outline_fixture("loose_lengths"));
        ASSERT_EQ(o.status, 0);
        const CvnObjectHeader& h = o.outline->object_header;
        EXPECT_STREQ(h.server, "S1");
        EXPECT_STREQ(h.application, "");
        EXPECT_STREQ(h.database, "DB");
        EXPECT_EQ(val(h.header_value), 7u);
        EXPECT_EQ(dump(o.outline.get()),
                  "outline type=0 case=0 auto-dense-sparse=0 flag2=0 read-only=0 verified=0 tracking=0 "
                  "sort=0 dts-enabled=1 match-tables=0 edits=yes\n"
                  "tables Default\n"
                  "dts Y-T-D genname=Year enabled=1 gen=2 alias.Default=YTD\n"
                  "\"Database (undefined)\" gen=0 lev=2 num=-1,-1\n"
                  "A gen=1 lev=1 dense comment=c num=1,2\n"
                  "  a1 gen=2 lev=0 note=n1 num=1,1\n");
        EXPECT_EQ(edit_log(o.outline.get()), "R 2 0 Now,Before; ");
    }
    const Bytes full = outline_fixture("full");
    // The file with correct lengths is the yardstick. It stays open beside each altered copy, so
    // the two dumps and edit logs can be compared directly.
    Opened known = open_bytes(*session, dir, full);
    ASSERT_EQ(known.status, 0);
    // The same place record_heads reads from: offset 12, after the file head and the four bytes
    // behind it.
    const std::size_t header_length_at = 8 + 4;
    // Too small (0 and 1), the largest signed value and the largest unsigned one. A reader that
    // added such a length to its position, or took it as signed, would go wrong on at least one of
    // them.
    for (std::uint32_t length : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        Bytes loose = full;
        auto put = [&](std::size_t at) {
            // Stores the length in little-endian order, lowest byte first: 0x7FFFFFFF becomes FF
            // FF FF 7F.
            for (int b = 0; b < 4; ++b) loose[at + b] = static_cast<std::uint8_t>(length >> (8 * b));
        };
        put(header_length_at);
        // The offsets come from full and not from loose, because record_heads walks by the very
        // lengths being overwritten and would lose its way in the altered copy. The length field
        // lies 4 bytes into the head, behind opcode and version.
        for (std::uint16_t opcode : {1505, 1510, 1515, 1520, 1525}) put(head_of(full, opcode) + 4);
        Opened o = open_bytes(*session, dir, loose);
        ASSERT_EQ(o.status, 0);
        EXPECT_EQ(dump(o.outline.get()), dump(known.outline.get()));
        EXPECT_EQ(edit_log(o.outline.get()), edit_log(known.outline.get()));
    }
}

// A newer section version reads as the newest layout the reader knows.
TEST(OutlineFileReader, NewerSectionVersions) {
    TestHeap heap;
    TestSession session;
    TempDir dir;
    const Bytes full = outline_fixture("full");
    Opened known = open_bytes(*session, dir, full);
    ASSERT_EQ(known.status, 0);
    Bytes newer = full;
    // The version follows the 2-byte opcode, and writing its low byte is enough for small numbers.
    // The tree goes from version 3, the one the other tests write, to 4, and the DTS section to 9.
    // Both sections appear in the dump, so one comparison covers them.
    newer[head_of(full, 1505) + 2] = 4;
    newer[head_of(full, 1515) + 2] = 9;
    Opened o = open_bytes(*session, dir, newer);
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(dump(o.outline.get()), dump(known.outline.get()));
}

// A move of members with 80-byte names makes the largest edit record the
// writer produces (six names, 486 bytes): it reads, and what the writer makes
// of it reads back with the same edit log.
TEST(OutlineFileReader, LongestEditRecordReadsBack) {
    TestHeap heap;
    TestSession session;
    TempDir dir;
    // The section is a count of one, then the letter, two 16-bit numbers and the byte length of
    // the names. The two numbers come out behind the letter in the log, as "M 2 3".
    ByteWriter w;
    w.u32(1);
    w.u8('M');
    w.u16(2);
    w.u16(3);
    // Six names of 80 letters with a NUL each are 6 x 81 = 486 bytes. That is the upper limit of
    // the block: bad_rows has one of 487 bytes, which is refused.
    w.u16(6 * 81);
    for (char c : std::string("abcdef")) {
        // Each name is one letter repeated, so a name that is cut, swapped or run into its
        // neighbour is visible in the log.
        w.raw(std::string(80, c).data(), 80);
        w.u8(0);
    }
    const Bytes file =
        FileBytes().record(1505, 3, tree_data(0, {"Default"}, {})).record(1510, 1, w.bytes()).end();
    Opened o = open_bytes(*session, dir, file);
    ASSERT_EQ(o.status, 0);
    const std::string log = edit_log(o.outline.get());
    // rfind with position 0 tests for a prefix only. The search for the run of f below then proves
    // that the sixth and last name came through in full.
    EXPECT_EQ(log.rfind("M 2 3 " + std::string(80, 'a') + ",", 0), 0u) << log;
    EXPECT_NE(log.find(std::string(80, 'f')), std::string::npos) << log;
    // The log read from the hand-made record is compared with the log after a write and a second
    // read, so reader and writer must agree at the largest size and not just at small ones.
    ASSERT_EQ(nxShrOtlWriteOutline(o.outline.get(), dir.file("out.otl").c_str(), 1), 0);
    CvnOtlData* again = nullptr;
    ASSERT_EQ(open_file(*session, dir.file("out.otl"), &again), 0);
    OutlinePtr back(again);
    EXPECT_EQ(edit_log(back.get()), log);
}

// The empty outline the client API writes for a new local database.
TEST(OutlineFileReader, NewLocalDatabase) {
    cvn::test::ApiWorld w;
    CVN_HINSTANCE h = w.start_ok();
    CVN_HCTX ctx = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(h, nullptr, nullptr, &ctx), 0);
    // The client API, and not the test's own byte writers, makes the outline file here, so the two
    // sides are checked against each other.
    ASSERT_EQ(CvnCreateDatabase(ctx, "Sales", "Fcst", 0), 0);
    TestHeap heap;
    TestSession session;
    CvnOtlData* out = nullptr;
    ASSERT_EQ(open_file(*session, w.sandbox.pevra() + "/client/Sales/Fcst/Fcst.otl", &out), 0);
    OutlinePtr o(out);
    // The row is taken by its position, so a row inserted before empty_local in kFixtures would
    // break this check.
    EXPECT_EQ(dump(o.get()), kFixtures[1].dump) << "as the empty_local fixture";
}

// What the item, hash and list primitives answer comes back unchanged.
TEST(OutlineFileReader, CombinationStatuses) {
    TestHeap heap;
    TestSession session;
    TempDir dir;
    // Builds a file with one dimension whose record has a single combination. Either half can be
    // left empty: the flags say which texts are present, and counted gets the opposite of them.
    auto with_combination = [](bool alias, bool text) {
        ByteWriter body;
        // Ten zero bytes are five empty 16-bit counts: formula, last formula, attributes, level
        // names and generation names. All must be there, because the reader finds the alias and
        // the combination by going through the fields in order.
        body.zeros(2 + 2 + 2 + 4);  // formulas, attributes, level and generation names
        body.u16(0);                // no alias
        body.u16(1);                // one combination
        counted(body, "Combo", !alias);
        counted(body, "Dim", !text);
        return FileBytes()
            .record(1505, 3, tree_data(1, {"Default"}, member_record(0, 3, "Dim", body.bytes())))
            .end();
    };
    // The answer is 1, not the 1060047 of a malformed file: the bytes are well formed, and it is
    // the call adding the combination that declines an empty text. The outline read so far is
    // given up.
    Opened empty_text = open_bytes(*session, dir, with_combination(true, false));
    EXPECT_EQ(empty_text.status, 1) << "an empty member combination";
    EXPECT_EQ(empty_text.outline, nullptr);
    Opened empty_alias = open_bytes(*session, dir, with_combination(false, true));
    // The opposite case is no error: the dimension stays, without the combination, which is why
    // its fields are just "Dim dense".
    ASSERT_EQ(empty_alias.status, 0) << "a combination without its alias is left out";
    EXPECT_EQ(fields_of(empty_alias.outline.get(), "Dim"), "Dim dense");
    Opened both = open_bytes(*session, dir, with_combination(true, true));
    ASSERT_EQ(both.status, 0);
    EXPECT_EQ(fields_of(both.outline.get(), "Dim"), "Dim dense combo.Default=Combo=Dim");
    EXPECT_EQ(check_hash(both.outline.get()), "");
    // The two outlines that did open must be closed before the count. The first open left none.
    empty_alias.outline.reset();
    both.outline.reset();
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// ---- bad files ----

// A dimension record with a body of one alias table and nothing in it.
Bytes one_dimension(const Bytes& record) {
    return FileBytes().record(1505, 3, tree_data(1, {"Default"}, record)).end();
}

// Makes a record without children from a body that the caller fills in, so a row can spoil one
// field and keep the rest regular. word1 must match the body: the currency row passes 0x11 because
// its body opens with a currency field.
Bytes record_with_body(const std::function<void(ByteWriter&)>& fill, std::uint16_t word1 = 3,
                       std::string_view name = "D") {
    ByteWriter w;
    fill(w);
    return member_record(0, word1, name, w.bytes());
}

// Version 1 layout: eight slots, each a 16-bit number followed by ten counted aliases. With no
// alias that is 8 x (2 + 10 x 2) = 176 bytes. Only the first alias of the first slot gets a
// length, and its bytes are really present, so a refusal is due to the length and not to a short
// section.
Bytes dts_v1(std::size_t first_alias_count) {
    ByteWriter w;
    for (int slot = 0; slot < 8; ++slot) {
        w.u16(0);
        for (int t = 0; t < 10; ++t) {
            const std::size_t n = slot == 0 && t == 0 ? first_alias_count : 0;
            w.u16(static_cast<std::uint16_t>(n));
            w.zeros(n);
        }
    }
    return w.bytes();
}

// One refused file: the text names it in the trace, and the status is the one the open must
// return.
struct BadRow {
    const char* what;
    Bytes file;
    std::int32_t status;
};

std::vector<BadRow> bad_rows() {
    // Most of the long texts here are exactly as long as their limit, so the NUL written after
    // them takes them one byte over: 81 letters make 82 bytes for a field of 81.
    const std::string long81(81, 'n');
    const std::string long1024(1024, 'l');
    // Writes the record body up to the alias. attr, lev and gen are counts, but one text is
    // written for any nonzero count, so only 0 and 1 give a regular body. A level or generation
    // name is preceded by its number, 0 for the level and 1 for the generation.
    auto lists = [](ByteWriter& w, std::uint16_t attr, std::uint16_t lev, std::uint16_t gen,
                    const std::string& text) {
        w.zeros(4);  // formulas
        w.u16(attr);
        if (attr) counted(w, text);
        w.u16(lev);
        if (lev) {
            w.u16(0);
            counted(w, text);
        }
        w.u16(gen);
        if (gen) {
            w.u16(1);
            counted(w, text);
        }
    };
    std::vector<BadRow> rows;
    rows.push_back(
        {"name over 81 bytes", one_dimension(member_record(0, 3, long81, plain_body(true))), 1060047});
    rows.push_back({"currency field over 81 bytes",
                    one_dimension(record_with_body(
                        [&](ByteWriter& w) {
                            counted(w, long81);
                            // The remaining fields follow in regular form, which leaves the
                            // currency text as the only reason for the refusal.
                            w.raw(plain_body(true).data(), plain_body(true).size());
                        },
                        0x11)),
                    1060047});
    rows.push_back(
        {"DTS alias over 31 bytes",
         FileBytes().record(1505, 3, tree_data(0, {"Default"}, {})).record(1515, 1, dts_v1(32)).end(),
         1060047});
    rows.push_back({"alias table name over 31 bytes",
                    FileBytes().record(1505, 3, tree_data(0, {"Default", std::string(31, 't')}, {})).end(),
                    1060047});
    {
        ByteWriter w;
        w.u32(1);
        w.u32(0);
        // All bits set is -1 in a signed field. The pair -1,-1 is how the root is numbered in the
        // dumps, so the note is addressed to a member that exists and only its length is wrong.
        w.u32(0xFFFFFFFF);
        w.u32(0xFFFFFFFF);
        counted(w, std::string(256, 'x'));
        rows.push_back(
            {"member note over 256 bytes",
             FileBytes().record(1505, 3, tree_data(0, {"Default"}, {})).record(1520, 1, w.bytes()).end(),
             1060047});
    }
    rows.push_back({"user attribute over 1024 bytes", one_dimension(record_with_body([&](ByteWriter& w) {
                        lists(w, 1, 0, 0, long1024);
                        // Four zero bytes close the record: no alias and no combinations for the
                        // one table.
                        w.zeros(4);
                    })),
                    1060047});
    rows.push_back({"level name over 1024 bytes", one_dimension(record_with_body([&](ByteWriter& w) {
                        lists(w, 0, 1, 0, long1024);
                        w.zeros(4);
                    })),
                    1060047});
    rows.push_back({"generation name over 1024 bytes", one_dimension(record_with_body([&](ByteWriter& w) {
                        lists(w, 0, 0, 1, long1024);
                        w.zeros(4);
                    })),
                    1060047});
    rows.push_back({"alias over 1024 bytes", one_dimension(record_with_body([&](ByteWriter& w) {
                        lists(w, 0, 0, 0, "");
                        counted(w, long1024);
                        w.u16(0);
                    })),
                    1060047});
    rows.push_back({"combination alias over 1024 bytes", one_dimension(record_with_body([&](ByteWriter& w) {
                        lists(w, 0, 0, 0, "");
                        w.u16(0);
                        w.u16(1);
                        counted(w, long1024);
                        counted(w, "D");
                    })),
                    1060047});
    rows.push_back({"member combination over 1024 bytes", one_dimension(record_with_body([&](ByteWriter& w) {
                        lists(w, 0, 0, 0, "");
                        w.u16(0);
                        w.u16(1);
                        counted(w, "C");
                        counted(w, long1024);
                    })),
                    1060047});
    {
        ByteWriter w;
        w.u32(1);
        w.u8('D');
        w.u16(1);
        w.u16(0);
        // One byte over 6 x 81 = 486. The 486 letters and the NUL behind them really fill the 487
        // bytes, so the section is not short, only its length is over the limit.
        w.u16(487);
        w.raw(std::string(486, 'x').data(), 486);
        w.u8(0);
        rows.push_back(
            {"edit block over six names of 81 bytes",
             FileBytes().record(1505, 3, tree_data(0, {"Default"}, {})).record(1510, 1, w.bytes()).end(),
             1060047});
    }
    rows.push_back({"no alias table", FileBytes().record(1505, 3, tree_data(0, {}, {})).end(), 1060047});
    {
        std::vector<std::string> eleven(11, "T");
        // Makes the names T0 to T10. They differ, so the number of tables and not a repeated name
        // is what the reader turns down.
        for (int i = 0; i < 11; ++i) eleven[i] += std::to_string(i);
        rows.push_back(
            {"eleven alias tables", FileBytes().record(1505, 3, tree_data(0, eleven, {})).end(), 1060047});
    }
    {
        Bytes record = member_record(0, 3, "D", plain_body(true));
        // The first byte is the low byte of the record's own length, and the record is short
        // enough for the other three to stay zero. The fixed fields up to and including the name's
        // count take 22 bytes, so 21 is the nearest length below them.
        record[0] = 21;
        rows.push_back({"record length below the fixed fields", one_dimension(record), 1060047});
        record[0] = static_cast<std::uint8_t>(record.size() - 1);
        rows.push_back({"record length one short of its fields", one_dimension(record), 1060047});
        // Nine bytes more than the record has, where the head of the record that follows takes 8.
        record[0] = static_cast<std::uint8_t>(record.size() + 9);
        rows.push_back({"record length past the end of the file", one_dimension(record), 1060047});
    }
    // The record claims the largest 32-bit number of children and none follow. Such a count must
    // end in the usual refusal and not in an attempt to make room for it.
    rows.push_back({"child count the section cannot hold",
                    one_dimension(member_record(0xFFFFFFFF, 3, "D", plain_body(true))), 1060047});
    rows.push_back({"dimension count the section cannot hold",
                    FileBytes().record(1505, 3, tree_data(0xFFFF, {"Default"}, {})).end(), 1060047});
    {
        Bytes data = tree_data(0, {"Default"}, {});
        // The tree data opens with the length of its own header. The same buffer serves both rows:
        // 20 is too short, then 41 replaces it and is too long.
        data[0] = 20;
        rows.push_back({"header length inside the head", FileBytes().record(1505, 3, data).end(), 1060047});
        data[0] = 41;
        rows.push_back(
            {"header length past the end of the file", FileBytes().record(1505, 3, data).end(), 1060047});
    }
    rows.push_back({"second outline tree",
                    FileBytes()
                        .record(1505, 3, tree_data(0, {"Default"}, {}))
                        .record(1505, 3, tree_data(0, {"Default"}, {}))
                        .end(),
                    1060047});
    {
        ByteWriter w;
        // The section is nothing but this count, with no entry behind it. The same four bytes
        // serve twice, as edit count in record 1510 and as note count in record 1525.
        w.u32(0xFFFFFFFF);
        rows.push_back(
            {"edit count the section cannot hold",
             FileBytes().record(1505, 3, tree_data(0, {"Default"}, {})).record(1510, 1, w.bytes()).end(),
             1060047});
        rows.push_back(
            {"note count the section cannot hold",
             FileBytes().record(1505, 3, tree_data(0, {"Default"}, {})).record(1525, 1, w.bytes()).end(),
             1060047});
    }
    rows.push_back(
        {"DTS slots cut short",
         FileBytes().record(1505, 3, tree_data(0, {"Default"}, {})).record(1515, 2, Bytes(20, 0)).end(),
         1060047});
    rows.push_back({"file type 900", FileBytes(CVN_FILE_TYPE_RULES).end(), 1060047});
    {
        Bytes file = FileBytes().end();
        file[6] = 2;
        rows.push_back({"format bytes 1 2", file, 1060047});
    }
    // All the records are regular, but the file stops without its end record. Such a file cannot
    // be told from one cut at a record border, so it is refused.
    rows.push_back(
        {"no end record", FileBytes().record(1505, 3, tree_data(0, {"Default"}, {})).open_ended(), 1060047});
    {
        // A chain one generation deeper than an item can hold.
        Bytes records = member_record(1, 3, "g1", plain_body(true));
        ByteWriter chain;
        // Each record announces one child, so the next record is that child and the file goes down
        // one generation per link. g1 is generation 1 and the last link is generation 65536, one
        // more than a 16-bit number holds. The links differ from the dimension in word1 and body,
        // since those describe a plain member.
        for (std::uint32_t g = 2; g <= 65536; ++g) {
            const Bytes link = member_record(1, 1, "g" + std::to_string(g), plain_body(false));
            chain.raw(link.data(), link.size());
        }
        rows.push_back(
            {"tree deeper than generation 65535", one_dimension(records + chain.bytes()), 1060047});
    }
    return rows;
}

// The rows share one session, so they also show that a refused file does not spoil the next open.
// The zero block count after each row means that what was read before the bad field has been given
// back.
TEST(OutlineFileReader, BadFiles) {
    TestHeap heap;
    TestSession session;
    TempDir dir;
    for (const BadRow& row : bad_rows()) {
        SCOPED_TRACE(row.what);
        Opened o = open_bytes(*session, dir, row.file);
        EXPECT_EQ(o.status, row.status);
        EXPECT_EQ(o.outline, nullptr);
        EXPECT_EQ(heap.live_blocks(), 0u);
    }
    CvnOtlData* out = nullptr;
    // A file that does not exist gets the same status as one that is malformed.
    EXPECT_EQ(open_file(*session, dir.file("missing.otl"), &out), 1060047);
    EXPECT_EQ(out, nullptr);
    // Missing arguments are told apart from bad files by their status, 1060001. No file named x is
    // needed for that.
    EXPECT_EQ(nxShrOtlOpenOutline(nullptr, "x", 0, &out), 1060001);
    EXPECT_EQ(nxShrOtlOpenOutline(session.get(), nullptr, 0, &out), 1060001);
    EXPECT_EQ(nxShrOtlOpenOutline(session.get(), "x", 0, nullptr), 1060001);
}

// A dimension record whose name is `count` and `bytes` as given (no NUL
// added), then a formula whose bytes would show in the name field if the
// reader kept more of the record than the name.
Bytes raw_name_record(std::uint16_t count, std::string_view bytes) {
    ByteWriter w;
    // Holds the place of the record length, which is known only at the end and then patched in.
    // The length includes these four bytes, as it is the size of the whole record.
    w.u32(0);
    w.u16(2);
    w.u32(0);
    w.u32(0);
    w.u16(3);
    w.u16(0);
    w.u16(0);
    // Count and bytes are given separately and no NUL is added, unlike what counted does. Rows can
    // thus have a name that has no NUL or has several.
    w.u16(count);
    w.raw(bytes.data(), bytes.size());
    counted(w, "Sales*1.05;");
    w.u16(0);        // last formula
    w.zeros(2);      // attributes
    w.zeros(4);      // level and generation names
    w.zeros(2 + 2);  // the one table's alias and combinations
    w.patch_u32(0, static_cast<std::uint32_t>(w.size()));
    return w.bytes();
}

// A name is the counted text up to its first NUL, and the rest of the
// 81-byte field stays zero, whatever the text's length, whether it holds a
// NUL and what follows it in the file; a name that leaves no room for the
// NUL is refused. The record is the file's last, so short names are read
// right before its end.
TEST(OutlineFileReader, NamesOfEveryShapeFillTheirFieldExactly) {
    // The bytes are a std::string built with an explicit length where they hold a NUL, since a
    // plain literal would end at the first one. The expected name is given separately because it
    // may be shorter than the bytes.
    struct Row {
        const char* what;
        std::uint16_t count;
        std::string bytes;
        std::string name;  // the field's text; ignored when refused
        std::int32_t status;
    };
    const std::string s15(15, 'a');
    const std::string s16 = "Sixteen-Bytes-16";
    const std::string s80(80, 'x');
    const std::string s81(81, 'y');
    // The field has 81 bytes and needs one for the NUL: 80 letters and a NUL fit, while 81 letters
    // are refused although the count itself is not over the field size. With 6 bytes "AB", NUL,
    // "CD", NUL, the name is AB and the formula is still read from behind all six.
    const Row rows[] = {
        {"one byte and its NUL", 2, std::string("A\0", 2), "A", 0},
        {"15 bytes and the NUL", 16, s15 + '\0', s15, 0},
        {"16 bytes and the NUL", 17, s16 + '\0', s16, 0},
        {"16 bytes without a NUL", 16, s16, s16, 0},
        {"5 bytes without a NUL", 5, "ABCDE", "ABCDE", 0},
        {"a NUL inside a short text", 6, std::string("AB\0CD\0", 6), "AB", 0},
        {"a NUL inside a long text", 30, std::string("Long name\0", 10) + std::string(20, 'z'), "Long name",
         0},
        {"no text", 0, "", "", 0},
        {"80 bytes and the NUL", 81, s80 + '\0', s80, 0},
        {"81 bytes without a NUL", 81, s81, "", 1060047},
        {"a count past the field", 82, s81 + '\0', "", 1060047},
    };
    TestHeap heap;
    TestSession session;
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Opened o = open_bytes(*session, dir, one_dimension(raw_name_record(row.count, row.bytes)));
        ASSERT_EQ(o.status, row.status);
        if (row.status != 0) {
            EXPECT_EQ(o.outline, nullptr);
            // A refused row has no outline, so the field checks below must not run for it.
            continue;
        }
        const CvnOtlItem* dimension = o.outline->root->child.item;
        ASSERT_NE(dimension, nullptr);
        // Zero-filled and compared over its full size, so bytes left behind the name in the field
        // fail the test. A string comparison would stop at the NUL and miss them.
        char want[CVN_OTL_NAME_SIZE] = {};
        std::memcpy(want, row.name.data(), row.name.size());
        EXPECT_EQ(std::memcmp(dimension->info.name, want, sizeof want), 0) << dimension->info.name;
        ASSERT_NE(dimension->formula, nullptr);
        // The formula comes after the name in the record, so a correct text shows that the reader
        // moved on by the count and not to the first NUL it met.
        EXPECT_STREQ(dimension->formula, "Sales*1.05;");
    }
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// Every cut of the full file is refused with nothing left behind.
TEST(OutlineFileReader, EveryCutOfTheFullFile) {
    TestHeap heap;
    TestSession session;
    TempDir dir;
    const Bytes full = outline_fixture("full");
    // Runs from the empty file to the file without its last byte. The complete file is left out,
    // since that one must open.
    for (std::size_t n = 0; n < full.size(); ++n) {
        SCOPED_TRACE("first " + std::to_string(n) + " bytes");
        Opened o =
            open_bytes(*session, dir, Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)));
        // This includes cuts that fall exactly between two records: everything before such a cut
        // is regular, and the missing end record is what gives it away.
        EXPECT_EQ(o.status, 1060047) << "a cut file is not an outline file";
        EXPECT_EQ(o.outline, nullptr);
        // Fatal, unlike the two checks before it: a block left by one cut would make the count
        // wrong for all the later ones, so the loop stops at the first.
        ASSERT_EQ(heap.live_blocks(), 0u);
    }
}

TEST(OutlineFileReader, AllocationFailsAtEachStep) {
    for (cvn::test::AllocStyle style : kBothStyles) {
        TestHeap heap;
        TestSession session(style);
        TempDir dir;
        // The file is written once for each style, outside the measured call, so only the
        // allocations of the open itself are counted and made to fail.
        dir.write("full.otl", outline_fixture("full"));
        CvnOtlData* out = nullptr;
        const std::size_t calls = fail_each_allocation(
            heap,
            [&] {
                const std::int32_t rc = open_file(*session, dir.file("full.otl"), &out);
                if (rc != 0) {
                    // A failed open must leave a null result whichever step failed, or the caller
                    // would hold an outline that has already been freed.
                    EXPECT_EQ(out, nullptr);
                }
                return rc;
            },
            [&] {
                (void)nxShrOtlCloseOutline(out);
                // Cleared after the close so that the same outline is not closed again. Closing
                // null is allowed, so the cleanup does not need to know whether an outline was
                // opened.
                out = nullptr;
            });
        // A lower bound only, as the exact number depends on how the reader groups its blocks. It
        // makes sure that the failures really went through the many steps of the full file.
        EXPECT_GT(calls, 50u);
    }
}

}  // namespace
}  // namespace cvn::outline::test
