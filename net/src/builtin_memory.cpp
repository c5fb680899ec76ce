// The built-in allocator of session blocks whose style bytes are 1: heap
// calls in the system layer's form (status pair first), with its argument
// rules and status codes. Session blocks point their allocator slots here
// until the system layer's own heap calls take this place.
#include <cerrno>
#include <cstdlib>

#include "cvn/session.hpp"

namespace cvn::net {
namespace {

std::int32_t set_status(CvnSdStatus* st, std::uint32_t code, std::uint32_t syserr = 0) noexcept {
    if (st != nullptr) {
        st->status = code;
        st->syserr = code == 0 ? 0 : syserr;
    }
    return static_cast<std::int32_t>(code);
}

// The largest allocation the system layer admits (2^32 - 32).
constexpr std::uint32_t kMaxAlloc = 0xFFFFFFE0u;

}  // namespace

std::int32_t builtin_alloc(CvnSdStatus* status, std::uint32_t /*reserved*/, std::uint32_t size,
                           void** block) noexcept {
    if (size == 0 || size > kMaxAlloc || block == nullptr) return set_status(status, CVNSD_BAD_ARG);
    void* p = std::malloc(size);
    if (p == nullptr) return set_status(status, CVNSD_NO_MEMORY, static_cast<std::uint32_t>(errno));
    *block = p;
    return set_status(status, 0);
}

std::int32_t builtin_realloc(CvnSdStatus* status, std::uint32_t size, void* old_block, void** block) noexcept {
    if (size == 0 || size > kMaxAlloc || block == nullptr) return set_status(status, CVNSD_BAD_ARG);
    if (old_block == nullptr) {
        void* p = std::malloc(size);
        if (p == nullptr) return set_status(status, CVNSD_NO_MEMORY);
        *block = p;
        return set_status(status, 0);
    }
    void* p = std::realloc(old_block, size);
    if (p == nullptr) return set_status(status, CVNSD_NO_MEMORY, static_cast<std::uint32_t>(errno));
    *block = p;
    return set_status(status, 0);
}

std::int32_t builtin_free(CvnSdStatus* status, void* block) noexcept {
    if (block == nullptr) return set_status(status, CVNSD_BAD_ARG);
    std::free(block);
    return set_status(status, 0);
}

}  // namespace cvn::net
