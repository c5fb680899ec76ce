// Exports of the module registry: nxInitMod, nxInitModExe, nxTermModLib,
// nxTermMod, nxGetModCnt, nxGetModInfoArr, and the two helpers the shared
// entry routine of every library of the server tree calls.
#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "cvn/loaded_file.hpp"
#include "cvnsys_proc.h"
#include "cvnutil_module.h"
#include "library_entry.hpp"
#include "module_registry.hpp"
#include "util_guard.hpp"
#include "version_record.hpp"

using namespace cvn::util;

namespace {

// The build string of a descriptor, at most 100 characters.
std::string descriptor_build(const NxModuleDescriptor& d) {
    const void* nul = std::memchr(d.build, 0, sizeof d.build - 1);
    const std::size_t n = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - d.build)
                                         : sizeof d.build - 1;
    return std::string(d.build, n);
}

std::int32_t init_module(const std::string& file_path, const NxModuleDescriptor* descriptor,
                         char* path_buffer) {
    if (descriptor == nullptr) return CVNSD_BAD_ARG;
    const std::string path = registry_path(file_path);
    if (path_buffer != nullptr) std::memcpy(path_buffer, path.c_str(), path.size() + 1);
    const std::uint16_t number = descriptor->module_number;
    const std::string build = descriptor_build(*descriptor);
    const NxVersionRecord version = make_version(number != 0 ? &number : nullptr, build.c_str());
    // The 4-byte marker field keeps the low half of a 64-bit address.
    const auto marker = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(descriptor->marker));
    // A module whose file cannot be named is not entered.
    const bool enter = path_buffer != nullptr && !path.empty();
    if (cvn::Status s = process_registry().enter(enter ? &path : nullptr, version, marker); !s.ok())
        return s.code();
    if (path_buffer != nullptr && path.empty()) return CVNSD_BAD_ARG;
    return NXUTIL_OK;
}

std::string handle_path(CvnSdHandle module) {
    char name[NX_MODULE_PATH_SIZE] = {};
    (void)CvnSdModuleNameGet(nullptr, module, sizeof name, name);
    return name;
}

// The file of the loaded library an address lies in, as a full path.
std::string library_path(const void* address) {
    return cvn::loaded_file(address, true);
}

// The path each library entered the registry under, by its marker. By
// unload time the name the loader knows it by may name nothing, or another
// file: the library leaves under the path it entered with. Never
// destroyed, like the registry: the unload routines run after the static
// objects are gone.
struct EnteredPaths {
    std::mutex mu;
    std::map<const void*, std::string> by_marker;
};
EnteredPaths& entered_paths() {
    static EnteredPaths* paths = new EnteredPaths;
    return *paths;
}

}  // namespace

namespace cvn::util {

std::int32_t enter_library(const NxModuleDescriptor& descriptor) {
    return guarded([&] {
        const auto* marker = reinterpret_cast<const void*>(descriptor.marker);
        char path[NX_MODULE_PATH_SIZE] = {};
        const std::int32_t rc = init_module(library_path(marker), &descriptor, path);
        if (path[0] != '\0') {
            EnteredPaths& entered = entered_paths();
            std::lock_guard<std::mutex> hold(entered.mu);
            entered.by_marker[marker] = path;
        }
        return rc;
    });
}

std::int32_t leave_library(NxModuleMarker marker) {
    return guarded([&] {
        const auto* address = reinterpret_cast<const void*>(marker);
        std::string path;
        {
            EnteredPaths& entered = entered_paths();
            std::lock_guard<std::mutex> hold(entered.mu);
            const auto it = entered.by_marker.find(address);
            if (it != entered.by_marker.end()) {
                path = std::move(it->second);
                entered.by_marker.erase(it);
            }
        }
        if (path.empty()) path = registry_path(library_path(address));
        return process_registry().leave(path);
    });
}

}  // namespace cvn::util

CVNUTIL_API int32_t nxInitMod(CvnSdHandle module, const NxModuleDescriptor* descriptor, char* path) {
    return guarded([&] { return init_module(handle_path(module), descriptor, path); });
}

CVNUTIL_API int32_t nxInitModExe(const NxModuleDescriptor* descriptor, char* path) {
    return guarded([&] { return init_module(handle_path(0), descriptor, path); });
}

CVNUTIL_API int32_t nxTermModLib(CvnSdHandle module) {
    return guarded([&] { return process_registry().leave(handle_path(module)); });
}

CVNUTIL_API int32_t nxTermMod(const char* path) {
    return guarded([&] { return process_registry().leave(path != nullptr ? path : ""); });
}

CVNUTIL_API void nxGetModCnt(uint8_t system_wide, uint32_t* out_count) {
    if (out_count == nullptr) return;
    (void)guarded([&] {
        *out_count = process_registry().count(system_wide != 0);
        return 0;
    });
}

CVNUTIL_API uint8_t nxGetModInfoArr(uint8_t system_wide, int32_t maximum, NxModuleInfo* entries) {
    if (entries == nullptr) return 0;
    const std::int32_t copied = guarded([&] {
        return static_cast<std::int32_t>(process_registry().copy_entries(
            system_wide != 0, maximum, reinterpret_cast<std::uint8_t*>(entries)));
    });
    return copied > 0 && copied != NXUTIL_NO_MEMORY ? 1 : 0;
}
