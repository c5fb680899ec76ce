// Connecting a sheet: cslConnect's steps, also taken by the prologue when an
// unconnected sheet connects with the last connected sheet's parameters.
#pragma once

#include <cstdint>

#include "cvnsheet.h"

namespace cvn::sheet {

// cslConnect: the texts (each may be NULL) are stored in the sheet's record
// and CvnAutoLogin logs in (no dialog with CSL_OP_QUIET). Returns 0, 1 when
// the user cancelled the dialog, -3, -13, -14 or the client API's result.
std::int32_t connect_sheet(std::uint16_t number, const char* sheet, const char* user, const char* password,
                           const char* server, const char* application, const char* database,
                           std::uint32_t flags) noexcept;

}  // namespace cvn::sheet
