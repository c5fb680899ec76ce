// Every block the bindings allocate for a caller's count goes through here:
// the size count x width + extra is worked out at full width and checked
// against what CvnAlloc can be asked for (a 32-bit size) before anything is
// allocated, so that no Long a Basic program passes can wrap the size into
// a short block that is then written past its end.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace cvn::basic
