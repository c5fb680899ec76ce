// The record reader: chunks joined into records at every split point and
// chunk size, line breaks, 0x1A and NUL in a chunk, skipped lines, AND and
// OR criteria, the rules loader, and the source protocol.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "apply_support.hpp"
#include "cvn/session.hpp"
#include "cvnsys_base.h"
#include "record_reader.hpp"

namespace {

using cvn::share::RecordReader;
using cvn::share::test::texts;
using cvn::test::Bytes;
using cvn::test::TempDir;
using cvn::test::TestHeap;
using cvn::test::TestSession;
namespace rules = cvn::test::rules;
using Strings = std::vector<std::string>;

// A source that hands over the given chunks (each may hold NUL bytes; the
// length set is the chunk's size) and records the operations.
struct ChunkSource {
    // Chunks are handed out in order, one for each read, with next as the index of the coming one.
    // The operations list keeps the calls in the order they arrived, for the tests that check
    // opening and closing.
    std::vector<std::string> chunks;
    std::size_t next = 0;
    std::vector<int> operations;
    std::string buffer;
    int fail_on = 0;  // an operation that answers 1090013

    // The reader passes only its block, and the object is found again through the block's state
    // pointer, which start_reader was given.
    static std::int32_t call(CvnShrRecordSource* block, char** out) {
        auto* self = static_cast<ChunkSource*>(block->state);
        self->operations.push_back(block->operation);
        // The operation is recorded before it fails, so a refused call still shows in the list.
        if (block->operation == self->fail_on) return 1090013;
        switch (block->operation) {
            case CVNSHR_SOURCE_OPEN:
                *out = nullptr;
                return 0;
            case CVNSHR_SOURCE_READ:
                // Length 0 is how a source says that its data is over. An empty string among the
                // chunks says the same, whatever chunks come after it.
                if (self->next == self->chunks.size()) {
                    block->length = 0;
                    return 0;
                }
                // The chunk is copied into a member so that the pointer handed out stays valid
                // after the return, until the next read replaces it. The added NUL is not counted
                // in the length.
                self->buffer = self->chunks[self->next++];
                self->buffer.push_back('\0');
                *out = self->buffer.data();
                // The cast keeps the low 16 bits: 70000 bytes are announced as 4464 and 40000 as
                // -25536. The tests with long chunks rest on this.
                block->length = static_cast<std::int16_t>(self->buffer.size() - 1);
                return 0;
            case CVNSHR_SOURCE_CLOSE:
                *out = nullptr;
                return 0;
            default:
                return 1;
        }
    }
};

class Reader : public ::testing::Test {
protected:
    // Every record of the chunks, as texts (without rules) or as fields
    // joined with "|" (with rules).
    Strings read_all(ChunkSource& source, bool apply = false, std::uint16_t skip = 0,
                     const std::vector<CvnShrRule*>& list = {}, std::uint16_t mode = 1,
                     std::uint8_t delimiter = ',') {
        RecordReader r;
        cvn::share::start_reader(r, *session, &ChunkSource::call, &source);
        // The settings are put in after start_reader and before the first record is read, so they
        // hold from the first line on.
        r.lines_to_skip = skip;
        r.delimiter = delimiter;
        r.criteria_mode = mode;
        for (CvnShrRule* rule : list) EXPECT_EQ(cvn::share::keep_rule(r, rule), 0);
        Strings out;
        // The bound turns a reader that keeps answering without reaching the end into a failed
        // comparison instead of a test that hangs.
        for (int guard = 0; guard < 100000; ++guard) {
            bool end = false;
            const std::int32_t rc = cvn::share::read_record(r, end, apply).code();
            EXPECT_EQ(rc, 0);
            // The end comes with status 0 and no record of its own, so the loop leaves before
            // anything is added.
            if (rc != 0 || end) break;
            if (!apply) {
                out.emplace_back(r.record);
            } else {
                std::string joined;
                for (const std::string& t : texts(r.fields)) joined += (joined.empty() ? "" : "|") + t;
                out.push_back(joined);
            }
        }
        // The source's close happens in finish_reader, so an error from it shows up here and not
        // in the reads.
        EXPECT_EQ(cvn::share::finish_reader(r), 0);
        return out;
    }

