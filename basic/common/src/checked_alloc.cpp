// The bindings' one checked allocation and the one place their blocks are
// given back.
#include "checked_alloc.hpp"

#include <cstring>

#include "cvnapi_instance.h"
#include "cvnsys_base.h"

namespace cvn::basic {

std::uint32_t checked_size(std::uint64_t count, std::size_t width, std::size_t extra) noexcept {
    // Checked first because the subtraction below is unsigned and would wrap if extra were over
    // the limit.
    if (extra > kMostAllocBytes) return 0;
    // Dividing the limit avoids a product that could overflow: with width 8 and extra 0, the
    // largest count let through is 536870911.
    if (width != 0 && count > (kMostAllocBytes - extra) / width) return 0;
    return static_cast<std::uint32_t>(count * width + extra);
}

void InstanceFree::operator()(void* block) const noexcept {
    if (instance != nullptr && block != nullptr) (void)CvnFree(instance, block);
}

void InstanceTextsFree::operator()(char** texts) const noexcept {
    if (texts == nullptr) return;
    const InstanceFree free_one{instance};
    // The texts go before the array, since their pointers are read out of it.
    for (std::size_t i = 0; i < count; ++i) free_one(texts[i]);
    free_one(texts);
}

Status alloc_cleared(CvnInstanceRec& instance, std::uint64_t count, std::size_t width, void** block,
                     std::size_t extra) noexcept {
    *block = nullptr;
    const std::uint32_t size = checked_size(count, width, extra);
    // A request that works out to 0 bytes ends here too, with the same status as one over the
    // limit.
    if (size == 0) return Status(CVNSD_NO_MEMORY);
    void* got = nullptr;
    const std::int32_t rc = CvnAlloc(&instance, size, &got);
    if (rc != 0 || got == nullptr) return Status(rc != 0 ? rc : CVNSD_NO_MEMORY);
    std::memset(got, 0, size);
    *block = got;
    return Status();
}

}  // namespace cvn::basic
