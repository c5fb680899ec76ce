// The library's ordinal table (101 to 104) and its lookup, for importers
// that bind by ordinal.
#include "cvnsheetui.h"
#include "cvn/ordinal_table.hpp"

namespace {

using cvn::ordinal_address;

const CslOrdinalEntry kOrdinals[] = {
    {101, "suiOptionsDialog", ordinal_address(&suiOptionsDialog)},
    {102, "suiCascadeDialog", ordinal_address(&suiCascadeDialog)},
    {103, "suiLinkedObjDialog", ordinal_address(&suiLinkedObjDialog)},
    {104, "suiLRegLoginDlg", ordinal_address(&suiLRegLoginDlg)},
};

}  // namespace

CVNSHEETUI_API const CslOrdinalEntry* suiOrdinalEntry(uint16_t ordinal) {
    return cvn::find_ordinal(kOrdinals, ordinal);
}
