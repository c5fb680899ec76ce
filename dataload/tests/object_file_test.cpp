// The object file reader: opening and the file start, the object header,
// opcode heads, block transfer in chunks, closing; and temporary names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "file_ops.hpp"
#include "cvn/test/rules_file_builder.hpp"
#include "cvnshare.h"
#include "cvnutil_wrap.h"
#include "share_test_util.hpp"

namespace {

using cvn::share::test::MessageLog;
using cvn::share::test::ReadFile;
using cvn::test::Bytes;
using cvn::test::hex;
using cvn::test::ScopedEnv;
using cvn::test::TempDir;
using cvn::test::TestHeap;
using cvn::test::TestSession;
namespace rules = cvn::test::rules;

// A spy on the file layer: the size of every read and write call.
struct Spy {
    // The hooks are plain static functions with no user argument, so the sizes they record need a
    // place they can reach by themselves. Function-local statics serve: they live as long as the
    // process, and SpyOps empties them when it is built.
    static std::vector<std::uint32_t>& reads() {
        static std::vector<std::uint32_t> v;
        return v;
    }
    static std::vector<std::uint32_t>& writes() {
        static std::vector<std::uint32_t> v;
        return v;
    }
    static std::int32_t read(std::int32_t fd, void* buffer, std::uint32_t size) {
        // The size is noted before the call, so the list holds what was asked for even when the
        // read comes up short or fails.
        reads().push_back(size);
        return nxFileRead(fd, buffer, size);
    }
    static std::int32_t write(std::int32_t fd, const void* data, std::uint32_t size) {
        writes().push_back(size);
        return nxFileWrite(fd, data, size);
    }
};

// Puts the spy in place of the file layer's read and write for the life of one object. What it
// recorded stays readable in Spy after the object is gone.
class SpyOps {
public:
    SpyOps() {
        Spy::reads().clear();
        Spy::writes().clear();
        // The current table is copied first and then two entries are replaced, so the other file
        // operations go on as they were.
        ops_ = cvn::share::file_ops();
        ops_.read = &Spy::read;
        ops_.write = &Spy::write;
        // The file layer is given the address of a member, so the table must stay alive while it
        // is installed. The destructor withdraws the pointer before ops_ goes away.
        cvn::share::set_file_ops(&ops_);
    }
    ~SpyOps() { cvn::share::set_file_ops(nullptr); }

private:
    cvn::share::FileOps ops_{};
};

class ObjectFile : public ::testing::Test {
protected:
    // Declaration order matters here: the log is built from the session, so the session must come
    // first, and since members are destroyed in reverse order the heap outlasts both.
    TestHeap heap;
    TestSession session;
    MessageLog log{*session};
    TempDir dir;
};

// The container start and header every case below begins with.
Bytes start_and_header(std::uint16_t type) {
    // The start takes eight bytes, so the header record begins at offset 8. The cases that skip
    // nxShrOpenFile seek there themselves.
    return Bytes()
        .raw(rules::container_start())
        .raw(rules::object_header(type, "srv", "App", "Db", "user", 0x01020304));
}

TEST_F(ObjectFile, OpenChecksTheFileStart) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int32_t status;
    };
    // Length and content have separate statuses: seven bytes, or none, cannot be read as a start,
    // while eight bytes with a wrong one among them were read but are not an object file.
    const Case cases[] = {
        {"right start", hex("51 5a 54 4d 31 00 01 01"), 0},
        {"second byte 2", hex("51 5a 54 4d 31 00 01 02"), CVNSHR_NOT_OBJECT_FILE},
        {"first byte 2", hex("51 5a 54 4d 31 00 02 01"), CVNSHR_NOT_OBJECT_FILE},
        {"magic without NUL", hex("51 5a 54 4d 31 20 01 01"), CVNSHR_NOT_OBJECT_FILE},
        {"seven bytes", hex("51 5a 54 4d 31 00 01"), CVNSHR_CANNOT_READ_START},
        {"empty", {}, CVNSHR_CANNOT_READ_START},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("f.rul", c.bytes);
        // The log is shared by the cases and keeps growing, so each case compares with the count
        // it started from. A refusal adds exactly one message and a good file adds none.
        const std::size_t before = log.messages().size();
        // No descriptor is negative, so a call that left this variable alone would fail the check
        // below.
        std::int32_t fd = -7;
        EXPECT_EQ(nxShrOpenFile(session.get(), &fd, dir.file("f.rul").c_str()), c.status);
        // The descriptor is handed over whenever the open itself worked.
        ASSERT_GE(fd, 0);
        // The file is open even after its start was refused, so closing it stays the caller's duty
        // in those cases as well.
        EXPECT_EQ(nxShrCloseFile(session.get(), fd), 1);
        if (c.status != 0) {
            ASSERT_EQ(log.messages().size(), before + 1);
            EXPECT_EQ(log.messages().back().number, static_cast<std::uint32_t>(c.status));
            EXPECT_EQ(log.messages().back().level, 4);
        } else {
            EXPECT_EQ(log.messages().size(), before);
        }
    }
}

