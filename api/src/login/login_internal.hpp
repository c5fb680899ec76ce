// The login family's internal entry points: the logins, the logouts and the
// end of a server context's login when its instance ends.
#pragma once

#include <cstdint>

#include "cvn/status.hpp"
#include "cvnapi_base.h"
#include "cvnapi_login.h"

namespace cvn::api {

// The arguments of CvnLogin and CvnLoginSetPassword.
struct LoginRequest {
    const char* function;
    bool set_password;
    char* server;
    char* user;
    const char* password;
    const char* new_password;  // CvnLoginSetPassword only
    std::uint16_t* pair_count;
    CvnAppDb** pairs;
    CVN_HCTX* context;
};

Status login(const LoginRequest& request, CvnInstanceRec& instance);

// CvnLogout (async false) and CvnAsyncLogout (async true).
Status logout(CvnContextRec* context, bool async, const char* function) noexcept;
Status logout_multiple(CvnContextRec* context, CVN_HCTX* contexts, std::uint32_t count);
Status get_version(CvnContextRec* context, std::uint16_t* out[3]);
// CvnLogoutUser: ends the server's login login_id (request 10002).
Status logout_user(CvnContextRec* context, std::uint32_t login_id);
// CvnShutdownServer, over a temporary context that is freed in any case.
Status shutdown_server(CvnInstanceRec& instance, char* server, char* user, const char* password);

// Tells the agent that the context's login ends (request 10001) and closes
// the connection; the caller frees the context whatever the answer.
Status end_login_for_term(CvnContextRec& context) noexcept;

}  // namespace cvn::api
