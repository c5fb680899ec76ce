// The tick clock (milliseconds since an arbitrary start, wrapping at 2^32)
// that timers, double-click times and waits of the window stand-in read.
// Tests replace it with a ManualClock and advance it by hand, so nothing
// waits in real time.
#pragma once

#include <cstdint>
#include <memory>

#include "cvn/w32/base.hpp"

namespace cvn::w32 {

// Milliseconds on the current clock: the ManualClock in force, else the
// system's monotonic clock.
CVNW32_EXPORT std::uint32_t tick_count();

// Waits ms milliseconds: advances a ManualClock in force, else sleeps.
CVNW32_EXPORT void sleep_ms(std::uint32_t ms);

// While alive, tick_count() answers this clock's time. Clocks nest: the most
// recent one is in force, and the one before it returns when it dies. Make
// and destroy them on one thread, in reverse order; reads and advances are
// safe from any thread.
class CVNW32_EXPORT ManualClock {
public:
    explicit ManualClock(std::uint32_t start = 1000);
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    std::uint32_t now() const;
    void advance(std::uint32_t ms);
    void set(std::uint32_t ms);

    struct State;  // the clock's time, shared with the clock stack

private:
    std::unique_ptr<State> state_;
};

}  // namespace cvn::w32
