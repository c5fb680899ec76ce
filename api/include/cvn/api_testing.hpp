// The pair of values that marks the Basic binding's caller-identification
// record, shared by the client API and the Basic binding.
#pragma once

#include <cstdint>

#include "cvnapi_base.h"

namespace cvn::api {

// The caller-identification record of the Basic binding carries the marker
// as a u16 at its byte 0 and the check value as a u32 at its byte 10; an
// instance made with such a record gets the privileged bit (0x100) in its id.
// The pair is a setting, not a constant built into the code: CVN_CALLER_MARKER
// and CVN_CALLER_CHECK (numbers in C notation, e.g. 0x7A5E0C42) override the
// defaults below. Both libraries read it through caller_pair(), so they
// always agree.
inline constexpr std::uint16_t kDefaultCallerMarker = 0xCB1Au;
inline constexpr std::uint32_t kDefaultCallerCheck = 0x7A5E0C42u;

struct CallerPair {
    std::uint16_t marker;
    std::uint32_t check;
};
// The pair in force: the settings when set and valid, else the defaults.
CVNAPI_EXPORT CallerPair caller_pair() noexcept;

}  // namespace cvn::api