TEST_F(ObjectFile, FileThatCannotBeOpenedLeavesMinusOne) {
    // A positive value to begin with shows that the -1 was stored by the failing call and was not
    // simply left there.
    std::int32_t fd = 12345;
    EXPECT_EQ(nxShrOpenFile(session.get(), &fd, dir.file("missing.rul").c_str()), CVNSHR_CANNOT_OPEN_FILE);
    EXPECT_EQ(fd, -1);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0].number, static_cast<std::uint32_t>(CVNSHR_CANNOT_OPEN_FILE));
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST_F(ObjectFile, HeaderReadsNamesAndValue) {
    // Hand-built: the start, then the header record of a rules file.
    ReadFile f(dir, "h.rul",
               hex("51 5a 54 4d 31 00 01 01"  // 0000 start
                   "64 00 01 00 1c 00 00 00"  // 0008 opcode 100, version 1, length 28
                   "84 03"                    // 0010 file type 900
                   "03 00 73 72 76"           // 0012 "srv"
                   "03 00 41 70 70"           // 0017 "App"
                   "02 00 44 62"              // 001c "Db"
                   "04 00 75 73 65 72"        // 0020 "user"
                   "04 03 02 01"              // 0026 value 0x01020304
                   "bd 0b"));                 // 002a next record
    std::int32_t fd = -1;
    ASSERT_EQ(nxShrOpenFile(session.get(), &fd, f.path().c_str()), 0);
    CvnObjectHeader h;
    // The struct is filled with a byte that is not zero, so the string comparisons hold only if
    // the reader wrote the terminators itself.
    std::memset(&h, 0x5a, sizeof h);
    EXPECT_EQ(nxShrReadHeader(session.get(), fd, CVNSHR_FILE_TYPE_RULES, &h), 0);
    EXPECT_STREQ(h.server, "srv");
    EXPECT_STREQ(h.application, "App");
    EXPECT_STREQ(h.database, "Db");
    EXPECT_STREQ(h.user, "user");
    // The unary plus hands the macro a value instead of a reference to the field, which works
    // whatever the field's alignment.
    EXPECT_EQ(+h.header_value, 0x01020304u);
    // Reading stops right behind the value: the type takes 2 bytes, the names with their two-byte
    // lengths 5, 5, 4 and 6, and the value 4. That makes 26, and 0x10 + 26 = 0x2a, where the next
    // record begins.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0x2a);
    EXPECT_EQ(nxShrCloseFile(session.get(), fd), 1);
}

