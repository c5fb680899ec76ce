// Shutting a server's agent down: a temporary context in the first free
// slot of the instance's table carries request 13005 (user, password, the
// library's version) with the client id as its key, and goes again whatever
// the agent answers.
#include "api_guard.hpp"
#include "cvn/api/call.hpp"
#include "client_id.hpp"
#include "call_checks.hpp"
#include "cvnnet_transport.h"
#include "instance.hpp"
#include "login_internal.hpp"

namespace cvn::api {

namespace {
constexpr std::uint16_t kShutdownRequest = 13005;
}

Status shutdown_server(CvnInstanceRec& inst, char* server, char* user, const char* password) {
    constexpr const char* kFn = "CvnShutdownServer";
    CvnSessionBlock& tmpl = *inst.session_template;
    if (Status s = check_server_name(tmpl, server, kFn, 2); !s.ok()) return s;
    if (Status s = check_user_name(tmpl, user, kFn, 3); !s.ok()) return s;
    if (Status s = check_arg_present(tmpl, password, kFn, 4); !s.ok()) return s;

    CvnContextRec* ctx = nullptr;
    if (Status s = make_context(inst, false, &ctx); !s.ok()) return s;
    Status s = Status(nxNetSetName(ctx->session, server, kAgentService, nullptr, 0));
    if (s.ok()) {
        Call call(*ctx);
        call.connect_service(kAgentService, server)
            .request(kShutdownRequest, 3, read_client_id())
            .text(user)
            .text(password)
            .u32(ItemType::U32, CVNAPI_VERSION)
            .response();
        s = call.finish();
    }
    // The connection is closed by now; the temporary context goes in any case.
    free_context(ctx);
    return s;
}

}  // namespace cvn::api
