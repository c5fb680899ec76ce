// The sheet-options string: the version rule, the conversions of versions
// 3 and 4, decoding into the sheet options record and encoding from it.
// The text comes from workbooks others wrote: nothing is read past its end
// and no field is written past its size.
#pragma once

#include <string>
#include <string_view>

#include "cvnsheet.h"

namespace cvn::sheet {

// The built-in default (version 5).
inline constexpr std::string_view kDefaultSheetOptions = "A1100000000030000000001100000_0000";

// Version of a sheet-options text: 5, 4, 3, 1 (not an options string) or 0
// (an unrecognised long text). NULL gives 1.
CVNSHEET_EXPORT int options_version(const char* text);

// Decodes the text (at most 127 bytes are read; NUL-terminated) into the
// record's option fields and labels, converting versions 1, 3 and 4 first.
// Labels are cut to 48 bytes at a character boundary; a length that points
// past the end takes the characters present. The currency, alias table and
// latest-period fields are left as they are.
CVNSHEET_EXPORT void decode_sheet_options(const char* text, CslSheetOptions& options);

// The version-5 string of the record, at most 127 characters: the no-access
// label is cut first, then the missing label, at character boundaries.
CVNSHEET_EXPORT std::string encode_sheet_options(const CslSheetOptions& options);

}  // namespace cvn::sheet
