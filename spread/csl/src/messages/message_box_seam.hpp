// The seam every message box of the layer goes through, and the message
// suppression member selection sets: hooks for the tests of the layer and
// of the programs built on it. Not for production callers.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "cvnsheet.h"

namespace cvn::sheet::testing {

// Sets the global state's message suppression (what member selection sets
// while it holds the instance-list lock): every message is dropped.
CVNSHEET_EXPORT void suppress_messages(bool on) noexcept;
// Forgets that the user was told the message log cannot be written, so
// that the next failure says so again.
CVNSHEET_EXPORT void forget_log_failure() noexcept;

// One message box the layer asks for: owner window (null: none), text,
// caption and style (MB_* bits of the window system).
struct BoxRequest {
    void* owner;
    std::string_view text;
    std::string_view caption;
    std::uint32_t style;
};
// Every message box of the layer goes through this seam; it answers the
// button pressed, 0 when the box could not be made. An empty seam puts
// back the window system's message box. Returns the seam replaced.
using MessageBoxSeam = std::function<std::int32_t(const BoxRequest&)>;
CVNSHEET_EXPORT MessageBoxSeam set_message_box_seam(MessageBoxSeam seam);
// The window system's message box, for a seam that records and shows.
CVNSHEET_EXPORT std::int32_t system_message_box(const BoxRequest& box);

}  // namespace cvn::sheet::testing
