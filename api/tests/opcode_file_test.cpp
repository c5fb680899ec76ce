// The opcode file container: the bytes it writes against hand-built
// fixtures, reading those fixtures back, and truncated or lying files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cvn/api/api_fixture.hpp"
#include "cvn/test/other_user.hpp"
#include "cvnapi_context.h"
#include "cvnapi_opcode.h"
#include "cvnsys_file.h"

using cvn::test::ApiWorld;
using cvn::test::hex;
using cvn::test::TempDir;
using cvn::test::to_hex;

namespace {

std::vector<std::uint8_t> file_bytes(const TempDir& dir, const char* name) {
    const std::string text = dir.read(name);
    return {text.begin(), text.end()};
}

CvnObjectHeader header_of(const char* server, const char* app, const char* db, const char* user,
                          std::uint32_t value) {
    CvnObjectHeader h{};
    std::strcpy(h.server, server);
    std::strcpy(h.application, app);
    std::strcpy(h.database, db);
    std::strcpy(h.user, user);
    h.header_value = value;
    return h;
}

std::string repeat(const char* byte, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += std::string(byte) + " ";
    return out;
}

constexpr std::string_view kStart =
    "51 5a 54 4d 31 00"  // off 0  magic "QZTM1" and its NUL
    "01 01";             // off 6  format bytes

// A private folder of the third user's in dir (0700) holding a file of his,
// name, with "kept" in it, his own link own.lnk to it beside it, and his
// link mine.lnk to it in the team folder. Gives the file's path, or an
// empty one when something cannot be made.
std::string place_private_file_and_links(TempDir& dir, const std::string& team, const std::string& name) {
    using cvn::test::kThirdGid;
    using cvn::test::kThirdUid;
    dir.write("private/" + name, "kept");
    const std::string file = dir.file("private/" + name);
    const std::string own = dir.file("private/own.lnk");
    const std::string mine = team + "/mine.lnk";
    const bool made =
        ::chown(dir.file("private").c_str(), kThirdUid, kThirdGid) == 0 &&
        ::chmod(dir.file("private").c_str(), 0700) == 0 && ::chown(file.c_str(), kThirdUid, kThirdGid) == 0 &&
        ::symlink(name.c_str(), own.c_str()) == 0 && ::lchown(own.c_str(), kThirdUid, kThirdGid) == 0 &&
        ::symlink(file.c_str(), mine.c_str()) == 0 && ::lchown(mine.c_str(), kThirdUid, kThirdGid) == 0;
    return made ? file : std::string();
}

}  // namespace

TEST(OpcodeFile, WritesHeaderOfEachFileTypeByteExact) {
    struct Case {
        const char* name;
        int type;
        CvnObjectHeader block;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty header, outline", CVN_FILE_TYPE_OUTLINE, header_of("", "", "", "", 0),
         std::string(kStart) + "64 00 01 00 0e 00 00 00"  // off 8  opcode 100, version 1, L = 14
                               "2c 01"                    // off 16 file type 300
                               "00 00 00 00 00 00 00 00"  // off 18 four empty names
                               "00 00 00 00"},            // off 26 header value 0
        {"names 3 3 2 3, rules", CVN_FILE_TYPE_RULES, header_of("srv", "App", "Db", "bob", 0x11223344),
         std::string(kStart) + "64 00 01 00 19 00 00 00"  // off 8  L = 14 + 11 = 25
                               "84 03"                    // off 16 file type 900
                               "03 00 73 72 76"           // off 18 server "srv"
                               "03 00 41 70 70"           // off 23 application "App"
                               "02 00 44 62"              // off 28 database "Db"
                               "03 00 62 6f 62"           // off 32 user "bob"
                               "44 33 22 11"},            // off 37 header value
        {"names that fill their fields, partition", CVN_FILE_TYPE_PARTITION,
         header_of(std::string(30, 'S').c_str(), "AAAAAAAA", "DDDDDDDD", std::string(30, 'U').c_str(), 7),
         std::string(kStart) +
             "64 00 01 00 5a 00 00 00"  // off 8  L = 14 + 30 + 8 + 8 + 30 = 90
             "6c 07"                    // off 16 file type 1900
             "1e 00" +
             repeat("53", 30) +            // off 18 server, 30 bytes
             "08 00" + repeat("41", 8) +   // off 50 application, 8 bytes
             "08 00" + repeat("44", 8) +   // off 60 database, 8 bytes
             "1e 00" + repeat("55", 30) +  // off 70 user, 30 bytes
             "07 00 00 00"},               // off 102 header value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("f.otl");
        std::int32_t fd = -1;
        ASSERT_EQ(cVNCreateFile(nullptr, &fd, path.c_str()), 0);
        EXPECT_EQ(cVNWriteHeader(nullptr, fd, c.type, &c.block), 0);
        EXPECT_EQ(cVNCloseFile(nullptr, fd), 0);
        EXPECT_EQ(to_hex(file_bytes(dir, "f.otl")), to_hex(hex(c.bytes)));

        // And read back into a block that was not cleared first.
        ASSERT_EQ(cVNOpenFile(nullptr, &fd, path.c_str()), 0);
        CvnObjectHeader got;
        std::memset(&got, 'x', sizeof got);
        EXPECT_EQ(cVNReadHeader(nullptr, fd, static_cast<std::uint16_t>(c.type), &got), 0);
        EXPECT_STREQ(got.server, c.block.server);
        EXPECT_STREQ(got.application, c.block.application);
        EXPECT_STREQ(got.database, c.block.database);
        EXPECT_STREQ(got.user, c.block.user);
        EXPECT_EQ(cvn::test::val(got.header_value), cvn::test::val(c.block.header_value));
        EXPECT_EQ(cVNCloseFile(nullptr, fd), 0);
    }
}

