// The spreadsheet layer as the add-in imports it: the library found by name
// (setting CVN_SHEET_LIBRARY, default the layer's SONAME file
// libcvnsheet.so.5 beside the add-in), kept loaded for the process as a
// linked library would be, and the 51 ordinals the add-in calls, looked up
// once per open through the layer's ordinal lookup into one import table.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "cvnsheet.h"

namespace cvn::excel {

// The ordinals the add-in imports, in ascending order.
inline constexpr std::array<std::uint16_t, 52> kImportedOrdinals = {
    2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,  13,  14,  16,  18,  19, 20, 21,
    23, 24, 27, 28, 34, 35, 36, 37, 38, 39, 40,  50,  51,  58,  61,  62, 63, 64,
    70, 71, 73, 75, 82, 84, 85, 86, 88, 95, 101, 105, 107, 108, 111, 112};

// Ordinals by name, for the calls of this library.
enum LayerOrdinal : std::uint16_t {
    kOrdTerminate = 2,
    kOrdRetrieve = 3,
    kOrdUpdate = 4,
    kOrdZoomIn = 5,
    kOrdZoomOut = 6,
    kOrdKeepOnly = 7,
    kOrdPivotStart = 8,
    kOrdPivotEnd = 9,
    kOrdUnlock = 10,
    kOrdConnect = 11,
    kOrdDisconnect = 12,
    kOrdOptions = 13,
    kOrdRedizAroz = 14,
    kOrdCalculate = 16,
    kOrdInit = 18,
    kOrdAlloc = 19,
    kOrdRealloc = 20,
    kOrdFree = 21,
    kOrdPivot = 23,
    kOrdLoadResString = 24,
    kOrdCurrency = 27,
    kOrdMemberSelect = 28,
    kOrdErrorFunc = 34,
    kOrdGetSheetOption = 35,
    kOrdGetGlobalOption = 36,
    kOrdGetCurrency = 37,
    kOrdSetGlobalOptions = 38,
    kOrdSetSheetOptions = 39,
    kOrdCell = 40,
    kOrdDataPoint = 50,
    kOrdMemberInfo = 51,
    kOrdAlloc2Dim = 58,
    kOrdLoadResStringAlloc = 61,
    kOrdCancelCalc = 62,
    kOrdVersion = 63,
    kOrdGetLocalData = 64,
    kOrdLibMain = 70,
    kOrdGetHctxFromSheet = 71,
    kOrdRestoreLastConnection = 73,
    kOrdWizard = 75,
    kOrdGetConnectInfo = 82,  // why a password change was refused
    kOrdSetStyle = 84,
    kOrdGetStyle = 85,
    kOrdRemoveOnly = 86,
    kOrdDrill = 88,
    kOrdCascadeEx = 95,
    kOrdAddCustomFuncs = 101,
    kOrdFree2Dim = 105,
    kOrdGetSheetOptionsVer = 107,
    kOrdLoginSetPassword = 108,
    kOrdClearUndoBuffer = 111,
    kOrdSetLocale = 112,
};

// The layer's name of each imported ordinal, as the layer's interface
// gives it; null for an ordinal the add-in does not import.
const char* imported_name(std::uint16_t ordinal);

// Loads the layer (once per process and file) and fills the import table.
// False when the library cannot be loaded, has no ordinal lookup, or an
// imported ordinal has no entry or an entry of another name; the table is
// then empty. An entry whose export is not part of the layer's build (null
// address) resolves, and calls through it answer -19.
bool bind_layer();
// Empties the import table (the library stays loaded).
void unbind_layer();
bool layer_bound();
// The file the layer was loaded from ("" before bind_layer).
const std::string& layer_file();

// The address of an imported ordinal; null when unbound or not built.
void (*import_address(std::uint16_t ordinal))();

// Calls an imported ordinal with a function type; -19 when it is missing.
template <class Fn, class... Args>
std::int32_t call_layer(std::uint16_t ordinal, Args... args) {
    auto* f = reinterpret_cast<Fn*>(import_address(ordinal));
    if (f == nullptr) return -19;
    return f(args...);
}

// The memory services and messages, through the import table.
std::int32_t layer_alloc(std::int32_t size, void** block);  // CSLAlloc
void layer_free(void* block);                               // CSLFree
// A block of the layer's allocator, freed through CSLFree with its owner.
struct LayerFree {
    void operator()(void* block) const noexcept {
        if (block != nullptr) layer_free(block);
    }
};
using LayerBlock = std::unique_ptr<void, LayerFree>;
// A typed block of the layer's allocator (a text, a range list), freed the
// same way; release() where its ownership passes on.
template <class T>
using LayerOwned = std::unique_ptr<T, LayerFree>;
using LayerText = LayerOwned<char>;
// A text of the layer's allocator that may hold a password: its bytes are
// wiped up to its end before it goes back through CSLFree.
struct LayerWipeFree {
    void operator()(char* text) const noexcept;
};
using LayerSecret = std::unique_ptr<char, LayerWipeFree>;
// CSLErrorFunc(null context, number, level, null context text, text).
void layer_message(std::int32_t number, std::uint16_t level, const char* text);

}  // namespace cvn::excel
