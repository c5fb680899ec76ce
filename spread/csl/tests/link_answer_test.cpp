// Link answers read from hand-built bytes: the records of a data cell's
// links into cell link entries, their errors, the cut answers and the
// member-context list.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cvn/sheet/layer_fixture.hpp"
#include "link_answer.hpp"

namespace cvn::sheet::test {
namespace {

using cvn::test::hex;

// Header of 0 x 0 cells and an empty dimension list.
constexpr std::string_view kHead =
    "52 4e 12 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"  // 20050, 18 bytes
    "11 00 00 00";                                                       // 17, empty

// 32 bytes of cell address block: a distinct first byte, the rest zeros.
std::string block(int first) {
    // Two hex digits and the NUL take three of the four bytes, so `first` has to stay within 0 to
    // 0xff.
    char b[4];
    std::snprintf(b, sizeof b, "%02x", first);
    std::string s = b;
    for (int i = 1; i < 32; ++i) s += " 00";
    // The trailing space keeps the last byte apart from the literal a caller appends; without it
    // "00" and "02" would run together as "0002".
    return s + " ";
}

// A data cell with one linked partition, two notes, one file, no URL, one
// member name and the value 5 of record 88.
std::string links_answer() {
    // The count in record 48 is the sum of the counts in the 49 records: 1 partition + 2 notes + 1
    // file + 0 URLs = 4. Record lengths are written out by hand and must follow any change of
    // text: record 50 is 32 block bytes plus 17 of length-prefixed names, 49 in all, and each of
    // the two notes in record 52 is 32 + 14 = 46, giving 92. Names carry a one-byte length, the
    // note text and the file path a two-byte one.
    return std::string(kHead) +
           "03 00 02 00 b0 00"                    // 3 {176}
           "55 00 08 00 07 00 00 00 09 00 00 00"  // 85 {7, 9}
           "30 00 04 00 04 00 00 00"              // 48 {4}
           "31 00 06 00 01 00 01 00 00 00"        // 49 {1, 1}
           "32 00 31 00 " +
           block(0xa1) +                                         // 50, 49 bytes: the block
           "02 53 31 01 41 03 41 70 70 02 44 62 01 75 02 70 77"  // "S1" "A" "App" "Db" "u" "pw"
           "31 00 06 00 02 00 02 00 00 00"                       // 49 {2, 2}
           "34 00 5c 00 " +
           block(0xb1) +                                                // 52, 92 bytes: first note
           "01 00 11 00 00 00 03 61 6e 6e 02 00 68 69 " +               // u16 1, i32 17, "ann", "hi"
           block(0xb2) + "02 00 12 00 00 00 03 62 6f 62 02 00 6f 6b" +  // "bob", "ok"
           "31 00 06 00 03 00 01 00 00 00"                              // 49 {3, 1}
           "35 00 2e 00 " +
           block(0xc1) +                                // 53, 46 bytes
           "03 00 13 00 00 00 01 64 01 63 02 00 2f 66"  // u16 3, i32 19, "d", "c", "/f"
           "31 00 06 00 04 00 00 00 00 00"              // 49 {4, 0}
           "57 00 04 00 01 00 00 00"                    // 87 {1}
           "56 00 04 00 03 4a 61 6e"                    // 86 "Jan"
           "58 00 04 00 05 00 00 00";                   // 88 {5}
}

// A data cell with one note and a drill-through report of one member
// context.
std::string report_answer() {
    // Record 48 counts the report too: one note and one report make 2, though the report is
    // announced by its own 49 {5, 1} behind the four other kinds. The 256 records then hold one
    // string per member context and, last, the connection string, each with a two-byte length: 2 +
    // 3 bytes for "Jan" gives the length 5.
    return std::string(kHead) +
           "03 00 02 00 b0 00"
           "55 00 08 00 00 00 00 00 00 00 00 00"
           "30 00 04 00 02 00 00 00"        // 48 {2}
           "31 00 06 00 01 00 00 00 00 00"  // 49 {1, 0}
           "31 00 06 00 02 00 01 00 00 00"  // 49 {2, 1}
           "34 00 2d 00 " +
           block(0xb1) + "01 00 11 00 00 00 03 61 6e 6e 01 00 78" +  // "ann", "x"
           "31 00 06 00 03 00 00 00 00 00"                           // 49 {3, 0}
           "31 00 06 00 04 00 00 00 00 00"                           // 49 {4, 0}
           "31 00 06 00 05 00 01 00 00 00"                           // 49 {5, 1}
           "00 01 05 00 03 00 4a 61 6e"                              // 256 "Jan"
           "00 01 06 00 04 00 64 73 6e 3d"                           // 256 "dsn="
           "57 00 04 00 01 00 00 00"                                 // 87 {1}
           "56 00 04 00 03 4a 61 6e"                                 // 86 "Jan"
           "58 00 04 00 00 00 00 00";                                // 88 {0}
}

// Little-endian bytes for the answers with long texts.
struct Bytes {
    // The append methods return the object itself, so calls chain in wire order, and a payload can
    // be built in a temporary: `record` copies its bytes before the statement ends.
    std::vector<std::uint8_t> b;
    Bytes& u8(unsigned v) {
        b.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    // Shift binds tighter than `&`, so the second byte is (v >> 8) & 0xFF; 700 = 0x02BC becomes bc
    // 02. Bits above 16 are dropped.
    Bytes& u16(unsigned v) { return u8(v & 0xFF).u8(v >> 8 & 0xFF); }
    Bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& text(std::string_view s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& raw(const std::vector<std::uint8_t>& v) {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    Bytes& record(unsigned type, const Bytes& payload) {
        // The length word is taken from the payload, which therefore has to stay within 65535
        // bytes: a longer one would be written whole behind a length cut to its low 16 bits.
        u16(type).u16(static_cast<unsigned>(payload.b.size()));
        return raw(payload.b);
    }
};

// One note with the given length word and text after a link count of 1.
std::vector<std::uint8_t> one_note(unsigned length, const std::string& text) {
    Bytes note;
    // Everything before the text takes 42 bytes: block 32, u16 1, i32 2, the one-byte length and
    // "a", and the length word. The length word is the caller's and need not match the text, while
    // the record's own length does follow the bytes really appended.
    note.raw(std::vector<std::uint8_t>(32, 0)).u16(1).u32(2).u8(1).text("a").u16(length);
    note.text(text);
    Bytes a;
    a.raw(hex(kHead))
        .raw(hex("03 00 02 00 b0 00 55 00 08 00 00 00 00 00 00 00 00 00 30 00 04 00 01 00 00 00"));
    a.raw(hex("31 00 06 00 01 00 00 00 00 00 31 00 06 00 02 00 01 00 00 00")).record(52, note);
    a.raw(hex("31 00 06 00 03 00 00 00 00 00 31 00 06 00 04 00 00 00 00 00"));
    // The name count in record 87 is 0, so record 88 follows at once with no record 86 between
    // them.
    a.raw(hex("57 00 04 00 00 00 00 00 58 00 04 00 00 00 00 00"));
    return a.b;
}

// Start, echo and link records of a whole answer.
struct Read {
    std::int32_t rc = 0;
    // Starts at -1 so that a test can tell "not written" from 0, no links, and 1, links follow.
    std::int16_t has_links = -1;
    LinkAnswer links;
};
// Runs the three readers in the order of the answer and stops at the first error, whose code is
// returned. Link records are read only when the echo reported 1; otherwise `links` stays as
// constructed. The caller owns `links` and hands it to `free_link_answer` whatever the result, as
// the tests do after failed reads too.
Read read_all(const std::vector<std::uint8_t>& bytes) {
    Read out;
    AnswerReader r;
    out.rc = start_link_answer(bytes.data(), static_cast<std::uint32_t>(bytes.size()), r).code();
    if (out.rc == 0) out.rc = read_command_echo(r, &out.has_links, nullptr).code();
    if (out.rc == 0 && out.has_links == 1) out.rc = read_link_records(r, out.links).code();
    return out;
}

// Gives these tests their own suite on the layer's fixture. The record layout test below is a
// plain TEST, as it only compares bytes and calls nothing of the layer.
class LinkAnswerTest : public LayerTest {};

TEST_F(LinkAnswerTest, FillsEntriesOfEveryKindWithNamesAndValue) {
    const long before = testing::live_blocks();
    // The byte vector is a temporary that is gone after this statement, so the names, notes and
    // paths checked below must be copies and not pointers into the answer.
    Read got = read_all(hex(links_answer()));
    ASSERT_EQ(got.rc, 0);
    ASSERT_EQ(got.has_links, 1);
    LinkAnswer& l = got.links;
    EXPECT_EQ(l.pair[0], 7);
    EXPECT_EQ(l.pair[1], 9);
    ASSERT_EQ(l.count, 4u);
    ASSERT_EQ(l.member_count, 1);
    EXPECT_STREQ(l.members[0], "Jan");

    const std::uint16_t kinds[] = {1, 2, 2, 3};
    // The first byte of each address block differs, which shows that every entry got its own
    // block; the second note's comes from the middle of record 52, 46 bytes in.
    const std::uint8_t blocks[] = {0xa1, 0xb1, 0xb2, 0xc1};
    for (std::uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(val(l.entries[i].kind), kinds[i]);
        EXPECT_EQ(l.entries[i].address_block[0], blocks[i]);
    }
    const auto* p = static_cast<const CslLinkPartition*>(l.entries[0].record);
    EXPECT_STREQ(p->server, "S1");
    EXPECT_STREQ(p->unused, "A");
    EXPECT_STREQ(p->application, "App");
    EXPECT_STREQ(p->database, "Db");
    EXPECT_STREQ(p->user, "u");
    EXPECT_STREQ(p->password, "pw");
    // Records 87, 86 and 88 stand at the end of the answer, behind the objects, yet every object
    // has to show their value and names.
    EXPECT_EQ(val(p->value88), 5);
    // Compared as a pointer: all objects share the one name array of the answer, so it must be
    // released once, with the answer, and not per entry.
    EXPECT_EQ(val(p->members), l.members);

    const auto* n1 = static_cast<const CslLinkNote*>(l.entries[1].record);
    const auto* n2 = static_cast<const CslLinkNote*>(l.entries[2].record);
    // The wire order is the reverse of the field order: the u16 (1) comes first and lands in
    // `header4`, the i32 (17) comes second and lands in `header0`.
    EXPECT_EQ(val(n1->header0), 17);
    EXPECT_EQ(val(n1->header4), 1);
    EXPECT_STREQ(n1->note, "hi");
    EXPECT_STREQ(n1->creator, "ann");
    EXPECT_STREQ(n2->note, "ok");
    EXPECT_STREQ(n2->creator, "bob");
    EXPECT_EQ(val(n2->value88), 5);
    EXPECT_EQ(val(n2->members), l.members);

    const auto* f = static_cast<const CslLinkFile*>(l.entries[3].record);
    EXPECT_EQ(val(f->header0), 19);
    EXPECT_EQ(val(f->header4), 3);
    EXPECT_STREQ(f->path, "/f");
    EXPECT_STREQ(f->description, "d");
    EXPECT_STREQ(f->creator, "c");
    EXPECT_EQ(val(f->value88), 5);
    EXPECT_EQ(val(f->members), l.members);

    free_link_answer(l);
    EXPECT_EQ(testing::live_blocks(), before);
}

TEST_F(LinkAnswerTest, DrillThroughReportFillsTheLastEntry) {
    const long before = testing::live_blocks();
    Read got = read_all(hex(report_answer()));
    ASSERT_EQ(got.rc, 0);
    ASSERT_EQ(got.links.count, 2u);
    EXPECT_EQ(val(got.links.entries[0].kind), CSL_LINK_NOTE);
    const CslLinkEntry& e = got.links.entries[1];
    ASSERT_EQ(val(e.kind), CSL_LINK_DRILL_THROUGH);
    // The report has no address block in the answer, so all 32 bytes of its entry must be zero,
    // not a leftover of the note before it.
    EXPECT_EQ(std::vector<std::uint8_t>(e.address_block, e.address_block + 32),
              std::vector<std::uint8_t>(32, 0));
    const auto* d = static_cast<const CslLinkDrillThrough*>(e.record);
    EXPECT_EQ(val(d->zero0), 0);
    EXPECT_EQ(val(d->one), 1);
    // The report lists the cell's member names like every other object.
    ASSERT_NE(got.links.members, nullptr);
    EXPECT_EQ(val(d->members), got.links.members);
    EXPECT_STREQ(d->members[0], "Jan");
    ASSERT_EQ(val(d->context_count), 1);
    // Of the two 256 records the first is the single member context and the one behind the counted
    // contexts is the connection string.
    EXPECT_STREQ(d->context_strings[0], "Jan");
    EXPECT_STREQ(d->connection, "dsn=");
    // The answer carries no text for these three fields; the reader has to supply something
    // non-empty itself.
    EXPECT_STRNE(d->description, "");
    EXPECT_STRNE(d->service, "");
    EXPECT_STRNE(d->server, "");
    free_link_answer(got.links);
    EXPECT_EQ(testing::live_blocks(), before);
}

// The drill-through record as cvnanx reads it: fields at their byte
// offsets, each pointer native-sized and moving the fields behind it.
TEST(DrillThroughRecordLayout, FieldsSitAtTheirOffsets) {
    constexpr std::size_t kPtr = sizeof(void*);
    // What a native pointer takes beyond four bytes, 0 or 4. With 8-byte pointers `members` sits
    // at 631, `context_count` at 639, `context_strings` at 643 and `connection` at 651, and the
    // record ends at 647 + 12 = 659.
    constexpr std::size_t kExtra = kPtr - 4;
    std::vector<std::uint8_t> bytes(647 + 3 * kExtra, 0);
    char* names[1] = {nullptr};
    char* strings[2] = {nullptr, nullptr};
    char connection[] = "dsn=";
    char** names_ptr = names;
    char** strings_ptr = strings;
    char* connection_ptr = connection;
    const std::uint8_t time[4] = {0x04, 0x03, 0x02, 0x01};  // 0x01020304
    std::memcpy(&bytes[0], time, 4);
    std::memcpy(&bytes[4], "report", 6);
    std::memcpy(&bytes[516], "service", 7);
    std::memcpy(&bytes[596], "server", 6);
    // Only the low byte of a four-byte little-endian number is set, the other three staying zero;
    // the same goes for the context count below.
    bytes[627] = 1;
    std::memcpy(&bytes[631], &names_ptr, kPtr);
    bytes[635 + kExtra] = 2;
    std::memcpy(&bytes[639 + kExtra], &strings_ptr, kPtr);
    std::memcpy(&bytes[643 + 2 * kExtra], &connection_ptr, kPtr);

    // Has to hold before the copy below, which writes `bytes.size()` bytes into a record of that
    // type.
    ASSERT_EQ(sizeof(CslLinkDrillThrough), bytes.size());
    CslLinkDrillThrough d{};
    std::memcpy(&d, bytes.data(), bytes.size());
    EXPECT_EQ(val(d.zero0), 0x01020304);
    EXPECT_STREQ(d.description, "report");
    EXPECT_STREQ(d.service, "service");
    EXPECT_STREQ(d.server, "server");
    EXPECT_EQ(val(d.one), 1);
    EXPECT_EQ(val(d.members), names);
    EXPECT_EQ(val(d.context_count), 2);
    EXPECT_EQ(val(d.context_strings), strings);
    EXPECT_EQ(val(d.connection), connection);

    // The opposite direction: fields set by name must give the same bytes. Comparing the whole
    // record also covers the unused ends of the text fields, zero on both sides because both start
    // out zeroed.
    CslLinkDrillThrough built{};
    built.zero0 = 0x01020304;
    std::memcpy(built.description, "report", 6);
    std::memcpy(built.service, "service", 7);
    std::memcpy(built.server, "server", 6);
    built.one = 1;
    built.members = names;
    built.context_count = 2;
    built.context_strings = strings;
    built.connection = connection;
    EXPECT_EQ(std::memcmp(&built, bytes.data(), bytes.size()), 0);
}

TEST_F(LinkAnswerTest, EchoOfAnotherCommandIsSkippedAndOtherRecordsMeanNoLinks) {
    struct Case {
        const char* name;
        std::string tail;
        std::int16_t has_links;
        std::uint32_t moved;  // bytes the reader moved past the head
    };
    // An echo takes 4 header bytes and 2 of payload, so the reader moves 6. The zoom case is
    // followed by an empty record 16 that must stay unread, and its -1 is the value set before the
    // call, left untouched. A record that is no echo gives 0 and stays in place for the next
    // reader; so does the end of the answer.
    const Case cases[] = {
        {"echo of 176", "03 00 02 00 b0 00", 1, 6},
        {"echo of a zoom", "03 00 02 00 30 00 10 00 00 00", -1, 6},
        {"cells straight away", "10 00 08 00 00 00 00 00 00 00 f0 3f", 0, 0},
        {"nothing after the list", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = hex(std::string(kHead) + c.tail);
        AnswerReader r;
        ASSERT_EQ(start_link_answer(bytes.data(), static_cast<std::uint32_t>(bytes.size()), r), 0);
        const std::uint32_t head = r.record;
        std::int16_t has = -1;
        std::uint8_t command = 0;
        EXPECT_EQ(read_command_echo(r, &has, &command), 0);
        EXPECT_EQ(has, c.has_links);
        EXPECT_EQ(r.record - head, c.moved);
        // The command number is checked only for the echo of 176, which is 0xb0.
        if (c.has_links == 1) {
            EXPECT_EQ(command, 0xb0);
        }
    }
}

TEST_F(LinkAnswerTest, MalformedOrOversizedLinkRecordsLeaveNothingBehind) {
    const std::string echo = std::string(kHead) + "03 00 02 00 b0 00 55 00 08 00 00 00 00 00 00 00 00 00";
    // The 49 records of kinds 2, 3 and 4 with no objects; each case supplies the one of kind 1
    // itself.
    const std::string none =
        "31 00 06 00 02 00 00 00 00 00 31 00 06 00 03 00 00 00 00 00 "
        "31 00 06 00 04 00 00 00 00 00 ";
    const std::string tail = "57 00 04 00 00 00 00 00 58 00 04 00 00 00 00 00";
    struct Case {
        const char* name;
        std::string body;
        std::int32_t want;
        std::uint32_t count;
    };
    // Counts that contradict record 48 give CSL_FREE_FORM: two partitions against a link count of
    // 1, or ff ff ff ff, which is -1. Wrong types and lengths give CSL_BAD_ANSWER. The name count
    // 00 00 01 00 is 65536, whose low 16 bits are 0, so a reader keeping only those would wrongly
    // accept it. `tail.substr(0, 23)` keeps eight bytes, 8 x 2 digits and 7 spaces, which is
    // record 87 alone.
    const Case cases[] = {
        {"a 49 count of 0 reads no record 50",
         "30 00 04 00 00 00 00 00 31 00 06 00 01 00 00 00 00 00" + none + tail, 0, 0},
        {"partitions above the link count",
         "30 00 04 00 01 00 00 00 31 00 06 00 01 00 02 00 00 00 32 00 00 00" + none + tail, CSL_FREE_FORM, 0},
        {"a negative count", "30 00 04 00 01 00 00 00 31 00 06 00 01 00 ff ff ff ff" + none + tail,
         CSL_FREE_FORM, 0},
        {"record 48 missing", "31 00 06 00 01 00 00 00 00 00" + none + tail, CSL_BAD_ANSWER, 0},
        {"record 50 of another type",
         "30 00 04 00 01 00 00 00 31 00 06 00 01 00 01 00 00 00 34 00 00 00" + none + tail, CSL_BAD_ANSWER,
         0},
        {"a partition past its record",
         "30 00 04 00 01 00 00 00 31 00 06 00 01 00 01 00 00 00 32 00 21 00 " + block(1) + "05" + none + tail,
         CSL_BAD_ANSWER, 0},
        {"a name record of another type",
         "30 00 04 00 00 00 00 00 31 00 06 00 01 00 00 00 00 00" + none +
             "57 00 04 00 01 00 00 00 59 00 04 00 03 4a 61 6e 58 00 04 00 00 00 00 00",
         CSL_BAD_ANSWER, 0},
        {"a name longer than its record",
         "30 00 04 00 00 00 00 00 31 00 06 00 01 00 00 00 00 00" + none +
             "57 00 04 00 01 00 00 00 56 00 02 00 05 4a 58 00 04 00 00 00 00 00",
         CSL_BAD_ANSWER, 0},
        {"more names than the answer holds",
         "30 00 04 00 00 00 00 00 31 00 06 00 01 00 00 00 00 00" + none +
             "57 00 04 00 00 00 01 00 58 00 04 00 00 00 00 00",
         CSL_BAD_ANSWER, 0},
        {"record 88 missing",
         "30 00 04 00 00 00 00 00 31 00 06 00 01 00 00 00 00 00" + none + tail.substr(0, 23), CSL_BAD_ANSWER,
         0},
        {"a report announced but not sent",
         "30 00 04 00 01 00 00 00 31 00 06 00 01 00 00 00 00 00" + none + tail, CSL_BAD_ANSWER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long before = testing::live_blocks();
        Read got = read_all(hex(echo + c.body));
        EXPECT_EQ(got.rc, c.want);
        // A refused answer must not show a partly filled list, even when the error comes after the
        // link count was read.
        EXPECT_EQ(got.links.count, c.count);
        free_link_answer(got.links);
        EXPECT_EQ(testing::live_blocks(), before);
    }
}

TEST_F(LinkAnswerTest, NoteTextsAreCutToTheirField) {
    struct Case {
        const char* name;
        unsigned length_word;
        std::size_t text_bytes;
        std::size_t kept;
    };
    // 65533 is the highest word taken as a length. A record's length word cannot cover 42 + 65533
    // bytes, so this case sends 65487 bytes of text, a record of 65529, and the note then runs
    // past its record. The two words above it mean an empty note and are no error.
    const Case cases[] = {
        {"a short note", 12, 12, 12},
        {"a 700-byte note: the field's 599 and its NUL", 700, 700, 599},
        {"a length of 65533 is a length", 65533, 65533 - 46, 0},  // past its record: refused below
        {"a length word above 65533: an empty note", 65534, 0, 0},
        {"a length word of 65535: an empty note", 65535, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long before = testing::live_blocks();
        Read got = read_all(one_note(c.length_word, std::string(c.text_bytes, 'n')));
        if (c.length_word == 65533) {
            EXPECT_EQ(got.rc, CSL_BAD_ANSWER);
        } else {
            ASSERT_EQ(got.rc, 0);
            ASSERT_EQ(got.links.count, 1u);
            const auto* note = static_cast<const CslLinkNote*>(got.links.entries[0].record);
            EXPECT_EQ(std::strlen(note->note), c.kept);
            EXPECT_STREQ(note->creator, "a");
        }
        free_link_answer(got.links);
        EXPECT_EQ(testing::live_blocks(), before);
    }
}

TEST_F(LinkAnswerTest, EveryCutPrefixIsRefused) {
    const auto whole = hex(links_answer());
    const std::size_t after_list = hex(kHead).size();
    // Stops one byte short of the whole answer, which is the one length that reads in full. Cuts
    // that fall exactly between two records have to be refused as well.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        const long before = testing::live_blocks();
        const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        Read got = read_all(cut);
        // After the 26 bytes of header and empty list the answer is complete in itself, so this
        // one prefix reads well.
        if (n == after_list) {
            EXPECT_EQ(got.rc, 0);  // a cell without links
            EXPECT_EQ(got.has_links, 0);
        } else {
            EXPECT_EQ(got.rc, CSL_BAD_ANSWER);
        }
        free_link_answer(got.links);
        EXPECT_EQ(testing::live_blocks(), before);
    }
}

TEST_F(LinkAnswerTest, OutOfMemoryAtEveryAllocationLeavesNothing) {
    const auto whole = hex(report_answer());
    // Each round lets a later allocation fail, until the read needs fewer than `n` and succeeds.
    // The report answer covers the context strings, the second loop the partition and file
    // records.
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        const long before = testing::live_blocks();
        testing::fail_allocation_after(n);
        Read got = read_all(whole);
        // Disarmed before anything else runs, so that the set failure cannot hit a later
        // allocation.
        testing::fail_allocation_after(0);
        free_link_answer(got.links);
        EXPECT_EQ(testing::live_blocks(), before);
        // Stands behind the block check, so the successful round is checked for leaks too. Any
        // error but CSL_NO_MEMORY ends the test instead of looping on.
        if (got.rc == 0) break;
        ASSERT_EQ(got.rc, CSL_NO_MEMORY);
    }
    const auto links = hex(links_answer());
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        const long before = testing::live_blocks();
        testing::fail_allocation_after(n);
        Read got = read_all(links);
        testing::fail_allocation_after(0);
        free_link_answer(got.links);
        EXPECT_EQ(testing::live_blocks(), before);
        if (got.rc == 0) break;
        ASSERT_EQ(got.rc, CSL_NO_MEMORY);
    }
}

TEST_F(LinkAnswerTest, SingleRecordReaders) {
    const auto bytes = hex("33 00 20 00 " + block(0x42) +   // 51: the block
                           "59 00 04 00 2a 00 00 00"        // 89 {42}
                           "31 00 06 00 01 00 01 00 00 00"  // 49 {1, 1}
                           "30 00 04 00 03 00 00 00");      // 48 {3}
    AnswerReader r;
    // The reader is set up by hand because these bytes have no answer header for
    // `start_link_answer` to read.
    r.answer = bytes.data();
    r.length = static_cast<std::uint32_t>(bytes.size());
    std::uint32_t count = 99;
    // Asking for record 48 while 51 is next fails, clears the count and leaves the reader in
    // place, which is what lets the next call read record 51 from the same position.
    EXPECT_EQ(read_link_count(r, &count), CSL_BAD_ANSWER);  // record 51 is there
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(r.record, 0u);
    std::uint8_t name_block[32] = {};
    ASSERT_EQ(read_name_block(r, name_block), 0);
    EXPECT_EQ(name_block[0], 0x42);
    std::int32_t number = 0;
    ASSERT_EQ(read_object_number(r, &number), 0);
    EXPECT_EQ(number, 42);
    std::uint16_t kind = 0;
    std::int32_t kcount = 0;
    ASSERT_EQ(read_link_kind(r, &kind, &kcount), 0);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(kcount, 1);
    ASSERT_EQ(read_link_count(r, &count), 0);
    EXPECT_EQ(count, 3u);
    // The four records take 36 + 8 + 10 + 8 = 62 bytes, all used up.
    EXPECT_EQ(r.record, r.length);

    // A record 51 longer than the block: only the block is filled.
    std::vector<std::uint8_t> long_block = hex("33 00 28 00");
    long_block.resize(4 + 40, 0x77);
    r.answer = long_block.data();
    r.length = static_cast<std::uint32_t>(long_block.size());
    // The reader still stands at 62, beyond the 44 bytes of the new answer, and has to go back to
    // the start.
    r.record = 0;
    // Eight bytes larger than a block, so that writing all 40 payload bytes would show in
    // `guarded[32]` and not run outside the array.
    std::uint8_t guarded[40] = {};
    ASSERT_EQ(read_name_block(r, guarded), 0);
    EXPECT_EQ(guarded[31], 0x77);
    EXPECT_EQ(guarded[32], 0);
}

TEST_F(LinkAnswerTest, MemberContextListKeepsLongStrings) {
    // 300 does not fit a one-byte length, so this string comes back whole only if both bytes of
    // the length word are used.
    const std::string long_text(300, 'c');
    Bytes a;
    a.record(4, Bytes().u32(2));
    a.record(256, Bytes().u16(3).text("Jan"));
    a.record(256, Bytes().u16(300).text(long_text));
    a.record(256, Bytes().u16(6).text("dsn=x;"));
    AnswerReader r;
    r.answer = a.b.data();
    r.length = static_cast<std::uint32_t>(a.b.size());
    const long before = testing::live_blocks();
    std::int32_t count = 0;
    char** strings = nullptr;
    char* connection = nullptr;
    ASSERT_EQ(read_context_list(r, &count, &strings, &connection), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(strings[0], "Jan");
    EXPECT_EQ(std::string(strings[1]), long_text);
    EXPECT_STREQ(connection, "dsn=x;");
    EXPECT_EQ(r.record, r.length);
    // The string array and the connection string are separate allocations with separate owners'
    // calls; the array needs its count to release each string.
    free_string_array(strings, count);
    (void)CSLFree(connection);
    EXPECT_EQ(testing::live_blocks(), before);

    // The connection string missing: nothing kept, the reader unmoved.
    r.length -= 10;
    r.record = 0;
    EXPECT_EQ(read_context_list(r, &count, &strings, &connection), CSL_BAD_ANSWER);
    EXPECT_EQ(r.record, 0u);
    EXPECT_EQ(strings, nullptr);
    EXPECT_EQ(testing::live_blocks(), before);
}

}  // namespace
}  // namespace cvn::sheet::test