TEST(OpcodeFile, WritesRecordFrames) {
    TempDir dir;
    const std::string path = dir.file("r.rul");
    std::int32_t fd = -1;
    ASSERT_EQ(cVNCreateFile(nullptr, &fd, path.c_str()), 0);
    const CvnObjectHeader empty{};
    ASSERT_EQ(cVNWriteHeader(nullptr, fd, CVN_FILE_TYPE_RULES, &empty), 0);
    EXPECT_EQ(cVNWriteOpcode(nullptr, fd, 0x1234, 2), 0);
    std::int32_t at = 0;
    EXPECT_EQ(cVNBeginOpcode(nullptr, fd, 3000, 5, &at), 0);
    EXPECT_EQ(at, 30 + 8 + 4) << "where the second record's length field lies";
    EXPECT_EQ(cVNWrite(nullptr, fd, "abc", 3), 0);
    EXPECT_EQ(cVNWrite(nullptr, fd, "de", 2), 0);
    EXPECT_EQ(cVNWrite(nullptr, fd, nullptr, 0), 0) << "nothing to write touches nothing";
    EXPECT_EQ(cVNEndOpcode(nullptr, fd, at), 0);
    // Begin and end at once is the same record as cVNWriteOpcode.
    EXPECT_EQ(cVNBeginOpcode(nullptr, fd, 3450, 1, &at), 0);
    EXPECT_EQ(cVNEndOpcode(nullptr, fd, at), 0);
    std::int32_t pos = 0;
    EXPECT_EQ(cVNLseek(nullptr, fd, 1, 0, &pos), 0);
    EXPECT_EQ(pos, 30 + 8 + 13 + 8) << "the end record's length went in, the position back to the end";
    EXPECT_EQ(cVNCloseFile(nullptr, fd), 0);

    const std::string want = std::string(kStart) +
                             "64 00 01 00 0e 00 00 00 84 03 00 00 00 00 00 00 00 00 00 00 00 00"  // header
                             "34 12 02 00 00 00 00 00"                 // off 30 no data
                             "b8 0b 05 00 05 00 00 00 61 62 63 64 65"  // off 38 5 bytes
                             "7a 0d 01 00 00 00 00 00";                // off 51 end 3450
    EXPECT_EQ(to_hex(file_bytes(dir, "r.rul")), to_hex(hex(want)));
}

