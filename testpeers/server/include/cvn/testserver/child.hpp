// Runs a test peer's program (the test server unless another is named) as a
// child process: starts it on a free port, reads the port from its first
// line of output, and ends it (by its process id) when stopped or destroyed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cvn::testserver {

// The built cvntestserver executable.
std::string executable_path();

class ChildServer {
public:
    // `program`: the peer program to run; the test server by default.
    explicit ChildServer(std::string program = executable_path()) : program_(std::move(program)) {}
    ~ChildServer();
    ChildServer(const ChildServer&) = delete;
    ChildServer& operator=(const ChildServer&) = delete;

    // Starts the program with `args` (for example {"--data", path}) and
    // waits up to ten seconds for its port line. False, with `error` set,
    // when it cannot be started or exits without one.
    bool start(const std::vector<std::string>& args, std::string& error);
    // Sends SIGTERM to the child and reaps it; its exit status, or -1 when
    // none was running or it did not exit normally.
    int stop();

    std::uint16_t port() const noexcept { return port_; }
    pid_t pid() const noexcept { return pid_; }

private:
    std::string program_;
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::uint16_t port_ = 0;
};

// Reads a port line ("N\n", N from 1 to 65535) from fd, waiting up to
// timeout_ms in all. 0, with `error` set, when none comes.
std::uint16_t read_port_line(int fd, int timeout_ms, std::string& error);

}  // namespace cvn::testserver
