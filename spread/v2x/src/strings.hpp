// The library's string table (Czech, language 1029) and its module.
#pragma once

#include <cstdint>

#include "cvnsheet.h"

namespace cvn::v2x {

// The module "cvnv2compat" holding strings 1 to 6.
CSL_HMODULE own_module() noexcept;

// Shows string `id` through the layer's message function: no instance,
// message number 0, the level given, no header.
void show_string(std::uint16_t id, std::uint16_t level) noexcept;

}  // namespace cvn::v2x