TEST(OpcodeFile, WritesAndReadsLargeDataInPortions) {
    TempDir dir;
    const std::string path = dir.file("big");
    std::vector<std::uint8_t> data(70000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    std::int32_t fd = -1;
    ASSERT_EQ(cVNCreateFile(nullptr, &fd, path.c_str()), 0);
    ASSERT_EQ(cVNWrite(nullptr, fd, data.data(), static_cast<std::uint32_t>(data.size())), 0);
    ASSERT_EQ(cVNCloseFile(nullptr, fd), 0);
    ASSERT_EQ(cVNOpenFile(nullptr, &fd, path.c_str()), 0);
    std::vector<std::uint8_t> back(data.size());
    EXPECT_EQ(cVNRead(nullptr, fd, back.data(), static_cast<std::uint32_t>(back.size())), 0);
    EXPECT_EQ(back, data);
    EXPECT_EQ(cVNCloseFile(nullptr, fd), 0);
}

// A reader in the order the Part gives: records it does not know are skipped
// by their length until the end opcode.
TEST(OpcodeFile, ReaderSkipsUnknownRecordsByLength) {
    TempDir dir;
    dir.write("in.otl", hex(std::string(kStart) +
                            "64 00 01 00 0f 00 00 00 2c 01 00 00 01 00 41 00 00 00 00 00 00 00 00"  // app "A"
                            "99 99 01 00 03 00 00 00 ff ff ff"  // unknown opcode, 3 bytes
                            "0a 00 01 00 02 00 00 00 2a 00"     // known opcode 10: u16 42
                            "9e 07 01 00 00 00 00 00"));        // end 1950
    std::int32_t fd = -1;
    ASSERT_EQ(cVNOpenFile(nullptr, &fd, dir.file("in.otl").c_str()), 0);
    CvnObjectHeader h{};
    ASSERT_EQ(cVNReadHeader(nullptr, fd, CVN_FILE_TYPE_OUTLINE, &h), 0);
    EXPECT_STREQ(h.application, "A");
    std::vector<std::uint16_t> seen;
    std::uint16_t value = 0;
    for (;;) {
        std::uint16_t op = 0, ver = 0;
        std::uint32_t len = 0;
        ASSERT_EQ(cVNReadOpcode(nullptr, fd, &op, &ver, &len), 0);
        seen.push_back(op);
        if (op == 1950) break;
        if (op == 10) {
            ASSERT_EQ(len, 2u);
            std::uint8_t b[2];
            ASSERT_EQ(cVNRead(nullptr, fd, b, 2), 0);
            value = static_cast<std::uint16_t>(b[0] | b[1] << 8);
        } else {
            ASSERT_EQ(cVNLseek(nullptr, fd, 1, static_cast<std::int32_t>(len), nullptr), 0);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::uint16_t>{0x9999, 10, 1950}));
    EXPECT_EQ(value, 42);
    EXPECT_EQ(cVNCloseFile(nullptr, fd), 0);
}

TEST(OpcodeFile, OpenChecksMagicAndFormatBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        std::int32_t want;
    };
    const Case cases[] = {
        {"right start", "51 5a 54 4d 31 00 01 01", 0},
        {"format bytes 1 2", "51 5a 54 4d 31 00 01 02", 1},
        {"magic without its NUL", "51 5a 54 4d 31 20 01 01", 1},
        {"shorter than the start", "51 5a 54 4d", 1},
        {"empty file", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("f", hex(c.bytes));
        std::int32_t fd = -1;
        EXPECT_EQ(cVNOpenFile(nullptr, &fd, dir.file("f").c_str()), c.want);
        EXPECT_GE(fd, 0) << "the file stays open for the caller to close";
        EXPECT_EQ(cVNCloseFile(nullptr, fd), 0);
    }
    TempDir dir;
    std::int32_t fd = 5;
    EXPECT_EQ(cVNOpenFile(nullptr, &fd, dir.file("missing").c_str()), CVNSD_FILE_OPEN);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(cVNCreateFile(nullptr, &fd, dir.file("no/such/folder/f").c_str()), ENOENT);
    EXPECT_EQ(fd, -1);
}

// Headers that end early or carry names longer than their fields are
// refused, headers whose length field is off are read by their names, and
// nothing is written past a field.
TEST(OpcodeFile, ReadHeaderRefusesTruncatedAndLyingHeaders) {
    const std::string good =
        "64 00 01 00 11 00 00 00 2c 01"  // L = 17
        "01 00 53 01 00 41 01 00 44 00 00"
        "05 00 00 00";
    struct Case {
        const char* name;
        std::string header;
        std::uint16_t expected;
        std::int32_t want;
    };
    std::vector<Case> cases = {
        {"sound header", good, 300, 0},
        {"other file type", good, 1900, 1},
        {"application of 9 bytes",
         "64 00 01 00 16 00 00 00 2c 01 00 00 09 00 41 41 41 41 41 41 41 41 41 00 00 00 00 00 00 00 00", 300,
         CVN_OPCODE_BAD_HEADER},
        {"server name length 0xffff", "64 00 01 00 0e 00 00 00 2c 01 ff ff 41 41", 300,
         CVN_OPCODE_BAD_HEADER},
        // The length field is not looked at; the names say where the header ends.
        {"header length 0",
         "64 00 01 00 00 00 00 00 2c 01"
         "01 00 53 01 00 41 01 00 44 00 00"
         "05 00 00 00",
         300, 0},
        {"header length that covers more than the names",
         "64 00 01 00 20 00 00 00 2c 01"
         "01 00 53 01 00 41 01 00 44 00 00"
         "05 00 00 00",
         300, 0},
        {"name length past the end", "64 00 01 00 14 00 00 00 2c 01 06 00 41 42", 300, CVN_OPCODE_SHORT_FILE},
        // Found by fuzzing: the file ends two bytes into a four-byte user name.
        {"file ends inside a name",
         "64 00 01 00 0e 00 00 00 6c 07"  // header record, 14 bytes, file type 1900
         "00 00 00 00 00 00"              // server, application, database empty
         "04 00 61 62",                   // user of 4 bytes, only "ab" there
         1900, CVN_OPCODE_SHORT_FILE},
    };
    // Every prefix of the sound header ends inside it.
    const std::vector<std::uint8_t> whole = hex(good);
    for (std::size_t n = 0; n < whole.size(); ++n) {
        cases.push_back({"truncated", to_hex(std::vector<std::uint8_t>(whole.begin(), whole.begin() + n)),
                         300, CVN_OPCODE_SHORT_FILE});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.header);
        TempDir dir;
        dir.write("f", hex(std::string(kStart) + c.header));
        std::int32_t fd = -1;
        ASSERT_EQ(cVNOpenFile(nullptr, &fd, dir.file("f").c_str()), 0);
        struct Guarded {
            CvnObjectHeader block;
            char after[16];
        } g;
        std::memset(&g, 0x5a, sizeof g);
        EXPECT_EQ(cVNReadHeader(nullptr, fd, c.expected, &g.block), c.want);
        for (char ch : g.after) EXPECT_EQ(ch, 0x5a);
        // Whatever the outcome, every name ends inside its field.
        EXPECT_NE(std::memchr(g.block.server, 0, sizeof g.block.server), nullptr);
        EXPECT_NE(std::memchr(g.block.application, 0, sizeof g.block.application), nullptr);
        EXPECT_NE(std::memchr(g.block.database, 0, sizeof g.block.database), nullptr);
        EXPECT_NE(std::memchr(g.block.user, 0, sizeof g.block.user), nullptr);
        if (c.want == 0) {
            EXPECT_STREQ(g.block.server, "S");
            EXPECT_STREQ(g.block.database, "D");
            EXPECT_EQ(cvn::test::val(g.block.header_value), 5u);
            std::int32_t pos = 0;
            EXPECT_EQ(cVNLseek(nullptr, fd, 1, 0, &pos), 0);
            EXPECT_EQ(pos, 8 + 25) << "left behind the header value";
        }
        if (c.want == 1) {
            std::int32_t pos = 0;
            EXPECT_EQ(cVNLseek(nullptr, fd, 1, 0, &pos), 0);
            EXPECT_EQ(pos, 18) << "left behind the file type";
        }
        EXPECT_EQ(cVNCloseFile(nullptr, fd), 0);
    }
}

