// The nx wrappers: C run-time answers of the file calls, system-layer codes
// of the lock calls, OS answers of the direct semaphores and shared memory,
// libraries, directory removal and the assertion exit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "cvn/test/name_exchanger.hpp"
#include "cvn/test/support.hpp"
#include "assertion.hpp"
#include "cvnsys_sync.h"
#include "cvnutil_time.h"
#include "cvnutil_wrap.h"

namespace {

using cvn::test::Sandbox;
using cvn::test::TempDir;
namespace fs = std::filesystem;

TEST(FileWrappers, AnswerAsTheRunTimeDoes) {
    TempDir dir;
    const std::string path = dir.file("data.bin");
    const int32_t fd = nxFileCreat(path.c_str(), CVNSD_S_IREAD | CVNSD_S_IWRITE);
    ASSERT_GE(fd, 0);
    // Both line ends count as one byte each (5 + 1 + 5 + 1 = 12), so the position and the length
    // agree only if nothing is translated on the way out.
    EXPECT_EQ(nxFileWrite(fd, "hello\nworld\n", 12), 12);
    EXPECT_EQ(nxFileTell(fd), 12);
    EXPECT_EQ(nxFileFileLength(fd), 12);
    // The end is judged by the position, not by a failed read: it is 1 at byte 12 of 12, and 0
    // again once the seek goes back to 6.
    EXPECT_EQ(nxFileEof(fd), 1);
    EXPECT_EQ(nxFileFlush(fd), 0);
    EXPECT_EQ(nxFileLSeek(fd, 6, 0), 6);
    EXPECT_EQ(nxFileEof(fd), 0);
    EXPECT_EQ(nxFileClose(fd), 0);

    const int32_t rd = nxFileOpen(path.c_str(), CVNSD_O_RDONLY | CVNSD_O_BINARY, 0);
    ASSERT_GE(rd, 0);
    char line[32];
    // The line keeps its newline and the position stops right behind it, at 6. The read further
    // down depends on that to get exactly the second line.
    EXPECT_EQ(nxFileGets(rd, line, sizeof line), line);
    EXPECT_STREQ(line, "hello\n");
    // A size of 1 has room for the terminator only. The position must not move, or the next read
    // would give fewer than 6 bytes.
    EXPECT_EQ(nxFileGets(rd, line, 1), line) << "size 1 reads nothing and gives an empty text";
    EXPECT_STREQ(line, "");
    // The read adds no terminator; the zeroed buffer supplies the one the text comparison needs.
    char buf[16] = {};
    EXPECT_EQ(nxFileRead(rd, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "world\n");
    EXPECT_EQ(nxFileRead(rd, buf, sizeof buf), 0) << "0 at the end of the file";
    EXPECT_EQ(nxFileGets(rd, line, sizeof line), nullptr);
    EXPECT_EQ(nxFileClose(rd), 0);

    EXPECT_EQ(nxFileAccess(path.c_str(), 0), 0);
    // 6 asks for reading and writing together (4 + 2), which the mode given at creation allows.
    EXPECT_EQ(nxFileAccess(path.c_str(), 6), 0);
    uint32_t bits = 0;
    nxFileGetStatus(path.c_str(), &bits);
    // Both descriptors are closed by now, so the file counts as not in use. The two calls after
    // this only have to survive a null argument.
    EXPECT_NE(bits & CVNSD_FST_NOT_IN_USE, 0u);
    nxFileGetStatus(nullptr, &bits);
    nxFileGetStatus(path.c_str(), nullptr);
}

TEST(FileWrappers, FailWithMinusOneAndErrno) {
    TempDir dir;
    const std::string missing = dir.file("missing.txt");
    // errno is cleared before each failing call, so that a value left by an earlier one cannot
    // pass for the expected answer.
    errno = 0;
    EXPECT_EQ(nxFileOpen(missing.c_str(), CVNSD_O_RDONLY, 0), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(nxFileAccess(missing.c_str(), 0), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(nxFileClose(-1), -1);
    EXPECT_EQ(nxFileRead(-1, nullptr, 4), -1);
    EXPECT_EQ(nxFileTell(-1), -1);
    EXPECT_EQ(nxFileEof(-1), -1);

    dir.write("empty.txt", "");
    const int32_t fd = nxFileOpen(dir.file("empty.txt").c_str(), CVNSD_O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    char line[8];
    EXPECT_EQ(nxFileGets(fd, line, sizeof line), nullptr) << "an empty file has no line";
    nxFileClose(fd);
}

TEST(LockWrappers, SemaphoreStartsTakenAndEventStartsSignalled) {
    Sandbox sandbox;
    CvnSdHandle sem = 0;
    ASSERT_EQ(nxCreateSem(0, &sem, "nxsem"), 0);
    // A timeout of 0 turns the request into a probe. The new semaphore has to be cleared once
    // before a request can succeed.
    EXPECT_EQ(nxSemRequest(&sem, 0), CVNSD_SEM_TIMEOUT);
    EXPECT_EQ(nxSemClear(&sem), 0);
    CvnSdHandle other = 0;
    ASSERT_EQ(nxOpenSem(&other, "nxsem"), 0);
    // Both handles stand for one semaphore: the clear through sem is used up by the request
    // through other, and sem then times out.
    EXPECT_EQ(nxSemRequest(&other, 0), 0);
    EXPECT_EQ(nxSemRequest(&sem, 0), CVNSD_SEM_TIMEOUT);
    EXPECT_EQ(nxCloseSem(&other), 0);
    EXPECT_EQ(nxCloseSem(&sem), 0);

    CvnSdHandle ev = 0;
    ASSERT_EQ(nxCreateEvent(0, &ev, nullptr), 0);
    // The event answers the first wait at once, but the request after it times out. Clear then
    // signals and Set withdraws the signal, the reverse of what the two words suggest.
    EXPECT_EQ(nxEventWait(&ev, 0), 0);
    EXPECT_EQ(nxEventRequest(&ev, 0), CVNSD_EVENT_TIMEOUT);
    EXPECT_EQ(nxEventClear(&ev), 0);  // signalled again
    EXPECT_EQ(nxEventSet(&ev), 0);    // and not any more
    EXPECT_EQ(nxEventWait(&ev, 0), CVNSD_EVENT_TIMEOUT);
    EXPECT_EQ(nxCloseEvent(&ev), 0);
    EXPECT_EQ(nxOpenEvent(&ev, "nx-no-such-event"), CVNSD_EVENT_OPEN);
}

TEST(DirectSemaphores, AnswerWithTheOsWaitResults) {
    Sandbox sandbox;
    CvnSdHandle sem = 0;
    // The count starts at 0 with a maximum of 2. Releasing 2 reports the earlier count 0, one
    // request brings it down to 1, and releasing 1 fills it to 2 again, so a release of 5 more has
    // to be refused.
    ASSERT_EQ(nxAsdSemaphoreCreate(nullptr, 0, 2, &sem), 0);
    EXPECT_EQ(nxAsdSemaphoreRequest(sem, 0), NXUTIL_WAIT_TIMED_OUT);
    int32_t previous = -1;
    EXPECT_EQ(nxAsdSemaphoreRelease(sem, 2, &previous), 0);
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(nxAsdSemaphoreRequest(sem, 0), NXUTIL_WAIT_SIGNALLED);
    EXPECT_EQ(nxAsdSemaphoreRelease(sem, 1, nullptr), 0);
    EXPECT_NE(nxAsdSemaphoreRelease(sem, 5, nullptr), 0) << "past the maximum";
    EXPECT_EQ(nxAsdSemaphoreClose(sem), 0);
    // A closed handle is an error of its own: the second close fails, and a request answers with
    // the failed result rather than a timeout, although it waits 0.
    EXPECT_NE(nxAsdSemaphoreClose(sem), 0);
    EXPECT_EQ(nxAsdSemaphoreRequest(sem, 0), NXUTIL_WAIT_FAILED);
    // A starting count above the maximum (3 over 2) is refused, and so is a call with nowhere to
    // put the handle.
    EXPECT_NE(nxAsdSemaphoreCreate(nullptr, 3, 2, &sem), 0);
    EXPECT_NE(nxAsdSemaphoreCreate(nullptr, 0, 1, nullptr), 0);
}

TEST(SharedMemory, RefusesMissingArgumentsAndFreesWithASuccessFlag) {
    Sandbox sandbox;
    CvnSdHandle seg = 0;
    void* addr = nullptr;
    EXPECT_EQ(nxMemSharedAlloc(nullptr, 64, CVNSD_SHM_BIT_CREATE, 0, &seg, &addr), EINVAL);
    EXPECT_EQ(nxMemSharedAlloc("nxshm", 64, CVNSD_SHM_BIT_CREATE, 0, nullptr, &addr), EINVAL);
    EXPECT_EQ(nxMemSharedAlloc("nxshm", 64, CVNSD_SHM_BIT_CREATE, 0, &seg, nullptr), EINVAL);

    // The order of these calls matters. Flags 4 fail while no segment has the name, 12 then makes
    // it, the exclusive bit turns the existing name into EEXIST, and 4 succeeds at last because
    // the segment is there.
    EXPECT_NE(nxMemSharedAlloc("nxshm", 64, 4, 0x60000000, &seg, &addr), 0) << "opening a missing segment";
    EXPECT_EQ(seg, 0u);
    ASSERT_EQ(nxMemSharedAlloc("nxshm", 64, 12, 0x60000000, &seg, &addr), 0);
    ASSERT_NE(addr, nullptr);
    // The 7 bytes include the terminator, so the text can be read as a string through the second
    // address.
    std::memcpy(addr, "shared", 7);
    CvnSdHandle seg2 = 0;
    void* addr2 = nullptr;
    EXPECT_EQ(nxMemSharedAlloc("nxshm", 64, 12 | CVNSD_SHM_BIT_EXCLUSIVE, 0x60000000, &seg2, &addr2), EEXIST);
    ASSERT_EQ(nxMemSharedAlloc("nxshm", 64, 4, 0x60000000, &seg2, &addr2), 0);
    EXPECT_STREQ(static_cast<const char*>(addr2), "shared");
    // Here 1 means success and 0 failure, unlike the allocation, where 0 is success. Neither
    // address may be used once its handle is freed.
    EXPECT_EQ(nxMemSharedFree(seg2, addr2), 1);
    EXPECT_EQ(nxMemSharedFree(seg, addr), 1);
    EXPECT_EQ(nxMemSharedFree(seg, addr), 0) << "a closed handle";
}

TEST(Libraries, LoadLookUpAndFree) {
    CvnSdHandle lib = 0;
    EXPECT_EQ(nxLoadDLL("libcvn-no-such-library.so", &lib), -1);
    EXPECT_EQ(nxLoadDLL(nullptr, &lib), -1);
    // A bare name the loader knows: the SONAME of an already loaded library
    // (the system layer under this one).
    ASSERT_EQ(nxLoadDLL("libcvnsys.so.5", &lib), 0);
    // A lookup answers 0 whether or not the name is found; only the pointer tells. It holds a
    // non-null value before each call, so a result that was never written would show.
    void* fn = reinterpret_cast<void*>(1);
    EXPECT_EQ(nxGetDLLProcAddr(lib, "CvnSdSharedMemAlloc", &fn), 0);
    // Equal addresses prove that the load gave the copy this program is already linked with, not a
    // second one.
    EXPECT_EQ(fn, reinterpret_cast<void*>(&CvnSdSharedMemAlloc));
    EXPECT_EQ(nxGetDLLProcAddr(lib, "nxNoSuchFunction", &fn), 0);
    EXPECT_EQ(fn, nullptr);
    EXPECT_EQ(nxFreeDLL(lib), 0);
    EXPECT_EQ(nxFreeDLL(lib), 0) << "always 0";
}

TEST(RemoveDirectory, RemovesATreeWithReadOnlyFiles) {
    TempDir dir;
    dir.write("tree/a.txt", "a");
    dir.write("tree/sub/b.txt", "b");
    dir.write("tree/sub/deeper/c.txt", "c");
    ASSERT_EQ(::chmod(dir.file("tree/sub/b.txt").c_str(), 0400), 0);
    ASSERT_EQ(::chmod(dir.file("tree/a.txt").c_str(), 0400), 0);
    // Spelt as the system spells paths.
    const std::string path = "C:" + dir.path() + "\\tree";
    EXPECT_EQ(nxRmDir(path.c_str()), 0);
    EXPECT_FALSE(fs::exists(dir.file("tree")));
}

// Names at the system's limit of 255 bytes (Czech, two bytes a letter) and
// folders nested past 260 bytes of path go as every other entry: the tree
// is walked on the folders it holds, however long its paths grow.
TEST(RemoveDirectory, RemovesLongNamesAndDeepFolders) {
    TempDir dir;
    // The loop stops at 127 letters, 254 bytes, since one more would make 256; the single-byte "a"
    // brings the name to exactly 255.
    std::string czech;
    while (czech.size() + 2 <= 255) czech += "\xc5\xbe";  // "ž"
    czech += "a";
    ASSERT_EQ(czech.size(), 255u);
    dir.write("tree/" + czech, "x");
    // 253 is odd, so this folder's name ends in the first byte of a two-byte letter: names have to
    // be handled as bytes, not as valid text.
    dir.write("tree/" + czech.substr(0, 253) + "/" + czech, "x");
    // Each step adds 8 bytes until the path reaches 600, while every single name stays short. It
    // is the path's length that is tried here.
    std::string deep = "tree/nested";
    while (dir.file(deep).size() < 600) deep += "/slo\xc5\xbeka";
    dir.write(deep + "/f.txt", "x");
    EXPECT_EQ(nxRmDir(dir.file("tree").c_str()), 0);
    EXPECT_FALSE(fs::exists(dir.file("tree")));
}

TEST(RemoveDirectory, FailsForAMissingPath) {
    TempDir dir;
    EXPECT_EQ(nxRmDir(dir.file("missing").c_str()), NXUTIL_RMDIR_DIR);
    EXPECT_EQ(nxRmDir(nullptr), NXUTIL_RMDIR_DIR);
    EXPECT_EQ(nxRmDir(""), NXUTIL_RMDIR_DIR);
}

// Links inside the tree, to a folder and to a script outside it, go as
// links: what they point to keeps its contents and its mode.
TEST(RemoveDirectory, RemovesLinksWithoutFollowingThem) {
    TempDir dir;
    dir.write("keep/precious.txt", "p");
    dir.write("keep/run.sh", "#!/bin/sh\n");
    // Fixed modes, whatever the umask, let the checks at the end notice a mode changed through a
    // link.
    ASSERT_EQ(::chmod(dir.file("keep").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dir.file("keep/run.sh").c_str(), 0755), 0);
    dir.write("tree/x.txt", "x");
    fs::create_directory_symlink(dir.file("keep"), dir.file("tree/link"));
    fs::create_symlink(dir.file("keep/run.sh"), dir.file("tree/script"));
    EXPECT_EQ(nxRmDir(dir.file("tree").c_str()), 0);
    EXPECT_FALSE(fs::exists(dir.file("tree")));
    EXPECT_TRUE(fs::exists(dir.file("keep/precious.txt")));
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("keep").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "the linked folder";
    ASSERT_EQ(::stat(dir.file("keep/run.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "the linked script";
}

// In a folder others can write, while another user exchanges a folder of
// the tree with his link to a private folder of files of the same names,
// the removal takes the tree's files or his link, never a private file or
// its mode.
TEST(RemoveDirectory, AFolderSwappedForALinkWhileItIsRemovedNeverSteersTheRemoval) {
    TempDir dir;
    // The private folder holds the same names as the tree, so a removal that went through the link
    // would find files to delete there.
    const char* const names[] = {"a.txt", "b.txt", "c.txt", "d.txt"};
    for (const char* name : names) {
        dir.write(std::string("keep/") + name, "kept");
        // Mode 0444 makes a second kind of damage visible: a permission change that reaches a
        // private file shows even if the file survives.
        ASSERT_EQ(::chmod(dir.file(std::string("keep/") + name).c_str(), 0444), 0);
    }
    // Whether the exchange falls between two steps of the removal is a matter of timing, so the
    // tree is built afresh and raced 200 times.
    for (int round = 0; round < 200; ++round) {
        for (const char* name : names) dir.write(std::string("tree/sub/") + name, "tree");
        fs::create_directory_symlink(dir.file("keep"), dir.file("tree/swap"));
        {
            // The exchanger lives in this block only, so its destructor has run before the private
            // files are checked.
            cvn::test::NameExchanger swapper(dir.file("tree"), "sub", "swap");
            (void)nxRmDir(dir.file("tree").c_str());
        }
        bool all_kept = true;
        for (const char* name : names) {
            struct stat st {};
            all_kept = all_kept && ::stat(dir.file(std::string("keep/") + name).c_str(), &st) == 0 &&
                       (st.st_mode & 07777) == 0444;
        }
        ASSERT_TRUE(all_kept) << "round " << round;
        // The removal's result is ignored because the exchange may make it fail; whatever it left
        // is cleared here for the next round.
        fs::remove_all(dir.file("tree"));
    }
}

TEST(RemoveDirectory, StopsWhereSomethingCannotBeRemoved) {
    if (::geteuid() == 0) GTEST_SKIP() << "root removes anything";
    TempDir dir;
    dir.write("tree/locked/f.txt", "f");
    // Without write permission on the folder its file cannot be unlinked. The mode is given back
    // at the end so that the temporary folder can be cleaned up.
    ASSERT_EQ(::chmod(dir.file("tree/locked").c_str(), 0500), 0);
    EXPECT_EQ(nxRmDir(dir.file("tree").c_str()), NXUTIL_RMDIR_DIR);
    EXPECT_TRUE(fs::exists(dir.file("tree/locked/f.txt")));
    ::chmod(dir.file("tree/locked").c_str(), 0700);
}

void print_assertion(const cvn::util::AssertionParams& p) {
    // Reading the stored assertion from inside the hook shows that it is set before the hook is
    // called: "kept" prints the same id, 77.
    const cvn::util::AssertionParams kept = cvn::util::current_assertion();
    std::fprintf(stderr, "assertion %u [%s] at %s:%u args %u %u %u %u kept %u\n", p.id, p.condition, p.file,
                 p.line, p.args[0], p.args[1], p.args[2], p.args[3], kept.id);
}

TEST(AssertionExit, HandsTheParametersToTheHookAndExitsWithMinusOne) {
    // The statement runs in a child process, so the hook and the stored assertion never reach this
    // one. The exit code -1 arrives as 255, its low eight bits.
    EXPECT_EXIT(
        {
            cvn::util::set_assertion_hook(print_assertion);
            nxErrAssertFailed(0, 77, "count > 0", "outline.cpp", 120, 1, 2, 3, 4);
        },
        ::testing::ExitedWithCode(255),
        "assertion 77 \\[count > 0\\] at outline.cpp:120 args 1 2 3 4 kept 77");
    // No hook is set in this process, and the call still has to exit with the same code. The empty
    // pattern accepts any output.
    EXPECT_EXIT(nxErrAssertFailed(0, 1, "x", "y", 2, 0, 0, 0, 0), ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(cvn::util::current_assertion().id, 0u);
}

}  // namespace
