// The library's export table: ordinal, export name and entry of each
// export, and its lookups by ordinal and by name.
#include <cstring>
#include <iterator>

#include "ss32d25.h"

namespace {

struct Export {
    int32_t ordinal;  // 0: exported by name only
    const char* name;
    void* entry;
};

template <class F>
void* entry(F f) {
    return reinterpret_cast<void*>(f);
}

// ELF cannot carry the stdcall decoration: the entry is exported under its
// plain name, and its decorated name lives here.
const Export kTable[] = {
    {0, "_SSSetBackColorStyle@8", entry(&SSSetBackColorStyle)},
    {2718, "Ss25SetCellType", entry(&Ss25SetCellType)},
    {2900, "Ss25SetColWidth", entry(&Ss25SetColWidth)},
    {3001, "Ss25SetData", entry(&Ss25SetData)},
    {3118, "Ss25SetMaxCols", entry(&Ss25SetMaxCols)},
    {3120, "Ss25SetMaxRows", entry(&Ss25SetMaxRows)},
    {3203, "Ss25SetStaticTextType", entry(&Ss25SetStaticTextType)},
    {3511, "Ss25SetBoolProperty", entry(&Ss25SetBoolProperty)},
    {3905, "Ss25GetMaxTextColWidth", entry(&Ss25GetMaxTextColWidth)},
    {3950, "Ss25SetReadOnly", entry(&Ss25SetReadOnly)},
};

}  // namespace

SS32D25_API void* Ss25Ordinal(int32_t ordinal) {
    if (ordinal == 0) return nullptr;
    for (const Export& e : kTable)
        if (e.ordinal == ordinal) return e.entry;
    return nullptr;
}

SS32D25_API void* Ss25Export(const char* name) {
    if (name == nullptr) return nullptr;
    for (const Export& e : kTable)
        if (std::strcmp(e.name, name) == 0) return e.entry;
    return nullptr;
}

SS32D25_API int32_t Ss25ExportCount(void) {
    return static_cast<int32_t>(std::size(kTable));
}

SS32D25_API int32_t Ss25ExportAt(int32_t index, int32_t* ordinal, const char** name) {
    if (index < 0 || index >= Ss25ExportCount()) return 0;
    if (ordinal != nullptr) *ordinal = kTable[index].ordinal;
    if (name != nullptr) *name = kTable[index].name;
    return 1;
}