TEST_F(ObjectFile, HeaderOfAnotherTypeAndDamagedHeaders) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint16_t expected;
        std::int32_t status;
    };
    // Another file type answers 1, apart from the error numbers for damaged files. In the case
    // that ends inside a name, the length 05 00 promises five bytes but only 61 62 follow. The
    // last case stops after four bytes of the eight-byte opcode head.
    const Case cases[] = {
        {"rules file read as an outline", start_and_header(900), CVNSHR_FILE_TYPE_OUTLINE, 1},
        {"name one byte over its field",
         Bytes().raw(rules::container_start()).raw(rules::object_header(900, "s", "123456789", "", "", 0)),
         900, CVNSHR_BAD_LENGTH},
        {"server of 31 bytes",
         Bytes()
             .raw(rules::container_start())
             .raw(rules::object_header(900, std::string(31, 's'), "", "", "", 0)),
         900, CVNSHR_BAD_LENGTH},
        {"ends inside a name",
         Bytes().raw(rules::container_start()).raw(hex("64 00 01 00 10 00 00 00 84 03 05 00 61 62")), 900,
         CVNSHR_SHORT_FILE},
        {"ends before the type", Bytes().raw(rules::container_start()).raw(hex("64 00 01 00")), 900,
         CVNSHR_SHORT_FILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadFile f(dir, "h.rul", c.bytes.data());
        // The file was opened without nxShrOpenFile, so nothing has moved past the start yet, and
        // nxShrReadHeader reads from wherever the descriptor stands.
        ASSERT_EQ(::lseek(f.fd(), 8, SEEK_SET), 8);
        CvnObjectHeader h{};
        EXPECT_EQ(nxShrReadHeader(session.get(), f.fd(), c.expected, &h), c.status);
        if (c.status == 1) {
            // Eight bytes of start, then eight of opcode head and two of file type.
            EXPECT_EQ(f.position(), 8 + 10);  // nothing after the type was read
        }
    }
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST_F(ObjectFile, OpcodeHeads) {
    // A head is eight bytes, low byte first: two of opcode, two of version, four of length. So bd
    // 0b is 0x0bbd = 3005 and 7a 0d is 0x0d7a = 3450.
    ReadFile f(dir, "o.bin", hex("bd 0b 02 00 89 00 00 00  7a 0d 01 00 00 00 00 00  c7 0b"));
    std::uint16_t op = 0, version = 0;
    std::uint32_t length = 0;
    EXPECT_EQ(nxShrReadOpcode(session.get(), f.fd(), &op, &version, &length), 0);
    EXPECT_EQ(op, 3005);
    EXPECT_EQ(version, 2);
    EXPECT_EQ(length, 0x89u);
    // The first head announces 0x89 bytes of data, yet the second call finds the head that follows
    // directly. Reading a head does not skip its data; that is left to the caller.
    EXPECT_EQ(nxShrReadOpcode(session.get(), f.fd(), &op, &version, &length), 0);
    EXPECT_EQ(op, 3450);
    // Two of the eight bytes are left, so the head is incomplete.
    EXPECT_EQ(nxShrReadOpcode(session.get(), f.fd(), &op, &version, &length), CVNSHR_SHORT_FILE);
}

TEST_F(ObjectFile, BlocksMoveInChunksOf32760) {
    std::vector<std::uint8_t> data(70000);
    // The pattern repeats every 256 bytes, and 32760 is not a multiple of 256 (it leaves 248). A
    // chunk stored at another chunk's place would therefore not match.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    ReadFile f(dir, "big.bin", data);
    SpyOps spy;
    std::vector<std::uint8_t> back(70000);
    EXPECT_EQ(nxShrReadBuffer(session.get(), f.fd(), back.data(), 70000), 0);
    // 70000 - 2 * 32760 = 4480 is the last chunk. The list is compared before the one-byte read
    // below, which goes through the spy as well and would add an entry.
    EXPECT_EQ(Spy::reads(), (std::vector<std::uint32_t>{32760, 32760, 4480}));
    EXPECT_EQ(back, data);
    // The file cannot fill one more byte.
    std::uint8_t one = 0;
    EXPECT_EQ(nxShrReadBuffer(session.get(), f.fd(), &one, 1), CVNSHR_SHORT_FILE);

    const std::string out = dir.file("out.bin");
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(nxShrWriteBuffer(session.get(), fd, data.data(), 70000), 0);
    ::close(fd);
    // Checked before the failing write at the end, whose ten bytes would be recorded too.
    EXPECT_EQ(Spy::writes(), (std::vector<std::uint32_t>{32760, 32760, 4480}));
    const std::string written = dir.read("out.bin");
    EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.end()), data);

    // A descriptor open only for reading cannot be written: the run time's
    // error number.
    EXPECT_EQ(nxShrWriteBuffer(session.get(), f.fd(), data.data(), 10), EBADF);
}

TEST_F(ObjectFile, CloseAnswersOneOrZero) {
    ReadFile f(dir, "c.bin", hex("00"));
    // The duplicate is closed in place of the descriptor that the ReadFile object holds, which
    // stays usable.
    const int fd = ::dup(f.fd());
    EXPECT_EQ(nxShrCloseFile(session.get(), fd), 1);
    // Nothing was opened in between, so the number still belongs to no file and the second close
    // fails.
    EXPECT_EQ(nxShrCloseFile(session.get(), fd), 0);
}

class TempNames : public ::testing::Test {
protected:
    TempDir dir;
    // PEVRAPATH is taken out of the environment, so a value set on the machine running the tests
    // cannot stand in for TEMP.
    ScopedEnv pevra{"PEVRAPATH", std::nullopt};
};

