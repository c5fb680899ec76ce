// Memory stacks: a last-in, first-out arena over page-sized heap chunks with
// one spare chunk kept for reuse. Push places a block on top, pop releases a
// block and everything pushed after it. Sizes are computed in 64 bits so
// that a size near the largest allocation cannot wrap into a bogus fit.
#include "memory_stack.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "status_pair.hpp"

namespace cvn::sys {
namespace {

// Chunk header as laid down at the start of every chunk; padding up to the
// stack's header size follows.
struct ChunkHeader {
    std::uint32_t size;  // the whole chunk, header included
    void* below;         // chunk under this one, or null
};

constexpr std::uint32_t kHeapOverhead = 128;  // chunk + overhead fills whole pages

std::uint64_t round_up(std::uint64_t v, std::uint64_t unit) {
    return (v + unit - 1) / unit * unit;
}

ChunkHeader* header(void* chunk) {
    return static_cast<ChunkHeader*>(chunk);
}
const ChunkHeader* header(const void* chunk) {
    return static_cast<const ChunkHeader*>(chunk);
}

std::uintptr_t addr(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

}  // namespace

std::uint32_t mem_stack_header_base() {
    return static_cast<std::uint32_t>(sizeof(ChunkHeader));
}
std::uint32_t mem_stack_chunk_size(const void* chunk) {
    return header(chunk)->size;
}
void* mem_stack_chunk_below(const void* chunk) {
    return header(chunk)->below;
}

Status mem_stack_create(CvnSdStatus* st, CvnSdMemStack** out, std::uint32_t alignment,
                        std::uint32_t chunk_size, std::uint32_t page_size, const ChunkAllocator& a) {
    if (out == nullptr || alignment == 0 || (alignment & (alignment - 1)) != 0) {
        return Status(set_status(st, CVNSD_BAD_ARG));
    }
    const std::uint32_t max_alloc = CVNSD_MAX_ALLOC;
    if (chunk_size > max_alloc) {
        // Refused before anything is allocated, so the caller owns nothing.
        *out = nullptr;
        return Status(set_status(st, CVNSD_BAD_ARG));
    }
    void* block = nullptr;
    if (const Status got(a.alloc(a.ctx, st, sizeof(CvnSdMemStack), &block)); !got.ok()) return got;
    auto* s = static_cast<CvnSdMemStack*>(block);
    if (page_size == 0) page_size = 1;
    const std::uint64_t header_size = round_up(mem_stack_header_base(), alignment);
    std::uint64_t standard = chunk_size;
    if (page_size != 1)
        standard = round_up(std::uint64_t{chunk_size} + kHeapOverhead, page_size) - kHeapOverhead;
    s->page_size = page_size;
    s->max_alloc = max_alloc;
    s->alignment = alignment;
    s->header_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(header_size, UINT32_MAX));
    s->top = s->header_size;
    s->chunk_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(standard, max_alloc));
    s->current = nullptr;
    s->spare = nullptr;
    *out = s;
    return Status(set_status(st, 0));
}

std::int32_t mem_stack_push(CvnSdStatus* st, CvnSdMemStack* s, std::uint32_t size, void** out,
                            const ChunkAllocator& a) {
    if (s == nullptr || out == nullptr) return set_status(st, CVNSD_BAD_ARG);
    const std::uint64_t h = s->header_size;
    const std::uint64_t need = h + size;  // 64-bit: cannot wrap
    if (need > s->max_alloc) return set_status(st, CVNSD_BAD_ARG);

    std::uint64_t top = s->top;
    void* chunk = s->current;
    if (chunk == nullptr || top + size > header(chunk)->size) {
        std::uint64_t chosen = s->chunk_size;
        if (chosen < need) {
            chosen = s->page_size == 1 ? need : round_up(need + kHeapOverhead, s->page_size) - kHeapOverhead;
            chosen = std::min<std::uint64_t>(chosen, s->max_alloc);
        }
        if (s->spare != nullptr && header(s->spare)->size == chosen) {
            chunk = s->spare;
            s->spare = nullptr;
        } else {
            void* fresh = nullptr;
            if (const std::int32_t rc = a.alloc(a.ctx, st, static_cast<std::uint32_t>(chosen), &fresh);
                rc != 0) {
                return rc;  // nothing linked yet: the stack is unchanged
            }
            chunk = fresh;
            header(chunk)->size = static_cast<std::uint32_t>(chosen);
        }
        header(chunk)->below = s->current;
        s->current = chunk;
        top = h;
    }
    *out = static_cast<unsigned char*>(chunk) + top;
    std::uint64_t next = top + size;
    if (s->alignment != 1) next = round_up(next, s->alignment);
    // Past the chunk's end only means the next push starts a new chunk.
    s->top = static_cast<std::uint32_t>(std::min<std::uint64_t>(next, UINT32_MAX));
    return set_status(st, 0);
}

