// Every block the bindings allocate for a caller's count goes through here:
// the size count x width + extra is worked out at full width and checked
// against what CvnAlloc can be asked for (a 32-bit size) before anything is
// allocated, so that no Long a Basic program passes can wrap the size into
// a short block that is then written past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "cvn/status.hpp"
#include "cvnapi_base.h"

namespace cvn::basic {

// The largest size CvnAlloc takes.
inline constexpr std::uint64_t kMostAllocBytes = 0xFFFFFFFFu;

// count x width + extra, or 0 when that exceeds kMostAllocBytes (a size of
// 0 is never asked for: a caller with nothing to allocate does not call).
std::uint32_t checked_size(std::uint64_t count, std::size_t width, std::size_t extra = 0) noexcept;

// A block of count x width + extra bytes on the instance, cleared, in
// *block (NULL on failure; freed with CvnFree). A size over the allocator's
// limit is refused with CVNSD_NO_MEMORY before any allocation; the
// allocation's own number otherwise.
Status alloc_cleared(CvnInstanceRec& instance, std::uint64_t count, std::size_t width, void** block,
                     std::size_t extra = 0) noexcept;

// A block on an instance (one the client or outline API handed to a binding,
// or one alloc_cleared made): given back through CvnFree on that instance
// when its owner goes, unless release() hands it on. Without an instance
// (a call on a NULL context hands back nothing) the block is left alone.
struct InstanceFree {
    CvnInstanceRec* instance = nullptr;
    void operator()(void* block) const noexcept;
};
template <class T>
using InstanceBlock = std::unique_ptr<T, InstanceFree>;

// The owner of a block a call has just handed back on instance.
template <class T>
InstanceBlock<T> owned(CvnInstanceRec* instance, T* block) noexcept {
    return InstanceBlock<T>(block, InstanceFree{instance});
}

// Gives a block back at once: for the blocks the C-layout records (the
// pending-list slot, the message stack) point to, which hold no owner.
inline void give_back(CvnInstanceRec* instance, void* block) noexcept {
    InstanceFree{instance}(block);
}

// An array of count texts on an instance, each freed and then the array
// (NULL and NULL entries accepted).
struct InstanceTextsFree {
    CvnInstanceRec* instance = nullptr;
    std::size_t count = 0;
    void operator()(char** texts) const noexcept;
};
using InstanceTextArray = std::unique_ptr<char*, InstanceTextsFree>;

}  // namespace cvn::basic
