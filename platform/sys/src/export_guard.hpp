// The one way out of an export for the families that allocate internally
// (path texts, search state): a std::bad_alloc becomes 1130203 in the status
// pair and nothing else escapes across the C boundary.
#pragma once

#include <cerrno>
#include <cstdint>
#include <new>

#include "status_pair.hpp"

namespace cvn::sys {

template <class Body>
std::int32_t guarded(CvnSdStatus* st, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return set_status(st, CVNSD_NO_MEMORY, ENOMEM);
    } catch (...) {
        return set_status(st, CVNSD_NO_MEMORY, ENOMEM);
    }
}

}  // namespace cvn::sys
