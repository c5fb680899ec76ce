// The library's ordinal table and its lookup, for importers that bind by
// ordinal.
#include "cvnaddin.h"

namespace {

using Fn = void (*)();

template <class F>
Fn fn(F f) {
    return reinterpret_cast<Fn>(f);
}

const CslOrdinalEntry kOrdinals[] = {
    {2, "SLXInstall", fn(&SLXInstall)},
    {3, "SLXRemove", fn(&SLXRemove)},
};

}  // namespace

CVNADDIN_API const CslOrdinalEntry* slxOrdinalEntry(uint16_t ordinal) {
    for (const CslOrdinalEntry& e : kOrdinals)
        if (e.ordinal == ordinal) return &e;
    return nullptr;
}
