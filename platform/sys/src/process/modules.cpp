// Loadable modules: load, unload, symbol lookup, file name and the
// program's own module handle.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include "cvn/sys_paths.hpp"
#include "cvnsys_proc.h"
#include "guard.hpp"
#include "handle_table.hpp"
#include "module_path.hpp"

using namespace cvn::sys;

namespace {

// Wraps dynamic loader handles in table objects, so that callers hold a CvnSdHandle and not the
// raw pointer. Loading opens a library and adds a Module; symbol, name and unload calls look the
// Module up again and work on its dl. The running program has one shared Module, made on first
// need and marked so that unloading refuses it. Module 0 also means the program in symbol and name
// lookups.
class Module final : public HandleObject {
public:
    Module(void* d, bool own) : HandleObject(HandleKind::Module), dl(d), program(own) {}
    void* const dl;
    const bool program;  // the executable itself; never unloaded
};

std::string program_path() {
    char buf[PATH_MAX];
    // readlink writes no terminating NUL, so the string is built from the returned count. A
    // failure gives an empty path.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

CvnSdHandle program_handle() {
    // The static is initialized once, even with several threads calling, so each call gives the
    // same handle. dlopen with a null name opens the program itself.
    static const CvnSdHandle h = add_handle(std::make_shared<Module>(::dlopen(nullptr, RTLD_NOW), true));
    return h;
}

// The error of a failed dlopen/dlsym: errno when the loader left one.
std::uint32_t loader_error(int saved) {
    return static_cast<std::uint32_t>(saved != 0 ? saved : ENOENT);
}

}  // namespace

namespace cvn::sys {

std::string module_path(CvnSdHandle module) {
    if (module == 0) return program_path();
    auto m = find_as<Module>(module, HandleKind::Module);
    if (!m) return {};
    if (m->program) return program_path();
    link_map* lm = nullptr;
    // The loader's link map holds the name the module was loaded under. An empty name there marks
    // the main program.
    if (::dlinfo(m->dl, RTLD_DI_LINKMAP, &lm) != 0 || lm == nullptr || lm->l_name == nullptr) return {};
    if (lm->l_name[0] == '\0') return program_path();
    char real[PATH_MAX];
    // realpath resolves links and relative parts; if it fails, the loader's own name is still
    // given.
    return ::realpath(lm->l_name, real) != nullptr ? std::string(real) : std::string(lm->l_name);
}

}  // namespace cvn::sys

CVNSYS_API int32_t CvnSdModuleLoad(CvnSdStatus* st, const char* file_name, CvnSdHandle* out_module) {
    if (file_name == nullptr || out_module == nullptr) return set_status(st, CVNSD_BAD_ARG);
    return guarded(st, CVNSD_MODULE_LOAD, [&] {
        // A name with a folder is a path; a bare name goes through the loader's search.
        const std::string_view name = file_name;
        const bool has_dir =
            name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos;
        const std::string path = has_dir ? map_path(name) : std::string(name);
        // Cleared so that loader_error cannot report a value left by an earlier call; if it is
        // still 0 after the failure, ENOENT is used.
        errno = 0;
        // RTLD_NOW binds functions at once, so an unresolved one fails the load here and not at
        // its first call. RTLD_LOCAL keeps the module's symbols from serving modules loaded later.
        void* dl = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (dl == nullptr) return set_status(st, CVNSD_MODULE_LOAD, loader_error(errno));
        *out_module = add_handle(std::make_shared<Module>(dl, false));
        return set_status(st, CVNSD_OK);
    });
}

CVNSYS_API int32_t CvnSdModuleUnload(CvnSdStatus* st, CvnSdHandle module) {
    auto m = find_as<Module>(module, HandleKind::Module);
    if (!m || m->program) return set_status(st, CVNSD_MODULE_UNLOAD, EBADF);
    // The handle leaves the table before dlclose, so a later lookup cannot find a closed library;
    // m keeps the object alive until the return.
    if (!remove_handle(module, HandleKind::Module)) return set_status(st, CVNSD_MODULE_UNLOAD, EBADF);
    if (::dlclose(m->dl) != 0) return set_status(st, CVNSD_MODULE_UNLOAD, EINVAL);
    return set_status(st, CVNSD_OK);
}

CVNSYS_API int32_t CvnSdModuleProcAddrGet(CvnSdStatus* st, CvnSdHandle module, const char* function_name,
                                          void** out_address) {
    if (function_name == nullptr || out_address == nullptr) return set_status(st, CVNSD_BAD_ARG);
    auto m = find_as<Module>(module == 0 ? program_handle() : module, HandleKind::Module);
    if (!m) return set_status(st, CVNSD_MODULE_SYMBOL, EBADF);
    ::dlerror();
    void* p = ::dlsym(m->dl, function_name);
    // A symbol whose address is null counts as not found.
    if (p == nullptr) return set_status(st, CVNSD_MODULE_SYMBOL, ENOENT);
    *out_address = p;
    return set_status(st, CVNSD_OK);
}

CVNSYS_API int32_t CvnSdModuleNameGet(CvnSdStatus* st, CvnSdHandle module, uint32_t buffer_size,
                                      char* buffer) {
    // With no room to write, the call succeeds and leaves the buffer alone.
    if (buffer == nullptr || buffer_size == 0) return set_status(st, CVNSD_OK);
    return guarded(st, CVNSD_OK, [&] {
        std::string path = module_path(module);
        for (char& c : path) {
            // Only ASCII letters change, whatever the locale; other bytes of the path pass
            // through.
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        // A long path is cut to leave room for the NUL: "/OPT/APP" in a buffer of 5 gives "/OPT",
        // and a size of 1 gives an empty string.
        const std::size_t n = std::min<std::size_t>(path.size(), buffer_size - 1);
        std::memcpy(buffer, path.data(), n);
        buffer[n] = '\0';
        return set_status(st, CVNSD_OK);
    });
}

CVNSYS_API int32_t CvnSdModuleHandleGet(CvnSdStatus* st, CvnSdHandle* out_module) {
    return guarded(st, CVNSD_OK, [&] {
        const CvnSdHandle h = program_handle();
        if (out_module != nullptr) *out_module = h;
        return set_status(st, CVNSD_OK);
    });
}
