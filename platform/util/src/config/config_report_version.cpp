// The utility library's build string and version records:
// nxGetVersionStr and nxGetCvnVersionNumAndStr.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "cvnutil_config.h"
#include "version_record.hpp"

namespace cvn::util {

NxVersionRecord make_version(const std::uint16_t* module_number, const char* build) {
    NxVersionRecord v{};
    const char* b = build != nullptr ? build : NX_BUILD_STRING;
    char text[NX_BUILD_TEXT_SIZE];
    if (module_number != nullptr) {
        std::snprintf(text, sizeof text, "%s.%hd", b, static_cast<short>(*module_number));
    } else {
        std::snprintf(text, sizeof text, "%s", b);
    }
    std::memcpy(v.text, text, sizeof v.text);
    short major = 0, minor = 0, release = 0;
    // All three numbers must parse; a text such as "1.2" leaves major, minor and release at 0.
    if (std::sscanf(text, "%hd.%hd.%hd", &major, &minor, &release) == 3) {
        v.major = static_cast<std::uint16_t>(major);
        v.minor = static_cast<std::uint16_t>(minor);
        v.release = static_cast<std::uint16_t>(release);
    }
    v.module_number = module_number != nullptr ? *module_number : 0;
    return v;
}

}  // namespace cvn::util

CVNUTIL_API void nxGetVersionStr(char** out_text) {
    // One buffer for the process, overwritten by every call.
    static char buffer[NX_BUILD_TEXT_SIZE];
    static std::mutex mu;
    // Keeps concurrent callers from writing the buffer at the same time. The caller gets a pointer
    // to static storage and must not free it.
    std::lock_guard<std::mutex> hold(mu);
    std::snprintf(buffer, sizeof buffer, "%s", NX_BUILD_STRING);
    if (out_text != nullptr) *out_text = buffer;
}

CVNUTIL_API void nxGetCvnVersionNumAndStr(const uint16_t* module_number, const char* build,
                                          NxVersionRecord* out) {
    if (out == nullptr) return;
    // The record is complete before out is written, so build may point into out's own text.
    const NxVersionRecord v = cvn::util::make_version(module_number, build);
    std::memcpy(out, &v, sizeof v);
}
