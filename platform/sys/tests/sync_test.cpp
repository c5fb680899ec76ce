// Semaphores, locks, events, critical sections and shared memory, within one
// process and between two (the second is a fork that reports through its
// exit status).
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cvn/sys_paths.hpp"
#include "cvn/test/other_user.hpp"
#include "cvn/test/small_disk.hpp"
#include "cvn/test/support.hpp"
#include "cvnsys_sync.h"

namespace {

// Runs body in a child process; gives its exit code (0 for success).
template <class Body>
int in_child(Body&& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

void expect_pair(const CvnSdStatus& st, uint32_t code, uint32_t syserr) {
    EXPECT_EQ(st.status, code);
    EXPECT_EQ(st.syserr, syserr);
}

}  // namespace

TEST(Semaphore, CountZeroMaxOneBlocksUntilReleasedAndRefusesPassingTheMaximum) {
    CvnSdStatus st{};
    CvnSdHandle h = 0;
    ASSERT_EQ(CvnSdSemCreate(&st, nullptr, 0, 1, &h), 0);
    EXPECT_EQ(CvnSdSemRequest(&st, &h, 0), CVNSD_SEM_TIMEOUT);
    expect_pair(st, CVNSD_SEM_TIMEOUT, 258);
    int32_t previous = -1;
    EXPECT_EQ(CvnSdSemClear(&st, &h, 1, &previous), 0);
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(CvnSdSemClear(&st, &h, 1, nullptr), CVNSD_SEM_RELEASE);  // beyond the maximum
    EXPECT_EQ(CvnSdSemRequest(&st, &h, 0), 0);
    EXPECT_EQ(CvnSdSemRequest(nullptr, &h, 0), CVNSD_SEM_TIMEOUT);  // the one unit is gone
    EXPECT_EQ(CvnSdCntSemClose(&st, &h), 0);
}

TEST(Semaphore, WaiterWakesWhenAnotherThreadReleases) {
    CvnSdHandle h = 0;
    ASSERT_EQ(CvnSdCntSemCreate(nullptr, nullptr, 0, 3, &h), 0);
    std::thread t([&] { EXPECT_EQ(CvnSdSemClear(nullptr, &h, 2, nullptr), 0); });
    EXPECT_EQ(CvnSdSemRequest(nullptr, &h, 10000), 0);
    EXPECT_EQ(CvnSdSemRequest(nullptr, &h, 10000), 0);
    t.join();
    EXPECT_EQ(CvnSdSemRequest(nullptr, &h, 0), CVNSD_SEM_TIMEOUT);
    EXPECT_EQ(CvnSdSemClose(nullptr, &h), 0);
}

TEST(SyncArguments, RefuseMissingAndDeadHandles) {
    CvnSdHandle dead = 0;
    ASSERT_EQ(CvnSdEventCreate(nullptr, nullptr, &dead), 0);
    ASSERT_EQ(CvnSdEventClose(nullptr, &dead), 0);
    CvnSdHandle zero = 0;
    struct Case {
        const char* name;
        int32_t got;
        int32_t want;
    };
    CvnSdCritSec* no_cs = nullptr;
    const Case cases[] = {
        {"sem create NULL out", CvnSdSemCreate(nullptr, nullptr, 0, 1, nullptr), CVNSD_BAD_ARG},
        {"sem create initial past max", CvnSdSemCreate(nullptr, nullptr, 2, 1, &zero), CVNSD_SEM_CREATE},
        {"sem open NULL name", CvnSdSemOpen(nullptr, nullptr, &zero), CVNSD_BAD_ARG},
        {"sem request NULL handle", CvnSdSemRequest(nullptr, nullptr, 0), CVNSD_BAD_ARG},
        {"sem clear count 0", CvnSdSemClear(nullptr, &dead, 0, nullptr), CVNSD_SEM_RELEASE},
        {"sem close of an event", CvnSdSemClose(nullptr, &dead), CVNSD_SEM_CLOSE},
        {"event close twice", CvnSdEventClose(nullptr, &dead), CVNSD_EVENT_CLOSE},
        {"event wait dead", CvnSdEventWait(nullptr, &dead, 0), CVNSD_EVENT_WAIT},
        {"event set dead", CvnSdEventSet(nullptr, &dead), CVNSD_EVENT_SET},
        {"event clear dead", CvnSdEventClear(nullptr, &dead), CVNSD_EVENT_CLEAR},
        {"event wait zero handle", CvnSdEventWait(nullptr, &zero, 0), CVNSD_EVENT_WAIT},
        {"mutex request dead", CvnSdMutexRequest(nullptr, &dead, 0), CVNSD_MUTEX_WAIT},
        {"mutex clear dead", CvnSdMutexClear(nullptr, &dead), CVNSD_MUTEX_RELEASE},
        {"mutex close NULL", CvnSdMutexClose(nullptr, nullptr), CVNSD_BAD_ARG},
        {"mutex open NULL name", CvnSdMutexOpen(nullptr, nullptr, &zero), CVNSD_BAD_ARG},
        {"crit sec NULL", CvnSdCritSecEnter(nullptr, no_cs), CVNSD_BAD_ARG},
        {"shm NULL name", CvnSdSharedMemAlloc(nullptr, nullptr, 16, 12, 0x60000000, &zero, nullptr),
         CVNSD_BAD_ARG},
        {"shm free dead", CvnSdSharedMemFree(nullptr, dead, nullptr), 1130501},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(Mutex, IsFreeAtFirstAndTimesOutWhenTakenEvenByItsTaker) {
    CvnSdStatus st{};
    CvnSdHandle m = 0;
    ASSERT_EQ(CvnSdMutexCreate(&st, nullptr, &m), 0);
    EXPECT_EQ(CvnSdMutexRequest(&st, &m, 0), 0);
    EXPECT_EQ(CvnSdMutexRequest(&st, &m, 0), CVNSD_MUTEX_TIMEOUT);  // no owner, no recursion
    expect_pair(st, CVNSD_MUTEX_TIMEOUT, 258);
    // Another thread may free it.
    std::thread([&] { EXPECT_EQ(CvnSdMutexClear(nullptr, &m), 0); }).join();
    EXPECT_EQ(CvnSdMutexRequest(&st, &m, 0), 0);
    EXPECT_EQ(CvnSdMutexClose(&st, &m), 0);
}

TEST(Event, SetBlocksWaitersAndClearLetsExactlyOneThrough) {
    CvnSdStatus st{};
    CvnSdHandle e = 0;
    ASSERT_EQ(CvnSdEventCreate(&st, nullptr, &e), 0);
    ASSERT_EQ(CvnSdEventSet(&st, &e), 0);  // non-signalled in this layer's words
    EXPECT_EQ(CvnSdEventWait(&st, &e, 100), CVNSD_EVENT_TIMEOUT);
    expect_pair(st, CVNSD_EVENT_TIMEOUT, 258);
    ASSERT_EQ(CvnSdEventClear(&st, &e), 0);  // signalled
    EXPECT_EQ(CvnSdEventClear(&st, &e), 0);  // still one signal, not two
    EXPECT_EQ(CvnSdEventWait(&st, &e, 0), 0);
    EXPECT_EQ(CvnSdEventWait(&st, &e, 0), CVNSD_EVENT_TIMEOUT);
    EXPECT_EQ(CvnSdEventClose(&st, &e), 0);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CvnSdCritSec cs;
    ASSERT_EQ(CvnSdCritSecInit(nullptr, &cs), 0);
    ASSERT_EQ(CvnSdCritSecEnter(nullptr, &cs), 0);
    ASSERT_EQ(CvnSdCritSecEnter(nullptr, &cs), 0);
    std::atomic<bool> entered{false};
    std::thread t([&] {
        CvnSdCritSecEnter(nullptr, &cs);
        entered = true;
        CvnSdCritSecExit(nullptr, &cs);
    });
    EXPECT_EQ(CvnSdCritSecExit(nullptr, &cs), 0);
    EXPECT_FALSE(entered.load());  // still held once
    EXPECT_EQ(CvnSdCritSecExit(nullptr, &cs), 0);
    t.join();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(CvnSdCritSecDelete(nullptr, &cs), 0);
}

TEST(NamedObjects, SemaphoreAndEventAreSharedBetweenProcesses) {
    cvn::test::Sandbox sb;
    CvnSdHandle sem = 0, ev = 0;
    ASSERT_EQ(CvnSdSemCreate(nullptr, "WORKSEM", 0, 1, &sem), 0);
    ASSERT_EQ(CvnSdEventCreate(nullptr, "WORKEVT", &ev), 0);
    ASSERT_EQ(CvnSdEventSet(nullptr, &ev), 0);

    // Owner-only, a file of the user's runtime folder.
    std::string path;
    ASSERT_EQ(cvn::sys::named_object_path("WORKSEM", path), 0);
    EXPECT_EQ(path.rfind(sb.runtime() + "/", 0), 0u) << path;
    struct stat sbuf;
    ASSERT_EQ(::stat(path.c_str(), &sbuf), 0);
    EXPECT_EQ(sbuf.st_mode & 0777, 0600u);

    const int rc = in_child([] {
        CvnSdHandle s = 0, e = 0;
        if (CvnSdSemOpen(nullptr, "WORKSEM", &s) != 0) return 1;
        // A second create reaches the same object and keeps its counts.
        CvnSdHandle s2 = 0;
        if (CvnSdSemCreate(nullptr, "WORKSEM", 1, 5, &s2) != 0) return 2;
        if (CvnSdSemRequest(nullptr, &s2, 0) != CVNSD_SEM_TIMEOUT) return 3;
        if (CvnSdEventOpen(nullptr, "WORKEVT", &e) != 0) return 4;
        if (CvnSdEventWait(nullptr, &e, 0) != CVNSD_EVENT_TIMEOUT) return 5;  // the parent's Set is seen
        if (CvnSdSemClear(nullptr, &s, 1, nullptr) != 0) return 6;
        if (CvnSdEventClear(nullptr, &e) != 0) return 7;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(CvnSdSemRequest(nullptr, &sem, 10000), 0);
    EXPECT_EQ(CvnSdEventWait(nullptr, &ev, 10000), 0);
    EXPECT_EQ(CvnSdEventWait(nullptr, &ev, 0), CVNSD_EVENT_TIMEOUT);
    EXPECT_EQ(CvnSdSemClose(nullptr, &sem), 0);
    EXPECT_EQ(CvnSdEventClose(nullptr, &ev), 0);

    // Gone with its last holder: an open fails, a create starts afresh.
    CvnSdStatus st{};
    CvnSdHandle h = 0;
    EXPECT_EQ(CvnSdSemOpen(&st, "WORKSEM", &h), CVNSD_SEM_OPEN);
    EXPECT_EQ(st.syserr, static_cast<uint32_t>(ENOENT));
    ASSERT_EQ(CvnSdMutexCreate(nullptr, "WORKEVT", &h), 0);
    EXPECT_EQ(CvnSdMutexRequest(nullptr, &h, 0), 0);  // a fresh lock starts free
    EXPECT_EQ(CvnSdMutexClose(nullptr, &h), 0);
    EXPECT_NE(::stat(path.c_str(), &sbuf), 0) << "the file goes with the last holder";
}

// A named object whose holders all died is stale: the next open finds no
// object, and a create starts afresh (its file is not reused).
TEST(NamedObjects, AnObjectLeftByDeadHoldersIsNotReused) {
    cvn::test::Sandbox sb;
    const int rc = in_child([] {
        CvnSdHandle seg = 0;
        void* addr = nullptr;
        if (CvnSdSharedMemAlloc(nullptr, "LEFTMEM", 64, 12, 0x60000000, &seg, &addr) != 0) return 1;
        std::memcpy(addr, "stale", 6);
        return 0;  // ends without freeing it
    });
    ASSERT_EQ(rc, 0);
    std::string path;
    ASSERT_EQ(cvn::sys::named_object_path("LEFTMEM", path), 0);
    struct stat sbuf;
    ASSERT_EQ(::stat(path.c_str(), &sbuf), 0) << "the dead holder left its file";
    CvnSdStatus st{};
    CvnSdHandle seg = 0;
    void* addr = nullptr;
    EXPECT_EQ(CvnSdSharedMemAlloc(&st, "LEFTMEM", 64, 4, 0, &seg, &addr), 1130500);
    EXPECT_EQ(st.syserr, static_cast<uint32_t>(ENOENT));
    ASSERT_EQ(CvnSdSharedMemAlloc(nullptr, "LEFTMEM", 64, 12, 0x60000000, &seg, &addr), 0);
    EXPECT_EQ(static_cast<unsigned char*>(addr)[0], 0) << "a fresh, zero-filled segment";
    EXPECT_EQ(CvnSdSharedMemFree(nullptr, seg, addr), 0);
    EXPECT_NE(::stat(path.c_str(), &sbuf), 0);
}

TEST(NamedObjects, ANameOfOneKindIsNotOpenedAsAnother) {
    cvn::test::Sandbox sb;
    CvnSdHandle sem = 0, h = 0;
    ASSERT_EQ(CvnSdSemCreate(nullptr, "ONEKIND", 1, 1, &sem), 0);
    CvnSdStatus st{};
    EXPECT_EQ(CvnSdEventOpen(&st, "ONEKIND", &h), CVNSD_EVENT_OPEN);
    EXPECT_EQ(CvnSdMutexCreate(&st, "ONEKIND", &h), CVNSD_MUTEX_CREATE);
    void* addr = nullptr;
    EXPECT_EQ(CvnSdSharedMemAlloc(&st, "ONEKIND", 64, 12, 0x60000000, &h, &addr), 1130500);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(CvnSdSemClose(nullptr, &sem), 0);
}

TEST(SharedMemory, TwoProcessesSeeTheSameBytesAndExclusiveCreateFails) {
    cvn::test::Sandbox sb;
    CvnSdHandle seg = 0;
    void* addr = nullptr;
    // Access 12 (create, write), protection 0x60000000 (read-write, committed).
    ASSERT_EQ(CvnSdSharedMemAlloc(nullptr, "MODSHMEM", 4096, 12, 0x60000000, &seg, &addr), 0);
    auto* bytes = static_cast<unsigned char*>(addr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;  // zero when first created
    std::memcpy(bytes, "parent", 7);

    const int rc = in_child([] {
        CvnSdHandle s = 0;
        void* a = nullptr;
        if (CvnSdSharedMemAlloc(nullptr, "MODSHMEM", 4096, 12, 0x60000000, &s, &a) != 0) return 1;
        if (std::memcmp(a, "parent", 7) != 0) return 2;
        std::memcpy(static_cast<char*>(a) + 100, "child", 6);
        CvnSdStatus st{};
        CvnSdHandle s2 = 7;
        void* a2 = nullptr;
        if (CvnSdSharedMemAlloc(&st, "MODSHMEM", 4096, 12 | CVNSD_SHM_BIT_EXCLUSIVE, 0x60000000, &s2, &a2) !=
                1130500 ||
            st.syserr != EEXIST || s2 != 0)
            return 3;
        // Failing as asked, the segment is not one the process could not make.
        for (const cvn::sys::SegmentNotMade& n : cvn::sys::segments_not_made())
            if (n.name == "MODSHMEM") return 6;
        // Larger than the segment: refused rather than mapped past its end.
        if (CvnSdSharedMemAlloc(nullptr, "MODSHMEM", 8192, 4, 0, &s2, &a2) != 1130500) return 4;
        return CvnSdSharedMemFree(nullptr, s, a) == 0 ? 0 : 5;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(reinterpret_cast<char*>(bytes) + 100, "child");

    // Open without create, read-only access (bit 0x1 converts to read).
    CvnSdHandle ro = 0;
    void* ro_addr = nullptr;
    ASSERT_EQ(CvnSdSharedMemAlloc(nullptr, "MODSHMEM", 4096, 1, 0, &ro, &ro_addr), 0);
    EXPECT_STREQ(static_cast<char*>(ro_addr), "parent");
    EXPECT_EQ(CvnSdSharedMemFree(nullptr, ro, ro_addr), 0);

    EXPECT_EQ(CvnSdSharedMemFree(nullptr, seg, addr), 0);
    EXPECT_EQ(CvnSdSharedMemFree(nullptr, seg, addr), 1130501);  // already closed

    // Gone with its last holder: opening fails, creating starts from zeros.
    CvnSdStatus st{};
    EXPECT_EQ(CvnSdSharedMemAlloc(&st, "MODSHMEM", 4096, 4, 0, &seg, &addr), 1130500);
    EXPECT_EQ(st.syserr, static_cast<uint32_t>(ENOENT));
    ASSERT_EQ(CvnSdSharedMemAlloc(nullptr, "MODSHMEM", 4096, 12, 0x60000000, &seg, &addr), 0);
    EXPECT_EQ(static_cast<unsigned char*>(addr)[0], 0);
    EXPECT_EQ(CvnSdSharedMemFree(nullptr, seg, addr), 0);
}

// A segment under our name that others may open, or that another user owns
// (only root can put one in the user's own folder), is never mapped: the
// open answers 1130500 with EACCES and no handle.
TEST(SharedMemory, ASegmentThatIsNotOursAloneIsRefused) {
    struct Case {
        const char* name;
        mode_t mode;
        bool other_user;  // owned by the second user (needs root)
    };
    const Case kCases[] = {
        {"ours, open to everyone", 0666, false},
        {"ours, readable by the group", 0640, false},
        {"another user's, open to everyone", 0666, true},
        {"another user's, owner-only", 0600, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.other_user && !cvn::test::can_become_other_user()) {
            std::printf("skipped (%s): a second user needs the tests to run as root\n", c.name);
            continue;
        }
        cvn::test::Sandbox sb;
        std::string path;
        ASSERT_EQ(cvn::sys::named_object_path("MODSHMEM", path), 0);
        ASSERT_EQ(cvn::test::plant_segment(path, c.mode, 4096), 0);
        if (c.other_user) ASSERT_EQ(::chown(path.c_str(), cvn::test::kOtherUid, cvn::test::kOtherGid), 0);
        for (std::uint32_t access : {12u, 4u}) {  // create-or-open, and open only
            CvnSdStatus st{};
            CvnSdHandle seg = 7;
            void* addr = nullptr;
            EXPECT_EQ(CvnSdSharedMemAlloc(&st, "MODSHMEM", 4096, access, 0x60000000, &seg, &addr), 1130500);
            expect_pair(st, 1130500, EACCES);
            EXPECT_EQ(seg, 0u);
            EXPECT_EQ(addr, nullptr);
        }
    }
}

// Another user makes, first, every name in the machine's shared folders
// that the user's objects could have: the user's objects live where only he
// makes names, so they work, and nothing of theirs lands in /dev/shm.
TEST(NamedObjects, NamesAnotherUserMadeInSharedFoldersDoNotStopTheUsersObjects) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    cvn::test::Sandbox sb;
    const std::vector<std::string> names = cvn::test::shared_folder_names(
        ::geteuid(), sb.object_prefix(), {"MODSHMEM", "WORKSEM", "WORKEVT"}, false);
    ASSERT_EQ(cvn::test::as_other_user([&] { return cvn::test::plant_names(names); }), 0);
    CvnSdHandle seg = 0, sem = 0, ev = 0;
    void* addr = nullptr;
    EXPECT_EQ(CvnSdSharedMemAlloc(nullptr, "MODSHMEM", 4096, 12, 0x60000000, &seg, &addr), 0);
    EXPECT_EQ(CvnSdSemCreate(nullptr, "WORKSEM", 1, 1, &sem), 0);
    EXPECT_EQ(CvnSdSemRequest(nullptr, &sem, 0), 0);
    EXPECT_EQ(CvnSdEventCreate(nullptr, "WORKEVT", &ev), 0);
    EXPECT_EQ(CvnSdEventWait(nullptr, &ev, 0), 0);
    cvn::test::remove_names(names);
    EXPECT_EQ(cvn::test::dev_shm_entries(sb.object_prefix()), std::vector<std::string>{});
    EXPECT_EQ(CvnSdSharedMemFree(nullptr, seg, addr), 0);
    EXPECT_EQ(CvnSdSemClose(nullptr, &sem), 0);
    EXPECT_EQ(CvnSdEventClose(nullptr, &ev), 0);
}

TEST(NamedObjects, APlantedSemaphoreIsRefused) {
    cvn::test::Sandbox sb;
    CvnSdHandle sem = 0;
    ASSERT_EQ(CvnSdSemCreate(nullptr, "WORKSEM", 0, 1, &sem), 0);
    std::string path;
    ASSERT_EQ(cvn::sys::named_object_path("WORKSEM", path), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    CvnSdStatus st{};
    CvnSdHandle h = 0;
    EXPECT_EQ(CvnSdSemOpen(&st, "WORKSEM", &h), 1130401);
    expect_pair(st, 1130401, EACCES);
    EXPECT_EQ(CvnSdSemClose(nullptr, &sem), 0);
}

// Two users on one machine: each reaches objects of his own under the same
// names, so neither waits for, nor sees, the other's.
TEST(NamedObjects, EachUserHasObjectsOfHisOwn) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    cvn::test::Sandbox sb;
    CvnSdHandle seg = 0, sem = 0;
    void* addr = nullptr;
    ASSERT_EQ(CvnSdSharedMemAlloc(nullptr, "MODSHMEM", 4096, 12, 0x60000000, &seg, &addr), 0);
    std::memcpy(addr, "first user", 11);
    ASSERT_EQ(CvnSdSemCreate(nullptr, "WORKSEM", 0, 1, &sem), 0);  // taken: count 0
    cvn::test::UserHome home(cvn::test::kOtherUid, cvn::test::kOtherGid);
    ASSERT_TRUE(home.ok());
    const int rc = in_child([&] {
        // The runtime folder of the sandbox is not this user's: his own
        // lies in his home.
        if (::setenv("HOME", home.path().c_str(), 1) != 0) return 11;
        if (!cvn::test::become_other_user()) return 10;
        CvnSdHandle s = 0, m = 0;
        void* a = nullptr;
        if (CvnSdSharedMemAlloc(nullptr, "MODSHMEM", 4096, 12, 0x60000000, &s, &a) != 0) return 1;
        if (static_cast<unsigned char*>(a)[0] != 0) return 2;  // a fresh segment of its own
        if (CvnSdSemCreate(nullptr, "WORKSEM", 1, 1, &m) != 0) return 3;
        if (CvnSdSemRequest(nullptr, &m, 0) != 0) return 4;  // its own, free semaphore
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(static_cast<char*>(addr), "first user");
    EXPECT_EQ(CvnSdSharedMemFree(nullptr, seg, addr), 0);
    EXPECT_EQ(CvnSdSemClose(nullptr, &sem), 0);
}

namespace {

// The names in folder that begin with stem.
std::vector<std::string> names_from(const std::string& folder, const std::string& stem) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            if (std::strncmp(e->d_name, stem.c_str(), stem.size()) == 0) out.push_back(e->d_name);
        }
        ::closedir(d);
    }
    return out;
}

}  // namespace

// A home with no free block (a full or over-quota disk): the segment cannot
// be made, which is the status with the system's error, never a signal at
// the first write; nothing of the attempt is left behind, and the next
// segment on a disk with room works.
TEST(SharedMemory, AFullHomeGivesTheStatusNeverASignal) {
    if (::geteuid() != 0) GTEST_SKIP() << "a full file system of its own needs the tests to run as root";
    cvn::test::Sandbox sb;
    cvn::test::ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
    const std::string home = sb.dir().file("full-home");
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    cvn::test::ScopedEnv h("HOME", home);
    const int rc = cvn::test::on_small_disk(home, 0700, [&] {
        cvn::test::fill_disk(home);
        CvnSdStatus st{};
        CvnSdHandle seg = 0;
        void* addr = nullptr;
        // The module registry's segment, as every library makes it at load.
        if (CvnSdSharedMemAlloc(&st, "MODSHMEM", 7904, 12, 0x60000000, &seg, &addr) != 1130500) return 1;
        if (st.syserr != ENOSPC || seg != 0 || addr != nullptr) return 2;
        std::string path;
        if (cvn::sys::named_object_path("MODSHMEM", path) != 0) return 3;
        const std::string folder = path.substr(0, path.rfind('/'));
        if (!names_from(folder, sb.object_prefix()).empty()) return 4;  // nothing left behind
        // Room again: the same name works.
        if (::unlink((home + "/fill").c_str()) != 0) return 5;
        if (CvnSdSharedMemAlloc(&st, "MODSHMEM", 7904, 12, 0x60000000, &seg, &addr) != 0) return 6;
        return CvnSdSharedMemFree(nullptr, seg, addr) == 0 ? 0 : 7;
    });
    if (rc == cvn::test::kNoSmallDisk) GTEST_SKIP() << "no mount namespace or tmpfs mount here";
    EXPECT_EQ(rc, 0) << (rc > 100 ? "killed by a signal (100 + its number)" : "the step that failed");
}

// Files of segments that processes which died were building are removed
// when that segment is next built; those of a running process, or one
// changed a moment ago (a process elsewhere may be building it), stay.
TEST(SharedMemory, BuildsLeftByDeadProcessesGoWhenTheSegmentIsNextBuilt) {
    cvn::test::Sandbox sb;
    std::string path;
    ASSERT_EQ(cvn::sys::named_object_path("LEFTMEM", path), 0);
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    struct Leftover {
        std::string name;
        bool old;
        bool goes;
    };
    const Leftover kLeft[] = {
        {path + ".new." + std::to_string(dead) + ".0", true, true},
        {path + ".new." + std::to_string(dead) + ".7", true, true},
        {path + ".new." + std::to_string(dead) + ".1", false, false},
        {path + ".new." + std::to_string(::getppid()) + ".0", true, false},
        {path + "x.new." + std::to_string(dead) + ".0", true, false},  // another segment's
    };
    for (const Leftover& l : kLeft) {
        const int fd = ::open(l.name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << l.name;
        ::close(fd);
        if (l.old) {
            const timespec hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, l.name.c_str(), hour_ago, 0), 0);
        }
    }
    CvnSdHandle seg = 0;
    void* addr = nullptr;
    ASSERT_EQ(CvnSdSharedMemAlloc(nullptr, "LEFTMEM", 64, 12, 0x60000000, &seg, &addr), 0);
    for (const Leftover& l : kLeft) {
        struct stat sbuf;
        EXPECT_EQ(::lstat(l.name.c_str(), &sbuf) != 0, l.goes) << l.name;
        ::unlink(l.name.c_str());
    }
    EXPECT_EQ(CvnSdSharedMemFree(nullptr, seg, addr), 0);
}
