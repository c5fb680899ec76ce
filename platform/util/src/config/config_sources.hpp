// What the configuration reports read from the rest of the utility layer:
// the process's running time and the product's environment values.
#pragma once

#include <cstdint>
#include <string>

namespace cvn::util {

// Seconds the process has run (as the utility layer's time services count).
std::uint32_t process_running_seconds();

struct EnvValue {
    std::string value;        // at most 60 bytes (a 61-byte buffer)
    bool is_default = false;  // from neither the environment nor the registry
};
// The value of one of the product's environment variables.
EnvValue env_value(const char* name);

}  // namespace cvn::util
