// Test fixture for messages on a connection: a raw peer on 127.0.0.1 that
// writes hand-built bytes to the client and records every byte the client
// sends until it closes, and a session connected to it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "cvnnet_framing.h"
#include "transport_fixture.hpp"

namespace cvn::test {

// Accepts one connection, writes `reply` to it at once, then reads what the
// client sends until the client closes (or `read_limit` bytes have come).
class RawPeer {
public:
    explicit RawPeer(std::vector<std::uint8_t> reply = {}, std::size_t read_limit = SIZE_MAX)
        : reply_(std::move(reply)), read_limit_(read_limit), listener_([this](int fd) { serve(fd); }) {}

    std::uint16_t port() const { return listener_.port(); }
    bool ok() const { return listener_.ok(); }

    // What the client sent, once it has closed its side (or the limit is reached).
    std::vector<std::uint8_t> seen() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; });
        return seen_;
    }

private:
    void serve(int fd) {
        write_all(fd, reply_);
        std::vector<std::uint8_t> got;
        std::uint8_t chunk[4096];
        while (got.size() < read_limit_) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            got.insert(got.end(), chunk, chunk + n);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        seen_ = std::move(got);
        done_ = true;
        cv_.notify_all();
    }

    std::vector<std::uint8_t> reply_;
    std::size_t read_limit_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::uint8_t> seen_;
    bool done_ = false;
    LoopbackListener listener_;  // last: its thread uses the members above
};

// A started transport whose session is connected to port as "CORVANE0".
inline void connect_to(NetSession& s, std::uint16_t port) {
    ASSERT_EQ(s.init(), 0);
    s.sb.agent_port = port;
    ASSERT_EQ(nxNetSetName(&s.sb, nullptr, "CORVANE0", nullptr, 0), 0);
    ASSERT_EQ(nxNetConnect(&s.sb, "127.0.0.1", "CORVANE0"), 0);
}

// Bytes 0, 1, 2 ... (mod 251) as an item's data.
inline std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed = 0) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((i + seed) % 251);
    return out;
}

inline std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& v, std::size_t at, std::size_t n) {
    return std::vector<std::uint8_t>(v.begin() + static_cast<std::ptrdiff_t>(at),
                                     v.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// Reads the next item through the export and frees it; the bytes, or
// nullopt-like empty with `present` false when the out pointer was NULL.
struct ReadItem {
    std::int32_t status = 0;
    bool present = false;
    std::vector<std::uint8_t> bytes;
};
inline ReadItem read_item(CvnSessionBlock& sb, std::uint16_t expected, std::size_t length) {
    ReadItem out;
    void* data = nullptr;
    out.status = nxNetReceiveData(&sb, &data, expected);
    if (data != nullptr) {
        out.present = true;
        const auto* p = static_cast<const std::uint8_t*>(data);
        out.bytes.assign(p, p + length);
        (void)cvn::net::session_free(sb, data);
    }
    return out;
}

}  // namespace cvn::test
