// The reports' view of the process running time and the environment values.
// Until the utility layer's time services and environment lookup are in this
// library, these answer from the system layer and the process environment
// with the product's defaults.
#include <cstdlib>
#include <cstring>

#include "config_sources.hpp"
#include "cvnsys_proc.h"

namespace cvn::util {

std::uint32_t process_running_seconds() {
    // With no start time set, the process time counts from the machine's start.
    std::uint32_t seconds = 0;
    (void)CvnSdTimeElapsedOS(nullptr, &seconds);
    return seconds;
}

EnvValue env_value(const char* name) {
    EnvValue out;
    if (const char* v = std::getenv(name); v != nullptr) {
        out.value = v;
    } else if (std::strcmp(name, "PEVRAPATH") == 0) {
        out.value = "C:\\PEVRA";
        out.is_default = true;
    } else if (std::strcmp(name, "PEVRAMSGPATH") == 0) {
        out.value = env_value("PEVRAPATH").value + "\\bin";
        out.is_default = true;
    } else {
        out.is_default = true;
    }
    if (out.value.size() > 60) out.value.resize(60);
    return out;
}

}  // namespace cvn::util
