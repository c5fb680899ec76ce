// The system and application config records (record kinds 70 and 71) built
// from a module registry.
#pragma once

#include <cstdint>

#include "cvnutil_config.h"
#include "module_registry.hpp"

namespace cvn::util {

// 811 below two modules, else 573 + 238 x modules.
std::uint32_t sys_cfg_size(std::uint32_t module_count);
// 304 below two modules, else 66 + 238 x modules.
std::uint32_t app_cfg_size(std::uint32_t module_count);

// Clear `size` bytes and fill the record from the registry's machine list
// (system) or process list (application). The module count written is the
// number of entries copied; a buffer too small for them stays cleared.
void fill_sys_cfg(ModuleRegistry& registry, std::uint32_t size, std::uint8_t* record, NxSysCfgFill fill);
void fill_app_cfg(ModuleRegistry& registry, std::uint32_t size, std::uint8_t* record);

}  // namespace cvn::util
