// The live member selection objects of the process. A handle is the
// address of its object; a handle that is not in the registry (null,
// destroyed, foreign) is refused and never dereferenced.
#pragma once

#include <memory>

#include "cvnmbrsel.h"
#include "member_select.hpp"

namespace cvn::msl {

// Takes the object into the registry; returns its handle.
MSL_HANDLE register_object(std::unique_ptr<CMemberSelect5> object);
// The object of a live handle, else null.
CMemberSelect5* find_object(MSL_HANDLE handle) noexcept;
// Takes a live handle's object out of the registry (null when not live).
std::unique_ptr<CMemberSelect5> take_object(MSL_HANDLE handle) noexcept;

}  // namespace cvn::msl
