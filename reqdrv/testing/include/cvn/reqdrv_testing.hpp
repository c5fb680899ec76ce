// The driver's seams for its tests (testing/src/seams.cpp, linked into the
// test program; never installed): the table of memory-stack calls of the
// built driver that the host loads, so that a test can make a create or a
// push fail. stack_calls() loads the driver and keeps it loaded until
// restore_stack_calls() puts the system layer's calls back.
#pragma once

#include "stack_calls.hpp"

namespace cvn::reqdrv::testing {

StackCalls& stack_calls() noexcept;
void restore_stack_calls() noexcept;

}  // namespace cvn::reqdrv::testing
