// Filling the status pair: every export ends through set_status, which writes
// the pair when one is given and returns the code as the call's result.
#pragma once

#include <cerrno>
#include <cstdint>

#include "cvnsys_base.h"

namespace cvn::sys {

inline std::int32_t set_status(CvnSdStatus* st, std::uint32_t code, std::uint32_t syserr = 0) noexcept {
    if (st != nullptr) {
        st->status = code;
        st->syserr = code == 0 ? 0 : syserr;
    }
    return static_cast<std::int32_t>(code);
}

// A failed OS or C run-time call: the code with the current errno.
inline std::int32_t set_errno_status(CvnSdStatus* st, std::uint32_t code) noexcept {
    return set_status(st, code, static_cast<std::uint32_t>(errno));
}

}  // namespace cvn::sys
