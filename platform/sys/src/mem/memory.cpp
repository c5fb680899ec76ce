// Heap memory calls on the C heap, the layer limits (page size, largest
// allocation, largest alignment) and the pool calls, which do nothing or
// report that fixed-size pools do not exist.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cvnsys_mem.h"
#include "status_pair.hpp"

using cvn::sys::set_errno_status;
using cvn::sys::set_status;

// Thin wrappers over the C heap that turn each outcome into a code passed through set_status and
// returned. Arguments are checked before the heap is touched, and an out pointer is written only
// on success, so a failed call leaves the caller's variable as it was. Blocks from the allocate
// and resize calls go back through CvnSdMemFree; the memory stacks get their chunks by the same
// pair. No state is kept between calls.
CVNSYS_API int32_t CvnSdMemAlloc(CvnSdStatus* st, uint32_t /*reserved*/, uint32_t size, void** out) {
    if (size == 0 || out == nullptr) return set_status(st, CVNSD_BAD_ARG);
    // Cleared so that a nonzero errno after a failed malloc comes from this call and not an
    // earlier one; ENOMEM fills in when malloc sets none.
    errno = 0;
    void* block = std::malloc(size);
    if (block == nullptr) return set_status(st, CVNSD_NO_MEMORY, errno != 0 ? errno : ENOMEM);
    *out = block;
    return set_status(st, 0);
}

// Size 0 is refused before realloc sees it, so a resize cannot turn into a free. When realloc
// fails, old_block is still valid and still the caller's to free; after success only the pointer
// in out may be used.
CVNSYS_API int32_t CvnSdMemRealloc(CvnSdStatus* st, uint32_t size, void* old_block, void** out) {
    if (size == 0 || out == nullptr) return set_status(st, CVNSD_BAD_ARG);
    if (old_block == nullptr) {
        void* block = std::malloc(size);
        // A fresh allocation reports no OS error, a failed resize does.
        if (block == nullptr) return set_status(st, CVNSD_NO_MEMORY, 0);
        *out = block;
        return set_status(st, 0);
    }
    errno = 0;
    void* block = std::realloc(old_block, size);
    if (block == nullptr) return set_status(st, CVNSD_NO_MEMORY, errno != 0 ? errno : ENOMEM);
    *out = block;
    return set_status(st, 0);
}

// Null is an error here, although std::free accepts it, so callers with an optional block must
// test it first, as mem_stack_delete does for its spare chunk.
CVNSYS_API int32_t CvnSdMemFree(CvnSdStatus* st, void* block) {
    if (block == nullptr) return set_status(st, CVNSD_BAD_ARG);
    std::free(block);
    return set_status(st, 0);
}

CVNSYS_API int32_t CvnSdMemCopy(CvnSdStatus* st, void* dst, const void* src, uint32_t length) {
    if (dst == nullptr || src == nullptr) return set_status(st, CVNSD_BAD_ARG);
    // memmove lets the ranges overlap, as when 8 bytes move from buf to buf + 4.
    if (length != 0) std::memmove(dst, src, length);
    return set_status(st, 0);
}

CVNSYS_API int32_t CvnSdMemClear(CvnSdStatus* st, void* buf, uint32_t length) {
    if (buf == nullptr) return set_status(st, CVNSD_BAD_ARG);
    if (length != 0) std::memset(buf, 0, length);
    return set_status(st, 0);
}

CVNSYS_API int32_t CvnSdMemInit(CvnSdStatus* st) {
    return set_status(st, 0);
}
CVNSYS_API int32_t CvnSdMemTerm(CvnSdStatus* st) {
    return set_status(st, 0);
}
CVNSYS_API int32_t CvnSdMemPoolInit(CvnSdStatus* st) {
    return set_status(st, 0);
}
CVNSYS_API int32_t CvnSdMemPoolTerm(CvnSdStatus* st) {
    return set_status(st, 0);
}

// The variadic tail accepts whatever arguments a caller passes and reads none of them, so no
// output is written.
CVNSYS_API int32_t CvnSdMemPoolFixedInit(CvnSdStatus* st, ...) {
    return set_status(st, CVNSD_NOT_SUPPORTED);
}
CVNSYS_API int32_t CvnSdMemPoolFixedTerm(CvnSdStatus* st, ...) {
    return set_status(st, CVNSD_NOT_SUPPORTED);
}
CVNSYS_API int32_t CvnSdMemFixedAlloc(CvnSdStatus* st, ...) {
    return set_status(st, CVNSD_NOT_SUPPORTED);
}
CVNSYS_API int32_t CvnSdMemFixedFree(CvnSdStatus* st, ...) {
    return set_status(st, CVNSD_NOT_SUPPORTED);
}

CVNSYS_API int32_t CvnSdPageSizeGet(CvnSdStatus* st, uint32_t* out) {
    if (out == nullptr) return set_status(st, CVNSD_BAD_ARG);
    // sysconf gives -1 on failure, which the test below replaces with 4096.
    const long page = ::sysconf(_SC_PAGESIZE);
    *out = page > 0 ? static_cast<uint32_t>(page) : 4096u;
    return set_status(st, 0);
}

// CvnSdMemAlloc does not check sizes against this limit; mem_stack_create and mem_stack_push do.
CVNSYS_API int32_t CvnSdMaxAllocGet(CvnSdStatus* st, uint32_t* out) {
    if (out == nullptr) return set_status(st, CVNSD_BAD_ARG);
    *out = CVNSD_MAX_ALLOC;
    return set_status(st, 0);
}

CVNSYS_API int32_t CvnSdMaxAlignGet(CvnSdStatus* st, uint32_t* out) {
    if (out == nullptr) return set_status(st, CVNSD_BAD_ARG);
    *out = CVNSD_MAX_ALIGN;
    return set_status(st, 0);
}
