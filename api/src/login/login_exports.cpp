// The exports of the login family: the logins, the logouts, the server
// version and the server's shutdown.
#include "api_guard.hpp"
#include "call_checks.hpp"
#include "cvnapi_login.h"
#include "login_internal.hpp"

using namespace cvn;
using namespace cvn::api;

// Forwards the C entry points to the login family's internal functions, running each inside
// guarded. Exports that take an instance test it first, because the body dereferences it; those
// that take a context pass the handle on as it came. Both logins go through one login function and
// differ only in the request they fill in.
CVNAPI_API int32_t CvnLogin(CVN_HINSTANCE instance, char* server, char* user, const char* password,
                            uint16_t* pair_count, CvnAppDb** pairs, CVN_HCTX* context) {
    if (!instance_live(instance)) return CVNAPI_BAD_INSTANCE;
    return guarded([&] {
        const LoginRequest req{"CvnLogin", false,      server, user,   password,
                               nullptr,    pair_count, pairs,  context};
        return login(req, *instance);
    });
}

CVNAPI_API int32_t CvnLoginSetPassword(CVN_HINSTANCE instance, char* server, char* user,
                                       const char* old_password, const char* new_password,
                                       uint16_t* pair_count, CvnAppDb** pairs, CVN_HCTX* context) {
    if (!instance_live(instance)) return CVNAPI_BAD_INSTANCE;
    return guarded([&] {
        // The fields are positional: true marks the password change, and the old password takes
        // the place of the login password.
        const LoginRequest req{"CvnLoginSetPassword", true,       server, user,   old_password,
                               new_password,          pair_count, pairs,  context};
        return login(req, *instance);
    });
}

CVNAPI_API int32_t CvnLogout(CVN_HCTX context) {
    // A failed logout leaves the context allocated, so the caller still holds a usable handle;
    // only success frees it.
    return guarded([&] { return logout(context, false, "CvnLogout"); });
}

CVNAPI_API int32_t CvnAsyncLogout(CVN_HCTX context) {
    return guarded([&] { return logout(context, true, "CvnAsyncLogout"); });
}

CVNAPI_API int32_t CvnAsyncLogoutMultiple(CVN_HCTX context, CVN_HCTX* contexts, uint32_t count) {
    // The first context only carries the request and ends only if it is listed too. For a list of
    // A, A, B with count 3, two keys are sent and both contexts are freed, even when the agent
    // refuses.
    return guarded([&] { return logout_multiple(context, contexts, count); });
}

CVNAPI_API int32_t CvnGetVersion(CVN_HCTX context, uint16_t* major, uint16_t* minor, uint16_t* patch) {
    return guarded([&] {
        std::uint16_t* out[3] = {major, minor, patch};
        return get_version(context, out);
    });
}

CVNAPI_API int32_t CvnLogoutUser(CVN_HCTX context, uint32_t login_id) {
    // The context named here stays allocated; login_id selects the login to end.
    return guarded([&] { return logout_user(context, login_id); });
}

CVNAPI_API int32_t CvnShutdownServer(CVN_HINSTANCE instance, char* server, char* user, const char* password) {
    if (!instance_live(instance)) return CVNAPI_BAD_INSTANCE;
    // No context is needed from the caller, as shutdown_server makes and frees its own.
    return guarded([&] { return shutdown_server(*instance, server, user, password); });
}
