// Global memory blocks: the allocation flags, lock counts of movable
// blocks, and the refusal of freed, foreign and made-up handles.
#include <gtest/gtest.h>

#include <cstring>

#include "cvn/w32/global_memory.hpp"

namespace cvn::w32 {
namespace {

// Exercises the global memory calls through the whole life of a block: allocate, lock, unlock,
// query and free. Fixed blocks have no lock count, movable ones count each lock, and handles that
// name no live block get a failure answer from every call. The count of blocks in use is compared
// with its value at the start, so blocks held elsewhere do not matter.
TEST(GlobalMemory, FixedZeroFilledBlockKeepsItsBytesUntilFreed) {
    const std::size_t before = global_blocks_in_use();
    const Hglobal h = GlobalAlloc(GPTR, 10);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(global_blocks_in_use(), before + 1);
    EXPECT_EQ(GlobalSize(h), 10u);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], 0) << i;
    // The literal is split because a hex escape takes every hex digit after it, and a, b and c
    // would be read as part of \x03. Four bytes are copied, without the ending NUL.
    std::memcpy(p,
                "\x03"
                "abc",
                4);
    EXPECT_EQ(GlobalLock(h), p);    // a fixed block is always at one address
    EXPECT_FALSE(GlobalUnlock(h));  // and never counts as locked
    EXPECT_EQ(GlobalFlags(h), 0u);
    EXPECT_EQ(std::memcmp(GlobalLock(h),
                          "\x03"
                          "abc",
                          4),
              0);
    EXPECT_EQ(GlobalFree(h), 0u);
    EXPECT_EQ(global_blocks_in_use(), before);
}

TEST(GlobalMemory, MovableBlockCountsItsLocks) {
    const Hglobal h = GlobalAlloc(GHND, 4);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(GlobalFlags(h), 0u);
    ASSERT_NE(GlobalLock(h), nullptr);
    ASSERT_NE(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalFlags(h), 2u);
    // Unlock answers whether the block is still locked: two locks go to 1 (true), then to 0
    // (false).
    EXPECT_TRUE(GlobalUnlock(h));
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_FALSE(GlobalUnlock(h));  // no lock left: stays at 0
    EXPECT_EQ(GlobalFlags(h), 0u);
    EXPECT_EQ(GlobalFree(h), 0u);
}

TEST(GlobalMemory, StaleForeignAndBadHandlesAreRefused) {
    const Hglobal a = GlobalAlloc(GMEM_FIXED, 8);
    ASSERT_NE(a, 0u);
    ASSERT_EQ(GlobalFree(a), 0u);
    const Hglobal b = GlobalAlloc(GMEM_FIXED, 8);
    EXPECT_NE(b, a);  // never reused
    // Freed, null, made-up, and four past a live handle: a handle must match exactly, not merely
    // lie near one.
    for (const Hglobal h : {a, Hglobal{0}, Hglobal{0x12345}, b + 4}) {
        EXPECT_EQ(GlobalLock(h), nullptr) << h;
        EXPECT_EQ(GlobalSize(h), 0u) << h;
        EXPECT_FALSE(GlobalUnlock(h)) << h;
        EXPECT_EQ(GlobalFlags(h), GMEM_INVALID_HANDLE) << h;
        // GlobalFree answers 0 on success and gives the handle back on failure.
        EXPECT_EQ(GlobalFree(h), h) << h;
    }
    EXPECT_EQ(GlobalAlloc(0x1000, 8), 0u);  // unknown flag bits
    EXPECT_EQ(GlobalFree(b), 0u);
}

TEST(GlobalMemory, HookFailsChosenAllocations) {
    set_global_alloc_hook([](std::size_t size) { return size == 7; });
    EXPECT_EQ(GlobalAlloc(GPTR, 7), 0u);
    const Hglobal h = GlobalAlloc(GPTR, 6);
    EXPECT_NE(h, 0u);
    // The hook stays installed until replaced, so without this the next 7-byte request would fail
    // too.
    set_global_alloc_hook(nullptr);
    const Hglobal k = GlobalAlloc(GPTR, 7);
    EXPECT_NE(k, 0u);
    EXPECT_EQ(GlobalFree(h), 0u);
    EXPECT_EQ(GlobalFree(k), 0u);
}

}  // namespace
}  // namespace cvn::w32