    // Cuts a text into pieces of the given size, the last one shorter if need be: "abcde" by 2
    // gives "ab", "cd", "e". The size must not be 0, or the loop would not advance. An empty text
    // gives no chunks.
    static ChunkSource split(const std::string& text, std::size_t size) {
        ChunkSource s;
        for (std::size_t i = 0; i < text.size(); i += size) s.chunks.push_back(text.substr(i, size));
        return s;
    }

    TestHeap heap;
    TestSession session;
    TempDir dir;
};

// The text mixes CR LF, CR and LF, has runs of breaks, and ends without one. Runs give no empty
// records, so five records are expected from its 46 bytes.
const std::string kText = "first,1\r\nsecond,2\n\n\nthird,3\rfourth,4\r\n\r\nlast,5";
const Strings kRecords = {"first,1", "second,2", "third,3", "fourth,4", "last,5"};

TEST_F(Reader, EverySplitPointGivesTheSameRecords) {
    // (An empty chunk would end the data: the split points lie inside.)
    for (std::size_t at = 1; at < kText.size(); ++at) {
        SCOPED_TRACE("split at " + std::to_string(at));
        ChunkSource s;
        s.chunks = {kText.substr(0, at), kText.substr(at)};
        EXPECT_EQ(read_all(s), kRecords);
    }
    // With one-byte chunks each record is put together from single bytes, while 4096 exceeds the
    // text and gives it in one piece.
    for (std::size_t size : {1u, 2u, 4096u}) {
        SCOPED_TRACE("chunks of " + std::to_string(size));
        ChunkSource s = split(kText, size);
        EXPECT_EQ(read_all(s), kRecords);
    }
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST_F(Reader, ChunksLongerThan65535BytesAreReadWhole) {
    std::string big;
    Strings expected;
    for (int i = 0; big.size() < 70000; ++i) {
        expected.push_back("record " + std::to_string(i) + std::string(50, 'x'));
        big += expected.back() + "\n";
    }
    ASSERT_GT(big.size(), 65535u);
    ChunkSource s;
    // The 16-bit length wraps: a chunk of 70000 bytes would be announced as 70000 - 65536 = 4464.
    // The full list comes back only if the reader goes on past the announced length.
    s.chunks = {big};
    EXPECT_EQ(read_all(s), expected);
}

// The source's length field is signed 16-bit: a chunk of 32768 to 65534
// bytes reads there as a length below -1. Such a chunk is refused, never
// taken as the end of the data with its records lost.
TEST_F(Reader, AChunkTooLongForTheLengthFieldIsRefused) {
    // Seen through the signed field these sizes are -32768, -25536 and -2: both ends of the range
    // and a value between them.
    for (std::size_t size : {32768u, 40000u, 65534u}) {
        SCOPED_TRACE(size);
        ChunkSource s;
        // The small first chunk shows that records before the long chunk are still delivered. The
        // x's and their break together make exactly the wanted size.
        s.chunks = {"first\n", std::string(size - 1, 'x') + "\n", "last\n"};
        RecordReader r;
        cvn::share::start_reader(r, *session, &ChunkSource::call, &s);
        bool end = false;
        ASSERT_EQ(cvn::share::read_record(r, end, false).code(), 0);
        EXPECT_FALSE(end);
        EXPECT_STREQ(r.record, "first");
        // The refusal is an error and not an end, so end stays false and a caller cannot take the
        // data for complete.
        EXPECT_EQ(cvn::share::read_record(r, end, false).code(), CVNSHR_BAD_LENGTH);
        EXPECT_FALSE(end);
        // A reader that has failed must still be finished; that is what releases its memory.
        EXPECT_EQ(cvn::share::finish_reader(r), 0);
    }
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST_F(Reader, LineBreaksAndChunkEnds) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        // Lines to drop before the first record. Blank lines count here, though they give no
        // record later on: with 2, "\nh1\nd1" drops the blank line and "h1" and leaves "d1".
        std::uint16_t skip;
        Strings records;
    };
    using namespace std::string_literals;
    // The 0x1A texts are written as two literals because a hex escape takes as many hex digits as
    // follow, and the letters after it would be read as part of it. The s suffix keeps the text
    // after a NUL. Both bytes discard the rest of their own chunk, its line break included, so
    // "ab" stays open and is joined with "ef" from the next chunk.
    const Case cases[] = {
        {"last line without a break", {"a\nb"}, 0, {"a", "b"}},
        {"CR, LF and CR LF", {"a\rb\nc\r\nd"}, 0, {"a", "b", "c", "d"}},
        {"LF CR is two breaks, no empty record", {"a\n\rb"}, 0, {"a", "b"}},
        {"0x1A ends its chunk's data",
         {"ab\x1A"
          "cd\n",
          "ef\n"},
         0,
         {"abef"}},
        {"NUL ends its chunk's data", {"ab\0cd\n"s, "ef\ngh"}, 0, {"abef", "gh"}},
        {"0x1A then NUL in mid-chunk",
         {"a\n\x1A"
          "b\0c\n"s,
          "d\n"},
         0,
         {"a", "d"}},
        {"an empty chunk ends the data", {"a", "", "b\n"}, 0, {"a"}},
        {"record across chunks", {"ab", "c", "d\ne"}, 0, {"abcd", "e"}},
        {"skip two lines", {"h1\nh2\nd1\nd2"}, 2, {"d1", "d2"}},
        {"blank lines count while skipping", {"h1\n\nd1\nd2"}, 2, {"d1", "d2"}},
        {"leading breaks count while skipping", {"\nh1\nd1"}, 2, {"d1"}},
        {"CR LF counts once while skipping", {"h1\r\nh2\r\nd1"}, 2, {"d1"}},
        {"CR LF split across chunks counts once", {"h1\r", "\nh2\r", "\nd1"}, 2, {"d1"}},
        {"skipping more lines than there are", {"a\nb\n"}, 5, {}},
        {"nothing at all", {}, 0, {}},
        {"only breaks", {"\r\n\n\r"}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkSource s;
        s.chunks = c.chunks;
        EXPECT_EQ(read_all(s, false, c.skip), c.records);
        // Opening comes first and closing last in each case, also when the source has no data or
        // the skip uses up the lines.
        EXPECT_EQ(s.operations.front(), CVNSHR_SOURCE_OPEN);
        EXPECT_EQ(s.operations.back(), CVNSHR_SOURCE_CLOSE);
    }
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST_F(Reader, SourceFailures) {
    // The numbers are the operations in order: open, read, close. Each is made to fail in a run of
    // its own.
    for (int op : {1, 2, 3}) {
        SCOPED_TRACE("operation " + std::to_string(op));
        ChunkSource s;
        s.chunks = {"a\n"};
        s.fail_on = op;
        RecordReader r;
        cvn::share::start_reader(r, *session, &ChunkSource::call, &s);
        bool end = false;
        std::int32_t rc = cvn::share::read_record(r, end, false).code();
        // A failing open or read already shows in the first call. If only the close fails, that
        // call delivers "a", and this second one brings the reader to the end of the data.
        if (rc == 0) rc = cvn::share::read_record(r, end, false).code();
        const std::int32_t closed = cvn::share::finish_reader(r).code();
        // An error of the close can only come from finish_reader, as the reads were over by then.
        EXPECT_EQ(op == 3 ? closed : rc, 1090013);
        // A source that never opened is not closed.
        if (op == 1) {
            EXPECT_EQ(s.operations, (std::vector<int>{1}));
        }
    }
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// A source that owns one buffer from the open to the close: every read
// and the close get back the pointer it handed over last, so it can reuse
// the buffer and free it at the end.
struct OwnBufferSource {
    // Each chunk must fit the 64-byte buffer with its terminator, so 63 characters are the most a
    // test may put here.
    std::vector<std::string> chunks;
    std::size_t next = 0;
    char* mine = nullptr;
    std::vector<bool> handed_back;  // per read and the close: *out was mine

    static std::int32_t call(CvnShrRecordSource* block, char** out) {
        auto* self = static_cast<OwnBufferSource*>(block->state);
        switch (block->operation) {
            case CVNSHR_SOURCE_OPEN: {
                void* b = nullptr;
                // The buffer comes from the session's allocator, so the test heap counts it and a
                // missed free would show as a live block.
                if (const auto st = cvn::net::session_alloc(*block->session, 64, &b); !st.ok())
                    return st.code();
                self->mine = *out = static_cast<char*>(b);
                return 0;
            }
            case CVNSHR_SOURCE_READ:
                // The pointer is compared as it arrives. The read then leaves it alone, so the
                // reader goes on with the same buffer.
                self->handed_back.push_back(*out == self->mine);
                block->length = 0;
                if (self->next < self->chunks.size()) {
                    const std::string& c = self->chunks[self->next++];
                    // Each read overwrites the one before it, so a reader that still needs text
                    // from an earlier chunk must have taken its own copy. The terminator is copied
                    // too.
                    std::memcpy(self->mine, c.c_str(), c.size() + 1);
                    block->length = static_cast<std::int16_t>(c.size());
                }
                return 0;
            case CVNSHR_SOURCE_CLOSE:
                // The close frees what the reader handed back and not its own copy of the pointer,
                // so a reader that lost the pointer would leave the block alive.
                self->handed_back.push_back(*out == self->mine);
                if (*out != nullptr) (void)cvn::net::session_free(*block->session, *out);
                *out = nullptr;
                return 0;
            default:
                return 1;
        }
    }
};

TEST_F(Reader, TheSourcesBufferIsHandedBackUntilTheClose) {
    OwnBufferSource s;
    // The first chunk ends inside "second,2". Its "sec" must survive the second read, which writes
    // "ond,2" over the same buffer.
    s.chunks = {"first,1\nsec", "ond,2\n"};
    RecordReader r;
    cvn::share::start_reader(r, *session, &OwnBufferSource::call, &s);
    Strings out;
    for (;;) {
        bool end = false;
        ASSERT_EQ(cvn::share::read_record(r, end, false), 0);
        if (end) break;
        out.emplace_back(r.record);
    }
    EXPECT_EQ(cvn::share::finish_reader(r), 0);
    EXPECT_EQ(out, (Strings{"first,1", "second,2"}));
    // Two reads bring the chunks and a third brings length 0 for the end. With the close that
    // makes four checks.
    EXPECT_EQ(s.handed_back, (std::vector<bool>{true, true, true, true})) << "three reads and the close";
    EXPECT_EQ(heap.live_blocks(), 0u) << "the source freed its buffer";
}

TEST_F(Reader, CriteriaUnderAndAndOr) {
    // A criterion rule the reader will own: read fresh for each case.
    auto criterion = [&](bool select, std::uint16_t field, const char* value) {
        // The criterion is written to a file and read back with nxShrReadRule, so it comes in by
        // the way rules normally do. Operation 21 makes it a selection and 20 a rejection. The
        // rule outlives the file, which is closed when this function returns.
        cvn::share::test::ReadFile f(
            dir, "c.rule",
            rules::rule_record(5, rules::Criterion{field, 1, {{1, 1, value}}}, {{select ? 21 : 20, Bytes()}})
                .data());
        CvnShrRule* rule = nullptr;
        EXPECT_EQ(nxShrReadRule(session.get(), f.fd(), &rule, 2), 0);
        return rule;
    };
    struct Criterion {
        bool select;
        std::uint16_t field;
        const char* value;
    };
    struct Case {
        const char* name;
        std::uint16_t mode;
        std::vector<Criterion> criteria;
        Strings records;
    };
    // The four records are the four outcomes of the two tests "field 1 is a" and "field 2 is x".
    // Mode 0 joins them with AND and mode 1 with OR. Two selections keep a|x alone under AND and
    // three records under OR. Two rejections drop a|x alone under AND, and under OR keep only b|y,
    // which meets neither.
    const Case cases[] = {
        {"AND: one of two selections fails", 0, {{true, 1, "a"}, {true, 2, "x"}}, {"a|x"}},
        {"OR: one of two selections is enough", 1, {{true, 1, "a"}, {true, 2, "x"}}, {"a|x", "b|x", "a|y"}},
        {"AND: dropped when every rejection is met",
         0,
         {{false, 1, "a"}, {false, 2, "x"}},
         {"b|x", "a|y", "b|y"}},
        {"OR: dropped when any rejection is met", 1, {{false, 1, "a"}, {false, 2, "x"}}, {"b|y"}},
        {"no criteria", 0, {}, {"a|x", "b|x", "a|y", "b|y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CvnShrRule*> list;
        // The reader of the case before has released its rules, so each case needs new ones.
        for (const Criterion& k : c.criteria) list.push_back(criterion(k.select, k.field, k.value));
        ChunkSource s;
        s.chunks = {"a,x\nb,x\na,y\nb,y\n"};
        EXPECT_EQ(read_all(s, true, 0, list, c.mode), c.records);
    }
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST_F(Reader, LoadedRulesCutAndChangeRecords) {
    rules::HeaderV2 h;
    h.field_count = 3;
    h.skip_lines = 1;
    h.criteria_mode = 1;
    // The eight entries go to different places. The first sets the delimiter, 3 and 14 and the
    // criterion become rules, and 17 and 23 become settings. Operations 8 and 99 appear in neither
    // count, and they do not make the load fail.
    const Bytes list = rules::rule_list({
        rules::rule_record(1, std::nullopt, {{1, Bytes().u8(';')}}),
        rules::rule_record(1, std::nullopt, {{3, Bytes().i16(1)}}),
        rules::rule_record(1, std::nullopt, {{14, Bytes().i16(2)}}),
        rules::rule_record(1, std::nullopt, {{17, Bytes().i16(1).text("\"Market\"")}}),
        rules::rule_record(1, std::nullopt, {{23, Bytes().i16(3)}}),
        rules::rule_record(1, std::nullopt, {{8, Bytes()}}),
        rules::rule_record(1, std::nullopt, {{99, Bytes()}}),
        rules::rule_record(6, rules::Criterion{3, 1, {{3, 0, "100"}}}, {{21, Bytes()}}),
    });
    // Between the rule header and the rule list lie sections that leave no mark on the values
    // checked here, one with an opcode the loader does not know. It must step over that one by its
    // length to find the list behind it.
    const Bytes file = Bytes()
                           .raw(rules::container_start())
                           .raw(rules::object_header(900, "s", "a", "d", "u", 0))
                           .raw(rules::opcode(rules::kRuleHeader, 2, rules::header_v2(h)))
                           .raw(rules::opcode(rules::kDataPrep, 1, rules::data_prep(3)))
                           .raw(rules::opcode(rules::kSqlSource, 2, Bytes().raw("sql")))
                           .raw(rules::opcode(4444, 1, Bytes().raw("unknown")))
                           .raw(rules::opcode(rules::kRuleList, 2, list))
                           .raw(rules::opcode(rules::kEnd, 1, Bytes()));
    dir.write("load.rul", file.data());

    ChunkSource s;
    // The first line is the heading that the skip count of 1 drops. The other lines hold what the
    // rules act on: blanks around a name, lower case, a number in parentheses and one with a
    // thousands comma.
    s.chunks = {"Market;Product;Sales\n  East ;cola;150\nWest;tea;(50)\nSouth;rum;1,000\n"};
    RecordReader r;
    cvn::share::start_reader(r, *session, &ChunkSource::call, &s);
    ASSERT_EQ(cvn::share::load_rules(r, dir.file("load.rul").c_str()), 0);
    EXPECT_EQ(r.delimiter, ';');
    EXPECT_EQ(r.field_width, 0);
    EXPECT_EQ(r.lines_to_skip, 1);
    EXPECT_EQ(r.rules_field_count, 3);
    EXPECT_EQ(r.criteria_mode, 1);
    EXPECT_EQ(r.rule_count, 3u);     // trim, upper case, criterion
    EXPECT_EQ(r.setting_count, 2u);  // 17 and 23
    Strings out;
    for (;;) {
        bool end = false;
        ASSERT_EQ(cvn::share::read_record(r, end, true), 0);
        if (end) break;
        std::string joined;
        for (const std::string& t : texts(r.fields)) joined += (joined.empty() ? "" : "|") + t;
        out.push_back(joined);
    }
    // "  East " loses its blanks and "cola" becomes upper case. 150 and 1,000 meet the criterion
    // against 100, and the second comes out as 1000. The line with (50) does not meet it and is
    // dropped.
    EXPECT_EQ(out, (Strings{"East|COLA|150", "South|RUM|1000"}));
    EXPECT_EQ(cvn::share::finish_reader(r), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);

    // A file without a rule header.
    dir.write("none.rul", Bytes()
                              .raw(rules::container_start())
                              .raw(rules::object_header(900, "s", "a", "d", "u", 0))
                              .raw(rules::opcode(rules::kEnd, 1, Bytes()))
                              .data());
    // A file may be well formed and still hold no rule header, which has its own status. The
    // failed reader is finished like any other.
    RecordReader empty;
    cvn::share::start_reader(empty, *session, &ChunkSource::call, &s);
    EXPECT_EQ(cvn::share::load_rules(empty, dir.file("none.rul").c_str()), CVNSHR_RULE_DIMS);
    EXPECT_EQ(cvn::share::finish_reader(empty), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// A rules file cut short anywhere after its start is refused with the
// reader's own status, not the system's error number of the short read.
TEST_F(Reader, ACutRulesFileGivesTheRulesFileStatus) {
    rules::HeaderV2 h;
    h.field_count = 1;
    h.names = {"n"};
    // The file is small but complete, header record, rule header and end record, so that each
    // shorter length can be tried in turn.
    const Bytes full = Bytes()
                           .raw(rules::container_start())
                           .raw(rules::object_header(900, "s", "a", "d", "u", 0))
                           .raw(rules::opcode(rules::kRuleHeader, 2, rules::header_v2(h)))
                           .raw(rules::opcode(rules::kEnd, 1, Bytes()));
    const std::size_t start = rules::container_start().size();
    ChunkSource s;
    // The cuts run from one byte behind the start to one byte before the end. The last of them
    // keep the whole rule header and lose only part of the end record, and they must be refused
    // too.
    for (std::size_t n = start + 1; n < full.size(); ++n) {
        SCOPED_TRACE("first " + std::to_string(n) + " bytes");
        dir.write("cut.rul", std::vector<std::uint8_t>(full.data().begin(),
                                                       full.data().begin() + static_cast<std::ptrdiff_t>(n)));
        RecordReader r;
        cvn::share::start_reader(r, *session, &ChunkSource::call, &s);
        const std::int32_t rc = cvn::share::load_rules(r, dir.file("cut.rul").c_str()).code();
        // Which number comes back depends on the place of the cut, so the test takes any of the
        // four.
        EXPECT_TRUE(rc == CVNSHR_RULES_FILE || rc == CVNSHR_BAD_HEADER_FIELD || rc == CVNSHR_RULE_DIMS ||
                    rc == 1)
            << rc;
        EXPECT_EQ(cvn::share::finish_reader(r), 0);
        EXPECT_EQ(heap.live_blocks(), 0u);
    }
}

TEST_F(Reader, EveryAllocationFailingInTurnWhileReading) {
    bool succeeded = false;
    // Allocation n fails in round n. The first n beyond the number of allocations lets the reading
    // run through, and that ends the loop.
    for (std::size_t n = 1; n < 200 && !succeeded; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        // Chunks of three bytes cut records and fields apart, so the reader has to join pieces
        // while its memory is failing.
        ChunkSource s = split("a b,c d,e\nx y,z,w\n", 3);
        RecordReader r;
        cvn::share::start_reader(r, *session, &ChunkSource::call, &s);
        r.delimiter = ',';
        // Fresh rules for the reader, made before the allocator fails.
        CvnShrRule* join = nullptr;
        CvnShrRule* rep = nullptr;
        {
            // The rules are read inside a block so that their files are closed before the reading
            // starts. The second rule turns a blank into "__", which makes a field longer than the
            // text it came from.
            cvn::share::test::ReadFile jf(
                dir, "j.rule",
                rules::rule_record(1, std::nullopt, {{6, Bytes().u16(2).i16(1).i16(2)}}).data());
            ASSERT_EQ(nxShrReadRule(session.get(), jf.fd(), &join, 2), 0);
            cvn::share::test::ReadFile rf(
                dir, "r.rule",
                rules::rule_record(1, std::nullopt,
                                   {{9, Bytes().i16(1).u8(1).u8(0).u8(1).text(" ").text("__")}})
                    .data());
            ASSERT_EQ(nxShrReadRule(session.get(), rf.fd(), &rep, 2), 0);
        }
        // From here on finish_reader releases the rules. They are handed over before the allocator
        // is set to fail, so the count in fail_at covers the reading alone.
        ASSERT_EQ(cvn::share::keep_rule(r, join), 0);
        ASSERT_EQ(cvn::share::keep_rule(r, rep), 0);
        // The number is made up for this test, so finding it in the answer shows that the
        // allocator's own status came through unchanged.
        heap.fail_at(n, 6161);
        std::int32_t rc = 0;
        for (;;) {
            bool end = false;
            if ((rc = cvn::share::read_record(r, end, true).code()) != 0 || end) break;
        }
        // Failures are switched off before the reader is finished, so the clean-up and the next
        // round's preparation run with a working heap.
        heap.fail_at(0);
        if (rc == 0) {
            succeeded = true;
        } else {
            EXPECT_EQ(rc, 6161);
        }
        EXPECT_EQ(cvn::share::finish_reader(r), 0);
        EXPECT_EQ(heap.live_blocks(), 0u);
    }
    // Without this the loop could stop at its limit of 199 with failures still to come, and the
    // test would have proved less than it seems.
    EXPECT_TRUE(succeeded);
}

// Open descriptors of the process.
std::size_t open_descriptors() {
    std::size_t n = 0;
    // Walking the folder needs a descriptor of its own, which is counted too. That happens on each
    // call alike, so only a difference between two counts has a meaning.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// A section hook that runs out of memory the way a throwing allocator does.
std::int32_t throwing_hook(void*, std::int32_t, std::uint16_t, std::uint16_t, std::uint32_t) {
    throw std::bad_alloc();
}

// The rules loader holds the file, the rule header and every rule it reads
// (a rule it drops, a rule and a setting it keeps, a criterion, a payload
// with texts). The session allocator running out of memory at any of its
// calls comes back as its out-of-memory status, and once the reader is
// finished neither a block nor the file's descriptor is left; a throw out
// of a section hook leaves nothing either.
TEST_F(Reader, TheRulesLoaderRunningOutOfMemoryAnswersItAndKeepsNothing) {
    // Each part of the header that is filled in, the texts, the name lists and the dimension with
    // its generation, is something the loader must read and give back if it fails later.
    rules::HeaderV2 h;
    h.field_count = 3;
    h.text = "header";
    h.skip_names = {"skip"};
    h.names = {"name"};
    rules::DimV2 d;
    d.name = "\"Market\"";
    d.parent = "P";
    d.currency_member = "C";
    d.generations = {{1, "G"}};
    h.dims = {d};
    const Bytes list = rules::rule_list({
        rules::rule_record(1, std::nullopt, {{1, Bytes().u8(';')}}),
        rules::rule_record(1, std::nullopt, {{3, Bytes().i16(1)}}),
        rules::rule_record(1, std::nullopt, {{17, Bytes().i16(1).text("Market")}}),
        rules::rule_record(1, std::nullopt, {{9, Bytes().i16(1).u8(0).u8(0).u8(0).text("a").text("b")}}),
        rules::rule_record(6, rules::Criterion{3, 1, {{3, 0, "100"}, {4, 0, "200"}}}, {{21, Bytes()}}),
    });
    dir.write("oom.rul", Bytes()
                             .raw(rules::container_start())
                             .raw(rules::object_header(900, "s", "a", "d", "u", 0))
                             .raw(rules::opcode(rules::kRuleHeader, 2, rules::header_v2(h)))
                             .raw(rules::opcode(4444, 1, Bytes().raw("unknown")))
                             .raw(rules::opcode(rules::kRuleList, 2, list))
                             .raw(rules::opcode(rules::kEnd, 1, Bytes()))
                             .data());
    const std::string path = dir.file("oom.rul");
    // Taken before the loader first runs, as the count to which each round must return.
    const std::size_t fds = open_descriptors();
    ChunkSource s;

    bool succeeded = false;
    std::size_t refused = 0;
    for (std::size_t n = 1; n < 300 && !succeeded; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        RecordReader r;
        cvn::share::start_reader(r, *session, &ChunkSource::call, &s);
        heap.fail_at(n, CVNSD_NO_MEMORY);
        const std::int32_t rc = cvn::share::load_rules(r, path.c_str()).code();
        // Switched off before the checks, so finish_reader does not meet a failing allocator.
        heap.fail_at(0);
        if (rc == 0) {
            succeeded = true;
            // Of the five entries the first only sets the delimiter and the one with 17 is a
            // setting, which leaves three rules.
            EXPECT_EQ(r.rule_count, 3u);  // trim, replace, criterion
            EXPECT_EQ(r.setting_count, 1u);
        } else {
            ++refused;
            EXPECT_EQ(rc, CVNSD_NO_MEMORY);
        }
        // Checked before finish_reader, so it is the loader itself that must have closed the file,
        // on failure and on success.
        EXPECT_EQ(open_descriptors(), fds) << "the rules file was left open";
        // A load that broke off may have left the header and some rules in the reader. Finishing
        // it has to cope with such a partial state.
        EXPECT_EQ(cvn::share::finish_reader(r).code(), 0);
        EXPECT_EQ(heap.live_blocks(), 0u);
    }
    EXPECT_TRUE(succeeded);
    // Guards the test itself: if the load made hardly any allocations, the rounds above would show
    // little.
    EXPECT_GT(refused, 10u);

    RecordReader r;
    cvn::share::start_reader(r, *session, &ChunkSource::call, &s);
    // Unlike a failing session allocator, which comes back as a status, an exception from the hook
    // passes through the loader to the caller. The file must therefore be closed while the stack
    // unwinds.
    EXPECT_THROW((void)cvn::share::load_rules_with(r, path.c_str(), &throwing_hook, nullptr), std::bad_alloc);
    EXPECT_EQ(open_descriptors(), fds) << "the rules file was left open";
    // The header had already been stored in the reader when the hook threw, so it belongs to the
    // reader and is released by finish_reader.
    EXPECT_NE(r.header, nullptr);
    EXPECT_EQ(cvn::share::finish_reader(r).code(), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

}  // namespace
