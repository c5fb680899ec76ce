// The add-in object's start (dispatch code 100), end, the dispatch of the
// other codes, the write bracket around range writes and the adapter
// callbacks of the layer's init record.
#pragma once

#include <cstdint>
#include <string>

#include "addin.hpp"
#include "cvn/export_guard.hpp"
#include "cvnsheet_records.h"

namespace cvn::lotus32 {

// Strings of the library's module "cvnlotus.dll".
inline constexpr const char* kModuleName = "cvnlotus.dll";
inline constexpr std::uint16_t kStrHelpFile = 561;
inline constexpr std::uint16_t kStrFileExtension = 562;
inline constexpr std::uint32_t kHelpContext = 32700;

// The string of the module's table; empty when missing.
std::string module_string(std::uint16_t id);

// Start: 0, or the failing step's code (1 without module handle or with a
// layer of another version, CSLAlloc's code, cslInit's code).
Status start_addin(AddinObject& o);
// Runs one dispatch code on the sheet text (null: nothing); answers the
// command's result.
Status run_dispatch(AddinObject& o, std::int32_t code, const char* sheet);

// The write bracket: before and after a range write. 0 or a trapped code;
// 0 without a valid application reference.
Status begin_write(AddinObject& o);
Status end_write(AddinObject& o);

// The folder the recalculation switch libraries are loaded from: the
// setting CVN_LOTUS_SWITCH_DIR, else this library's own folder.
std::string switch_folder();

// The started add-in object while its application reference is valid; the
// sheet callbacks work on it, and fail with 1 without it.
AddinObject* usable_object();
// What a callback from the layer answers for anything thrown (-13 when memory
// runs out, else 1): nothing the add-in throws may cross into the layer.
inline constexpr cvn::GuardCodes kCallbackCodes{-13, 1};

// The adapter callbacks of the init record.
void fill_callbacks(CslCallbacks& c);

}  // namespace cvn::lotus32
