// The cvndrillsvc program: its port line, a listener on 127.0.0.1 alone,
// and its end with SIGTERM and with its parent.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "cvn/drillsvc/child.hpp"
#include "drill_client.hpp"

extern char** environ;

namespace cvn::drillsvc::test {
namespace {

// Local addresses (hex, as /proc/net/tcp writes them) of the listening
// sockets on `port`, IPv4 and IPv6.
std::vector<std::string> listeners_on(std::uint16_t port) {
    std::vector<std::string> out;
    char want[8];
    std::snprintf(want, sizeof want, "%04X", port);
    for (const char* file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);  // column titles
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const auto colon = local.rfind(':');
            if (state == "0A" && colon != std::string::npos && local.substr(colon + 1) == want)
                out.push_back(local.substr(0, colon));
        }
    }
    return out;
}

// Waits up to ten seconds for a child to end; its wait status, or -1.
int wait_for_exit(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

TEST(DrillProgram, ListensOnLoopbackOnlyAndEndsWithSigterm) {
    ChildService child;
    std::string error;
    ASSERT_TRUE(child.start({"--port", "0"}, error)) << error;
    ASSERT_NE(child.port(), 0);
    EXPECT_EQ(listeners_on(child.port()), (std::vector<std::string>{"0100007F"}))
        << "127.0.0.1 and nothing else";

    // The sample catalogue with the default password of its user.
    const char* env = std::getenv(kSamplePasswordVariable);
    const std::string password = env != nullptr && *env != '\0' ? env : kSampleDefaultPassword;
    EXPECT_NE(login(child.port(), "drill", password), 0u);

    EXPECT_EQ(child.stop(), 0) << "a clean exit on SIGTERM";
}

TEST(DrillProgram, RefusesABadCommandLine) {
    ChildService child;
    std::string error;
    EXPECT_FALSE(child.start({"--port", "70000"}, error));
    EXPECT_FALSE(child.start({"--verbose"}, error));
}

TEST(DrillProgram, EndsWithItsParent) {
    // The service's parent is a process of its own that ends when told; the
    // test adopts the orphan so that it can see it end.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int out[2], pid_pipe[2], control[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(pid_pipe, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(control, O_CLOEXEC), 0);
    std::string exe = executable_path();
    char* argv[] = {exe.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);

    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        // Only the ends this process uses stay open, so that the test's
        // closing of the control pipe reaches it.
        ::close(control[1]);
        ::close(out[0]);
        ::close(pid_pipe[0]);
        pid_t service = -1;
        if (::posix_spawn(&service, argv[0], &fa, nullptr, argv, environ) != 0) ::_exit(1);
        ::close(out[1]);
        [[maybe_unused]] auto w = ::write(pid_pipe[1], &service, sizeof service);
        char b = 0;
        [[maybe_unused]] auto r = ::read(control[0], &b, 1);  // until the test closes its end
        ::_exit(0);
    }
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(pid_pipe[1]);
    ::close(control[0]);
    pid_t service = -1;
    ASSERT_EQ(::read(pid_pipe[0], &service, sizeof service), static_cast<ssize_t>(sizeof service));
    std::string error;
    const std::uint16_t port = read_port_line(out[0], 10000, error);
    ASSERT_NE(port, 0) << error;

    ::close(control[1]);  // the parent ends
    const int parent_status = wait_for_exit(parent);
    EXPECT_TRUE(WIFEXITED(parent_status) && WEXITSTATUS(parent_status) == 0);
    const int status = wait_for_exit(service);
    if (status == -1) ::kill(service, SIGKILL), ::waitpid(service, nullptr, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the service ended cleanly with its parent";
    ::close(out[0]);
    ::close(pid_pipe[0]);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace cvn::drillsvc::test
