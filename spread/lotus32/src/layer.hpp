// The spreadsheet layer as cvnlotus imports it: the library found by name
// (setting CVN_SHEET_LIBRARY, default the layer's file beside cvnlotus),
// kept loaded for the process as a linked library would be, and every
// ordinal the add-in calls looked up once through the layer's ordinal
// lookup into one import table. The layer is bound when cvnlotus loads;
// without it the extension refuses to start.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "cvn/status.hpp"
#include "cvnsheet.h"

namespace cvn::lotus32 {

// The ordinals the add-in imports, in ascending order.
inline constexpr std::array<std::uint16_t, 42> kImportedOrdinals = {
    2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 16, 18, 19, 21, 23, 27, 28,  34,
    35, 36, 37, 38, 39, 40, 50, 51, 58, 61, 62, 63, 70, 75, 84, 85, 86, 88, 95, 105, 112};

// The layer's name of an imported ordinal; null for one not imported.
const char* imported_name(std::uint16_t ordinal);

// Loads the layer and fills the import table; false (table empty) when the
// library cannot be loaded, has no ordinal lookup, or an imported ordinal
// has no entry or an entry of another name.
bool bind_layer();
bool layer_bound();
void (*import_address(std::uint16_t ordinal))();

// Calls an imported ordinal with its function type; -19 when it is not
// bound.
template <class Fn, class... Args>
std::int32_t call_layer(std::uint16_t ordinal, Args... args) {
    auto* f = reinterpret_cast<Fn*>(import_address(ordinal));
    if (f == nullptr) return -19;
    return f(args...);
}

// The layer's memory services: CSLAlloc (zero-filled; 0 or -13) and
// CSLFree (null accepted).
Status layer_alloc(std::int32_t size, void** block);
void layer_free(void* block);

// The deleter of a block from the layer's allocator.
struct LayerFree {
    void operator()(void* block) const noexcept { layer_free(block); }
};
// A block from CSLAlloc, freed through CSLFree unless released to the layer.
template <class T>
using LayerBlock = std::unique_ptr<T, LayerFree>;

// A zero-filled block of size bytes from CSLAlloc into out (the block it
// held is freed first): 0 or CSLAlloc's code. The layer may answer 0 with
// no block; callers check out.
template <class T>
Status layer_block(std::size_t size, LayerBlock<T>& out) {
    out.reset();
    void* block = nullptr;
    const Status rc = layer_alloc(static_cast<std::int32_t>(size), &block);
    out.reset(static_cast<T*>(block));
    return rc;
}

// This library's own file, found at load.
const std::string& own_file();

}  // namespace cvn::lotus32
