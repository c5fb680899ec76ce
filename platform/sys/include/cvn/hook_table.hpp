// A fixed table of hooks that the parts of a library register with its
// core once, at load, with static registrations in their own files, so
// that the core names none of them. The hooks run in the order they were
// added. The table is filled before any thread runs it; the count is
// published with release order so that a reader sees every hook it counts.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace cvn {

template <class Hook, std::size_t Capacity>
class HookTable {
public:
    // Adds hook; false, nothing added, for null or a full table.
    bool add(Hook hook) noexcept {
        const std::size_t n = count_.load(std::memory_order_relaxed);
        if (hook == nullptr || n == Capacity) return false;
        hooks_[n] = hook;
        count_.store(n + 1, std::memory_order_release);
        return true;
    }

    // Runs every hook added with the arguments.
    template <class... Args>
    void run(Args&... args) const {
        const std::size_t n = count_.load(std::memory_order_acquire);
        for (std::size_t i = 0; i < n; ++i) hooks_[i](args...);
    }

private:
    std::array<Hook, Capacity> hooks_{};
    std::atomic<std::size_t> count_{0};
};

}  // namespace cvn
