// Logins: a context in the first free slot of the instance's table, then
// the agent's login request (10004, or 15024 with a new password), whose
// reply gives the login key, the server version and the application and
// database pairs the user may use. A failed login leaves no trace.
#include "login_internal.hpp"

#include <cstring>
#include <iterator>

#include "record_marshal.hpp"
#include "record_transport.hpp"
#include "agent_exchange.hpp"
#include "api_guard.hpp"
#include "client_id.hpp"
#include "cvn/api_checks.hpp"
#include "cvn/session.hpp"
#include "cvnapi_login.h"
#include "glob_data.hpp"
#include "instance.hpp"

namespace cvn::api {

namespace {

constexpr std::uint16_t kLoginRequest = 10004;
constexpr std::uint16_t kLoginSetPasswordRequest = 15024;
constexpr std::uint16_t kAppDbPairKind = 63;

// Reads the n application and database pairs (record kind 63) into one
// block of n x 18 bytes from the session's allocator.
Status read_pairs(CvnSessionBlock& sb, std::uint16_t count, cvn::net::SessionPtr<CvnAppDb>& out) {
    if (count == 0) return Status();
    if (Status s = cvn::net::session_alloc_array(sb, count, out); !s.ok()) return s;
    cvn::net::TransportItemSource source(sb);
    for (std::uint16_t i = 0; i < count; ++i) {
        void* rec = nullptr;
        const Status rc = cvn::net::records::receive_struct(sb, source, &rec, kAppDbPairKind);
        cvn::net::SessionPtr<void> held(rec, cvn::net::SessionFree{&sb});
        if (!rc.ok()) return rc;
        if (rec == nullptr) return Status(CVNNET_UNEXPECTED_ITEM);  // fewer pairs than announced
        std::memcpy(&out.get()[i], rec, sizeof(CvnAppDb));
        held.reset();
    }
    return Status();
}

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

    CvnContextRec* ctx = nullptr;
    if (Status s = make_context(inst, false, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    cvn::net::SessionPtr<CvnAppDb> pairs(nullptr, cvn::net::SessionFree{&sb});
    std::uint32_t key = 0;
    std::uint16_t version[3] = {};
    std::uint16_t count = 0;
    Status s = [&]() -> Status {
        Exchange ex(sb);
        if (Status r = Status(nxNetSetName(&sb, req.server, kAgentService, nullptr, 0)); !r.ok()) return r;
        if (Status r = ex.connect(kAgentService, req.server); !r.ok()) return r;
        const std::uint16_t code = req.set_password ? kLoginSetPasswordRequest : kLoginRequest;
        const std::int16_t items = req.set_password ? 6 : 5;
        if (Status r = ex.request(code, items, read_client_id()); !r.ok()) return r;
        if (Status r = ex.send_u8(kItemFlag, login_flag()); !r.ok()) return r;
        if (Status r = ex.send_string(req.user); !r.ok()) return r;
        if (Status r = ex.send_string(req.password); !r.ok()) return r;
        if (req.set_password) {
            if (Status r = ex.send_string(req.new_password); !r.ok()) return r;
        }
        if (Status r = ex.send_u32(kItemLong, CVNAPI_VERSION); !r.ok()) return r;
        const std::uint32_t caller_version = sb.api_version;
        if (Status r = ex.send_u32(kItemLong, caller_version); !r.ok()) return r;
        if (Status r = ex.response(); !r.ok()) return r;
        if (Status r = ex.receive(kItemLoginKey, &key, sizeof key); !r.ok()) return r;
        if (Status r = ex.receive(kItemShort, version, sizeof version); !r.ok()) return r;
        if (Status r = ex.receive(kItemShort, &count, sizeof count); !r.ok()) return r;
        if (Status r = read_pairs(sb, count, pairs); !r.ok()) return r;
        return ex.close();
    }();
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