std::int32_t mem_stack_pop(CvnSdStatus* st, CvnSdMemStack* s, void* block, const ChunkAllocator& a) {
    if (s == nullptr) return set_status(st, CVNSD_BAD_ARG);
    const std::uintptr_t p = addr(block);
    void* target = s->current;
    while (target != nullptr) {
        const std::uintptr_t c = addr(target);
        if (c + s->header_size <= p && p < c + header(target)->size) break;
        target = header(target)->below;
    }
    if (target == nullptr) return set_status(st, CVNSD_BAD_ARG);

    while (s->current != target) {
        void* x = s->current;
        void* below = header(x)->below;
        // Unlink first, and count the chunk below as full: a failed free then
        // leaves a stack whose next push starts a fresh chunk.
        s->current = below;
        s->top = below != nullptr ? header(below)->size : s->header_size;
        if (below == target && s->spare == nullptr && header(x)->size == s->chunk_size) {
            s->spare = x;
            break;
        }
        if (const std::int32_t rc = a.free(a.ctx, nullptr, x); rc != 0) return set_status(st, rc);
    }
    s->current = target;
    s->top = static_cast<std::uint32_t>(p - addr(target));
    return set_status(st, 0);
}

Status mem_stack_delete(CvnSdStatus* st, CvnSdMemStack* s, const ChunkAllocator& a) {
    if (s == nullptr) return Status(set_status(st, CVNSD_BAD_ARG));
    void* spare = s->spare;
    void* chunk = s->current;
    if (const Status freed(a.free(a.ctx, st, s)); !freed.ok()) return freed;
    if (spare != nullptr) {
        if (const Status freed(a.free(a.ctx, st, spare)); !freed.ok()) return freed;
    }
    while (chunk != nullptr) {
        void* below = header(chunk)->below;
        if (const Status freed(a.free(a.ctx, st, chunk)); !freed.ok()) return freed;
        chunk = below;
    }
    return Status(set_status(st, 0));
}

namespace {

std::int32_t heap_alloc(void*, CvnSdStatus* st, std::uint32_t size, void** out) {
    return CvnSdMemAlloc(st, 0, size, out);
}
std::int32_t heap_free(void*, CvnSdStatus* st, void* block) {
    return CvnSdMemFree(st, block);
}

constexpr ChunkAllocator kHeap{nullptr, heap_alloc, heap_free};

std::uint32_t os_page_size() {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::uint32_t>(page) : 4096u;
}

}  // namespace
}  // namespace cvn::sys

CVNSYS_API int32_t CvnSdMemStackCreate(CvnSdStatus* st, CvnSdMemStack** out, uint32_t alignment,
                                       uint32_t chunk_size) {
    return cvn::sys::mem_stack_create(st, out, alignment, chunk_size, cvn::sys::os_page_size(),
                                      cvn::sys::kHeap)
        .code();
}

CVNSYS_API int32_t CvnSdMemStackAllocAndPush(CvnSdStatus* st, CvnSdMemStack* stack, uint32_t size,
                                             void** out) {
    return cvn::sys::mem_stack_push(st, stack, size, out, cvn::sys::kHeap);
}

CVNSYS_API int32_t CvnSdMemStackPopAndFree(CvnSdStatus* st, CvnSdMemStack* stack, void* block) {
    return cvn::sys::mem_stack_pop(st, stack, block, cvn::sys::kHeap);
}

CVNSYS_API int32_t CvnSdMemStackDelete(CvnSdStatus* st, CvnSdMemStack* stack) {
    return cvn::sys::mem_stack_delete(st, stack, cvn::sys::kHeap).code();
}
