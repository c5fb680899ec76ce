// A session block over the C library's heap, for the fuzz targets,
// benchmarks and tests that need no counting heap (leaks and double frees
// are the sanitizers' to find); any number of them may be used at once, on
// any thread. Header-only: it needs neither this folder's library nor the
// test framework.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "cvnsession.h"

namespace cvn::test {

inline std::int32_t heap_alloc(std::uint32_t size, void** block) {
    *block = std::malloc(size == 0 ? 1 : size);
    return *block != nullptr ? 0 : 1130203;
}
inline std::int32_t heap_realloc(std::uint32_t size, void** block) {
    void* p = std::realloc(*block, size == 0 ? 1 : size);
    if (p == nullptr) return 1130203;
    *block = p;
    return 0;
}
inline std::int32_t heap_free(void* block) {
    std::free(block);
    return 0;
}

// Caller-style allocator functions; messages are dropped.
inline CvnSessionBlock malloc_session() {
    CvnSessionBlock s{};
    s.alloc_fn.caller = &heap_alloc;
    s.realloc_fn.caller = &heap_realloc;
    s.free_fn.caller = &heap_free;
    s.message_fn = [](std::uint32_t, std::uint32_t, std::uint16_t, const char*, const char*) -> std::int32_t {
        return 0;
    };
    return s;
}

}  // namespace cvn::test
