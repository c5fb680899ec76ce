// The tests' copy of the driver (libcvnreqdrv_seamed.so, never installed):
// the driver's sources with its table of memory-stack calls reachable, so
// that a test can make a create or a push fail. The tests link it and the
// host loads it by its file, so both use one copy of the table.
#pragma once

#include "stack_calls.hpp"

namespace cvn::reqdrv::testing {

__attribute__((visibility("default"))) StackCalls& stack_calls() noexcept;
__attribute__((visibility("default"))) void restore_stack_calls() noexcept;

}  // namespace cvn::reqdrv::testing
