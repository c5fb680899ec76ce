// The add-in's exports: the start-up, custom and termination functions
// the hook host calls, and the binding of the hook services to cvnaddin's
// ordinal table.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "cvn/export_guard.hpp"
#include "cvn/loaded_file.hpp"
#include "cvnsqlx.h"
#include "drill_app.hpp"
#include "drill_flow.hpp"
#include "hook_services.hpp"

namespace cvn::sqlx {
namespace {

using OrdinalEntryFn = const CslOrdinalEntry* (*)(std::uint16_t);

// The folder of this library's own file.
std::string own_folder() {
    static const int anchor = 0;
    return cvn::folder_part(cvn::loaded_file(&anchor), ".");
}

// cvnaddin's ordinal lookup: from the process when cvnaddin is loaded,
// else from cvnaddin beside this library. Null when neither has it.
OrdinalEntryFn find_ordinal_lookup() {
    if (void* sym = ::dlsym(RTLD_DEFAULT, "slxOrdinalEntry")) return reinterpret_cast<OrdinalEntryFn>(sym);
    const std::string path = own_folder() + "/libcvnaddin" CVNSQLX_SONAME_SUFFIX;
    if (::access(path.c_str(), F_OK) != 0) return nullptr;
    // Kept for the life of the process: the table points into it.
    void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return nullptr;
    return reinterpret_cast<OrdinalEntryFn>(::dlsym(lib, "slxOrdinalEntry"));
}

OrdinalEntryFn& ordinal_lookup() {
    static OrdinalEntryFn fn = nullptr;
    return fn;
}

void* service_address(int ordinal) {
    const CslOrdinalEntry* e = ordinal_lookup()(static_cast<std::uint16_t>(ordinal));
    return e != nullptr ? reinterpret_cast<void*>(e->address) : nullptr;
}

// The library's load, at the first export the host calls. Its unload is the
// application object's destruction (drill_app.cpp).
CDrillApp& loaded_app() {
    CDrillApp& app = CDrillApp::get();
    if (!app.started()) {
        if (ordinal_lookup() == nullptr) ordinal_lookup() = find_ordinal_lookup();
        if (ordinal_lookup() != nullptr) (void)bind_hook_services(&service_address);
        app.start();
    }
    return app;
}

// Nothing escapes to the host: an exception ends the call with -1.
template <class Body>
std::int32_t guarded(Body&& body) noexcept {
    return cvn::guard({-1, -1}, std::forward<Body>(body));
}

}  // namespace
}  // namespace cvn::sqlx

using cvn::sqlx::CDrillApp;

CVNSQLX_API std::int32_t SQLAddinInit(std::int32_t instance, CslHookRecord* hook) {
    (void)hook;
    return cvn::sqlx::guarded([&] {
        cvn::sqlx::loaded_app().instance = instance;
        return 0;
    });
}

CVNSQLX_API std::int32_t SQLAddinFunction(void) {
    return cvn::sqlx::guarded([] { return cvn::sqlx::RunDrill(cvn::sqlx::loaded_app()); });
}

CVNSQLX_API std::int32_t SQLAddinTerm(std::int32_t instance, CslHookRecord* hook, std::int32_t flag) {
    (void)instance;
    (void)hook;
    (void)flag;
    return cvn::sqlx::guarded([] {
        // A host that ends an instance at process end, after the
        // application object's unload, finds the library already freed.
        if (CDrillApp* app = CDrillApp::live()) app->user_library.unload();
        return 0;
    });
}
