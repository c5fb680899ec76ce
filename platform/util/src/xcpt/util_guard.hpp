// The guard of the utility library's exports: nothing thrown leaves the
// library. The library's only internal failure is a lack of memory, so
// anything thrown answers the out-of-memory number.
#pragma once

#include <cstdint>
#include <utility>

#include "cvn/export_guard.hpp"
#include "cvnutil_base.h"

namespace cvn::util {

template <class Body>
std::int32_t guarded(Body&& body) noexcept {
    return cvn::guard({NXUTIL_NO_MEMORY, NXUTIL_NO_MEMORY}, std::forward<Body>(body));
}

}  // namespace cvn::util
