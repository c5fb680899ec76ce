// Finding and binding the spreadsheet layer: the library is loaded by name
// with dlopen and never closed (the layer calls the add-in's callbacks until
// the process ends its instance), the ordinals are looked up through the
// layer's cslOrdinalEntry and each entry's name is checked against the one
// the interface gives that ordinal. The memory services, and the wipe of a
// password copy before it is freed.
#include "layer_imports.hpp"

#include <string.h>  // explicit_bzero

#include <cstring>

#include "addin_state.hpp"
#include "cvn/csl_binding.hpp"

namespace cvn::excel {

namespace {

// Ordinals 0 to 112; the table is filled only between bind and unbind.
csl::LayerTable g_table{};
bool g_bound = false;
std::string g_file;

}  // namespace

const char* imported_name(std::uint16_t ordinal) {
    for (const std::uint16_t o : kImportedOrdinals) {
        if (o == ordinal) return csl::layer_ordinal_name(ordinal);
    }
    return nullptr;
}

bool bind_layer() {
    unbind_layer();
    const std::string file = csl::layer_file_for(own_file());
    if (!csl::bind_layer_imports(file, kImportedOrdinals, g_table)) return false;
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
    if (ordinal >= g_table.size()) return nullptr;
    return g_table[ordinal];
}

std::int32_t layer_alloc(std::int32_t size, void** block) {
    *block = nullptr;
    return call_layer<std::int32_t(std::int32_t, void**)>(kOrdAlloc, size, block);
}

void layer_free(void* block) {
    if (block != nullptr) (void)call_layer<std::int32_t(void*)>(kOrdFree, block);
}

void LayerWipeFree::operator()(char* text) const noexcept {
    if (text == nullptr) return;
    ::explicit_bzero(text, std::strlen(text));
    layer_free(text);
}

void layer_message(std::int32_t number, std::uint16_t level, const char* text) {
    (void)call_layer<std::int32_t(std::uint32_t, std::uint32_t, std::uint16_t, const char*, const char*)>(
        kOrdErrorFunc, 0u, static_cast<std::uint32_t>(number), level, static_cast<const char*>(nullptr),
        text);
}

}  // namespace cvn::excel
