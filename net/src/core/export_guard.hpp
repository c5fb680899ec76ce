// The guard of the transport's exports: no exception leaves the library.
#pragma once

#include <cstdint>
#include <new>

#include "cvnsys_base.h"

namespace cvn::net {

template <class Body>
std::int32_t guarded(std::int32_t on_error, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return CVNSD_NO_MEMORY;
    } catch (...) {
        return on_error;
    }
}

}  // namespace cvn::net
