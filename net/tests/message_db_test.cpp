// The message database reader against a hand-built file, damaged copies of
// it, and the real corvane.mdb that the build makes from the message table;
// and the build tool's writer against the same hand-built bytes.
#include "cvn/message_db.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cvn/test/support.hpp"
#include "cvnnet_status.h"
#include "mdb_table.hpp"

using cvn::net::MessageDb;
using Found = MessageDb::Found;

namespace {

// A database of four groups: 0 and 2 missing; group 1 with 1001000 missing,
// 1001001 "Hello %s" and 1001002 "Bye"; group 3 with 1003000 "Three %s and %s".
constexpr std::string_view kTinyMdb =
    // group offset table
    "ff ff ff 7f"  // off  0 group 0: none
    "10 00 00 00"  // off  4 group 1: entries at 16 (= table size)
    "ff ff ff 7f"  // off  8 group 2: none
    "28 00 00 00"  // off 12 group 3: entries at 40
    // message entries: length with NUL, unused, text offset
    "00 00 00 00 ff ff ff 7f"  // off 16 1001000 missing
    "09 00 00 00 30 00 00 00"  // off 24 1001001: 9 bytes at 48
    "04 00 00 00 39 00 00 00"  // off 32 1001002: 4 bytes at 57
    "10 00 00 00 3d 00 00 00"  // off 40 1003000: 16 bytes at 61
    // texts
    "48 65 6c 6c 6f 20 25 73 00"     // off 48 "Hello %s"
    "42 79 65 00"                    // off 57 "Bye"
    "54 68 72 65 65 20 25 73 20 61"  // off 61 "Three %s and %s"
    "6e 64 20 25 73 00";             //        ends at 77

std::string write_file(const cvn::test::TempDir& dir, const std::vector<std::uint8_t>& bytes) {
    dir.write("corvane.mdb", bytes);
    return dir.file("corvane.mdb");
}

struct Lookup {
    std::uint32_t number;
    Found found;
    const char* text;  // expected text when found is Text
};

void check_lookups(const MessageDb& db, const std::vector<Lookup>& lookups) {
    for (const Lookup& l : lookups) {
        SCOPED_TRACE(l.number);
        std::string text;
        cvn::Status status;
        EXPECT_EQ(db.lookup(l.number, text, status), l.found);
        if (l.found == Found::Text) {
            EXPECT_EQ(text, l.text);
        }
    }
}

}  // namespace

TEST(MessageDb, ReadsHandBuiltFile) {
    cvn::test::TempDir dir;
    const std::string path = write_file(dir, cvn::test::hex(kTinyMdb));
    std::unique_ptr<MessageDb> db;
    ASSERT_EQ(MessageDb::open(path, 1, db).code(), 0);
    EXPECT_EQ(db->group_count(), 4u);
    EXPECT_EQ(db->table_size(), 16);
    EXPECT_EQ(db->entries_size(), 32);
    EXPECT_EQ(db->cached_group(), 1);
    EXPECT_EQ(db->cached_last(), 1001002);
    EXPECT_EQ(db->cached_bytes(), 13u);  // 48 up to group 3's first text at 61
    check_lookups(*db, {
                           {1001001, Found::Text, "Hello %s"},  // from the cache
                           {1001002, Found::Text, "Bye"},
                           {1003000, Found::Text, "Three %s and %s"},  // read from the file
                           {1001000, Found::Missing, ""},              // before the first present one
                           {1001003, Found::Missing, ""},              // past the cached group's last
                           {1003001, Found::Missing, ""},              // past the group's entries
                           {1002000, Found::Missing, ""},              // group missing in the table
                           {1000005, Found::Missing, ""},              // group 0 missing
                           {1004000, Found::Missing, ""},              // group beyond the table
                           {999999, Found::Missing, ""},               // below every group
                       });
}

