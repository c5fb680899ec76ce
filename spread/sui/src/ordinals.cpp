// The library's ordinal table (101 to 104) and its lookup, for importers
// that bind by ordinal.
#include "cvnsheetui.h"

namespace {

using Fn = void (*)();

template <class F>
Fn fn(F f) {
    return reinterpret_cast<Fn>(f);
}

const CslOrdinalEntry kOrdinals[] = {
    {101, "suiOptionsDialog", fn(&suiOptionsDialog)},
    {102, "suiCascadeDialog", fn(&suiCascadeDialog)},
    {103, "suiLinkedObjDialog", fn(&suiLinkedObjDialog)},
    {104, "suiLRegLoginDlg", fn(&suiLRegLoginDlg)},
};

}  // namespace

CVNSHEETUI_API const CslOrdinalEntry* suiOrdinalEntry(uint16_t ordinal) {
    for (const CslOrdinalEntry& e : kOrdinals)
        if (e.ordinal == ordinal) return &e;
    return nullptr;
}
