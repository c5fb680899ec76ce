// A session block for tests over a counting heap: every allocate,
// reallocate and free of the code under test goes through TestHeap, which
// counts the calls, knows the live blocks and can fail its n-th
// allocating call. The block can use either allocator style: the caller's
// functions (style 0) or the built-in form (style 1, status pair first),
// both served by the same heap.
//
// Style-0 callbacks carry no user context, so the heap is process-wide: one
// TestHeap is active at a time (constructing a second one fails the test).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "cvnsession.h"

namespace cvn::test {

class TestHeap {
public:
    TestHeap();
    ~TestHeap();
    TestHeap(const TestHeap&) = delete;
    TestHeap& operator=(const TestHeap&) = delete;

    // Fails the n-th allocating call (allocate or reallocate) counted from
    // now, with `status`; 0 never fails. The count of calls restarts.
    void fail_at(std::size_t n, std::int32_t status = 1130203);
    // Fails the n-th free call counted from now with `status` (the block
    // stays live); 0 never fails.
    void fail_free_at(std::size_t n, std::int32_t status = 1130001);
    // Allocating calls since the last fail_at (or since construction).
    std::size_t calls() const { return calls_; }
    // Free calls since construction.
    std::size_t frees() const { return frees_; }
    // Blocks allocated and not yet freed.
    std::size_t live_blocks() const { return live_.size(); }
    // Bytes of the live blocks.
    std::size_t live_bytes() const;
    // Whether block is a live block of this heap.
    bool is_live(const void* block) const { return live_.count(block) != 0; }

    // The caller's form (style 0).
    static std::int32_t allocate(std::uint32_t size, void** block);
    static std::int32_t reallocate(std::uint32_t size, void** block);
    static std::int32_t release(void* block);
    // The built-in form (style 1); the status pair receives the failure.
    static std::int32_t sd_allocate(CvnSdStatus* status, std::uint32_t reserved, std::uint32_t size,
                                    void** block);
    static std::int32_t sd_reallocate(CvnSdStatus* status, std::uint32_t size, void* old_block, void** block);
    static std::int32_t sd_release(CvnSdStatus* status, void* block);

private:
    bool should_fail();

    std::size_t calls_ = 0;
    std::size_t frees_ = 0;
    std::size_t fail_at_ = 0;
    std::int32_t fail_status_ = 0;
    std::size_t free_calls_ = 0;
    std::size_t free_fail_at_ = 0;
    std::int32_t free_fail_status_ = 0;
    std::map<const void*, std::size_t> live_;
};

enum class AllocStyle { Caller = CVN_ALLOC_CALLER, Builtin = CVN_ALLOC_BUILTIN };

// A zeroed session block whose three allocator functions are the heap's,
// in the style given, with the caller's API version and no transport.
class TestSession {
public:
    explicit TestSession(AllocStyle style = AllocStyle::Caller, std::uint32_t api_version = 0x50200);
    CvnSessionBlock* get() { return &block_; }
    CvnSessionBlock& operator*() { return block_; }
    CvnSessionBlock* operator->() { return &block_; }

private:
    CvnSessionBlock block_{};
    CvnSdStatus status_{};
};

}  // namespace cvn::test
