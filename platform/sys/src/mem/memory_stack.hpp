// Memory stack core with its allocator and page size passed in, so tests can
// fail allocations and pick page sizes; the exports use CvnSdMemAlloc,
// CvnSdMemFree and the OS page size.
#pragma once

#include <cstdint>

#include "cvn/status.hpp"
#include "cvnsys_mem.h"

namespace cvn::sys {

struct ChunkAllocator {
    void* ctx = nullptr;
    // Same contract as CvnSdMemAlloc / CvnSdMemFree.
    std::int32_t (*alloc)(void* ctx, CvnSdStatus* st, std::uint32_t size, void** out) = nullptr;
    std::int32_t (*free)(void* ctx, CvnSdStatus* st, void* block) = nullptr;
};

// Bytes that a chunk's own fields take before padding: u32 size, then the
// natural-aligned pointer to the chunk below (16 with 8-byte pointers, 8
// with 4-byte ones). The chunk header size is this rounded up to the
// stack's alignment.
std::uint32_t mem_stack_header_base();

Status mem_stack_create(CvnSdStatus* st, CvnSdMemStack** out, std::uint32_t alignment,
                        std::uint32_t chunk_size, std::uint32_t page_size, const ChunkAllocator& a);
std::int32_t mem_stack_push(CvnSdStatus* st, CvnSdMemStack* s, std::uint32_t size, void** out,
                            const ChunkAllocator& a);
std::int32_t mem_stack_pop(CvnSdStatus* st, CvnSdMemStack* s, void* block, const ChunkAllocator& a);
Status mem_stack_delete(CvnSdStatus* st, CvnSdMemStack* s, const ChunkAllocator& a);

// The size written in a chunk's header, and the chunk below it.
std::uint32_t mem_stack_chunk_size(const void* chunk);
void* mem_stack_chunk_below(const void* chunk);

}  // namespace cvn::sys
