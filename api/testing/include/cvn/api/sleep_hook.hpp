// The client API's sleep, replaceable by tests: the client id file's retries
// wait 1000 ms each, which a test of a start that cannot make the file does
// not want to spend.
#pragma once

#include <cstdint>

#include "cvnapi_base.h"

namespace cvn::api {

// Replaces the library's sleep (NULL restores the real one). Process-wide;
// set it before any instance is made. The main build's library keeps it
// inside: a program reaches it through the library's parts, or through the
// library of a tree with the tests, which exports it (testing/exports.txt).
using SleepHook = void (*)(std::uint32_t ms);
CVNAPI_EXPORT void set_sleep_hook(SleepHook hook) noexcept;

}  // namespace cvn::api
