// The record sources of the client dimension build, each driven directly
// through operations 1 (open), 2 (read) and 3 (close): a client text file
// in blocks, a spreadsheet row by row, and the SQL and server-file sources
// against the test server over loopback.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cvn/session.hpp"
#include "cvn/test/rules_file_builder.hpp"
#include "cvn/test/support.hpp"
#include "cvn/test/test_session.hpp"
#include "cvnapi.h"
#include "file_world.hpp"
#include "record_sources.hpp"

using cvn::api::ServerFileSourceState;
using cvn::api::SqlSourceState;
using cvn::api::TextFileSourceState;
using cvn::test::FileWorld;
using cvn::test::reported;
using cvn::test::wk1_sheet;
namespace ts = cvn::testserver;

namespace {

using Source = std::int32_t (*)(CvnShrRecordSource*, char**);

// What one read handed over: its length and the text before the NUL.
using Block = std::pair<int, std::string>;

// Drives a source: open, reads until a length below 1 (that read is kept
// too) or a failure, close. The statuses of the three operations.
struct Drive {
    // A step that is never reached keeps -1, which no check can take for success. The read starts
    // at 0 because only a failing read changes it.
    std::int32_t open = -1;
    std::int32_t read = 0;  // the failing read's status, else 0
    std::int32_t close = -1;
    std::vector<Block> blocks;
};

// After a failed open no close follows, so the source itself must have released what it took. With
// close false the source is left open, and the caller can look at the connection before it sends
// operation 3.
Drive drive(Source source, CvnSessionBlock& session, void* state, bool close = true) {
    Drive d;
    char* buffer = nullptr;
    // One block serves all three operations: only its operation changes, and the source writes
    // each read's length into it. What must last between calls is kept in the state.
    CvnShrRecordSource block{CVNSHR_SOURCE_OPEN, &session, 0, state};
    d.open = source(&block, &buffer);
    if (d.open != 0) return d;
    block.operation = CVNSHR_SOURCE_READ;
    // The limit ends the loop for a source that never reports its end. A source with more than 100
    // blocks is closed in the middle of its data.
    for (int i = 0; i < 100; ++i) {
        d.read = source(&block, &buffer);
        // A failing read adds no block, but the close below still runs, as it must for a source
        // that did open.
        if (d.read != 0) break;
        // The text is taken up to its NUL, so comparing its size with the length shows that the
        // terminator stands in the right place. A negative length has no text.
        const std::string text = buffer != nullptr && block.length >= 0 ? std::string(buffer) : std::string();
        if (block.length > 0) {
            EXPECT_EQ(text.size(), static_cast<std::size_t>(block.length)) << "NUL right after the block";
        }
        d.blocks.emplace_back(block.length, text);
        // The text file and the two server sources end with length 0, the spreadsheet with -1.
        if (block.length < 1) break;
    }
    if (!close) return d;
    block.operation = CVNSHR_SOURCE_CLOSE;
    d.close = source(&block, &buffer);
    EXPECT_EQ(buffer, nullptr) << "the close frees the record buffer";
    return d;
}

TEST(TextFileSource, HandsBlocksOfAtMost4096BytesAndClosesItsFile) {
    // Declared first, the heap is destroyed last and outlives the session and the sources that
    // allocate from it.
    cvn::test::TestHeap heap;
    cvn::test::TestSession session;
    cvn::test::TempDir dir;
    // The second line starts before the first block's end and runs into
    // the second block; a NUL byte in the file travels as it is.
    const std::string content = std::string(4090, 'a') + "\nEast,Reno\n" + std::string(5000, 'b') + "\n";
    dir.write("d.txt", content);
    const std::string path = dir.file("d.txt");
    // The size is left at its default, which the first two blocks show to be 4096.
    TextFileSourceState state;
    state.path = path.c_str();
    const Drive d = drive(&cvn::api::textFileRecordSource, *session, &state);
    EXPECT_EQ(d.open, 0);
    EXPECT_EQ(d.read, 0);
    EXPECT_EQ(d.close, 0);
    ASSERT_EQ(d.blocks.size(), 4u);
    EXPECT_EQ(d.blocks[0].first, 4096);
    EXPECT_EQ(d.blocks[0].second.substr(4090), "\nEast,");
    EXPECT_EQ(d.blocks[1].first, 4096);
    EXPECT_EQ(d.blocks[1].second.substr(0, 5), "Reno\n");
    EXPECT_EQ(d.blocks[2].first, static_cast<int>(content.size() - 8192));
    EXPECT_EQ(d.blocks[3], Block(0, "")) << "the end of the file";
    EXPECT_EQ(d.blocks[0].second + d.blocks[1].second + d.blocks[2].second, content);
    // -1 stands for no open file, so the close must reset the field and not merely close the file.
    EXPECT_EQ(state.file, -1);
    EXPECT_EQ(heap.live_blocks(), 0u);

    // A smaller buffer size is kept to as well.
    TextFileSourceState small;
    small.path = path.c_str();
    // At 10 bytes a block the file would need 911 reads, so the driver stops at its limit of 100
    // and closes in mid-file. The heap must be empty after such an early close as well.
    small.size = 10;
    const Drive s = drive(&cvn::api::textFileRecordSource, *session, &small);
    ASSERT_FALSE(s.blocks.empty());
    EXPECT_EQ(s.blocks[0], Block(10, "aaaaaaaaaa"));
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST(TextFileSource, AFileThatCannotBeOpenedAnswers1) {
    cvn::test::TestHeap heap;
    cvn::test::TestSession session;
    cvn::test::TempDir dir;
    const std::string path = dir.file("none.txt");
    TextFileSourceState state;
    state.path = path.c_str();
    const Drive d = drive(&cvn::api::textFileRecordSource, *session, &state);
    // This is a bare 1 and not one of the library's long status numbers.
    EXPECT_EQ(d.open, 1);
    EXPECT_EQ(state.file, -1);
    EXPECT_EQ(heap.live_blocks(), 0u) << "no buffer for a source that did not open";

    // A buffer that cannot be had closes the file again.
    dir.write("d.txt", "x\n");
    const std::string there = dir.file("d.txt");
    state.path = there.c_str();
    // The next allocation fails. By then the file is already open, and since the driver sends no
    // close after a failed open, the open has to undo its own work.
    heap.fail_at(1);
    const Drive f = drive(&cvn::api::textFileRecordSource, *session, &state);
    heap.fail_at(0);
    EXPECT_EQ(f.open, 1130203);
    EXPECT_EQ(state.file, -1);
}

TEST(SheetFileSource, RowsThenABlankRowThenTheEnd) {
    cvn::test::TestHeap heap;
    cvn::test::TestSession session;
    cvn::test::TempDir dir;
    dir.write("d.wk1", wk1_sheet({{"East", "Reno"}, {}, {"West", "Yuma"}}));
    const std::string path = dir.file("d.wk1");
    CvnShrSheetState state{};
    // The braces would leave 0, which is a valid file descriptor, so the mark for no file is set
    // by hand before the reader is opened.
    state.file = -1;
    // Unlike the text source, this one does not open its file: the reader is opened here first,
    // and the source's operation 1 works on that state.
    ASSERT_EQ(nxShrOpenSS(session.get(), path.c_str(), &state), 0);
    ASSERT_EQ(state.kind, CVNSHR_SHEET_WK1);
    const Drive d = drive(&cvn::api::sheetFileRecordSource, *session, &state);
    EXPECT_EQ(d.open, 0);
    EXPECT_EQ(d.close, 0);
    // Each full row is 14 bytes: two quoted texts of 6, a tab and a line feed. A blank row still
    // has length 1, so it cannot be mistaken for the end.
    const std::vector<Block> want = {
        {14, "\"East\"\t\"Reno\"\n"},
        {1, "\n"},  // the blank row before the end: a lone line feed
        {14, "\"West\"\t\"Yuma\"\n"},
        {-1, ""},  // the empty text with the end flag set
    };
    EXPECT_EQ(d.blocks, want);
    EXPECT_EQ(cvn::test::val(state.work), nullptr) << "the close closes the reader";
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// The SQL fixture's table of parents and children.
void add_pc_table(ts::Server& server) {
    auto m = server.model();
    m->sql.tables.push_back(
        {"",
         "acme",
         "pc_rows",
         {{"parent", 12, "VARCHAR", 10, 10, 0, 0}, {"child", 12, "VARCHAR", 10, 10, 0, 0}},
         {{"East", "Reno"}, {"West", "Yuma"}}});
}

// A copy of text from the session's allocator, as the library fills a slot.
char* session_text(CvnSessionBlock& session, const char* text) {
    // The source frees the texts in its slots at the close, so they must come from the session's
    // own allocator and cannot be literals. The size includes the NUL.
    void* block = nullptr;
    EXPECT_TRUE(
        cvn::net::session_alloc(session, static_cast<std::uint32_t>(std::strlen(text) + 1), &block).ok());
    std::memcpy(block, text, std::strlen(text) + 1);
    return static_cast<char*>(block);
}

// An SQL state as the library leaves it before the open: the data source,
// select list and table filled, the condition an empty text of its own.
void fill_slots(SqlSourceState& state, CvnSessionBlock& session) {
    // A slot's number is also the place of its text in the request: slot 0 becomes item 2, slot 8
    // item 10, and so on, after the two leading numbers.
    state.connect.slots[0] = session_text(session, "AcmeSales");
    state.connect.slots[8] = session_text(session, "*");
    state.connect.slots[9] = session_text(session, "pc_rows");
    state.connect.slots[10] = session_text(session, "");
}

TEST(SqlSource, OneRequestItsRecordsAndTheConnectionClosedAtTheEnd) {
    FileWorld w;
    add_pc_table(w.server());
    const CvnSqlLogin login{"sqluser", "sqlpw"};
    SqlSourceState state;
    cvn::api::init_sql_state(state, *w.ctx, &login);
    fill_slots(state, *w.ctx->session);

    // The last argument leaves the source open, so that the connection can be checked both before
    // and after the close.
    const Drive d = drive(&cvn::api::sqlRecordSource, *w.ctx->session, &state, false);
    EXPECT_EQ(d.open, 0);
    EXPECT_EQ(d.read, 0);
    // Each row is 4 + 1 + 4 + 1 + 2 = 12 bytes, with a tab after each column and CR LF kept. The
    // column names that lead the reply do not appear as a block.
    EXPECT_EQ(d.blocks, (std::vector<Block>{{12, "East\tReno\t\r\n"}, {12, "West\tYuma\t\r\n"}, {0, ""}}));
    EXPECT_TRUE(w.connected()) << "the connection stays open until operation 3";
    char* buffer = nullptr;
    // A fresh block with a null buffer is enough for the close, because the connection and the
    // texts hang on the state and the session.
    CvnShrRecordSource close{CVNSHR_SOURCE_CLOSE, w.ctx->session, 0, &state};
    EXPECT_EQ(cvn::api::sqlRecordSource(&close, &buffer), 0);
    EXPECT_FALSE(w.connected());

    const auto req = w.server().requests(10709);
    ASSERT_EQ(req.size(), 1u) << "the records come from the reply to the open";
    ASSERT_EQ(req[0].items.size(), 14u);
    EXPECT_EQ(req[0].items[0].type, 4);
    EXPECT_EQ(req[0].items[0].u16(), 0) << "no maximum";
    EXPECT_EQ(req[0].items[1].type, 4);
    EXPECT_EQ(req[0].items[1].u16(), 1) << "from the first record";
    std::vector<std::string> texts;
    // Items 2 to 13 go to places 0 to 11, so the indexes below are slot numbers.
    for (std::size_t i = 2; i < 14; ++i) {
        EXPECT_EQ(req[0].items[i].type, 10) << i;
        texts.push_back(req[0].items[i].str());
    }
    EXPECT_EQ(texts[0], "AcmeSales");
    EXPECT_EQ(texts[1], "sqluser");
    EXPECT_NE(texts[2], "sqlpw") << "the request log masks the password";
    EXPECT_EQ(texts[8], "*");
    EXPECT_EQ(texts[9], "pc_rows");
    EXPECT_EQ(texts[10], "");

    // The library's texts are freed, the empty one too; the caller's user
    // and password stay.
    for (int i = 0; i < CVNSHR_SQL_SLOTS; ++i) {
        // These two slots point at the caller's own strings, which the close must leave alone.
        if (i == cvn::api::kSqlUserSlot || i == cvn::api::kSqlPasswordSlot) continue;
        EXPECT_TRUE(cvn::api::own_empty_slot(state.connect.slots[i])) << i;
    }
    // The addresses are compared, not the characters: the slot must still hold the caller's
    // pointer and not a copy.
    EXPECT_EQ(state.connect.slots[cvn::api::kSqlUserSlot], login.user);
    EXPECT_EQ(state.connect.slots[cvn::api::kSqlPasswordSlot], login.password);
}

TEST(SqlSource, WithoutLoginTheUserAndPasswordGoEmpty) {
    FileWorld w;
    add_pc_table(w.server());
    SqlSourceState state;
    cvn::api::init_sql_state(state, *w.ctx, nullptr);
    fill_slots(state, *w.ctx->session);
    const Drive d = drive(&cvn::api::sqlRecordSource, *w.ctx->session, &state);
    EXPECT_EQ(d.open, 0);
    EXPECT_EQ(d.close, 0);
    // The strings are taken from item 2 on, so places 1 and 2 are the user and the password, as in
    // the slots.
    const auto texts = w.strings_of(10709, 2);
    ASSERT_EQ(texts.size(), 12u);
    EXPECT_EQ(texts[1], "");
    EXPECT_EQ(texts[2], "");
}

// Replies scripted for both server sources: what the reply holds after
// the SQL source's first list, and what the source makes of it.
struct ReplyCase {
    const char* name;
    // The function adds to a reply already begun, so the SQL test can put its column list in front
    // while the server-file test starts with the records.
    std::function<void(ts::Reply&)> records;
    std::vector<Block> blocks;
    std::int32_t read_status;  // -2: any failure
};

const std::vector<ReplyCase>& reply_cases() {
    // The list is static because the server handlers keep references to its elements. An empty
    // item has to be skipped, since a block of length 0 would tell the reader that the data has
    // ended. 32,767 is the largest signed 16-bit number, and 40,000 lies above it: the record
    // before the long one is still handed over, the one after it is not.
    static const std::vector<ReplyCase> cases = {
        {"an empty item between two records is passed over",
         [](ts::Reply& r) { r.str("East,Reno\n").str("").str("West,Yuma\n"); },
         {{10, "East,Reno\n"}, {10, "West,Yuma\n"}, {0, ""}},
         0},
        {"a reply of nothing but empty items ends the data",
         [](ts::Reply& r) { r.str("").str(""); },
         {{0, ""}},
         0},
        {"a record of 32,767 bytes still fits",
         [](ts::Reply& r) { r.str(std::string(32767, 'x')); },
         {{32767, std::string(32767, 'x')}, {0, ""}},
         0},
        {"a 40,000-byte record fails the source with 1030005",
         [](ts::Reply& r) { r.str("East,Reno\n").str(std::string(40000, 'x')).str("West,Yuma\n"); },
         {{10, "East,Reno\n"}},
         1030005},
        {"an item of another type fails it with the transport's status",
         [](ts::Reply& r) { r.str("East,Reno\n").u32(ts::kLong6, 7); },
         {{10, "East,Reno\n"}},
         -2},
    };
    return cases;
}

void check_reply_case(const ReplyCase& c, const Drive& d, FileWorld& w) {
    EXPECT_EQ(d.open, 0);
    EXPECT_EQ(d.blocks, c.blocks);
    // For an item of the wrong type the status belongs to the transport, so only success is ruled
    // out.
    if (c.read_status == -2) {
        EXPECT_NE(d.read, 0);
    } else {
        EXPECT_EQ(d.read, c.read_status);
    }
    // A record that is too long must also leave a message, beyond the status it returns.
    if (c.read_status == 1030005) {
        EXPECT_NE(reported(w.capture, 1030005), "(none)");
    }
    EXPECT_FALSE(w.connected()) << "closed at operation 3 whatever the reply held";
}

TEST(SqlSource, ScriptedReplies) {
    for (const ReplyCase& c : reply_cases()) {
        SCOPED_TRACE(c.name);
        FileWorld w;
        w.server().handlers().add(10709, "scripted", ts::Service::Application, [&c](ts::Exchange& ex) {
            ts::Reply r;
            // The SQL reply opens with a count of 2 and that many column names. The open reads
            // these, and the first read starts with what the case adds.
            r.u16s(ts::kShort4, {2}).str("parent").str("child");
            c.records(r);
            ex.reply(r);
        });
        SqlSourceState state;
        cvn::api::init_sql_state(state, *w.ctx, nullptr);
        // The drive runs to its close before the check is entered, so the connection is looked at
        // when everything is over.
        check_reply_case(c, drive(&cvn::api::sqlRecordSource, *w.ctx->session, &state), w);
    }
}

TEST(SqlSource, RepliesThatEndEarlyOrFail) {
    // A reply without the first list's count, or that ends inside the
    // list, ends the data; a refusal fails the open and closes.
    struct Case {
        const char* name;
        std::function<void(ts::Exchange&)> handler;
        std::int32_t open;
    };
    // In the second case the count promises three names and one arrives. Both short replies still
    // open with 0, and the first read then reports the end.
    const Case kCases[] = {
        {"no count", [](ts::Exchange& ex) { ex.reply(ts::Reply{}); }, 0},
        {"inside the list", [](ts::Exchange& ex) { ex.reply(ts::Reply().u16s(ts::kShort4, {3}).str("a")); },
         0},
        {"refused", [](ts::Exchange& ex) { ex.fail(1051040, 4, "refused"); }, 1051040},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FileWorld w;
        w.server().handlers().add(10709, "scripted", ts::Service::Application, c.handler);
        SqlSourceState state;
        cvn::api::init_sql_state(state, *w.ctx, nullptr);
        const Drive d = drive(&cvn::api::sqlRecordSource, *w.ctx->session, &state);
        EXPECT_EQ(d.open, c.open);
        if (c.open == 0) {
            EXPECT_EQ(d.blocks, (std::vector<Block>{{0, ""}}));
        }
        // After the refusal the driver sends no operation 3, so the failed open itself must have
        // closed the connection.
        EXPECT_FALSE(w.connected());
    }
}

TEST(ServerFileSource, OneAgentRequestItsRecordsAndTheConnectionClosedAtTheEnd) {
    FileWorld w;
    {
        // The two lines end differently, and unlike the records of cVNReadRecords these blocks
        // keep their line ends: 9 + 2 = 11 bytes and 9 + 1 = 10.
        const std::string text = "East,Reno\r\nWest,Yuma\n";
        w.server().model()->objects.push_back({0x800, "Acme", "Plan", "pc", {text.begin(), text.end()}, {}});
    }
    const CvnObjectDef def{w.ctx, 0x800, "Acme", "Plan", "pc"};
    ServerFileSourceState state;
    state.context = w.ctx;
    // The state holds only the address of the definition, which must therefore stay alive while
    // the source is in use.
    state.object = &def;
    const Drive d = drive(&cvn::api::serverFileRecordSource, *w.ctx->session, &state, false);
    EXPECT_EQ(d.open, 0);
    EXPECT_EQ(d.read, 0);
    EXPECT_EQ(d.blocks, (std::vector<Block>{{11, "East,Reno\r\n"}, {10, "West,Yuma\n"}, {0, ""}}));
    EXPECT_TRUE(w.connected());
    char* buffer = nullptr;
    CvnShrRecordSource close{CVNSHR_SOURCE_CLOSE, w.ctx->session, 0, &state};
    EXPECT_EQ(cvn::api::serverFileRecordSource(&close, &buffer), 0);
    EXPECT_FALSE(w.connected());

    const auto req = w.server().requests(10707);
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].service, "CORVANE0");
    ASSERT_EQ(req[0].items.size(), 6u);
    const std::vector<std::uint16_t> types = {6, 10, 10, 10, 4, 4};
    for (std::size_t i = 0; i < types.size(); ++i) EXPECT_EQ(req[0].items[i].type, types[i]) << i;
    EXPECT_EQ(req[0].items[0].u32(), 0x800u);
    EXPECT_EQ(req[0].items[1].str(), "Acme");
    EXPECT_EQ(req[0].items[2].str(), "Plan");
    EXPECT_EQ(req[0].items[3].str(), "pc");
    // A maximum of 0 means no limit here and the first record is 1, so the agent is asked for the
    // whole object.
    EXPECT_EQ(req[0].items[4].u16(), 0);
    EXPECT_EQ(req[0].items[5].u16(), 1);

    // A missing object: the agent's refusal fails the open.
    const CvnObjectDef none{w.ctx, 0x800, "Acme", nullptr, "none"};
    ServerFileSourceState missing;
    missing.context = w.ctx;
    missing.object = &none;
    const Drive m = drive(&cvn::api::serverFileRecordSource, *w.ctx->session, &missing);
    EXPECT_NE(m.open, 0);
    EXPECT_FALSE(w.connected());
    const auto again = w.server().requests(10707);
    // The log keeps the request of the first drive, so the refused one is the second entry.
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].items[2].str(), "") << "a NULL database goes as an empty text";
}

TEST(ServerFileSource, ScriptedReplies) {
    for (const ReplyCase& c : reply_cases()) {
        SCOPED_TRACE(c.name);
        FileWorld w;
        w.server().handlers().add(10707, "scripted", ts::Service::Agent, [&c](ts::Exchange& ex) {
            ts::Reply r;
            // The agent's reply has no column list in front, so the shared cases start at its
            // first item and must give the same blocks as for SQL.
            c.records(r);
            ex.reply(r);
        });
        const CvnObjectDef def{w.ctx, 0x800, "Acme", "Plan", "pc"};
        ServerFileSourceState state;
        state.context = w.ctx;
        state.object = &def;
        check_reply_case(c, drive(&cvn::api::serverFileRecordSource, *w.ctx->session, &state), w);
    }
}

}  // namespace
