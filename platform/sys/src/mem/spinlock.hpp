// The recursive spinlock's acquisition with its sleep and spin-wait steps
// passed in, so tests can drive contention without threads or real sleeps.
#pragma once

#include <cstdint>

#include "cvnsys_mem.h"

namespace cvn::sys {

struct SpinHooks {
    void* ctx = nullptr;
    // Sleeps for ms milliseconds (CvnSdSleep in the export).
    void (*sleep)(void* ctx, CvnSdStatus* st, std::uint32_t ms) = nullptr;
    // Called once per busy read of a held lock word (a CPU pause in the export).
    void (*relax)(void* ctx) = nullptr;
};

inline constexpr std::int32_t kSpinCountStart = 256;
inline constexpr std::int32_t kSpinCountMax = 512;

// Takes the lock for owner, or raises the recursion count when owner holds
// it. Spins, then sleeps 1 ms growing by x1.00001 per sleep up to 1000 ms,
// and adapts the record's spin count by +1 (no sleep) or -1 (slept).
void spinlock_acquire(CvnSdStatus* st, CvnSdSpinlock* lock, std::uint32_t owner, const SpinHooks& hooks);

}  // namespace cvn::sys
