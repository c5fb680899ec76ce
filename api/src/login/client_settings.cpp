// The server's client settings word: asked of the active application's
// service (request 10060, no items; one 32-bit value back) and handed to the
// caller, who keeps it without interpreting it.
#include "api_guard.hpp"
#include "cvn/api/call.hpp"
#include "call_checks.hpp"
#include "cvnapi_login.h"

using namespace cvn;
using namespace cvn::api;

namespace {

constexpr std::uint16_t kClientSettingsRequest = 10060;

Status client_settings(CvnContextRec* handle, std::uint32_t* out) {
    constexpr const char* kFn = "cVNGetClientSettings";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    if (Status s = check_arg_present(*ctx->session, out, kFn, 2); !s.ok()) return s;
    *out = 0;
    std::uint32_t value = 0;
    Call call(*ctx);
    call.connect(Endpoint::Application).request(kClientSettingsRequest, 0).response().read_u32(value);
    if (Status s = call.finish(); !s.ok()) return s;
    *out = value;
    return Status();
}

}  // namespace

CVNAPI_API int32_t cVNGetClientSettings(CVN_HCTX context, uint32_t* settings) {
    return guarded([&] { return client_settings(context, settings); });
}
