// nxGetEnvVal: a variable's value from the process environment, then the
// machine-wide environment, then the product's defaults, given as a path
// with a drive. Also the current-drive provider it uses.
#include <strings.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "current_drive.hpp"
#include "env_store.hpp"
#include "cvnsys_machine.h"
#include "cvnutil_env.h"
#include "util_guard.hpp"

namespace {

// Longest value taken from either environment.
constexpr std::size_t kMaxValue = 255;
// Buffer of the PEVRAPATH lookup inside a default.
constexpr std::uint32_t kPevraPathBuffer = 256;

std::atomic<cvn::util::DriveProvider> g_drive_provider{nullptr};

char system_drive() {
    CvnSdDrives drives{};
    if (CvnSdDrivesGet(nullptr, &drives) == 0 && drives.current >= 1 && drives.current <= 26)
        return static_cast<char>('A' + drives.current - 1);
    return 'C';
}

std::optional<std::string> environment_value(const char* name) {
    if (const char* v = std::getenv(name); v != nullptr) return std::string(v).substr(0, kMaxValue);
    if (auto v = cvn::util::env_get(name); v.has_value()) return v->substr(0, kMaxValue);
    return std::nullopt;
}

// The product's default of a variable (exact names only), already a path
// with its drive; empty for any other name.
std::string default_value(std::string_view name) {
    const char* tail = nullptr;
    if (name == "PEVRAPATH") return "\\PEVRA";
    if (name == "PEVRAMSGPATH" || name == "PEVRA_INI") tail = "\\bin";
    if (name == "PEVRADUMPPATH") tail = "\\dump";
    if (tail == nullptr) return {};
    char base[kPevraPathBuffer];
    nxGetEnvVal("PEVRAPATH", sizeof base, base, nullptr);
    return std::string(base) + tail;
}

void env_value(const char* name, std::uint32_t size, char* buffer, std::uint8_t* from_default) {
    std::memset(buffer, 0, size);
    std::optional<std::string> found = environment_value(name);
    if (from_default != nullptr) *from_default = found.has_value() ? 0 : 1;
    std::string value = found.has_value() ? *found : default_value(name);
    if (value.empty()) return;
    if (value.back() == '\\') value.pop_back();
    std::string text;
    // A service name is not a path; a value with a drive keeps it.
    const bool has_drive = value.size() >= 2 && value[1] == ':';
    if (strcasecmp(name, "CORVANESERVICE") != 0 && !has_drive) {
        text.push_back(cvn::util::current_drive());
        text.push_back(':');
    }
    text += value;
    const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
}

}  // namespace

namespace cvn::util {

char current_drive() {
    if (DriveProvider p = g_drive_provider.load(); p != nullptr) return p();
    return system_drive();
}

void set_current_drive_provider(DriveProvider provider) {
    g_drive_provider.store(provider);
}

}  // namespace cvn::util

CVNUTIL_API void nxGetEnvVal(const char* name, uint32_t size, char* buffer, uint8_t* from_default) {
    if (name == nullptr || buffer == nullptr || size == 0) return;
    // The export answers nothing: a value that cannot be read (out of
    // memory) is an empty one.
    const std::int32_t rc = cvn::util::guarded([&] {
        env_value(name, size, buffer, from_default);
        return cvn::Status();
    });
    if (rc != 0) std::memset(buffer, 0, size);
}
