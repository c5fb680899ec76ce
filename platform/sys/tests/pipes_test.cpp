// Anonymous and named pipes: data both ways, the empty and broken cases, and
// a named pipe between two processes.
#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cvn/sys_paths.hpp"
#include "cvn/test/other_user.hpp"
#include "cvn/test/support.hpp"
#include "cvnsys_pipe.h"
#include "pipe_end.hpp"

TEST(AnonymousPipe, CarriesBytesAndReportsEmptyAndBrokenPipes) {
    CvnSdHandle r = 0, w = 0;
    ASSERT_EQ(CvnSdPipeCreate(nullptr, &r, &w, 4096), 0);
    uint32_t n = 0;
    ASSERT_EQ(CvnSdPipeWrite(nullptr, &w, "hello", 5, &n), 0);
    EXPECT_EQ(n, 5u);
    char buf[16] = {};
    ASSERT_EQ(CvnSdPipeRead(nullptr, &r, buf, sizeof buf, &n), 0);
    EXPECT_EQ(std::string(buf, n), "hello");

    // Empty and non-blocking: no data, count 0.
    const int fd = cvn::sys::pipe_fd(r);
    ASSERT_GE(fd, 0);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    CvnSdStatus st{};
    n = 99;
    EXPECT_EQ(CvnSdPipeRead(&st, &r, buf, sizeof buf, &n), CVNSD_APIPE_NO_DATA);
    EXPECT_EQ(st.syserr, static_cast<uint32_t>(EAGAIN));
    EXPECT_EQ(n, 0u);

    // Writer gone: the read fails rather than reporting 0 bytes as success.
    ASSERT_EQ(CvnSdPipeClose(nullptr, &w), 0);
    EXPECT_EQ(CvnSdPipeRead(&st, &r, buf, sizeof buf, &n), CVNSD_APIPE_READ);
    EXPECT_EQ(CvnSdPipeClose(&st, &w), CVNSD_APIPE_CLOSE);  // closed already

    // Reader gone: the write fails (and the process lives on).
    CvnSdHandle r2 = 0, w2 = 0;
    ASSERT_EQ(CvnSdPipeCreate(nullptr, &r2, &w2, 0), 0);
    ASSERT_EQ(CvnSdPipeClose(nullptr, &r2), 0);
    n = 99;
    EXPECT_EQ(CvnSdPipeWrite(&st, &w2, "x", 1, &n), CVNSD_APIPE_WRITE);
    EXPECT_EQ(st.syserr, static_cast<uint32_t>(EPIPE));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(CvnSdPipeClose(nullptr, &w2), 0);
    EXPECT_EQ(CvnSdPipeClose(nullptr, &r), 0);

    struct Case {
        const char* name;
        int32_t got;
    };
    const Case bad[] = {
        {"create NULL out", CvnSdPipeCreate(nullptr, nullptr, &w, 0)},
        {"read NULL buffer", CvnSdPipeRead(nullptr, &r, nullptr, 1, &n)},
        {"read NULL count", CvnSdPipeRead(nullptr, &r, buf, 1, nullptr)},
        {"write NULL handle", CvnSdPipeWrite(nullptr, nullptr, "x", 1, &n)},
        {"close NULL", CvnSdPipeClose(nullptr, nullptr)},
        {"named create NULL name", CvnSdNamedPipeCreate(nullptr, nullptr, &w, 0, 0, 1, 0, 0, 0)},
        {"named open NULL out", CvnSdNamedPipeOpen(nullptr, "local", "P", nullptr, 0, 0, 0, 0)},
        {"named wait NULL name", CvnSdNamedPipeWait(nullptr, "local", nullptr, 0)},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, CVNSD_BAD_ARG);
    }
}

