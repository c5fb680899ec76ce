// Starting and ending a test peer's program as a child process.
#include "cvn/testserver/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#ifndef CVNTS_EXECUTABLE
#define CVNTS_EXECUTABLE "cvntestserver"
#endif

extern char** environ;

namespace cvn::testserver {

std::string executable_path() {
    return CVNTS_EXECUTABLE;
}

// Returns the port, or 0 with error set; 0 can mean failure because it is refused as a port. The
// descriptor stays open and remains the caller's to close.
std::uint16_t read_port_line(int fd, int timeout_ms, std::string& error) {
    // One deadline covers the whole line: with 10000 ms, a first byte after 4000 ms leaves 6000 ms
    // for the rest.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // Once the time is up, poll is skipped and counts as timed out; a negative timeout would
        // make it wait without end.
        const int n = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "no port line within " + std::to_string(timeout_ms) + " ms";
            return 0;
        }
        char c = 0;
        // Reading single bytes leaves whatever follows the newline in the pipe.
        const ssize_t r = ::read(fd, &c, 1);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            error = "the service ended before its port line";
            return 0;
        }
        if (c == '\n') break;
        line.push_back(c);
        // The longest valid port, "65535", has five characters; a ninth character ends the read
        // without waiting for a newline.
        if (line.size() > 8) {
            error = "unexpected first line '" + line + "'";
            return 0;
        }
    }
    char* end = nullptr;
    const unsigned long v = std::strtoul(line.c_str(), &end, 10);
    if (line.empty() || *end != '\0' || v == 0 || v > 65535) {
        error = "bad port line '" + line + "'";
        return 0;
    }
    return static_cast<std::uint16_t>(v);
}

ChildServer::~ChildServer() {
    stop();
}

// Spawns program_ with its stdout on a pipe and hands the read end to read_port_line.
bool ChildServer::start(const std::vector<std::string>& args, std::string& error) {
    if (pid_ > 0) {
        error = "already running";
        return false;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<std::string> argv_s{program_};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv borrows the strings' own memory, so argv_s must not change from here until the spawn
    // returns.
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        error = "cannot start " + argv_s[0] + ": " + std::strerror(rc);
        return false;
    }
    pid_ = pid;
    // Kept open until stop(): with no reader left, a later write by the child to its stdout would
    // raise SIGPIPE.
    out_fd_ = fds[0];

    // The first line is the agent port.
    port_ = read_port_line(out_fd_, 10000, error);
    // error is already filled in by read_port_line; stop() ends the child and closes the pipe.
    if (port_ == 0) {
        stop();
        return false;
    }
    return true;
}

int ChildServer::stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // A signal can interrupt the wait, so it is repeated until the child is reaped.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    port_ = 0;
    if (out_fd_ >= 0) ::close(out_fd_);
    out_fd_ = -1;
    // A child that exits with 3 gives 3; one ended by the SIGTERM itself gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace cvn::testserver