TEST(MessageDb, CachesTheGroupAskedFor) {
    cvn::test::TempDir dir;
    const std::string path = write_file(dir, cvn::test::hex(kTinyMdb));
    struct Case {
        int group;
        std::int32_t want;
        std::int16_t cached;
        std::size_t bytes;
    };
    const Case cases[] = {
        {-1, 0, -1, 0},  // nothing cached
        {1, 0, 1, 13},
        {3, 0, 3, 16},                   // the last group runs to the file's end
        {2, 0, -1, 0},                   // a group without messages has nothing to keep
        {4, CVNNET_MSGDB_GROUP, -1, 0},  // beyond the table
        {1000, CVNNET_MSGDB_GROUP, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        std::unique_ptr<MessageDb> db;
        EXPECT_EQ(MessageDb::open(path, c.group, db).code(), c.want);
        if (c.want != 0) {
            EXPECT_EQ(db, nullptr);
            continue;
        }
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(db->cached_group(), c.cached);
        EXPECT_EQ(db->cached_bytes(), c.bytes);
        check_lookups(*db, {{1001001, Found::Text, "Hello %s"}, {1003000, Found::Text, "Three %s and %s"}});
    }
}

TEST(MessageDb, RefusesMissingOrUnnamedFile) {
    cvn::test::TempDir dir;
    std::unique_ptr<MessageDb> db;
    EXPECT_EQ(MessageDb::open("", 1, db).code(), CVNNET_NO_MSGDB_NAME);
    EXPECT_EQ(MessageDb::open(dir.file("absent.mdb"), 1, db).code(), CVNNET_MSGDB_OPEN);
    EXPECT_EQ(MessageDb::open(dir.path(), 1, db).code(), CVNNET_MSGDB_READ);  // a folder
    EXPECT_EQ(db, nullptr);
}

TEST(MessageDb, FindsFileThroughWindowsSpeltPath) {
    cvn::test::TempDir dir;
    dir.write("Bin/Corvane.MDB", cvn::test::hex(kTinyMdb));
    std::unique_ptr<MessageDb> db;
    ASSERT_EQ(MessageDb::open("C:" + dir.path() + "\\BIN\\corvane.mdb", 1, db).code(), 0);
    check_lookups(*db, {{1001002, Found::Text, "Bye"}});
}

// Damaged copies of the hand-built file: each opens with its status and never
// reads outside the file.
TEST(MessageDb, SurvivesDamagedFiles) {
    struct Patch {
        std::size_t at;
        std::string_view bytes;
    };
    struct Case {
        const char* name;
        std::vector<Patch> patches;
        std::size_t keep;  // bytes kept from the start (0: all)
        int group;
        std::int32_t want_open;
        std::vector<Lookup> lookups;
    };
    const Case cases[] = {
        {"empty file", {}, 1, 1, CVNNET_MSGDB_READ, {}},
        {"table of missing groups only", {}, 12, -1, CVNNET_MSGDB_READ, {}},
        {"cut inside the table", {}, 10, -1, CVNNET_MSGDB_READ, {}},
        {"cut inside the entries", {}, 20, -1, CVNNET_MSGDB_READ, {}},
        {"cut before the entries end", {}, 30, -1, CVNNET_MSGDB_READ, {}},
        {"table size not a multiple of 4", {{4, "11 00 00 00"}}, 0, -1, CVNNET_MSGDB_READ, {}},
        {"table size inside the scanned table", {{4, "04 00 00 00"}}, 0, -1, CVNNET_MSGDB_READ, {}},
        {"table size far past the end", {{4, "00 f0 00 00"}}, 0, -1, CVNNET_MSGDB_READ, {}},
        {"first text offset past the end", {{28, "00 10 00 00"}}, 0, -1, CVNNET_MSGDB_READ, {}},
        {"first text offset inside the entries", {{28, "14 00 00 00"}}, 0, -1, CVNNET_MSGDB_READ, {}},
        {"cached group's texts past the end", {{44, "00 70 00 00"}}, 0, 1, CVNNET_MSGDB_READ, {}},
        {"uncached text past the end",
         {{44, "00 70 00 00"}},
         0,
         -1,
         0,
         {{1003000, Found::ReadError, ""}, {1001002, Found::Text, "Bye"}}},
        {"text length past the end", {{40, "00 01"}}, 0, -1, 0, {{1003000, Found::ReadError, ""}}},
        {"cached text offset outside the cache",
         {{36, "60 00 00 00"}},
         0,
         1,
         0,
         {{1001002, Found::ReadError, ""}, {1001001, Found::Text, "Hello %s"}}},
        {"present entry without a length",
         {{32, "00 00 01 00"}},
         0,
         -1,
         0,
         {{1001002, Found::ReadError, ""}}},
        {"group offset past the entries",
         {{12, "00 01 00 00"}},
         0,
         -1,
         0,
         {{1003000, Found::Missing, ""}, {1001001, Found::Text, "Hello %s"}}},
        {"group offset off an entry boundary",
         {{12, "29 00 00 00"}},
         0,
         -1,
         0,
         {{1003000, Found::Missing, ""}}},
        {"group offset inside the table", {{12, "08 00 00 00"}}, 0, -1, 0, {{1003000, Found::Missing, ""}}},
        {"text without its NUL",
         {{73, "20 25 73 21"}},
         0,
         -1,
         0,
         {{1003000, Found::Text, "Three %s and %s!"}}},
        {"texts cut short", {}, 70, -1, 0, {{1003000, Found::ReadError, ""}, {1001002, Found::Text, "Bye"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = cvn::test::hex(kTinyMdb);
        for (const Patch& p : c.patches) {
            const auto b = cvn::test::hex(p.bytes);
            ASSERT_LE(p.at + b.size(), bytes.size());
            std::copy(b.begin(), b.end(), bytes.begin() + static_cast<std::ptrdiff_t>(p.at));
        }
        if (c.keep != 0) bytes.resize(c.keep == 1 ? 0 : c.keep);
        cvn::test::TempDir dir;
        std::unique_ptr<MessageDb> db;
        EXPECT_EQ(MessageDb::open(write_file(dir, bytes), c.group, db).code(), c.want_open);
        if (c.want_open == 0 && db != nullptr) check_lookups(*db, c.lookups);
    }
}

TEST(MdbWriter, WritesTheHandBuiltBytes) {
    std::vector<cvn::mdb::Message> messages;
    std::string error;
    ASSERT_TRUE(
        cvn::mdb::parse_table("# tiny\n"
                              "1003000 4 Three %s and %s\n"
                              "1001002 - Bye\n"
                              "\n"
                              "1001001\t2\tHello %s\n",
                              messages, error))
        << error;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(cvn::mdb::write_database(messages, bytes, error)) << error;
    EXPECT_EQ(cvn::test::to_hex(bytes), cvn::test::to_hex(cvn::test::hex(kTinyMdb)));
}

TEST(MdbWriter, RefusesMalformedTableLines) {
    struct Case {
        const char* name;
        const char* table;
    };
    const Case cases[] = {
        {"short number", "104000 4 text\n"},
        {"number below the base", "0999999 4 text\n"},
        {"number not digits", "10400x2 4 text\n"},
        {"level out of range", "1040002 9 text\n"},
        {"level missing", "1040002 text\n"},
        {"no text", "1040002 4\n"},
        {"same number twice", "1040002 4 a\n1040002 4 b\n"},
        {"printf conversion", "1040002 4 count %d\n"},
        {"three strings", "1040002 4 %s %s %s\n"},
        {"lone percent at the end", "1040002 4 100%\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<cvn::mdb::Message> messages;
        std::string error;
        EXPECT_FALSE(cvn::mdb::parse_table(c.table, messages, error));
        EXPECT_NE(error.find("line"), std::string::npos) << error;
    }
}

// Every message of the table reads back from the database the build made.
TEST(MessageDb, BuiltDatabaseHoldsEveryTableText) {
    std::ifstream in(CVN_MESSAGE_TABLE);
    std::stringstream table;
    table << in.rdbuf();
    std::vector<cvn::mdb::Message> messages;
    std::string error;
    ASSERT_TRUE(cvn::mdb::parse_table(table.str(), messages, error)) << error;
    ASSERT_FALSE(messages.empty());

    for (int group : {1, 40, 30, -1}) {
        SCOPED_TRACE(group);
        std::unique_ptr<MessageDb> db;
        ASSERT_EQ(MessageDb::open(CVN_MDB_FILE, group, db).code(), 0);
        for (const auto& m : messages) {
            SCOPED_TRACE(m.number);
            std::string text;
            cvn::Status status;
            ASSERT_EQ(db->lookup(m.number, text, status), Found::Text);
            EXPECT_EQ(text, m.text);
        }
        std::string text;
        cvn::Status status;
        EXPECT_EQ(db->lookup(1050000, text, status), Found::Missing);  // group 50 has no messages
        EXPECT_EQ(db->lookup(1040001, text, status), Found::Missing);  // not in group 40
        EXPECT_EQ(db->lookup(1999999, text, status), Found::Missing);  // beyond the table
    }
}

TEST(MdbTool, BuildsTheDatabaseFromATable) {
    cvn::test::TempDir dir;
    dir.write("messages.txt", "1001001 2 Hello %s\n1001002 - Bye\n1003000 4 Three %s and %s\n");
    EXPECT_EQ(cvn::test::run_program({CVN_MKMDB, dir.file("messages.txt"), dir.file("out.mdb")}), 0);
    std::ifstream f(dir.file("out.mdb"), std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(cvn::test::to_hex(bytes), cvn::test::to_hex(cvn::test::hex(kTinyMdb)));

    dir.write("bad.txt", "1001001 2 Hello %d\n");
    EXPECT_NE(cvn::test::run_program({CVN_MKMDB, dir.file("bad.txt"), dir.file("bad.mdb")}), 0);
    std::ifstream none(dir.file("bad.mdb"));
    EXPECT_FALSE(none.good());
}