TEST(NamedPipe, ServerAndClientTalkOnThisMachine) {
    cvn::test::Sandbox sb;
    CvnSdHandle server = 0, client = 0;
    ASSERT_EQ(CvnSdNamedPipeCreate(nullptr, "REQPIPE", &server, 3, 0, 1, 4096, 4096, 0), 0);
    // Owner-only socket in the user's runtime folder.
    struct stat sbuf;
    std::string path;
    ASSERT_EQ(cvn::sys::named_object_path("REQPIPE", path), 0);
    EXPECT_EQ(path.rfind(sb.runtime() + "/", 0), 0u) << path;
    ASSERT_EQ(::lstat(path.c_str(), &sbuf), 0);
    EXPECT_TRUE(S_ISSOCK(sbuf.st_mode));
    EXPECT_EQ(sbuf.st_mode & 0777, 0600u);

    CvnSdHandle second = 0;
    EXPECT_EQ(CvnSdNamedPipeCreate(nullptr, "REQPIPE", &second, 3, 0, 1, 0, 0, 0),
              CVNSD_NPIPE_CREATE);  // one instance

    EXPECT_EQ(CvnSdNamedPipeWait(nullptr, "local", "REQPIPE", 100), 0);
    ASSERT_EQ(CvnSdNamedPipeOpen(nullptr, "LOCAL", "REQPIPE", &client, 0, 0, 0, 0), 0);
    EXPECT_EQ(CvnSdNamedPipeConnect(nullptr, &server), 0);  // the client opened first
    EXPECT_EQ(CvnSdNamedPipeConnect(nullptr, &server), 0);  // connected already

    uint32_t n = 0, avail = 0, left = 9;
    ASSERT_EQ(CvnSdPipeWrite(nullptr, &client, "ping!", 5, &n), 0);
    char buf[16] = {};
    // Peek leaves the bytes where they are.
    for (int i = 0; i < 1000 && avail < 5; ++i)
        CvnSdNamedPipePeek(nullptr, &server, 3, buf, &n, &avail, &left);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(avail, 5u);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(std::string(buf, 3), "pin");
    ASSERT_EQ(CvnSdPipeRead(nullptr, &server, buf, sizeof buf, &n), 0);
    EXPECT_EQ(std::string(buf, n), "ping!");
    ASSERT_EQ(CvnSdPipeWrite(nullptr, &server, "pong", 4, &n), 0);
    ASSERT_EQ(CvnSdPipeRead(nullptr, &client, buf, sizeof buf, &n), 0);
    EXPECT_EQ(std::string(buf, n), "pong");

    // Dropping the client ends its stream.
    EXPECT_EQ(CvnSdNamedPipeDisconnect(nullptr, &server), 0);
    CvnSdStatus st{};
    EXPECT_EQ(CvnSdPipeRead(&st, &client, buf, sizeof buf, &n), CVNSD_APIPE_READ);
    EXPECT_EQ(CvnSdNamedPipePeek(&st, &client, 0, nullptr, nullptr, &avail, nullptr), CVNSD_NPIPE_PEEK);
    EXPECT_EQ(CvnSdPipeClose(nullptr, &client), 0);
    EXPECT_EQ(CvnSdPipeClose(nullptr, &server), 0);
    EXPECT_NE(::lstat(path.c_str(), &sbuf), 0);  // gone with its last instance

    EXPECT_EQ(CvnSdNamedPipeOpen(&st, "local", "REQPIPE", &client, 0, 0, 0, 0), CVNSD_NPIPE_OPEN);
    EXPECT_EQ(st.syserr, static_cast<uint32_t>(ENOENT));
    EXPECT_EQ(CvnSdNamedPipeWait(&st, nullptr, "REQPIPE", 0), CVNSD_NPIPE_WAIT);
    EXPECT_EQ(CvnSdNamedPipeOpen(&st, "otherhost", "REQPIPE", &client, 0, 0, 0, 0), CVNSD_NPIPE_OPEN);
    EXPECT_EQ(st.syserr, static_cast<uint32_t>(EHOSTUNREACH));
}

TEST(NamedPipe, ConnectsTwoProcesses) {
    cvn::test::Sandbox sb;
    CvnSdHandle server = 0;
    ASSERT_EQ(CvnSdNamedPipeCreate(nullptr, "XPROC", &server, 3, 0, 255, 0, 0, 0), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        CvnSdHandle c = 0;
        uint32_t n = 0;
        char buf[8] = {};
        int rc = CvnSdNamedPipeOpen(nullptr, "local", "XPROC", &c, 0, 0, 0, 0) == 0 ? 0 : 1;
        if (rc == 0 && CvnSdPipeWrite(nullptr, &c, "from child", 10, &n) != 0) rc = 2;
        if (rc == 0 && (CvnSdPipeRead(nullptr, &c, buf, 2, &n) != 0 || std::memcmp(buf, "ok", 2) != 0))
            rc = 3;
        ::_exit(rc);
    }
    ASSERT_EQ(CvnSdNamedPipeConnect(nullptr, &server), 0);
    char buf[32] = {};
    uint32_t got = 0, n = 0;
    while (got < 10) {
        ASSERT_EQ(CvnSdPipeRead(nullptr, &server, buf + got, sizeof buf - got, &n), 0);
        got += n;
    }
    EXPECT_EQ(std::string(buf, got), "from child");
    ASSERT_EQ(CvnSdPipeWrite(nullptr, &server, "ok", 2, &n), 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(CvnSdPipeClose(nullptr, &server), 0);
}

// Another user makes, first, the folder and the names in the machine's shared
// folders that a user's pipes could have: the user's pipes still work. The
// user is one that no other test program runs as (the pipe folder's name
// carries no test prefix), in a child with a home of its own.
TEST(NamedPipe, NamesAnotherUserMadeInSharedFoldersDoNotStopThePipes) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    cvn::test::Sandbox sb;
    const std::vector<std::string> names =
        cvn::test::shared_folder_names(cvn::test::kThirdUid, sb.object_prefix(), {"REQPIPE"}, true);
    ASSERT_EQ(cvn::test::as_other_user([&] { return cvn::test::plant_names(names); }), 0);
    cvn::test::UserHome home(cvn::test::kThirdUid, cvn::test::kThirdGid);
    ASSERT_TRUE(home.ok());
    const int rc = cvn::test::in_child_as(cvn::test::kThirdUid, cvn::test::kThirdGid, [&] {
        if (::setenv("HOME", home.path().c_str(), 1) != 0 || ::unsetenv("XDG_RUNTIME_DIR") != 0) return 20;
        CvnSdHandle server = 0, client = 0;
        CvnSdStatus st{};
        if (CvnSdNamedPipeCreate(&st, "REQPIPE", &server, 3, 0, 1, 0, 0, 0) != 0) return 1;
        if (CvnSdNamedPipeWait(nullptr, "local", "REQPIPE", 0) != 0) return 2;
        if (CvnSdNamedPipeOpen(nullptr, "local", "REQPIPE", &client, 0, 0, 0, 0) != 0) return 3;
        if (CvnSdNamedPipeConnect(nullptr, &server) != 0) return 4;
        uint32_t n = 0;
        char buf[8] = {};
        if (CvnSdPipeWrite(nullptr, &client, "hi", 2, &n) != 0) return 5;
        if (CvnSdPipeRead(nullptr, &server, buf, sizeof buf, &n) != 0 || std::string(buf, n) != "hi")
            return 6;
        (void)CvnSdPipeClose(nullptr, &client);
        (void)CvnSdPipeClose(nullptr, &server);
        return 0;
    });
    cvn::test::remove_names(names);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(cvn::test::dev_shm_entries(sb.object_prefix()), std::vector<std::string>{});
}

