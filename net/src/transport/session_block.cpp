// Allocation through a session block in either allocator style, name fields
// and the per-context copy of a session block.
#include <cstring>

#include "cvn/session.hpp"
#include "export_guard.hpp"
#include "cvnsys_mem.h"

namespace cvn::net {

// A caller's allocator function may throw when memory runs out (a C++
// caller's operator new) instead of answering a status: the functions
// below are noexcept and answer statuses, so whatever it throws answers
// the out-of-memory status.

Status session_alloc(const CvnSessionBlock& session, std::uint32_t size, void** block) noexcept {
    if (size == 0 || block == nullptr) return Status(CVNSD_BAD_ARG);
    void* out = nullptr;
    std::int32_t rc = 0;
    if (session.alloc_style == CVN_ALLOC_BUILTIN) {
        CvnSdAllocFunc fn = session.alloc_fn.builtin != nullptr ? session.alloc_fn.builtin : CvnSdMemAlloc;
        rc = fn(session.status_pair, 0, size, &out);
    } else {
        if (session.alloc_fn.caller == nullptr) return Status(CVNSD_BAD_ARG);
        rc = guarded(CVNSD_NO_MEMORY, [&] { return session.alloc_fn.caller(size, &out); });
    }
    if (rc != 0) return Status(rc);
    // An allocator that answers success must hand a block back.
    if (out == nullptr) return Status(CVNSD_NO_MEMORY);
    *block = out;
    return Status();
}

Status session_realloc(const CvnSessionBlock& session, std::uint32_t size, void** block) noexcept {
    if (size == 0 || block == nullptr) return Status(CVNSD_BAD_ARG);
    void* out = *block;
    std::int32_t rc = 0;
    if (session.realloc_style == CVN_ALLOC_BUILTIN) {
        CvnSdReallocFunc fn =
            session.realloc_fn.builtin != nullptr ? session.realloc_fn.builtin : CvnSdMemRealloc;
        rc = fn(session.status_pair, size, *block, &out);
    } else {
        if (session.realloc_fn.caller == nullptr) return Status(CVNSD_BAD_ARG);
        rc = guarded(CVNSD_NO_MEMORY, [&] { return session.realloc_fn.caller(size, &out); });
    }
    if (rc != 0) return Status(rc);
    if (out == nullptr) return Status(CVNSD_NO_MEMORY);
    *block = out;
    return Status();
}

Status session_free(const CvnSessionBlock& session, void* block) noexcept {
    if (block == nullptr) return Status();
    if (session.free_style == CVN_ALLOC_BUILTIN) {
        CvnSdFreeFunc fn = session.free_fn.builtin != nullptr ? session.free_fn.builtin : CvnSdMemFree;
        return Status(fn(session.status_pair, block));
    }
    if (session.free_fn.caller == nullptr) return Status(CVNSD_BAD_ARG);
    return Status(guarded(CVNSD_NO_MEMORY, [&] { return session.free_fn.caller(block); }));
}

bool set_session_name(char* field, std::size_t width, std::string_view text) noexcept {
    if (field == nullptr || width == 0) return false;
    if (text.size() >= width) {
        std::memset(field, 0, width);
        return false;
    }
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), text.size());
    return true;
}

void copy_session_block(const CvnSessionBlock& from, CvnSessionBlock& to) noexcept {
    if (&from != &to) std::memcpy(&to, &from, sizeof to);
    to.session_node = nullptr;
}

void use_builtin_allocator(CvnSessionBlock& session) noexcept {
    session.alloc_style = CVN_ALLOC_BUILTIN;
    session.realloc_style = CVN_ALLOC_BUILTIN;
    session.free_style = CVN_ALLOC_BUILTIN;
    session.alloc_fn.builtin = CvnSdMemAlloc;
    session.realloc_fn.builtin = CvnSdMemRealloc;
    session.free_fn.builtin = CvnSdMemFree;
}

}  // namespace cvn::net
