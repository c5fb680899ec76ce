// Runs the test server executable as a child process: starts it on a free
// port, reads the port from its first line of output, and ends it (by its
// process id) when stopped or destroyed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cvn::testserver {

// The built cvntestserver executable.
std::string executable_path();

class ChildServer {
public:
    ChildServer() = default;
    ~ChildServer();
    ChildServer(const ChildServer&) = delete;
    ChildServer& operator=(const ChildServer&) = delete;

    // Starts `executable_path()` with `args` (for example {"--data", path})
    // and waits up to ten seconds for its port line. False, with `error`
    // set, when it cannot be started or exits without one.
    bool start(const std::vector<std::string>& args, std::string& error);
    // Sends SIGTERM to the child and reaps it; its exit status, or -1 when
    // none was running.
    int stop();

    std::uint16_t port() const noexcept { return port_; }
    pid_t pid() const noexcept { return pid_; }

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace cvn::testserver
