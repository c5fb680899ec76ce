// Logins: a context in the first free slot of the instance's table, then
// the agent's login request (10004, or 15024 with a new password), whose
// reply gives the login key, the server version and the application and
// database pairs the user may use. A failed login leaves no trace.
#include "login_internal.hpp"

#include <cstring>
#include <iterator>
#include <vector>

#include "api_guard.hpp"
#include "cvn/api/call.hpp"
#include "client_id.hpp"
#include "call_checks.hpp"
#include "cvn/session.hpp"
#include "cvnapi_login.h"
#include "cvnnet_transport.h"
#include "glob_data.hpp"
#include "instance.hpp"

namespace cvn::api {

namespace {

constexpr std::uint16_t kLoginRequest = 10004;
constexpr std::uint16_t kLoginSetPasswordRequest = 15024;
constexpr std::uint16_t kAppDbPairKind = 63;

}  // namespace

Status login(const LoginRequest& req, CvnInstanceRec& inst) {
    CvnSessionBlock& tmpl = *inst.session_template;
    const char* fn = req.function;
    // Arguments 2 to 7 (8 with the new password) must be present.
    const void* args[] = {req.server,     req.user,  req.password, req.new_password,
                          req.pair_count, req.pairs, req.context};
    std::uint16_t position = 2;
    for (std::size_t i = 0; i < std::size(args); ++i) {
        if (i == 3 && !req.set_password) continue;  // CvnLogin has no new password
        if (Status s = check_arg_present(tmpl, args[i], fn, position); !s.ok()) return s;
        ++position;
    }
    *req.context = nullptr;
    *req.pair_count = 0;
    *req.pairs = nullptr;
    if (Status s = check_server_name(tmpl, req.server, fn, 2); !s.ok()) return s;
    if (Status s = check_user_name(tmpl, req.user, fn, 3); !s.ok()) return s;
    // A new password no later login could send would lock the user out.
    if (req.set_password) {
        if (Status s = check_password(tmpl, req.new_password, fn, 5); !s.ok()) return s;
    }

    CvnContextRec* ctx = nullptr;
    if (Status s = make_context(inst, false, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    cvn::net::SessionPtr<CvnAppDb> pairs(nullptr, cvn::net::SessionFree{&sb});
    std::uint32_t key = 0;
    std::uint16_t version[3] = {};
    std::uint16_t count = 0;
    std::vector<CvnAppDb> received;
    Status s = Status(nxNetSetName(&sb, req.server, kAgentService, nullptr, 0));
    if (s.ok()) {
        Call call(*ctx);
        const std::uint16_t code = req.set_password ? kLoginSetPasswordRequest : kLoginRequest;
        const std::int16_t items = req.set_password ? 6 : 5;
        call.connect_service(kAgentService, req.server)
            .request(code, items, read_client_id())
            .u8(ItemType::Flag, login_flag())
            .text(req.user)
            .text(req.password);
        if (req.set_password) call.text(req.new_password);
        call.u32(ItemType::U32, CVNAPI_VERSION)
            .u32(ItemType::U32, sb.api_version)
            .response()
            .read_number(ItemType::Key, key)
            .read(ItemType::U16, version, sizeof version)
            .read_u16(count)
            .receive_records(kAppDbPairKind, count, received);
        s = call.finish();
    }
    if (s.ok() && !received.empty()) {
        s = cvn::net::session_alloc_array(sb, received.size(), pairs);
        if (s.ok())
            std::memcpy(static_cast<void*>(pairs.get()), received.data(), received.size() * sizeof(CvnAppDb));
    }
    if (!s.ok()) {
        pairs.reset();  // freed through the context's session, before it goes
        free_context(ctx);
        return s;
    }
    clear_login_flag();
    ctx->pending = CVN_PENDING_IDLE;
    ctx->login_key = key;
    std::memcpy(ctx->version, version, sizeof version);
    (void)cvn::net::set_session_name(sb.server, CVN_SESS_SERVER_LEN, req.server);
    (void)cvn::net::set_session_name(sb.user, CVN_SESS_USER_LEN, req.user);
    std::memset(sb.application, 0, sizeof sb.application);
    std::memset(sb.database, 0, sizeof sb.database);
    *req.pair_count = count;
    *req.pairs = pairs.release();
    *req.context = ctx;
    return Status();
}

}  // namespace cvn::api
