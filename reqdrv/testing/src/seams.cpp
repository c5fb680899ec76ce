// The seams of the tests' copy of the driver.
#include "cvn/reqdrv_testing.hpp"

namespace cvn::reqdrv::testing {

StackCalls& stack_calls() noexcept {
    return cvn::reqdrv::stack_calls();
}

void restore_stack_calls() noexcept {
    cvn::reqdrv::restore_stack_calls();
}

}  // namespace cvn::reqdrv::testing
