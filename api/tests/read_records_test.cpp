// The first records of a data file (a client file or a server object) and
// of an SQL source, as a client that prepares a load previews them; and the
// freeing of the record lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cvn/test/test_session.hpp"
#include "cvnapi.h"
#include "file_world.hpp"

using cvn::test::FileWorld;
using cvn::test::reported;
using cvn::test::sheet_fixture;

namespace {

constexpr std::uint32_t kDataType = 0x800;  // ".txt"

// The records cVNReadRecords hands back, freed; the status in rc.
std::vector<std::string> read_records(FileWorld& w, CVN_HCTX ctx, const char* app, const char* db,
                                      const char* name, std::uint16_t max, std::uint16_t first,
                                      std::int32_t& rc) {
    // Both outputs start with values the call has to replace. The failure branch expects null and
    // 0, and would prove little if the variables had held those from the start.
    std::uint16_t count = 99;
    char** list = reinterpret_cast<char**>(1);
    rc = cVNReadRecords(ctx, kDataType, app, db, name, max, first, &count, &list);
    std::vector<std::string> out;
    if (rc != 0) {
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(count, 0);
        return out;
    }
    // The list is sized by the maximum and not by the records found: a file with one record read
    // with a maximum of 9 still gives a list, and only a maximum of 0 gives null.
    EXPECT_EQ(list == nullptr, max == 0) << "a list has room for the maximum";
    for (std::uint16_t i = 0; i < count; ++i) out.emplace_back(list[i]);
    // The strings are copied out first because this call frees them together with the list. After
    // a maximum of 0 it gets a count of 0 and a null list, and has to answer 0 for that too.
    EXPECT_EQ(cVNFreeRecords(ctx, count, list), 0);
    (void)w;
    return out;
}

TEST(ReadRecords, TextFilesFromTheClient) {
    const std::string five = "one\ntwo\nthree\nfour\nfive\n";
    struct Case {
        const char* name;
        std::string file;
        std::uint16_t max;
        std::uint16_t first;
        std::vector<std::string> want;
    };
    // Records count from 1, so first 3 with maximum 2 skips "one" and "two". The literal after
    // \x1a is split because the b would otherwise be read as another hex digit, and the text with
    // a NUL needs its length of 4 or the string would end at "a". A line longer than 6144 bytes is
    // cut and its rest becomes a record of its own: 7000 = 6144 + 856.
    const Case kCases[] = {
        {"first 3, maximum 2 of five lines", five, 2, 3, {"three", "four"}},
        {"first 0 counts as 1", five, 2, 0, {"one", "two"}},
        {"maximum beyond the end", five, 9, 4, {"four", "five"}},
        {"maximum 0", five, 0, 1, {}},
        {"Ctrl-Z right after the last line", "a\nb\nlast\x1a", 9, 1, {"a", "b", "last"}},
        {"Ctrl-Z ends the data",
         "a\n\x1a"
         "b\n",
         9,
         1,
         {"a"}},
        {"runs of CR and LF are passed over", "a\r\n\r\n\nb\rc\n\r", 9, 1, {"a", "b", "c"}},
        {"a NUL ends a record", std::string("a\0b\n", 4), 9, 1, {"a", "b"}},
        {"a 7000-byte line",
         std::string(7000, 'x') + "\ny",
         9,
         1,
         {std::string(6144, 'x'), std::string(856, 'x'), "y"}},
        {"no line end at the end", "first\nlast", 9, 1, {"first", "last"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FileWorld w;
        // The file is written as load.txt but asked for as "load": the extension comes from the
        // object type.
        w.write("Acme/Plan/load.txt", c.file);
        std::int32_t rc = -1;
        EXPECT_EQ(read_records(w, w.local, "Acme", "Plan", "load", c.max, c.first, rc), c.want);
        EXPECT_EQ(rc, 0);
    }
}

TEST(ReadRecords, ASpreadsheetIsReadRowByRow) {
    FileWorld w;
    // The sheet is stored under a .txt name and read with the same object type as plain text, so
    // its content decides that it is read by rows.
    w.write("Acme/Plan/sheet.txt", sheet_fixture("wk1.hex"));
    std::int32_t rc = -1;
    // Rows end at their line end; the empty rows are records too.
    EXPECT_EQ(read_records(w, w.local, "Acme", "Plan", "sheet", 3, 3, rc),
              (std::vector<std::string>{"", "\t\t2.500000000000000\t\"abc\"\t#Missing", "\t\t\t7\t-5"}));
    EXPECT_EQ(rc, 0);
    // Without application and database the name is the path.
    const std::string path = w.sandbox.pevra() + "/client/Acme/Plan/sheet.txt";
    // Here the extension is part of the name, since the caller's path is used as given. Row 7 is
    // asked for directly, with a maximum of 1.
    EXPECT_EQ(read_records(w, w.local, "", "", path.c_str(), 1, 7, rc),
              (std::vector<std::string>{"\"\xC3\xA9\"\t#MI"}));
    EXPECT_EQ(rc, 0);
    // A missing file ends with the spreadsheet reader's status.
    EXPECT_EQ(read_records(w, w.local, "Acme", "Plan", "none", 1, 1, rc), std::vector<std::string>{});
    EXPECT_EQ(rc, 1090004);
    // The message has to show the file name that was tried, with the extension the caller did not
    // give.
    EXPECT_NE(reported(w.capture, 1090004).find("none.txt"), std::string::npos);
}

TEST(ReadRecords, TheAgentReadsAServerObject) {
    FileWorld w;
    {
        auto m = w.server().model();
        // The line ends are mixed on purpose: r2 ends in LF and r3 in CR LF, and both have to come
        // back without them.
        const std::string text = "r1\r\nr2\nr3\r\nr4\nr5\n";
        m->objects.push_back({kDataType, "Acme", "Plan", "load", {text.begin(), text.end()}, {}});
    }
    std::int32_t rc = -1;
    EXPECT_EQ(read_records(w, w.ctx, "Acme", "Plan", "load", 2, 2, rc),
              (std::vector<std::string>{"r2", "r3"}));
    EXPECT_EQ(rc, 0);
    // The maximum and the first record travel in the request, so one exchange is enough.
    const auto req = w.server().requests(10707);
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].service, "CORVANE0");
    ASSERT_EQ(req[0].items.size(), 6u);
    // The object type goes as a 32-bit item, the three names as texts, and the two numbers as
    // 16-bit items.
    const std::vector<std::uint16_t> types = {6, 10, 10, 10, 4, 4};
    for (std::size_t i = 0; i < types.size(); ++i) EXPECT_EQ(req[0].items[i].type, types[i]) << i;
    EXPECT_EQ(req[0].items[0].u32(), kDataType);
    EXPECT_EQ(req[0].items[3].str(), "load");
    EXPECT_EQ(req[0].items[4].u16(), 2);
    EXPECT_EQ(req[0].items[5].u16(), 2);

    // A server that sends more than the maximum: the rest is read and
    // dropped, and the exchange ends cleanly.
    w.server().handlers().add(
        10707, "too many", cvn::testserver::Service::Agent, [](cvn::testserver::Exchange& ex) {
            // Four records answer a maximum of 2, so "c" and "d" have to be taken off the
            // connection without entering the list. The handler stays in place for the call with
            // maximum 0, where all four are surplus.
            ex.reply(cvn::testserver::Reply().str("a\n").str("b\n").str("c\n").str("d\n"));
        });
    EXPECT_EQ(read_records(w, w.ctx, "Acme", "Plan", "load", 2, 1, rc), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(rc, 0);
    // Maximum 0: no list, and the reply is still read to its end.
    EXPECT_EQ(read_records(w, w.ctx, "Acme", "Plan", "load", 0, 1, rc), std::vector<std::string>{});
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(w.connected());
}

// Each row spoils one thing in a call that is otherwise complete, and names the status and the
// text its message must hold.
TEST(ReadRecords, ArgumentsAndTheirPositions) {
    FileWorld w;
    std::uint16_t count = 0;
    char** list = nullptr;
    struct Case {
        const char* name;
        std::uint32_t type;
        const char* app;
        const char* db;
        const char* file;
        std::uint16_t* count;
        char*** list;
        std::int32_t want;
        const char* position;  // in the message text
    };
    const Case kCases[] = {
        {"no application", kDataType, nullptr, "Plan", "load", &count, &list, 1030008, "3"},
        {"no database", kDataType, "Acme", nullptr, "load", &count, &list, 1030008, "4"},
        {"no name with an application", kDataType, "Acme", "", nullptr, &count, &list, 1030008, "4"},
        {"a file name with a forbidden character", kDataType, "", "", "a|b", &count, &list, 1030011, ""},
        {"no count", kDataType, "Acme", "Plan", "load", nullptr, &list, 1030008, "7"},
        {"no list", kDataType, "Acme", "Plan", "load", &count, nullptr, 1030008, "8"},
        {"two object types", kDataType | 0x2, "Acme", "Plan", "load", &count, &list, 1030015, ""},
        {"no object type", 0, "Acme", "Plan", "load", &count, &list, 1030014, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Several rows expect the same status, so a message left from an earlier row could satisfy
        // this one if the capture were not emptied.
        w.capture.clear();
        EXPECT_EQ(cVNReadRecords(w.ctx, c.type, c.app, c.db, c.file, 1, 1, c.count, c.list), c.want);
        EXPECT_NE(reported(w.capture, c.want).find(c.position), std::string::npos)
            << reported(w.capture, c.want);
    }
    // The context is one that can reach the server, so an empty log shows that the arguments are
    // refused before a request is sent.
    EXPECT_TRUE(w.server().request_log().empty());
}

TEST(ReadSQLRecords, ColumnsFirstThenTheRows) {
    FileWorld w;
    // The braces set every pointer to null. The strings not assigned below therefore reach the
    // call as NULL, which the later checks depend on.
    CvnSqlConnectRec rec{};
    rec.dsn = "AcmeSales";
    rec.password = "sql-secret";
    rec.select_list = "name, manager";
    rec.table_list = "regions";
    std::uint16_t names = 0, count = 0;
    char** first_list = nullptr;
    char** records = nullptr;
    ASSERT_EQ(cVNReadSQLRecords(w.ctx, 5, 2, &rec, &names, &first_list, &count, &records), 0);
    ASSERT_EQ(names, 2);
    EXPECT_STREQ(first_list[0], "name");
    EXPECT_STREQ(first_list[1], "manager");
    ASSERT_EQ(count, 2);
    // A tab follows each column, the last one included. The first tab ends "West" and the second
    // ends an empty manager, so the two tabs are data and only the line end is removed.
    EXPECT_STREQ(records[0], "West\t\t") << "trailing CR LF removed";
    EXPECT_STREQ(records[1], "North\tBaker\t");
    // Column names and records are two separate lists, each freed with its own count.
    EXPECT_EQ(cVNFreeRecords(w.ctx, names, first_list), 0);
    EXPECT_EQ(cVNFreeRecords(w.ctx, count, records), 0);
    // NULL strings were made empty in the caller's record.
    for (const char* t : {rec.user_id, rec.server, rec.application, rec.database, rec.files, rec.dictionary,
                          rec.condition, rec.for_clause}) {
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t, "");
    }
    const auto req = w.server().requests(10709);
    ASSERT_EQ(req.size(), 1u);
    // The request goes to the application's service, not to the agent that reads server objects,
    // although the caller's record names no application.
    EXPECT_EQ(req[0].service, "Acme");
    // Two numbers come first, the maximum and the first record, and then the twelve strings of the
    // connect record.
    ASSERT_EQ(req[0].items.size(), 14u);
    EXPECT_EQ(req[0].items[0].u16(), 5);
    EXPECT_EQ(req[0].items[1].u16(), 2);
    EXPECT_EQ(req[0].items[2].str(), "AcmeSales");
    EXPECT_EQ(req[0].items[4].str(), "***") << "the log masks the password";
    EXPECT_EQ(req[0].items[3].str(), "") << "NULL sent as an empty string";
    EXPECT_FALSE(w.connected());

    // Maximum 0: the column names, and no record list.
    ASSERT_EQ(cVNReadSQLRecords(w.ctx, 0, 1, &rec, &names, &first_list, &count, &records), 0);
    EXPECT_EQ(names, 2);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(records, nullptr);
    // Only the names need freeing here, because the call left no record list.
    EXPECT_EQ(cVNFreeRecords(w.ctx, names, first_list), 0);

    // A query the server refuses; argument positions 3 to 7.
    rec.table_list = "nowhere";
    EXPECT_EQ(cVNReadSQLRecords(w.ctx, 5, 1, &rec, &names, &first_list, &count, &records), 1052103);
    // The variable still holds the address of the list freed above, so null shows that a failing
    // call resets it and leaves the caller no stale pointer to free.
    EXPECT_EQ(first_list, nullptr);
    EXPECT_EQ(records, nullptr);
    w.capture.clear();
    EXPECT_EQ(cVNReadSQLRecords(w.ctx, 5, 1, &rec, &names, &first_list, &count, nullptr), 1030008);
    EXPECT_NE(reported(w.capture, 1030008).find("7"), std::string::npos);
    EXPECT_EQ(cVNReadSQLRecords(w.ctx, 5, 1, nullptr, &names, &first_list, &count, &records), 1030008);
}

TEST(FreeRecords, AFailingFreeStopsWithTheListLeft) {
    cvn::test::TestHeap heap;
    cvn::test::ApiWorld w;
    // The three functions go into the init block before the instance starts, so the blocks the
    // library hands out are counted by this heap.
    w.init.alloc_fn = &cvn::test::TestHeap::allocate;
    w.init.realloc_fn = &cvn::test::TestHeap::reallocate;
    w.init.free_fn = &cvn::test::TestHeap::release;
    CVN_HINSTANCE h = w.start_ok();
    CVN_HCTX local = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(h, nullptr, nullptr, &local), 0);
    w.sandbox.dir().write("pevra/client/Acme/Plan/load.txt", "a\nb\nc\n");
    std::uint16_t count = 0;
    char** list = nullptr;
    // The count is taken after the instance and the context exist, so the differences below come
    // from the record list alone.
    const std::size_t before = heap.live_blocks();
    ASSERT_EQ(cVNReadRecords(local, kDataType, "Acme", "Plan", "load", 3, 1, &count, &list), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(heap.live_blocks(), before + 4) << "the list and one block a record";
    // The first free from here releases "a" and the second, for "b", fails. Of the four blocks,
    // "b", "c" and the list itself remain.
    heap.fail_free_at(2);
    EXPECT_EQ(cVNFreeRecords(local, count, list), 1130001);
    EXPECT_EQ(heap.live_blocks(), before + 3) << "the first record freed, then it stopped";
    EXPECT_TRUE(heap.is_live(list));
    // The strings freed are cleared in the list, so that the caller can
    // free it again whole.
    EXPECT_EQ(list[0], nullptr);
    // The second pass steps over the null entry and frees "b", "c" and then the list. Had the
    // entry kept its old address, "a" would be freed twice.
    EXPECT_EQ(cVNFreeRecords(local, count, list), 0);
    EXPECT_EQ(heap.live_blocks(), before);
}

}  // namespace
