// The assertion exit's hand-over to the exception log: the parameters of a
// failed assertion, kept while its hook runs, and the hook the exception
// log installs.
#pragma once

#include <cstdint>

#include "cvnutil_base.h"

namespace cvn::util {

struct AssertionParams {
    std::uint32_t id = 0;
    std::uint32_t args[4] = {};
    const char* condition = nullptr;
    const char* file = nullptr;
    std::uint32_t line = 0;
};

// Called by nxErrAssertFailed with the stored parameters before the process
// ends; writes the exception log. It must not return into the failed code.
using AssertionHook = void (*)(const AssertionParams& params);

// Installs the hook (nullptr removes it) and returns the one before.
AssertionHook set_assertion_hook(AssertionHook hook);

// The parameters of the assertion being handled; all zero outside one.
AssertionParams current_assertion();

}  // namespace cvn::util
