// The temporary outline file: the folder from TEMP or PEVRAPATH (neither
// set: no file), the name reserved through cvnutil's helper, which creates
// it exclusively so that no other process takes the same name between the
// choice and the fetch that fills it.
#include "temp_outline_file.hpp"

#include <new>

#include "cvn/util/temp_names.hpp"
#include "cvnoutshr.h"
#include "cvnsys_file.h"
#include "cvnutil_env.h"

namespace cvn::otlapi {

namespace {

// True when the variable is set in the process or machine-wide environment
// (a built-in default does not count).
bool variable_set(const char* name) noexcept {
    char value[2];
    std::uint8_t from_default = 1;
    nxGetEnvVal(name, sizeof value, value, &from_default);
    return from_default == 0;
}

}  // namespace

Status reserve_temp_outline_file(std::string& path) noexcept {
    path.clear();
    if (!variable_set("TEMP") && !variable_set("PEVRAPATH")) return CVNOTL_NO_TEMP_NAME;
    try {
        // The helper's own fallback folder is never used: one of the two
        // variables is set.
        if (cvn::util::reserve_temp_file("", path) != 0) {
            path.clear();
            return CVNOTL_NO_TEMP_NAME;
        }
    } catch (const std::bad_alloc&) {
        path.clear();
        return CVNSD_NO_MEMORY;
    }
    return 0;
}

void remove_temp_file(const std::string& path) noexcept {
    if (!path.empty()) (void)CvnSdFileRemove(nullptr, path.c_str());
}

}  // namespace cvn::otlapi
