// The system-layer memory-stack calls the script makes go through this
// table, which a test points at its own functions to make a create or a push
// fail (through testing/: the driver exports the two calls below only in a
// tree with the tests, testing/exports.txt). The library sets it to the
// system layer's functions; restore_stack_calls() puts them back.
#pragma once

#include <cstdint>

#include "cvnreqdrv.h"
#include "cvnsys_mem.h"

namespace cvn::reqdrv {

struct StackCalls {
    std::int32_t (*create)(CvnSdStatus*, CvnSdMemStack**, std::uint32_t, std::uint32_t);
    std::int32_t (*push)(CvnSdStatus*, CvnSdMemStack*, std::uint32_t, void**);
    std::int32_t (*pop)(CvnSdStatus*, CvnSdMemStack*, void*);
    std::int32_t (*remove)(CvnSdStatus*, CvnSdMemStack*);
};

CVNREQDRV_EXPORT StackCalls& stack_calls() noexcept;
CVNREQDRV_EXPORT void restore_stack_calls() noexcept;

}  // namespace cvn::reqdrv
