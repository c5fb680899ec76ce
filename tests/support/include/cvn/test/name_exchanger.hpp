// Another user at work on the names of a folder he may write: two of its
// entries exchanged again and again (renameat2 RENAME_EXCHANGE) from a
// thread of the test, until the exchanger is stopped or goes.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>

namespace cvn::test {

class NameExchanger {
public:
    NameExchanger(std::string folder, std::string a, std::string b)
        : folder_(std::move(folder)), a_(std::move(a)), b_(std::move(b)), thread_([this] { run(); }) {}
    ~NameExchanger() { stop(); }
    NameExchanger(const NameExchanger&) = delete;
    NameExchanger& operator=(const NameExchanger&) = delete;
    void stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // The exchanges made so far.
    long exchanges() const { return exchanges_.load(); }

private:
    void run() {
        const int fd = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        while (fd >= 0 && !done_.load()) {
            if (::renameat2(fd, a_.c_str(), fd, b_.c_str(), RENAME_EXCHANGE) == 0) ++exchanges_;
        }
        if (fd >= 0) ::close(fd);
    }
    std::string folder_, a_, b_;
    std::atomic<bool> done_{false};
    std::atomic<long> exchanges_{0};
    std::thread thread_;
};

}  // namespace cvn::test
