// The counting heap and the test session block over it.
#include "cvn/test/test_session.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace cvn::test {
namespace {

// Counts the memory calls made through a session block and can make a chosen one fail, so that a
// test can look for leaks, double frees and bad handling of errors. The functions in the block are
// plain pointers with no context argument, so allocate, reallocate and release find their heap
// through this pointer, which the constructor sets and the destructor clears. A TestSession fills
// its block with these functions or with their sd_ wrappers. A TestHeap must therefore exist
// before one of them is called, or heap() aborts.
TestHeap* g_heap = nullptr;

TestHeap& heap() {
    if (g_heap == nullptr) {
        ADD_FAILURE() << "no TestHeap is active";
        std::abort();
    }
    return *g_heap;
}

}  // namespace

TestHeap::TestHeap() {
    if (g_heap != nullptr) ADD_FAILURE() << "a TestHeap is already active";
    g_heap = this;
}

TestHeap::~TestHeap() {
    for (const auto& [block, size] : live_) std::free(const_cast<void*>(block));
    if (g_heap == this) g_heap = nullptr;
}

void TestHeap::fail_at(std::size_t n, std::int32_t status) {
    // The counter restarts at zero, so n counts from this call on and not from the heap's
    // creation.
    fail_at_ = n;
    fail_status_ = status;
    calls_ = 0;
}

void TestHeap::fail_free_at(std::size_t n, std::int32_t status) {
    free_fail_at_ = n;
    free_fail_status_ = status;
    free_calls_ = 0;
}

std::size_t TestHeap::live_bytes() const {
    std::size_t total = 0;
    for (const auto& [block, size] : live_) total += size;
    return total;
}

// The count includes calls that fail: after fail_at(3, s), calls 1 and 2 work, 3 returns s and 4
// works again. Allocate and reallocate share the count, and n = 0 turns the failure off.
bool TestHeap::should_fail() {
    return ++calls_ == fail_at_ && fail_at_ != 0;
}

std::int32_t TestHeap::allocate(std::uint32_t size, void** block) {
    TestHeap& h = heap();
    if (h.should_fail()) return h.fail_status_;
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) return 1130203;
    h.live_[p] = size;
    *block = p;
    return 0;
}

std::int32_t TestHeap::reallocate(std::uint32_t size, void** block) {
    TestHeap& h = heap();
    if (h.should_fail()) return h.fail_status_;
    void* old = *block;
    // A null old block is accepted and makes this a plain allocation, as realloc does.
    if (old != nullptr && h.live_.count(old) == 0) {
        ADD_FAILURE() << "reallocate of a block this heap does not hold";
        return 1130001;
    }
    void* p = std::realloc(old, size == 0 ? 1 : size);
    if (p == nullptr) return 1130203;
    // The old entry goes first because realloc may return the same address; erasing it after the
    // insert would drop the new entry.
    if (old != nullptr) h.live_.erase(old);
    h.live_[p] = size;
    *block = p;
    return 0;
}

std::int32_t TestHeap::release(void* block) {
    TestHeap& h = heap();
    ++h.frees_;
    // An injected failure returns before the block is touched, so it stays in live_ and still
    // counts in live_bytes().
    if (++h.free_calls_ == h.free_fail_at_ && h.free_fail_at_ != 0) return h.free_fail_status_;
    if (block == nullptr) return 0;
    if (h.live_.erase(block) != 1) {
        ADD_FAILURE() << "free of a block this heap does not hold (freed twice?)";
        return 1130001;
    }
    std::free(block);
    return 0;
}

std::int32_t TestHeap::sd_allocate(CvnSdStatus* status, std::uint32_t, std::uint32_t size, void** block) {
    const std::int32_t rc = allocate(size, block);
    if (status != nullptr) status->status = static_cast<std::uint32_t>(rc);
    return rc;
}

std::int32_t TestHeap::sd_reallocate(CvnSdStatus* status, std::uint32_t size, void* old_block, void** block) {
    *block = old_block;
    // *block now holds the old address and keeps it when the call fails.
    const std::int32_t rc = reallocate(size, block);
    if (status != nullptr) status->status = static_cast<std::uint32_t>(rc);
    return rc;
}

std::int32_t TestHeap::sd_release(CvnSdStatus* status, void* block) {
    const std::int32_t rc = release(block);
    if (status != nullptr) status->status = static_cast<std::uint32_t>(rc);
    return rc;
}

TestSession::TestSession(AllocStyle style, std::uint32_t api_version) {
    block_.api_version = api_version;
    const auto s = static_cast<std::uint8_t>(style);
    block_.alloc_style = block_.realloc_style = block_.free_style = s;
    if (style == AllocStyle::Caller) {
        block_.alloc_fn.caller = &TestHeap::allocate;
        block_.realloc_fn.caller = &TestHeap::reallocate;
        block_.free_fn.caller = &TestHeap::release;
    } else {
        block_.alloc_fn.builtin = &TestHeap::sd_allocate;
        block_.realloc_fn.builtin = &TestHeap::sd_reallocate;
        block_.free_fn.builtin = &TestHeap::sd_release;
        block_.status_pair = &status_;
    }
}

}  // namespace cvn::test
