// Numbered files: open flag translation, opens with share restrictions,
// reading, writing, positioning, line reading and the file status probe
// across two processes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cvn/test/support.hpp"
#include "cvnsys_file.h"
#include "file_open.hpp"

namespace {

using cvn::test::TempDir;

// Each row pins which bits matter. In 0x8301 the low two bits (1) choose O_WRONLY, 0x100 adds
// O_CREAT and 0x200 adds O_TRUNC. The 0x109 row shows 0x8 giving O_APPEND, and the 0x502 row shows
// 0x400 giving O_EXCL. The binary and text bits, 0x8000 and 0x4000, leave nothing in the result,
// while O_CLOEXEC is added to each accepted value. Access value 3 names no mode and is refused.
TEST(FileFlags, TranslateToPosix) {
    struct Case {
        const char* name;
        int32_t flags;
        int want;  // -1: refused
    };
    const Case cases[] = {
        {"binary read", 0x8000, O_RDONLY | O_CLOEXEC},
        {"binary truncate create write", 0x8301, O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC},
        {"binary truncate create read-write", 0x8302, O_RDWR | O_TRUNC | O_CREAT | O_CLOEXEC},
        {"create append write", 0x109, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC},
        {"text create truncate write", 0x4301, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC},
        {"exclusive create", 0x502, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC},
        {"read only", 0, O_RDONLY | O_CLOEXEC},
        {"bad access mode", 0x3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cvn::sys::translate_open_flags(c.flags), c.want);
    }
}

// Owner read is granted whatever is asked: 0x80 alone still yields read and write, and 0 yields
// read. Group and other bits never appear in these results.
TEST(FileFlags, TranslatePermissionAndShare) {
    EXPECT_EQ(cvn::sys::translate_permission(0x180), static_cast<mode_t>(S_IRUSR | S_IWUSR));
    EXPECT_EQ(cvn::sys::translate_permission(0x100), static_cast<mode_t>(S_IRUSR));
    EXPECT_EQ(cvn::sys::translate_permission(0x80), static_cast<mode_t>(S_IRUSR | S_IWUSR));
    EXPECT_EQ(cvn::sys::translate_permission(0), static_cast<mode_t>(S_IRUSR));
    struct Case {
        int32_t share;
        int want;
    };
    // The lock constants know just shared and exclusive, so the three restricting modes 0x10, 0x20
    // and 0x30 all become LOCK_EX. Only 0x40 becomes LOCK_SH. Values outside the four, here 0 and
    // 0x50, give -1.
    const Case cases[] = {{0x10, LOCK_EX}, {0x20, LOCK_EX}, {0x30, LOCK_EX},
                          {0x40, LOCK_SH}, {0, -1},         {0x50, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.share);
        EXPECT_EQ(cvn::sys::translate_share(c.share), c.want);
    }
}

// Argument checks have to come before any work on the file. Several rows pass descriptor 0 or 1,
// the test's own standard streams, so a call that went ahead could block on input or write to the
// output.
TEST(Files, NullArgumentsGiveBadArgument) {
    TempDir d;
    const std::string path = d.file("x");
    int32_t fd = 0, n = 0;
    uint8_t flag = 0;
    uint32_t bits = 0;
    char buf[8];
    struct Call {
        const char* name;
        std::function<int32_t(CvnSdStatus*)> run;
    };
    const Call calls[] = {
        {"create NULL path", [&](CvnSdStatus* s) { return CvnSdFileCreate(s, nullptr, 0x180, &fd); }},
        {"create NULL out", [&](CvnSdStatus* s) { return CvnSdFileCreate(s, path.c_str(), 0x180, nullptr); }},
        {"open NULL path", [&](CvnSdStatus* s) { return CvnSdFileOpen(s, nullptr, 0, 0, &fd); }},
        {"open NULL out", [&](CvnSdStatus* s) { return CvnSdFileOpen(s, path.c_str(), 0, 0, nullptr); }},
        {"sopen NULL path", [&](CvnSdStatus* s) { return CvnSdFileSOpen(s, nullptr, 0, 0x40, 0, &fd); }},
        {"sopen NULL out",
         [&](CvnSdStatus* s) { return CvnSdFileSOpen(s, path.c_str(), 0, 0x40, 0, nullptr); }},
        {"read NULL buffer", [&](CvnSdStatus* s) { return CvnSdFileRead(s, 0, nullptr, 1, &n); }},
        {"read NULL out", [&](CvnSdStatus* s) { return CvnSdFileRead(s, 0, buf, 1, nullptr); }},
        {"write NULL data", [&](CvnSdStatus* s) { return CvnSdFileWrite(s, 1, nullptr, 1, &n); }},
        {"write NULL out", [&](CvnSdStatus* s) { return CvnSdFileWrite(s, 1, buf, 1, nullptr); }},
        {"tell NULL", [&](CvnSdStatus* s) { return CvnSdFileTell(s, 0, nullptr); }},
        {"length NULL", [&](CvnSdStatus* s) { return CvnSdFileLength(s, 0, nullptr); }},
        {"eof NULL", [&](CvnSdStatus* s) { return CvnSdFileEof(s, 0, nullptr); }},
        {"access NULL out", [&](CvnSdStatus* s) { return CvnSdFileAccess(s, path.c_str(), 0, nullptr); }},
        {"access NULL path", [&](CvnSdStatus* s) { return CvnSdFileAccess(s, nullptr, 0, &flag); }},
        {"gets NULL buffer", [&](CvnSdStatus* s) { return CvnSdFileGets(s, 0, nullptr, 8); }},
        {"gets size 0", [&](CvnSdStatus* s) { return CvnSdFileGets(s, 0, buf, 0); }},
        {"status NULL path", [&](CvnSdStatus* s) { return CvnSdFileGetStatus(s, nullptr, &bits); }},
        {"status NULL bits", [&](CvnSdStatus* s) { return CvnSdFileGetStatus(s, path.c_str(), nullptr); }},
        {"remove NULL", [&](CvnSdStatus* s) { return CvnSdFileRemove(s, nullptr); }},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        // The status record is optional. Without one the return code alone must carry the answer.
        EXPECT_EQ(c.run(nullptr), CVNSD_BAD_ARG);
        // Starting from 1, 1 shows that both fields are overwritten. No system call failed, so
        // syserr has to come back as 0, not keep its old value.
        CvnSdStatus st{1, 1};
        EXPECT_EQ(c.run(&st), CVNSD_BAD_ARG);
        EXPECT_EQ(st.status, static_cast<uint32_t>(CVNSD_BAD_ARG));
        EXPECT_EQ(st.syserr, 0u);
    }
    EXPECT_EQ(CvnSdFileLock(nullptr, 1, 2, 3), 0);
    EXPECT_EQ(CvnSdFileUnlock(nullptr), 0);
}

// Each row expects the code of the operation that failed, with errno passed on unchanged in
// syserr. The path is never created, and descriptor -1 is never open, so ENOENT and EBADF are
// certain.
TEST(Files, FailuresCarryErrnoAndResetOutputs) {
    TempDir d;
    const std::string missing = d.file("missing.dat");
    struct Call {
        const char* name;
        std::function<int32_t(CvnSdStatus*, int32_t*)> run;
        int32_t want;
        uint32_t err;
    };
    const Call calls[] = {
        {"open missing",
         [&](CvnSdStatus* s, int32_t* o) { return CvnSdFileOpen(s, missing.c_str(), 0x8000, 0, o); },
         CVNSD_FILE_OPEN, ENOENT},
        {"sopen missing",
         [&](CvnSdStatus* s, int32_t* o) { return CvnSdFileSOpen(s, missing.c_str(), 0x8000, 0x40, 0, o); },
         CVNSD_FILE_SHARED_OPEN, ENOENT},
        {"sopen bad share",
         [&](CvnSdStatus* s, int32_t* o) {
             // Flags 0x8301 would create the missing file, so the only thing wrong here is the
             // share value 0x77. EINVAL therefore shows that the share is checked.
             return CvnSdFileSOpen(s, missing.c_str(), 0x8301, 0x77, 0x180, o);
         },
         CVNSD_FILE_SHARED_OPEN, EINVAL},
        {"create in missing folder",
         [&](CvnSdStatus* s, int32_t* o) { return CvnSdFileCreate(s, (missing + "/x").c_str(), 0x180, o); },
         CVNSD_FILE_CREATE, ENOENT},
        {"read bad fd",
         [&](CvnSdStatus* s, int32_t* o) {
             char b[4];
             // The buffer is real so that the NULL check does not answer first with CVNSD_BAD_ARG.
             return CvnSdFileRead(s, -1, b, 4, o);
         },
         CVNSD_FILE_READ, EBADF},
        {"write bad fd", [&](CvnSdStatus* s, int32_t* o) { return CvnSdFileWrite(s, -1, "ab", 2, o); },
         CVNSD_FILE_WRITE, EBADF},
        {"seek bad fd", [&](CvnSdStatus* s, int32_t* o) { return CvnSdFileLSeek(s, -1, 0, 0, o); },
         CVNSD_FILE_SEEK, EBADF},
        {"tell bad fd", [&](CvnSdStatus* s, int32_t* o) { return CvnSdFileTell(s, -1, o); }, CVNSD_FILE_TELL,
         EBADF},
        {"length bad fd", [&](CvnSdStatus* s, int32_t* o) { return CvnSdFileLength(s, -1, o); },
         CVNSD_FILE_LENGTH, EBADF},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        CvnSdStatus st{};
        // 42 stands for a stale value. A failed call must replace it with -1 so that a caller who
        // ignores the return code does not go on with an old descriptor or count.
        int32_t out = 42;
        EXPECT_EQ(c.run(&st, &out), c.want);
        EXPECT_EQ(st.status, static_cast<uint32_t>(c.want));
        EXPECT_EQ(st.syserr, c.err);
        EXPECT_EQ(out, -1);
    }
    CvnSdStatus st{};
    uint8_t flag = 9;
    EXPECT_EQ(CvnSdFileClose(&st, -1), CVNSD_FILE_CLOSE);
    EXPECT_EQ(st.syserr, static_cast<uint32_t>(EBADF));
    EXPECT_EQ(CvnSdFileEof(&st, -1, &flag), CVNSD_FILE_EOF);
    EXPECT_EQ(CvnSdFileFlush(&st, -1), CVNSD_FILE_FLUSH);
    EXPECT_EQ(CvnSdFileRemove(&st, missing.c_str()), CVNSD_FILE_REMOVE);
    EXPECT_EQ(st.syserr, static_cast<uint32_t>(ENOENT));
    EXPECT_EQ(CvnSdFileLSeek(&st, 0, 0, 3, nullptr), CVNSD_FILE_SEEK);  // origin beyond 0..2
    EXPECT_EQ(st.syserr, static_cast<uint32_t>(EINVAL));
}

TEST(Files, WriteReadSeekAndTell) {
    TempDir d;
    // Windows spelling: backslashes, a drive prefix and the wrong case.
    d.write("Data/keep.txt", "");
    // Only the folder Data exists at this point. DATA has to be matched to it without regard to
    // case, while new.bin is created inside it; the read of Data/new.bin further down proves that
    // no second folder was used.
    const std::string spelt = "C:" + d.path() + "\\DATA\\new.bin";
    CvnSdStatus st{};
    int32_t fd = -1, n = 0, pos = 0;
    // 0x8302 opens for reading and writing, so the same descriptor can write the text and then
    // read it back.
    ASSERT_EQ(CvnSdFileOpen(&st, spelt.c_str(), 0x8302, 0x180, &fd), 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(CvnSdFileWrite(&st, fd, "hello world", 11, &n), 0);
    EXPECT_EQ(n, 11);
    EXPECT_EQ(CvnSdFileLength(&st, fd, &n), 0);
    EXPECT_EQ(n, 11);
    uint8_t eof = 0;
    // The write left the position at 11, equal to the length, so end of file is reported before
    // any read has been tried.
    EXPECT_EQ(CvnSdFileEof(&st, fd, &eof), 0);
    EXPECT_EQ(eof, 1);
    // Origin 2 counts from the end: 11 - 5 = 6. The next seek uses origin 1, the current position,
    // and moves on to 7.
    EXPECT_EQ(CvnSdFileLSeek(&st, fd, -5, 2, &pos), 0);
    EXPECT_EQ(pos, 6);
    EXPECT_EQ(CvnSdFileLSeek(&st, fd, 1, 1, nullptr), 0);  // out may be NULL
    EXPECT_EQ(CvnSdFileTell(&st, fd, &pos), 0);
    EXPECT_EQ(pos, 7);
    EXPECT_EQ(CvnSdFileEof(&st, fd, &eof), 0);
    EXPECT_EQ(eof, 0);
    char buf[16] = {};
    // From position 7 only 4 of the 11 bytes remain. A request for 16 succeeds with the shorter
    // count, so callers must use n and not the size they asked for.
    EXPECT_EQ(CvnSdFileRead(&st, fd, buf, sizeof buf, &n), 0);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(std::string(buf, 4), "orld");
    EXPECT_EQ(CvnSdFileRead(&st, fd, buf, sizeof buf, &n), 0);
    EXPECT_EQ(n, 0);  // end of the file
    EXPECT_EQ(CvnSdFileFlush(&st, fd), 0);
    EXPECT_EQ(CvnSdFileClose(&st, fd), 0);
    EXPECT_EQ(d.read("Data/new.bin"), "hello world");

    // Append mode writes at the end whatever the position.
    ASSERT_EQ(CvnSdFileOpen(&st, spelt.c_str(), 0x109, 0x180, &fd), 0);
    EXPECT_EQ(CvnSdFileLSeek(&st, fd, 0, 0, nullptr), 0);
    EXPECT_EQ(CvnSdFileWrite(&st, fd, "!", 1, &n), 0);
    EXPECT_EQ(CvnSdFileClose(&st, fd), 0);
    EXPECT_EQ(d.read("Data/new.bin"), "hello world!");

    // Create truncates; exclusive create refuses an existing file.
    ASSERT_EQ(CvnSdFileCreate(&st, spelt.c_str(), 0x180, &fd), 0);
    EXPECT_EQ(CvnSdFileClose(&st, fd), 0);
    EXPECT_EQ(d.read("Data/new.bin"), "");
    EXPECT_EQ(CvnSdFileOpen(&st, spelt.c_str(), 0x8502, 0x180, &fd), CVNSD_FILE_OPEN);
    EXPECT_EQ(st.syserr, static_cast<uint32_t>(EEXIST));
    EXPECT_EQ(CvnSdFileRemove(&st, spelt.c_str()), 0);
}

// /dev/full opens normally but refuses each write with ENOSPC. That errno has its own return code,
// CVNSD_DISK_FULL, where a bad descriptor gives CVNSD_FILE_WRITE. The descriptor comes straight
// from open(2), so the file calls accept plain system descriptors.
TEST(Files, WriteToAFullDiskIsTold) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    CvnSdStatus st{};
    int32_t n = 0;
    EXPECT_EQ(CvnSdFileWrite(&st, fd, "x", 1, &n), CVNSD_DISK_FULL);
    EXPECT_EQ(st.syserr, static_cast<uint32_t>(ENOSPC));
    EXPECT_EQ(n, -1);
    ::close(fd);
}

TEST(Files, PermissionModeMakesReadOnlyFiles) {
    TempDir d;
    int32_t fd = -1;
    // Permission 0x100 makes a read-only file, yet this open for writing succeeds: the mode given
    // at creation governs later opens, not the descriptor being created.
    ASSERT_EQ(CvnSdFileOpen(nullptr, d.file("ro").c_str(), 0x301, 0x100, &fd), 0);
    CvnSdFileClose(nullptr, fd);
    struct stat sb;
    ASSERT_EQ(::stat(d.file("ro").c_str(), &sb), 0);
    // The mask drops the file type bits that st_mode also holds, leaving just the permissions.
    EXPECT_EQ(sb.st_mode & 0777, 0400u);
    ASSERT_EQ(CvnSdFileOpen(nullptr, d.file("rw").c_str(), 0x301, 0x180, &fd), 0);
    CvnSdFileClose(nullptr, fd);
    ASSERT_EQ(::stat(d.file("rw").c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
}

// A negative answer is not an error: a missing file gives return code 0, a cleared status and flag
// 0. Callers must look at the flag.
TEST(Files, AccessReportsWithoutFailing) {
    TempDir d;
    d.write("here.txt", "x");
    struct Case {
        std::string path;
        int32_t mode;
        uint8_t want;
    };
    // Mode 0 asks whether the file exists, 2 whether it can be written, 4 whether it can be read,
    // and 6 both.
    const Case cases[] = {
        {d.file("here.txt"), 0, 1},      {d.file("here.txt"), 4, 1}, {d.file("here.txt"), 6, 1},
        {d.path() + "\\HERE.TXT", 2, 1}, {d.file("missing"), 0, 0},  {d.file("missing"), 6, 0},
        {d.file("here.txt"), 1, 0},  // execute: nothing this layer grants
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " mode " + std::to_string(c.mode));
        CvnSdStatus st{5, 5};
        uint8_t flag = 7;
        EXPECT_EQ(CvnSdFileAccess(&st, c.path.c_str(), c.mode, &flag), 0);
        EXPECT_EQ(st.status, 0u);
        EXPECT_EQ(flag, c.want);
    }
}

// Reads lines of a file with the given buffer size until the end.
std::vector<std::string> read_lines(const std::string& path, int32_t size, int32_t* last_code) {
    int32_t fd = -1;
    EXPECT_EQ(CvnSdFileOpen(nullptr, path.c_str(), 0x8000, 0, &fd), 0);
    std::vector<std::string> lines;
    std::vector<char> buf(static_cast<size_t>(size));
    // The limit of 100 calls keeps a reader that never reports the end from hanging the test. In
    // that case last_code keeps the caller's 0 and the caller's check fails.
    for (int guard = 0; guard < 100; ++guard) {
        CvnSdStatus st{};
        const int32_t rc = CvnSdFileGets(&st, fd, buf.data(), size);
        if (rc != 0) {
            *last_code = rc;
            // Reaching the end is reported by a code of its own and is no system error, so syserr
            // stays 0.
            EXPECT_EQ(st.syserr, 0u);
            break;
        }
        lines.emplace_back(buf.data());
    }
    CvnSdFileClose(nullptr, fd);
    return lines;
}

TEST(FileGets, SplitsLinesAndKeepsTheNewline) {
    TempDir d;
    struct Case {
        const char* name;
        std::string content;
        int32_t size;
        std::vector<std::string> want;
    };
    // The size counts the closing NUL. With size 5 each read holds four characters, so
    // "abcdefghij\n" comes out as "abcd", "efgh" and "ij\n". With size 6, "abcd\n" and its NUL fit
    // exactly, and no empty piece follows. A caller knows a line is complete by its newline; a
    // piece without one was cut or is the end of the file.
    const Case cases[] = {
        {"plain lines", "one\ntwo\n", 64, {"one\n", "two\n"}},
        {"last line without newline", "one\ntail", 64, {"one\n", "tail"}},
        {"crlf kept", "a\r\nb\r\n", 64, {"a\r\n", "b\r\n"}},
        {"empty lines", "\n\nx", 64, {"\n", "\n", "x"}},
        {"long line in parts", "abcdefghij\nxy\n", 5, {"abcd", "efgh", "ij\n", "xy\n"}},
        {"newline exactly at the cut", "abcd\nef", 6, {"abcd\n", "ef"}},
        {"empty file", "", 64, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d.write("lines.txt", c.content);
        int32_t last = 0;
        EXPECT_EQ(read_lines(d.file("lines.txt"), c.size, &last), c.want);
        // The end is reported by a separate call after the last line, even when that line had no
        // newline, and by the very first call on an empty file.
        EXPECT_EQ(last, CVNSD_FILE_GETS_EOF);
    }
}

TEST(FileGets, SizeOneReadsNothingAndBadDescriptorFails) {
    TempDir d;
    d.write("f", "abc\n");
    int32_t fd = -1;
    ASSERT_EQ(CvnSdFileOpen(nullptr, d.file("f").c_str(), 0x8000, 0, &fd), 0);
    char buf[8] = "zzz";
    CvnSdStatus st{1, 1};
    // Size 1 has room for the NUL alone. The call succeeds with an empty string and the position
    // stays at 0, so a loop using this size would never reach the end.
    EXPECT_EQ(CvnSdFileGets(&st, fd, buf, 1), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(st.status, 0u);
    int32_t pos = -1;
    EXPECT_EQ(CvnSdFileTell(nullptr, fd, &pos), 0);
    EXPECT_EQ(pos, 0);
    CvnSdFileClose(nullptr, fd);
    // A read failure gives CVNSD_FILE_GETS, distinct from the end-of-file code, so a loop can tell
    // the two apart.
    EXPECT_EQ(CvnSdFileGets(&st, -1, buf, 8), CVNSD_FILE_GETS);
    EXPECT_EQ(st.syserr, static_cast<uint32_t>(EBADF));
    // A pipe cannot seek back over what followed the newline.
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(::write(p[1], "ab\ncd", 5), 5);
    // The pipe holds "cd" after the newline. Bytes read past the line must be given back by
    // seeking, and a pipe refuses that with ESPIPE.
    EXPECT_EQ(CvnSdFileGets(&st, p[0], buf, 8), CVNSD_FILE_GETS);
    EXPECT_EQ(st.syserr, static_cast<uint32_t>(ESPIPE));
    ::close(p[0]);
    ::close(p[1]);
}

TEST(FileShare, ExclusiveOpenShutsOutOthersAndIsShutOutByThem) {
    TempDir d;
    d.write("shared.dat", "0123456789");
    const std::string path = d.file("shared.dat");
    int32_t holder = -1, other = -1;
    // Share 0x10 takes the exclusive lock. Conflicts show up inside one process because such locks
    // belong to each separate open, not to the process.
    ASSERT_EQ(CvnSdFileSOpen(nullptr, path.c_str(), 0x8002, 0x10, 0x180, &holder), 0);
    CvnSdStatus st{};
    // An ordinary open names no share mode but still has to respect the holder's, and a refusal is
    // reported as EACCES.
    EXPECT_EQ(CvnSdFileOpen(&st, path.c_str(), 0x8000, 0, &other), CVNSD_FILE_OPEN);
    EXPECT_EQ(st.syserr, static_cast<uint32_t>(EACCES));
    EXPECT_EQ(CvnSdFileSOpen(&st, path.c_str(), 0x8000, 0x40, 0, &other), CVNSD_FILE_SHARED_OPEN);
    // A refused truncating open leaves the file as it was.
    EXPECT_EQ(CvnSdFileOpen(&st, path.c_str(), 0x8301, 0x180, &other), CVNSD_FILE_OPEN);
    EXPECT_EQ(d.read("shared.dat"), "0123456789");
    EXPECT_EQ(CvnSdFileClose(nullptr, holder), 0);

    // Ordinary opens share with each other but shut out an exclusive one.
    int32_t a = -1, b = -1;
    ASSERT_EQ(CvnSdFileOpen(nullptr, path.c_str(), 0x8000, 0, &a), 0);
    ASSERT_EQ(CvnSdFileSOpen(nullptr, path.c_str(), 0x8000, 0x40, 0, &b), 0);
    EXPECT_EQ(CvnSdFileSOpen(&st, path.c_str(), 0x8002, 0x10, 0, &other), CVNSD_FILE_SHARED_OPEN);
    EXPECT_EQ(other, -1);
    CvnSdFileClose(nullptr, a);
    CvnSdFileClose(nullptr, b);
    // The same open that was just refused now succeeds, since closing both readers released their
    // shares.
    ASSERT_EQ(CvnSdFileSOpen(nullptr, path.c_str(), 0x8002, 0x10, 0, &other), 0);
    CvnSdFileClose(nullptr, other);
}

TEST(FileStatus, ProbesMissingUnreadableFreeAndBusyFiles) {
    TempDir d;
    d.write("free.dat", "x");
    uint32_t bits = 0;
    CvnSdStatus st{1, 1};
    EXPECT_EQ(CvnSdFileGetStatus(&st, d.file("missing").c_str(), &bits), 0);
    // 0x9 is 0x1 together with 0x8, the answer for a missing file. An unreadable one gives 0x11
    // below, so 0x1 is common to both and the second bit tells the reason. The probe itself still
    // returns 0.
    EXPECT_EQ(bits, 0x9u);
    EXPECT_EQ(st.status, 0u);

    // The stale bits 0x2 and 0x1 must go and 0x4, free, must be set. Leaving them would describe
    // the file as busy and free at once.
    bits = 0x2 | 0x1;  // the word is updated, not cleared
    EXPECT_EQ(CvnSdFileGetStatus(nullptr, (d.path() + "\\FREE.DAT").c_str(), &bits), 0);
    EXPECT_EQ(bits, 0x4u);

    bits = 0x40;  // bits the probe does not own are kept
    int32_t held = -1;
    // An ordinary read-only open is enough to make the file busy: the result is the kept 0x40 plus
    // 0x2.
    ASSERT_EQ(CvnSdFileOpen(nullptr, d.file("free.dat").c_str(), 0x8000, 0, &held), 0);
    EXPECT_EQ(CvnSdFileGetStatus(nullptr, d.file("free.dat").c_str(), &bits), 0);
    EXPECT_EQ(bits, 0x42u);
    CvnSdFileClose(nullptr, held);

    if (::geteuid() != 0) {  // root reads everything
        d.write("secret.dat", "x");
        // Mode 0200 lets the owner write but not read, so the file exists and yet cannot be opened
        // for reading.
        ASSERT_EQ(::chmod(d.file("secret.dat").c_str(), 0200), 0);
        bits = 0;
        EXPECT_EQ(CvnSdFileGetStatus(nullptr, d.file("secret.dat").c_str(), &bits), 0);
        EXPECT_EQ(bits, 0x11u);
    }
}

TEST(FileStatus, SeesAFileHeldExclusivelyByAnotherProcess) {
    TempDir d;
    d.write("busy.dat", "x");
    const std::string path = d.file("busy.dat");
    // Two pipes fix the order. The child reports on ready once it has tried the exclusive open,
    // the parent probes, and then a byte on done lets the child go.
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it does not run destructors or exit handlers copied from
    // the parent.
    if (child == 0) {
        // Hold the file open exclusively until the parent has probed it.
        int32_t fd = -1;
        const int32_t rc = CvnSdFileSOpen(nullptr, path.c_str(), 0x8002, 0x10, 0x180, &fd);
        // A failed expectation in the child would not reach the parent's test result, so the
        // outcome travels as one byte and again as the exit code.
        const char r = rc == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &r, 1);
        char c;
        (void)!::read(done[0], &c, 1);
        ::_exit(rc == 0 ? 0 : 1);
    }
    char r = 0;
    // This read blocks until the child has reported, so the probe cannot run before the file is
    // held.
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    EXPECT_EQ(r, 'y');
    uint32_t bits = 0;
    EXPECT_EQ(CvnSdFileGetStatus(nullptr, path.c_str(), &bits), 0);
    EXPECT_EQ(bits, 0x2u);
    int32_t fd = -1;
    CvnSdStatus st{};
    EXPECT_EQ(CvnSdFileOpen(&st, path.c_str(), 0x8000, 0, &fd), CVNSD_FILE_OPEN);
    EXPECT_EQ(st.syserr, static_cast<uint32_t>(EACCES));

    ASSERT_EQ(::write(done[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // waitpid has returned, so the child's descriptor is closed and its lock gone. Probing earlier
    // could still find the file busy.
    bits = 0;
    EXPECT_EQ(CvnSdFileGetStatus(nullptr, path.c_str(), &bits), 0);
    EXPECT_EQ(bits, 0x4u);
    for (int f : {ready[0], ready[1], done[0], done[1]}) ::close(f);
}

}  // namespace
