// The library's ordinal table (2 to 11) and its lookup, for importers that
// bind by ordinal.
#include "cvnclues.h"
#include "cvn/ordinal_table.hpp"

namespace {

using cvn::ordinal_address;

// Pairs each export's number with its name and address; vicOrdinalEntry hands the table to
// cvn::find_ordinal to look a number up. Callers that bind by number rely on it alone, so a number
// must stay with its function and a new export needs a number of its own.
const CslOrdinalEntry kOrdinals[] = {
    {2, "vicReadStyles", ordinal_address(&vicReadStyles)},
    {3, "vicGetStyles", ordinal_address(&vicGetStyles)},
    {4, "vicApplyStyles", ordinal_address(&vicApplyStyles)},
    {5, "vicFindDimStyle", ordinal_address(&vicFindDimStyle)},
    {6, "vicFreeCellStyle", ordinal_address(&vicFreeCellStyle)},
    {7, "vicCopyWorkingStyles", ordinal_address(&vicCopyWorkingStyles)},
    {8, "vicFreeStyles", ordinal_address(&vicFreeStyles)},
    {9, "vicWriteStyles", ordinal_address(&vicWriteStyles)},
    {10, "vicSetStyleOption", ordinal_address(&vicSetStyleOption)},
    {11, "vicGetStyleOption", ordinal_address(&vicGetStyleOption)},
};

}  // namespace

CVNCLUES_API const CslOrdinalEntry* vicOrdinalEntry(uint16_t ordinal) {
    return cvn::find_ordinal(kOrdinals, ordinal);
}
