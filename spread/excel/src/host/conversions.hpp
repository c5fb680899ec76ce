// Conversions between host value records and the values, counted strings
// and C strings of the add-in and the layer: copies, the A1 address of a
// cell and the argument readers of the macro functions.
#pragma once

#include <cstdint>
#include <string>

#include "cvn/excel/xlcall.h"

namespace cvn::excel {

// A counted copy of a C string in a block of the layer's allocator: length
// byte, text, zero byte. A text longer than 255 bytes is cut at 255 bytes,
// never inside a UTF-8 character. Null when memory runs out.
unsigned char* counted_copy(const char* text);
// A C copy of a counted string (length byte read unsigned) in a block of
// length + 4 bytes; null when memory runs out.
char* c_copy(const unsigned char* counted);
// The spaces that begin a counted string (0 for an empty one).
int leading_spaces(const unsigned char* counted);
// "A1" for row index 0 and column index 0; the column in bijective base 26.
std::string cell_address(std::uint32_t row, std::uint32_t col);

// Reader results besides the host's error codes and 15 (wrong kind).
inline constexpr int kTaken = -1;    // a value was taken
inline constexpr int kDefault = -2;  // missing or empty: the default applied
inline constexpr int kWrongKind = XLE_VALUE;
inline constexpr int kOutOfRange = XLE_NUM;

// The argument readers. missing_given turns -2 into -1; a name id above 0
// sends message 620 through the layer for any result but -1 and -2.
int read_bool(const XlValue* v, std::int16_t* dest, std::int16_t def, bool missing_given, int name_id);
int read_number(const XlValue* v, double* dest, double def, bool missing_given, int name_id);
// A new C copy (free with the layer's CSLFree); missing or empty: "".
int read_text(const XlValue* v, char** dest, bool missing_given, int name_id);
// Whole values 1 to 7 after truncation toward zero; anything else shows
// message 622 and answers 36; missing leaves dest unchanged and answers -2.
int read_item(const XlValue* v, std::int16_t* dest, std::int16_t def, bool missing_given, int name_id);
// Kinds 8 and 1024: a new copy of the record (the area list is shared with
// the host's record); free with the layer's CSLFree.
int read_ref(const XlValue* v, XlValue** dest, int name_id);

}  // namespace cvn::excel
