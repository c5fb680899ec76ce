// The worksheet-function services (cslCell, cslMemberInfo, cslDataPoint):
// what their tests reach besides the exports.
#pragma once

#include <cstdint>

#include "cvn/status.hpp"
#include "cvnsheet.h"

namespace cvn::sheet {

// Most texts a collection hands back: the count of cslDataPoint is 16 bits.
inline constexpr std::uint32_t kMaxCollectedTexts = 65535;

// Decodes a table answer (limits as for start_answer) and hands back a
// copy of every text cell in it (string, member name and string with
// formula), row by row, as counted strings from CSLAlloc in a new array of
// rows x columns pointers; at most kMaxCollectedTexts of them. An answer of
// no rows or columns gives 0 with no array. -6 for a malformed answer;
// -13 when memory runs out, *count then holding the texts already made,
// which stay in the array for the caller to free.
[[nodiscard]] CVNSHEET_EXPORT Status collect_answer_texts(CslInstance& instance, CslSheetConnection& sheet,
                                                          const std::uint8_t* answer, std::uint32_t length,
                                                          std::int32_t row_limit, std::int32_t column_limit,
                                                          std::uint32_t* count, unsigned char*** texts);

// The FastCvnCell option of the global state (what corvane.ini gave).
CVNSHEET_EXPORT void set_fast_cvn_cell(std::int32_t on);

}  // namespace cvn::sheet
