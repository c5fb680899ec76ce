// The layer's own texts shown to the user: offered to the adapter's
// displayMessage with message number 0, as the client API's messages are.
#pragma once

#include <cstdint>
#include <string>

#include "cvnsheet.h"

namespace cvn::sheet {

// Shows string id of the layer's table at the level; inst may be null.
void show_layer_text(CslInstance* inst, std::uint16_t id, std::int16_t level) noexcept;

}  // namespace cvn::sheet
