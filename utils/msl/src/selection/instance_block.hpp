// Blocks handed to callers come from the client API instance's allocator
// (CvnAlloc) and go back through CvnFree. InstanceBlock holds one until it
// is handed over, so that every failure path frees what it made.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "cvn/status.hpp"
#include "cvnapi.h"

namespace cvn::msl {

class InstanceFree {
public:
    InstanceFree() = default;
    explicit InstanceFree(CVN_HINSTANCE instance) : instance_(instance) {}
    void operator()(void* block) const noexcept {
        if (block != nullptr) (void)CvnFree(instance_, block);
    }

private:
    CVN_HINSTANCE instance_ = nullptr;
};

template <class T>
using InstanceBlock = std::unique_ptr<T, InstanceFree>;

// Allocates `size` zero-filled bytes into out. The allocator's status is
// returned as it stands; a null block with status 0 gives 1.
template <class T>
Status allocate_zeroed(CVN_HINSTANCE instance, std::uint32_t size, InstanceBlock<T>& out) {
    void* block = nullptr;
    const std::int32_t rc = CvnAlloc(instance, size, &block);
    if (rc != 0) return Status(rc);
    if (block == nullptr) return Status(1);
    std::memset(block, 0, size);
    out = InstanceBlock<T>(static_cast<T*>(block), InstanceFree(instance));
    return Status();
}

}  // namespace cvn::msl
