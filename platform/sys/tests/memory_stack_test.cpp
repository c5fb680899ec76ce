// Memory stacks: chunk sizes from the page arithmetic, alignment, spare
// chunk reuse, pops to foreign addresses and the refused wrap-around push.
#include <cstdint>
#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "cvnsys_mem.h"
#include "memory_stack.hpp"

namespace {

using cvn::sys::ChunkAllocator;

// Heap allocator that counts what it hands out and can refuse allocations
// (all of them from the n-th on, or any larger than a limit).
struct CountingHeap {
    int allocs = 0;
    int frees = 0;
    int fail_from = 0;          // 0: never
    uint32_t refuse_above = 0;  // 0: no limit
    std::set<void*> live;
    std::vector<uint32_t> sizes;  // every size asked for

    ChunkAllocator allocator() {
        ChunkAllocator a;
        a.ctx = this;
        a.alloc = [](void* ctx, CvnSdStatus* st, uint32_t size, void** out) -> int32_t {
            auto* h = static_cast<CountingHeap*>(ctx);
            h->sizes.push_back(size);
            ++h->allocs;
            if ((h->fail_from != 0 && h->allocs >= h->fail_from) ||
                (h->refuse_above != 0 && size > h->refuse_above)) {
                if (st != nullptr) *st = {CVNSD_NO_MEMORY, 12};
                return CVNSD_NO_MEMORY;
            }
            const int32_t rc = CvnSdMemAlloc(st, 0, size, out);
            if (rc == 0) h->live.insert(*out);
            return rc;
        };
        a.free = [](void* ctx, CvnSdStatus* st, void* block) -> int32_t {
            auto* h = static_cast<CountingHeap*>(ctx);
            ++h->frees;
            h->live.erase(block);
            return CvnSdMemFree(st, block);
        };
        return a;
    }
};

struct Stack {
    CountingHeap heap;
    ChunkAllocator a = heap.allocator();
    CvnSdMemStack* s = nullptr;
    Stack(uint32_t alignment, uint32_t chunk, uint32_t page = 4096) {
        EXPECT_EQ(cvn::sys::mem_stack_create(nullptr, &s, alignment, chunk, page, a), 0);
    }
    ~Stack() {
        if (s != nullptr) {
            EXPECT_EQ(cvn::sys::mem_stack_delete(nullptr, s, a), 0);
        }
        EXPECT_TRUE(heap.live.empty());
    }
    void* push(uint32_t size) {
        void* p = nullptr;
        EXPECT_EQ(cvn::sys::mem_stack_push(nullptr, s, size, &p, a), 0);
        return p;
    }
    int32_t pop(void* p) { return cvn::sys::mem_stack_pop(nullptr, s, p, a); }
};

const uint32_t kBase = cvn::sys::mem_stack_header_base();  // 16 with 8-byte pointers

TEST(MemStack, StandardChunkSizeFollowsPages) {
    struct Case {
        uint32_t page, requested, want;
    };
    const Case cases[] = {
        {4096, 1000, 3968},  // 4096 - 128
        {4096, 3968, 3968},
        {4096, 3969, 8064},  // 8192 - 128
        {4096, 0, 3968},
        {8192, 1, 8064},
        {1, 1000, 1000},                 // page size 1: as requested
        {4096, 0xFFFFFFE0, 0xFFFFFFE0},  // capped at the largest allocation
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        Stack k(8, c.requested, c.page);
        EXPECT_EQ(k.s->chunk_size, c.want);
        EXPECT_EQ(k.s->page_size, c.page);
        EXPECT_EQ(k.s->max_alloc, 0xFFFFFFE0u);
        EXPECT_EQ(k.s->current, nullptr);
        EXPECT_EQ(k.s->spare, nullptr);
        EXPECT_EQ(k.s->top, k.s->header_size);
        EXPECT_EQ(k.heap.allocs, 1);  // the record only
    }
}

TEST(MemStack, AlignmentSetsHeaderAndBlockAddresses) {
    struct Case {
        uint32_t alignment, header;
    };
    const Case cases[] = {{1, kBase}, {2, kBase}, {4, kBase}, {8, kBase}, {16, 16}, {32, 32}, {64, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        Stack k(c.alignment, 1000);
        EXPECT_EQ(k.s->header_size, c.header);
        const auto* chunk = static_cast<unsigned char*>(k.push(3)) - c.header;
        for (uint32_t size : {1u, 5u, 7u, 100u}) {
            const auto off = static_cast<size_t>(static_cast<unsigned char*>(k.push(size)) - chunk);
            EXPECT_EQ(off % c.alignment, 0u);
        }
    }
    Stack packed(1, 1000);
    auto* a = static_cast<unsigned char*>(packed.push(3));
    auto* b = static_cast<unsigned char*>(packed.push(5));
    EXPECT_EQ(b - a, 3);  // alignment 1: no padding
}

TEST(MemStack, CreateRefusesBadArguments) {
    CountingHeap heap;
    const ChunkAllocator a = heap.allocator();
    CvnSdMemStack* s = reinterpret_cast<CvnSdMemStack*>(0x1);
    for (uint32_t alignment : {0u, 3u, 12u}) {
        CvnSdStatus st{};
        EXPECT_EQ(cvn::sys::mem_stack_create(&st, &s, alignment, 100, 4096, a), CVNSD_BAD_ARG);
        EXPECT_EQ(st.status, static_cast<uint32_t>(CVNSD_BAD_ARG));
    }
    EXPECT_EQ(cvn::sys::mem_stack_create(nullptr, nullptr, 8, 100, 4096, a), CVNSD_BAD_ARG);
    // An oversized chunk size leaves nothing allocated and hands back NULL.
    EXPECT_EQ(cvn::sys::mem_stack_create(nullptr, &s, 8, 0xFFFFFFE1, 4096, a), CVNSD_BAD_ARG);
    EXPECT_EQ(s, nullptr);
    EXPECT_TRUE(heap.live.empty());
    heap.fail_from = 1;
    CvnSdStatus st{};
    EXPECT_EQ(cvn::sys::mem_stack_create(&st, &s, 8, 100, 4096, a), CVNSD_NO_MEMORY);
    EXPECT_EQ(st.status, static_cast<uint32_t>(CVNSD_NO_MEMORY));
}

TEST(MemStack, PushFillsChunksAndPopReusesTheSpare) {
    Stack k(8, 1000);  // chunks of 3968
    const uint32_t room = 3968 - k.s->header_size;
    void* first = k.push(room);  // fills the first chunk exactly
    void* bottom = k.s->current;
    EXPECT_EQ(k.heap.allocs, 2);
    EXPECT_EQ(static_cast<unsigned char*>(first), static_cast<unsigned char*>(bottom) + k.s->header_size);

    void* crossing = k.push(8);  // opens a second chunk
    void* second = k.s->current;
    EXPECT_EQ(k.heap.allocs, 3);
    EXPECT_EQ(cvn::sys::mem_stack_chunk_below(second), bottom);
    EXPECT_EQ(cvn::sys::mem_stack_chunk_size(second), 3968u);

    ASSERT_EQ(k.pop(crossing), 0);  // the block lies in the second chunk: it stays current
    EXPECT_EQ(k.s->current, second);
    EXPECT_EQ(k.s->top, k.s->header_size);
    EXPECT_EQ(k.push(8), crossing);
    EXPECT_EQ(k.heap.allocs, 3);

    ASSERT_EQ(k.pop(first), 0);  // back into the first chunk: second kept as spare
    EXPECT_EQ(k.s->current, bottom);
    EXPECT_EQ(k.s->spare, second);
    EXPECT_EQ(k.s->top, k.s->header_size);
    EXPECT_EQ(k.heap.frees, 0);

    EXPECT_EQ(k.push(room), first);
    EXPECT_EQ(k.push(8), crossing);  // crosses again: the spare comes back, no heap traffic
    EXPECT_EQ(k.s->spare, nullptr);
    EXPECT_EQ(k.s->current, second);
    EXPECT_EQ(k.heap.allocs, 3);

    // Two chunks above the target: the one directly above becomes the
    // spare, the one above that (standard size too) is freed.
    void* third_block = k.push(room);
    EXPECT_NE(k.s->current, second);
    EXPECT_EQ(k.heap.allocs, 4);
    (void)third_block;
    ASSERT_EQ(k.pop(first), 0);
    EXPECT_EQ(k.s->current, bottom);
    EXPECT_EQ(k.s->spare, second);
    EXPECT_EQ(k.heap.frees, 1);
}

TEST(MemStack, OversizedBlockGetsItsOwnChunkThatIsNotKept) {
    Stack k(8, 1000);
    void* small = k.push(16);
    void* big = k.push(5000);  // 16 + 5000 + 128 -> 8192 -> chunk of 8064
    (void)big;
    EXPECT_EQ(cvn::sys::mem_stack_chunk_size(k.s->current), 8064u);
    ASSERT_EQ(k.pop(big), 0);  // still in the big chunk
    EXPECT_EQ(cvn::sys::mem_stack_chunk_size(k.s->current), 8064u);
    ASSERT_EQ(k.pop(small), 0);
    EXPECT_EQ(k.s->spare, nullptr);  // not the standard size: freed
    EXPECT_EQ(k.heap.frees, 1);

    Stack unpaged(1, 100, 1);  // page size 1: header + size exactly
    unpaged.push(300);
    EXPECT_EQ(cvn::sys::mem_stack_chunk_size(unpaged.s->current), kBase + 300);
}

TEST(MemStack, PopOutsideEveryChunkChangesNothing) {
    Stack k(8, 1000);
    int local = 0;
    EXPECT_EQ(k.pop(&local), CVNSD_BAD_ARG);  // no chunk at all yet
    void* p = k.push(64);
    k.push(32);
    const uint32_t top = k.s->top;
    CvnSdStatus st{};
    EXPECT_EQ(cvn::sys::mem_stack_pop(&st, k.s, &local, k.a), CVNSD_BAD_ARG);
    EXPECT_EQ(st.status, static_cast<uint32_t>(CVNSD_BAD_ARG));
    // The header itself and the first byte past the chunk lie in no block area.
    EXPECT_EQ(k.pop(k.s->current), CVNSD_BAD_ARG);
    EXPECT_EQ(k.pop(static_cast<unsigned char*>(k.s->current) + 3968), CVNSD_BAD_ARG);
    EXPECT_EQ(k.s->top, top);
    // An address inside the block area that no push gave is accepted.
    EXPECT_EQ(k.pop(static_cast<unsigned char*>(p) + 3), 0);
    EXPECT_EQ(k.s->top, static_cast<uint32_t>(static_cast<unsigned char*>(p) + 3 -
                                              static_cast<unsigned char*>(k.s->current)));
}

TEST(MemStack, PushNearTheLimitIsNotTakenForAFit) {
    Stack k(8, 1000);
    k.push(3000);  // top now near 3016 in a chunk of 3968
    const uint32_t h = k.s->header_size;
    k.heap.refuse_above = 1 << 20;
    // size + top passes 2^32: in 32 bits it would wrap to a small number and
    // seem to fit the current chunk. It needs a chunk of its own instead.
    const uint32_t huge = 0xFFFFFFE0 - h;
    void* out = reinterpret_cast<void*>(0x1);
    const void* current = k.s->current;
    const uint32_t top = k.s->top;
    CvnSdStatus st{};
    EXPECT_EQ(cvn::sys::mem_stack_push(&st, k.s, huge, &out, k.a), CVNSD_NO_MEMORY);
    EXPECT_EQ(k.heap.sizes.back(), 0xFFFFFFE0u);  // capped at the largest allocation
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(k.s->current, current);
    EXPECT_EQ(k.s->top, top);
    // One byte more than the largest allocation less the header is refused outright.
    const int before = k.heap.allocs;
    EXPECT_EQ(cvn::sys::mem_stack_push(&st, k.s, huge + 1, &out, k.a), CVNSD_BAD_ARG);
    EXPECT_EQ(cvn::sys::mem_stack_push(&st, k.s, 0xFFFFFFFF, &out, k.a), CVNSD_BAD_ARG);
    EXPECT_EQ(k.heap.allocs, before);
}

TEST(MemStack, EveryAllocationCanFail) {
    for (int fail_at = 1;; ++fail_at) {
        CountingHeap heap;
        heap.fail_from = fail_at;
        const ChunkAllocator a = heap.allocator();
        CvnSdMemStack* s = nullptr;
        int32_t rc = cvn::sys::mem_stack_create(nullptr, &s, 8, 100, 4096, a).code();
        void* p = nullptr;
        if (rc == 0) rc = cvn::sys::mem_stack_push(nullptr, s, 3000, &p, a);
        if (rc == 0) rc = cvn::sys::mem_stack_push(nullptr, s, 3000, &p, a);
        if (rc == 0) rc = cvn::sys::mem_stack_push(nullptr, s, 9000, &p, a);
        if (s != nullptr) {
            EXPECT_EQ(cvn::sys::mem_stack_delete(nullptr, s, a), 0);
        }
        EXPECT_TRUE(heap.live.empty());
        if (rc == 0) break;
        EXPECT_EQ(rc, CVNSD_NO_MEMORY);
    }
}

TEST(MemStack, ExportsWorkOnTheHeap) {
    CvnSdStatus st{};
    EXPECT_EQ(CvnSdMemStackCreate(&st, nullptr, 8, 100), CVNSD_BAD_ARG);
    CvnSdMemStack* s = nullptr;
    ASSERT_EQ(CvnSdMemStackCreate(&st, &s, 8, 100), 0);
    void* a = nullptr;
    void* b = nullptr;
    EXPECT_EQ(CvnSdMemStackAllocAndPush(nullptr, nullptr, 8, &a), CVNSD_BAD_ARG);
    EXPECT_EQ(CvnSdMemStackAllocAndPush(nullptr, s, 8, nullptr), CVNSD_BAD_ARG);
    ASSERT_EQ(CvnSdMemStackAllocAndPush(&st, s, 8, &a), 0);
    ASSERT_EQ(CvnSdMemStackAllocAndPush(&st, s, 20000, &b), 0);
    std::memset(b, 1, 20000);
    EXPECT_EQ(CvnSdMemStackPopAndFree(nullptr, nullptr, a), CVNSD_BAD_ARG);
    EXPECT_EQ(CvnSdMemStackPopAndFree(&st, s, a), 0);
    EXPECT_EQ(CvnSdMemStackDelete(nullptr, nullptr), CVNSD_BAD_ARG);
    EXPECT_EQ(CvnSdMemStackDelete(&st, s), 0);
    EXPECT_EQ(st.status, 0u);
}

}  // namespace
