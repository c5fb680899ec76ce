// The message callback an instance uses when its caller gives none.
#include <cstdio>

#include "call_checks.hpp"
#include "cvnnet_msg.h"

namespace cvn::api {

std::int32_t default_message_callback(std::uint32_t /*user_context*/, std::uint32_t number,
                                      std::uint16_t level, const char* header, const char* text) noexcept {
    if (level > CVN_MSG_ERROR) return static_cast<std::int32_t>(number);
    if (level == CVN_MSG_ERROR) {
        std::fprintf(stderr, "%s\n%s\n", header != nullptr ? header : "", text != nullptr ? text : "");
    }
    return 0;
}

}  // namespace cvn::api
