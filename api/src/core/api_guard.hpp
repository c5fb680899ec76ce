// The guard of every export of the client API and the one path by which it
// reports a message: no exception leaves the library, and every message goes
// through the transport's reporter to the session block's callback.
#pragma once

#include <cstdint>
#include <utility>

#include "cvn/export_guard.hpp"
#include "cvn/status.hpp"
#include "cvnapi_base.h"
#include "cvnnet_msg.h"

namespace cvn::api {

// Answer of the guard for an exception other than out of memory; only a bug
// can raise one.
inline constexpr std::int32_t kStsUnexpected = CVNSD_NOT_SUPPORTED;

template <class Body>
std::int32_t guarded(Body&& body) noexcept {
    return cvn::guard({CVNSD_NO_MEMORY, kStsUnexpected}, std::forward<Body>(body));
}

// Reports number at level through session: the status is the reporter's
// answer (0 below level 4, else the number).
inline Status report(CvnSessionBlock& session, std::uint32_t number, std::uint16_t level,
                     const void* arg1 = nullptr, std::uint16_t type1 = 0, const void* arg2 = nullptr,
                     std::uint16_t type2 = 0) noexcept {
    const std::int32_t rc = nxNetLocalMessage(&session, number, level, arg1, type1, arg2, type2);
    // A reporter that could not build the text still owes the caller the number.
    if (rc != 0 && rc != static_cast<std::int32_t>(number) && level >= CVN_MSG_ERROR)
        return Status(static_cast<std::int32_t>(number));
    return Status(rc);
}

}  // namespace cvn::api