TEST_F(TempNames, TempEndingInASeparatorGivesOneSeparator) {
    ScopedEnv temp("TEMP", dir.path() + "/");
    char path[CVNSHR_TMPNAM_MAX];
    ASSERT_EQ(nxShrTmpnam(path), 0);
    // The answer joins folder and name with a backslash, and the slash that ended TEMP is replaced
    // by it, not kept beside it.
    EXPECT_EQ(std::string(path), dir.path() + "\\CVN00000.TMP");
    // The name is reserved: an empty file only its owner can read and write.
    struct stat st {};
    // The file is looked up by its path in the folder, since the returned text holds a backslash.
    // lstat does not follow links, so S_ISREG speaks of the name itself.
    ASSERT_EQ(::lstat(dir.file("CVN00000.TMP").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
}

TEST_F(TempNames, TakenNamesAndPlantedLinksArePassedOver) {
    ScopedEnv temp("TEMP", dir.path());
    dir.write("CVN00000.TMP", "taken");
    // A link at the next name, to a file that must stay untouched.
    dir.write("victim.txt", "keep");
    // With 00000 taken, 00001 a link to a file and 00002 a link to nothing, the first free name is
    // 00003. A test for existence that follows links would take 00002 for free.
    ASSERT_EQ(::symlink(dir.file("victim.txt").c_str(), dir.file("CVN00001.TMP").c_str()), 0);
    // And a dangling one, which a create through the link would follow.
    ASSERT_EQ(::symlink(dir.file("nowhere.txt").c_str(), dir.file("CVN00002.TMP").c_str()), 0);
    char path[CVNSHR_TMPNAM_MAX];
    ASSERT_EQ(nxShrTmpnam(path), 0);
    EXPECT_EQ(std::string(path), dir.path() + "\\CVN00003.TMP");
    EXPECT_EQ(dir.read("victim.txt"), "keep");
    EXPECT_EQ(dir.read("CVN00000.TMP"), "taken");
    struct stat st {};
    // The target of the dangling link is still absent, so no create went through that link.
    EXPECT_NE(::lstat(dir.file("nowhere.txt").c_str(), &st), 0);
    // The next call takes the next name.
    ASSERT_EQ(nxShrTmpnam(path), 0);
    EXPECT_EQ(std::string(path), dir.path() + "\\CVN00004.TMP");
}

TEST_F(TempNames, PevraPathServesWithoutTemp) {
    ScopedEnv temp("TEMP", std::nullopt);
    // A closing backslash counts as a separator too. This variable is destroyed before the
    // fixture's own PEVRAPATH guard, so the two restore the environment in the right order.
    ScopedEnv p("PEVRAPATH", dir.path() + "\\");
    char path[CVNSHR_TMPNAM_MAX];
    ASSERT_EQ(nxShrTmpnam(path), 0);
    EXPECT_EQ(std::string(path), dir.path() + "\\CVN00000.TMP");
}

TEST_F(TempNames, FolderThatCannotBeWrittenGives1090000) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes any folder";
    const std::string locked = dir.file("locked");
    ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
    ScopedEnv temp("TEMP", locked);
    // The old text shows that the failing call empties the buffer itself, so a caller cannot
    // mistake stale contents for a name.
    char path[CVNSHR_TMPNAM_MAX] = "old";
    EXPECT_EQ(nxShrTmpnam(path), CVNSHR_NO_TEMP_NAME);
    EXPECT_STREQ(path, "");
    ::chmod(locked.c_str(), 0700);
}

TEST_F(TempNames, PathLongerThanTheBufferGives1090000AndLeavesNoFile) {
    std::string deep = dir.path();
    // mkdir makes only the last folder of a path, so the tree is built one level at a time until
    // the folder alone has at least 270 characters.
    while (deep.size() < 270) {
        deep += "/dddddddddddddddddddddddddddddd";
        ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    }
    ScopedEnv temp("TEMP", deep);
    char path[CVNSHR_TMPNAM_MAX];
    EXPECT_EQ(nxShrTmpnam(path), CVNSHR_NO_TEMP_NAME);
    struct stat st {};
    // A file left here would be one whose name the caller was never given, so nobody could remove
    // it.
    EXPECT_NE(::lstat((deep + "/CVN00000.TMP").c_str(), &st), 0);
}

}  // namespace
