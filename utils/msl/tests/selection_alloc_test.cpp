// Rules handed out with an instance allocator that fails the first, second,
// ... allocation: each failure gives the allocator's status, leaves nothing
// allocated and the out values unchanged.
#include <gtest/gtest.h>

#include "msl_world.hpp"

namespace cvn::msl::test {
namespace {

constexpr std::int32_t kHeapFailure = 1130203;

void fill(CMemberSelect& o) {
    // Two relationship conditions (a value block each) with sub-items.
    const msl_data_t rules[] = {element("East", 4, 3, 2), element("E*", 5),          element("Big", 6),
                                element("West", 4, 1, 1), element("Gen2,Market", 2), element("South", 1)};
    ASSERT_EQ(o.SetSelection("Market", rules, 6).code(), 0);
}

TEST(SelectionAlloc, ChainFailsCleanlyAtEveryAllocation) {
    MslWorld w;
    MSL_HANDLE m = w.handle();
    fill(*find_object(m));
    auto* sentinel = reinterpret_cast<msl_data5_t*>(&w);
    std::size_t failures = 0;
    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        const std::size_t live = w.heap.live_blocks();
        msl_data5_t* first = sentinel;
        w.heap.fail_at(n, kHeapFailure);
        const std::int32_t rc = mslGetSelectionFromDim(m, "Market", &first);
        w.heap.fail_at(0);
        if (rc == 0) {
            // Six nodes and two value blocks.
            EXPECT_EQ(n, 9u);
            EXPECT_EQ(w.heap.live_blocks(), live + 8);
            EXPECT_EQ(mslFreeSelection(m, first), 0);
            EXPECT_EQ(w.heap.live_blocks(), live);
            break;
        }
        ++failures;
        EXPECT_EQ(rc, kHeapFailure);
        EXPECT_EQ(first, sentinel);
        EXPECT_EQ(w.heap.live_blocks(), live);
        ASSERT_LT(n, 20u);
    }
    EXPECT_EQ(failures, 8u);
}

TEST(SelectionAlloc, ArrayFailsCleanly) {
    MslWorld w;
    auto o = w.object();
    fill(*o);
    auto* sentinel = reinterpret_cast<msl_data_t*>(&w);
    msl_data_t* array = sentinel;
    std::uint32_t count = 77;
    const std::size_t live = w.heap.live_blocks();
    w.heap.fail_at(1, kHeapFailure);
    EXPECT_EQ(o->GetSelection("Market", &array, &count).code(), kHeapFailure);
    w.heap.fail_at(0);
    EXPECT_EQ(array, sentinel);
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(w.heap.live_blocks(), live);

    ASSERT_EQ(o->GetSelection("Market", &array, &count).code(), 0);
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(w.heap.live_blocks(), live + 1);
    EXPECT_EQ(CvnFree(w.h, array), 0);
}

// An allocator that answers 0 without a block: the client API turns that
// into its own failure, which the operation returns, keeping nothing.
std::int32_t null_block(std::uint32_t, void** block) {
    *block = nullptr;
    return 0;
}

TEST(SelectionAlloc, ANullBlockIsAFailure) {
    MslWorld w;
    auto o = w.object();
    fill(*o);
    const std::size_t live = w.heap.live_blocks();
    CvnSessionBlock& sb = *w.h->session_template;
    const CvnAllocSlot saved = sb.alloc_fn;
    sb.alloc_fn.caller = &null_block;
    void* block = nullptr;
    const std::int32_t api_answer = CvnAlloc(w.h, 4, &block);
    msl_data5_t* first = nullptr;
    const std::int32_t chain_answer = o->GetSelection("Market", &first).code();
    msl_data_t* array = nullptr;
    std::uint32_t count = 0;
    const std::int32_t array_answer = o->GetSelection("Market", &array, &count).code();
    sb.alloc_fn = saved;
    EXPECT_NE(api_answer, 0);
    EXPECT_EQ(chain_answer, api_answer);
    EXPECT_EQ(array_answer, api_answer);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(w.heap.live_blocks(), live);
}

}  // namespace
}  // namespace cvn::msl::test
