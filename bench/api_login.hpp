// The client API login the benchmarks share: one API instance and a login as
// admin on the loopback test server with Acme/Plan active.
#pragma once

#include <cstdint>
#include <string>

#include "cvnapi.h"

namespace cvn::bench {

// Starts an API instance and logs in; false, with `error` set, when a step
// fails (what was made so far is left in `instance` and `ctx` for the
// caller's clean-up).
inline bool login_acme_plan(const std::string& password, CVN_HINSTANCE& instance, CVN_HCTX& ctx,
                            std::string& error) {
    CvnInitRec init{};
    init.api_version = CVNAPI_VERSION;
    if (CvnInit(&init, &instance) != 0) {
        error = "CvnInit failed";
        return false;
    }
    char host[32] = "127.0.0.1";
    char user[32] = "admin";
    std::uint16_t count = 0;
    CvnAppDb* pairs = nullptr;
    if (const std::int32_t rc = CvnLogin(instance, host, user, password.c_str(), &count, &pairs, &ctx);
        rc != 0) {
        error = "CvnLogin failed with " + std::to_string(rc);
        return false;
    }
    if (pairs != nullptr) CvnFree(instance, pairs);
    std::uint16_t access = 0;
    if (const std::int32_t rc = CvnSetActive(ctx, "Acme", "Plan", &access); rc != 0) {
        error = "CvnSetActive failed with " + std::to_string(rc);
        return false;
    }
    return true;
}

}  // namespace cvn::bench
