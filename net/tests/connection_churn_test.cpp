// Many short connections from one process: the client closes first, so each
// of its local ports sits in TIME_WAIT afterwards; connect must still find a
// port every time (the system picks it at connect and may reuse those ports).
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "cvnnet_transport.h"
#include "framing_fixture.hpp"

namespace {

// Accepts connections in its own thread, one at a time: tells the client
// each accept, then holds the connection until the client has closed its
// side, and closes it. The client waits for each accept before it closes,
// so no connection ever waits in the backlog.
class ChurnListener {
public:
    ChurnListener() {
        fd_ = cvn::test::bound_loopback_socket(port_);
        if (fd_ >= 0 && ::listen(fd_, SOMAXCONN) == 0) thread_ = std::thread([this] { run(); });
    }
    ~ChurnListener() {
        ::shutdown(fd_, SHUT_RDWR);  // ends a waiting accept
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    ChurnListener(const ChurnListener&) = delete;
    ChurnListener& operator=(const ChurnListener&) = delete;

    bool ok() const { return thread_.joinable(); }
    std::uint16_t port() const { return port_; }

    // Waits until `n` connections have been accepted in all (false when the
    // listener stopped first).
    bool wait_accepted(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return accepted_ >= n || stopped_; });
        return accepted_ >= n;
    }

private:
    void run() {
        for (;;) {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                break;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++accepted_;
            }
            cv_.notify_all();
            // The client sends nothing: the read ends at its close.
            char byte = 0;
            while (::recv(client, &byte, 1, 0) > 0) {
            }
            ::close(client);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        cv_.notify_all();
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable cv_;
    int accepted_ = 0;
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace

TEST(LocalPorts, ManyShortConnectionsInARowAllConnect) {
    ChurnListener listener;
    ASSERT_TRUE(listener.ok());
    cvn::test::NetSession s;
    ASSERT_EQ(s.init(), 0);
    s.sb.agent_port = listener.port();
    ASSERT_EQ(nxNetSetName(&s.sb, nullptr, "CORVANE0", nullptr, 0), 0);

    constexpr int kCycles = 20000;
    for (int i = 1; i <= kCycles; ++i) {
        ASSERT_EQ(nxNetConnect(&s.sb, "127.0.0.1", "CORVANE0"), 0) << "connect " << i;
        ASSERT_TRUE(listener.wait_accepted(i));
        // The client closes first, without the closing exchange.
        ASSERT_EQ(nxNetAsyncDisconnect(&s.sb), 0) << "close " << i;
    }
    EXPECT_TRUE(s.capture.numbers().empty()) << "no connect, bind or close message";
}
