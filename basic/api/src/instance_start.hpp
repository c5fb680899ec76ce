// CvbInit's work: the C init record built from the Basic one, the instance
// started with a reserved handle number as its user context, and the
// message stack installed.
#pragma once

#include <cstdint>

#include "cvn/status.hpp"
#include "cvnsession.h"

namespace cvn::basic {

// Allocator functions for the C init record. CvbInit leaves them NULL (the
// client API's built-in allocator); tests give a counting heap.
struct InitAllocators {
    CvnAllocFunc alloc = nullptr;
    CvnReallocFunc realloc = nullptr;
    CvnFreeFunc free = nullptr;
};

// Starts an instance from the 370-byte Basic init record (NULL: no fields,
// no stack) and writes its handle number into *handle (not written when the
// instance was not made). Returns CvnInit's number when it failed, else the
// stack allocation's number when the stack could not be made, else
// CvnInit's number (0, or its warning that still delivers an instance).
Status start_instance(const std::uint8_t* record, std::int32_t* handle,
                      const InitAllocators& allocators = {});

}  // namespace cvn::basic
