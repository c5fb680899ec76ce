// Hooks of the client API for tests and for the Basic binding: the sleep
// that the client id file's retries take, and the pair of values that marks
// the Basic binding's caller-identification record.
#pragma once

#include <cstdint>

#include "cvnapi_base.h"

namespace cvn::api {

// The caller-identification record of the Basic binding carries kCallerMarker
// as a u16 at its byte 0 and kCallerCheck as a u32 at its byte 10; an
// instance made with such a record gets the privileged bit (0x100) in its id.
inline constexpr std::uint16_t kCallerMarker = 0xCB1Au;
inline constexpr std::uint32_t kCallerCheck = 0x7A5E0C42u;

// Replaces the library's sleep (NULL restores the real one). Process-wide;
// set it before any instance is made.
using SleepHook = void (*)(std::uint32_t ms);
CVNAPI_EXPORT void set_sleep_hook(SleepHook hook) noexcept;

}  // namespace cvn::api
