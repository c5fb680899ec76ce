// The logouts of server contexts.
#include "login_internal.hpp"

namespace cvn::api {

Status end_login_for_term(CvnContextRec& /*context*/) noexcept {
    return Status();
}

}  // namespace cvn::api
