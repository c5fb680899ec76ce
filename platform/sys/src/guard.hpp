// The one guard of the layer's exports: nothing but a status leaves a call.
// Running out of memory gives 1130203; any other exception gives the call's
// own failure code.
#pragma once

#include <cerrno>
#include <cstdint>
#include <new>

#include "status_pair.hpp"

namespace cvn::sys {

template <class Body>
std::int32_t guarded(CvnSdStatus* st, std::uint32_t fail_code, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return set_status(st, CVNSD_NO_MEMORY, ENOMEM);
    } catch (...) {
        return set_status(st, fail_code, 0);
    }
}

}  // namespace cvn::sys
