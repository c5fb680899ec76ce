// The one guard of the layer's exports: nothing but a status leaves a call.
// Running out of memory gives 1130203; any other exception gives the call's
// own failure code. Both are also set in the caller's status pair, with
// ENOMEM as the system code when the answer is 1130203.
#pragma once

#include <cerrno>
#include <cstdint>
#include <utility>

#include "cvn/export_guard.hpp"
#include "status_pair.hpp"

namespace cvn::sys {

template <class Body>
std::int32_t guarded(CvnSdStatus* st, std::uint32_t fail_code, Body&& body) noexcept {
    return cvn::guard({static_cast<std::int32_t>(CVNSD_NO_MEMORY), static_cast<std::int32_t>(fail_code)},
                      std::forward<Body>(body), [st](std::int32_t code) noexcept {
                          const auto number = static_cast<std::uint32_t>(code);
                          return set_status(st, number, number == CVNSD_NO_MEMORY ? ENOMEM : 0);
                      });
}

}  // namespace cvn::sys
