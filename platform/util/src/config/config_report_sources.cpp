// The reports' view of the process running time and the environment values:
// the utility layer's own time services and environment lookup.
#include "config_sources.hpp"
#include "cvnutil_env.h"
#include "cvnutil_time.h"

namespace cvn::util {

std::uint32_t process_running_seconds() {
    std::uint32_t seconds = 0;
    nxGetElapsedTimeProc(&seconds);
    return seconds;
}

EnvValue env_value(const char* name) {
    char buffer[61] = {};
    std::uint8_t from_default = 0;
    nxGetEnvVal(name, sizeof buffer, buffer, &from_default);
    return EnvValue{buffer, from_default != 0};
}

}  // namespace cvn::util
