// The caller-identification pair shared with the Basic binding, read from
// the settings CVN_CALLER_MARKER and CVN_CALLER_CHECK with built-in defaults.
#include <cerrno>
#include <cstdlib>

#include "cvn/api_testing.hpp"

namespace cvn::api {
namespace {

// A whole number in C notation (decimal, 0x hex, 0 octal) no larger than max;
// anything else leaves the default.
std::uint32_t setting(const char* name, std::uint32_t fallback, std::uint32_t max) noexcept {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || v > max) return fallback;
    return static_cast<std::uint32_t>(v);
}

}  // namespace

CallerPair caller_pair() noexcept {
    return CallerPair{static_cast<std::uint16_t>(setting("CVN_CALLER_MARKER", kDefaultCallerMarker, 0xFFFFu)),
                      setting("CVN_CALLER_CHECK", kDefaultCallerCheck, 0xFFFFFFFFu)};
}

}  // namespace cvn::api
