// Connecting a sheet: cslConnect's steps, also taken by the prologue when an
// unconnected sheet connects with the last connected sheet's parameters.
#pragma once

#include <cstdint>

#include "cvn/status.hpp"
#include "cvnsheet.h"

namespace cvn::sheet {

// cslConnect: the texts (each may be NULL) are stored in the sheet's record
// and CvnAutoLogin logs in (no dialog with CSL_OP_QUIET). Returns 0, 1 when
// the user cancelled the dialog, -3, -13, -14 or the client API's result.
[[nodiscard]] Status connect_sheet(std::uint16_t number, const char* sheet, const char* user,
                                   const char* password, const char* server, const char* application,
                                   const char* database, std::uint32_t flags);

// The sheet disconnect: refused with 3001 while another runs in the process.
// Unless keep_record, a running calculation (-16) or SQL query (-17) is
// refused with a message, or, with ask (never in no-UI mode), cancelled when
// the user answers yes. Then logs out (not with keep_record, whose
// connection is already gone), frees the undo copy, releases the database
// record and unlinks the record from the instance; it is freed unless
// keep_record, which hands it to the caller. Returns 0, -16, -17 or 3001.
[[nodiscard]] CVNSHEET_EXPORT Status disconnect_sheet(CslInstance& instance, CslSheetConnection& sheet,
                                                      bool ask, bool keep_record);

}  // namespace cvn::sheet
