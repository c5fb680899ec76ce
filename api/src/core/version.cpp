// The server's version of a context: asked of the agent once and kept.
#include <cstring>

#include "api_guard.hpp"
#include "cvn/api/call.hpp"
#include "call_checks.hpp"
#include "login_internal.hpp"
#include "cvn/net/items.hpp"

namespace cvn::api {

namespace {
constexpr std::uint16_t kGetVersionRequest = 10020;
}

// The output pointers are checked before anything is written, so one missing pointer leaves the
// other two outputs untouched.
Status get_version(CvnContextRec* handle, std::uint16_t* out[3]) {
    constexpr const char* kFn = "CvnGetVersion";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    for (std::uint16_t i = 0; i < 3; ++i) {
        // The context is argument 1, so out[0] is reported as argument 2 and out[2] as argument 4.
        if (Status s = check_arg_present(sb, out[i], kFn, static_cast<std::uint16_t>(i + 2)); !s.ok())
            return s;
    }
    // Zeroed before the exchange, so a failed request leaves the caller with 0, 0, 0.
    for (int i = 0; i < 3; ++i) *out[i] = 0;
    // A first part of 0 marks a version not yet fetched.
    if (ctx->version[0] == 0) {
        // The reply lands in a local array, so a failed exchange cannot leave a partial version in
        // the context.
        std::uint16_t version[3] = {};
        Call call(*ctx);
        if (Status s = call.connect(Endpoint::Agent)
                           .request(kGetVersionRequest, 0)
                           .response()
                           .read(ItemType::U16, version, sizeof version)
                           .finish();
            !s.ok())
            return s;
        std::memcpy(ctx->version, version, sizeof version);
    }
    for (int i = 0; i < 3; ++i) *out[i] = ctx->version[i];
    return Status();
}

}  // namespace cvn::api
