// The page result a step page's buttons write, which the run's page loop
// reads to choose the next step.
#pragma once

#include <cstdint>

namespace cvn::wizard {

enum PageResult : std::int32_t {
    kPageNext = 1001,
    kPageBack = 1003,
    kPageFinish = 106,
    kPageCancel = 2,
};

}  // namespace cvn::wizard
