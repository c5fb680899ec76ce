/*
 * Asks the running process's dynamic loader what it has loaded: one walk gathers the paths of
 * every loaded copy of a library, and one lookup finds a symbol without loading anything new.
 */
#include "cvn/test/loaded_copies.hpp"

#include <dlfcn.h>
#include <link.h>

#include <cstddef>
#include <utility>

namespace cvn::test {

std::vector<std::string> loaded_copies(const std::string& library) {
    std::vector<std::string> paths;
    std::pair<const std::string*, std::vector<std::string>*> query{&library, &paths};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* q = static_cast<std::pair<const std::string*, std::vector<std::string>*>*>(data);
            const std::string path = info->dlpi_name != nullptr ? info->dlpi_name : "";
            const std::string base = path.substr(path.find_last_of('/') + 1);
            // A prefix match at position 0: "libx" takes libx.so and libx.so.2, but not libxy.so.
            if (base.rfind(*q->first + ".so", 0) == 0) q->second->push_back(path);
            return 0;
        },
        &query);
    return paths;
}

void* symbol_by_soname(const char* soname, const char* symbol) {
    void* lib = ::dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    if (lib == nullptr) return nullptr;
    void* address = ::dlsym(lib, symbol);
    ::dlclose(lib);
    // RTLD_NOLOAD only added a reference, so the address holds while the library's earlier holder
    // keeps it loaded.
    return address;
}

}  // namespace cvn::test
