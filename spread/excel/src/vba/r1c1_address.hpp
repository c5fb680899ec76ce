// The areas of a range address in R1C1 notation, as the host's Range
// objects give it: "R2C2:R4C4", "R3C2", whole rows "R1", whole columns
// "C3" and "C2:C4", several areas separated by ",". Rows and columns are
// counted from 1 in the text and from 0 in the range records.
#pragma once

#include <string_view>
#include <vector>

#include "cvnsheet_records.h"

namespace cvn::excel {

// A whole row is 256 columns wide and a whole column 16384 rows high.
// False (areas empty) for any other form, a row or column 0, a row beyond
// sheet_rows or a column beyond 256, or a second row or column before the
// first.
bool parse_r1c1(std::string_view text, int sheet_rows, std::vector<CslRange>* areas);

}  // namespace cvn::excel
