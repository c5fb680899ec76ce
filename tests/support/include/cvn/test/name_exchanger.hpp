// Another user at work on the names of a folder he may write: two of its
// entries exchanged again and again (renameat2 RENAME_EXCHANGE) from a
// thread of the test, until the exchanger is stopped or goes. And a watch
// for a test whose rounds must never wait on a FIFO such a user put in.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// Watches the rounds of a test (next_round() after each): when a round has
// not ended after ten seconds, something waits on a FIFO at one of the
// names, so each name is opened for reading (which lets a writer's open
// go on and the test end) and the round counts as stuck.
class StuckOpenWatch {
public:
    explicit StuckOpenWatch(std::vector<std::string> names)
        : names_(std::move(names)), thread_([this] { run(); }) {}
    ~StuckOpenWatch() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    StuckOpenWatch(const StuckOpenWatch&) = delete;
    StuckOpenWatch& operator=(const StuckOpenWatch&) = delete;
    void next_round() { ++round_; }
    int stuck() const { return stuck_.load(); }

private:
    void run() {
        long seen = -1;
        auto since = std::chrono::steady_clock::now();
        while (!done_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const auto now = std::chrono::steady_clock::now();
            if (round_.load() != seen) {
                seen = round_.load();
                since = now;
            } else if (now - since > std::chrono::seconds(10)) {
                ++stuck_;
                for (const std::string& name : names_) {
                    const int reader = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    if (reader >= 0) ::close(reader);
                }
                since = std::chrono::steady_clock::now();
            }
        }
    }
    std::vector<std::string> names_;
    std::atomic<bool> done_{false};
    std::atomic<long> round_{0};
    std::atomic<int> stuck_{0};
    std::thread thread_;
};

}  // namespace cvn::test
