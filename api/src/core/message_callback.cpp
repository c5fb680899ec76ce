// The message callback an instance uses when its caller gives none.
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "call_checks.hpp"
#include "cvnnet_msg.h"
#include "cvnnet_status.h"
#include "cvnsys_base.h"
#include "cvnutil_base.h"

namespace cvn::api {
namespace {

// The warnings about the user's setup: a line of corvane.cfg ignored,
// temporary files kept in the user's own folder instead of the
// installation's, and the shared state CvnInit could not have (a full
// home, a runtime folder in the way), and a saved file left as it is
// because it was written since a save of it was cut short. A program that
// set no callback would otherwise never learn of them.
bool settings_warning(std::uint32_t number) {
    switch (number) {
        case CVNNET_CONFIG_NOT_A_SETTING:
        case CVNNET_CONFIG_BAD_PORT:
        case CVNNET_CONFIG_NOT_A_NUMBER:
        case CVNNET_CONFIG_MISSPELT_KEY:
        case CVNNET_CONFIG_MISPLACED:
        case CVNNET_CONFIG_NO_FOLDER:
        case CVNNET_CONFIG_UNREADABLE:
        case CVNNET_CONFIG_LONG_LINE:
        case CVNNET_CONFIG_NUL_BYTE:
        case NXUTIL_TEMP_ELSEWHERE:
        case CVNSD_SHM_CREATE:
        case CVNSD_SAVE_LEFT_AS_IS:
            return true;
        default:
            return false;
    }
}

// True the first time the process meets this warning: every start of the
// transport reads the file again, and its warnings are told once.
bool first_time(std::uint32_t number, const char* text) {
    static std::mutex lock;
    static std::set<std::pair<std::uint32_t, std::string>> told;
    const std::lock_guard<std::mutex> hold(lock);
    return told.emplace(number, text != nullptr ? text : "").second;
}

}  // namespace

std::int32_t default_message_callback(std::uint32_t /*user_context*/, std::uint32_t number,
                                      std::uint16_t level, const char* header, const char* text) noexcept {
    if (level > CVN_MSG_ERROR) return static_cast<std::int32_t>(number);
    const bool shown = level == CVN_MSG_ERROR || (level == CVN_MSG_WARNING && settings_warning(number));
    try {
        if (shown && (level == CVN_MSG_ERROR || first_time(number, text))) {
            std::fprintf(stderr, "%s\n%s\n", header != nullptr ? header : "", text != nullptr ? text : "");
        }
    } catch (...) {
        // No memory to remember the warning by: it is not printed.
        return 0;
    }
    return 0;
}

}  // namespace cvn::api
