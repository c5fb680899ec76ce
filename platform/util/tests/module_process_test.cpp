// Module registry across processes: a library loaded by two processes, a
// process killed while it holds the machine lock (with the lists half
// changed or not), and the records a killed process leaves behind. The
// children inherit the test's named-object prefix, so they meet only the
// registry of their own test.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "cvn/test/support.hpp"
#include "module_registry.hpp"
#include "version_record.hpp"

extern char** environ;

namespace {

// A child with a pipe to its input and one from its output.
class Child {
public:
    explicit Child(std::vector<std::string> args) {
        args.insert(args.begin(), CVN_MODCHILD);
        int in[2], out[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Child() {
        close_input();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        ::close(from_);
    }
    // One line of output; empty after 20 s or at the end of the output.
    std::string line() {
        std::string s;
        char c;
        for (;;) {
            pollfd p{from_, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0 || ::read(from_, &c, 1) != 1 || c == '\n') return s;
            s += c;
        }
    }
    void close_input() {
        if (to_ >= 0) ::close(to_);
        to_ = -1;
    }
    void kill() { ::kill(pid_, SIGKILL); }
    int wait() {
        int st = 0;
        if (pid_ > 0 && ::waitpid(pid_, &st, 0) == pid_) pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

// Runs an enter in another thread so that a lock that never comes free
// fails the test instead of hanging it.
cvn::Status enter_within_seconds(cvn::util::ModuleRegistry& r, const std::string& path) {
    const std::uint16_t n = 34;
    const NxVersionRecord v = cvn::util::make_version(&n, nullptr);
    auto done = std::async(std::launch::async, [&] { return r.enter(&path, v, 1).code(); });
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the registry's lock never came free";
        std::_Exit(1);
    }
    return done.get();
}

TEST(ModuleProcesses, LibraryLoadedByTwoProcesses) {
    cvn::test::Sandbox box;
    Child a({"load", CVN_MODTEST_LIB});
    // Each child has cvnutil itself and the test library in its list.
    EXPECT_EQ(a.line(), "lib=1 libproc=1 machine=2 process=2");
    Child b({"load", CVN_MODTEST_LIB});
    EXPECT_EQ(b.line(), "lib=2 libproc=1 machine=2 process=2");
    b.close_input();
    EXPECT_EQ(b.line(), "lib=1 libproc=0 machine=2 process=1");
    EXPECT_EQ(b.wait(), 0);
    a.close_input();
    EXPECT_EQ(a.line(), "lib=0 libproc=0 machine=1 process=1");
    EXPECT_EQ(a.wait(), 0);
}

// A library loaded through the trust rule enters under its file's path and
// leaves under it, though by then the process has opened other files.
TEST(ModuleProcesses, LibraryLoadedThroughTheTrustRuleLeavesWhenUnloaded) {
    cvn::test::Sandbox box;
    cvn::test::TempDir dir;
    const std::string lib = dir.file("libmodtest.so");
    std::filesystem::copy_file(CVN_MODTEST_LIB, lib);
    ASSERT_EQ(::chmod(lib.c_str(), 0755), 0);
    Child a({"load-checked", lib});
    EXPECT_EQ(a.line(), "lib=1 libproc=1 machine=2 process=2");
    a.close_input();
    EXPECT_EQ(a.line(), "lib=0 libproc=0 machine=1 process=1");
    EXPECT_EQ(a.wait(), 0);
}

TEST(ModuleProcesses, LibraryEntersWithItsOwnNumberAndBuild) {
    cvn::test::Sandbox box;
    Child a({"load", CVN_MODTEST_LIB});
    ASSERT_EQ(a.line(), "lib=1 libproc=1 machine=2 process=2");
    cvn::util::ModuleRegistry r;
    ASSERT_EQ(enter_within_seconds(r, "/OTHER.SO").code(), 0);
    char real[PATH_MAX];
    ASSERT_NE(::realpath(CVN_MODTEST_LIB, real), nullptr);
    const std::string lib = cvn::util::registry_path(real);
    std::vector<NxModuleInfo> e(32);
    e.resize(r.copy_entries(true, -1, reinterpret_cast<std::uint8_t*>(e.data())));
    bool found = false;
    for (const NxModuleInfo& m : e) {
        if (lib != m.path) continue;
        found = true;
        EXPECT_STREQ(m.version.text, "5.0.2 Patch12 (08/10/00).24");
        EXPECT_EQ(int{m.version.module_number}, 24);
        EXPECT_EQ(int{m.version.major}, 5);
        EXPECT_NE(std::uint32_t{m.marker}, 0x0BADBABEu);
    }
    EXPECT_TRUE(found);
    a.close_input();
    EXPECT_EQ(a.line(), "lib=0 libproc=0 machine=2 process=1");
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(r.leave("/OTHER.SO"), 0);  // the last to leave removes the names
}

TEST(ModuleProcesses, KilledLockHolderDoesNotBlockTheNextProcess) {
    for (const char* mode : {"hold", "hold-corrupt"}) {
        SCOPED_TRACE(mode);
        cvn::test::Sandbox box;
        cvn::util::ModuleRegistry before;
        ASSERT_EQ(enter_within_seconds(before, "/X/EARLIER.SO").code(), 0);
        Child holder({mode});
        ASSERT_EQ(holder.line(), "held");
        holder.kill();
        holder.wait();
        cvn::util::ModuleRegistry r;
        EXPECT_EQ(enter_within_seconds(r, "/X/LIBA.SO").code(), 0);
        EXPECT_EQ(r.count(false), 1u);
        // An intact segment keeps its modules (the earlier one and the
        // killed child's own cvnutil, whose process is gone but another
        // registry stayed open); a half-changed one starts afresh.
        EXPECT_EQ(r.count(true), std::string(mode) == "hold" ? 3u : 1u);
        EXPECT_EQ(r.leave("/X/LIBA.SO"), 0);
        EXPECT_EQ(before.leave("/X/EARLIER.SO"), 0);
    }
}

TEST(ModuleProcesses, RecordsOfKilledProcessesAreDropped) {
    cvn::test::Sandbox box;
    {
        Child a({"load", CVN_MODTEST_LIB});
        ASSERT_EQ(a.line(), "lib=1 libproc=1 machine=2 process=2");
        a.kill();
        a.wait();
    }
    // Nobody has the registry open any more: what the segment lists is stale.
    cvn::util::ModuleRegistry r;
    ASSERT_EQ(enter_within_seconds(r, "/X/LIBA.SO").code(), 0);
    EXPECT_EQ(r.count(true), 1u);
    EXPECT_EQ(r.leave("/X/LIBA.SO"), 0);
}

}  // namespace