// Where the user's own place cannot be used, the pipe call fails and its
// status says why, rather than falling back to a shared folder.
TEST(NamedPipe, AnUnusableRuntimeFolderFailsWithItsError) {
    cvn::test::Sandbox sb;
    cvn::test::ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
    cvn::test::ScopedEnv home("HOME", sb.dir().file("no/such/home"));
    CvnSdStatus st{};
    CvnSdHandle server = 0;
    EXPECT_EQ(CvnSdNamedPipeCreate(&st, "REQPIPE", &server, 3, 0, 1, 0, 0, 0), CVNSD_NPIPE_CREATE);
    EXPECT_EQ(st.syserr, static_cast<uint32_t>(ENOENT));
}

// The runtime folder lies under the home, so a long home and a long
// machine name make socket paths longer than a socket address holds (107
// bytes): the pipe still works both ways, and a stale socket left under
// that name is replaced. The machine name is set in a namespace of the
// child's own where it may be (as root); the home alone passes the limit.
TEST(NamedPipe, WorksUnderALongHomeAndMachineName) {
    cvn::test::Sandbox sb;
    const std::string home = sb.dir().file("home-of-a-user-with-a-rather-long-name-" + std::string(40, 'h'));
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    cvn::test::ScopedEnv h("HOME", home);
    cvn::test::ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string machine = "build-host-with-a-long-name." + std::string(13, 'm');
        if (::unshare(CLONE_NEWUTS) == 0) {
            if (::sethostname(machine.c_str(), machine.size()) != 0) ::_exit(2);
        } else {
            std::printf("note: the machine name stays (no namespace of its own here)\n");
        }
        std::string path;
        if (cvn::sys::named_object_path("orders", path) != 0) ::_exit(3);
        if (path.size() < sizeof(sockaddr_un{}.sun_path)) ::_exit(4);  // the case is not made
        // A socket left by a process that ended stands under the name.
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const int dir = ::open(path.substr(0, path.rfind('/')).c_str(), O_PATH | O_DIRECTORY);
        const std::string via = "/proc/self/fd/" + std::to_string(dir) + path.substr(path.rfind('/'));
        std::memcpy(addr.sun_path, via.c_str(), via.size() + 1);
        if (::bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(5);
        ::close(stale);
        ::close(dir);
        CvnSdHandle server = 0, client = 0;
        CvnSdStatus st{};
        if (CvnSdNamedPipeCreate(&st, "orders", &server, 3, 0, 1, 4096, 4096, 0) != 0) {
            std::printf("create: errno %u\n", st.syserr);
            ::_exit(6);
        }
        if (CvnSdNamedPipeWait(&st, "local", "orders", 100) != 0) ::_exit(7);
        if (CvnSdNamedPipeOpen(&st, "local", "orders", &client, 0, 0, 0, 0) != 0) {
            std::printf("open: errno %u\n", st.syserr);
            ::_exit(8);
        }
        if (CvnSdNamedPipeConnect(&st, &server) != 0) ::_exit(9);
        uint32_t n = 0;
        char buf[16] = {};
        if (CvnSdPipeWrite(nullptr, &client, "order", 5, &n) != 0) ::_exit(10);
        if (CvnSdPipeRead(nullptr, &server, buf, sizeof buf, &n) != 0 || std::string(buf, n) != "order")
            ::_exit(11);
        if (CvnSdPipeWrite(nullptr, &server, "done", 4, &n) != 0) ::_exit(12);
        if (CvnSdPipeRead(nullptr, &client, buf, sizeof buf, &n) != 0 || std::string(buf, n) != "done")
            ::_exit(13);
        (void)CvnSdPipeClose(nullptr, &client);
        (void)CvnSdPipeClose(nullptr, &server);
        struct stat gone;
        ::_exit(::lstat(path.c_str(), &gone) != 0 ? 0 : 14);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed";
}
