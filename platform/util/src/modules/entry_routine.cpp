// The entry routine every library of the server tree shares: at load the
// library enters itself in the module registry, at unload it leaves. A
// library compiles this file in with its own module number and build string
// (CVN_MODULE_NUMBER, CVN_MODULE_BUILD; module 34 and the server tree's build
// string when not given). Whatever the registry answers, loading goes on.
#include "cvnutil_module.h"
#include "library_entry.hpp"

#ifndef CVN_MODULE_NUMBER
#define CVN_MODULE_NUMBER NX_MODULE_SERVER_TREE
#endif
#ifndef CVN_MODULE_BUILD
#define CVN_MODULE_BUILD NX_BUILD_STRING
#endif

#include <cstring>

namespace {

// Only its address is recorded: the configuration reports show it as the
// library's location.
int32_t moduleMarker() {
    return 0;
}

enum EntryReason { kProcessDetach = 0, kProcessAttach = 1, kThreadAttach = 2, kThreadDetach = 3 };

int module_entry(int reason) {
    switch (reason) {
        case kProcessAttach: {
            NxModuleDescriptor d{};
            d.marker = &moduleMarker;
            d.module_number = CVN_MODULE_NUMBER;
            std::strncpy(d.build, CVN_MODULE_BUILD, sizeof d.build - 1);
            (void)cvn::util::enter_library(d);
            return 1;
        }
        case kProcessDetach:
            (void)cvn::util::leave_library(&moduleMarker);
            return 1;
        case kThreadAttach:
        case kThreadDetach:
            return 1;
        default:
            return 0;
    }
}

__attribute__((constructor)) void library_loaded() {
    (void)module_entry(kProcessAttach);
}
__attribute__((destructor)) void library_unloaded() {
    (void)module_entry(kProcessDetach);
}

}  // namespace
