// Finding and binding the spreadsheet layer: the library is loaded by name
// with dlopen and never closed (the layer calls the add-in's callbacks until
// the process ends its instance), the ordinals are looked up through the
// layer's cslOrdinalEntry and each entry's name is checked against the one
// the interface gives that ordinal.
#include "layer_imports.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "addin_state.hpp"

namespace cvn::excel {

namespace {

// Loads the layer's library, checks that its ordinals carry the expected names and keeps their
// addresses in a table that the layer_ wrappers call through. bind_layer has to succeed before
// those calls can reach the layer; unbind_layer clears the table but leaves the library in memory.
// Binding fills a local table first, so the shared one is either complete or empty.
struct Import {
    std::uint16_t ordinal;
    const char* name;
};

constexpr Import kNames[] = {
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
// Compares the counts only, so an entry added to one list must be added to the other by hand with
// the same ordinal.
static_assert(std::size(kNames) == kImportedOrdinals.size());

using Fn = void (*)();
using LookupFn = const CslOrdinalEntry* (*)(std::uint16_t);

// Ordinals 0 to 112; the table is filled only between bind and unbind.
std::array<Fn, 113> g_table{};
// Set last in bind_layer, after the table and the file name are in place.
bool g_bound = false;
std::string g_file;

// A non-empty environment variable wins over the add-in's own folder. Otherwise the last slash is
// kept: "/a/b/x.so" gives "/a/b/" plus the module name. With no slash the bare name is left, and
// dlopen looks for it along its usual search path.
std::string setting_file() {
    if (const char* s = std::getenv("CVN_SHEET_LIBRARY"); s != nullptr && *s != '\0') return s;
    const std::string& own = own_file();
    const std::size_t slash = own.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : own.substr(0, slash + 1);
    return dir + CSL_MODULE_FILE;
}

}  // namespace

// Null for an ordinal that is not imported, such as 15.
const char* imported_name(std::uint16_t ordinal) {
    for (const Import& i : kNames) {
        if (i.ordinal == ordinal) return i.name;
    }
    return nullptr;
}

bool bind_layer() {
    // Cleared first, so a failed bind leaves the layer unbound even if an earlier one had
    // succeeded.
    unbind_layer();
    const std::string file = setting_file();
    // RTLD_NODELETE: the layer stays for the process, as a linked library.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) return false;
    auto lookup = reinterpret_cast<LookupFn>(dlsym(handle, "cslOrdinalEntry"));
    if (lookup == nullptr) return false;
    std::array<Fn, 113> table{};
    for (const Import& i : kNames) {
        const CslOrdinalEntry* e = lookup(i.ordinal);
        // One missing or differently named entry refuses the whole library, because a call through
        // a shifted ordinal would reach a function with other parameters.
        if (e == nullptr || e->name == nullptr || std::strcmp(e->name, i.name) != 0) return false;
        table[i.ordinal] = e->address;
    }
    g_table = table;
    g_file = file;
    g_bound = true;
    return true;
}

void unbind_layer() {
    g_table = {};
    g_bound = false;
}

bool layer_bound() {
    return g_bound;
}

const std::string& layer_file() {
    return g_file;
}

void (*import_address(std::uint16_t ordinal))() {
    // The table holds ordinals 0 to 112. Null also comes back for an ordinal that is not imported,
    // or while nothing is bound.
    if (ordinal >= g_table.size()) return nullptr;
    return g_table[ordinal];
}

std::int32_t layer_alloc(std::int32_t size, void** block) {
    *block = nullptr;
    // The status is 0 on success. The pointer was cleared beforehand, so a failure that writes
    // nothing leaves null, and callers test both.
    return call_layer<std::int32_t(std::int32_t, void**)>(kOrdAlloc, size, block);
}

// Null is ignored, so cleanup code can pass pointers that were never filled, as read_text does
// after a failed read.
void layer_free(void* block) {
    if (block != nullptr) (void)call_layer<std::int32_t(void*)>(kOrdFree, block);
}

// The number travels as unsigned with its bits unchanged, so -15 is passed as 4294967281.
void layer_message(std::int32_t number, std::uint16_t level, const char* text) {
    (void)call_layer<std::int32_t(std::uint32_t, std::uint32_t, std::uint16_t, const char*, const char*)>(
        kOrdErrorFunc, 0u, static_cast<std::uint32_t>(number), level, static_cast<const char*>(nullptr),
        text);
}

}  // namespace cvn::excel