TEST(OpcodeFile, ReadsRefuseRecordsThatPassTheEnd) {
    TempDir dir;
    dir.write("f", hex(std::string(kStart) + "0a 00 01 00 10 00 00 00 61 62"  // says 16 bytes, holds 2
                       ));
    std::int32_t fd = -1;
    ASSERT_EQ(cVNOpenFile(nullptr, &fd, dir.file("f").c_str()), 0);
    std::uint16_t op = 0, ver = 0;
    std::uint32_t len = 0;
    ASSERT_EQ(cVNReadOpcode(nullptr, fd, &op, &ver, &len), 0);
    EXPECT_EQ(len, 16u);
    std::vector<std::uint8_t> buf(len);
    EXPECT_EQ(cVNRead(nullptr, fd, buf.data(), len), CVN_OPCODE_SHORT_FILE);
    // Skipping by the lying length leaves the reader at the end: the next
    // head is refused, so a loop that waits for its end opcode stops.
    ASSERT_EQ(cVNLseek(nullptr, fd, 0, 8, nullptr), 0);
    ASSERT_EQ(cVNReadOpcode(nullptr, fd, &op, &ver, &len), 0);
    ASSERT_EQ(cVNLseek(nullptr, fd, 1, static_cast<std::int32_t>(len), nullptr), 0);
    EXPECT_EQ(cVNReadOpcode(nullptr, fd, &op, &ver, &len), CVN_OPCODE_SHORT_FILE);
    // A head cut short is refused as well.
    ASSERT_EQ(cVNLseek(nullptr, fd, 2, -3, nullptr), 0);
    EXPECT_EQ(cVNReadOpcode(nullptr, fd, &op, &ver, &len), CVN_OPCODE_SHORT_FILE);
    EXPECT_EQ(cVNRead(nullptr, fd, nullptr, 0), 0);
    std::int32_t pos = 0;
    EXPECT_EQ(cVNLseek(nullptr, fd, 0, -1, &pos), EINVAL);
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(cVNCloseFile(nullptr, fd), 0);
    EXPECT_EQ(cVNCloseFile(nullptr, fd), CVNSD_FILE_CLOSE);
}

