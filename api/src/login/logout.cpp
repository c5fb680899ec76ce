// The logouts: one context (10001, or 10005 without waiting for the
// transport's closing request), several at once (10006), another login of
// the server (10002), and the end of a login when its instance ends.
#include <unordered_set>
#include <vector>

#include "api_guard.hpp"
#include "cvn/api/call.hpp"
#include "context_hooks.hpp"
#include "call_checks.hpp"
#include "cvn/net/items.hpp"
#include "cvnapi_login.h"
#include "cvnnet_transport.h"
#include "instance.hpp"
#include "login_internal.hpp"

namespace cvn::api {

namespace {

constexpr std::uint16_t kLogoutRequest = 10001;
constexpr std::uint16_t kAsyncLogoutRequest = 10005;
constexpr std::uint16_t kLogoutMultipleRequest = 10006;
constexpr std::uint16_t kLogoutUserRequest = 10002;

// The logout exchange on the context's agent connection.
Status logout_exchange(CvnContextRec& ctx, std::uint16_t code, bool async) noexcept {
    try {
        Call call(ctx);
        if (async) call.close_async();
        call.connect(Endpoint::Agent).request(code, 0).response();
        return call.finish();
    } catch (...) {
        return Status(CVNSD_NO_MEMORY);
    }
}

}  // namespace

Status logout(CvnContextRec* handle, bool async, const char* function) noexcept {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, function); !s.ok())
        return s;
    run_context_hooks(ContextEvent::Abandoning, *ctx);
    CvnSessionBlock& sb = *ctx->session;
    if (!async) {
        std::uint8_t connected = 0;
        (void)nxNetIsConnected(&sb, &connected);
        if (connected != 0) (void)nxNetDisconnect(&sb);
    }
    const Status s = logout_exchange(*ctx, async ? kAsyncLogoutRequest : kLogoutRequest, async);
    if (!s.ok()) {
        // The context stays in its slot and usable; its next call makes a new
        // transport session.
        (void)nxNetFreeSession(&sb);
        return s;
    }
    free_context(ctx);
    return Status();
}

Status logout_multiple(CvnContextRec* handle, CVN_HCTX* contexts, std::uint32_t count) {
    constexpr const char* kFn = "CvnAsyncLogoutMultiple";
    CvnContextRec* first = nullptr;
    if (Status s = get_context(handle, &first, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok())
        return s;
    CvnSessionBlock& sb = *first->session;
    if (count > 0) {
        if (Status s = check_arg_present(sb, contexts, kFn, 2); !s.ok()) return s;
    }
    // Every listed context is checked before anything is sent, and one
    // listed twice is sent once, so that the request carries exactly the
    // keys its count announces.
    std::vector<CvnContextRec*> listed;
    std::unordered_set<CvnContextRec*> seen;
    for (std::uint32_t i = 0; i < count; ++i) {
        CvnContextRec* ctx = nullptr;
        if (Status s = get_context(contexts[i], &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok())
            return s;
        if (seen.insert(ctx).second) listed.push_back(ctx);
    }
    // Live contexts are at most 255 an instance, so the count fits the
    // request's item count.
    const auto sent = static_cast<std::uint32_t>(listed.size());
    Status answer;
    {
        Call call(*first);
        call.close_async();
        call.connect(Endpoint::Agent)
            .request(kLogoutMultipleRequest, static_cast<std::int16_t>(sent + 1))
            .u32(ItemType::U32, sent);
        for (CvnContextRec* ctx : listed) call.u32(ItemType::Key, ctx->login_key);
        answer = call.response().finish();
    }
    // Every listed context ends whatever the agent answered; a refusal is the
    // call's answer.
    for (CvnContextRec* ctx : listed) {
        if (context_live(ctx)) free_context(ctx);
    }
    return answer;
}

Status logout_user(CvnContextRec* handle, std::uint32_t login_id) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, "CvnLogoutUser");
        !s.ok())
        return s;
    Call call(*ctx);
    call.connect(Endpoint::Agent).request(kLogoutUserRequest, 1).u32(ItemType::U32, login_id).response();
    return call.finish();
}

Status end_login_for_term(CvnContextRec& ctx) noexcept {
    return logout_exchange(ctx, kLogoutRequest, false);
}

namespace {

// CvnTerm logs out every server context it ends, whatever the server answers.
void log_out_at_term(CvnContextRec& ctx) noexcept {
    if (ctx.local == 0) (void)end_login_for_term(ctx);
}
[[maybe_unused]] const bool kTermHooked = register_context_hook(ContextEvent::Ending, &log_out_at_term);

}  // namespace

}  // namespace cvn::api
