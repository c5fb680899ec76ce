// What the engine's tests share: a counting heap with a session block in
// either allocator style, and a loop that runs an operation failing each
// allocating call in turn.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "cvn/test/test_session.hpp"
#include "outline_text.hpp"

namespace cvn::outline::test {

// A field of a packed record by value, for the test macros (which bind
// references, and a packed field may sit at any address).
template <class T>
T val(T v) {
    return v;
}

// A status no allocator of the suite uses, so a test sees that the
// engine returns the allocator's status unchanged.
constexpr std::int32_t kHeapRefused = 1130777;

constexpr cvn::test::AllocStyle kBothStyles[] = {cvn::test::AllocStyle::Caller,
                                                 cvn::test::AllocStyle::Builtin};

// Runs op with the first, second, ... allocating call failing until it
// succeeds. Every failing run must answer kHeapRefused and leave no block
// live but the `base` blocks live before (an outline's, say) once `cleanup`
// has run on what op reported; returns the number of allocating calls of
// the successful run.
inline std::size_t fail_each_allocation(cvn::test::TestHeap& heap, const std::function<std::int32_t()>& op,
                                        const std::function<void()>& cleanup, std::size_t base = 0) {
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        heap.fail_at(n, kHeapRefused);
        const std::int32_t rc = op();
        if (rc == 0) {
            const std::size_t calls = heap.calls();
            heap.fail_at(0);
            cleanup();
            EXPECT_EQ(heap.live_blocks(), base);
            EXPECT_LT(calls, n) << "the successful run made the failing call";
            return calls;
        }
        EXPECT_EQ(rc, kHeapRefused);
        cleanup();
        EXPECT_EQ(heap.live_blocks(), base);
        if (rc != kHeapRefused || n > 10000) return 0;
    }
}

}  // namespace cvn::outline::test