TEST(OpcodeFile, ChecksAGivenContext) {
    ApiWorld w;
    CVN_HINSTANCE h = w.start_ok();
    ASSERT_NE(h, nullptr);
    CVN_HCTX ctx = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(h, nullptr, nullptr, &ctx), 0);
    TempDir dir;
    const std::string path = dir.file("c");
    std::int32_t fd = -1;
    ASSERT_EQ(cVNCreateFile(ctx, &fd, path.c_str()), 0) << "a local context is allowed";
    const CvnObjectHeader empty{};
    EXPECT_EQ(cVNWriteHeader(ctx, fd, CVN_FILE_TYPE_OUTLINE, &empty), 0);

    ctx->pending = CVN_PENDING_STRINGS;
    EXPECT_EQ(cVNWriteOpcode(ctx, fd, 1, 1), CVNAPI_CONTEXT_BUSY);
    std::int32_t fd2 = -1;
    EXPECT_EQ(cVNCreateFile(ctx, &fd2, dir.file("never").c_str()), CVNAPI_CONTEXT_BUSY);
    EXPECT_EQ(cVNCloseFile(ctx, fd), CVNAPI_CONTEXT_BUSY) << "the file is not touched";
    // The reading calls do not look at the context.
    ASSERT_EQ(cVNLseek(nullptr, fd, 0, 8, nullptr), 0);
    CvnObjectHeader got{};
    EXPECT_EQ(cVNReadHeader(ctx, fd, CVN_FILE_TYPE_OUTLINE, &got), 0);
    ctx->pending = CVN_PENDING_IDLE;
    EXPECT_EQ(cVNCloseFile(ctx, fd), 0);
    CvnContextRec forged{};
    EXPECT_EQ(cVNCreateFile(&forged, &fd2, path.c_str()), CVNAPI_BAD_CONTEXT);
    EXPECT_EQ(dir.read("c").size(), 30u);
}

TEST(OpcodeFile, TextStreams) {
    TempDir dir;
    dir.write("t.txt", "line\n");
    FILE* f = reinterpret_cast<FILE*>(1);
    EXPECT_EQ(cVNFopen(nullptr, dir.file("missing").c_str(), "r", &f), 1);
    EXPECT_EQ(f, nullptr);
    ASSERT_EQ(cVNFopen(nullptr, dir.file("t.txt").c_str(), "r", &f), 0);
    char line[16] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "line\n");
    EXPECT_EQ(cVNFclose(nullptr, f), 0);
}

