// Binding the spreadsheet layer by ordinal, as the host add-ins do: the
// layer found by name (setting CVN_SHEET_LIBRARY, default the layer's
// SONAME file beside the add-in), loaded for the process as a linked
// library would be, and each imported ordinal looked up once through the
// layer's cslOrdinalEntry, its entry's name checked against the one the
// interface gives that ordinal. Header-only: each add-in keeps its own
// import table.
#pragma once

#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cvnsheet.h"

namespace cvn::csl {

// One imported ordinal and the layer's name for it.
struct LayerImport {
    std::uint16_t ordinal;
    const char* name;
};

// The layer's names of the ordinals the add-ins import.
inline constexpr LayerImport kLayerImports[] = {
    {2, "cslTerminate"},
    {3, "cslRetrieve"},
    {4, "cslUpdate"},
    {5, "cslZoomIn"},
    {6, "cslZoomOut"},
    {7, "cslKeepOnly"},
    {8, "cslPivotStart"},
    {9, "cslPivotEnd"},
    {10, "cslUnlock"},
    {11, "cslConnect"},
    {12, "cslDisconnect"},
    {13, "cslOptions"},
    {14, "cslRedizAroz"},
    {16, "cslCalculate"},
    {18, "cslInit"},
    {19, "CSLAlloc"},
    {20, "CSLRealloc"},
    {21, "CSLFree"},
    {23, "cslPivot"},
    {24, "LoadResString"},
    {27, "cslCurrency"},
    {28, "cslMemberSelect"},
    {34, "CSLErrorFunc"},
    {35, "cslGetSheetOption"},
    {36, "cslGetGlobalOption"},
    {37, "cslGetCurrency"},
    {38, "cslSetGlobalOptions"},
    {39, "cslSetSheetOptions"},
    {40, "cslCell"},
    {50, "cslDataPoint"},
    {51, "cslMemberInfo"},
    {58, "CSLAlloc2Dim"},
    {61, "LoadResStringAlloc"},
    {62, "cslCancelCalc"},
    {63, "cslVersion"},
    {64, "cslGetLocalData"},
    {70, "CSLLibMain"},
    {71, "cslGetHctxFromSheet"},
    {73, "cslRestoreLastConnection"},
    {75, "cslWizard"},
    {82, "cslGetConnectInfo"},
    {84, "cslSetStyle"},
    {85, "cslGetStyle"},
    {86, "cslRemoveOnly"},
    {88, "cslDrill"},
    {95, "cslCascadeEx"},
    {101, "cslAddCustomFuncs"},
    {105, "CSLFree2Dim"},
    {107, "cslGetSheetOptionsVer"},
    {108, "cslLoginSetPassword"},
    {111, "cslClearUndoBuffer"},
    {112, "cslSetLocale"},
};

// The layer's name of an ordinal of the list above; null for another.
inline const char* layer_ordinal_name(std::uint16_t ordinal) {
    for (const LayerImport& i : kLayerImports) {
        if (i.ordinal == ordinal) return i.name;
    }
    return nullptr;
}

// Ordinals 0 to 112.
using LayerTable = std::array<void (*)(), 113>;

// The layer's file: CVN_SHEET_LIBRARY when set, else the layer's file in
// the folder of own_file (the add-in's own file).
inline std::string layer_file_for(const std::string& own_file) {
    if (const char* s = std::getenv("CVN_SHEET_LIBRARY"); s != nullptr && *s != '\0') return s;
    const std::size_t slash = own_file.find_last_of('/');
    return (slash == std::string::npos ? std::string() : own_file.substr(0, slash + 1)) + CSL_MODULE_FILE;
}

// Loads the layer from file and fills table with the imported ordinals;
// false (table untouched) when the library cannot be loaded, has no
// ordinal lookup, or an ordinal has no entry or an entry of another name
// than the layer's interface gives it.
template <std::size_t N>
bool bind_layer_imports(const std::string& file, const std::array<std::uint16_t, N>& ordinals,
                        LayerTable& table) {
    // RTLD_NODELETE: the layer stays for the process, as a linked library.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) return false;
    using Lookup = const CslOrdinalEntry* (*)(std::uint16_t);
    auto lookup = reinterpret_cast<Lookup>(dlsym(handle, "cslOrdinalEntry"));
    if (lookup == nullptr) return false;
    LayerTable filled{};
    for (const std::uint16_t ordinal : ordinals) {
        const char* name = layer_ordinal_name(ordinal);
        const CslOrdinalEntry* e = lookup(ordinal);
        if (name == nullptr || e == nullptr || e->name == nullptr || std::strcmp(e->name, name) != 0)
            return false;
        filled[ordinal] = e->address;
    }
    table = filled;
    return true;
}

// Frees the blocks a table cell the layer handed over owns (the counted
// string of a text cell, the value block of a formula cell) through the
// add-in's bound CSLFree, and marks the cell empty.
template <class Free>
void release_layer_cell(CslCell& cell, Free free_block) {
    switch (cell.type) {
        case CSL_CELL_STRING:
        case CSL_CELL_MEMBER:
        case CSL_CELL_GRID_TEXT:
            free_block(cell.value.counted);
            break;
        case CSL_CELL_F_ZERO:
        case CSL_CELL_F_NUMBER:
        case CSL_CELL_F_STRING:
            free_block(cell.value.block);
            break;
        default:
            break;
    }
    cell.type = CSL_CELL_NONE;
}

}  // namespace cvn::csl
