// Starting and ending the server executable as a child process.
#include "cvn/testserver/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifndef CVNTS_EXECUTABLE
// Used when the build defines no path; posix_spawn does not search PATH, so a bare name is looked
// up in the current directory.
#define CVNTS_EXECUTABLE "cvntestserver"
#endif

extern char** environ;

namespace cvn::testserver {

std::string executable_path() {
    return CVNTS_EXECUTABLE;
}

ChildServer::~ChildServer() {
    stop();
}

// True means the child has reported its port, not merely that it was spawned. Failures after the
// spawn go through stop(), which leaves the object ready for another start.
bool ChildServer::start(const std::vector<std::string>& args, std::string& error) {
    if (pid_ > 0) {
        error = "already running";
        return false;
    }
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy dup2 makes on its stdout does
    // not carry the flag and survives the exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<std::string> argv_s{executable_path()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers aim into the strings of argv_s, so argv_s must be complete before this loop and
    // outlive the spawn.
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    // posix_spawn returns its error number, so the message is made from rc, not errno.
    if (rc != 0) {
        ::close(fds[0]);
        error = "cannot start " + argv_s[0] + ": " + std::strerror(rc);
        return false;
    }
    // Set before the port is read, because stop() needs both members to end the child and close
    // the pipe.
    pid_ = pid;
    out_fd_ = fds[0];

    // The first line is the agent port.
    std::string line;
    for (;;) {
        pollfd p{out_fd_, POLLIN, 0};
        const int n = ::poll(&p, 1, 10000);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "no port line from the server within ten seconds";
            stop();
            return false;
        }
        char c = 0;
        const ssize_t r = ::read(out_fd_, &c, 1);
        if (r <= 0) {
            error = "server exited before its port line";
            stop();
            return false;
        }
        if (c == '\n') break;
        line.push_back(c);
        if (line.size() > 32) {
            error = "unexpected first line from the server";
            stop();
            return false;
        }
    }
    char* end = nullptr;
    const unsigned long v = std::strtoul(line.c_str(), &end, 10);
    // "8080" passes; "", "80x", "0" and "70000" are refused.
    if (line.empty() || *end != '\0' || v == 0 || v > 65535) {
        error = "bad port line '" + line + "'";
        stop();
        return false;
    }
    port_ = static_cast<std::uint16_t>(v);
    return true;
}

// Gives the child's exit code, or -1 when none is running or a signal ended it.
int ChildServer::stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the pid may be given to another process, so it must not be signalled again.
    pid_ = -1;
    port_ = 0;
    if (out_fd_ >= 0) ::close(out_fd_);
    out_fd_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace cvn::testserver
