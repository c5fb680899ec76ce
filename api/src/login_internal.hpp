// What the instance needs of the login family: ending a server context's
// login when its instance ends.
#pragma once

#include "cvn/status.hpp"
#include "cvnapi_base.h"

namespace cvn::api {

// Aborts nothing and frees nothing: tells the agent that the context's login
// ends (request 10001) and closes the connection. The caller frees the
// context whatever the answer.
Status end_login_for_term(CvnContextRec& context) noexcept;

}  // namespace cvn::api
