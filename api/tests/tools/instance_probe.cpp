// A second process for the instance tests: starts one API instance and
// exits with the low byte of its instance id (the machine-wide live count
// after it was added), or 255 when CvnInit delivers no instance. An
// instance delivered with a failure (the client id file's) is ended too, so
// that the probe leaves nothing behind. The environment (message database,
// Windows directory, named-object prefix) comes from the parent. With
// CVNAPI_PROBE_SHOW set, every message CvnInit reports is printed on
// standard output as "<number> <level> <text>", and its status as
// "status <n>". With CVNAPI_PROBE_PASSWORD set as well, the probe then
// logs in at 127.0.0.1 as admin with that password (the port comes from
// corvane.cfg under PEVRAPATH) and tells what settings it read:
//   "login <n>"                 CvnLogin's answer
//   "server <text>"             [Login] Server of corvane.ini
//   "env <text>"                CVNSITEVAR from the machine environment
#include <cstdio>
#include <cstdlib>

#include "cvn/w32/profile.hpp"
#include "cvnapi.h"
#include "cvnapi_login.h"
#include "cvnutil_env.h"

namespace {

std::int32_t show(std::uint32_t, std::uint32_t number, std::uint16_t level, const char*, const char* text) {
    std::printf("%u %u %s\n", static_cast<unsigned>(number), static_cast<unsigned>(level),
                text != nullptr ? text : "");
    return 0;
}

// Logs in with password and prints what the login and the settings gave.
void tell_settings(CVN_HINSTANCE instance, const char* password) {
    char server[32] = "127.0.0.1";
    char user[32] = "admin";
    std::uint16_t count = 0;
    CvnAppDb* pairs = nullptr;
    CVN_HCTX ctx = nullptr;
    const std::int32_t login = CvnLogin(instance, server, user, password, &count, &pairs, &ctx);
    std::printf("login %d\n", static_cast<int>(login));
    if (pairs != nullptr) (void)CvnFree(instance, pairs);
    if (ctx != nullptr) (void)CvnLogout(ctx);
    std::printf("server %s\n", cvn::w32::get_profile_string("corvane.ini", "Login", "Server", "").c_str());
    char value[256] = {};
    std::uint8_t from_default = 1;
    nxGetEnvVal("CVNSITEVAR", sizeof value, value, &from_default);
    std::printf("env %s\n", from_default == 0 ? value : "");
}

}  // namespace

int main() {
    CvnInitRec init{};
    init.api_version = CVNAPI_VERSION;
    const char* password = std::getenv("CVNAPI_PROBE_PASSWORD");
    const bool showing = std::getenv("CVNAPI_PROBE_SHOW") != nullptr || password != nullptr;
    if (showing) init.message_fn = &show;
    CVN_HINSTANCE instance = nullptr;
    const std::int32_t rc = CvnInit(&init, &instance);
    if (showing) std::printf("status %d\n", static_cast<int>(rc));
    std::fflush(stdout);
    if (instance == nullptr) return 255;
    const int count = instance->instance_id & 0xFF;
    if (password != nullptr) tell_settings(instance, password);
    std::fflush(stdout);
    (void)CvnTerm(instance);
    return count;
}
