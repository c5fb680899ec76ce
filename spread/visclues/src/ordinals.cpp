// The library's ordinal table (2 to 11) and its lookup, for importers that
// bind by ordinal.
#include "cvnclues.h"

namespace {

using Fn = void (*)();

template <class F>
Fn fn(F f) {
    return reinterpret_cast<Fn>(f);
}

const CslOrdinalEntry kOrdinals[] = {
    {2, "vicReadStyles", fn(&vicReadStyles)},          {3, "vicGetStyles", fn(&vicGetStyles)},
    {4, "vicApplyStyles", fn(&vicApplyStyles)},        {5, "vicFindDimStyle", fn(&vicFindDimStyle)},
    {6, "vicFreeCellStyle", fn(&vicFreeCellStyle)},    {7, "vicCopyWorkingStyles", fn(&vicCopyWorkingStyles)},
    {8, "vicFreeStyles", fn(&vicFreeStyles)},          {9, "vicWriteStyles", fn(&vicWriteStyles)},
    {10, "vicSetStyleOption", fn(&vicSetStyleOption)}, {11, "vicGetStyleOption", fn(&vicGetStyleOption)},
};

}  // namespace

CVNCLUES_API const CslOrdinalEntry* vicOrdinalEntry(uint16_t ordinal) {
    for (const CslOrdinalEntry& e : kOrdinals)
        if (e.ordinal == ordinal) return &e;
    return nullptr;
}
