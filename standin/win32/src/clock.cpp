// The tick clock and the manual clocks tests drive. The stack of manual
// clocks is process-wide and guarded by one mutex; a clock's time is atomic.
#include "cvn/w32/clock.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "cvn/lasting.hpp"

namespace cvn::w32 {

// Reads and sleeps ask current() for the newest entry on a stack of raw State pointers, and fall
// back to the steady clock and a real sleep when the stack is empty. A ManualClock owns its State
// on the heap and pushes its address when built; the destructor takes it off before the State is
// freed. The mutex guards the stack, while the times themselves change through atomics.
struct ManualClock::State {
    explicit State(std::uint32_t start) : now(start) {}
    std::atomic<std::uint32_t> now;
};

namespace {

std::mutex& clock_lock() {
    static std::mutex m;
    return m;
}

std::vector<ManualClock::State*>& clock_stack() {
    return cvn::lasting<std::vector<ManualClock::State*>>();
}

ManualClock::State* current() {
    std::lock_guard lock(clock_lock());
    return clock_stack().empty() ? nullptr : clock_stack().back();
}

}  // namespace

std::uint32_t tick_count() {
    if (ManualClock::State* s = current()) return s->now.load();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // The cast keeps the low 32 bits, which gives the wrap: 4294967297 ms reads as 1.
    return static_cast<std::uint32_t>(ms.count());
}

void sleep_ms(std::uint32_t ms) {
    if (ManualClock::State* s = current()) {
        s->now.fetch_add(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

ManualClock::ManualClock(std::uint32_t start) : state_(std::make_unique<State>(start)) {
    std::lock_guard lock(clock_lock());
    clock_stack().push_back(state_.get());
}

ManualClock::~ManualClock() {
    {
        std::lock_guard lock(clock_lock());
        // Removed by address, so the entry goes even if it is not on top.
        std::erase(clock_stack(), state_.get());
    }
}

std::uint32_t ManualClock::now() const {
    return state_->now.load();
}
void ManualClock::advance(std::uint32_t ms) {
    state_->now.fetch_add(ms);
}
void ManualClock::set(std::uint32_t ms) {
    state_->now.store(ms);
}

}  // namespace cvn::w32
