// The guard of the transport's exports: no exception leaves the library.
#pragma once

#include <cstdint>

#include "cvn/export_guard.hpp"
#include "cvnsys_base.h"

namespace cvn::net {

// Out of memory answers 1130203; any other exception the call's on_error.
template <class Body>
std::int32_t guarded(std::int32_t on_error, Body&& body) noexcept {
    return cvn::guard({CVNSD_NO_MEMORY, on_error}, std::forward<Body>(body));
}

}  // namespace cvn::net