// CvnCreateFile empties a file a user names, as every save writes one: in a
// team's folder (2775) a link of the user's that another member renamed
// onto the name, or a file of another member's, is refused with nothing
// changed; the user's own link in his own folder is still followed and
// stays.
TEST(OpcodeFile, CreateFileInATeamFolderFollowsOnlyLinksNobodyElseCanMove) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to act as two users";
    using cvn::test::in_child_as_team_member;
    using cvn::test::kOtherGid;
    using cvn::test::kOtherUid;
    using cvn::test::kThirdGid;
    using cvn::test::kThirdUid;
    TempDir dir;
    const std::string team = cvn::test::make_team_folder(dir, "team");
    ASSERT_FALSE(team.empty());
    // The user's private folder, with a file of his and his own link to it
    // beside it; and his link to it in the team's folder.
    const std::string secret = place_private_file_and_links(dir, team, "secret.dat");
    ASSERT_FALSE(secret.empty());
    // Another member's file, open to the team.
    dir.write("team/his.opc", "his");
    ASSERT_EQ(::chown((team + "/his.opc").c_str(), kOtherUid, cvn::test::kTeamGid), 0);
    ASSERT_EQ(::chmod((team + "/his.opc").c_str(), 0664), 0);
    cvn::test::UserHome user(kThirdUid, kThirdGid);
    cvn::test::UserHome other(kOtherUid, kOtherGid);
    ASSERT_TRUE(user.ok() && other.ok());
    ASSERT_EQ(in_child_as_team_member(
                  kOtherUid, kOtherGid, other,
                  [&] { return ::rename((team + "/mine.lnk").c_str(), (team + "/out.opc").c_str()); }),
              0);

    const auto create = [&](const std::string& path) {
        return in_child_as_team_member(kThirdUid, kThirdGid, user, [&] {
            std::int32_t fd = -1;
            const std::int32_t rc = cVNCreateFile(nullptr, &fd, path.c_str());
            if (rc == 0) return cVNCloseFile(nullptr, fd) == 0 ? 0 : 2;
            return fd == -1 ? 1 : 3;
        });
    };
    EXPECT_EQ(create(team + "/out.opc"), 1) << "the moved link is refused";
    EXPECT_EQ(dir.read("private/secret.dat"), "kept");
    EXPECT_EQ(create(team + "/his.opc"), 1) << "another member's file is refused";
    EXPECT_EQ(dir.read("team/his.opc"), "his");

    EXPECT_EQ(create(dir.file("private/own.lnk")), 0) << "his own link in his own folder";
    struct stat st {};
    ASSERT_EQ(::lstat(dir.file("private/own.lnk").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
    EXPECT_EQ(to_hex(file_bytes(dir, "private/secret.dat")), to_hex(hex(std::string(kStart))));
}

// A text stream opened to write follows the rule of every save: in a
// team's folder (2775) a link of the user's that another member renamed
// onto the name, and another member's file, are neither emptied, appended
// to nor updated (the stream NULL, answer 1, the files unchanged); the
// user's own link in his own folder is still followed and stays a link. A
// stream only read, and an exclusive create, open as the C library opens
// them; a new file gets what a plain create gives, and the descriptor goes
// to a started program unless the mode says "e".
TEST(OpcodeFile, TextStreamsWriteThroughLinksOnlyWhereNobodyElseCanMoveThem) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to act as two users";
    using cvn::test::in_child_as_team_member;
    using cvn::test::kOtherGid;
    using cvn::test::kOtherUid;
    using cvn::test::kThirdGid;
    using cvn::test::kThirdUid;
    TempDir dir;
    const std::string team = cvn::test::make_team_folder(dir, "team");
    ASSERT_FALSE(team.empty());
    const std::string secret = place_private_file_and_links(dir, team, "secret.txt");
    ASSERT_FALSE(secret.empty());
    const std::string his = team + "/his.txt";
    cvn::test::UserHome user(kThirdUid, kThirdGid);
    cvn::test::UserHome other(kOtherUid, kOtherGid);
    ASSERT_TRUE(user.ok() && other.ok());
    ASSERT_EQ(in_child_as_team_member(
                  kOtherUid, kOtherGid, other,
                  [&] { return ::rename((team + "/mine.lnk").c_str(), (team + "/out.txt").c_str()); }),
              0);
    const std::string moved = team + "/out.txt";
    const std::string own = dir.file("private/own.lnk");
    const mode_t mask = ::umask(022);
    ::umask(mask);

    // Answers 0 when opened (and, unless text is empty, written through
    // the stream), 1 when not opened with the stream NULL; more on a fault.
    const auto open_as_user = [&](const std::string& path, const char* mode, const std::string& text) {
        return in_child_as_team_member(kThirdUid, kThirdGid, user, [&] {
            FILE* f = reinterpret_cast<FILE*>(1);
            const std::int32_t rc = cVNFopen(nullptr, path.c_str(), mode, &f);
            if (rc != 0) return rc == 1 && f == nullptr ? 1 : 3;
            if (f == nullptr) return 4;
            const bool on_exec = (::fcntl(::fileno(f), F_GETFD) & FD_CLOEXEC) != 0;
            if (on_exec != (std::strchr(mode, 'e') != nullptr)) return 5;
            if (!text.empty() && std::fputs(text.c_str(), f) < 0) return 6;
            return cVNFclose(nullptr, f) == 0 ? 0 : 7;
        });
    };
    struct Case {
        const char* mode;
        std::string path;
        int want;
        std::string file;  // the file to look at afterwards
        std::string kept;  // what it holds then
    };
    const Case cases[] = {
        {"w", moved, 1, secret, "kept"},
        {"wb+", moved, 1, secret, "kept"},
        {"we", moved, 1, secret, "kept"},
        {"a", moved, 1, secret, "kept"},
        {"ab+", moved, 1, secret, "kept"},
        {"r+", moved, 1, secret, "kept"},
        {"rb+e", moved, 1, secret, "kept"},
        {"w", his, 1, his, "his"},
        {"a+", his, 1, his, "his"},
        {"r+", his, 1, his, "his"},
        // Read only, and exclusive creates, as the C library opens them.
        {"r", moved, 0, secret, "kept"},
        {"wx", moved, 1, secret, "kept"},
        {"ax", moved, 1, secret, "kept"},
        // The user's own link in his own folder.
        {"w", own, 0, secret, "new"},
        {"wb+", own, 0, secret, "new"},
        {"we", own, 0, secret, "new"},
        {"a", own, 0, secret, "keptnew"},
        {"a+e", own, 0, secret, "keptnew"},
        {"r+", own, 0, secret, "newt"},
        // New files in the team's folder.
        {"w", team + "/new-w.txt", 0, team + "/new-w.txt", "new"},
        {"a", team + "/new-a.txt", 0, team + "/new-a.txt", "new"},
        {"r+", team + "/new-r.txt", 1, team + "/new-r.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.path);
        dir.write("private/secret.txt", "kept");
        ASSERT_EQ(::chown(secret.c_str(), kThirdUid, kThirdGid), 0);
        dir.write("team/his.txt", "his");
        ASSERT_EQ(::chown(his.c_str(), kOtherUid, cvn::test::kTeamGid), 0);
        ASSERT_EQ(::chmod(his.c_str(), 0664), 0);
        const bool reads = c.mode[0] == 'r' && std::strchr(c.mode, '+') == nullptr;
        EXPECT_EQ(open_as_user(c.path, c.mode, reads ? "" : "new"), c.want);
        struct stat st {};
        if (c.kept.empty()) {
            EXPECT_NE(::lstat(c.file.c_str(), &st), 0) << "no file made";
            continue;
        }
        std::ifstream in(c.file, std::ios::binary);
        std::ostringstream now;
        now << in.rdbuf();
        EXPECT_EQ(now.str(), c.kept);
        if (c.file.rfind(team + "/new-", 0) == 0) {
            ASSERT_EQ(::stat(c.file.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, kThirdUid);
            EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "what a plain create gives";
        }
    }
    struct stat st {};
    ASSERT_EQ(::lstat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
    ASSERT_EQ(::lstat(moved.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// CvnCreateFile takes the file as every open of the system layer takes it
// before it empties it: a file another open holds exclusively is refused as
// a sharing violation and keeps every byte; one held shared is emptied and
// written as ever.
TEST(OpcodeFile, CreateFileNeverEmptiesAFileAnotherOpenHoldsExclusively) {
    TempDir dir;
    const std::string path = dir.file("held.opc");
    const struct {
        const char* name;
        std::int32_t share;
        std::int32_t want;
        std::string left;
    } cases[] = {
        {"held exclusively", CVNSD_SH_DENYRW, EACCES, "the holder's bytes"},
        {"held shared", CVNSD_SH_DENYNO, 0, std::string(kStart)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("held.opc", "the holder's bytes");
        CvnSdStatus st{};
        std::int32_t holder = -1;
        ASSERT_EQ(CvnSdFileSOpen(&st, path.c_str(), CVNSD_O_RDONLY, c.share, 0, &holder), 0);
        std::int32_t fd = 5;
        EXPECT_EQ(cVNCreateFile(nullptr, &fd, path.c_str()), c.want);
        if (c.want == 0) {
            EXPECT_EQ(cVNCloseFile(nullptr, fd), 0);
            EXPECT_EQ(to_hex(file_bytes(dir, "held.opc")), to_hex(hex(c.left)));
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(dir.read("held.opc"), c.left);
        }
        EXPECT_EQ(CvnSdFileClose(&st, holder), 0);
    }
}

// A text stream that writes the null device (or another device only the
// user and root can have put where the path leads) opens as the C library
// opens it, in every mode, and leaves no descriptor open; a device another
// user made in a folder others can write is refused like his file.
TEST(OpcodeFile, TextStreamsWriteTheNullDevice) {
    const auto open_files = [] {
        int n = 0;
        for (int fd = 0; fd < 1024; ++fd)
            if (::fcntl(fd, F_GETFD) >= 0) ++n;
        return n;
    };
    const int before = open_files();
    for (const char* mode : {"w", "wb+", "a", "a+", "r+"}) {
        SCOPED_TRACE(mode);
        FILE* f = nullptr;
        ASSERT_EQ(cVNFopen(nullptr, "/dev/null", mode, &f), 0);
        ASSERT_NE(f, nullptr);
        EXPECT_GT(std::fputs("gone", f), -1);
        EXPECT_EQ(cVNFclose(nullptr, f), 0);
    }
    EXPECT_EQ(open_files(), before);

    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "needs root to act as two users";
    TempDir dir;
    const std::vector<std::string> shared = cvn::test::folders_others_can_write(dir);
    ASSERT_FALSE(shared.empty());
    const std::string his = shared[1] + "/his.dev";
    if (::mknod(his.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
        GTEST_SKIP() << "no device can be made here";
    ASSERT_EQ(::chown(his.c_str(), cvn::test::kOtherUid, cvn::test::kOtherGid), 0);
    for (const char* mode : {"w", "a", "r+"}) {
        SCOPED_TRACE(mode);
        FILE* f = reinterpret_cast<FILE*>(1);
        EXPECT_EQ(cVNFopen(nullptr, his.c_str(), mode, &f), 1);
        EXPECT_EQ(f, nullptr);
    }
    EXPECT_EQ(open_files(), before);
}

// A stream's descriptor goes to the programs the process starts, as the C
// library's does: a program still running after the stream is closed keeps
// no hold on the file, so an exclusive open of it goes on as after a plain
// stream. A stream opened with "e" keeps its descriptor, and the hold,
// to itself.
TEST(OpcodeFile, AClosedTextStreamLeavesTheFileFreeWhileAStartedProgramRuns) {
    TempDir dir;
    const std::string path = dir.file("out.txt");
    for (const char* mode : {"w", "wb+", "we", "a", "r+"}) {
        SCOPED_TRACE(mode);
        dir.write("out.txt", "old");
        FILE* f = nullptr;
        ASSERT_EQ(cVNFopen(nullptr, path.c_str(), mode, &f), 0);
        // The started program says it runs, then waits for a line.
        int go[2];
        int ready[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(go[0], 0);
            ::dup2(ready[1], 1);
            ::close(go[1]);
            ::close(ready[0]);
            ::execl("/bin/sh", "sh", "-c", "echo; read line", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(go[0]);
        ::close(ready[1]);
        ASSERT_GT(child, 0);
        char byte = 0;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        EXPECT_GT(std::fputs("new", f), -1);
        EXPECT_EQ(cVNFclose(nullptr, f), 0);
        CvnSdStatus st{};
        std::int32_t holder = -1;
        EXPECT_EQ(CvnSdFileSOpen(&st, path.c_str(), CVNSD_O_RDONLY, CVNSD_SH_DENYRW, 0, &holder), 0);
        if (holder >= 0) EXPECT_EQ(CvnSdFileClose(&st, holder), 0);
        ::close(go[1]);
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
    }
}
