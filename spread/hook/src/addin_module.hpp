// cvnaddin's own file and its resource module, kept from load time.
#pragma once

#include <string>

#include "cvnsheet.h"

namespace cvn::addin {

// The path of this library's file ("" when it cannot be found).
const std::string& own_file() noexcept;

// The window system's module "cvnaddin", which holds the library's string
// table.
CSL_HMODULE own_module() noexcept;

}  // namespace cvn::addin
