// A stand-in for the layer's allocator in the tests that make allocations
// fail: the same three exports, with counting and failure injection.
#include "test_alloc.hpp"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <set>

namespace cvn::clues::testalloc {
namespace {

// The allocation exports pass their argument checks, then take the one mutex, ask the countdown
// whether to fail, and only then touch the heap and the set of live pointers. The control
// functions read or arm the same state under that mutex.
std::mutex g_lock;
std::set<void*> g_live;
long g_countdown = 0;
long g_calls = 0;

// Under the lock: whether this call is the one to fail.
bool failing() {
    ++g_calls;
    if (g_countdown <= 0) return false;
    // Armed with 2, the first call leaves 1 and passes and the second reaches 0 and fails. Later
    // calls find 0 and pass, so one arming fails one call.
    return --g_countdown == 0;
}

}  // namespace

void fail_after(long n) noexcept {
    std::lock_guard lock(g_lock);
    g_countdown = n;
}
long live_blocks() noexcept {
    std::lock_guard lock(g_lock);
    return static_cast<long>(g_live.size());
}
long calls() noexcept {
    std::lock_guard lock(g_lock);
    return g_calls;
}

}  // namespace cvn::clues::testalloc

using namespace cvn::clues::testalloc;

extern "C" __attribute__((visibility("default"))) std::int32_t CSLAlloc(std::int32_t size, void** block) {
    if (block == nullptr) return -15;
    *block = nullptr;
    if (size <= 0) return 0;
    std::lock_guard lock(g_lock);
    if (failing()) return -13;
    void* p = std::calloc(1, static_cast<std::size_t>(size));
    if (p == nullptr) return -13;
    g_live.insert(p);
    *block = p;
    return 0;
}

extern "C" __attribute__((visibility("default"))) std::int32_t CSLRealloc(std::int32_t size, void** block) {
    if (block == nullptr) return -15;
    if (size <= 0) return 0;
    // Handed over before the lock is taken, since CSLAlloc locks the same non-recursive mutex. The
    // call is also counted once this way.
    if (*block == nullptr) return CSLAlloc(size, block);
    std::lock_guard lock(g_lock);
    // A refusal leaves the caller's block valid and unchanged.
    if (failing()) return -13;
    void* p = std::realloc(*block, static_cast<std::size_t>(size));
    if (p == nullptr) return -13;
    if (g_live.erase(*block) != 0) g_live.insert(p);
    *block = p;
    return 0;
}

extern "C" __attribute__((visibility("default"))) std::int32_t CSLFree(void* block) {
    if (block == nullptr) return 0;
    {
        std::lock_guard lock(g_lock);
        g_live.erase(block);
    }
    std::free(block);
    return 0;
}
