// Binding the spreadsheet layer at load: a constructor finds this module's
// own file (dladdr), binds the layer through the add-ins' shared binding
// steps and clears the frame-hook record.
#include "layer.hpp"

#include <dlfcn.h>

#include <iterator>

#include "cvn/loaded_file.hpp"
#include "addin.hpp"
#include "cvn/csl_binding.hpp"

namespace cvn::lotus32 {

namespace {

csl::LayerTable g_table{};
bool g_bound = false;

std::string& own_file_storage() {
    static std::string file;
    return file;
}

// The library entry point: finds the module, binds the layer and clears
// the frame-hook record.
__attribute__((constructor)) void library_entry() {
    own_file_storage() = cvn::loaded_file(reinterpret_cast<const void*>(&library_entry));
    bind_layer();
    frame_hook() = FrameHookRecord{};
}

}  // namespace

const std::string& own_file() {
    return own_file_storage();
}

const char* imported_name(std::uint16_t ordinal) {
    for (const std::uint16_t o : kImportedOrdinals) {
        if (o == ordinal) return csl::layer_ordinal_name(ordinal);
    }
    return nullptr;
}

bool bind_layer() {
    g_table = {};
    g_bound = csl::bind_layer_imports(csl::layer_file_for(own_file()), kImportedOrdinals, g_table);
    return g_bound;
}

bool layer_bound() {
    return g_bound;
}

void (*import_address(std::uint16_t ordinal))() {
    return ordinal < g_table.size() ? g_table[ordinal] : nullptr;
}

Status layer_alloc(std::int32_t size, void** block) {
    return call_layer<decltype(CSLAlloc)>(19, size, block);
}

void layer_free(void* block) {
    if (block != nullptr) call_layer<decltype(CSLFree)>(21, block);
}

}  // namespace cvn::lotus32
