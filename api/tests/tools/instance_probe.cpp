// A second process for the instance tests: starts one API instance and
// exits with the low byte of its instance id (the machine-wide live count
// after it was added), or 255 when CvnInit delivers no instance. An
// instance delivered with a failure (the client id file's) is ended too, so
// that the probe leaves nothing behind. The environment (message database,
// Windows directory, named-object prefix) comes from the parent. With
// CVNAPI_PROBE_SHOW set, every message CvnInit reports is printed on
// standard output as "<number> <level> <text>", and its status as
// "status <n>".
#include <cstdio>
#include <cstdlib>

#include "cvnapi.h"

namespace {

std::int32_t show(std::uint32_t, std::uint32_t number, std::uint16_t level, const char*, const char* text) {
    std::printf("%u %u %s\n", static_cast<unsigned>(number), static_cast<unsigned>(level),
                text != nullptr ? text : "");
    return 0;
}

}  // namespace

int main() {
    CvnInitRec init{};
    init.api_version = CVNAPI_VERSION;
    const bool showing = std::getenv("CVNAPI_PROBE_SHOW") != nullptr;
    if (showing) init.message_fn = &show;
    CVN_HINSTANCE instance = nullptr;
    const std::int32_t rc = CvnInit(&init, &instance);
    if (showing) std::printf("status %d\n", static_cast<int>(rc));
    std::fflush(stdout);
    if (instance == nullptr) return 255;
    const int count = instance->instance_id & 0xFF;
    (void)CvnTerm(instance);
    return count;
}
