// The hidden values of a sheet that the layer keeps in defined names (sheet
// options, currency, alias table, latest period), read and written through
// the host's GET.NAME and DEFINE.NAME, and the gesture switches the layer
// hands over through the same callback.
#pragma once

#include <cstdint>

namespace cvn::excel {

// readNamedValue(sheet, kind, name, buffer): 0 when a sheet-options text
// was read (its doubled quotes made single); 1 otherwise: the name is not
// defined (buffer empty), or the text is not a sheet-options string of
// version 3, 4 or 5 (the text stays in the buffer, as for the currency,
// alias-table and latest-period names). The buffer holds at most the
// layer's size for the kind: 128 bytes for kind 0, 257 for kinds 3, 4 and
// 5 (the layer itself refuses an alias table or member name too long for
// its field).
std::int32_t read_named_value(const char* sheet, std::int32_t kind, const char* name, char* buffer);

// writeNamedValue: kinds 1 and 2 set the double-click and right-mouse
// gesture switches from the value argument itself; kinds 0, 3, 4 and 5
// define the name on the named sheet (kind 5 as ="value"); 0.
std::int32_t write_named_value(const char* sheet, std::int32_t kind, const char* name, const char* value);

// The text of a sheet-options string as the workbook gives it back: past
// the version's fixed part every doubled quote becomes one. 0 when it was
// such a string; 1 (text unchanged) for an empty text or another version.
std::int32_t undouble_options_quotes(char* text);

}  // namespace cvn::excel
