// A second process for the tests of the settings folder: starts an API
// instance, logs in at 127.0.0.1 as admin (password CVNAPI_PROBE_PASSWORD;
// the port comes from corvane.cfg under PEVRAPATH) and prints, one a line:
//   "<number> <level> <text>"   each message reported
//   "status <n>"                CvnInit's answer
//   "login <n>"                 CvnLogin's answer
//   "server <text>"             [Login] Server of corvane.ini
//   "env <text>"                CVNSITEVAR from the machine environment
// The environment (message database, Windows directory, home) comes from
// the parent, which runs it as the user and in the mount it tests.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

}  // namespace

int main() {
    CvnInitRec init{};
    init.api_version = CVNAPI_VERSION;
    init.message_fn = &show;
    CVN_HINSTANCE instance = nullptr;
    const std::int32_t rc = CvnInit(&init, &instance);
    std::printf("status %d\n", static_cast<int>(rc));
    if (instance == nullptr) return 1;
    char server[32] = "127.0.0.1";
    char user[32] = "admin";
    const char* password = std::getenv("CVNAPI_PROBE_PASSWORD");
    std::uint16_t count = 0;
    CvnAppDb* pairs = nullptr;
    CVN_HCTX ctx = nullptr;
    const std::int32_t login =
        CvnLogin(instance, server, user, password != nullptr ? password : "", &count, &pairs, &ctx);
    std::printf("login %d\n", static_cast<int>(login));
    if (pairs != nullptr) (void)CvnFree(instance, pairs);
    if (ctx != nullptr) (void)CvnLogout(ctx);
    std::printf("server %s\n", cvn::w32::get_profile_string("corvane.ini", "Login", "Server", "").c_str());
    char value[256] = {};
    std::uint8_t from_default = 1;
    nxGetEnvVal("CVNSITEVAR", sizeof value, value, &from_default);
    std::printf("env %s\n", from_default == 0 ? value : "");
    (void)CvnTerm(instance);
    return 0;
}
