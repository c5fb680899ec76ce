// The outline engine's two file calls that the transfers use (open an
// outline file, write one): the engine's own exports, called directly like
// every other engine call of this library. Tests that link the library's
// part put calls of their own in their place.
#pragma once

#include <cstdint>

#include "cvnoutshr.h"

namespace cvn::otlapi {

struct EngineFiles {
    std::int32_t (*open)(CvnSessionBlock* session, const char* path, std::uint8_t track_changes,
                         CVN_HOUTLINE* outline);
    std::int32_t (*write)(CVN_HOUTLINE outline, const char* path, std::uint8_t skip_verification);
};

// The calls in use.
const EngineFiles& engine_files() noexcept;

// Puts `files` in place of the calls in use and answers those it replaced.
EngineFiles set_engine_files(const EngineFiles& files) noexcept;

}  // namespace cvn::otlapi
