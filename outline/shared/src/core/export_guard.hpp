// The guard of the outline engine's exports: nothing thrown leaves the
// engine into a C caller. The engine's blocks come from the session's
// allocator, which answers a status; only the standard containers of the
// file reader and writer and of the name hash throw, and only for want of
// memory, so anything thrown answers 1130203.
#pragma once

#include <cstdint>
#include <utility>

#include "cvn/export_guard.hpp"
#include "cvnoutshr.h"

namespace cvn::outline {

template <class Body>
std::int32_t guarded(Body&& body) noexcept {
    return cvn::guard({CVNSD_NO_MEMORY, CVNSD_NO_MEMORY}, std::forward<Body>(body));
}

}  // namespace cvn::outline
